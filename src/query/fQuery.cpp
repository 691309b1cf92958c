/*
 * A query window runs SQL text against the current server and shows the outcome as a grid, as text
 * and as messages. Execute takes the editor's text, splits it into batches and sends them one at a
 * time through RunBatch, where a worker does the database work and hands results back through
 * callbacks. The busy flag ties these parts together: while it is set the toolbar is off except
 * for Stop, closing is refused and a second run does not start. Settings are read when the window
 * is built and again after the options dialog; file actions share one dialog helper and one
 * remembered folder.
 */
#include "fQuery.h"

#include "INIbas.h"
#include "LongWork.h"
#include "ObjBr.h"
#include "QueryBatch.h"
#include "QueryGrid.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "cOpen.h"
#include "cPUpMenu.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

QString errorLine(const tds::Message &m) {
  QString where;
  if (!m.procedure.isEmpty())
    where = QStringLiteral("Procedure ") + m.procedure + QStringLiteral(", ");
  return where + QStringLiteral("Line ") + QString::number(m.line) + QStringLiteral(": ") + m.text;
}

} // namespace

fQuery::fQuery(QWidget *parent) : QDialog(parent, Qt::Window) {
  setObjectName(QStringLiteral("fQuery"));
  setWindowTitle(QStringLiteral("Query"));
  setAttribute(Qt::WA_DeleteOnClose);
  // The same connection object is handed to the worker for each batch, so it lives as long as the
  // window and not just for one run.
  conn_ = std::make_shared<tds::Connection>();
  // Not tied to the window's close: closing is refused while a run goes.
  work_ = new work::LongWork();
  work_->setParent(this);
  buildControls();
  // The fonts must be remembered here, before ApplyQuerySettings replaces them with the stored
  // ones; ResetQuerySettings goes back to these three.
  designFonts_[0] = rtfQry_->font();
  designFonts_[1] = flex_->font();
  designFonts_[2] = tRes_[0]->font();
  ApplyQuerySettings();

  const int w = Twips::ToPixels(8150), h = Twips::ToPixels(6200);
  setMinimumSize(qMin(w, 640), qMin(h, 420));
  // The value 2 is what savePosition stores for a maximized window. In that case the stored
  // position and size are not read.
  if (INIbas::ReadSetting(AppSettingId::PositionQbMaximized).trimmed().toInt() == 2) {
    setWindowState(Qt::WindowMaximized);
  } else {
    // A missing or unreadable number comes out of toInt as 0, so 0 counts as not set and the
    // fallback in twips is used instead.
    auto value = [](AppSettingId id, int fallback) {
      const int v = INIbas::ReadSetting(id).trimmed().toInt();
      return v == 0 ? fallback : v;
    };
    move(Twips::ToPixels(value(AppSettingId::PositionQbLeft, 1000)), Twips::ToPixels(value(AppSettingId::PositionQbTop, 1000)));
    resize(Twips::ToPixels(value(AppSettingId::PositionQbWidth, 8150)), Twips::ToPixels(value(AppSettingId::PositionQbHeight, 6200)));
  }
  // Wide enough for the whole toolbar: Stop and the database list are never
  // folded away out of sight.
  const int toolbarWidth = tBar_->sizeHint().width() + layout()->contentsMargins().left() +
                           layout()->contentsMargins().right();
  setMinimumWidth(qMax(minimumWidth(), toolbarWidth));
  if (width() < toolbarWidth)
    resize(toolbarWidth, height());
}

fQuery::~fQuery() {
  // While a run goes the worker is still using the connection, so it is closed here only when the
  // window is idle.
  if (conn_ && !busy_)
    conn_->close();
}

