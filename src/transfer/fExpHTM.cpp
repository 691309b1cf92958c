/*
 * Lets the user set options for one database in a five-row grid and writes HTML documentation of
 * it, optionally compiled into a help file. DBName loads the values and must come before a run.
 * RunDocumentation checks the folder and hands the catalog read to a LongWork; catalogRead then
 * builds the writer, and a zero-interval timer calls writeNext for one step at a time. endRun
 * reports failures or clears up after a stop, and passes to CompileHelp or straight to wrapUp. The
 * running_ flag guards editing, closing and a second run, while stop_ is a request that later
 * steps pick up.
 */
#include "fExpHTM.h"

#include "DocCatalog.h"
#include "DocWriter.h"
#include "INIbas.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "gServer.h"
#include "DmoDatabase.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTime>
#include <QAbstractItemView>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace transfer {

using mainMod::GetText;

namespace {
// Parallel to kExpHtmTips: index i gives both the object name that button() searches for and the
// text number of the caption and tooltip. The toolbar loop counts to 5, so a new entry has to go
// into both arrays and into that count.
const char *const kExpHtmKeys[] = {"End", "Run", "FitGrid", "Explorer", "Stop"};
const int kExpHtmTips[] = {997, 608, 712, 1205, 1208};
} // namespace

// Returns a reference to one static function object, so assigning through it changes how documents
// are opened for the whole process. OpenDocument and compiled both go through it.
std::function<void(const QString &)> &fExpHTM::shellOpen() {
  static std::function<void(const QString &)> open = [](const QString &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  };
  return open;
}

fExpHTM::fExpHTM(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fExpHTM"));
  auto *layout = new QVBoxLayout(this);
  tbar_ = new QToolBar(this);
  tbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (int i = 0; i < 5; ++i) {
    QAction *a = tbar_->addAction(GetText(kExpHtmTips[i]));
    a->setObjectName(QLatin1String(kExpHtmKeys[i]));
    a->setToolTip(GetText(kExpHtmTips[i]));
  }
  connect(button(QStringLiteral("End")), &QAction::triggered, this, [this] {
    if (!running_)
      close();
  });
  connect(button(QStringLiteral("Run")), &QAction::triggered, this, &fExpHTM::RunDocumentation);
  connect(button(QStringLiteral("FitGrid")), &QAction::triggered, this, [this] {
    if (!running_)
      FillGrid();
  });
  connect(button(QStringLiteral("Explorer")), &QAction::triggered, this, [this] {
    if (!running_)
      OpenDocument();
  });
  connect(button(QStringLiteral("Stop")), &QAction::triggered, this, [this] {
    if (!running_)
      return;
    // This only raises the flag. writeNext looks at it before each step, so a stop during the
    // catalog read takes effect at the first timer tick after the writer is built.
    stop_ = true;
    // A compiler that does not end gives way too; the pages stay.
    if (compiler_)
      compiler_->kill();
  });
  button(QStringLiteral("Stop"))->setEnabled(false);
  layout->addWidget(tbar_);

  flex_ = new QTableWidget(5, 3, this);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_->setSelectionMode(QAbstractItemView::SingleSelection);
  flex_->setSelectionBehavior(QAbstractItemView::SelectItems);
  flex_->verticalHeader()->hide();
  flex_->setHorizontalHeaderLabels({QString(), GetText(16), GetText(58)});
  flex_->horizontalHeader()->setStretchLastSection(true);
  flex_->installEventFilter(this);
  flex_->viewport()->installEventFilter(this);
  // The edit is committed before anything else, because CommitCellEdit stores into editRow_, the
  // row being left, and not into the new current row. Items may not exist until FillGrid has run,
  // hence the null test on the marker and the bound on values_.
  connect(flex_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    CommitCellEdit();
    for (int r = 0; r < flex_->rowCount(); ++r)
      if (auto *it = flex_->item(r, 0))
        it->setText(r == row ? QStringLiteral("\u25B6") : QString());
    if (row >= 0 && row < values_.size())
      say(GetText(16) + QStringLiteral(": ") + flex_->item(row, 1)->text());
  });
  layout->addWidget(flex_);

  // Both editors are children of the viewport, so the rectangle from visualItemRect can be used as
  // their geometry without conversion.
  tFlex_ = new QLineEdit(flex_->viewport());
  tFlex_->setObjectName(QStringLiteral("tFlex"));
  tFlex_->hide();
  tFlex_->installEventFilter(this);
  cbo_ = new QComboBox(flex_->viewport());
  cbo_->setObjectName(QStringLiteral("cbo"));
  // The item data 0 and 1 are what ordering_ holds and what DocOptions receives. StartCellEdit
  // also uses ordering_ as a combo index, so each item's data must equal its position.
  cbo_->addItem(GetText(1212), 0);
  cbo_->addItem(GetText(1213), 1);
  cbo_->hide();
  cbo_->installEventFilter(this);

  pBar_ = new QProgressBar(this);
  pBar_->setObjectName(QStringLiteral("pBar"));
  pBar_->setRange(0, 100);
  pBar_->hide();
  layout->addWidget(pBar_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(status_);

  pump_ = new QTimer(this);
  // With an interval of 0 the timer fires whenever the event loop comes round, so pages are
  // written on this thread while Stop and repainting still get their turn.
  pump_->setInterval(0);
  connect(pump_, &QTimer::timeout, this, &fExpHTM::writeNext);
  resize(620, 300);
  designHeight_ = 300;
}

