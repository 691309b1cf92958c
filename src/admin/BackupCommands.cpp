#include "BackupCommands.h"

#include "AdminCommon.h"
#include "CommandTable.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "fBckD.h"
#include "fBckMain.h"
#include "fResMain.h"

#include <QPointer>

namespace admin {

namespace {

// One shared window of each kind, refilled at each opening. It is modeless:
// the explorer stays usable beside it. It goes when closed.
template <class Window>
void openShared(const host::CommandCall &c) {
  static QPointer<Window> shared;
  if (!shared) {
    shared = new Window(c.window);
    shared->setAttribute(Qt::WA_DeleteOnClose);
  }
  shared->InitDB(c.args.value(0));
  shared->show();
  shared->raise();
  shared->activateWindow();
}

void deviceWindow(const host::CommandCall &c) {
  fBckD window(c.window);
  if (c.command == 5) {
    BusyCursor();
    window.LoadDevice(c.args.value(0));
    NormalCursor();
  }
  window.exec();
  if (const SQLDMO::SQLServerPtr server = c.host.server()) {
    server->BackupDevices().Refresh(true);
    c.host.objectsChanged(QString(), host::Objects::Devices);
  }
}

} // namespace

void RegisterBackupCommands() {
  auto &table = host::CommandTable::get();
  // The Databases folder's "BackUp Database" (3) and "Restore Database" (5).
  table.add(99, 3, &openShared<fBckMain>);
  table.add(99, 5, &openShared<fResMain>);
  table.add(100, 8, &openShared<fBckMain>);
  table.add(100, 9, &openShared<fResMain>);
  table.add(400, 1, &deviceWindow);
  table.add(400, 5, &deviceWindow);
}

} // namespace admin
