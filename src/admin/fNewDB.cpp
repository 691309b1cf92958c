/*
 * Dialog for the files of a database: it creates a new database, or changes the data and log files
 * of one that exists. The row lists in m_rows hold the state; the two tables only draw them, and
 * one floating line edit and one shared growth frame write back into them. Edits stay local until
 * Save, which validates the rows, sends them to the server on a worker and then loads the result
 * again. Code that reads the rows has to run CommitCellEdit and frameToRecord first, or the last
 * input is lost. The m_existing flag decides which cells can be edited and whether saving creates
 * or alters.
 */
#include "fNewDB.h"

#include "AdminCommon.h"
#include "DmoAdmin.h"
#include "FlexEdit.h"
#include "INIbas.h"
#include "Twips.h"
#include "WindowHost.h"
#include "WorkRunner.h"
#include "bMask.h"
#include "bSvrIni.h"
#include "fBr4Fold.h"
#include "fGenOpt.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

using mainMod::GetText;

namespace {

constexpr int kMaxSizeMB = 99999; // five digits in the size cell


QString formatMB(qint32 mb) { return bMask::FormatLong(mb); }

// A property name for text 998 "Invalid property value for 1%".
QString invalidProperty(int textId) {
  return mainMod::ReplaceTokens(GetText(998), {QStringLiteral("1%")}, {GetText(textId)});
}

// Fills the numbered placeholders of a text from the list, in order. The arg() call replaces only
// "%1" and leaves the last percent sign, so the tokens come out as "1%", "2%" and so on, the same
// form invalidProperty uses.
QString withTokens(int textId, const QStringList &values) {
  QStringList tokens;
  for (int i = 0; i < values.size(); ++i)
    tokens.append(QStringLiteral("%1%").arg(i + 1));
  return mainMod::ReplaceTokens(GetText(textId), tokens, values);
}

// Turns a row into what is sent to the server. A log file gets no filegroup, and without automatic
// growth the growth type and the maximum size keep the defaults of FileSpec.
SQLDMO::FileSpec specOf(const DatabaseFileRow &r, bool log) {
  SQLDMO::FileSpec f;
  f.Name = r.LogicalName.trimmed();
  f.PhysicalName = r.PhysicalName.trimmed();
  f.FileGroup = log ? QString() : r.FileGroup.trimmed();
  f.Size = r.SizeMB;
  if (r.AutoGrowth) {
    // 1 stands for percent and 0 for megabytes; rowOf reads the type back the same way.
    f.FileGrowthType = r.GrowthInPercent ? 1 : 0;
    f.FileGrowth = r.Growth;
    // -1 means no upper limit. rowOf treats a maximum of zero or less as unlimited, so the two
    // agree.
    f.MaximumSize = r.MaxSizeLimited ? r.MaxSizeMB : -1;
  } else {
    f.FileGrowth = 0;
  }
  return f;
}

// The reverse of specOf, for a file read from the server. Sizes are rounded to whole megabytes, so
// 1.5 becomes 2.
DatabaseFileRow rowOf(const SQLDMO::DBFile &f, const QString &group) {
  DatabaseFileRow r;
  r.LogicalName = f.Name();
  r.PhysicalName = f.PhysicalName();
  r.SizeMB = qint32(std::llround(f.Size()));
  // Kept beside the editable size so that validate can refuse to make a loaded file smaller.
  r.LoadedSizeMB = r.SizeMB;
  r.FileGroup = group;
  const double growth = f.FileGrowth();
  // A growth of 0 is how a file that does not grow is recognised; there is no separate flag for
  // it.
  r.AutoGrowth = growth > 0;
  r.GrowthInPercent = f.FileGrowthType() != 0;
  r.Growth = r.GrowthInPercent ? qint32(growth) : qint32(std::llround(growth));
  const double max = f.MaximumSize();
  r.MaxSizeLimited = max > 0;
  r.MaxSizeMB = max > 0 ? qint32(std::llround(max)) : r.SizeMB;
  return r;
}

// The database read afresh, on a worker: the server object's shared list
// stays as it is.
std::shared_ptr<SQLDMO::Database> freshDatabase(const QList<std::shared_ptr<SQLDMO::Database>> &list,
                                                const QString &name) {
  // The name is matched without regard to case. A missing database throws instead of giving null,
  // so callers can use the result unchecked.
  for (const auto &d : list)
    if (d->Name().compare(name, Qt::CaseInsensitive) == 0)
      return d;
  throw SQLDMO::Error(SQLDMO::kErrNotFound, QStringLiteral("'%1' was not found in the collection").arg(name));
}

} // namespace

// ---- rules ----------------------------------------------------------------------

QString fNewDB::ProposeLocation(const QString &folder, const QString &name, bool logFile, bool firstDataRow) {
  // Builds the path offered for a typed logical name. The folder is joined as it is and must bring
  // its own trailing backslash: "D:\Data\" and "Sales_D" give "D:\Data\Sales.MDF" for the first
  // data row, "Sales.NDF" in that folder for a later one and "Sales.LDF" for a log file.
  QString file = name.trimmed();
  file.remove(QStringLiteral("_D"), Qt::CaseInsensitive);
  file.remove(QStringLiteral("_L"), Qt::CaseInsensitive);
  const QString ext = logFile ? QStringLiteral(".LDF") : firstDataRow ? QStringLiteral(".MDF") : QStringLiteral(".NDF");
  return folder + file + ext;
}

// Decides by row state: an added row is open in all its columns, a row of a database still to be
// created in all but the mark column, and a loaded file only in its size. Column 0 holds the row
// marker and is closed for every row.
bool fNewDB::CellEditable(int grid, int column, const DatabaseFileRow &row, bool existing, bool firstRow) {
  if (column <= 0)
    return false;
  if (grid == DataGrid && column == DGroup && firstRow)
    return false; // the primary file stays in PRIMARY
  if (row.IsNew)
    return true;
  if (!existing)
    return !(grid == DataGrid && column == DMark);
  return column == (grid == DataGrid ? int(DSize) : int(LSize));
}

// Filters single typed characters. The refused set is tested first and so holds for every column;
// after that a backslash passes only in the location and the size takes digits only.
bool fNewDB::EditorAcceptsChar(int grid, int column, QChar ch) {
  static const QString refused = QStringLiteral(" <@[]|");
  if (refused.contains(ch))
    return false;
  const bool location = column == (grid == DataGrid ? int(DLocation) : int(LLocation));
  if (ch == QLatin1Char('\\'))
    return location;
  if (column == (grid == DataGrid ? int(DSize) : int(LSize)))
    return ch.isDigit();
  return ch.isPrint();
}

// Character limits for the floating editor. Five for the size matches kMaxSizeMB, and 0 is for
// columns that take no typing.
int fNewDB::EditorMaxLength(int grid, int column) {
  if (grid == DataGrid) {
    switch (column) {
    case DName: return 128;
    case DLocation: return 260;
    case DSize: return 5;
    case DGroup: return 25;
    default: return 0;
    }
  }
  switch (column) {
  case LName: return 128;
  case LLocation: return 260;
  case LSize: return 5;
  default: return 0;
  }
}

// ---- window ---------------------------------------------------------------------