fExpHTM::~fExpHTM() = default;

// Finds the action by object name among the toolbar's children and gives null for an unknown key;
// callers use the result unchecked, so keys must match kExpHtmKeys.
QAction *fExpHTM::button(const QString &key) const { return tbar_->findChild<QAction *>(key); }

QString fExpHTM::value(int row) const { return values_.value(row); }

QString fExpHTM::defaultFolder() const {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(db_);
}

// Resets the options for a new database. values_ must be filled before updateExplorer and
// FillGrid, which read it. Compiling starts switched on if a compiler folder is configured. The
// two check rows keep empty strings here because their state lives in system_ and compile_.
void fExpHTM::DBName(const QString &name) {
  db_ = name;
  setWindowTitle(GetText(1201).replace(QStringLiteral("1%"), name));
  compile_ = !INIbas::ReadSetting(AppSettingId::DefaultChmComp).trimmed().isEmpty();
  system_ = false;
  ordering_ = 0;
  values_ = {name, defaultFolder(), QString(), GetText(1212), QString()};
  updateExplorer();
  FillGrid();
}

// Rebuilds the cells from the stored values and drops an open edit without saving it. The table
// owns its items, so setItem deletes the ones it replaces.
void fExpHTM::FillGrid() {
  CancelCellEdit();
  static const int captions[] = {780, 1202, 1203, 1211, 1204};
  for (int r = 0; r < 5; ++r) {
    auto *marker = new QTableWidgetItem;
    auto *caption = new QTableWidgetItem(GetText(captions[r]));
    auto *val = new QTableWidgetItem;
    // Without the user-checkable flag a click on a check box does not change it; the state changes
    // through toggle, which keeps the boolean and the cell in step.
    for (auto *it : {marker, caption, val})
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    flex_->setItem(r, 0, marker);
    flex_->setItem(r, 1, caption);
    flex_->setItem(r, 2, val);
    setRowValue(r, values_.value(r));
  }
  flex_->item(RowDatabase, 2)->setBackground(palette().color(QPalette::Window));
  flex_->setColumnWidth(0, 20);
  flex_->setColumnWidth(1, 200);
  flex_->setCurrentCell(0, 2);
}

// For the two check rows the value argument is ignored and the cell is drawn from the boolean, so
// set the boolean first. Other rows update values_ and the cell together.
void fExpHTM::setRowValue(int row, const QString &value) {
  if (row == RowSystem || row == RowCompile) {
    const bool on = row == RowSystem ? system_ : compile_;
    flex_->item(row, 2)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return;
  }
  values_[row] = value;
  flex_->item(row, 2)->setText(value);
}

void fExpHTM::toggle(int row) {
  (row == RowSystem ? system_ : compile_) = !(row == RowSystem ? system_ : compile_);
  setRowValue(row, QString());
}

// Opening is possible only when idle and when Default.htm exists in the chosen folder. Call this
// after a change to running_ or to the folder row.
void fExpHTM::updateExplorer() {
  const QString f = values_.value(RowFolder);
  button(QStringLiteral("Explorer"))
      ->setEnabled(!running_ && !f.isEmpty() && QFileInfo::exists(QDir(f).filePath(QStringLiteral("Default.htm"))));
}