// Counts from 1, as the object names tBar(1) to tBar(9) do, while the list behind it counts from
// 0. An index out of range gives null.
QToolButton *fQuery::button(int index) const {
  return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

// Builds the toolbar, the panes and then the signal connections, because the handlers reach into
// widgets that must already exist. The constructor relies on all of them when it takes the design
// fonts and applies the settings.
void fQuery::buildControls() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  tBar_ = new QToolBar(this);
  tBar_->setObjectName(QStringLiteral("tBar"));
  const struct {
    int text;
    QString caption;
    bool check;
  } spec[] = {
      {104, QStringLiteral("Run"), false},       {123, QStringLiteral("Del"), false},
      {1350, QStringLiteral("Save"), false},     {122, QStringLiteral("Open"), false},
      {108, QStringLiteral("Grid"), true},       {1934, QStringLiteral("Wrap"), true},
      {330, QStringLiteral("Settings"), false},  {1302, QStringLiteral("Browser"), true},
      {125, QStringLiteral("Refresh"), false},
  };
  // The order of the table fixes each button's index, and the connections below go by that index:
  // Grid is the fifth entry, so it is buttons_[4] and is named tBar(5). Moving an entry means
  // changing those indexes too.
  for (int i = 0; i < 9; ++i) {
    auto *b = new QToolButton(tBar_);
    b->setObjectName(QStringLiteral("tBar(%1)").arg(i + 1));
    b->setText(spec[i].caption);
    b->setToolTip(GetText(spec[i].text));
    b->setCheckable(spec[i].check);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tBar_->addWidget(b);
    buttons_ << b;
    if (i == 1 || i == 3 || i == 5 || i == 7)
      tBar_->addSeparator();
  }
  buttons_[5]->setProperty("key", QStringLiteral("WWrap"));
  auto *settingsMenu = new QMenu(buttons_[6]);
  QAction *reset = settingsMenu->addAction(GetText(124));
  reset->setObjectName(QStringLiteral("Default"));
  buttons_[6]->setMenu(settingsMenu);
  // This mode splits the button: a click on its face opens the options, and only the arrow beside
  // it opens the menu with the reset command.
  buttons_[6]->setPopupMode(QToolButton::MenuButtonPopup);
  connect(reset, &QAction::triggered, this, &fQuery::ResetQuerySettings);

  // Stop is kept out of buttons_ on purpose of use: setToolbarEnabled switches that list one way
  // and this button the other.
  stop_ = new QToolButton(tBar_);
  stop_->setObjectName(QStringLiteral("tBarStop"));
  stop_->setText(QStringLiteral("Stop"));
  // The menu text carries an ampersand as its shortcut mark, which a tooltip would show literally.
  stop_->setToolTip(GetText(1).remove(QLatin1Char('&')));
  stop_->setEnabled(false);
  tBar_->addWidget(stop_);

  auto *picture = new QWidget(tBar_);
  picture->setObjectName(QStringLiteral("Picture1"));
  auto *pl = new QHBoxLayout(picture);
  pl->setContentsMargins(8, 0, 4, 0);
  lbl_ = new QLabel(QStringLiteral("DB:"), picture);
  lbl_->setObjectName(QStringLiteral("lbl(0)"));
  cbo_ = new QComboBox(picture);
  cbo_->setObjectName(QStringLiteral("cbo"));
  cbo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cbo_->setMinimumContentsLength(16);
  pl->addWidget(lbl_);
  pl->addWidget(cbo_, 1);
  picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tBar_->addWidget(picture);
  layout->addWidget(tBar_);

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName(QStringLiteral("imgSplitter"));
  splitter_->setChildrenCollapsible(false);
  splitterOB_ = new QSplitter(Qt::Horizontal, splitter_);
  splitterOB_->setObjectName(QStringLiteral("imgSplitterOB"));
  splitterOB_->setChildrenCollapsible(false);
  objBr_ = new ObjBr(splitterOB_);
  objBr_->setObjectName(QStringLiteral("ObjBr"));
  objBr_->hide();
  rtfQry_ = new ResultEditor(splitterOB_);
  rtfQry_->setObjectName(QStringLiteral("rtfQry"));
  rtfQry_->setLineWrapMode(QPlainTextEdit::NoWrap);
  rtfQry_->setContextMenuPolicy(Qt::CustomContextMenu);
  splitterOB_->setStretchFactor(1, 1);

  auto *lower = new QWidget(splitter_);
  auto *ll = new QVBoxLayout(lower);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(0);
  tStrip_ = new QTabBar(lower);
  tStrip_->setObjectName(QStringLiteral("tStrip"));
  tStrip_->addTab(GetText(2626));
  tStrip_->addTab(GetText(1827));
  tStrip_->setExpanding(false);
  // Two tabs share three pages: the first tab shows either the grid or the result text, the second
  // the messages. For that reason the tab index can't serve as the page index, and selectTab picks
  // the page.
  panes_ = new QStackedWidget(lower);
  flex_ = new QTableView(panes_);
  flex_->setObjectName(QStringLiteral("Flex"));
  model_ = new RowCacheModel(flex_);
  model_->setResultSetLayout(true);
  model_->setTextOf(query::CellText);
  flex_->setModel(model_);
  flex_->verticalHeader()->hide();
  flex_->verticalHeader()->setDefaultSectionSize(flex_->fontMetrics().height() + 4);
  flex_->horizontalHeader()->setStretchLastSection(false);
  flex_->setWordWrap(false);
  for (int i = 0; i < 2; ++i) {
    tRes_[i] = new QPlainTextEdit(panes_);
    tRes_[i]->setObjectName(QStringLiteral("tRes(%1)").arg(i));
    tRes_[i]->setReadOnly(true);
    tRes_[i]->setLineWrapMode(QPlainTextEdit::NoWrap);
    // For the result text this is also the design font, since the constructor reads it from
    // tRes_[0] right after the controls are built.
    tRes_[i]->setFont(QFont(QStringLiteral("Courier New"), 9));
    tRes_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  panes_->addWidget(flex_);
  panes_->addWidget(tRes_[0]);
  panes_->addWidget(tRes_[1]);
  ll->addWidget(tStrip_);
  ll->addWidget(panes_, 1);
  splitter_->addWidget(splitterOB_);
  splitter_->addWidget(lower);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 1);
  layout->addWidget(splitter_, 1);

  // An editor with no text at all starts no run; focus goes to it either way, so typing can go on
  // at once.
  connect(buttons_[0], &QToolButton::clicked, this, [this] {
    rtfQry_->setFocus();
    if (!rtfQry_->toPlainText().isEmpty())
      Execute();
  });
  connect(buttons_[1], &QToolButton::clicked, this, &fQuery::DeleteQueryText);
  connect(buttons_[2], &QToolButton::clicked, this, &fQuery::SaveActivePane);
  connect(buttons_[3], &QToolButton::clicked, this, [this] {
    rtfQry_->setFocus();
    OpenQueryFile();
  });
  // Switching the mode brings up the other page if the results tab is in front. It converts
  // nothing: results already shown stay in the pane they were written to, and the next run uses
  // the new mode.
  connect(buttons_[4], &QToolButton::toggled, this, [this](bool on) {
    gridMode_ = on;
    if (tStrip_->currentIndex() == 0)
      selectTab(0);
  });
  connect(buttons_[5], &QToolButton::toggled, this, [this](bool on) {
    rtfQry_->setLineWrapMode(on ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  });
  connect(buttons_[6], &QToolButton::clicked, this, &fQuery::OpenQueryOptions);
  connect(buttons_[7], &QToolButton::toggled, this, &fQuery::ToggleObjectBrowser);
  connect(buttons_[8], &QToolButton::clicked, this, [this] { LoadDB(cbo_->currentText()); });
  connect(stop_, &QToolButton::clicked, this, &fQuery::CancelRun);
  connect(tStrip_, &QTabBar::currentChanged, this, &fQuery::selectTab);
  connect(rtfQry_, &QWidget::customContextMenuRequested, this, &fQuery::showEditorMenu);
  connect(rtfQry_, &ResultEditor::fileDropped, this, [this](const QString &path) {
    if (mayReplaceText())
      loadFile(path);
  });
  // Unchecking the button fires its toggled signal, so the browser is hidden through
  // ToggleObjectBrowser and the button stays in step with it.
  connect(objBr_, &ObjBr::QueryUnload, this, [this](bool &) { buttons_[7]->setChecked(false); });
  // The server is looked up at the time of the request and not kept from when the browser was
  // filled, so a changed connection is picked up.
  connect(objBr_, &ObjBr::RefreshRequest, this, [](std::shared_ptr<SQLDMO::SQLServer> &oSql, bool &bCancel) {
    oSql = host::current()->server();
    bCancel = false;
  });

  auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  auto *ctrlE = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
  // The keys click the Run button instead of calling Execute. A disabled button ignores click(),
  // so they do nothing during a run, and the check for an empty editor applies to them as well.
  for (QShortcut *s : {f5, ctrlE}) {
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, buttons_[0], &QToolButton::click);
  }
  auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  next->setContext(Qt::WindowShortcut);
  connect(next, &QShortcut::activated, this, [this] {
    // The remainder wraps from the last tab to the first: with two tabs, index 1 leads to (1 + 1)
    // % 2 = 0.
    if (tStrip_->isVisible())
      tStrip_->setCurrentIndex((tStrip_->currentIndex() + 1) % tStrip_->count());
  });

  rtfQry_->installEventFilter(this);
  flex_->installEventFilter(this);
  tRes_[0]->installEventFilter(this);
  selectTab(0);
}

