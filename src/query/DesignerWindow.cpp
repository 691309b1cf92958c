#include "DesignerWindow.h"

#include "CriteriaGrid.h"
#include "DiagramPane.h"
#include "INIbas.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "SelectComposer.h"
#include "TableBox.h"
#include "WindowHost.h"
#include "cOpen.h"
#include "fJoin.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace query {

namespace {

std::shared_ptr<SQLDMO::Database> designerWindowDatabase(const QString &db) {
  auto server = host::current()->server();
  if (!server)
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server object is not connected"));
  return server->Databases().Item(db);
}

// The columns of a table or view; false when it is gone. `reread`: the
// collection read afresh first, else only when the object is new to it.
bool designerWindowColumns(const QString &db, const QString &object, bool isTable, bool reread,
                           QList<DiagramPane::Column> &out) {
  const QStringList parts = SplitBracketed(object);
  const QString owner = parts.size() > 1 ? parts.first() : QString();
  const QString name = parts.last();
  try {
    auto database = designerWindowDatabase(db);
    if (isTable) {
      auto &tables = database->Tables();
      if (reread || !tables.Contains(name, owner))
        tables.Refresh();
      if (!tables.Contains(name, owner))
        return false;
      auto table = tables.Item(name, owner);
      auto &columns = table->Columns();
      for (int i = 1; i <= columns.Count(); ++i) {
        auto c = columns.Item(i);
        out << DiagramPane::Column{c->Name(), c->InPrimaryKey()};
      }
    } else {
      auto &views = database->Views();
      if (reread || !views.Contains(name, owner))
        views.Refresh();
      if (!views.Contains(name, owner))
        return false;
      for (const auto &c : views.Item(name, owner)->ListColumns())
        out << DiagramPane::Column{c->Name(), false};
    }
    return true;
  } catch (const SQLDMO::Error &) {
    return false;
  }
}

} // namespace

DesignerWindow::DesignerWindow(const Setup &setup, QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), setup_(setup) {
  setAttribute(Qt::WA_DeleteOnClose);
}

DesignerWindow::~DesignerWindow() = default;

std::shared_ptr<SQLDMO::Database> DesignerWindow::serverDatabase(const QString &db) {
  return designerWindowDatabase(db);
}

QAction *DesignerWindow::button(int n) const { return n >= 1 && n < buttons_.size() ? buttons_[n] : nullptr; }

QWidget *DesignerWindow::buttonWidget(int n) const {
  QAction *a = button(n);
  return a ? tbar_->widgetForAction(a) : nullptr;
}