// Trims blanks and trailing slashes, then accepts only an existing directory: " /tmp/out// "
// becomes "/tmp/out", while a path that does not exist becomes empty. The size test keeps a lone
// "/" from being cut to nothing.
QString fExpHTM::NormaliseFolder(const QString &typed) {
  QString f = typed.trimmed();
  if (f.isEmpty())
    return f;
  while (f.size() > 1 && (f.endsWith(QLatin1Char('/')) || f.endsWith(QLatin1Char('\\'))))
    f.chop(1);
  return QFileInfo(f).isDir() ? f : QString();
}

// Opens the editor that suits the current row. A key of 0 means F2 or a double click. The test
// against RowDatabase turns away both the read-only database row and the -1 of a grid with no
// current row.
void fExpHTM::StartCellEdit(int key, const QString &text) {
  const int row = flex_->currentRow();
  if (running_ || row <= RowDatabase)
    return;
  editRow_ = row;
  if (row == RowSystem || row == RowCompile) {
    // A check row has no editor, so it flips at once. editRow_ stays set, which is harmless:
    // CommitCellEdit finds no visible editor and just clears it.
    if (key == 0 || key == Qt::Key_Space)
      toggle(row);
    return;
  }
  if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
    return;
  const QRect cell = flex_->visualItemRect(flex_->item(row, 2));
  if (row == RowOrdering) {
    cbo_->setGeometry(cell.x(), cell.y(), cell.width(), std::max(cell.height(), cbo_->sizeHint().height()));
    cbo_->setCurrentIndex(ordering_);
    cbo_->show();
    cbo_->setFocus();
    return;
  }
  tFlex_->setGeometry(cell);
  tFlex_->setText(values_.value(row));
  tFlex_->setMaxLength(4096);
  tFlex_->show();
  tFlex_->setFocus();
  // A typed character replaces the old text, as in a spreadsheet: pressing "a" on "Sales" leaves
  // "a". F2 and a double click pass no text, so the old value stays with the cursor at its start.
  if (!text.isEmpty() && key != Qt::Key_Space) {
    tFlex_->clear();
    tFlex_->insert(text);
  } else {
    tFlex_->setCursorPosition(0);
  }
}

void fExpHTM::CommitCellEdit() {
  if (editRow_ < 0)
    return;
  const int row = editRow_;
  // Cleared before the editors are hidden, because hiding one moves the focus and can lead back
  // here; the second call then returns at the top.
  editRow_ = -1;
  if (cbo_->isVisible()) {
    ordering_ = cbo_->currentData().toInt();
    setRowValue(row, cbo_->currentText());
    cbo_->hide();
  }
  if (tFlex_->isVisible()) {
    setRowValue(row, row == RowFolder ? NormaliseFolder(tFlex_->text()) : tFlex_->text().trimmed());
    tFlex_->hide();
    updateExplorer();
  }
  flex_->setFocus();
}

// Clearing editRow_ first makes a commit that is still queued from a focus loss do nothing, so the
// abandoned text is not stored.
void fExpHTM::CancelCellEdit() {
  editRow_ = -1;
  if (tFlex_)
    tFlex_->hide();
  if (cbo_)
    cbo_->hide();
  if (flex_)
    flex_->setFocus();
}

void fExpHTM::ChooseOutputFolder() {
  if (running_)
    return;
  const QString chosen = QFileDialog::getExistingDirectory(this, GetText(11), values_.value(RowFolder));
  // The database name is added to the picked folder: /home/docs with database Sales gives
  // /home/docs/Sales, which RunDocumentation makes if needed. A cancelled dialog returns an empty
  // string and puts the row back to the default folder.
  setRowValue(RowFolder, chosen.isEmpty() ? defaultFolder() : QDir(chosen).filePath(db_));
  updateExplorer();
}

