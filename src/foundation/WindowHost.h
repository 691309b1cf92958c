#pragma once
// What a window knows of the console that hosts it. The windows of the
// subsystems (administration, security, queries, ...) are built against this
// alone: they open other windows through the command table, announce what
// they changed, write to the status bar and find the connection here, and
// never include the main window's header or another subsystem's.
//
//   host::current()->objectsChanged(db, host::Objects::Roles, role);
//
// The main window installs its host while it lives; before that, and in
// tests that install none, a host that shows nothing stands in. Everything
// here runs on the user-interface thread.

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace SQLDMO {
class SQLServer;
}

namespace host {

// What a window changed. The main window reads again what shows it.
enum class Objects {
  // The object folders of the database named with them.
  Tables,
  Procedures,
  Views,
  DataTypes,
  Defaults,
  Rules,
  Users,
  Roles,
  // Databases made, dropped, attached, detached or restored: the whole tree.
  Databases,
  // The settings of one database: the pane on screen is filled again.
  Database,
  // The logins; the name is the login changed (empty for a new one).
  Logins,
  // The backup devices.
  Devices,
};

// A pair of the command table.
struct Command {
  int kind;
  int command;
};

// Pairs no menu offers: windows one subsystem opens for another.
// The statement permissions of the database dbName (security).
inline constexpr Command kStatementPermissions{100, 500};
// The query settings, over the query window that asks (administration's
// options window); the window reads the settings again after it.
inline constexpr Command kQueryOptions{1300, 5};

class Host {
public:
  virtual ~Host();

  // Runs the command table's routine for the pair: the window or command
  // it stands for, owned by `parent` (the main window when null). False
  // when the pair is not in the table.
  bool open(int kind, int command, const QString &dbName = QString(), const QStringList &args = {},
            QWidget *parent = nullptr);
  bool open(Command what, const QString &dbName = QString(), const QStringList &args = {},
            QWidget *parent = nullptr) {
    return open(what.kind, what.command, dbName, args, parent);
  }

  // A window changed objects of a kind: the main window shows them afresh
  // where they are on screen. `database` names the database of a folder.
  virtual void objectsChanged(const QString &database, Objects kind, const QString &name = QString());

  // The activity panel of the status bar.
  virtual void status(const QString &text);

  // The main window: owner and caption of the windows opened over it; null
  // while there is none.
  virtual QWidget *mainWindow() const;
  // The database selected in the main window; empty when none.
  virtual QString selectedDatabase() const;

  // The server object in use (null while not connected).
  virtual std::shared_ptr<SQLDMO::SQLServer> server() const;

  // A window whose work may have left the server object unusable marks it;
  // reattachIfNeeded then gives the object up (the main window goes back to
  // its root and says why), clears the mark and is true.
  virtual void setReattachNeeded(bool needed);
  virtual bool reattachIfNeeded();

protected:
  bool reattachNeeded_ = false;
};

// The host in use; never null.
Host *current();
// Installs `h` (null: the stand-in that shows nothing) and gives back the
// host it replaced.
Host *setCurrent(Host *h);

} // namespace host
