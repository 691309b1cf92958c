/*
 * Attaches a database to the connected server from a list of files and then sets its options one
 * at a time. The opener calls Stuff with the first file and a proposed name, and the first show
 * draws both grids through FillGrids. m_files and m_options hold the data and the grids only
 * mirror them, so a change to the file list has to be followed by FillGrids. AttachDatabase works
 * from those two lists; once the attach succeeds, m_done keeps the Run button disabled.
 */
#include "fAttach.h"

#include "AdminCommon.h"
#include "CFileInfo.h"
#include "CellEditor.h"
#include "DmoAdmin.h"
#include "FlexEdit.h"
#include "INIbas.h"
#include "Twips.h"
#include "bSvrIni.h"
#include "fBr4Fold.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

// Each name is the caption in the grid and also the key AttachDatabase hands to
// admin::SetDatabaseOption, so it must not be translated. The order has to match kDefaults index
// by index.
const char *const kOptionNames[10] = {"DBOUseOnly",     "ReadOnly",   "SingleUser",         "AutoClose",
                                      "AutoCreateStat", "AutoUpdateStat", "AutoShrink", "SelectIntoBulkCopy",
                                      "TornPageDetection", "TruncateLogOnCheckpoint"};
// Starting ticks, paired by index: entry 3 starts AutoClose on and entry 7 leaves
// SelectIntoBulkCopy off. All ten are sent after an attach, changed or not, so a value here
// reaches the database even when the user never opens the options tab.
const bool kDefaults[10] = {false, false, false, true, true, true, true, false, true, true};

} // namespace

fAttach::fAttach(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAttach"));
  setWindowTitle(GetText(911));
  // the design size is the minimum; the first size shows every column
  setMinimumSize(Twips::ToPixels(8220), Twips::ToPixels(4530));
  resize(Twips::ToPixels(12000), Twips::ToPixels(5400));
  m_bar = new QToolBar(this);
  m_bar->setObjectName(QStringLiteral("tBar"));
  using admin::AddToolButton;
  // Hiding keeps the dialog's state, so the opener can still ask Done() afterwards.
  AddToolButton(m_bar, "End", QStyle::SP_DialogCloseButton, 997, [this] { hide(); });
  AddToolButton(m_bar, "Run", QStyle::SP_MediaPlay, 915, [this] {
    // Ends an open cell edit first, because AttachDatabase reads m_options and not the text still
    // in the cell editor.
    m_editor->CommitCellEdit();
    AttachDatabase();
  });
  AddToolButton(m_bar, "Refresh", QStyle::SP_BrowserReload, 357, [this] {
    // Goes back to the initial file alone, dropping files added since, but keeps the name typed.
    // The options return to their defaults only while nothing has been attached; after that they
    // are left as they stand.
    Stuff(m_initFile, m_name->text());
    if (!m_done)
      defaults();
    FillGrids();
  });
  AddToolButton(m_bar, "FitGrid", QStyle::SP_ToolBarHorizontalExtensionButton, 712, [this] { FillGrids(); });
  AddToolButton(m_bar, "New", QStyle::SP_FileIcon, 359, [this] { addFile(); });
  AddToolButton(m_bar, "Delete", QStyle::SP_TrashIcon, 358, [this] { RemoveFile(m_grid[0]->currentRow() + 1); });
  ToolButton("Run")->setEnabled(false);

  m_msg = new QLabel(this);
  m_msg->setObjectName(QStringLiteral("lblMsg"));
  m_msg->setWordWrap(true);
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("tStrip"));
  auto *fra0 = new QWidget;
  fra0->setObjectName(QStringLiteral("fra(0)"));
  auto *g0 = new QGridLayout(fra0);
  auto *lbl = new QLabel(GetText(349), fra0);
  lbl->setObjectName(QStringLiteral("lblDB"));
  m_name = new QLineEdit(fra0);
  m_name->setObjectName(QStringLiteral("tDati"));
  m_name->setMaxLength(128);
  m_name->setToolTip(GetText(916));
  lbl->setBuddy(m_name);
  g0->addWidget(lbl, 0, 0);
  g0->addWidget(m_name, 0, 1);
  auto *fra1 = new QWidget;
  fra1->setObjectName(QStringLiteral("fra(1)"));
  auto *g1 = new QVBoxLayout(fra1);
  for (int i = 0; i < 2; ++i) {
    m_grid[i] = new QTableWidget(i == 0 ? fra0 : fra1);
    admin::PrepareGrid(m_grid[i], QStringLiteral("Flex(%1)").arg(i));
  }
  g0->addWidget(m_grid[0], 1, 0, 1, 2);
  g1->addWidget(m_grid[1]);
  m_tabs->addTab(fra0, GetText(908));
  m_tabs->addTab(fra1, GetText(909));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(m_bar);
  layout->addWidget(m_msg);
  layout->addWidget(m_tabs, 1);

  // The editor serves the options grid only, which is why both callbacks ignore the grid number.
  // RowAt returns a reference into m_options, so the editor works on the very rows AttachDatabase
  // reads later.
  m_editor = new CellEditor(this);
  m_editor->AddGrid(m_grid[1]);
  m_editor->RowCount = [this](int) { return int(m_options.size()); };
  m_editor->RowAt = [this](int, int r) -> PropertyRow & { return m_options[r]; };
  connect(m_name, &QLineEdit::textChanged, this, [this] { updateButtons(); });
  connect(m_grid[0], &QTableWidget::currentCellChanged, this, [this] { updateButtons(); });
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int t) {
    updateButtons();
    if (t == 0)
      m_name->setFocus();
    else
      m_grid[1]->setFocus();
  });
  defaults();
  mainMod::CenterForm(this);
}

