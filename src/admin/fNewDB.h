#pragma once
// The database files window: a new database with its files, or the files of
// an existing one (sizes, growth, maximum, added and removed files and
// filegroups). Two grids of file rows, data and log, and a frame with the
// growth settings of the selected file.

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolBar;

struct DatabaseFileRow {
  qint32 RemoveState = 0;     // 0 kept, 1 marked for removal, 2 primary file
  bool Deleted = false;
  bool IsNew = false;
  QString LogicalName;
  QString PhysicalName;
  bool NameProposalPending = false;
  QString ProposedPhysicalName;
  QString FileGroup;          // data files only
  qint32 SizeMB = 1;
  qint32 LoadedSizeMB = 0;    // as read from the server; a file does not shrink here
  bool AutoGrowth = true;
  bool GrowthInPercent = true;
  qint32 Growth = 10;
  bool MaxSizeLimited = false;
  qint32 MaxSizeMB = -1;
};

class fNewDB : public QDialog {
  Q_OBJECT
public:
  enum GridIndex : int { DataGrid = 0, LogGrid = 1 };
  // Grid columns.
  enum DataColumn : int { DMark = 1, DName = 2, DBrowse = 3, DLocation = 4, DSize = 5, DGroup = 6 };
  enum LogColumn : int { LName = 1, LBrowse = 2, LLocation = 3, LSize = 4 };

  explicit fNewDB(QWidget *parent = nullptr);
  ~fNewDB() override;

  // Switches to the existing database sDb and reads its files.
  void LoadDB(const QString &sDb);

  // ---- the rules of the rows, shared by the window and its tests ----
  // The location proposed while a file's logical name is typed.
  static QString ProposeLocation(const QString &folder, const QString &name, bool logFile, bool firstDataRow);
  // Whether a cell may be edited (existing: the window shows a database that exists).
  static bool CellEditable(int grid, int column, const DatabaseFileRow &row, bool existing, bool firstRow);
  // Whether a typed character is taken by the cell editor of that column.
  static bool EditorAcceptsChar(int grid, int column, QChar ch);
  // The editor's length limit of a column; 0 for columns without one.
  static int EditorMaxLength(int grid, int column);

  // ---- what the toolbar does, callable directly ----
  bool Save();
  void Refresh();
  void AddNewFile();
  void RemoveAddedFile();
  void ToggleRemoval(int gridRow);
  void FillGrid(int grid);
  void SelectTab(int tab);
  // Opens the cell editor on the current cell (code 0: F2 or a double click).
  void StartCellEdit(int grid, int code);
  void CommitCellEdit();
  void BrowseLocation(int grid, int gridRow);
  // The database's statement permissions (the Permission button).
  void ShowStatementPermissions();

  QList<DatabaseFileRow> &Rows(int grid) { return m_rows[grid]; }
  QTableWidget *Grid(int grid) const { return m_grid[grid]; }
  QLineEdit *NameBox() const { return m_tDati[0]; }
  QLineEdit *CellBox() const { return m_tFlex; }
  bool ExistingDatabase() const { return m_existing; }
  QString DatabaseName() const { return m_dbName; }
  QString DataFolder() const { return m_dataFolder; }
  QString LogFolder() const { return m_logFolder; }
  int CurrentRow() const { return m_currentRow; }
  QAction *ToolButton(const char *key) const;

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void buildControls();
  void initialRows();
  void frameToRecord();
  void frameToRecord(int grid);
  void recordToFrame();
  void rowChange(int grid);
  void enableFrame();
  void nameChanged(const QString &text);
  void leaveGrowthBox(int index);
  void showRowCells(int grid, int gridRow);
  void proposeWhileTyping(const QString &text);
  // serverDrives: the drive letters of the server's host, asked when needed.
  QString validate(const std::function<QSet<QChar>()> &serverDrives) const;
  bool applyExisting(QString &error, qint32 &number);
  bool createNew(QString &error, qint32 &number);
  int currentGrid() const;
  int nameColumn(int grid) const { return grid == DataGrid ? DName : LName; }
  int locationColumn(int grid) const { return grid == DataGrid ? DLocation : LLocation; }
  int sizeColumn(int grid) const { return grid == DataGrid ? DSize : LSize; }
  int browseColumn(int grid) const { return grid == DataGrid ? DBrowse : LBrowse; }

  QList<DatabaseFileRow> m_rows[2];
  QString m_dbName;
  QString m_dataFolder;
  QString m_logFolder;
  bool m_existing = false;
  int m_currentRow = 0;
  bool m_suspend = false;
  bool m_inRowChange = false;
  bool m_frameLoaded = false;
  bool m_activated = false;
  // cell editor
  int m_editGrid = -1;
  int m_editRow = -1;
  int m_editColumn = -1;
  bool m_editClosed = true;

  QToolBar *m_bar = nullptr;
  QTabWidget *m_tabs = nullptr;
  QTableWidget *m_grid[2] = {nullptr, nullptr};
  QLineEdit *m_tDati[4] = {nullptr, nullptr, nullptr, nullptr};
  QLineEdit *m_tFlex = nullptr;
  QCheckBox *m_chk = nullptr;
  QRadioButton *m_opt[4] = {nullptr, nullptr, nullptr, nullptr};
  QGroupBox *m_fra[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};
