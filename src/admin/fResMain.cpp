/*
 * Lets the user restore a database from a backup file or device, optionally under a new name and
 * with its files moved. Choosing a database, a source or a set number leads to LoadFileList(),
 * which reads the set from the server and fills both grids and the lists logical_, physical_,
 * read_ and edited_. Those four lists share one index, the grid row, and must grow and shrink
 * together. Typing a target name only recomputes the proposed paths. RunRestore() and ShowScript()
 * first commit an open cell edit, then pass through validate(), and both take the file moves from
 * RelocationList().
 */
#include "fResMain.h"

#include "AdminCommon.h"
#include "BackupProgress.h"
#include "BackupShared.h"
#include "DmoBackup.h"
#include "SQLServer.h"
#include "WorkRunner.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "bSvrIni.h"
#include "fBckCont.h"
#include "fChoseBK.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

// The relocation grid's editor: names of at most 128 (logical) or 260
// (physical) characters, without "<", "@", "[", "]" or "|".
class NameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Adds the length limit and the character filter to the standard editor. The cast gives null
  // when the standard editor is not a line edit, and that case passes through as null. The
  // validator belongs to the box and goes with it.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    auto *box = qobject_cast<QLineEdit *>(QStyledItemDelegate::createEditor(parent, option, index));
    if (box) {
      box->setObjectName(QStringLiteral("tFlex"));
      box->setMaxLength(index.column() == 0 ? 128 : 260);
      box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^<@\\[\\]|]*")), box));
      box->setFont(QFont(QStringLiteral("Courier New"), 10));
    }
    return box;
  }
};
} // namespace

// The controls must exist before the minimum width is taken, because sizeHint() comes from their
// layout. Centering is last, when the size is settled.
fResMain::fResMain(QWidget *parent) : admin::MediaWindow(parent) {
  setObjectName(QStringLiteral("fResMain"));
  setWindowTitle(QStringLiteral("Restore Database"));
  buildControls();
  resize(700, 480);
  setMinimumSize(sizeHint().width(), 420);
  mainMod::CenterForm(this);
}

fResMain::~fResMain() {
  // An edit still open commits while the children go: nothing of this
  // window may answer it any more.
  for (QTableWidget *g : flex_) {
    // The grids are deleted by the base class destructor, after the lists of this class are
    // already gone. A late itemChanged would otherwise write into destroyed lists.
    g->removeEventFilter(this);
    disconnect(g, nullptr, this, nullptr);
  }
  // A late editTextChanged would run proposePaths(), which uses the same lists and the grid.
  disconnect(cbo_, nullptr, this, nullptr);
}

