#pragma once
// The explorer tree (ExplorerTreeView.cpp): the nodes of the connected
// server with their keys, texts and pictures, the builders, the lock nodes
// of the current activity, the tree after connecting, and the routing of a
// node click to the filler of the right pane.

#include "frmMain.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class ExplorerConnection;
class ExplorerGrids;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace SQLDMO {
class QueryResults;
}

class ExplorerTreeView {
public:
  // The window's tree and activity panel; `connectionMenus` greys the
  // window's menu items that need a connection (true: connected).
  ExplorerTreeView(frmMain &w, ExplorerGrids &grids, ExplorerConnection &connection,
                   std::function<void(bool)> connectionMenus);

  // The caption and the root node; a server object that no longer answers
  // is given up first.
  void ResetTree();
  // Every node of the connected server, read anew; the nodes that were
  // there before keep their expansion, and the selected node stays selected
  // with its pane filled again.
  void BuildTree();
  // Builds again and selects the node selected before, when still there.
  void RefreshTree();
  void SelectLastDatabase();

  void tView_NodeClick(QTreeWidgetItem *node);
  // The key of the node whose pane shows (empty before the first click).
  QString PaneKey() const { return m_paneKey; }
  // The lock nodes of the activity read anew.
  void RefreshLockNodes();
  // The Agent node's picture for the service's status (running or not).
  void ShowAgentStatus();
  void tView_Collapse(QTreeWidgetItem *node);
  void tView_DblClick();

  // The node whose key is `key` (keys are unique in the tree), or null.
  QTreeWidgetItem *FindNode(const QString &key) const;
  static QString NodeKey(const QTreeWidgetItem *node);
  static QString NodeTag(const QTreeWidgetItem *node);
  static NodeKind KindOf(const QTreeWidgetItem *node);
  // The children of the SQL Server logs node for an EnumErrorLogs answer:
  // (key, text) per log, keys unique.
  static QList<QPair<QString, QString>> ErrorLogNodeList(const SQLDMO::QueryResults &logs);

private:
  bool AddServerNode();
  void AddDatabaseNodes();
  void AddBackupDevicesNode();
  void AddLoginsNode();
  void AddManagementNodes();
  void AddAgentNodes();
  void AddErrorLogNodes();
  void AddLockNodes();
  QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &key, const QString &text, const QString &image,
                           NodeKind kind = NodeKind::Other, const QString &tag = QString());

  frmMain &w_;
  ExplorerGrids &m_grids;
  ExplorerConnection &m_connection;
  std::function<void(bool)> m_connectionMenus;
  QTreeWidget *m_tView;
  QLabel *m_status;
  bool m_buildingTree = false;
  QString m_paneKey;
};