fNewDB::fNewDB(QWidget *parent) : QDialog(parent) {
  // The tables stay empty here and are filled by showEvent, so rows read by LoadDB before the
  // window is shown are the ones drawn first.
  setObjectName(QStringLiteral("fNewDB"));
  buildControls();
  initialRows();
  mainMod::CenterForm(this);
}

fNewDB::~fNewDB() = default;

QAction *fNewDB::ToolButton(const char *key) const { return admin::ToolButton(m_bar, key); }

void fNewDB::buildControls() {
  setWindowTitle(GetText(340));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Design size 8010 x 6300 twips is the minimum; the first size shows a few more rows.
  setMinimumSize(Twips::ToPixels(8010), Twips::ToPixels(6300));
  resize(Twips::ToPixels(9600), Twips::ToPixels(7200));

  m_bar = new QToolBar(this);
  m_bar->setObjectName(QStringLiteral("tBar"));
  using admin::AddToolButton;
  // an open cell editor is committed before any button acts
  const auto button = [this](const char *key, QStyle::StandardPixmap icon, int tip, std::function<void()> act) {
    // The action is captured by value, because the parameter no longer exists when the button is
    // clicked.
    return AddToolButton(m_bar, key, icon, tip, [this, act] {
      CommitCellEdit();
      act();
    });
  };
  button("End", QStyle::SP_DialogCloseButton, 997, [this] { close(); });
  button("Save", QStyle::SP_DialogSaveButton, 29, [this] { Save(); });
  button("Refresh", QStyle::SP_BrowserReload, 357, [this] { Refresh(); });
  button("FitGrid", QStyle::SP_ToolBarHorizontalExtensionButton, 712, [this] {
    // FillGrid resets m_currentRow and moves to the last row, so the frame's values have to be
    // stored before it runs.
    frameToRecord();
    FillGrid(currentGrid());
  });
  m_bar->addSeparator();
  button("New", QStyle::SP_FileIcon, 359, [this] { AddNewFile(); });
  button("Delete", QStyle::SP_TrashIcon, 358, [this] { RemoveAddedFile(); });
  button("Property", QStyle::SP_FileDialogDetailedView, 367, [this] {
    frameToRecord();
    {
      fGenOpt opt(this);
      opt.setWindowTitle(QStringLiteral("Database '%1'").arg(m_dbName));
      opt.SetDBName(m_dbName);
      opt.SetAction(fGenOpt::Database);
      opt.exec();
    }
    // the database may have gone offline or away meanwhile
    try {
      mainMod::gSQLServer->Databases().Refresh();
      auto db = mainMod::gSQLServer->Databases().Item(m_dbName);
      // An offline database closes the window without a message, while an error from the server is
      // shown first. Both return before LoadDB.
      if (db->DBOption().Offline()) {
        close();
        return;
      }
    } catch (const SQLDMO::Error &e) {
      mainMod::ShowError(this, e.Number(), e.Description());
      close();
      return;
    }
    LoadDB(m_dbName);
    FillGrid(currentGrid());
  });
  button("Permission", QStyle::SP_DialogApplyButton, 500, [this] { ShowStatementPermissions(); });
  // These buttons need a database that exists. LoadDB enables them later, except Delete, which
  // recordToFrame sets for each row it shows.
  for (const char *k : {"Refresh", "Property", "Delete", "Permission"})
    ToolButton(k)->setEnabled(false);

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("tStrip"));
  // each tab: a page holding a frame
  const auto page = [this](int i, const QString &caption) {
    // The page is created without a parent; addTab takes it over.
    auto *p = new QWidget;
    m_fra[i] = new QGroupBox(caption, p);
    m_fra[i]->setObjectName(QStringLiteral("fra(%1)").arg(i));
    auto *l = new QVBoxLayout(p);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(m_fra[i]);
    return p;
  };
  // General tab: the database name and the data files.
  QWidget *page0 = page(0, QStringLiteral("Database File"));
  auto *g0 = new QGridLayout(m_fra[0]);
  auto *lblName = new QLabel(QStringLiteral("DB Name"), m_fra[0]);
  m_tDati[0] = new QLineEdit(m_fra[0]);
  m_tDati[0]->setObjectName(QStringLiteral("tDati(0)"));
  // nameChanged appends "_D" or "_L" to this name: 120 + 2 = 122 characters, which stays within
  // the 128 the name cells accept.
  m_tDati[0]->setMaxLength(120);
  m_tDati[0]->setFont(QFont(QStringLiteral("Courier New"), 10));
  // Any name the server takes (blanks and brackets too): it is quoted
  // wherever it reaches a statement.
  lblName->setBuddy(m_tDati[0]);
  g0->addWidget(lblName, 0, 0);
  g0->addWidget(m_tDati[0], 0, 1);
  m_grid[DataGrid] = new QTableWidget(m_fra[0]);
  g0->addWidget(m_grid[DataGrid], 1, 0, 1, 2);
  g0->setRowStretch(1, 1);
  m_tabs->addTab(page0, QStringLiteral("General"));
  // Log tab.
  QWidget *page1 = page(1, QStringLiteral("Transaction Log File"));
  auto *g1 = new QVBoxLayout(m_fra[1]);
  m_grid[LogGrid] = new QTableWidget(m_fra[1]);
  g1->addWidget(m_grid[LogGrid]);
  m_tabs->addTab(page1, QStringLiteral("Transaction Log"));

  for (int g = 0; g < 2; ++g) {
    QTableWidget *t = m_grid[g];
    t->setObjectName(QStringLiteral("Flex(%1)").arg(g));
    t->setItemDelegate(new FlexEdit::PictureDelegate(t));
    t->setSelectionMode(QAbstractItemView::NoSelection);
    // Qt's own cell editing is off. Editing goes through the line edit that StartCellEdit places
    // over the cell, started from eventFilter or by a double click.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setWordWrap(false);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setHighlightSections(false);
    t->installEventFilter(this);
    t->viewport()->installEventFilter(this);
    // The signal also comes when only the column changes, so the frame is stored and loaded again
    // on moves within a row as well.
    connect(t, &QTableWidget::currentCellChanged, this, [this, g] { rowChange(g); });
    connect(t, &QTableWidget::cellDoubleClicked, this, [this, g] { StartCellEdit(g, 0); });
    // The editor is placed once, when it opens. Scrolling would move the rows away beneath it, so
    // the edit is closed first.
    connect(t->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
      if (m_tFlex->isVisible())
        CommitCellEdit();
    });
  }
  // Connected after both addTab calls: the first of them makes a tab current, and SelectTab would
  // then run before the frame controls exist.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
    CommitCellEdit();
    SelectTab(tab);
  });

  // File properties, under both tabs.
  m_fra[2] = new QGroupBox(GetText(341), this);
  m_fra[2]->setObjectName(QStringLiteral("fra(2)"));
  m_chk = new QCheckBox(GetText(342), m_fra[2]);
  m_chk->setObjectName(QStringLiteral("chk(0)"));
  m_fra[3] = new QGroupBox(GetText(343), m_fra[2]);
  m_fra[3]->setObjectName(QStringLiteral("fra(3)"));
  m_fra[4] = new QGroupBox(GetText(344), m_fra[2]);
  m_fra[4]->setObjectName(QStringLiteral("fra(4)"));
  const QString optText[4] = {QStringLiteral("Megabytes"), QStringLiteral("Percent."), GetText(345),
                              QStringLiteral("Max (MB)")};
  for (int i = 0; i < 4; ++i) {
    // Radio buttons exclude each other within one parent. Putting 0 and 1 in one frame and 2 and 3
    // in another keeps the growth unit and the limit independent choices.
    m_opt[i] = new QRadioButton(optText[i], m_fra[i < 2 ? 3 : 4]);
    m_opt[i]->setObjectName(QStringLiteral("opt(%1)").arg(i));
  }
  // Index 0 is the name box, which is built above. The others are growth in megabytes (up to 99),
  // growth in percent (three characters, enough for 100) and the maximum size.
  const int lengths[4] = {0, 2, 3, 5};
  for (int i = 1; i < 4; ++i) {
    m_tDati[i] = new QLineEdit(m_fra[i < 3 ? 3 : 4]);
    m_tDati[i]->setObjectName(QStringLiteral("tDati(%1)").arg(i));
    m_tDati[i]->setMaxLength(lengths[i] + (i == 3 ? 1 : 0)); // room for the thousands separator
    m_tDati[i]->setAlignment(Qt::AlignRight);
    m_tDati[i]->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), m_tDati[i]));
    m_tDati[i]->installEventFilter(this);
  }
  auto *f3 = new QGridLayout(m_fra[3]);
  f3->addWidget(m_opt[0], 0, 0);
  f3->addWidget(m_tDati[1], 0, 1);
  f3->addWidget(m_opt[1], 1, 0);
  f3->addWidget(m_tDati[2], 1, 1);
  auto *f4 = new QGridLayout(m_fra[4]);
  f4->addWidget(m_opt[2], 0, 0, 1, 2);
  f4->addWidget(m_opt[3], 1, 0);
  f4->addWidget(m_tDati[3], 1, 1);
  auto *f2 = new QGridLayout(m_fra[2]);
  f2->addWidget(m_chk, 0, 0, 1, 2);
  f2->addWidget(m_fra[3], 1, 0);
  f2->addWidget(m_fra[4], 1, 1);
  for (int i = 0; i < 4; ++i)
    connect(m_opt[i], &QRadioButton::toggled, this, [this] {
      // recordToFrame switches the buttons one after another with m_frameLoaded off and calls
      // enableFrame itself at the end.
      if (m_frameLoaded)
        enableFrame();
    });
  connect(m_chk, &QCheckBox::toggled, this, [this](bool on) {
    // A growth of 0 MB would be sent by specOf just like growth switched off and would come back
    // unchecked, so turning growth on raises it to 1.
    if (on && m_opt[0]->isChecked() && bMask::TextToLong(m_tDati[1]->text()) == 0)
      m_tDati[1]->setText(QStringLiteral("1"));
    enableFrame();
  });
  connect(m_tDati[0], &QLineEdit::textChanged, this, &fNewDB::nameChanged);

  // One editor serves both tables; StartCellEdit moves it to the viewport of the table being
  // edited.
  m_tFlex = new QLineEdit(m_grid[DataGrid]->viewport());
  m_tFlex->setObjectName(QStringLiteral("tFlex"));
  m_tFlex->setFrame(false);
  m_tFlex->setFont(QFont(QStringLiteral("Courier New"), 10));
  m_tFlex->hide();
  m_tFlex->installEventFilter(this);
  // textEdited is not sent for setText, so loading a cell's text into the editor does not start a
  // path proposal.
  connect(m_tFlex, &QLineEdit::textEdited, this, &fNewDB::proposeWhileTyping);
  mainMod::InstallContextMenuBlock(m_tFlex);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(m_bar);
  layout->addWidget(m_tabs, 1);
  layout->addWidget(m_fra[2]);
}