// Builds both tabs and puts the window into its state without a source before the signals are
// connected, so that no handler runs against half-built controls. A control used by sourceSet() or
// LoadFileList() has to be created above those two calls.
void fResMain::buildControls() {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tStrip"));
  // Creates a button, stores it in cmd_ under its number and returns it for the layout. The
  // connections below and sourceSet() address the buttons by these numbers.
  auto button = [&](int i, const QString &text) {
    cmd_[i] = new QPushButton(text, this);
    cmd_[i]->setObjectName(QStringLiteral("cmd%1").arg(i));
    return cmd_[i];
  };

  auto *general = new QWidget;
  cbo_ = new QComboBox(general);
  cbo_->setObjectName(QStringLiteral("cbo0"));
  cbo_->setEditable(true);
  cbo_->lineEdit()->setMaxLength(128);
  cbo_->setInsertPolicy(QComboBox::NoInsert);
  // A typed name is the target as typed: completing it to a listed database
  // would restore over that database instead of making a new one.
  cbo_->setCompleter(nullptr);
  cbo_->setMinimumWidth(280);
  auto *form = new QFormLayout;
  form->addRow(GetText(380), cbo_);
  auto *source = new QGroupBox(GetText(381), general);
  source->setObjectName(QStringLiteral("fraParam1"));
  tDati_[5] = new QLineEdit(source);
  tDati_[5]->setObjectName(QStringLiteral("tDati5"));
  tDati_[5]->setReadOnly(true);
  tDati_[5]->setMaxLength(255);
  tDati_[0] = new QLineEdit(QStringLiteral("1"), source);
  tDati_[0]->setObjectName(QStringLiteral("tDati0"));
  tDati_[0]->setMaxLength(2);
  tDati_[0]->setAlignment(Qt::AlignRight);
  // The range lets 0 be typed, but 0 means that no set is chosen: LoadFileList() reads nothing for
  // it.
  tDati_[0]->setValidator(new QIntValidator(0, 99, tDati_[0]));
  tDati_[0]->setMaximumWidth(60);
  // The filter of this class acts on flex_[1] alone, so events of this box go on to
  // MediaWindow::eventFilter().
  tDati_[0]->installEventFilter(this);
  auto *sourceLayout = new QGridLayout(source);
  sourceLayout->addWidget(tDati_[5], 0, 0, 1, 4);
  sourceLayout->addWidget(button(3, GetText(361)), 1, 0);
  sourceLayout->addWidget(button(4, GetText(8)), 1, 1);
  sourceLayout->addWidget(button(5, GetText(201)), 1, 2);
  sourceLayout->addWidget(button(6, QStringLiteral("SQL")), 1, 3);
  auto *numberRow = new QHBoxLayout;
  numberRow->addWidget(new QLabel(GetText(382), source));
  numberRow->addWidget(tDati_[0]);
  numberRow->addStretch(1);
  sourceLayout->addLayout(numberRow, 2, 0, 1, 4);
  auto *typeFrame = new QGroupBox(general);
  auto *typeLayout = new QVBoxLayout(typeFrame);
  for (int i = 0; i < 3; ++i) {
    opt_[i] = new QRadioButton(TypeCaption(i), typeFrame);
    opt_[i]->setObjectName(QStringLiteral("opt%1").arg(i));
    typeLayout->addWidget(opt_[i]);
  }
  opt_[0]->setChecked(true);
  auto *generalLayout = new QVBoxLayout(general);
  generalLayout->addLayout(form);
  generalLayout->addWidget(source);
  generalLayout->addWidget(typeFrame);
  generalLayout->addStretch(1);
  tabs_->addTab(general, QStringLiteral("General"));

  auto *options = new QWidget;
  chk_ = new QCheckBox(GetText(390), options);
  chk_->setObjectName(QStringLiteral("chk0"));
  auto *split = new QSplitter(Qt::Vertical, options);
  for (int i = 0; i < 2; ++i) {
    flex_[i] = new QTableWidget(split);
    admin::PrepareGrid(flex_[i], QStringLiteral("Flex%1").arg(i));
    flex_[i]->horizontalHeader()->setStretchLastSection(false);
  }
  // The first grid only displays what the server reported; names and paths are edited in the
  // second.
  flex_[0]->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_[1]->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
  flex_[1]->setItemDelegate(new NameDelegate(flex_[1]));
  auto *recovery = new QGroupBox(GetText(383), options);
  recovery->setObjectName(QStringLiteral("fraParam5"));
  opt_[5] = new QRadioButton(GetText(391), recovery);
  opt_[6] = new QRadioButton(GetText(392), recovery);
  opt_[5]->setObjectName(QStringLiteral("opt5"));
  opt_[6]->setObjectName(QStringLiteral("opt6"));
  opt_[5]->setChecked(true);
  auto *recoveryLayout = new QVBoxLayout(recovery);
  recoveryLayout->addWidget(opt_[5]);
  recoveryLayout->addWidget(opt_[6]);
  auto *optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(chk_);
  optionsLayout->addWidget(split, 1);
  optionsLayout->addWidget(recovery);
  tabs_->addTab(options, GetText(367));

  auto *bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(button(0, GetText(997)));
  bottom->addWidget(button(1, QStringLiteral("&Ok")));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(bottom);
  sourceSet(false);
  // With no source yet this reads nothing and just lays out the two empty grids.
  LoadFileList();
  // Enter belongs to the box or grid that has it, never to a button.
  for (QPushButton *b : findChildren<QPushButton *>())
    b->setAutoDefault(false);

  // The activated signal comes from a choice by the user, not from a change made in code, which is
  // why InitDB() calls DatabaseChosen() itself. Typed text goes to proposePaths() instead and
  // leaves the chosen source alone.
  connect(cbo_, &QComboBox::activated, this, [this](int) { DatabaseChosen(); });
  connect(cbo_, &QComboBox::editTextChanged, this, [this] { proposePaths(); });
  connect(cmd_[0], &QPushButton::clicked, this, &QWidget::close);
  connect(cmd_[1], &QPushButton::clicked, this, [this] { RunRestore(); });
  connect(cmd_[3], &QPushButton::clicked, this, &fResMain::AddSource);
  connect(cmd_[4], &QPushButton::clicked, this, &fResMain::DropSource);
  connect(cmd_[5], &QPushButton::clicked, this, &fResMain::ShowContents);
  connect(cmd_[6], &QPushButton::clicked, this, &fResMain::ShowScript);
  // Fires on Enter and when the box loses the focus. The reload starts the rows afresh, so paths
  // typed for the previous set are dropped.
  connect(tDati_[0], &QLineEdit::editingFinished, this, &fResMain::LoadFileList);
  // The reset cell acts on a double click or Space, never on a passing click.
  connect(flex_[1], &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
    if (col == 2)
      ResetPhysicalName(row);
  });
  flex_[1]->installEventFilter(this);
  // The one place where a cell edit reaches the lists. Text set by SetPhysicalName() arrives here
  // too, so both ways get the same trimming, the same refusal of empty text and the same edited
  // mark.
  connect(flex_[1], &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // The row check is needed because an empty grid still shows one row that has no entry in the
    // lists.
    if (filling_ || item->column() > 1 || item->row() >= logical_.size())
      return;
    const int row = item->row();
    const QString text = item->text().trimmed();
    // The setText() calls below send itemChanged again before they return; the flag makes that
    // nested call leave at once.
    filling_ = true;
    if (text.isEmpty()) {
      mainMod::Beep();
      item->setText(item->column() == 0 ? logical_[row] : physical_[row]);
    } else {
      (item->column() == 0 ? logical_ : physical_)[row] = text;
      item->setText(text);
      // Only a changed path counts as edited. A changed logical name does not stop proposePaths()
      // from renaming the file.
      if (item->column() == 1 && row < edited_.size())
        edited_[row] = true;
    }
    filling_ = false;
  });
}

