#pragma once
// The explorer's own commands: those that run on the server (connect,
// maintenance of a database, processes, backup devices), the rows of a
// table or view, new views and procedures from templates, the text of an
// object in its editor, the objects a user owns, and the script command.
// RegisterCommands puts each into explorer::CommandTable under its kind and
// command number; the dispatcher then calls them with a CommandCall.
//
// What each routine reads of the call (`args` as the dispatcher passes it):
//   kind 95    1 connect, 3 disconnect (the main window's own): nothing.
//   kind 100   10 truncate log, 14 checkpoint, 31/32 shrink (5 % target /
//              truncate only), 41..44 integrity check with repair 0..3:
//              args[0] the database name.
//   kind 130   1 kill (after confirmation), 3 last command batch:
//              args[0] the process id, args[1] its user.
//   kind 400   3 drop the device args[0] (after confirmation);
//              9 clear the backup history up to a date asked for.
//   kind 300   4 all rows, 5 first n rows; kind 800 6 and 7 the same:
//              dbName, args[0] owner.name. Registered only while the data
//              grid is there (CommandWindows::dataGrid). A table no longer
//              there sets `refresh` and opens nothing.
//   kind 800   1 new view from a template (sets `refresh`, confirmed or
//              not), 19 text of the view;
//   kind 600   1 new procedure from a template, 13 text of the procedure:
//              dbName, args[0] owner.name (ignored by the New commands).
//   kind 300   15 the triggers of a table: dbName, args[0] owner.name (a
//              table no longer there sets `refresh`).
//   kind 200   8 the objects a user owns: dbName, args[0] the user.
//   kind 100   16; kinds 300 and 800 10; kinds 600, 1000, 1800, 1900 5:
//              the script window for the database args[0] (kind 100) or
//              for dbName and the object args[0]. Registered only while
//              the script window is there (CommandWindows::scriptWindow).

#include <QString>

#include <functional>
#include <memory>

class frmMain;
class QWidget;

namespace tds {
class Sql;
}

namespace explorer {

struct CommandCall;

// The script window as the script command drives it (its caller sets the
// members in this order, then shows it when no error occurred).
class ScriptWindow {
public:
  // One object to script: its name, owner and icon type (110 table,
  // 111 view, 112 procedure, 113 default, 114 rule, 115 data type).
  struct Object {
    QString name, owner;
    qint32 type = 0;
  };
  virtual ~ScriptWindow() = default;
  virtual void SetCaption(const QString &caption) = 0;
  virtual void TypeOfScript(qint32 kind) = 0;
  // Null when the object was not found: the window records its own error.
  virtual void ScriptThis(const Object *object) = 0;
  virtual void DB2Script(const QString &database) = 0;
  virtual void Init(bool tables, bool views, bool procedures, bool defaults, bool rules, bool datatypes,
                    bool justLoaded) = 0;
  virtual bool ErrOccured() = 0;
  virtual qint32 ErrCode() const = 0;
  virtual QString ErrMsg() const = 0;
  // Modal, without an owner window.
  virtual void Show() = 0;
};

// Windows of later subsystems that these commands open. A subsystem sets
// its member in its own RegisterCommands, which console::RegisterCommands
// calls before explorer::RegisterCommands; while a member is empty the
// commands that need it are left out of the table (greyed).
struct CommandWindows {
  // The data grid of a table or view: database, owner.name as given, the
  // SELECT to run. True when it opened (and shows modeless); false when it
  // failed, its errors already shown.
  std::function<bool(frmMain &, const QString &db, const QString &name, const tds::Sql &select)> dataGrid;
  // The result-set window, modal: the database and the statement. Offered
  // for a view whose data grid failed.
  std::function<void(frmMain &, const QString &db, const tds::Sql &statement)> resultSet;
  // A new script window (shared instance of its subsystem).
  std::function<std::unique_ptr<ScriptWindow>(frmMain &)> scriptWindow;

  static CommandWindows &get();
};

// Adds every routine below to CommandTable.
void RegisterCommands();

// Truncates the log of the database; an error beeps and shows its box.
void TruncateLog(QWidget *owner, const QString &dbName);

// The script window for the database (kind 100, objName empty) or for one
// object of it (owner.name); failures end in one box.
void GenerateSqlScript(frmMain &main, const QString &dbName, const QString &objName, qint32 kind);

// The texts the New view / New procedure editors start with: owner and
// name bracketed (closing brackets doubled), body placeholder, CR LF lines.
QString NewViewTemplate(const QString &owner, const QString &name);
QString NewProcedureTemplate(const QString &owner, const QString &name);

// The SELECT of the rows commands: all rows (top 0) or the first `top`.
tds::Sql RowsStatement(const QString &ownerDotName, qint32 top);

namespace detail {
void RegisterDatabaseCommands();
void RegisterObjectCommands();
void RegisterScriptCommands();
} // namespace detail

} // namespace explorer