// Remembers which pane had the focus last, because SaveActivePane decides by it what to write. The
// messages pane has no filter installed, so a click into it leaves the earlier choice standing.
bool fQuery::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == rtfQry_)
      activePane_ = Editor;
    else if (watched == flex_)
      activePane_ = Grid;
    else if (watched == tRes_[0])
      activePane_ = ResultsText;
    if (watched == rtfQry_ || watched == flex_ || watched == tRes_[0])
      buttons_[2]->setToolTip(GetText(activePane_ == Editor ? 1350 : 1351));
  } else if (event->type() == QEvent::KeyPress && watched == rtfQry_) {
    auto *k = static_cast<QKeyEvent *>(event);
    // A true result means the key has been dealt with; it must stop here or the editor would act
    // on it a second time.
    if (mainMod::PastePlainText(rtfQry_, k))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

void fQuery::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Showing can happen more than once, for instance after the window was hidden, and a splitter
  // the user has moved must not be reset. The sizes wait for the first show because they depend on
  // the window's real width.
  if (!shownOnce_) {
    shownOnce_ = true;
    selectTab(0);
    splitterOB_->setSizes({Twips::ToPixels(2000), qMax(100, width() - Twips::ToPixels(2000))});
  }
}

// Escape in a dialog ends in reject(), which would hide the window without a close event. Going
// through close() keeps the busy check and the question about unsaved text in force.
void fQuery::reject() {
  close();
}