QString fResMain::DefaultDataFolder() { return admin::ServerFolder(int(ServerSettingId::UserData)); }

void fResMain::InitDB(const QString &sVal) {
  if (admin::FillDatabaseList(cbo_, sVal))
    DatabaseChosen();
}

// The window holds one source at a time: adding is possible only without one, while dropping,
// contents, script and the set number need one.
void fResMain::sourceSet(bool set) {
  cmd_[3]->setEnabled(!set);
  for (int i = 4; i <= 6; ++i)
    cmd_[i]->setEnabled(set);
  tDati_[0]->setEnabled(set);
}

// Starts over for the chosen database: the set number returns to 1 and the source becomes the last
// medium that lastMedia() finds for it, or none.
void fResMain::DatabaseChosen() {
  tDati_[5]->clear();
  tDati_[0]->setText(QStringLiteral("1"));
  sourceSet(false);
  bool diskFile = true;
  QString device;
  isFile_ = true;
  onServer_ = true;
  if (lastMedia(cbo_->currentText(), diskFile, device)) {
    isFile_ = diskFile;
    tDati_[5]->setText(device);
    sourceSet(true);
  }
  // No history: the previous database's files go with its source.
  LoadFileList();
}

// The reload comes last because sourceText() works from the flag values and the name set here. The
// set number is kept as it is.
void fResMain::SetSource(bool isFile, const QString &name) {
  isFile_ = isFile;
  onServer_ = isFile && admin::FilesAreOnServerHost();
  tDati_[5]->setText(name);
  sourceSet(true);
  LoadFileList();
}

void fResMain::AddSource() {
  // Closes an open cell editor before LoadFileList() clears the grid under it.
  commitEdit();
  onServer_ = false;
  fChoseBK chooser(this);
  chooser.MustExist = true;
  chooser.InitDevice();
  chooser.exec();
  if (chooser.Confirm()) {
    SetSource(chooser.DeviceType(), chooser.DeviceName());
    onServer_ = chooser.DeviceType() && chooser.IsOnServerFileSystem();
  } else {
    LoadFileList();
  }
}

void fResMain::DropSource() {
  commitEdit();
  isFile_ = false;
  tDati_[5]->clear();
  tDati_[0]->setText(QStringLiteral("1"));
  sourceSet(false);
  LoadFileList();
}

