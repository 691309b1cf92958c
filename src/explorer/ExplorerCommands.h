#pragma once
// The explorer's own commands: those that run on the server (connect,
// maintenance of a database, processes, backup devices), the rows of a
// table or view, new views and procedures from templates, the text of an
// object in its editor, the objects a user owns, and the script command.
// RegisterCommands puts each into host::CommandTable under its kind and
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
//              grid is there (host::CommandWindows::dataGrid). A table no longer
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
//              the script window is there (host::CommandWindows::scriptWindow).

#include "CommandTable.h"
#include "ExplorerSeams.h"

#include <QString>

class QWidget;

namespace tds {
class Sql;
}

namespace explorer {

// The explorer's code names the host's table and seams as its own.
using host::CommandCall;
using host::CommandTable;
using host::CommandWindows;
using host::ScriptWindow;

// Adds every routine below to CommandTable.
void RegisterCommands();

// Truncates the log of the database; an error beeps and shows its box.
void TruncateLog(QWidget *owner, const QString &dbName);

// The script window for the database (kind 100, objName empty) or for one
// object of it (owner.name); failures end in one box.
void GenerateSqlScript(QWidget &main, const QString &dbName, const QString &objName, qint32 kind);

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
