#pragma once
// The one table from a command (object kind, command number) to the routine
// that carries it out: the windows of the subsystems and the commands that
// run on the server. The explorer's menus grey an item whose pair is not
// here, so a window that has not been written yet is never offered; windows
// open each other through host::Host::open, which runs the same table. A
// module wires its window in with one line:
//
//   host::CommandTable::get().add(500, 5, [](const host::CommandCall &c) { ... });
//
// Everything here runs on the user-interface thread.
//
// What the explorer's dispatcher (frmMain::RunObjectCommand) hands over. It
// has made its own checks first; a routine is only called for a command its kind
// lists, and the menus grey every pair that is not here.
//
//   95 server       command 5 (properties); dbName and args empty.
//   99 Databases    the folder's numbers become the database's: 3 -> 8
//      folder       (backup), every number not kept -> 9 (restore). The
//                   folder's own entry (99, n) runs when there is one, else
//                   the database's (100, n), called with kind 100. dbName and
//                   args empty.
//   100 database    args: the database names (tree: the node's database,
//                   grid: the selected rows); dbName: the node's database or
//                   empty. 16, 18, 19 only when the first is online, 21 only
//                   when every one is. 31/32 shrink (5 % / truncate only),
//                   41-44 integrity check with repair 0-3. Drop (6) and
//                   refresh (29) are the dispatcher's own.
//   130 process     args: {process id, login}; 1 kill, 3 details.
//   200 user,       dbName: the folder's database, online (the New commands
//   900 role        and the others the dispatcher names also writable);
//                   args: the names alone. The users are read again after
//                   every command of 200; around 200/8 the reattach mark is
//                   cleared and read.
//   300 table, 600 procedure, 800 view, 1000 user type, 1800 default,
//   1900 rule       dbName: the folder's database, online; args: "owner.name"
//                   per selected row, in row order. Writable first: 300/1,
//                   300/20, 600/1, 600/9, 600/15, 1000/1. After 800/1 the
//                   views are always read again.
//   400 device      args: the device names (tree menu: the folder's caption);
//                   the devices are read again after every command but 9.
//   500 login       args: the login names (none for New from the tree); the
//                   logins are read again after every command.
//   1600 Agent      5 (error log); args empty. 1, 2, 4 are the dispatcher's.
//   1610 alert, 1620 operator, 1630 job: args: the names of the rows.
//
// Windows open the pairs of WindowHost.h that no menu offers (statement
// permissions, query settings) through the host: `window` is then the
// window that asked.
//
// A routine sets `refresh` when its work changed the listed objects of its
// kind (a table no longer there, a new view saved, ...).

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace host {

class Host;

// One dispatched command: the host, the window it came from (the owner of
// what the routine opens; null only when a host without a main window runs
// a pair with no window asking), what it names and the dispatcher's
// arguments (object names, owners, ... as the menus pass them).
struct CommandCall {
  Host &host;
  QWidget *window;
  int kind;
  int command;
  QString dbName;
  QStringList args;
  // Set by a routine whose work changed the objects of its kind: the
  // dispatcher reads the folder again and refills the grid when it shows.
  mutable bool refresh = false;
};

class CommandTable {
public:
  using Handler = std::function<void(const CommandCall &)>;

  static CommandTable &get();

  // A later add for the same pair replaces the earlier one.
  void add(int kind, int command, Handler handler);
  bool has(int kind, int command) const;
  // False (and nothing done) when the pair is not in the table.
  bool run(const CommandCall &call) const;
  // Tests start from an empty table.
  void clear();

private:
  static quint64 key(int kind, int command) {
    return (quint64(quint32(kind)) << 32) | quint32(command);
  }
  QHash<quint64, Handler> handlers_;
};

} // namespace host