// Gives the source in the form that Restore::Files takes. A device is replaced by its physical
// location, a file on the server's host keeps its name in brackets, and another file goes through
// GetShortPath(). An empty result means no source or a device that could not be looked up, and
// callers treat both alike.
QString fResMain::sourceText() const {
  const QString name = tDati_[5]->text();
  if (name.isEmpty())
    return QString();
  if (!isFile_) {
    try {
      return admin::BracketFile(admin::DevicePhysicalLocation(name));
    } catch (const SQLDMO::Error &) {
      return QString();
    }
  }
  // The two conditions are joined before the choice is made: either one being true selects the
  // bracketed name.
  return onServer_ || admin::FilesAreOnServerHost() ? admin::BracketFile(name) : mainMod::GetShortPath(name);
}

// Empty text converts to 0, which callers read as no set chosen.
qint16 fResMain::backupNumber() const { return qint16(tDati_[0]->text().toInt()); }

// Falls back to 0 when neither of the other two buttons is checked, so the result can be passed to
// TypeCaption().
int fResMain::typeIndex() const { return opt_[2]->isChecked() ? 2 : opt_[1]->isChecked() ? 1 : 0; }

void fResMain::ShowContents() {
  commitEdit();
  const QString files = sourceText();
  if (files.isEmpty()) {
    mainMod::ShowInfo(this, GetText(379));
    return;
  }
  SQLDMO::Restore r;
  r.Database = cbo_->currentText();
  r.Files = files;
  fBckCont contents(this);
  QString why;
  if (!contents.LoadFromDisk(&r, backupNumber())) {
    // A read the user cancelled ends quietly; other failures show the message.
    if (contents.ErrReadingDevice(why) != SQLDMO::kErrCancelled)
      mainMod::ShowInfo(this, GetText(379));
    return;
  }
  contents.exec();
  if (!contents.Cancelled())
    tDati_[0]->setText(QString::number(contents.SelectedRestoreFile()));
  // Setting the number in code does not send editingFinished, so the files of the chosen set have
  // to be loaded explicitly.
  LoadFileList();
}

