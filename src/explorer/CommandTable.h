#pragma once
// The one table from an explorer command (object kind, command number) to the
// routine that carries it out: the windows of the other subsystems and the
// commands that run on the server. The menus grey an item whose pair is not
// here, so a window that has not been written yet is never offered. A module
// wires its window in with one line:
//
//   explorer::CommandTable::get().add(500, 5, [](const explorer::CommandCall &c) { ... });
//
// Everything here runs on the user-interface thread.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class frmMain;

namespace explorer {

// One dispatched command: the main window it came from, what it names and the
// dispatcher's arguments (object names, owners, ... as the menus pass them).
struct CommandCall {
  frmMain &main;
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

} // namespace explorer
