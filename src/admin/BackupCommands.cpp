#include "BackupCommands.h"

#include "AdminCommon.h"
#include "CommandTable.h"
#include "SQLServer.h"
#include "fBckD.h"
#include "fBckMain.h"
#include "fResMain.h"
#include "frmMain.h"
#include "gServer.h"

#include <QPointer>

namespace admin {

namespace {

// One shared window of each kind, refilled at each opening. It blocks the
// main window while it is open and goes when closed.
template <class Window>
void openShared(const explorer::CommandCall &c) {
  static QPointer<Window> shared;
  if (!shared) {
    shared = new Window(&c.main);
    shared->setAttribute(Qt::WA_DeleteOnClose);
    shared->setWindowModality(Qt::ApplicationModal);
  }
  shared->SetMainWindow(&c.main);
  shared->InitDB(c.args.value(0));
  shared->show();
  shared->raise();
  shared->activateWindow();
}

void deviceWindow(const explorer::CommandCall &c) {
  fBckD window(&c.main);
  if (c.command == 5) {
    BusyCursor();
    window.LoadDevice(c.args.value(0));
    NormalCursor();
  }
  window.exec();
  if (mainMod::gSQLServer) {
    mainMod::gSQLServer->BackupDevices().Refresh(true);
    c.main.LoadBackupDevicesGrid();
  }
}

} // namespace

void RegisterBackupCommands() {
  auto &table = explorer::CommandTable::get();
  // The Databases folder's "BackUp Database" (3) and "Restore Database" (5).
  table.add(99, 3, &openShared<fBckMain>);
  table.add(99, 5, &openShared<fResMain>);
  table.add(100, 8, &openShared<fBckMain>);
  table.add(100, 9, &openShared<fResMain>);
  table.add(400, 1, &deviceWindow);
  table.add(400, 5, &deviceWindow);
}

} // namespace admin