void DesignerWindow::buildToolbar(const QList<ToolDef> &defs, const std::function<QIcon(int)> &picture) {
  tbar_ = addToolBar(QStringLiteral("tbar"));
  tbar_->setObjectName(QStringLiteral("tbar"));
  tbar_->setMovable(false);
  buttons_.resize(setup_.buttonCount + 1, nullptr);
  int next = 1;
  for (const ToolDef &d : defs) {
    for (; next < d.n; ++next)
      if (next > 1)
        tbar_->addSeparator();
    QAction *a = tbar_->addAction(d.text);
    a->setToolTip(d.tip);
    a->setObjectName(QStringLiteral("tbar(%1)").arg(d.n));
    if (d.picture != QStyle::SP_CustomBase)
      a->setIcon(style()->standardIcon(d.picture));
    else if (picture)
      a->setIcon(picture(d.n));
    buttons_[d.n] = a;
    next = d.n + 1;
  }
  for (int i = 0; i < setup_.panes; ++i)
    buttons_[setup_.firstPane + i]->setCheckable(true);
  buttons_[setup_.grouping]->setCheckable(true);
  buttons_[setup_.picker]->setCheckable(true);
  // Buttons with a picture show it alone; the others their text.
  tbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto *spacer = new QWidget(tbar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tbar_->addWidget(spacer);
}

QVBoxLayout *DesignerWindow::buildBody(const std::function<QWidget *(QSplitter *)> &bottom) {
  auto *central = new QWidget(this);
  auto *v = new QVBoxLayout(central);
  v->setContentsMargins(2, 2, 2, 2);
  split_ = new QSplitter(Qt::Vertical, central);
  split_->setObjectName(QStringLiteral("panes"));
  split_->setChildrenCollapsible(false);
  diagram_ = new DiagramPane(design_, split_);
  grid_ = new CriteriaGrid(design_, split_);
  tSql_ = new QPlainTextEdit(split_);
  tSql_->setObjectName(QStringLiteral("tSql"));
  tSql_->setFont(QFont(QStringLiteral("Courier New"), 10));
  tSql_->setContextMenuPolicy(Qt::CustomContextMenu);
  tSql_->setLineWrapMode(QPlainTextEdit::NoWrap);
  bottom_ = bottom(split_);
  split_->addWidget(diagram_);
  split_->addWidget(grid_);
  split_->addWidget(tSql_);
  split_->addWidget(bottom_);
  v->addWidget(split_, 1);
  setCentralWidget(central);
  picker_ = new TblView(central);
  picker_->hide();

  const bool reread = setup_.rereadColumns;
  diagram_->setColumnSource([this, reread](const QString &object, bool isTable, QList<DiagramPane::Column> &out) {
    return designerWindowColumns(db_, object, isTable, reread, out);
  });
  connect(diagram_, &DiagramPane::designChanged, this, &DesignerWindow::compose);
  connect(diagram_, &DiagramPane::rowsChanged, grid_, &CriteriaGrid::FillCriteriaGrid);
  connect(grid_, &CriteriaGrid::designChanged, this, &DesignerWindow::compose);
  connect(grid_, &CriteriaGrid::columnUnticked, diagram_, &DiagramPane::SyncChecks);
  connect(picker_, &TblView::ItemSelected, this, &DesignerWindow::pickerChosen);
  connect(picker_, &TblView::CloseClick, this, [this] {
    picker_->hide();
    buttons_[setup_.picker]->setChecked(false);
  });
  connect(tSql_, &QPlainTextEdit::customContextMenuRequested, this, &DesignerWindow::sqlMenu);

  onButton(setup_.close, [this] { close(); });
  onButton(setup_.properties, [this] { properties(); });
  for (int i = 0; i < setup_.panes; ++i) {
    const int n = setup_.firstPane + i;
    onButton(n, [this, n] { togglePane(n); });
  }
  onButton(setup_.run, [this] { ExecuteSql(false); });
  onButton(setup_.check, [this] { ExecuteSql(true); });
  onButton(setup_.grouping, [this] { toggleGrouping(); });
  onButton(setup_.clear, [this] { clearResult(); });
  onButton(setup_.picker, [this] { togglePicker(); });
  onButton(setup_.arrange, [this] { diagram_->AutoArrange(); });
  onButton(setup_.fitGrid, [this] { grid_->FillCriteriaGrid(); });
  return v;
}

void DesignerWindow::onButton(int n, std::function<void()> fn) {
  connect(buttons_[n], &QAction::triggered, this, [this, fn = std::move(fn)] {
    if (beforeCommand())
      fn();
  });
}

bool DesignerWindow::beforeCommand() {
  // Every command first takes what is being typed in a cell.
  grid_->CommitEditors();
  return true;
}

void DesignerWindow::startDesign(const QString &db, const QString &name) {
  db_ = db;
  design_.props.oName = name;
  design_.props.bOptionEnab[0] = design_.props.bOptionEnab[1] = true;
  design_.props.IsGroup = false;
  design_.props.Extention = false;
  design_.props.ExtOpt = -1;
}

void DesignerWindow::fillPicker() {
  using mainMod::GetText;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  picker_->setCaption(GetText(618) + QLatin1Char('/') + GetText(619));
  picker_->InitString(GetText(618), GetText(619), GetText(404), GetText(617));
  picker_->Clear(0);
  picker_->Clear(1);
  try {
    auto database = serverDatabase(db_);
    auto &tables = database->Tables();
    for (int i = 1; i <= tables.Count(); ++i) {
      auto t = tables.Item(i);
      if (setup_.systemTables || !t->SystemObject())
        picker_->AddItem(BracketOwnerName(t->Owner(), t->Name()), 0);
    }
    auto &views = database->Views();
    for (int i = 1; i <= views.Count(); ++i) {
      auto w = views.Item(i);
      if (!w->SystemObject())
        picker_->AddItem(BracketOwnerName(w->Owner(), w->Name()), 1);
    }
  } catch (const SQLDMO::Error &e) {
    // The window stays: its text runs, or shows the server's error, as typed.
    QGuiApplication::restoreOverrideCursor();
    showError(e.Number(), e.Description());
    return;
  }
  QGuiApplication::restoreOverrideCursor();
}

void DesignerWindow::compose() {
  if (sqlOnly_)
    return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  tSql_->setPlainText(ComposeSelect(design_));
  QGuiApplication::restoreOverrideCursor();
}

void DesignerWindow::togglePane(int n) {
  QWidget *panes[] = {diagram_, grid_, tSql_, bottom_};
  QWidget *pane = panes[n - setup_.firstPane];
  pane->setVisible(pane->isHidden());
  buttons_[n]->setChecked(!pane->isHidden());
}

void DesignerWindow::toggleGrouping() {
  if (sqlOnly_)
    return;
  const bool on = !design_.GroupMode;
  design_.SetGrouping(on);
  diagram_->SetGrouped(on);
  grid_->FillCriteriaGrid();
  compose();
  buttons_[setup_.grouping]->setChecked(on);
}

void DesignerWindow::togglePicker() {
  if (picker_->isVisible()) {
    picker_->hide();
  } else {
    QWidget *c = centralWidget();
    picker_->move(std::max(0, c->width() - picker_->width() - 14), std::max(0, c->height() - picker_->height() - 14));
    picker_->show();
    picker_->raise();
    picker_->lst(picker_->CurrentItem() == 1 ? 1 : 0)->setFocus();
  }
  buttons_[setup_.picker]->setChecked(picker_->isVisible());
}

void DesignerWindow::pickerChosen(int item, int list) {
  const QString object = picker_->GetItem(item, list);
  if (object.isEmpty() || sqlOnly_)
    return;
  diagram_->AddObject(object, list == 0);
}

void DesignerWindow::properties() {
  // A query: no name, no encryption, no extension.
  if (setup_.query)
    design_.props.bOptionEnab[1] = false;
  fJoin dialog(this);
  dialog.ViewOptions(design_.props, setup_.query);
  dialog.exec();
  if (dialog.Cancelled())
    return;
  dialog.GetView(design_.props);
  compose();
}

bool DesignerWindow::runLong(const std::function<void()> &body, qint32 &number, QString &description) {
  auto server = host::current()->server();
  if (!server) {
    number = SQLDMO::kErrNotConnected;
    description = QStringLiteral("The server object is not connected");
    return false;
  }
  busy_ = true;
  work::LongWork work(this);
  work.start(server->core(), [body](work::WorkContext &) { body(); });
  const bool ok = work.wait();
  busy_ = false;
  number = work.errorNumber();
  description = work.errorDescription();
  return ok;
}

void DesignerWindow::tell(const QString &text, const QString &name) {
  QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(), text, QMessageBox::Ok, this);
  box.setObjectName(name);
  box.exec();
}