void fQuery::closeEvent(QCloseEvent *event) {
  // A run is on the stack: the window must outlive it.
  if (busy_ || !mayReplaceText()) {
    if (busy_)
      mainMod::Beep();
    event->ignore();
    return;
  }
  savePosition();
  // Not QDialog's handler: it would go through reject(), which comes here.
  event->accept();
}

// Text of nothing but blanks counts as unchanged, so it can be dropped without a question.
bool fQuery::TextChanged() const {
  return rtfQry_->document()->isModified() && !rtfQry_->toPlainText().trimmed().isEmpty();
}

// Must be asked before anything replaces or discards the editor's text. True means go ahead:
// nothing was changed, the text was saved, or the user gave it up.
bool fQuery::mayReplaceText() {
  if (!TextChanged())
    return true;
  QMessageBox box(QMessageBox::Question, mainMod::ExeBaseName(),
                  QStringLiteral("The query text has changed.\nDo you want to save it?"),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("confirmUnsaved"));
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
  case QMessageBox::Save:
    // A dismissed file dialog or a failed write gives false here, so the caller stops and the text
    // stays in the editor.
    return saveEditor();
  case QMessageBox::Discard:
    return true;
  default:
    return false;
  }
}

// A minimized window stores nothing, as its geometry says nothing useful. A maximized one stores
// only the flag, which keeps the last normal position and size on record.
void fQuery::savePosition() {
  if (isMinimized())
    return;
  if (!isMaximized()) {
    INIbas::WriteSetting(AppSettingId::PositionQbLeft, QString::number(Twips::FromPixels(x())));
    INIbas::WriteSetting(AppSettingId::PositionQbTop, QString::number(Twips::FromPixels(y())));
    INIbas::WriteSetting(AppSettingId::PositionQbWidth, QString::number(Twips::FromPixels(width())));
    INIbas::WriteSetting(AppSettingId::PositionQbHeight, QString::number(Twips::FromPixels(height())));
  }
  INIbas::WriteSetting(AppSettingId::PositionQbMaximized, isMaximized() ? QStringLiteral("2") : QStringLiteral("0"));
}

void fQuery::selectTab(int index) {
  if (tStrip_->currentIndex() != index) {
    // Changing the tab emits currentChanged, which is connected to this method; the nested call
    // sets the page, so this one has to return. Without the comparison above, the page could get
    // out of step with the tab strip.
    tStrip_->setCurrentIndex(index); // comes back here
    return;
  }
  panes_->setCurrentWidget(index == 1 ? tRes_[1] : gridMode_ ? static_cast<QWidget *>(flex_) : tRes_[0]);
}

void fQuery::setToolbarEnabled(bool on) {
  for (QToolButton *b : buttons_)
    b->setEnabled(on);
  cbo_->setEnabled(on);
  stop_->setEnabled(!on);
}

// ---- database list ----

void fQuery::FillDatabaseList() {
  // A server error while the names are read is swallowed: the list then stays empty or holds what
  // was added so far. Callers must cope with a name that isn't in it.
  cbo_->clear();
  if (!host::current()->server())
    return;
  try {
    auto &dbs = host::current()->server()->Databases();
    dbs.Refresh(true);
    for (const auto &d : dbs)
      if (!d->Name().isEmpty())
        cbo_->addItem(d->Name());
  } catch (const SQLDMO::Error &) {
  }
}

// Checks that the database can be looked up on the server. Returns 0 if so; otherwise the error
// number, with its text in description.
qint32 fQuery::FindDatabase(const QString &name, QString &description) {
  try {
    if (!host::current()->server())
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server object is not connected"));
    host::current()->server()->Databases().Item(name);
    return 0;
  } catch (const SQLDMO::Error &e) {
    description = e.Description();
    return e.Number();
  }
}