// Watches the grid for keys that start an edit, its viewport for double clicks, and both editors
// for keys and focus loss. Returning true consumes the event; false or the base call lets the
// widget handle it.
bool fExpHTM::eventFilter(QObject *watched, QEvent *event) {
  if (watched == flex_ && event->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(event);
    const int row = flex_->currentRow();
    switch (k->key()) {
    case Qt::Key_F2: StartCellEdit(0); return true;
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return false;
    case Qt::Key_Space:
      if (row == RowFolder)
        ChooseOutputFolder();
      else
        StartCellEdit(Qt::Key_Space);
      return true;
    default:
      if (!k->text().isEmpty() && k->text().at(0).isPrint()) {
        StartCellEdit(k->key(), k->text());
        return true;
      }
    }
    return false;
  }
  if (watched == flex_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto *m = static_cast<QMouseEvent *>(event);
    const QModelIndex at = flex_->indexAt(m->position().toPoint());
    if (at.isValid() && at.column() == 2) {
      flex_->setCurrentCell(at.row(), 2);
      if (at.row() == RowFolder)
        ChooseOutputFolder();
      else
        StartCellEdit(0);
    }
    return true;
  }
  if ((watched == tFlex_ || watched == cbo_) && event->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(event);
    if (k->key() == Qt::Key_Escape) {
      CancelCellEdit();
      return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      CommitCellEdit();
      return true;
    }
    // Up and Down are swallowed in the text box so that they do not travel on to the grid and
    // change the row in mid-edit.
    if (watched == tFlex_ && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down))
      return true;
  }
  if ((watched == tFlex_ || watched == cbo_) && event->type() == QEvent::FocusOut) {
    // An open drop-down list takes the focus from the combo box, and that must not count as
    // leaving it. The check is repeated on the next event-loop pass, when the focus has settled on
    // its new widget.
    if (!cbo_->view()->isVisible())
      QTimer::singleShot(0, this, [this] {
        if (!tFlex_->hasFocus() && !cbo_->hasFocus() && !cbo_->view()->isVisible())
          CommitCellEdit();
      });
  }
  return QDialog::eventFilter(watched, event);
}

void fExpHTM::keyPressEvent(QKeyEvent *event) {
  // Enter and Esc reach the dialog's defaults only when idle; Esc closes.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (!running_)
      close();
    return;
  }
  QDialog::keyPressEvent(event);
}

// A run's callbacks use this dialog's members, so closing is refused until wrapUp has cleared
// running_.
void fExpHTM::closeEvent(QCloseEvent *event) {
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Keeps the height fixed but the width free: dragging to 700 by 400 springs back to 700 by 300.
// The correction is queued so that it does not nest inside the current resize.
void fExpHTM::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  if (designHeight_ > 0 && height() != designHeight_ && !isMaximized())
    QTimer::singleShot(0, this, [this] { resize(width(), designHeight_); });
}

void fExpHTM::say(const QString &text) {
  status_->setText(text);
}

// running_ is set first because updateExplorer reads it. End stays enabled during a run, but its
// handler does nothing then.
void fExpHTM::setBusy(bool busy) {
  running_ = busy;
  for (const char *k : {"Run", "FitGrid"})
    button(QLatin1String(k))->setEnabled(!busy);
  button(QStringLiteral("Stop"))->setEnabled(busy);
  flex_->setEnabled(!busy);
  updateExplorer();
  pBar_->setVisible(busy);
  if (busy)
    pBar_->setValue(0);
}