void fNewDB::initialRows() {
  QString root;
  auto folder = [&](ServerSettingId id) {
    QString f = bSvrIni::ReadServerSetting(mainMod::gCurServer, id).trimmed();
    if (f.isEmpty()) {
      // The server's data root is the fallback for a folder that has no setting. It is kept in
      // root, so the second folder uses it without another read.
      if (root.isEmpty() && mainMod::gSQLServer) {
        try {
          root = mainMod::gSQLServer->Registry().SQLDataRoot();
        } catch (const SQLDMO::Error &) {
        }
      }
      // With neither a setting nor a data root the folder stays empty and the proposed paths are
      // bare file names. validate turns those down when it knows the server's drives.
      f = root.isEmpty() ? QString() : root + QStringLiteral("\\");
    }
    return f;
  };
  m_dataFolder = folder(ServerSettingId::UserData);
  m_logFolder = folder(ServerSettingId::UserLog);
  DatabaseFileRow data;
  data.FileGroup = QStringLiteral("PRIMARY");
  data.SizeMB = 2;
  DatabaseFileRow log;
  log.SizeMB = 1;
  // nameChanged writes to row 0 of both lists without checking, so each must hold a row before the
  // name box can change.
  m_rows[DataGrid] = {data};
  m_rows[LogGrid] = {log};
}

int fNewDB::currentGrid() const { return m_tabs->currentIndex() == 1 ? LogGrid : DataGrid; }

void fNewDB::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The event comes again whenever the window is shown again. Filling only the first time keeps
  // the user's place and input.
  if (m_activated)
    return;
  m_activated = true;
  m_frameLoaded = false;
  FillGrid(DataGrid);
}

void fNewDB::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
    // Ctrl+Tab wraps around: with two tabs, index 1 goes to (1 + 1) % 2 = 0.
    m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count());
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  // Enter is swallowed here, since QDialog would otherwise press one of its default buttons.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    return; // no default button
  QDialog::keyPressEvent(event);
}

// ---- loading ----------------------------------------------------------------------

void fNewDB::LoadDB(const QString &sDb) {
  // Set before the read and kept even when the read fails. In that case the rows, the name box and
  // the buttons stay as they were.
  m_existing = true;
  m_dbName = sDb;
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!server)
    return;
  admin::BusyCursor();
  // The files are read on a worker while the window stays live.
  struct Files {
    QList<std::shared_ptr<SQLDMO::Database>> databases;
    QString name;
    QList<DatabaseFileRow> data, log;
  };
  Files read;
  try {
    // The worker gets copies of the server pointer and the name and fills its own struct, so it
    // touches no member of the window. The results are taken over below, after it has finished.
    read = work::load(this, server, [server, sDb](work::WorkContext &) {
      Files out;
      out.databases = server->Databases().Fetch();
      const auto db = freshDatabase(out.databases, sDb);
      out.name = db->Name();
      // A failure while the data files are read keeps the rows gathered so far, and the log files
      // are still tried. Only a failure to fetch or find the database ends the load.
      try {
        for (const auto &g : db->FileGroups())
          for (const auto &f : g->DBFiles())
            out.data.append(rowOf(*f, g->Name()));
      } catch (const SQLDMO::Error &) {
      }
      try {
        for (const auto &f : db->TransactionLog().LogFiles())
          out.log.append(rowOf(*f, QString()));
      } catch (const SQLDMO::Error &) {
      }
      return out;
    });
  } catch (const SQLDMO::Error &) {
    admin::NormalCursor();
    return; // not found: the rows stay
  }
  server->Databases().Assign(read.databases);
  // The search ignores case, so the spelling held by the server replaces the one that was passed
  // in.
  m_dbName = read.name;
  {
    QSignalBlocker block(m_tDati[0]);
    m_tDati[0]->setText(m_dbName);
  }
  m_tDati[0]->setReadOnly(true);
  QList<DatabaseFileRow> &data = read.data;
  // State 2 fixes the first data file: ToggleRemoval refuses it and its mark cell shows the fixed
  // picture. The others start at 0, not marked.
  for (int i = 0; i < data.size(); ++i)
    data[i].RemoveState = i == 0 ? 2 : 0;
  const QList<DatabaseFileRow> &log = read.log;
  // An empty result leaves the old rows standing, so neither list is emptied by a failed read.
  if (!data.isEmpty())
    m_rows[DataGrid] = data;
  if (!log.isEmpty())
    m_rows[LogGrid] = log;
  for (const char *k : {"Refresh", "Property", "New"})
    ToolButton(k)->setEnabled(true);
  ToolButton("Permission")->setEnabled(mainMod::LoginHasRole(mainMod::RoleTest::DbSecurityAdmin, m_dbName));
  // No row counts as shown now. Without this, frameToRecord could write the frame's old values
  // into a row that has just been read.
  m_currentRow = 0;
  admin::NormalCursor();
}

