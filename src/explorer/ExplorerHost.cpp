/*
 * Turns what other windows announce into refreshes of the main window's tree, grid and status
 * panel. Calls reach the main window through window(); when that gives null they do nothing,
 * return an empty value or fall back on the base class. The constructor installs the object as the
 * current host, and the destructor withdraws it.
 */
#include "ExplorerHost.h"

#include "frmMain.h"

#include <QLabel>
#include <QTreeWidget>

namespace explorer {

namespace {

// Kinds without a case of their own, Tables among them, give the tables folder.
RefreshFolder folderOf(host::Objects kind) {
  switch (kind) {
  case host::Objects::Procedures: return RefreshFolder::StoredProcedures;
  case host::Objects::Views: return RefreshFolder::Views;
  case host::Objects::DataTypes: return RefreshFolder::UserDefinedDatatypes;
  case host::Objects::Defaults: return RefreshFolder::Defaults;
  case host::Objects::Rules: return RefreshFolder::Rules;
  case host::Objects::Users: return RefreshFolder::DatabaseUsers;
  case host::Objects::Roles: return RefreshFolder::DatabaseRoles;
  default: return RefreshFolder::Tables;
  }
}

} // namespace

ExplorerHost::ExplorerHost(frmMain *main) : QObject(main), main_(main) { host::setCurrent(this); }

ExplorerHost::~ExplorerHost() {
  // Another host may have been installed since, and that one must stay in place.
  if (host::current() == this)
    host::setCurrent(nullptr);
}

frmMain *ExplorerHost::window() const {
  // The main window forgets itself first thing when it goes.
  return frmMain::Instance() == main_ ? main_ : nullptr;
}

void ExplorerHost::objectsChanged(const QString &database, host::Objects kind, const QString &name) {
  frmMain *m = window();
  if (!m)
    return;
  const NodeKind shown = frmMain::KindOf(m->tView()->currentItem());
  switch (kind) {
  case host::Objects::Databases:
    m->ReInit();
    return;
  case host::Objects::Database:
    // The current node is clicked again in code, which repeats its fill; with no current node
    // there is nothing to fill.
    if (QTreeWidgetItem *node = m->tView()->currentItem())
      m->tView_NodeClick(node);
    return;
  case host::Objects::Logins:
    if (!m->IsConnected())
      return;
    if (shown == NodeKind::Logins)
      m->LoadLoginsGrid();
    if (!name.isEmpty() && name.compare(m->ConnectedTrueLogin(), Qt::CaseInsensitive) == 0)
      m->ShowConnectionInfo();
    return;
  case host::Objects::Devices:
    if (m->IsConnected() && shown == NodeKind::BackupDevices)
      m->LoadBackupDevicesGrid();
    return;
  default:
    m->RegisteredRefresh(int(folderOf(kind)), database);
    return;
  }
}

void ExplorerHost::status(const QString &text) {
  frmMain *m = window();
  if (QLabel *panel = m ? m->StatusPanel(1) : nullptr) {
    panel->setText(text);
    // repaint() draws at once, so the text shows even while the caller keeps the event loop busy.
    panel->repaint();
  }
}

QWidget *ExplorerHost::mainWindow() const { return window(); }

QString ExplorerHost::selectedDatabase() const {
  const frmMain *m = window();
  return m ? m->gSelectedDatabase : QString();
}

void ExplorerHost::setReattachNeeded(bool needed) {
  if (frmMain *m = window())
    m->gReattachNeeded = needed;
  else
    Host::setReattachNeeded(needed);
}

bool ExplorerHost::reattachIfNeeded() {
  if (frmMain *m = window())
    return m->ReattachIfNeeded();
  return Host::reattachIfNeeded();
}

} // namespace explorer