// Checks the target folder, gathers the facts that need the live server object, and starts the
// background read. Apart from a cancelled question, which just goes back to idle, the early exits
// go through endRun so that runEnded is still emitted.
void fExpHTM::RunDocumentation() {
  if (running_)
    return;
  CommitCellEdit();
  failures_.clear();
  stop_ = false;
  madeFolder_ = false;
  started_ = 0;
  queries_ = 0;
  folder_ = values_.value(RowFolder);
  chmFolder_.clear();
  if (compile_)
    chmFolder_ = INIbas::ReadSetting(AppSettingId::DefaultChmComp).trimmed();
  // Set before the question box, whose own event loop would otherwise let Run be triggered again.
  setBusy(true);
  if (folder_.isEmpty()) {
    endRun(false);
    return;
  }
  const QFileInfo info(folder_);
  if (info.isDir()) {
    const auto answer = QMessageBox::question(this, mainMod::ExeBaseName(), GetText(1261),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
      setBusy(false);
      return;
    }
    if (answer == QMessageBox::Yes) {
      say(GetText(1262));
      // Only files directly in the folder are listed, so subfolders stay. The first file that
      // cannot be removed ends the loop and, through failures_, the run.
      const auto entries = QDir(folder_).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
      for (const auto &e : entries)
        if (!QFile::remove(e.absoluteFilePath())) {
          failures_ << e.absoluteFilePath();
          break;
        }
    }
  } else if (!info.exists()) {
    if (!QDir().mkdir(folder_))
      failures_ << QStringLiteral("%1: the folder cannot be made").arg(QDir::toNativeSeparators(folder_));
    else
      madeFolder_ = true;
  }
  if (failures_.isEmpty()) {
    // Creating a file is the real test of write access, and it also catches a path that exists but
    // is not a directory. The temporary file is removed when probe goes out of scope.
    QTemporaryFile probe(QDir(folder_).filePath(QStringLiteral("septima_XXXXXX.tmp")));
    if (!probe.open())
      failures_ << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder_), probe.errorString());
  }
  if (!failures_.isEmpty() || !mainMod::gSQLServer) {
    if (failures_.isEmpty())
      failures_ << QStringLiteral("Not connected to a server");
    endRun(false);
    return;
  }
  started_ = QDateTime::currentMSecsSinceEpoch();
  footer_ = QStringLiteral("<P><A href='https://septima.invalid/'>%1</A> -%2<P>")
                .arg(GetText(1209).replace(QStringLiteral("1%"), mainMod::ExeBaseName() + QStringLiteral("  ") +
                                                                  QApplication::applicationVersion()),
                     QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
  say(GetText(1263));
  say(GetText(1280).replace(QStringLiteral("1%"), GetText(1281)));
  work_ = std::make_unique<work::LongWork>(this);
  // The worker fills this shared object and the finished handler takes it over. The worker's
  // lambda captures shared pointers and copies, not the dialog.
  auto read = std::make_shared<DocCatalog>();
  const QString db = db_;
  connect(work_.get(), &work::LongWork::finished, this, [this, read] {
    catalog_ = read;
    queries_ = read->queries;
    catalogRead();
  });
  connect(work_.get(), &work::LongWork::aborted, this, [this](qint32, const QString &description) {
    failures_ << description;
    endRun(false);
  });
  // What the home page says of the database: the object's own facts here,
  // the size and last backup read with the catalog.
  auto facts = std::make_shared<DocDatabaseFacts>();
  try {
    mainMod::WaitCursor wait;
    const auto d = mainMod::gSQLServer->Databases().Item(db_);
    facts->created = d->CreateDate();
    facts->owner = d->Owner();
    facts->status = d->Status();
    facts->compatibility = d->CompatibilityLevel();
    facts->dbOwner = mainMod::LoginHasRole(mainMod::RoleTest::DbOwner, db_);
    if (facts->dbOwner)
      facts->users = d->Users().Count();
    // Set last, so an error in any of the calls above leaves it false and the worker then skips
    // the size and backup queries.
    facts->read = true;
  } catch (const SQLDMO::Error &) {
  }
  facts_ = facts;
  const SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  work_->start(core, [read, facts, db, core](work::WorkContext &) {
    *read = readDocCatalog(core, db);
    if (facts->read && facts->dbOwner) {
      // Owner-only rows: a server that cannot answer leaves them empty.
      try {
        facts->lastBackup = SQLDMO::TransactionLog(core, db).LastBackup();
        const auto spaces = SQLDMO::readDatabaseSpaces(core, {db});
        if (spaces.contains(db)) {
          facts->sizeMb = spaces.value(db).Size();
          facts->availableMb = spaces.value(db).SpaceAvailableInMB();
        }
      } catch (const std::exception &) {
      }
    }
  });
}

// Turns the catalog and the settings frozen at the start of the run into writer options. A
// non-empty chmFolder_ means that a help project is wanted as well.
void fExpHTM::catalogRead() {
  DocOptions o;
  o.folder = folder_;
  o.database = db_;
  o.systemObjects = system_;
  o.ordering = ordering_;
  o.helpProject = !chmFolder_.isEmpty();
  o.footer = footer_;
  o.rows = catalog_->rows;
  o.dependencies = catalog_->dependencies;
  if (facts_)
    o.facts = *facts_;
  writer_ = std::make_unique<DocWriter>(catalog_->model, o);
  // The maximum is at least 1, because a progress bar with the range 0 to 0 shows an endless busy
  // animation.
  pBar_->setRange(0, std::max(1, writer_->total()));
  pump_->start();
}

void fExpHTM::writeNext() {
  if (stop_ || writer_->atEnd()) {
    // The timer must stop before endRun, which may show a message box; that box runs an event loop
    // in which further ticks would call writeNext again.
    pump_->stop();
    if (!stop_)
      writer_->finish();
    endRun(true);
    return;
  }
  const QString word = writer_->nextCaption();
  try {
    writer_->step();
  } catch (const std::exception &e) {
    // A failing step is noted and the run goes on with the next tick, so one bad page does not
    // cost the others.
    failures_ << QString::fromUtf8(e.what());
  }
  pBar_->setValue(writer_->position());
  say(GetText(1280).replace(QStringLiteral("1%"), QStringLiteral(" # %1 / %2 # %3")
                                                       .arg(QString::number(writer_->position()),
                                                            QString::number(writer_->total()), word)));
}

