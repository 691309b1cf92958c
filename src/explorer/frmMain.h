#pragma once
// The program's main window: the server explorer with its tree, object grid,
// info boxes and status bar, and the File, Tools & Settings and Info menus.
// The window keeps its controls and menus and wires the parts that do the
// explorer's work; its members below that belong to a part hand over to it.
//
// frmMain.cpp             window, layout, menus, unload, the parts' wiring
// ExplorerConnection      connecting, loading a server, disconnecting
// ExplorerTreeView        the tree, its builders and the routing of a node click
// ExplorerGrids           the right pane: its fills, the error log, search
// ExplorerMenus           the popup menus and the double click
// ExplorerDispatcher      the command dispatcher: checks, drops, refresh

#include "clsLocks.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class RowCacheModel;
class ExplorerConnection;
class ExplorerDispatcher;
class ExplorerGrids;
class ExplorerMenus;
class ExplorerTreeView;

namespace SQLDMO {
class QueryResults;
}

// The object folders of a database that RegisteredRefresh refreshes.
enum class RefreshFolder : qint32 {
  Tables = 0,
  StoredProcedures = 1,
  Views = 2,
  UserDefinedDatatypes = 3,
  Defaults = 4,
  Rules = 5,
  DatabaseUsers = 6,
  DatabaseRoles = 7,
};

// What a tree node stands for; the pane of a node is chosen by it, so a
// database named like a folder still shows its own properties.
enum class NodeKind : int {
  Other = 0,
  DatabasesFolder,
  Database,
  Users,
  Roles,
  Tables,
  Views,
  Procedures,
  Rules,
  Defaults,
  Datatypes,
  BackupDevices,
  Logins,
  Alerts,
  Operators,
  Jobs,
  ProcessInfo,
  LocksFolder,
  LockProcess,
  ErrorLogs,
  ErrorLog,
};

class frmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit frmMain(QWidget *parent = nullptr);
  ~frmMain() override;

  // The main window while it lives: the windows of other subsystems tell it
  // through its host (ExplorerHost) what they changed.
  static frmMain *Instance();

  // Runs the load: placement, captions, empty tree, shows the window, the
  // licence text on the first run, then the automatic connection.
  void Form_Load();

  // Puts the splitter between tree and grid at X twips from the left edge,
  // at least 1500 twips from either edge; X gets the position used.
  void SizeControls(float &X);
  // The splitter between the tree and the grid.
  QSplitter *Panes() const { return m_panes; }

  // Form-level state.
  QString gSelectedDatabase;
  QTreeWidgetItem *gWorkNode = nullptr;
  LockCollection gLocks;
  bool gReattachNeeded = false;
  QString gSearchText;
  qint16 gSearchCol = 0;
  bool gSplitterDragging = false;
  qint32 gMinWidth = 0;  // twips
  qint32 gMinHeight = 0; // twips
  qint32 gGridSort = 0;
  bool gInResize = false;

  void ApplyLanguage();
  // Asks every other top-level window to close (each may ask the user about
  // its unsaved work); false when one refused, and the others that closed
  // stay closed.
  bool CloseOtherForms();
  // which: 0 notes, 1 licence, 2 dependencies.
  void ShowInfoTextFile(int which);
  void RunExternalTool();
  // Runs the tool stored under `name` in the EXTERNAL section; false when
  // nothing was started.
  bool RunExternalToolNamed(const QString &name);
  // The tool's arguments, each with its placeholders replaced by the
  // connected server's values. Never rejoined into one command line.
  QStringList ExpandToolArguments(const QString &arguments) const;

  void mnuF_Click(int index);
  void mnuT_Click(int index);
  void mnuInfo_Click(int index);

  // Connection life cycle (ExplorerConnection). Connected means
  // mainMod::gSQLServer is set.
  bool IsConnected() const;
  void AutoConnect();
  void LoadServer();
  void DisconnectServer(bool bShowMessage);
  void ShowConnectionInfo();
  void SetUserInfoVisibility();
  void SetDefaultAttachFolder();
  bool GetSysObjSetting();
  // The command dispatcher (ExplorerDispatcher): one command of a kind on
  // the named objects. Connecting and disconnecting (kind 95) run here.
  void RunObjectCommand(int command, int kind, const QString &dbName, const QStringList &args);
  // The commands of the Agent's node and folders (kinds 1600 to 1630).
  void AgentCommand(int command, int kind, const QStringList &args);
  // The process is in the server's activity, and not a system process
  // unless bAllowSystem.
  bool CanKillProcess(qint32 spid, bool bAllowSystem);
  // The grid has rows, the login is a server login (no "\"), and it is the
  // connected login's own or the connected login is a securityadmin.
  bool CanEditPassword(const QString &login) const;

  // The tree (ExplorerTreeView).
  void ResetTree();
  void BuildTree();
  void RefreshTree();
  void SelectLastDatabase();
  void tView_NodeClick(QTreeWidgetItem *node);
  void tView_DblClick();
  // The key of the node whose pane shows.
  QString PaneKey() const;
  // The lock nodes of the activity, read anew.
  void RefreshLockNodes();
  // The Agent node's picture for the service's status.
  void ShowAgentStatus();
  // The node whose key is `key` (keys are unique in the tree), or null.
  QTreeWidgetItem *FindNode(const QString &key) const;
  static QString NodeKey(const QTreeWidgetItem *node);
  static QString NodeTag(const QTreeWidgetItem *node);
  static NodeKind KindOf(const QTreeWidgetItem *node);
  // The children of the SQL Server logs node for an EnumErrorLogs answer:
  // (key, text) per log, keys unique.
  static QList<QPair<QString, QString>> ErrorLogNodeList(const SQLDMO::QueryResults &logs);

  // The refresh protocol (ExplorerDispatcher).
  void RegisteredRefresh(int eType, const QString &sDbName);
  void ReInit();
  void CallBackReattach();
  // After a window that may have called CallBackReattach: when it did, the
  // server object is given up (beep, text 1516, tree back to its root, grid
  // emptied) and the result is true; the caller's command ends there.
  bool ReattachIfNeeded();

  // The pane's fills (ExplorerGrids).
  void LoadUsersGrid(const QString &sDbName);
  void LoadRolesGrid(const QString &sDbName);
  void LoadTablesGrid(const QString &sDbName);
  void LoadViewsGrid(const QString &sDbName);
  void LoadProceduresGrid(const QString &sDbName);
  void LoadRulesGrid(const QString &sDbName);
  void LoadDefaultsGrid(const QString &sDbName);
  void LoadDatatypesGrid(const QString &sDbName);
  void LoadLoginsGrid();
  void LoadBackupDevicesGrid();
  void LoadProcessesGrid();
  void LoadConnectedUsersGrid(const QString &dbName);
  // The grid's selection: rows are the model's, 0 the first data row, -1
  // none.
  void GetSelectedRowRange(int &first, int &last) const;
  void Flex_DblClick();

  // Values the tools' placeholders take while connected.
  QString ConnectedServerTrueName() const;
  QString ConnectedTrueLogin() const;

  // Status bar panels: 1 activity, 2 server.
  QLabel *StatusPanel(int index) const;
  QTreeWidget *tView() const { return m_tView; }
  QTableView *Flex() const { return m_flex; }
  RowCacheModel *FlexModel() const { return m_model; }
  QPlainTextEdit *Rtf() const { return m_rtf; }
  QLineEdit *UserInfoBox(int index) const { return index >= 0 && index < 3 ? m_txtUserInfo[index] : nullptr; }
  QAction *MenuItem(QChar menu, int index) const; // 'F', 'T' or 'I'
  // False for the items whose windows are not there yet: they stay greyed.
  static bool MenuItemBuilt(QChar menu, int index);

  // F1: the program's help file.
  void ShowHelp();

  // Shows a text in the shared text window (its seam), else in a modal
  // read-only window of its own.
  void ShowTextWindow(const QString &caption, const QString &text);

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The widgets' events reach the parts.
  friend class ExplorerGrid;
  friend class ExplorerTree;

  void buildControls();
  void buildMenus();
  void Form_Resize();
  bool Form_Unload();
  void restorePlacement();
  void savePlacement();
  void runNetworkUtility(bool server);
  void showEngineVersion();
  // Greys what needs a connection, and what has no window yet.
  void setConnectionMenuStates(bool connected);
  void splitterMoved(int position);
  // A folder's grid with its failure shown.
  void loadFolder(RefreshFolder folder, const QString &db);

  QTreeWidget *m_tView = nullptr;
  QTableView *m_flex = nullptr;
  RowCacheModel *m_model = nullptr;
  QPlainTextEdit *m_rtf = nullptr;
  QLineEdit *m_txtUserInfo[3] = {nullptr, nullptr, nullptr};
  QLabel *m_panel[2] = {nullptr, nullptr};
  QSplitter *m_panes = nullptr;
  QMenu *m_mnu[3] = {nullptr, nullptr, nullptr};
  QAction *m_mnuF[10] = {};
  QAction *m_mnuT[16] = {};
  QAction *m_mnuInfo[16] = {};
  bool m_loaded = false;
  bool m_unloaded = false;

  // The parts of the window, made once its controls are there.
  std::unique_ptr<ExplorerGrids> m_grids;
  std::unique_ptr<ExplorerConnection> m_connection;
  std::unique_ptr<ExplorerTreeView> m_tree;
  std::unique_ptr<ExplorerDispatcher> m_dispatcher;
  std::unique_ptr<ExplorerMenus> m_menus;
};