void DesignerWindow::showError(qint32 number, const QString &description) {
  QApplication::beep();
  tell(mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description,
       QStringLiteral("designerError"));
}

bool DesignerWindow::checkSql() {
  const QString text = tSql_->toPlainText();
  qint32 number = 0;
  QString description;
  bool ok = true;
  if (!text.trimmed().isEmpty()) {
    const QString db = db_;
    ok = runLong([db, text] { serverDatabase(db)->ExecuteImmediate(tds::Sql::fromUserBatch(text), 8); }, number,
                 description);
  }
  tell(ok ? mainMod::GetText(685) : description,
       ok ? QStringLiteral("designerVerified") : QStringLiteral("designerError"));
  return ok;
}

QString DesignerWindow::SqlFilePath(const QString &chosen) {
  const QFileInfo info(chosen);
  const QString file = info.fileName();
  const int dot = file.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? file.left(dot) : file;
  const QString folder = chosen.left(chosen.size() - file.size());
  return folder + base + QStringLiteral(".Sql");
}

void DesignerWindow::saveSqlText() {
  cOpen dialog;
  dialog.Title = mainMod::GetText(912);
  dialog.Def_Dir = INIbas::GetUserSqlFolder();
  dialog.Filter = QStringLiteral("SQL files (*.Sql)") + QChar(0) + QStringLiteral("*.Sql");
  dialog.formHwnd = this;
  dialog.f_Name = fileStem() + QStringLiteral(".Sql");
  dialog.Do_Save();
  if (dialog.ErrCode != 0 || dialog.FullPath.isEmpty())
    return;
  const QString path = SqlFilePath(dialog.FullPath);
  // The dialog asked about the name it showed; a changed extension can
  // name another file that exists.
  if (path != dialog.FullPath && QFileInfo::exists(path)) {
    QMessageBox ask(QMessageBox::Question, mainMod::ExeBaseName(),
                    QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("confirmReplaceFile"));
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
      return;
  }
  QSaveFile file(path);
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    ok = file.write((tSql_->toPlainText() + QStringLiteral("\r\n")).toUtf8()) >= 0;
    ok = ok && file.commit();
  }
  if (!ok)
    tell(mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(file.error()) + QStringLiteral(" - ") +
             file.errorString(),
         QStringLiteral("designerError"));
}

void DesignerWindow::sqlMenu(const QPoint &at) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("sqlMenu"));
  QAction *copy = menu.addAction(mainMod::GetText(1932));
  QAction *all = menu.addAction(mainMod::GetText(1930));
  menu.addSeparator();
  QAction *save = menu.addAction(mainMod::GetText(102));
  QAction *chosen = menu.exec(tSql_->mapToGlobal(at));
  if (chosen == copy) {
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(tSql_->textCursor().selectedText());
  } else if (chosen == all) {
    tSql_->selectAll();
  } else if (chosen == save) {
    saveSqlText();
  }
}

void DesignerWindow::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  if (picker_ && picker_->isVisible()) {
    QWidget *c = centralWidget();
    if (picker_->x() + picker_->width() > c->width() || picker_->y() + picker_->height() > c->height())
      picker_->move(std::max(0, c->width() - picker_->width() - 7), std::max(0, c->height() - picker_->height() - 7));
  }
}

bool DesignerWindow::eventFilter(QObject *obj, QEvent *event) {
  // The picker takes the focus from a cell being typed in: the text counts.
  if (event->type() == QEvent::FocusIn && picker_)
    if (auto *w = qobject_cast<QWidget *>(obj); w && picker_->isAncestorOf(w))
      grid_->CommitEditors();
  return QMainWindow::eventFilter(obj, event);
}

void DesignerWindow::closeEvent(QCloseEvent *event) {
  if (busy_) {
    event->ignore();
    return;
  }
  grid_->CommitEditors();
  if (!mayClose()) {
    event->ignore();
    return;
  }
  event->accept();
}

} // namespace query