// The statement permissions of the database, in the security windows' permissions window.
void fNewDB::ShowStatementPermissions() {
  if (!m_existing || !mainMod::gSQLServer)
    return;
  host::current()->open(host::kStatementPermissions, m_dbName, {}, this);
}

// ---- grids ------------------------------------------------------------------------

void fNewDB::FillGrid(int grid) {
  // Rebuilds a table from its row list and moves to the last row. The caller must have stored the
  // frame beforehand, because m_currentRow is reset here and the rowChange at the end then finds
  // no old row to save.
  QTableWidget *t = m_grid[grid];
  // Clearing and resizing the table can change its current cell. rowChange ignores those signals
  // while this is set and runs once at the end instead.
  m_suspend = true;
  t->clear();
  const bool data = grid == DataGrid;
  t->setColumnCount(data ? 7 : 5);
  const QString sizeHead = GetText(m_existing ? 352 : 353) + QStringLiteral(" (MB)");
  QStringList heads;
  if (data)
    heads = {QString(), QString(), GetText(350), QString(), GetText(351), sizeHead, GetText(1220)};
  else
    heads = {QString(), GetText(350), QString(), GetText(351), sizeHead};
  t->setHorizontalHeaderLabels(heads);
  const QList<DatabaseFileRow> &rows = m_rows[grid];
  t->setRowCount(int(rows.size()));
  const int small = Twips::ToPixels(300);
  // Every column starts narrow; the marker, browse and mark columns stay that way and the text
  // columns are widened below.
  for (int c = 0; c < t->columnCount(); ++c)
    t->setColumnWidth(c, small);
  const int nameCol = nameColumn(grid), locCol = locationColumn(grid), sizeCol = sizeColumn(grid);
  // the size and filegroup headers show whole; the location takes what is left
  const QFontMetrics fm(t->horizontalHeader()->font());
  t->setColumnWidth(sizeCol, fm.horizontalAdvance(sizeHead) + Twips::ToPixels(240));
  if (data)
    t->setColumnWidth(DGroup, qMax(Twips::ToPixels(1100), fm.horizontalAdvance(heads[DGroup]) + Twips::ToPixels(240)));
  t->setColumnWidth(nameCol, Twips::ToPixels(1500));
  t->horizontalHeader()->setSectionResizeMode(locCol, QHeaderView::Stretch);
  for (int r = 0; r < rows.size(); ++r)
    showRowCells(grid, r);
  m_suspend = false;
  m_currentRow = 0;
  if (!rows.isEmpty()) {
    QSignalBlocker block(t);
    // Column 0 is only the marker, so the current cell is put in column 1 or further right.
    t->setCurrentCell(int(rows.size()) - 1, qMax(1, t->currentColumn()));
  }
  rowChange(grid);
}

// Draws one row from its record: text, pictures and locks. Missing items are created and present
// ones reused, so it serves new rows as well as updates.
void fNewDB::showRowCells(int grid, int r) {
  QTableWidget *t = m_grid[grid];
  const DatabaseFileRow &row = m_rows[grid][r];
  auto set = [&](int c, const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    QTableWidgetItem *it = t->item(r, c);
    if (!it) {
      it = new QTableWidgetItem;
      // Enabled only, neither selectable nor editable: the cells are changed by the floating
      // editor alone.
      it->setFlags(Qt::ItemIsEnabled);
      t->setItem(r, c, it);
    }
    it->setText(text);
    it->setTextAlignment(align);
  };
  const bool data = grid == DataGrid;
  set(0, QString());
  set(nameColumn(grid), row.NameProposalPending ? row.LogicalName : row.LogicalName);
  set(browseColumn(grid), QString());
  // While a name is being typed the row has no path of its own yet, and the cell shows the
  // proposed one.
  const QString location = row.NameProposalPending && row.PhysicalName.isEmpty() ? row.ProposedPhysicalName : row.PhysicalName;
  set(locationColumn(grid), location);
  set(sizeColumn(grid), data ? formatMB(row.SizeMB) : QString::number(row.SizeMB), Qt::AlignRight | Qt::AlignVCenter);
  if (data) {
    set(DMark, QString());
    set(DGroup, row.FileGroup);
    // The mark cell is empty for a file that stays, crossed over to the removed picture for state
    // 1, and fixed for state 2 or for the first file of a database still to be created.
    int pic = FlexEdit::PicCheckEmpty;
    if (row.RemoveState == 2 || (!m_existing && r == 0))
      pic = FlexEdit::PicFixed;
    else if (row.RemoveState == 1)
      pic = FlexEdit::PicRemoved;
    FlexEdit::SetCellPicture(t, r, DMark, pic);
    FlexEdit::SetCellLocked(t, r, DGroup, r == 0);
  }
  FlexEdit::SetCellPicture(t, r, browseColumn(grid), FlexEdit::PicEllipsis);
  // The folder dialog is only for files that are not on the server yet; StartCellEdit applies the
  // same rule before it opens it.
  FlexEdit::SetCellLocked(t, r, browseColumn(grid), m_existing && !row.IsNew);
  for (int c = 1; c < t->columnCount(); ++c)
    if (c != browseColumn(grid) && !(data && c == DMark) && !(data && c == DGroup && r == 0))
      FlexEdit::SetCellLocked(t, r, c, !CellEditable(grid, c, row, m_existing, r == 0));
}

void fNewDB::rowChange(int grid) {
  // Storing the edit moves the focus and redraws cells, which could lead back here. The second
  // flag stops that; the first covers a table being rebuilt.
  if (m_suspend || m_inRowChange)
    return;
  m_inRowChange = true;
  CommitCellEdit();
  // This must come before m_currentRow changes: the frame still shows the row being left, and its
  // values belong there.
  frameToRecord();
  QTableWidget *t = m_grid[grid];
  const int row = t->currentRow() + 1; // 1-based like the grid rows below the header
  if (row > 0) {
    // The old row number can be larger than the table when rows have gone, so it is limited to the
    // last row before its marker is cleared.
    const int old = m_currentRow > t->rowCount() ? t->rowCount() : m_currentRow;
    if (old > 0)
      FlexEdit::SetCellPicture(t, old - 1, 0, 0);
    FlexEdit::SetCellPicture(t, row - 1, 0, FlexEdit::PicRowMarker);
    m_currentRow = row;
    recordToFrame();
  }
  m_inRowChange = false;
}

