#pragma once
// Where the windows and commands that come after the explorer plug in. The
// explorer calls these; while one is empty the explorer offers nothing for
// it (no menu opens, a double click does nothing, the pane stays empty), so
// nothing pretends to work before its window is there. A subsystem sets its
// members in its own RegisterCommands, which console::RegisterCommands calls
// before explorer::RegisterCommands.
//
//   host::Seams::get().newQueryWindow = [](QWidget &main) { ... };
//
// `main` is the main window. Every member is called on the user-interface
// thread.

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace tds {
class Sql;
}

namespace host {

struct Seams {
  // The grids of the Agent's folders: kind 1610 alerts, 1620 operators,
  // 1630 jobs. The grid is empty and visible when it is called.
  std::function<void(QWidget &main, int kind)> loadAgentGrid;
  // File > Query: a new query window for the database selected in the main
  // window (host::Host::selectedDatabase). The menu item stays greyed while
  // this is empty.
  std::function<void(QWidget &main)> newQueryWindow;
  // File > Bulk copy: the bulk copy wizard, modal. Greyed while empty.
  std::function<void(QWidget &main)> bulkCopyWindow;

  static Seams &get();
};

// The script window as the explorer's script command drives it (its caller
// sets the members in this order, then shows it when no error occurred).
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

// A schedule as the Agent's schedule editor gives it back (the Agent's
// encoding: freq_* and active_* of a job schedule).
struct ScheduleSpec {
  QString name;
  bool enabled = true;
  qint32 frequencyType = 0, frequencyInterval = 0, frequencyRelativeInterval = 0, frequencyRecurrenceFactor = 0;
  qint32 frequencySubDay = 0, frequencySubDayInterval = 0;
  qint32 activeStartDate = 0, activeEndDate = 99991231, activeStartTimeOfDay = 0, activeEndTimeOfDay = 235959;
};

// Windows of later subsystems that the explorer's own commands open. While
// a member is empty the commands that need it are left out of the command
// table (greyed).
struct CommandWindows {
  // The data grid of a table or view: database, owner.name as given, the
  // SELECT to run. True when it opened (and shows modeless); false when it
  // failed, its errors already shown.
  std::function<bool(QWidget &main, const QString &db, const QString &name, const tds::Sql &select)> dataGrid;
  // The result-set window, modal: the database and the statement. Offered
  // for a view whose data grid failed.
  std::function<void(QWidget &main, const QString &db, const tds::Sql &statement)> resultSet;
  // A new script window (shared instance of its subsystem).
  std::function<std::unique_ptr<ScriptWindow>(QWidget &main)> scriptWindow;
  // The Agent's schedule editor for a new schedule, modal over `owner`; true
  // with `spec` filled when the user saved it.
  std::function<bool(QWidget *owner, ScheduleSpec &spec)> scheduleEditor;

  static CommandWindows &get();
};

} // namespace host
