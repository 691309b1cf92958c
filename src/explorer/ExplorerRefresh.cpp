// How other windows tell the explorer that its picture of the server is out
// of date: one folder of one database (RegisteredRefresh), the whole tree
// (frmMain::ReInit), or the server object itself (frmMain::CallBackReattach,
// then ReattachIfNeeded).

#include "ExplorerDispatcher.h"

#include "frmMainInternal.h"

#include "ExplorerConnection.h"
#include "ExplorerGrids.h"

#include "RowCacheModel.h"
#include "gServer.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QLabel>
#include <QMessageBox>

using namespace frmMainDetail;

namespace {

// The key suffix of each folder's node (the database's name comes first).
const char *folderKeySuffix(int folder) {
  static const char *const suffixes[] = {"Tables", "Stored Procedures", "Views", "UDTs",
                                         "Defaults", "Rules", "Database Users", "Roles"};
  return folder >= 0 && folder < 8 ? suffixes[folder] : nullptr;
}

} // namespace

void ExplorerDispatcher::RegisteredRefresh(int eType, const QString &sDbName) {
  const QTreeWidgetItem *selected = m_tView->currentItem();
  const char *suffix = folderKeySuffix(eType);
  // Only the folder on screen is read again; any other waits for its click.
  if (!selected || !suffix || !w_.IsConnected() || frmMain::NodeKey(selected) != sDbName + QLatin1String(suffix))
    return;
  hourglass();
  const auto folder = RefreshFolder(eType);
  qint32 number = 0;
  QString description;
  bool ok = m_grids.fillFolder(folder, sDbName, true, &number, &description);
  if (!ok && number != SQLDMO::kErrCancelled && w_.IsConnected()) {
    // The connection may have been reset under us: once more after a reconnect.
    try {
      mainMod::gSQLServer->ReConnect();
      ok = m_grids.fillFolder(folder, sDbName, true, &number, &description);
    } catch (const SQLDMO::Error &err) {
      number = err.Number();
      description = err.Description();
    }
  }
  if (!ok && number != SQLDMO::kErrCancelled) {
    normalCursor();
    QMessageBox::critical(&w_, mainMod::GetText(1986), description);
    w_.ResetTree();
  }
  m_status->setText(mainMod::GetText(2999));
  normalCursor();
}

bool ExplorerDispatcher::ReattachIfNeeded() {
  if (!w_.gReattachNeeded)
    return false;
  w_.gReattachNeeded = false;
  m_connection.dropUnstableServer();
  return true;
}