// ---- frame ------------------------------------------------------------------------

void fNewDB::frameToRecord() { frameToRecord(currentGrid()); }

// The frame shows a row of `grid`: its values go back into that row.
void fNewDB::frameToRecord(int grid) {
  if (grid == DataGrid && !m_existing)
    m_dbName = m_tDati[0]->text().trimmed();
  // m_frameLoaded is off while the frame is being filled or belongs to no row; copying then would
  // overwrite a record with foreign values.
  if (!m_frameLoaded || m_currentRow <= 0)
    return;
  QList<DatabaseFileRow> &rows = m_rows[grid];
  if (m_currentRow > rows.size())
    return;
  DatabaseFileRow &r = rows[m_currentRow - 1];
  r.AutoGrowth = m_chk->isChecked();
  r.GrowthInPercent = m_opt[1]->isChecked();
  // The growth is taken from the box of the chosen unit, and the other box is ignored.
  r.Growth = bMask::TextToLong(m_tDati[r.GrowthInPercent ? 2 : 1]->text());
  r.MaxSizeLimited = m_opt[3]->isChecked();
  r.MaxSizeMB = r.MaxSizeLimited ? bMask::TextToLong(m_tDati[3]->text()) : -1;
}

void fNewDB::recordToFrame() {
  const QList<DatabaseFileRow> &rows = m_rows[currentGrid()];
  if (m_currentRow <= 0 || m_currentRow > rows.size())
    return;
  const DatabaseFileRow &r = rows[m_currentRow - 1];
  // Keeps the toggles and focus changes caused by the lines below from being taken for user input
  // and written back half filled.
  m_frameLoaded = false;
  m_chk->setChecked(r.AutoGrowth);
  m_opt[r.GrowthInPercent ? 1 : 0]->setChecked(true);
  // The box of the unit not in use gets a starting value, 1 MB or 10 percent, so that switching
  // the unit shows something usable. The maximum size box gets 2 in the same way.
  m_tDati[1]->setText(r.GrowthInPercent ? QStringLiteral("1") : QString::number(r.Growth));
  m_tDati[2]->setText(r.GrowthInPercent ? QString::number(r.Growth) : QStringLiteral("10"));
  m_opt[r.MaxSizeLimited ? 3 : 2]->setChecked(true);
  m_tDati[3]->setText(r.MaxSizeLimited ? formatMB(r.MaxSizeMB) : QStringLiteral("2"));
  ToolButton("Delete")->setEnabled(r.IsNew);
  m_frameLoaded = true;
  enableFrame();
}

void fNewDB::enableFrame() {
  const bool grows = m_chk->isChecked();
  // A disabled frame disables its boxes whatever their own state, so the three lines below can
  // follow the radio buttons alone.
  m_fra[3]->setEnabled(grows);
  m_fra[4]->setEnabled(grows);
  m_tDati[1]->setEnabled(m_opt[0]->isChecked());
  m_tDati[2]->setEnabled(m_opt[1]->isChecked());
  m_tDati[3]->setEnabled(m_opt[3]->isChecked());
}

// Puts a growth value back in range when its box is left: 0 becomes 1 in either unit, and 250
// percent becomes 100. The maximum size is not corrected here; validate compares it with the file
// size.
void fNewDB::leaveGrowthBox(int index) {
  const qint32 n = bMask::TextToLong(m_tDati[index]->text());
  if (index == 1 && n == 0) {
    m_tDati[1]->setText(QStringLiteral("1"));
    mainMod::Beep();
  } else if (index == 2 && (n == 0 || n > 100)) {
    m_tDati[2]->setText(n == 0 ? QStringLiteral("1") : QStringLiteral("100"));
    mainMod::Beep();
  }
}

// Names the first data file and the first log file after the database as it is typed. Each change
// replaces what those two rows held, including names and paths edited by hand; added rows are not
// touched.
void fNewDB::nameChanged(const QString &text) {
  if (m_existing)
    return;
  const QString n = text.trimmed();
  DatabaseFileRow &d = m_rows[DataGrid][0];
  DatabaseFileRow &l = m_rows[LogGrid][0];
  if (n.isEmpty()) {
    d.LogicalName.clear();
    d.PhysicalName.clear();
    l.LogicalName.clear();
    l.PhysicalName.clear();
  } else {
    // The files are named after the database, with what a path cannot hold as "_".
    QString file = n;
    // Only the file name is changed. For "a:b" the logical name stays "a:b_D" while the file is
    // called "a_b".
    for (QChar &c : file)
      if (QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < 32)
        c = QLatin1Char('_');
    d.LogicalName = n + QStringLiteral("_D");
    d.PhysicalName = m_dataFolder + file + QStringLiteral(".") + INIbas::GetMdfExtension();
    l.LogicalName = n + QStringLiteral("_L");
    l.PhysicalName = m_logFolder + file + QStringLiteral(".LDF");
  }
  m_dbName = n;
  // The table has no rows before the window is first shown. The log table is not redrawn here, as
  // FillGrid does that when its tab is opened.
  if (m_grid[DataGrid]->rowCount() > 0)
    showRowCells(DataGrid, 0);
}

// ---- cell editor ------------------------------------------------------------------

void fNewDB::StartCellEdit(int grid, int code) {
  // Opens the editor, or the folder dialog, for the current cell. The code is 0 for F2 or a double
  // click, 32 for the space bar and otherwise the typed character. Nothing opens until the
  // database has a name.
  if (m_tDati[0]->text().trimmed().isEmpty())
    return;
  QTableWidget *t = m_grid[grid];
  const int r = t->currentRow(), c = t->currentColumn();
  if (r < 0 || c <= 0 || r >= m_rows[grid].size())
    return;
  DatabaseFileRow &row = m_rows[grid][r];
  if (code == '\t' || code == '\r' || code == 27)
    return;
  // The space bar falls outside this on purpose of the comparison: it opens the cell like F2 and
  // is not inserted as text.
  const bool printable = code > 32;
  if (printable && !(c == nameColumn(grid) || c == locationColumn(grid) || c == sizeColumn(grid) ||
                     (grid == DataGrid && c == DGroup)))
    return;
  if (!printable && c == browseColumn(grid)) {
    if (!(m_existing && !row.IsNew))
      BrowseLocation(grid, r);
    return;
  }
  if (!printable && grid == DataGrid && c == DMark)
    return;
  if (!CellEditable(grid, c, row, m_existing, r == 0))
    return;
  // An edit still open elsewhere is stored first, since the members that say where it belongs are
  // overwritten next.
  CommitCellEdit();
  m_editGrid = grid;
  m_editRow = r;
  m_editColumn = c;
  m_editClosed = false;
  // Changing the parent hides the widget, which is why show() follows below even if the editor was
  // visible.
  m_tFlex->setParent(t->viewport());
  m_tFlex->setMaxLength(EditorMaxLength(grid, c));
  QString text = t->item(r, c) ? t->item(r, c)->text() : QString();
  // The number is taken from the row and not from the cell, whose thousands separator would not
  // fit into the five characters allowed.
  if (c == sizeColumn(grid))
    text = QString::number(row.SizeMB);
  m_tFlex->setText(text);
  m_tFlex->setCursorPosition(0);
  m_tFlex->setGeometry(t->visualItemRect(t->item(r, c)));
  m_tFlex->show();
  m_tFlex->raise();
  m_tFlex->setFocus();
  if (printable) {
    const QChar ch(code);
    if (EditorAcceptsChar(grid, c, ch)) {
      // The first typed character replaces the whole cell text. A refused one only beeps and
      // leaves the editor open with the old text.
      m_tFlex->selectAll();
      m_tFlex->insert(QString(ch));
      proposeWhileTyping(m_tFlex->text());
    } else {
      mainMod::Beep();
    }
  }
}