// reachedPages is false when the run ended before the writer took over, which rules out compiling.
// A stop takes precedence over failures, so no error box appears then.
void fExpHTM::endRun(bool reachedPages) {
  if (writer_)
    failures_ += writer_->failures();
  if (stop_) {
    // Only what this run wrote goes; files that were there before stay.
    if (writer_)
      writer_->removeWritten();
    // rmdir removes only an empty directory, so a folder that has gained other files in the
    // meantime survives.
    if (madeFolder_)
      QDir().rmdir(folder_);
    say(GetText(1265));
  } else if (!failures_.isEmpty()) {
    // At most ten messages are shown, followed by the total: 12 failures give ten lines and "...
    // (12)".
    QStringList shown = failures_.mid(0, 10);
    if (failures_.size() > 10)
      shown << QStringLiteral("... (%1)").arg(failures_.size());
    QMessageBox::critical(this, GetText(1986), shown.join(QLatin1Char('\n')));
  }
  if (reachedPages && !stop_ && !chmFolder_.isEmpty() && writer_) {
    CompileHelp();
    // The run is still busy here; compiled calls wrapUp once the compiler has ended.
    return;
  }
  wrapUp();
}

void fExpHTM::wrapUp() {
  // started_ is 0 when the run failed its early checks, which gives 00:00:00; otherwise 65000 ms
  // shows as 00:01:05.
  const qint64 ms = started_ ? QDateTime::currentMSecsSinceEpoch() - started_ : 0;
  if (!stop_)
    say(GetText(1264) + QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss")));
  writer_.reset();
  catalog_.reset();
  stop_ = false;
  // The dialog is idle again before runEnded goes out, so a receiver may start another run at
  // once.
  setBusy(false);
  emit runEnded();
}

void fExpHTM::CompileHelp() {
  say(GetText(1266));
  const QString program = QDir(chmFolder_).filePath(QStringLiteral("chmcmd"));
  compiler_ = new QProcess(this);
  compiler_->setWorkingDirectory(folder_);
  compiler_->setProcessChannelMode(QProcess::MergedChannels);
  connect(compiler_, &QProcess::finished, this, &fExpHTM::compiled);
  connect(compiler_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    // A process that fails to start emits no finished signal, so this path has to end the run.
    // Other errors are left to finished, since a crash reports both.
    if (e == QProcess::FailedToStart)
      compiled();
  });
  // chmcmd answers 0 even when it wrote nothing: success is a fresh file.
  QFile::remove(writer_->helpFilePath());
  // The project path is one argument, blanks and all.
  compiler_->start(program, {writer_->projectPath()});
}

// Reached from finished or from a failed start. Clearing compiler_ at the top makes a second call
// return at once, and deleteLater is needed because the process is still emitting its signal.
void fExpHTM::compiled() {
  if (!compiler_)
    return;
  QProcess *p = compiler_;
  compiler_ = nullptr;
  p->deleteLater();
  const QString chm = writer_->helpFilePath();
  // A missing file has size 0, so the last test covers both no output and an empty one.
  const bool ok = p->error() != QProcess::FailedToStart && p->exitStatus() == QProcess::NormalExit &&
                  p->exitCode() == 0 && QFileInfo(chm).size() > 0;
  // Tested before ok, because a compiler killed by Stop counts as crashed and would otherwise
  // bring up the error box.
  if (stop_) {
    say(GetText(1265));
  } else if (!ok) {
    // The process merges error output into standard output, so readAll returns both; the last 600
    // characters are kept to hold the box to a readable size.
    QString why = p->error() == QProcess::FailedToStart ? p->errorString()
                                                         : QString::fromLocal8Bit(p->readAll()).trimmed().right(600);
    QMessageBox::critical(this, GetText(1986),
                          QStringLiteral("%1\n%2\n%3")
                              .arg(QDir::toNativeSeparators(p->program()), QDir::toNativeSeparators(writer_->projectPath()),
                                   why));
  } else {
    shellOpen()(chm);
  }
  chmFolder_.clear();
  // Must come last, since it destroys the writer whose paths are used above.
  wrapUp();
}

void fExpHTM::OpenDocument() {
  const QString page = QDir(values_.value(RowFolder)).filePath(QStringLiteral("Default.htm"));
  if (QFileInfo::exists(page))
    shellOpen()(page);
}

} // namespace transfer
