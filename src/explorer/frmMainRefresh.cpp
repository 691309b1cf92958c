// How other windows tell the explorer that its picture of the server is out
// of date: one folder of one database (RegisteredRefresh), the whole tree
// (ReInit), or the server object itself (CallBackReattach).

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

void frmMain::RegisteredRefresh(int eType, const QString &sDbName) {
  const QTreeWidgetItem *selected = m_tView->currentItem();
  const char *suffix = folderKeySuffix(eType);
  // Only the folder on screen is read again; any other waits for its click.
  if (!selected || !suffix || !IsConnected() || NodeKey(selected) != sDbName + QLatin1String(suffix))
    return;
  hourglass();
  const auto folder = RefreshFolder(eType);
  qint32 number = 0;
  QString description;
  bool ok = m_grids->fillFolder(folder, sDbName, true, &number, &description);
  if (!ok && number != SQLDMO::kErrCancelled && IsConnected()) {
    // The connection may have been reset under us: once more after a reconnect.
    try {
      mainMod::gSQLServer->ReConnect();
      ok = m_grids->fillFolder(folder, sDbName, true, &number, &description);
    } catch (const SQLDMO::Error &err) {
      number = err.Number();
      description = err.Description();
    }
  }
  if (!ok && number != SQLDMO::kErrCancelled) {
    normalCursor();
    QMessageBox::critical(this, mainMod::GetText(1986), description);
    ResetTree();
  }
  m_panel[0]->setText(mainMod::GetText(2999));
  normalCursor();
}

void frmMain::ReInit() { BuildTree(); }

void frmMain::CallBackReattach() { gReattachNeeded = true; }

bool frmMain::ReattachIfNeeded() {
  if (!gReattachNeeded)
    return false;
  gReattachNeeded = false;
  m_connection->dropUnstableServer();
  return true;
}
