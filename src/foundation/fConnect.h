#pragma once
// The connect dialog: keeps the registered servers (every change is written to
// the registered-servers file at once) and opens the program's one live server
// connection, mainMod::gSQLServer.
//
// Rows of the grids are numbered as the user sees them: row 1 is the first
// data row (the header row is row 0).

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "PropertyRow.h"

class CellEditor;
class QAction;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QToolBar;
class cServer;

// Rows of the properties grid.
enum class ServerPropertyRow : int {
  PublicName = 1,
  SqlName = 2,
  UserName = 3,
  Password = 4,
  Trusted = 5,
  SavePassword = 6,
  AutoStart = 7,
  TimeOut = 8,
  DefaultServer = 9,
};

class fConnect : public QDialog {
  Q_OBJECT
public:
  explicit fConnect(QWidget *parent = nullptr);
  ~fConnect() override;

  // The public name of the entry on the selected row of the server grid.
  QString CurServer() const;
  // True once a connection succeeded here, or once the entry of the current
  // server was changed (which drops the connection). Never goes back to false.
  bool ChangedConn() const { return m_changedConn; }

  // Puts the splitter between the grids at Y twips from the top, at least
  // 2500 twips down and 1500 twips above the bottom; Y comes back clamped.
  void SizeControls(float &Y);

  void LoadServerList();
  void FillGrid(int grid);
  void StartCellEdit(int keyCode);
  void CommitCellEdit();
  // Copies the entry on sourceRow; with isNew makes a fresh entry from row 1.
  void AddServer(int sourceRow, bool isNew = false);
  void MakeCopyName(cServer &source, QString &name);
  void DeleteServer(int row);
  void BrowseForComputer();
  void ChooseAvailableServer();
  void SetDefaultServer(int row);
  void DropConnectionIfCurrent(int row);
  bool IsPublicNameUnique(const QString &name, int skipRow) const;
  // Ascending, without regard to case, stable.
  static void SortSectionNames(QStringList &names);
  void ConnectServer();

  // The entries in list order (row r is entry r - 1).
  int ServerCount() const { return int(m_servers.size()); }
  cServer &Server(int row) const;
  // The selected row of the server grid (0 when none).
  int ServerRow() const;
  QTableWidget *ServerGrid() const { return m_grid[0]; }
  QTableWidget *PropertyGrid() const { return m_grid[1]; }
  CellEditor *Editor() const { return m_editor; }
  // The value cell's text as it is painted (the password as stars).
  QString ValueShown(ServerPropertyRow row) const;

  // Host names this computer knows (the hosts file), without repeats.
  static QStringList KnownHostNames(const QString &hostsFile = QStringLiteral("/etc/hosts"));

  // How the user picks a computer: true with the chosen name, false when
  // nothing was chosen. Replaceable (tests, other front ends).
  using ComputerChooser = std::function<bool(QWidget *owner, const QString &title, QString &name)>;
  static void SetComputerChooser(ComputerChooser chooser);
  // How the user picks one of the available servers: its index in names, or
  // -1. The explorer puts its list dialog here.
  using ServerListChooser = std::function<int(QWidget *owner, const QStringList &names)>;
  static void SetServerListChooser(ServerListChooser chooser);

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void buildControls();
  void applyTexts();
  void serverRowChange();
  void paintServerCells();
  void fillServerRows(cServer &entry);
  void selectServerRow(int row);
  void addEntry(std::unique_ptr<cServer> entry);
  std::unique_ptr<cServer> makeDefaultEntry();
  void saveEntry(cServer &entry);
  void propertyCommitted(int record);
  void propertyToggled(int record);
  void showInstanceName(cServer &entry);
  void setStatusText(const QString &text);
  void updateConnectCaption();
  bool nameIsFree(const QString &name) const;
  void fitFirstSize();
  // The splitter's top in twips.
  float splitterTop() const;
  cServer *currentEntry() const;

  std::vector<std::unique_ptr<cServer>> m_servers;
  std::array<PropertyRow, 9> m_rows;
  std::array<QTableWidget *, 2> m_grid{};
  CellEditor *m_editor = nullptr;
  QToolBar *m_toolbar = nullptr;
  QAction *m_actEnd = nullptr;
  QAction *m_actCopy = nullptr;
  QAction *m_actDelete = nullptr;
  QAction *m_actNew = nullptr;
  QAction *m_actBrowse = nullptr;
  QAction *m_actLServ = nullptr;
  QAction *m_actFitGrid = nullptr;
  QAction *m_actRefresh = nullptr;
  QLabel *m_lblServers = nullptr;
  QLabel *m_lblProperties = nullptr;
  QPushButton *m_cmdConnect = nullptr;
  QSplitter *m_splitter = nullptr;

  int m_serverRow = 0;          // remembered row of the server grid
  bool m_filling = false;
  bool m_reentry = false;
  bool m_savePasswordLocked = false; // set by a Trusted toggle until the next fill
  bool m_activated = false;
  bool m_inResize = false;
  bool m_changedConn = false;
  bool m_connecting = false;    // a login runs (the dialog stays live)
};