// Refills the list and selects a database, trying in turn the name passed in, the main window's
// database if that setting is on, the login's default database and finally master.
void fQuery::LoadDB(const QString &sDb) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  FillDatabaseList();
  // A combo box selects its first entry by itself while it is filled. Clearing that lets the test
  // for a negative index further down tell that nothing suitable was found.
  cbo_->setCurrentIndex(-1);
  QString name = sDb;
  if (name.isEmpty()) {
    if (INIbas::ReadSetting(AppSettingId::DefaultQryDefaultUserDb).trimmed().toInt() != 0)
      name = mainFormSelectedDb_;
    if (name.isEmpty() && host::current()->server()) {
      try {
        auto *s = host::current()->server().get();
        name = s->Logins().Item(s->TrueLogin())->Database();
      } catch (const SQLDMO::Error &) {
        name.clear();
      }
    }
  }
  if (!name.isEmpty())
    cbo_->setCurrentIndex(mainMod::ComboIndexOfText(name, cbo_));
  if (cbo_->currentIndex() < 0)
    cbo_->setCurrentIndex(mainMod::ComboIndexOfText(bObjDmo::DatabaseExactName(QStringLiteral("master")), cbo_));
  QGuiApplication::restoreOverrideCursor();
}

// ---- the run ----

void fQuery::appendMessage(const QString &text) {
  tRes_[1]->appendPlainText(text);
}

void fQuery::appendError(qint32 number, const QString &description) {
  // The dashes separate an error from what is above it, so an error that comes first gets none.
  if (!tRes_[1]->document()->isEmpty())
    tRes_[1]->appendPlainText(QStringLiteral("----------"));
  tRes_[1]->appendPlainText(GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") +
                            description);
}

// Runs one batch and comes back when it is done. Returns 0 on success or for blank text, otherwise
// an error number with the text in description. The caller must have made sure that a server is
// present, as its login is read without a check.
qint32 fQuery::RunBatch(const QString &database, const QString &text, QString &description) {
  batchErrors_.clear();
  batchErrorNumber_ = 0;
  if (text.trimmed().isEmpty())
    return 0;
  // This is a copy, so setting the database, application name and timeout leaves the server
  // object's own login as it was.
  tds::LoginOptions login = host::current()->server()->core()->login;
  login.database = database;
  if (login.appName.isEmpty())
    login.appName = mainMod::ExeBaseName();
  login.queryTimeout = 0;

  // The mode is copied for the job, so the worker doesn't read a member that belongs to the
  // window.
  const bool grid = gridMode_;
  // The callbacks may be called after the window is gone; the guarded pointer is then null and
  // they do nothing.
  QPointer<fQuery> self(this);
  query::QueryFeed::Target target;
  target.grid = [self](int, const QList<tds::Column> &) -> RowCacheModel * {
    return self ? self->model_ : nullptr;
  };
  target.setText = [self](QString text) {
    if (!self)
      return;
    // Text is inserted at the cursor, which the user may have put anywhere, so it is moved to the
    // end first. The counter is reset in Execute only and runs on across batches: two batches with
    // one set each give Resultset 1 and Resultset 2.
    self->tRes_[0]->moveCursor(QTextCursor::End);
    self->tRes_[0]->insertPlainText(QStringLiteral("Resultset ") + QString::number(self->resultSetCounter_++) +
                                    QStringLiteral("\r\n") + text);
  };
  target.message = [self](tds::Message m) {
    if (!self)
      return;
    // Plain messages are shown as they come, while errors are collected and returned to Execute at
    // the end of the batch. The number kept is that of the first error, which is why the list is
    // tested before the new line is added.
    if (m.isError()) {
      if (self->batchErrors_.isEmpty())
        self->batchErrorNumber_ = m.number;
      self->batchErrors_ << errorLine(m);
    } else {
      self->appendMessage(m.text);
    }
  };
  const tds::Sql batch = tds::Sql::fromUserBatch(text);
  // The job gets its own copies of what it needs. It is mutable because it completes its copy of
  // the target: posting and the cancel check need the context that exists only inside the job.
  work_->start(conn_, login, [target, batch, database, grid](work::WorkContext &ctx) mutable {
    tds::Connection &c = ctx.connection();
    target.post = [&ctx](std::function<void()> fn) { ctx.post(std::move(fn)); };
    target.cancelled = [&ctx] { return ctx.isCancelled(); };
    query::QueryFeed feed(target, grid);
    // An earlier batch may have left the connection in another database, so the name is compared
    // before each batch and USE is sent only if it differs, ignoring case. If USE fails, its
    // messages go to the feed and the batch is not run.
    if (c.currentDatabase().compare(database, Qt::CaseInsensitive) != 0) {
      // The run's database, as its list names it; its failure is the batch's.
      const tds::Sql use = "USE "_sql + tds::quoteName(database);
      tds::BatchResult r = c.execute(use);
      if (r.hasError()) {
        for (const tds::Message &m : r.messages)
          feed.message(m);
        return;
      }
    }
    c.execute(batch, feed);
    feed.finish();
  });
  const bool ok = work_->wait();
  // A failure of the job itself is reported ahead of any errors the server sent for the batch.
  if (!ok) {
    description = work_->errorDescription();
    return work_->errorNumber();
  }
  if (batchErrorNumber_ != 0 || !batchErrors_.isEmpty()) {
    description = batchErrors_.join(QStringLiteral("\r\n"));
    // An error can arrive with number 0, which would read as success to the caller, so -1 stands
    // in for it.
    return batchErrorNumber_ != 0 ? batchErrorNumber_ : -1;
  }
  return 0;
}