// Offers a path while a logical name is typed, as long as the row has none. It goes only into the
// cell and the proposal fields; CommitCellEdit makes it the real path and Escape drops it.
void fNewDB::proposeWhileTyping(const QString &text) {
  if (m_editGrid < 0 || m_editColumn != nameColumn(m_editGrid))
    return;
  DatabaseFileRow &row = m_rows[m_editGrid][m_editRow];
  if (!row.PhysicalName.isEmpty())
    return;
  row.ProposedPhysicalName = ProposeLocation(m_editGrid == DataGrid ? m_dataFolder : m_logFolder, text,
                                             m_editGrid == LogGrid, m_editGrid == DataGrid && m_editRow == 0);
  row.NameProposalPending = true;
  if (QTableWidgetItem *it = m_grid[m_editGrid]->item(m_editRow, locationColumn(m_editGrid)))
    it->setText(row.ProposedPhysicalName);
}

void fNewDB::CommitCellEdit() {
  if (m_editClosed || m_editGrid < 0)
    return;
  // Set before hide(), because hiding the editor takes its focus and the FocusOut handler calls
  // this method again.
  m_editClosed = true;
  const int grid = m_editGrid, r = m_editRow, c = m_editColumn;
  m_editGrid = -1;
  m_tFlex->hide();
  if (r >= m_rows[grid].size())
    return;
  DatabaseFileRow &row = m_rows[grid][r];
  const QString text = m_tFlex->text().trimmed();
  // Empty text is refused in every column, and so is a size that is not above zero. The row keeps
  // its old value and the redraw below brings it back.
  bool ok = !text.isEmpty();
  if (ok && c == sizeColumn(grid)) {
    const qint32 n = bMask::TextToLong(text);
    ok = n > 0;
    if (ok)
      row.SizeMB = n;
  } else if (ok && c == nameColumn(grid)) {
    row.LogicalName = text;
    // The path proposed during typing is taken over together with the name. From then on the row
    // has a path and later name edits leave it alone.
    if (row.NameProposalPending) {
      row.PhysicalName = row.ProposedPhysicalName;
      row.NameProposalPending = false;
      row.ProposedPhysicalName.clear();
    }
  } else if (ok && c == locationColumn(grid)) {
    row.PhysicalName = text;
  } else if (ok && grid == DataGrid && c == DGroup) {
    row.FileGroup = text;
  }
  if (!ok) {
    mainMod::Beep();
    row.NameProposalPending = false;
    row.ProposedPhysicalName.clear();
  }
  showRowCells(grid, r);
  m_grid[grid]->setFocus();
}

void fNewDB::BrowseLocation(int grid, int r) {
  DatabaseFileRow &row = m_rows[grid][r];
  QString folder, file;
  const QString loc = row.PhysicalName;
  const int cut = loc.lastIndexOf(QLatin1Char('\\'));
  if (!loc.isEmpty()) {
    // For "C:\Data\a.ndf" the last backslash is at 7, so the folder is "C:\Data\" and the file
    // "a.ndf". Without a backslash the index is -1, the folder is empty and the whole text is the
    // file.
    folder = loc.left(cut + 1);
    file = loc.mid(cut + 1);
  } else if (r > 0) {
    // A row without a path starts in the folder of the row above it.
    const QString prev = m_rows[grid][r - 1].PhysicalName;
    folder = prev.left(prev.lastIndexOf(QLatin1Char('\\')) + 1);
  } else {
    folder = grid == DataGrid ? m_dataFolder : m_logFolder;
  }
  fBr4Fold br(this);
  br.Init(0, GetText(grid == DataGrid ? 354 : 355), folder);
  if (br.ErrLoadingInit())
    return;
  br.exec();
  if (br.Cancelled())
    return;
  QString chosen = br.FullPath();
  // The file name is appended directly, so the chosen folder must end in a backslash.
  if (!chosen.endsWith(QLatin1Char('\\')))
    chosen += QLatin1Char('\\');
  row.PhysicalName = chosen + file;
  showRowCells(grid, r);
}

// Handles keys and focus for the floating editor, the growth boxes and the tables. Returning true
// swallows a key, while false lets the widget process it as usual.
bool fNewDB::eventFilter(QObject *obj, QEvent *event) {
  if (obj == m_tFlex) {
    if (event->type() == QEvent::FocusOut) {
      CommitCellEdit();
      return false;
    }
    if (event->type() == QEvent::KeyPress) {
      auto *ke = static_cast<QKeyEvent *>(event);
      const int grid = m_editGrid;
      if (grid < 0)
        return false;
      switch (ke->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        CommitCellEdit();
        return true;
      case Qt::Key_Escape: {
        QTableWidgetItem *it = m_grid[grid]->item(m_editRow, m_editColumn);
        DatabaseFileRow &row = m_rows[grid][m_editRow];
        // The proposal is dropped and the stored value put back before the commit, which then
        // writes nothing new. Swallowing the key also keeps Escape from closing the window.
        row.NameProposalPending = false;
        row.ProposedPhysicalName.clear();
        m_tFlex->setText(m_editColumn == sizeColumn(grid) ? QString::number(row.SizeMB) : it ? it->text() : QString());
        CommitCellEdit();
        return true;
      }
      case Qt::Key_Up:
      case Qt::Key_Down: {
        // The edit is stored first and then the row changes, which brings rowChange and so the
        // frame of the new row. On the first or last row the edit just ends.
        const int target = m_editRow + (ke->key() == Qt::Key_Up ? -1 : 1);
        CommitCellEdit();
        if (target >= 0 && target < m_grid[grid]->rowCount())
          m_grid[grid]->setCurrentCell(target, m_grid[grid]->currentColumn());
        return true;
      }
      case Qt::Key_Insert:
        // Pasting is refused here and below because pasted text would not pass through
        // EditorAcceptsChar, which looks at single characters.
        if (ke->modifiers() & Qt::ShiftModifier) {
          mainMod::Beep();
          return true;
        }
        return false;
      default:
        break;
      }
      if (ke->matches(QKeySequence::Paste)) {
        mainMod::Beep();
        return true;
      }
      const QString t = ke->text();
      // Only single printable characters are filtered; Backspace, the arrows and similar keys go
      // on to the line edit.
      if (t.size() == 1 && t[0].isPrint()) {
        if (!EditorAcceptsChar(grid, m_editColumn, t[0])) {
          mainMod::Beep();
          return true;
        }
        if (m_editColumn != sizeColumn(grid))
          mainMod::ApplyOvertype(m_tFlex);
      }
      return false;
    }
    return false;
  }
  for (int i = 1; i < 4; ++i)
    if (obj == m_tDati[i] && event->type() == QEvent::FocusOut && m_frameLoaded) {
      // The correction must come first, so that the row receives the value in range.
      leaveGrowthBox(i);
      frameToRecord();
    }
  for (int g = 0; g < 2; ++g) {
    if (obj != m_grid[g])
      continue;
    if (event->type() == QEvent::FocusIn)
      CommitCellEdit();
    if (event->type() == QEvent::KeyPress) {
      auto *ke = static_cast<QKeyEvent *>(event);
      const int c = m_grid[g]->currentColumn();
      if (ke->key() == Qt::Key_F2 || ke->key() == Qt::Key_Delete) {
        const int r = m_grid[g]->currentRow();
        // In the mark column both keys act on the file itself: an added row disappears at once, a
        // loaded one is only marked for removal or unmarked.
        if (g == DataGrid && c == DMark && r >= 0 && m_existing) {
          if (m_rows[g][r].IsNew)
            RemoveAddedFile();
          else
            ToggleRemoval(r);
          return true;
        }
        if (ke->key() == Qt::Key_F2) {
          StartCellEdit(g, 0);
          return true;
        }
        return false;
      }
      if (ke->key() == Qt::Key_Space) {
        StartCellEdit(g, 32);
        return true;
      }
      const QString t = ke->text();
      if (t.size() == 1 && t[0].unicode() > 32 && t[0].isPrint() && !(ke->modifiers() & Qt::ControlModifier)) {
        StartCellEdit(g, t[0].unicode());
        return true;
      }
    }
  }
  return QDialog::eventFilter(obj, event);
}