// Clears everything known about the previous set, reads the header and file list of the chosen
// one, then fills both grids and the lists. A failure is not shown here but kept in readError_,
// which validate() reports when a restore or script is asked for.
void fResMain::LoadFileList() {
  logical_.clear();
  physical_.clear();
  read_.clear();
  edited_.clear();
  sourceDb_.clear();
  readError_.clear();
  // Keeps the itemChanged handler and proposePaths() out while the grids and lists do not match
  // each other yet.
  filling_ = true;
  for (QTableWidget *g : flex_) {
    g->clear();
    g->setRowCount(1);
  }
  flex_[1]->setColumnCount(3);
  flex_[0]->setColumnCount(6);
  // No numbers for headings while nothing was read.
  flex_[0]->setHorizontalHeaderLabels(QStringList(6, QString()));
  flex_[1]->setHorizontalHeaderLabels(QStringList(3, QString()));
  const QString files = sourceText();
  SQLDMO::QueryResultsPtr list;
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!files.isEmpty() && backupNumber() > 0 && server) {
    SQLDMO::Restore r;
    r.Files = files;
    r.FileNumber = backupNumber();
    // Both read on a worker while the window stays live; each may fail alone.
    struct Medium {
      SQLDMO::QueryResultsPtr header, list;
      QString error;
    };
    Medium read;
    try {
      // The worker gets its own copies of the restore object and the server pointer, and hands its
      // results back in a Medium without touching the window.
      read = work::load(this, server, [r, server](work::WorkContext &) {
        Medium out;
        try {
          out.header = r.ReadBackupHeader(*server);
        } catch (const SQLDMO::Error &e) {
          out.error = e.Description();
        }
        try {
          out.list = r.ReadFileList(*server);
        } catch (const SQLDMO::Error &e) {
          // The header's error wins when both reads fail; the second is kept only if there was no
          // first.
          if (out.error.isEmpty())
            out.error = e.Description();
        }
        return out;
      });
    } catch (const SQLDMO::Error &e) {
      // Covers a failure of the load itself. Both results are then still null, and the code below
      // handles that as nothing read.
      read.error = e.Description();
    }
    list = read.list;
    readError_ = read.error;
    // The set's type chooses the restore's.
    if (const auto &header = read.header) {
      int nameColumn = 0;
      // Result columns count from 1, so 0 is free to mean that the column was not found.
      for (int c = 1; c <= header->Columns(); ++c)
        if (header->ColumnName(c).compare(QLatin1String("DatabaseName"), Qt::CaseInsensitive) == 0)
          nameColumn = c;
      for (int row = 1; row <= header->Rows(); ++row) {
        // A medium can hold several sets; only the row of the requested number may set the source
        // name and the type.
        if (header->GetColumnLong(row, 6) != r.FileNumber)
          continue;
        if (nameColumn > 0)
          sourceDb_ = header->GetColumnString(row, nameColumn).trimmed();
        // Types 1, 4 and 6 check the first button, 5 the second and 2 the third. Another value
        // leaves the user's choice alone.
        switch (header->GetColumnLong(row, 3)) {
        case 1: case 4: case 6: opt_[0]->setChecked(true); break;
        case 2: opt_[2]->setChecked(true); break;
        case 5: opt_[1]->setChecked(true); break;
        default: break;
        }
      }
    }
    // Gives validate() something to report when both reads ended without an error but no list came
    // back.
    if ((!list || list->ResultSets() == 0) && readError_.isEmpty())
      readError_ = QStringLiteral("no backup set was read");
  }
  if (list && list->ResultSets() > 0) {
    const int cols = list->Columns();
    flex_[0]->setColumnCount(cols);
    QStringList heads;
    for (int c = 1; c <= cols; ++c)
      heads << list->ColumnName(c);
    flex_[0]->setHorizontalHeaderLabels(heads);
    flex_[1]->setHorizontalHeaderLabels({heads.value(0), heads.value(1), GetText(384)});
    const int rows = list->Rows();
    // An empty list still shows one blank row, as in the cleared grid.
    flex_[0]->setRowCount(qMax(rows, 1));
    flex_[1]->setRowCount(qMax(rows, 1));
    const QIcon reset = style()->standardIcon(QStyle::SP_BrowserReload);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const int type = list->ColumnType(c);
        const QVariant v = list->Value(r, c);
        QString text;
        if (type == 93 && !v.isNull())
          text = v.toDateTime().toString(QStringLiteral("dd/MM/yyyy"));
        else if (c == 6 && (type == -6 || type == 5 || type == 4 || type == 2 || type == -5) && !v.isNull())
          text = v.toLongLong() < 0 ? GetText(12) : bMask::FormatLong(v.toLongLong()).trimmed();
        else
          text = fBckCont::CellText(v, type, false);
        flex_[0]->setItem(r - 1, c - 1, new QTableWidgetItem(text));
      }
      logical_ << list->GetColumnString(r, 1);
      physical_ << list->GetColumnString(r, 2);
      // Keeps the path as the set recorded it. proposePaths() computes from this copy, and
      // physical_ holds the current value.
      read_ << physical_.last();
      edited_ << false;
      flex_[1]->setItem(r - 1, 0, new QTableWidgetItem(logical_.last()));
      flex_[1]->setItem(r - 1, 1, new QTableWidgetItem(physical_.last()));
      auto *mark = new QTableWidgetItem(reset, QString());
      // Enabled but not editable, so a double click reaches ResetPhysicalName() without opening a
      // cell editor.
      mark->setFlags(Qt::ItemIsEnabled);
      mark->setToolTip(GetText(384));
      flex_[1]->setItem(r - 1, 2, mark);
    }
    flex_[0]->resizeColumnsToContents();
    // The names take their width, the physical path the rest.
    QHeaderView *head = flex_[1]->horizontalHeader();
    head->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    head->setSectionResizeMode(1, QHeaderView::Stretch);
    head->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // With files listed the set can be relocated, so an error from the header read alone must not
    // block the restore.
    if (rows > 0)
      readError_.clear();
  }
  // Must be cleared before the next call, because proposePaths() returns at once while it is set.
  filling_ = false;
  proposePaths();
}

// Puts the target name in place of the source database's name in the file name and keeps the
// folder. With source Sales and target Test, D:\Data\Sales_log.ldf becomes D:\Data\Test_log.ldf. A
// file without the source name gets the target in front: D:\Data\main.mdf becomes
// D:\Data\Test_main.mdf.
QString fResMain::ProposedPath(const QString &original, const QString &sourceDb, const QString &target) {
  // Without a backslash the position is -1, so the folder comes out empty and the file is the
  // whole text.
  const int cut = original.lastIndexOf(QLatin1Char('\\'));
  const QString folder = original.left(cut + 1), file = original.mid(cut + 1);
  // The name as a file name: what a path cannot hold becomes "_".
  QString stem = target.trimmed();
  for (QChar &c : stem)
    if (QStringLiteral("\\/:*?\"<>|[]@").contains(c) || c.unicode() < 32)
      c = QLatin1Char('_');
  // An empty source name would match at position 0, hence the separate test. Only the first match
  // is replaced, whatever its case.
  const int at = sourceDb.isEmpty() ? -1 : file.indexOf(sourceDb, 0, Qt::CaseInsensitive);
  if (at >= 0)
    return folder + file.left(at) + stem + file.mid(at + sourceDb.size());
  return folder + stem + QLatin1Char('_') + file;
}