// Runs the selected text, or the whole editor if nothing is selected. A failed batch is reported
// and the next one still runs; a cancelled run or a database that can't be found ends the loop.
void fQuery::Execute() {
  if (busy_)
    return;
  busy_ = true;
  cancelled_ = false;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  setToolbarEnabled(false);
  markErrors(false);

  tRes_[1]->clear();
  model_->clear();
  tRes_[0]->clear();
  resultSetCounter_ = 1;
  QString text = rtfQry_->textCursor().selectedText();
  if (text.isEmpty())
    text = rtfQry_->toPlainText();
  // A selection from the editor separates its lines with the Unicode paragraph separator. They are
  // turned into line feeds so that splitting into batches sees the same lines as in the full text.
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));

  // This number stands for errors that end the run and is reported once after the loop. The errors
  // of a single batch are held in n: if the second of three batches fails, it is reported on the
  // spot and the third still runs.
  qint32 errNumber = 0;
  QString errDescription;
  QString runDb = cbo_->currentText();
  if (!host::current()->server()) {
    errNumber = SQLDMO::kErrNotConnected;
    errDescription = QStringLiteral("The server object is not connected");
  } else {
    errNumber = FindDatabase(runDb, errDescription);
  }
  if (errNumber == 0) {
    const QList<query::Batch> batches = query::SplitBatches(text, terminator_, runDb);
    for (int i = 0; i < batches.size() && !cancelled_; ++i) {
      const query::Batch &b = batches[i];
      QString description;
      const qint32 n = RunBatch(runDb, b.text, description);
      if (n != 0) {
        // After a cancel the error is passed on to the report below the loop, so it appears once
        // and no further batch starts.
        if (cancelled_) {
          errNumber = n;
          errDescription = description;
          break;
        }
        appendError(n, description);
        markErrors(true);
      }
      // The batch asks for a change of database for those after it. The name is checked first, and
      // the run stops if it isn't found; otherwise the later batches would run in the wrong
      // database.
      if (!b.switchTo.isEmpty()) {
        const QString name = query::CleanDatabaseName(b.switchTo);
        FillDatabaseList();
        const qint32 found = FindDatabase(name, description);
        if (found != 0) {
          errNumber = found;
          errDescription = description;
          break;
        }
        runDb = name;
        cbo_->setCurrentIndex(mainMod::ComboIndexOfText(name, cbo_));
      }
    }
  }
  if (errNumber != 0) {
    appendError(errNumber, errDescription);
    markErrors(true);
  }

  // Column 0 is left out and gets a fixed width below; only the data columns are fitted to their
  // contents.
  for (int c = 1; c < model_->columnCount(); ++c)
    flex_->resizeColumnToContents(c);
  flex_->setColumnWidth(0, Twips::ToPixels(650));
  setToolbarEnabled(true);
  // The flag is cleared before runFinished is emitted, so a receiver of that signal can start
  // another run.
  busy_ = false;
  QGuiApplication::restoreOverrideCursor();
  // The results come to the front if there are any rows, sets or result text. Otherwise, as after
  // a batch that returns no data, the messages do.
  selectTab(model_->rowCount() > 0 || model_->sets() > 0 || !tRes_[0]->document()->isEmpty() ? 0 : 1);
  mainMod::Beep();
  emit runFinished();
}

void fQuery::markErrors(bool on) {
  // The results stay in front; the messages tab shows that errors wait there.
  tStrip_->setTabText(1, on ? GetText(1827) + QStringLiteral(" (!)") : GetText(1827));
  tStrip_->setTabTextColor(1, on ? QColor(Qt::red) : QColor());
  tStrip_->setTabToolTip(1, on ? GetText(1986) : QString());
}

void fQuery::CancelRun() {
  if (!busy_)
    return;
  // Both steps are needed: the flag keeps Execute from starting the next batch, and the call to
  // the worker is for the one now running.
  cancelled_ = true;
  work_->cancel();
}

// ---- toolbar actions ----

void fQuery::DeleteQueryText() {
  QMessageBox box(QMessageBox::Question, mainMod::ExeBaseName(), GetText(17), QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("confirmDelete"));
  if (box.exec() == QMessageBox::Ok) {
    // clear() also drops the undo history, so the text can't be brought back afterwards; hence the
    // question before it.
    rtfQry_->clear();
    rtfQry_->document()->setModified(false);
    tRes_[0]->clear();
    tRes_[1]->clear();
    model_->clear();
    markErrors(false);
  }
  rtfQry_->setFocus();
}

