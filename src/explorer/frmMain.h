#pragma once
// The program's main window: the server explorer with its tree, object grid,
// info boxes and status bar, and the File, Tools & Settings and Info menus.
//
// frmMain.cpp             window, layout, menus, unload
// frmMainConnection.cpp   connecting, loading a server, disconnecting
// frmMainTree.cpp         the tree, its builders and the routing of a node click
// frmMainRefresh.cpp      RegisteredRefresh, ReInit, CallBackReattach
// frmMainFolders.cpp      the grids of a database and of its object folders
// frmMainServerGrids.cpp  databases, logins, devices, processes, locks, users
// frmMainErrorLog.cpp     the server error log in the text view
// frmMainSearch.cpp       type-ahead search, selection and the grid's events
// frmMainMenus.cpp        the popup menus and the double click
// frmMainCommands.cpp     the command dispatcher: checks, drops, refresh

#include "clsLocks.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QIODevice;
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

namespace Grid {
struct GridColumn;
}
namespace SQLDMO {
class QueryResults;
class Database;
}
namespace work {
class LongWork;
class WorkContext;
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
  void CloseOtherForms();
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

  // Connection life cycle (frmMainConnection.cpp). Connected means
  // mainMod::gSQLServer is set.
  bool IsConnected() const;
  void AutoConnect();
  void LoadServer();
  void DisconnectServer(bool bShowMessage);
  void ShowConnectionInfo();
  void ShowDisconnectedState();
  void RefreshTree();
  void SelectLastDatabase();
  void SetUserInfoVisibility();
  void SetDefaultAttachFolder();
  bool GetSysObjSetting();
  // The command dispatcher (frmMainCommands.cpp): one command of a kind on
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

  // The tree (frmMainTree.cpp).
  void ResetTree();
  void BuildTree();
  bool AddServerNode();
  void AddDatabaseNodes();
  void AddBackupDevicesNode();
  void AddLoginsNode();
  void AddManagementNodes();
  void AddAgentNodes();
  void AddErrorLogNodes();
  void AddLockNodes();
  void RefreshLockNodes();
  void tView_NodeClick(QTreeWidgetItem *node);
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

  // The refresh protocol (frmMainRefresh.cpp).
  void RegisteredRefresh(int eType, const QString &sDbName);
  void ReInit();
  void CallBackReattach();
  // After a window that may have called CallBackReattach: when it did, the
  // server object is given up (beep, text 1516, tree back to its root, grid
  // emptied) and the result is true; the caller's command ends there.
  bool ReattachIfNeeded();

  // The grids of a database (frmMainFolders.cpp).
  void LoadDatabasePropertiesGrid(const QString &sDbName);
  void LoadUsersGrid(const QString &sDbName);
  void LoadRolesGrid(const QString &sDbName);
  void LoadTablesGrid(const QString &sDbName);
  void LoadViewsGrid(const QString &sDbName);
  void LoadProceduresGrid(const QString &sDbName);
  void LoadRulesGrid(const QString &sDbName);
  void LoadDefaultsGrid(const QString &sDbName);
  void LoadDatatypesGrid(const QString &sDbName);
  void ShowUserDbMembership(const QString &sDbName);

  // The server grids (frmMainServerGrids.cpp).
  static qint32 DatabaseStatusTextId(qint32 status, bool &flag);
  void LoadDatabasesGrid();
  void LoadLoginsGrid();
  void LoadBackupDevicesGrid();
  void LoadProcessesGrid();
  void LoadLocksGrid(const QString &key);
  void LoadConnectedUsersGrid(const QString &dbName);
  qint16 TakeActivitySnapshot();
  std::shared_ptr<SQLDMO::QueryResults> GetCurrentActivity();

  // The error log (frmMainErrorLog.cpp).
  void LoadErrorLogText(qint16 logNumber);
  // Writes the current result set in blocks of 1000 rows (and the rest),
  // each block after a line break, rows on lines, columns apart by a blank;
  // `progress` hears the percentage before each block and 100 after them.
  static bool WriteErrorLogBlocks(const SQLDMO::QueryResults &log, QIODevice &out,
                                  const std::function<void(int)> &progress, QString &error);

  // The grid's search and selection (frmMainSearch.cpp). Rows are the
  // model's: 0 is the first data row, -1 none.
  void Flex_KeyPress(int &keyAscii);
  void SearchGridByKey(int keyAscii);
  int FindGridRowByPrefix(const QString &prefix) const;
  void Flex_RowColChange();
  void Flex_MouseDown(const QPoint &position, Qt::MouseButton button);
  void Flex_DblClick();
  void GetSelectedRowRange(int &first, int &last) const;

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
  friend class ExplorerGrid;
  friend class ExplorerTree;
  struct PaneRows;

  void buildControls();
  void silentConnect(const QString &sqlName);
  QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &key, const QString &text, const QString &image,
                           NodeKind kind = NodeKind::Other, const QString &tag = QString());
  void buildMenus();
  void Form_Resize();
  bool Form_Unload();
  void emptyGrid();
  void restorePlacement();
  void savePlacement();
  void runNetworkUtility(bool server);
  void showEngineVersion();
  void sortGrid(int column, int sort);
  // Greys what needs a connection, and what has no window yet.
  void setConnectionMenuStates(bool connected);
  void splitterMoved(int position);
  // Gives up the server object: its connection is closed too.
  void giveUpServer();
  // Text 1516, the server object given up, the tree back to its root and
  // the grid emptied.
  void dropUnstableServer();

  // The pane: a fill's server work runs on a worker while the window stays
  // live. Every reset of the pane gives the work under way up; a fill whose
  // pane was taken by a later one shows nothing.
  void resetPane();
  // Runs `body` on a worker with a lease of the server object's connection
  // and waits while the window stays live. A pane's work (`pane`) is given
  // up by the next reset of the pane and then counts as cancelled.
  bool runWork(const std::function<void(work::WorkContext &)> &body, qint32 &number, QString &description,
               bool pane = true);
  void beginGrid(const QList<Grid::GridColumn> &columns);
  void showRows(PaneRows &&rows);
  void endGrid(bool emptyListColouring = true);
  void showFillError(qint32 number, const QString &description);
  // A folder of a database: refreshes its collection and fills the grid.
  // With `quiet` a failure is handed back instead of shown; false then.
  bool fillFolder(RefreshFolder folder, const QString &db, bool quiet, qint32 *number = nullptr,
                  QString *description = nullptr);
  void onGridContextMenu(const QPoint &globalPos);
  void onTreeContextMenu(const QPoint &globalPos);
  // The dispatcher for every kind but connect and disconnect.
  void dispatchCommand(int command, int kind, const QString &dbName, const QStringList &args);
  // Hands a command to the command table; true when its routine asked for
  // the kind's folder to be read again.
  bool runFromTable(int kind, int command, const QString &dbName, const QStringList &args);
  void dropObjects(int kind, const QString &dbName, const QStringList &args);
  void dropDatabases(const QStringList &args);
  void dropLogins(const QStringList &args);
  // Reads the logins again when their grid is on screen.
  void refreshLoginsGrid();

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
  bool m_buildingTree = false;
  quint64 m_paneGeneration = 0;
  work::LongWork *m_paneWork = nullptr;
};