QAction *fAttach::ToolButton(const char *key) const { return admin::ToolButton(m_bar, key); }

// Rebuilds the rows in m_options without touching the grid; the constructor leaves the drawing to
// the first show, and Refresh calls FillGrids itself.
void fAttach::defaults() {
  m_options.clear();
  for (int i = 0; i < 10; ++i) {
    PropertyRow r;
    r.Caption = QLatin1String(kOptionNames[i]);
    r.Value = kDefaults[i];
    r.EditKind = qint32(CellEditKind::Check);
    m_options.append(r);
  }
}

// Makes sInitFile entry 0 of the list, the primary file that RemoveFile refuses to drop. The grid
// is not redrawn here, so call this before the first show or call FillGrids after it.
void fAttach::Stuff(const QString &sInitFile, const QString &sName4DB) {
  m_initFile = sInitFile;
  m_name->setText(sName4DB.trimmed());
  const QString server = mainMod::gSQLServer ? mainMod::gSQLServer->Name() : QString();
  QString message = GetText(917);
  // No proposed name: the sentence reads on without a gap where it would be.
  if (m_name->text().isEmpty())
    message.replace(QStringLiteral(" 2%"), QString()).replace(QStringLiteral("2% "), QString());
  m_msg->setText(mainMod::ReplaceTokens(message, {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("[#]")},
                                        {server, m_name->text(), QStringLiteral("\n")}));
  // Emptied before the add, otherwise a Refresh would pass a file that is already listed and run
  // into the duplicate error.
  m_files.clear();
  AddFileToList(sInitFile);
  updateButtons();
}

void fAttach::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Only the first show fills the grids; showing the dialog again keeps its rows and current cell.
  if (!m_activated) {
    m_activated = true;
    FillGrids();
  }
}

// Case is ignored, so C:\Data\a.mdf and c:\data\A.MDF count as one file. The limit kMaxFiles and
// the redraw are left to the caller: addFile checks the one before and does the other after.
bool fAttach::AddFileToList(const QString &path) {
  for (const QString &f : m_files)
    if (f.compare(path, Qt::CaseInsensitive) == 0) {
      mainMod::Beep();
      mainMod::ShowError(this, 457, QStringLiteral("This key is already associated with an element of this collection"));
      return false;
    }
  m_files.append(path);
  return true;
}