// Replaces the editor's text without asking, so callers must settle unsaved changes first. Even
// when loading fails the text counts as unmodified, and the error is shown.
void fQuery::loadFile(const QString &path) {
  QString description;
  rtfQry_->clear();
  const qint32 n = mainMod::LoadTextFile(path, rtfQry_, description);
  rtfQry_->document()->setModified(false);
  if (n != 0) {
    mainMod::Beep();
    mainMod::ShowError(this, n, description);
  }
}

// True only when a path was chosen. Code 1 or an empty path means the dialog was dismissed, which
// passes silently, while other codes are shown as errors. The folder is kept for the next dialog,
// whether it opens or saves.
bool fQuery::runFileDialog(cOpen &dlg, bool save) {
  dlg.formHwnd = this;
  if (save)
    dlg.Do_Save();
  else
    dlg.Do_Open();
  if (dlg.ErrCode == 1 || (dlg.ErrCode == 0 && dlg.FullPath.isEmpty()))
    return false;
  if (dlg.ErrCode != 0) {
    mainMod::Beep();
    mainMod::ShowError(this, dlg.ErrCode, dlg.ErrMsg);
    return false;
  }
  lastFolder_ = QFileInfo(dlg.FullPath).absolutePath();
  return true;
}

void fQuery::OpenQueryFile() {
  if (!mayReplaceText())
    return;
  cOpen dlg;
  dlg.Title = GetText(100);
  dlg.Def_Dir = lastFolder_.isEmpty() ? INIbas::GetUserSqlFolder() : lastFolder_;
  // The filter is a list of captions and patterns, each ended by a null character, with one more
  // null to end the list.
  dlg.Filter = QStringLiteral("Query File (*.Sql)") + QChar(0) + QStringLiteral("*.sql") + QChar(0) + GetText(101) +
               QChar(0) + QStringLiteral("*.*") + QChar(0) + QChar(0);
  if (!runFileDialog(dlg, false))
    return;
  loadFile(dlg.FullPath);
}

namespace {

QString editorFilter() {
  const QChar nul(0);
  return QStringLiteral("Query File (*.Sql)") + nul + QStringLiteral("*.sql") + nul + QStringLiteral("Text Files (*.txt)") +
         nul + QStringLiteral("*.txt") + nul + GetText(101) + nul + QStringLiteral("*.*") + nul + nul;
}

} // namespace

// True only when the text has reached a file. The modified mark is taken off after the write and
// not before, so a dismissed dialog or a failure still leads to the question on closing.
bool fQuery::saveEditor() {
  if (rtfQry_->toPlainText().isEmpty())
    return false;
  if (!writeFile(rtfQry_->toPlainText(), editorFilter(), GetText(103) + QStringLiteral(".sql"), 102))
    return false;
  rtfQry_->document()->setModified(false);
  return true;
}

void fQuery::SaveActivePane() {
  QString text, filter, proposed;
  const QChar nul(0);
  // Ends with a single null; the filters built from it below add the second one that closes the
  // list.
  const QString all = GetText(101) + nul + QStringLiteral("*.*") + nul;
  switch (activePane_) {
  case Editor:
    saveEditor();
    return;
  case ResultsText:
    // The focus may have been in a result pane that is now behind the messages tab. Nothing is
    // saved then, nor when the pane is empty.
    if (tStrip_->currentIndex() != 0 || tRes_[0]->toPlainText().isEmpty())
      return;
    text = tRes_[0]->toPlainText();
    filter = QStringLiteral("Report File (*.Rpt)") + nul + QStringLiteral("*.Rpt") + nul + QStringLiteral("Text Files (*.txt)") +
             nul + QStringLiteral("*.txt") + nul + all + nul;
    proposed = QStringLiteral("Export.Rpt");
    break;
  case Grid:
    if (tStrip_->currentIndex() != 0 || model_->rowCount() < 1)
      return;
    text = model_->clipText() + QStringLiteral("\r\n");
    filter = QStringLiteral("Tab Delimited Text Files (*.txt)") + nul + QStringLiteral("*.txt") + nul + all + nul;
    proposed = QStringLiteral("Export.txt");
    break;
  }
  writeFile(text, filter, proposed, 1355);
}

// Asks for a path and writes the text there as UTF-8. The last argument is the number of the text
// that names the saved item in the confirmation.
bool fQuery::writeFile(const QString &text, const QString &filter, const QString &proposed, int what) {
  cOpen dlg;
  dlg.Title = GetText(102);
  dlg.Def_Dir = lastFolder_.isEmpty() ? INIbas::GetUserSqlFolder() : lastFolder_;
  dlg.Filter = filter;
  dlg.f_Name = proposed;
  if (!runFileDialog(dlg, true))
    return false;
  // QSaveFile writes to a temporary file and replaces the target only on commit. If any of the
  // steps fails, a file already there keeps its old contents.
  QSaveFile file(dlg.FullPath);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    mainMod::Beep();
    mainMod::ShowError(this, qint32(0x800A004B), file.errorString());
    return false;
  }
  mainMod::ShowInfo(this, GetText(22) + QLatin1Char(' ') + GetText(what) + QLatin1Char(' ') + dlg.FullPath);
  return true;
}