// ---- rows -------------------------------------------------------------------------

void fNewDB::AddNewFile() {
  const int grid = currentGrid();
  QList<DatabaseFileRow> &rows = m_rows[grid];
  // No further row is added while the last one is unfinished: a data row needs a filegroup, and an
  // added row also its name and path.
  if (!rows.isEmpty()) {
    const DatabaseFileRow &last = rows.last();
    if (grid == DataGrid && last.FileGroup.trimmed().isEmpty())
      return;
    if (last.IsNew && (last.LogicalName.trimmed().isEmpty() || last.PhysicalName.trimmed().isEmpty()))
      return;
  }
  DatabaseFileRow r;
  r.IsNew = true;
  r.SizeMB = 1;
  r.MaxSizeMB = 0;
  if (grid == DataGrid)
    r.FileGroup = QStringLiteral("PRIMARY");
  rows.append(r);
  QTableWidget *t = m_grid[grid];
  // The row is drawn without becoming current, so the frame keeps showing the row it belongs to.
  m_suspend = true;
  t->setRowCount(int(rows.size()));
  showRowCells(grid, int(rows.size()) - 1);
  m_suspend = false;
}

void fNewDB::RemoveAddedFile() {
  const int grid = currentGrid();
  const int r = m_currentRow - 1;
  QList<DatabaseFileRow> &rows = m_rows[grid];
  if (r < 0 || r >= rows.size() || !rows[r].IsNew)
    return;
  // The frame still holds the removed row's values. Left on, they could be written into the row
  // that moves up into its place.
  m_frameLoaded = false;
  rows.removeAt(r);
  m_suspend = true;
  m_grid[grid]->removeRow(r);
  m_suspend = false;
  m_currentRow = qMax(0, m_currentRow - 1);
  if (m_currentRow > 0) {
    QSignalBlocker block(m_grid[grid]);
    m_grid[grid]->setCurrentCell(m_currentRow - 1, qMax(1, m_grid[grid]->currentColumn()));
  }
  // rowChange has to see no previous row, so the number is set to 0 and worked out again from the
  // current cell. Removing row 3 of 3 makes row 2 current, and rowChange sets m_currentRow back to
  // 2.
  const int keep = m_currentRow;
  m_currentRow = 0;
  if (keep > 0)
    rowChange(grid);
}

void fNewDB::ToggleRemoval(int r) {
  DatabaseFileRow &row = m_rows[DataGrid][r];
  // The first file and added rows cannot be marked. For the rest this only switches between 0 and
  // 1; applyExisting removes the file on saving.
  if (row.RemoveState == 2 || row.IsNew)
    return;
  row.RemoveState = row.RemoveState == 1 ? 0 : 1;
  showRowCells(DataGrid, r);
}

void fNewDB::SelectTab(int tab) {
  if (m_tabs->currentIndex() != tab) {
    m_tabs->setCurrentIndex(tab); // comes back here through currentChanged
    return;
  }
  // the frame's values go into the row of the grid that was shown
  frameToRecord(tab == 1 ? DataGrid : LogGrid);
  m_frameLoaded = false;
  FillGrid(tab == 1 ? LogGrid : DataGrid);
  if (tab == 0)
    m_tDati[0]->setFocus();
  else
    m_grid[LogGrid]->setFocus();
}

void fNewDB::Refresh() {
  if (!m_existing)
    return;
  admin::BusyCursor();
  // A successful load replaces the rows, and with them unsaved edits, added files and removal
  // marks.
  LoadDB(m_dbName);
  m_frameLoaded = false;
  // Changing the tab fills the table through SelectTab. On the first tab no signal would come, so
  // it is filled directly.
  if (m_tabs->currentIndex() != 0)
    m_tabs->setCurrentIndex(0);
  else
    FillGrid(DataGrid);
  admin::NormalCursor();
}

// ---- save -------------------------------------------------------------------------

// The first thing wrong with the rows, as the error box says it; empty when
// they can be sent.
QString fNewDB::validate(const std::function<QSet<QChar>()> &serverDrives) const {
  // Missing values are looked for in both lists before anything is compared, so the second pass
  // can rely on every name, path and size being there.
  if (m_dbName.trimmed().isEmpty())
    return invalidProperty(780);
  QString failing;
  for (int g = 0; g < 2; ++g)
    for (const DatabaseFileRow &r : m_rows[g]) {
      if (r.LogicalName.trimmed().isEmpty())
        failing = invalidProperty(350);
      else if (r.PhysicalName.trimmed().isEmpty())
        failing = invalidProperty(351);
      else if (g == DataGrid && r.FileGroup.trimmed().isEmpty())
        failing = invalidProperty(1220);
      else if (r.SizeMB < 1)
        failing = invalidProperty(480);
    }
  if (!failing.isEmpty())
    return failing;
  // sizes, names and paths the server would refuse, caught before anything is sent
  QSet<QString> names, paths;
  for (int g = 0; g < 2; ++g)
    for (const DatabaseFileRow &r : m_rows[g]) {
      const QString name = r.LogicalName.trimmed();
      const QString path = r.PhysicalName.trimmed();
      if (r.SizeMB > kMaxSizeMB)
        return withTokens(2933, {name, formatMB(kMaxSizeMB)});
      // A file on the server may grow but not shrink: loaded with 100 MB, it is refused at 50.
      if (!r.IsNew && r.LoadedSizeMB > 0 && r.SizeMB < r.LoadedSizeMB)
        return withTokens(2934, {name, formatMB(r.LoadedSizeMB)});
      // The limit matters only when the file grows and is limited; a size of 10 with a maximum of
      // 5 is refused.
      if (r.AutoGrowth && r.MaxSizeLimited && r.MaxSizeMB < r.SizeMB)
        return withTokens(2936, {name});
      if (names.contains(name.toLower()))
        return withTokens(2930, {name});
      names.insert(name.toLower());
      if (paths.contains(path.toLower()))
        return withTokens(2931, {path});
      paths.insert(path.toLower());
    }
  // a path on a drive of the server's host
  if (mainMod::gSQLServer) {
    // The server is asked only here, after the local checks have passed. An empty set means that
    // the drives could not be read, and the check is skipped.
    const QSet<QChar> drives = serverDrives();
    if (!drives.isEmpty())
      for (int g = 0; g < 2; ++g)
        for (const DatabaseFileRow &r : m_rows[g]) {
          // Files already on the server keep their path, so only new ones are tested.
          if (!r.IsNew && m_existing)
            continue;
          const QString p = r.PhysicalName.trimmed();
          // The path must begin with a letter, a colon and a backslash, as in "D:\Data\a.ndf", and
          // that letter must be among the server's drives.
          if (p.size() < 3 || p[1] != QLatin1Char(':') || p[2] != QLatin1Char('\\') || !drives.contains(p[0].toUpper()))
            return withTokens(2932, {p});
        }
  }
  return QString();
}