void fAttach::FillGrids() {
  QTableWidget *t = m_grid[0];
  // clear() removes the header labels together with the items, so they are set again on every
  // fill.
  t->clear();
  t->setColumnCount(8);
  t->setHorizontalHeaderLabels({QString(), GetText(200), GetText(480), GetText(481), GetText(482), GetText(483),
                                GetText(484), GetText(485)});
  t->setRowCount(int(m_files.size()));
  t->setColumnWidth(0, Twips::ToPixels(300));
  t->setColumnWidth(2, Twips::ToPixels(1400));
  for (int c = 3; c <= 5; ++c)
    t->setColumnWidth(c, Twips::ToPixels(1300));
  for (int c = 6; c <= 7; ++c)
    t->setColumnWidth(c, Twips::ToPixels(1000));
  t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  for (int r = 0; r < m_files.size(); ++r) {
    // Details only for a file this computer can see; a server path is not one.
    CFileInfo info;
    const bool local = QFileInfo::exists(m_files[r]);
    if (local)
      info.SetFullPathName(m_files[r]);
    const QString na = GetText(1987);
    const QStringList cells = {QString(), m_files[r],
                               local ? info.FormatFileSize(info.FileSize()) : na,
                               local ? info.FormatFileDate(info.CreationTime()) : na,
                               local ? info.FormatFileDate(info.ModifyTime()) : na,
                               local ? info.FormatFileDate(info.LastAccessTime()) : na, QString(), QString()};
    for (int c = 0; c < 8; ++c) {
      auto *it = new QTableWidgetItem(cells[c]);
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      t->setItem(r, c, it);
    }
    FlexEdit::SetCellPicture(t, r, 6, local && info.attrReadOnly() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
    FlexEdit::SetCellPicture(t, r, 7, local && info.attrArchive() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
    if (r == 0)
      for (int c = 1; c < 8; ++c)
        FlexEdit::SetCellLocked(t, r, c, true);
  }
  if (t->rowCount() > 0) {
    t->setCurrentCell(0, 1);
    FlexEdit::SetCellPicture(t, 0, 0, FlexEdit::PicRowMarker);
  }
  // Grid 0 is the editor's own count: m_grid[1] is the only grid it was given.
  m_editor->FillGrid(0, GetText(16), GetText(58));
  m_grid[1]->setColumnWidth(2, Twips::ToPixels(800));
  m_grid[1]->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  updateButtons();
}

void fAttach::updateButtons() {
  const bool files = m_tabs->currentIndex() == 0;
  ToolButton("New")->setEnabled(files && m_files.size() < kMaxFiles);
  // Row 0 is the primary file and -1 means no current row, so only a row above 0 can be deleted.
  ToolButton("Delete")->setEnabled(files && m_grid[0]->currentRow() > 0);
  // Needs a name but not a particular tab, and stays off after a successful attach so that the
  // same files are not attached twice.
  ToolButton("Run")->setEnabled(!m_done && !m_name->text().trimmed().isEmpty());
  // Goes through all the rows, because the row that was current before has to lose its marker;
  // picture 0 clears it.
  for (int r = 0; r < m_grid[0]->rowCount(); ++r)
    FlexEdit::SetCellPicture(m_grid[0], r, 0, r == m_grid[0]->currentRow() ? FlexEdit::PicRowMarker : 0);
}

void fAttach::addFile() {
  if (m_files.size() >= kMaxFiles)
    return;
  QList<FileTypeFilter> types;
  const QString ext = INIbas::GetMdfExtension();
  // The configured extension comes first in the list, unless it is Mdf in whatever case, which the
  // fixed entry below already covers.
  if (ext.compare(QLatin1String("Mdf"), Qt::CaseInsensitive) != 0)
    types.append({QStringLiteral("*.") + ext, GetText(2819) + QStringLiteral(" Data File (*.") + ext + QStringLiteral(")")});
  types.append({QStringLiteral("*.Mdf"), QStringLiteral("Data File (*.Mdf) [Default]")});
  types.append({QStringLiteral("*.Ndf"), QStringLiteral("Sec .Data File (*.Ndf)")});
  types.append({QStringLiteral("*.Ldf"), QStringLiteral("Log File (*.Ldf)")});
  types.append({QStringLiteral("*.*"), GetText(101)});
  QString folder = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::DefDir).trimmed();
  // An empty setting or "..." names no folder, so the server's data root is used instead. If
  // reading it fails, the folder stays as it was and the browser opens all the same.
  if ((folder.isEmpty() || folder == QLatin1String("...")) && mainMod::gSQLServer) {
    try {
      folder = mainMod::gSQLServer->Registry().SQLDataRoot() + QStringLiteral("\\");
    } catch (const SQLDMO::Error &) {
    }
  }
  fBr4Fold br(this);
  br.setFileMustExist(true);
  br.Init(2, GetText(914), folder, QString(), types);
  if (br.ErrLoadingInit()) {
    qint32 code = 0;
    QString msg;
    br.GetError(code, msg);
    mainMod::Beep();
    mainMod::ShowError(this, code, msg);
    return;
  }
  br.exec();
  if (br.Cancelled())
    return;
  if (AddFileToList(br.FullPath()))
    FillGrids();
}

// gridRow counts from 1, so the primary file is 1 and "no current row" arrives as 0. With the
// third row current, gridRow is 3: m_files[2] is removed and row index 1, the one above, becomes
// current.
void fAttach::RemoveFile(int gridRow) {
  if (gridRow <= 1 || gridRow > m_files.size())
    return; // the primary file stays
  m_files.removeAt(gridRow - 1);
  FillGrids();
  m_grid[0]->setCurrentCell(gridRow - 2, 1);
}

// Returns an empty string and shows no log when the name is blank or no server is connected.
// Otherwise the result gathers the outcome of the attach, a line for each option set, and the
// errors met on the way.
QString fAttach::AttachDatabase() {
  const QString name = m_name->text().trimmed();
  if (name.isEmpty() || !mainMod::gSQLServer)
    return QString();
  admin::BusyCursor();
  QStringList bracketed;
  // f is a copy because replace() edits in place and m_files has to keep the plain path. A closing
  // bracket inside the path is doubled: D:\a]b.mdf becomes [D:\a]]b.mdf].
  for (QString f : m_files)
    bracketed.append(QStringLiteral("[") + f.replace(QLatin1Char(']'), QStringLiteral("]]")) + QStringLiteral("]"));
  QString text;
  try {
    text = SQLDMO::AttachDB(*mainMod::gSQLServer, name, bracketed.join(QLatin1Char(';')));
    // Reached only when AttachDB did not throw. A later failure with the options does not take it
    // back, since the database is attached by then; after a failed attach it stays false and Run
    // can be tried again.
    m_done = true;
  } catch (const SQLDMO::Error &e) {
    text = admin::ErrorLine(e);
  }
  if (m_done) {
    try {
      // Refreshed first so that Item can find the database just attached.
      mainMod::gSQLServer->Databases().Refresh();
      auto db = mainMod::gSQLServer->Databases().Item(name);
      for (int i = 0; i < m_options.size(); ++i) {
        text += QStringLiteral("\n") +
                mainMod::ReplaceTokens(GetText(57), {QStringLiteral("1%"), QStringLiteral("2%")},
                                       {m_options[i].Caption, m_options[i].Value.toBool() ? QStringLiteral("True")
                                                                                          : QStringLiteral("False")});
        // Caught option by option, so one that the server refuses adds an error line and the
        // others are still set.
        try {
          admin::SetDatabaseOption(db->DBOption(), m_options[i].Caption, m_options[i].Value.toBool());
        } catch (const SQLDMO::Error &e) {
          text += QStringLiteral("\n") + admin::ErrorLine(e);
        }
      }
    } catch (const SQLDMO::Error &e) {
      text += QStringLiteral("\n") + GetText(982) + QStringLiteral(": ") + name + QStringLiteral("\n") + admin::ErrorLine(e);
    }
  }
  admin::NormalCursor();
  showLog(text);
  updateButtons();
  return text;
}

// The outcome in the text window.
void fAttach::showLog(const QString &text) {
  admin::ShowLog(this, QStringLiteral("Attach Database '") + m_name->text().trimmed() + QStringLiteral("'"), text);
}