// Runs on each change of the target name and after each load. It starts from read_ and not from
// the last proposal, so typing T, Te, Test does not pile up prefixes.
void fResMain::proposePaths() {
  if (filling_ || read_.isEmpty())
    return;
  const QString target = cbo_->currentText().trimmed();
  // Restored as itself (or not named yet), the set's own files; under a new
  // name, files of their own so that the source's are not in the way.
  const bool asItself = target.isEmpty() || sourceDb_.isEmpty() || target.compare(sourceDb_, Qt::CaseInsensitive) == 0;
  // Without the flag the handler would take these proposals for edits by the user and freeze them
  // at the next keystroke.
  filling_ = true;
  for (int i = 0; i < read_.size(); ++i) {
    if (edited_.value(i))
      continue; // the user's own path stays
    physical_[i] = asItself ? read_[i] : ProposedPath(read_[i], sourceDb_, target);
    if (QTableWidgetItem *cell = flex_[1]->item(i, 1))
      cell->setText(physical_[i]);
  }
  filling_ = false;
}

// Lists logical and physical names in turn, separated by commas, so two files give four names. A
// row without a path is left out, and an empty result makes validate() refuse.
QString fResMain::RelocationList() const {
  QStringList pairs;
  for (int i = 0; i < logical_.size(); ++i) {
    if (physical_.value(i).isEmpty())
      continue;
    pairs << admin::BracketFile(logical_[i]) + QLatin1Char(',') + admin::BracketFile(physical_[i]);
  }
  return pairs.join(QLatin1Char(','));
}

