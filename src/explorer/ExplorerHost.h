#pragma once
// The main window as the windows' host: what a window announces becomes the
// explorer's own refresh of what is on screen. The main window makes one at
// its start; it is the host in use until the window goes.

#include "WindowHost.h"

#include <QObject>

class frmMain;

namespace explorer {

class ExplorerHost final : public QObject, public host::Host {
public:
  // A child of `main`, installed as the host in use.
  explicit ExplorerHost(frmMain *main);
  ~ExplorerHost() override;

  // The database folders: read again when that folder is on screen. The
  // databases: the tree is built again. One database: the pane on screen is
  // filled again. Logins and devices: their grid when it shows; a login
  // that is the connected one shows the connection's information again.
  void objectsChanged(const QString &database, host::Objects kind, const QString &name = QString()) override;
  void status(const QString &text) override;
  QWidget *mainWindow() const override;
  QString selectedDatabase() const override;
  void setReattachNeeded(bool needed) override;
  bool reattachIfNeeded() override;

private:
  // The main window while it lives; null once it is being destroyed.
  frmMain *window() const;

  frmMain *main_;
};

} // namespace explorer