void fQuery::OpenQueryOptions() {
  host::current()->open(host::kQueryOptions, QString(), {}, this);
  ApplyQuerySettings();
}

void fQuery::ApplyQuerySettings() {
  QString fontText[3];
  mainMod::ApplyFontSetting(FontSettingId::TSql, rtfQry_, fontText[0]);
  mainMod::ApplyFontSetting(FontSettingId::Grid, flex_, fontText[1]);
  mainMod::ApplyFontSetting(FontSettingId::Results, tRes_[0], fontText[2]);
  tRes_[1]->setFont(tRes_[0]->font());
  terminator_ = INIbas::GetBatchTerminator();
  gridMode_ = INIbas::ReadSetting(AppSettingId::QueryGrd).trimmed().toInt() != 0;
  {
    // Setting the button would otherwise fire its toggled handler; the page is brought up to date
    // once, at the end of this method.
    const QSignalBlocker block(buttons_[4]);
    buttons_[4]->setChecked(gridMode_);
  }
  INIbas::WriteSetting(AppSettingId::DefaultFontTSql, fontText[0]);
  INIbas::WriteSetting(AppSettingId::QueryFontGrd, fontText[1]);
  INIbas::WriteSetting(AppSettingId::QueryFontRes, fontText[2]);
  INIbas::WriteSetting(AppSettingId::QueryTerm, terminator_);
  // Writes the mode back in one form: a stored 2 was read as on and becomes 1, and unreadable text
  // becomes 0.
  INIbas::WriteSetting(AppSettingId::QueryGrd, gridMode_ ? QStringLiteral("1") : QStringLiteral("0"));
  if (tStrip_->currentIndex() == 0)
    selectTab(0);
}

// Puts back the fonts noted in the constructor and stores each as family, backslash and point
// size, for example Courier New\9.
void fQuery::ResetQuerySettings() {
  rtfQry_->setFont(designFonts_[0]);
  flex_->setFont(designFonts_[1]);
  tRes_[0]->setFont(designFonts_[2]);
  tRes_[1]->setFont(designFonts_[2]);
  // The design fonts in full, so that the next window keeps them.
  auto fontText = [](const QFont &f) { return f.family() + QLatin1Char('\\') + QString::number(f.pointSizeF()); };
  INIbas::WriteSetting(AppSettingId::QueryTerm, QStringLiteral("GO"));
  INIbas::WriteSetting(AppSettingId::DefaultFontTSql, fontText(designFonts_[0]));
  INIbas::WriteSetting(AppSettingId::QueryFontGrd, fontText(designFonts_[1]));
  INIbas::WriteSetting(AppSettingId::QueryFontRes, fontText(designFonts_[2]));
}

void fQuery::ToggleObjectBrowser(bool show) {
  // Filling the browser is put off until it is first shown with a server present. Hiding it keeps
  // its contents, so showing it again needs no second load.
  if (show && !objBr_->IsSet() && host::current()->server()) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    objBr_->ShowMode(1);
    objBr_->RtfCtrl(rtfQry_);
    objBr_->SQLServer(host::current()->server());
    QGuiApplication::restoreOverrideCursor();
  }
  objBr_->setVisible(show);
  if (show)
    splitterOB_->setSizes({Twips::ToPixels(2000), qMax(100, splitterOB_->width() - Twips::ToPixels(2000))});
}

// The numbers given to Add are what the switch gets back from Popup, so the two must be changed
// together. Dismissing the menu falls to the default and does nothing.
void fQuery::showEditorMenu(const QPoint &pos) {
  cPUpMenu menu;
  const bool clip = !QApplication::clipboard()->text().isEmpty();
  menu.Add(GetText(1931), 1);
  menu.Add(GetText(1932), 2);
  menu.Add(GetText(1933), 3, false, !clip);
  menu.Add(QString(), 4, true);
  menu.Add(GetText(1930), 5);
  const QPoint at = rtfQry_->viewport()->mapToGlobal(pos);
  switch (menu.Popup(this, at.x(), at.y())) {
  case 1: rtfQry_->cut(); break;
  case 2: rtfQry_->copy(); break;
  // Inserts the clipboard as plain text, so no formatting from the source gets into the editor.
  case 3: if (clip) rtfQry_->insertPlainText(QApplication::clipboard()->text()); break;
  case 5: rtfQry_->selectAll(); break;
  default: break;
  }
}