void fResMain::ResetPhysicalName(int row) {
  if (row < 0 || row >= physical_.size() || physical_[row].isEmpty())
    return;
  const QString folder = DefaultDataFolder();
  const QString current = physical_[row];
  const int cut = current.lastIndexOf(QLatin1Char('\\'));
  // A file already in that folder needs no change, so the question below is not asked. The
  // compared part includes the closing backslash.
  if (current.left(cut + 1).compare(folder, Qt::CaseInsensitive) == 0)
    return;
  // A path the user typed is not thrown away without asking.
  if (edited_.value(row) &&
      QMessageBox::question(this, mainMod::ExeBaseName(),
                            GetText(384) + QStringLiteral("?\n\n") + current + QStringLiteral("\n-> ") + folder +
                                current.mid(cut + 1),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  physical_[row] = folder + current.mid(cut + 1);
  // Marks the path as the user's own, so a later change of the target name does not undo the
  // reset.
  if (row < edited_.size())
    edited_[row] = true;
  filling_ = true;
  flex_[1]->item(row, 1)->setText(physical_[row]);
  filling_ = false;
}

// Called before the lists are used or rebuilt, so that text still in an open editor goes through
// the itemChanged handler and into them.
void fResMain::commitEdit() {
  // The open cell editor commits when it loses the focus.
  QWidget *focus = QApplication::focusWidget();
  if (focus && focus != flex_[1] && flex_[1]->isAncestorOf(focus))
    flex_[1]->setFocus();
}

bool fResMain::eventFilter(QObject *watched, QEvent *event) {
  if (watched == flex_[1] && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // Returning true keeps the key from the grid, which has its own use for both keys. In the
    // other columns they work as usual.
    if (flex_[1]->currentColumn() == 2 && (key->key() == Qt::Key_Space || key->key() == Qt::Key_F2)) {
      ResetPhysicalName(flex_[1]->currentRow());
      return true;
    }
  }
  return MediaWindow::eventFilter(watched, event);
}

bool fResMain::SetPhysicalName(int row, const QString &text) {
  if (row < 0 || row >= physical_.size())
    return false;
  if (text.trimmed().isEmpty()) {
    mainMod::Beep();
    return false;
  }
  // The lists are not written here: the itemChanged handler trims the text, stores it and marks
  // the row as edited.
  flex_[1]->item(row, 1)->setText(text);
  return true;
}

// Shared by RunRestore() and ShowScript(). It shows the first problem it finds and stops there, so
// the order decides which message the user sees.
bool fResMain::validate() {
  if (cbo_->currentText().trimmed().isEmpty()) {
    mainMod::ShowError(this, 424, QStringLiteral("Object required: give the database to restore into"));
    return false;
  }
  // Nothing to restore from: refused here, never sent as an empty file name.
  if (tDati_[5]->text().trimmed().isEmpty()) {
    LoadFileList();
    mainMod::ShowError(this, 76, QStringLiteral("No backup to restore from: add a backup file or device"));
    return false;
  }
  // Comes before the test for an empty relocation list, because a failed read also leaves that
  // list empty and its own text says more.
  if (!readError_.isEmpty()) {
    mainMod::ShowError(this, 3241,
                       QStringLiteral("'") + tDati_[5]->text() +
                           QStringLiteral("' is not a backup set that can be restored (") + readError_ +
                           QStringLiteral(")"));
    return false;
  }
  if (RelocationList().isEmpty()) {
    mainMod::ShowError(this, 76, QStringLiteral("Path not found: no backup set with files was read"));
    return false;
  }
  if (backupNumber() == 0) {
    mainMod::ShowError(this, 52, QStringLiteral("Bad file name or number: give the backup set's number"));
    return false;
  }
  return true;
}

// Returns true only when the run was neither stopped nor ended with an error code. The source is
// passed as the plain name, with the file or device choice and onServer_ beside it, not as
// sourceText().
bool fResMain::RunRestore() {
  commitEdit();
  if (!validate())
    return false;
  noteRun();
  const QString db = cbo_->currentText();
  admin::BusyCursor();
  BackupProgress run(this);
  run.setWindowTitle(QStringLiteral("Restore DB ['") + db + QStringLiteral("']"));
  run.DBName = db;
  if (isFile_)
    run.BckFiles = tDati_[5]->text();
  else
    run.BckDevice = tDati_[5]->text();
  run.OtherRestore = opt_[6]->isChecked();
  run.ReplaceDB = chk_->isChecked();
  run.Rest_FileN = backupNumber();
  run.Rest_MoveFile = RelocationList();
  // The first two types both run as a database restore; only the third is a log restore.
  run.Action = opt_[2]->isChecked() ? SQLDMO::Restore::ActionLog : SQLDMO::Restore::ActionDatabase;
  run.PercentType = BackupProgress::RestoreTask;
  run.IsOnServerFileSystem = onServer_;
  run.exec();
  // Copied into the window first, so the outcome stays available after the local progress dialog
  // is gone.
  lastError_ = run.ErrCode();
  lastErrorText_ = run.ErrMsg();
  admin::NormalCursor();
  show();
  raise();
  if (run.Stopped()) {
    // A Stop the user asked for is told as such, not as a failure.
    admin::NormalCursor();
    mainMod::ShowInfo(this, GetText(1949));
    return false;
  }
  if (lastError_ != 0) {
    mainMod::Beep();
    mainMod::ShowError(this, lastError_, lastErrorText_);
    return false;
  }
  return true;
}

// Builds the statement from the same controls as RunRestore(). A new option has to be added in
// both places, or the script will differ from what is run.
QString fResMain::RestoreScript() const {
  SQLDMO::Restore r;
  r.Database = cbo_->currentText();
  r.Files = sourceText();
  // The same button that sets OtherRestore in RunRestore(), seen from the other side: more
  // restores to follow means this is not the last.
  r.LastRestore = !opt_[6]->isChecked();
  r.FileNumber = backupNumber();
  r.ReplaceDatabase = chk_->isChecked();
  r.RelocateFiles = RelocationList();
  r.Action = opt_[2]->isChecked() ? SQLDMO::Restore::ActionLog : SQLDMO::Restore::ActionDatabase;
  const QString header = admin::ScriptHeader({
      {QString(), QStringLiteral("Restore Database: ") + r.Database},
      {GetText(170), TypeCaption(typeIndex())},
      {GetText(390), r.ReplaceDatabase ? QStringLiteral("True") : QStringLiteral("False")},
      {GetText(382), QString::number(r.FileNumber)},
  });
  return header + admin::BreakAtCommas(r.GenerateSQL().text());
}

// The script window receives a function and not finished text, so the script is built from the
// controls when that function is called.
void fResMain::ShowScript() {
  commitEdit();
  if (validate())
    admin::ShowScriptWindow(this, fResult::RestoreScript, [this] { return RestoreScript(); });
}
