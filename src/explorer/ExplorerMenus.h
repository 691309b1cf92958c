#pragma once
// The explorer's popup menus as data: what the tree and the object grid
// offer for the selected node or rows, which items the login's rights, the
// selection and the commands written so far allow, and what a chosen item
// dispatches (ExplorerMenus.cpp). The popups of ExplorerMenus show these;
// tests read them.

#include "CommandTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QPoint;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class RowCacheModel;
class frmMain;

namespace explorer {

using host::CommandCall;
using host::CommandTable;

// The object kinds of the explorer's commands.
enum ObjectKind : int {
  KindServer = 95,
  KindDatabasesFolder = 99,
  KindDatabase = 100,
  KindProcess = 130,
  KindDatabaseUser = 200,
  KindTable = 300,
  KindBackupDevice = 400,
  KindLogin = 500,
  KindStoredProcedure = 600,
  KindView = 800,
  KindDatabaseRole = 900,
  KindUserDefinedDatatype = 1000,
  KindAgentService = 1600,
  KindAlert = 1610,
  KindOperator = 1620,
  KindJob = 1630,
  KindDefault = 1800,
  KindRule = 1900,
};

struct MenuItem {
  int id = 0;
  QString caption;
  bool separator = false;
  bool enabled = true;
  // The database menu's Shrink and Check items open these.
  QList<MenuItem> sub;
};

struct PopupMenu {
  enum class Call { None, Object, Agent };
  Call call = Call::None;  // None: no menu for this node or grid
  int kind = 0;            // the kind the chosen item is dispatched with
  QString dbName;
  QStringList args;
  QList<MenuItem> items;
  // Menu ids that are dispatched under another number (the Databases and
  // Backup devices folders of the tree). The sub-menus' ids are already the
  // commands they dispatch (31, 32, 41 to 44).
  QList<std::pair<int, int>> renumber;

  // The item of that id, sub-menus included; null when there is none.
  const MenuItem *item(int id) const;
  // The command a chosen item becomes.
  int commandFor(int id) const;
};

// The menu of a tree node: the server, the Databases folder, a database,
// the Backup devices and Logins folders, the Agent node.
PopupMenu TreeMenu(frmMain &w, QTreeWidgetItem *node);
// The menu of the object grid for the selected node and rows.
PopupMenu GridMenu(frmMain &w);
// Runs the chosen item: one call of the dispatcher or of the Agent commands.
void RunMenuChoice(frmMain &w, const PopupMenu &menu, int id);

// Whether the command is carried out: by the dispatcher itself or by an
// entry of the command table. Menus grey every other item.
bool CommandAvailable(int kind, int command);
// Commands the dispatcher carries out itself.
bool DispatcherRuns(int kind, int command);
// The Agent service's status (1 running, 2 paused, 3 stopped, ...), read
// afresh when asked; 0 when it cannot be read.
qint32 AgentStatus(bool refresh);
// The command a Databases-folder number becomes (backup, restore).
int DatabasesFolderCommand(int command);

} // namespace explorer

// The main window's popups on its tree and grid, and the double click on a
// grid row.
class ExplorerMenus {
public:
  // The window's tree and grid.
  explicit ExplorerMenus(frmMain &w);

  // The menu of the node under the pointer (selected first), or of the
  // grid's rows; the chosen item runs.
  void onTreeContextMenu(const QPoint &globalPos);
  void onGridContextMenu(const QPoint &globalPos);
  // The grid has rows, the login is a server login (no "\"), and it is the
  // connected login's own or the connected login is a securityadmin.
  bool CanEditPassword(const QString &login) const;
  // The command the settings give a double click on the current row's kind.
  void Flex_DblClick();

private:
  frmMain &w_;
  QTreeWidget *m_tView;
  QTableView *m_flex;
  RowCacheModel *m_model;
};