bool fNewDB::Save() {
  // The open cell and the frame are stored first, as the checks and the worker see only the rows.
  CommitCellEdit();
  frameToRecord();
  if (m_tabs->currentIndex() == 0 && !m_existing)
    m_dbName = m_tDati[0]->text().trimmed();
  admin::BusyCursor();
  // The server host's drives are read on a worker, when the rows get that far.
  const QString invalid = validate([this] {
    const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
    try {
      return work::load(this, server, [server](work::WorkContext &) {
        QSet<QChar> drives;
        const auto media = server->EnumAvailableMedia(15);
        // The result rows count from 1. Only the first letter of the first column is kept, in
        // upper case as validate compares it.
        for (int i = 1; i <= media->Rows(); ++i) {
          const QString d = media->GetColumnString(i, 1).trimmed();
          if (!d.isEmpty())
            drives.insert(d[0].toUpper());
        }
        return drives;
      });
    } catch (const SQLDMO::Error &) {
      // A failed read gives an empty set, so it does not stop the save.
      return QSet<QChar>();
    }
  });
  if (!invalid.isEmpty()) {
    admin::NormalCursor();
    mainMod::ShowError(this, SQLDMO::kErrInvalidProperty, invalid);
    return false;
  }
  if (!mainMod::gSQLServer) {
    admin::NormalCursor();
    mainMod::ShowError(this, SQLDMO::kErrNotConnected, GetText(1405));
    return false;
  }
  QString error;
  qint32 number = 0;
  const bool ok = m_existing ? applyExisting(error, number) : createNew(error, number);
  admin::NormalCursor();
  if (!ok) {
    mainMod::ShowError(this, number, error);
    return false;
  }
  // From here on the window edits the saved database. Loading it again replaces the added rows by
  // loaded ones, with the sizes the server reports.
  m_existing = true;
  LoadDB(m_dbName);
  m_frameLoaded = false;
  if (m_tabs->currentIndex() != 0)
    m_tabs->setCurrentIndex(0);
  else
    FillGrid(DataGrid);
  return true;
}

bool fNewDB::createNew(QString &error, qint32 &number) {
  // The specs are built here and copied into the worker, which therefore does not touch the
  // window's rows.
  QList<SQLDMO::FileSpec> data, log;
  for (const DatabaseFileRow &r : m_rows[DataGrid])
    data.append(specOf(r, false));
  for (const DatabaseFileRow &r : m_rows[LogGrid])
    log.append(specOf(r, true));
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  const QString name = m_dbName;
  work::WorkRunner creation(this);
  if (!creation.run(server, [server, name, data, log](work::WorkContext &) {
        SQLDMO::CreateDatabase(*server, name, data, log);
      })) {
    number = creation.errorNumber();
    error = creation.errorDescription();
    return false;
  }
  return true;
}

// Sends the rows of an existing database in a fixed order: each data row with its filegroup first,
// then the log files, then the cleanup of empty filegroups. The worker uses copies of the rows and
// the name.
bool fNewDB::applyExisting(QString &error, qint32 &number) {
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  const QString dbName = m_dbName;
  const QList<DatabaseFileRow> dataRows = m_rows[DataGrid], logRows = m_rows[LogGrid];
  const QString notFound = GetText(999);
  // Emptied filegroups that could not be removed: told, the save stands.
  auto leftOver = std::make_shared<std::optional<SQLDMO::Error>>();
  work::WorkRunner changes(this);
  const bool ok = changes.run(server, [=](work::WorkContext &) {
    auto db = freshDatabase(server->Databases().Fetch(), dbName);
    SQLDMO::DatabaseFiles files(server->core(), db->Name());
    QList<std::shared_ptr<SQLDMO::DBFile>> onServer;
    for (const auto &g : db->FileGroups())
      for (const auto &f : g->DBFiles())
        onServer.append(f);
    // Finds a loaded file by its logical name, ignoring case. A file that has gone from the server
    // meanwhile ends the run with an error that names it.
    auto findFile = [&](const QList<std::shared_ptr<SQLDMO::DBFile>> &list, const QString &name,
                        const char *kind) -> std::shared_ptr<SQLDMO::DBFile> {
      for (const auto &f : list)
        if (f->Name().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
          return f;
      throw SQLDMO::Error(327, mainMod::ReplaceTokens(notFound, {QStringLiteral("1%"), QStringLiteral("2%")},
                                                      {QLatin1String(kind), name}));
    };
    QStringList groups;
    for (const auto &g : db->FileGroups())
      groups.append(g->Name());
    for (const DatabaseFileRow &r : dataRows) {
      const QString group = r.FileGroup.trimmed();
      // A new filegroup must exist before a file is added to it. It is also noted in the list, so
      // a second row with the same group does not create it again.
      if (!groups.contains(group, Qt::CaseInsensitive)) {
        files.AddFileGroup(group);
        groups.append(group);
      }
      if (!r.IsNew && r.RemoveState == 1) {
        findFile(onServer, r.LogicalName, "DBFile");
        files.RemoveFile(r.LogicalName.trimmed());
      } else if (!r.IsNew) {
        files.ModifyFile(*findFile(onServer, r.LogicalName, "DBFile"), specOf(r, false));
      } else {
        files.AddFile(specOf(r, false));
      }
    }
    const auto logs = db->TransactionLog().LogFiles();
    for (const DatabaseFileRow &r : logRows) {
      if (r.IsNew)
        files.AddLogFile(specOf(r, true));
      else
        files.ModifyFile(*findFile(logs, r.LogicalName, "LogFile"), specOf(r, true));
    }
    // filegroups left without a file go
    try {
      // The database is fetched again because the earlier copy was read before the changes and its
      // filegroups may still list removed files.
      auto after = freshDatabase(server->Databases().Fetch(), dbName);
      for (const auto &g : after->FileGroups())
        if (g->DBFiles().isEmpty() && g->Name().compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) != 0)
          files.RemoveFileGroup(g->Name());
    } catch (const SQLDMO::Error &e) {
      *leftOver = e;
    }
  });
  if (!ok) {
    number = changes.errorNumber();
    error = changes.errorDescription();
    return false;
  }
  // The file changes have gone through by now, so this error is shown here and the method still
  // reports success.
  if (*leftOver) {
    admin::NormalCursor();
    mainMod::ShowError(this, (*leftOver)->Number(), (*leftOver)->Description());
  }
  return true;
}
