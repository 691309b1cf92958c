#pragma once
// The program's main window: the server explorer with its tree, object grid,
// info boxes and status bar, and the File, Tools & Settings and Info menus.

#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTableWidget;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class frmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit frmMain(QWidget *parent = nullptr);
  ~frmMain() override;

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
  void ResetTree();
  void BuildTree();
  // The node whose key is `key` (keys are unique in the tree), or null.
  QTreeWidgetItem *FindNode(const QString &key) const;
  void tView_NodeClick(QTreeWidgetItem *node);
  void RunObjectCommand(int command, int kind, const QString &dbName, const QStringList &args);
  void ReInit();
  void RegisteredRefresh(int folder, const QString &dbName);
  void CallBackReattach();

  // Values the tools' placeholders take while connected.
  QString ConnectedServerTrueName() const;
  QString ConnectedTrueLogin() const;

  // Status bar panels: 1 activity, 2 server.
  QLabel *StatusPanel(int index) const;
  QTreeWidget *tView() const { return m_tView; }
  QTableWidget *Flex() const { return m_flex; }
  QAction *MenuItem(QChar menu, int index) const; // 'F', 'T' or 'I'
  // False for the items whose windows are not there yet: they stay greyed.
  static bool MenuItemBuilt(QChar menu, int index);

  // F1: the program's help file.
  void ShowHelp();

  // Shows a text in a modal read-only window (the shared text window later).
  void ShowTextWindow(const QString &caption, const QString &text);

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildControls();
  void silentConnect(const QString &sqlName);
  bool AddServerNode();
  void AddDatabaseNodes();
  QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &key, const QString &text, const QString &image,
                           const QString &tag = QString());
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

  QTreeWidget *m_tView = nullptr;
  QTableWidget *m_flex = nullptr;
  QTextEdit *m_rtf = nullptr;
  QLineEdit *m_txtUserInfo[3] = {nullptr, nullptr, nullptr};
  QLabel *m_panel[2] = {nullptr, nullptr};
  QSplitter *m_panes = nullptr;
  QMenu *m_mnu[3] = {nullptr, nullptr, nullptr};
  QAction *m_mnuF[10] = {};
  QAction *m_mnuT[16] = {};
  QAction *m_mnuInfo[16] = {};
  bool m_loaded = false;
  bool m_unloaded = false;
};
