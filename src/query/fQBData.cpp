#include "fQBData.h"

#include "CriteriaGrid.h"
#include "DataGridModel.h"
#include "DiagramPane.h"
#include "INIbas.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "SelectComposer.h"
#include "SqlQuote.h"
#include "TableSet.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "cOpen.h"
#include "fJoin.h"
#include "fQB.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace query {

namespace {

std::shared_ptr<SQLDMO::Database> fqbdDatabase(const QString &db) {
  auto server = host::current()->server();
  if (!server)
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server object is not connected"));
  return server->Databases().Item(db);
}

// The columns of a box's table or view, the collection read again once
// when the object is new to it.
bool fqbdColumns(const QString &db, const QString &object, bool isTable, QList<DiagramPane::Column> &out) {
  const QStringList parts = SplitBracketed(object);
  const QString owner = parts.size() > 1 ? parts.first() : QString();
  const QString name = parts.last();
  try {
    auto database = fqbdDatabase(db);
    if (isTable) {
      auto &tables = database->Tables();
      if (!tables.Contains(name, owner))
        tables.Refresh();
      if (!tables.Contains(name, owner))
        return false;
      auto &columns = tables.Item(name, owner)->Columns();
      for (int i = 1; i <= columns.Count(); ++i) {
        auto c = columns.Item(i);
        out << DiagramPane::Column{c->Name(), c->InPrimaryKey()};
      }
    } else {
      auto &views = database->Views();
      if (!views.Contains(name, owner))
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

const int kFqbdButtons = 18;

// Small pictures for the buttons the style has none for, so that the
// toolbar keeps room for the check box at its right end.
QIcon fqbdPicture(int button, const QPalette &palette) {
  const int n = 20;
  QPixmap pm(n, n);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor ink = palette.color(QPalette::WindowText);
  const QColor fill = palette.color(QPalette::Base);
  const QColor mark = palette.color(QPalette::Highlight);
  p.setPen(ink);
  auto box = [&](int x, int y, int w, int h) {
    p.setBrush(fill);
    p.drawRect(x, y, w, h);
    p.fillRect(x + 1, y + 1, w - 1, 2, mark);
  };
  auto table = [&](int x, int y, int w, int h, int cols, int rows) {
    p.setBrush(fill);
    p.drawRect(x, y, w, h);
    for (int c = 1; c < cols; ++c)
      p.drawLine(x + c * w / cols, y, x + c * w / cols, y + h);
    for (int r = 1; r < rows; ++r)
      p.drawLine(x, y + r * h / rows, x + w, y + r * h / rows);
  };
  switch (button) {
  case 5: // diagram: two boxes joined
    box(1, 2, 7, 9);
    box(12, 8, 7, 9);
    p.drawLine(8, 6, 12, 12);
    break;
  case 6: // criteria grid
    table(1, 3, 18, 14, 3, 3);
    break;
  case 7: { // SQL text
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, n, n), Qt::AlignCenter, QStringLiteral("SQL"));
    break;
  }
  case 14: // the list of tables and views, with a plus
    table(1, 2, 12, 15, 1, 4);
    p.setPen(QPen(mark, 2));
    p.drawLine(16, 9, 16, 17);
    p.drawLine(12, 13, 20, 13);
    break;
  case 15: // boxes set in a row
    box(1, 4, 5, 8);
    box(8, 4, 5, 8);
    box(15, 4, 4, 8);
    p.drawLine(1, 16, 19, 16);
    break;
  case 16: // the grid filled again
    table(1, 1, 18, 12, 3, 2);
    p.drawLine(3, 17, 17, 17);
    p.drawLine(3, 17, 6, 15);
    p.drawLine(17, 17, 14, 15);
    break;
  }
  return QIcon(pm);
}

QString fqbdLines(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// The statement the data pane opens for the SQL pane's text. The grid
// writes rows back only when each column names its table alone, while the
// designer qualifies every column by owner and table; over one box of plain
// columns the qualifier says nothing, and the list goes without it.
QString fqbdGridStatement(const QueryDesign &design, const QString &text) {
  if (design.tables.size() != 1 || !design.joins.empty() || design.GroupMode || !design.tables.front().sAlias.isEmpty())
    return text;
  for (const QueryDesignRow &r : design.rows)
    if (!r.Alias.isEmpty() || r.GroupFunction != 0)
      return text;
  if (fqbdLines(text) != fqbdLines(ComposeSelect(design)))
    return text; // changed by hand: run as typed
  const QString lines = fqbdLines(text);
  const int from = int(lines.indexOf(QStringLiteral("\n FROM ")));
  if (from < 0)
    return text;
  QString list = lines.left(from);
  list.replace(design.tables.front().sName + QLatin1Char('.'), QString());
  return list + lines.mid(from);
}

} // namespace

fQBData::fQBData(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("fQBData"));
  setAttribute(Qt::WA_DeleteOnClose);
  buildUi();
  // F5 and Ctrl+E run the text from wherever the focus is in the window,
  // before the focused control sees them.
  qApp->installEventFilter(this);
}

fQBData::~fQBData() { qApp->removeEventFilter(this); }

QAction *fQBData::button(int n) const { return n >= 1 && n < buttons_.size() ? buttons_[n] : nullptr; }

QWidget *fQBData::buttonWidget(int n) const {
  QAction *a = button(n);
  return a ? tbar_->widgetForAction(a) : nullptr;
}

void fQBData::buildUi() {
  tbar_ = addToolBar(QStringLiteral("tbar"));
  tbar_->setObjectName(QStringLiteral("tbar"));
  tbar_->setMovable(false);
  struct Def {
    int n;
    QString tip, text;
    QStyle::StandardPixmap picture;
  };
  const auto none = QStyle::SP_CustomBase;
  const QString showHide = GetText(603);
  const Def defs[] = {{1, GetText(997), GetText(997), QStyle::SP_DialogCloseButton},
                      {3, GetText(16), GetText(16), QStyle::SP_FileDialogDetailedView},
                      {5, showHide + GetText(604), GetText(604), none},
                      {6, showHide + GetText(605), GetText(605), none},
                      {7, showHide + GetText(606), GetText(606), none},
                      {9, GetText(104), GetText(104), QStyle::SP_MediaPlay},
                      {10, GetText(609), GetText(609), QStyle::SP_DialogApplyButton},
                      {11, GetText(610), GetText(610), none},
                      {12, GetText(611), GetText(611), QStyle::SP_DialogResetButton},
                      {14, GetText(615), QStringLiteral("+ ") + GetText(618), none},
                      {15, GetText(686), QStringLiteral("Arrange"), none},
                      {16, GetText(687), GetText(687), none},
                      {18, GetText(2730), GetText(2730), QStyle::SP_DialogSaveButton}};
  buttons_.resize(kFqbdButtons + 1, nullptr);
  int next = 1;
  for (const Def &d : defs) {
    for (; next < d.n; ++next)
      if (next > 1)
        tbar_->addSeparator();
    QAction *a = tbar_->addAction(d.text);
    a->setToolTip(d.tip);
    a->setObjectName(QStringLiteral("tbar(%1)").arg(d.n));
    if (d.picture != none)
      a->setIcon(style()->standardIcon(d.picture));
    else if (d.n != 11)
      a->setIcon(fqbdPicture(d.n, palette()));
    buttons_[d.n] = a;
    next = d.n + 1;
  }
  buttons_[16]->setObjectName(QStringLiteral("FitGrid"));
  buttons_[18]->setObjectName(QStringLiteral("Export"));
  for (int n : {5, 6, 7, 11, 14})
    buttons_[n]->setCheckable(true);
  // Buttons with a picture show it alone; the others their text.
  tbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto *spacer = new QWidget(tbar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tbar_->addWidget(spacer);
  chkText_ = new QCheckBox(GetText(2729), tbar_);
  chkText_->setObjectName(QStringLiteral("chkTEXT"));
  chkText_->setToolTip(GetText(2729));
  chkText_->setChecked(INIbas::ReadSetting(AppSettingId::DefaultTextWindow).trimmed().toInt() != 0);
  tbar_->addWidget(chkText_);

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
  dataHolder_ = new QWidget(split_);
  dataHolder_->setObjectName(QStringLiteral("dataPane"));
  auto *dl = new QVBoxLayout(dataHolder_);
  dl->setContentsMargins(0, 0, 0, 0);
  split_->addWidget(diagram_);
  split_->addWidget(grid_);
  split_->addWidget(tSql_);
  split_->addWidget(dataHolder_);
  v->addWidget(split_, 1);
  setCentralWidget(central);
  picker_ = new TblView(central);
  picker_->hide();

  // Only the SQL text shows at start, over the data.
  diagram_->hide();
  grid_->hide();
  buttons_[5]->setChecked(false);
  buttons_[6]->setChecked(false);
  buttons_[7]->setChecked(true);

  diagram_->setColumnSource([this](const QString &object, bool isTable, QList<DiagramPane::Column> &out) {
    return fqbdColumns(db_, object, isTable, out);
  });
  connect(diagram_, &DiagramPane::designChanged, this, &fQBData::compose);
  connect(diagram_, &DiagramPane::rowsChanged, grid_, &CriteriaGrid::FillCriteriaGrid);
  connect(grid_, &CriteriaGrid::designChanged, this, &fQBData::compose);
  connect(grid_, &CriteriaGrid::columnUnticked, diagram_, &DiagramPane::SyncChecks);
  connect(picker_, &TblView::ItemSelected, this, &fQBData::pickerChosen);
  connect(picker_, &TblView::CloseClick, this, [this] {
    picker_->hide();
    buttons_[14]->setChecked(false);
  });
  connect(tSql_, &QPlainTextEdit::customContextMenuRequested, this, &fQBData::sqlMenu);
  connect(chkText_, &QCheckBox::toggled, this, [this](bool on) {
    if (data_)
      data_->chkTEXT()->setChecked(on);
  });

  auto on = [this](int n, auto fn) {
    connect(buttons_[n], &QAction::triggered, this, [this, fn] {
      if (busy_)
        return;
      // Every command first takes what is being typed in a cell.
      commitEditors();
      fn();
    });
  };
  on(1, [this] { close(); });
  on(3, [this] { queryProperties(); });
  for (int n : {5, 6, 7})
    on(n, [this, n] { togglePane(n); });
  on(9, [this] { ExecuteSql(false); });
  on(10, [this] { ExecuteSql(true); });
  on(11, [this] { toggleGrouping(); });
  on(12, [this] { clearResult(); });
  on(14, [this] { togglePicker(); });
  on(15, [this] { diagram_->AutoArrange(); });
  on(16, [this] { grid_->FillCriteriaGrid(); });
  on(18, [this] {
    if (data_ && !statement_.isEmpty())
      data_->tool(QStringLiteral("Export"))->trigger();
  });

  QString fontText;
  mainMod::ApplyFontSetting(FontSettingId::TSql, tSql_, fontText);
  newDataPane();
  resize(1000, 720);
  sharePanes();
  mainMod::CenterForm(this);
}

QString fQBData::oneLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text;
}

fQBData *OpenDataDesigner(QWidget *parent, const QString &database, const QString &objectName, int kind) {
  auto *w = new fQBData(parent);
  w->DBStuff(database, objectName, kind);
  w->show();
  return w;
}

void fQBData::DBStuff(const QString &db, const QString &objectName, int kind) {
  db_ = db;
  object_ = objectName;
  kind_ = kind;
  design_.props.oName = objectName;
  design_.props.bOptionEnab[0] = design_.props.bOptionEnab[1] = true;
  design_.props.IsGroup = false;
  design_.props.Extention = false;
  design_.props.ExtOpt = -1;
  setWindowTitle(mainMod::ReplaceTokens(GetText(635), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%")},
                                        {GetText(kind == 300 ? 510 : 511), objectName, db}));
  if (data_)
    data_->DBName(db_);

  QString owner, name;
  bObjDmo2::SplitOwnerName(objectName, owner, name);
  tSql_->setPlainText(QStringLiteral("SELECT * FROM ") +
                      tds::quoteOwnerName(owner.isEmpty() ? QStringLiteral("dbo") : owner, name).text());

  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  picker_->setCaption(GetText(618) + QLatin1Char('/') + GetText(619));
  picker_->InitString(GetText(618), GetText(619), GetText(404), GetText(617));
  picker_->Clear(0);
  picker_->Clear(1);
  try {
    auto database = fqbdDatabase(db);
    auto &tables = database->Tables();
    for (int i = 1; i <= tables.Count(); ++i) {
      auto t = tables.Item(i);
      if (!t->SystemObject())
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
    QApplication::beep();
    QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(),
                    GetText(1986) + QStringLiteral(": ") + QString::number(e.Number()) + QLatin1Char('\n') +
                        e.Description(),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("designerError"));
    box.exec();
    return;
  }
  QGuiApplication::restoreOverrideCursor();
}

void fQBData::compose() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  tSql_->setPlainText(ComposeSelect(design_));
  QGuiApplication::restoreOverrideCursor();
}

void fQBData::commitEditors() {
  grid_->CommitEditors();
  if (data_)
    data_->DataGrid()->commitOpenEditor();
}

void fQBData::togglePane(int n) {
  QWidget *panes[] = {diagram_, grid_, tSql_};
  QWidget *pane = panes[n - 5];
  pane->setVisible(pane->isHidden());
  buttons_[n]->setChecked(!pane->isHidden());
  sharePanes();
}

void fQBData::sharePanes() {
  // The shown panes and the data below them take equal shares.
  QWidget *panes[] = {diagram_, grid_, tSql_, dataHolder_};
  int shown = 0;
  for (QWidget *p : panes)
    shown += p->isHidden() ? 0 : 1;
  const int each = std::max(40, split_->height() > 0 ? split_->height() / std::max(1, shown) : 150);
  QList<int> sizes;
  for (QWidget *p : panes)
    sizes << (p->isHidden() ? 0 : each);
  split_->setSizes(sizes);
}

void fQBData::toggleGrouping() {
  const bool on = !design_.GroupMode;
  design_.SetGrouping(on);
  diagram_->SetGrouped(on);
  grid_->FillCriteriaGrid();
  compose();
  buttons_[11]->setChecked(on);
}

void fQBData::togglePicker() {
  if (picker_->isVisible()) {
    picker_->hide();
  } else {
    QWidget *c = centralWidget();
    picker_->move(std::max(0, c->width() - picker_->width() - 14), std::max(0, c->height() - picker_->height() - 14));
    picker_->show();
    picker_->raise();
    picker_->lst(picker_->CurrentItem() == 1 ? 1 : 0)->setFocus();
  }
  buttons_[14]->setChecked(picker_->isVisible());
}

void fQBData::pickerChosen(int item, int list) {
  const QString object = picker_->GetItem(item, list);
  if (!object.isEmpty())
    diagram_->AddObject(object, list == 0);
}

void fQBData::queryProperties() {
  // A query: no name, no encryption, no extension.
  design_.props.bOptionEnab[1] = false;
  fJoin dialog(this);
  dialog.ViewOptions(design_.props, true);
  dialog.exec();
  if (dialog.Cancelled())
    return;
  dialog.GetView(design_.props);
  compose();
}

bool fQBData::settleRows(const QString &question) {
  if (!data_)
    return true;
  data_->DataGrid()->commitOpenEditor();
  if (data_->commitAll())
    return true;
  QMessageBox ask(QMessageBox::Question, mainMod::ExeBaseName(),
                  QStringLiteral("Some changed rows could not be written (the server's message is on each).\n") +
                      question,
                  QMessageBox::Yes | QMessageBox::No, this);
  ask.setObjectName(QStringLiteral("confirmLoseRows"));
  ask.setDefaultButton(QMessageBox::No);
  return ask.exec() == QMessageBox::Yes;
}

bool fQBData::newDataPane() {
  // A pane that never opened anything serves as it is.
  if (data_ && data_->model()->columnCount() == 0 && !data_->isFetching() && statement_.isEmpty())
    return true;
  if (data_ && !settleRows(QStringLiteral("Drop these changes?")))
    return false;
  const bool hadFocus = data_ && data_->isAncestorOf(QApplication::focusWidget());
  // The old grid goes with its connection and its rows still arriving.
  delete data_.data();
  statement_.clear();
  auto *pane = new TableSet(dataHolder_);
  pane->setWindowFlags(Qt::Widget);
  pane->setAttribute(Qt::WA_DeleteOnClose, false);
  pane->setMinimumSize(0, 0);
  pane->tBar()->hide();
  pane->stBar()->setSizeGripEnabled(false);
  pane->DBName(db_);
  pane->TableName(QString());
  pane->chkTEXT()->setChecked(chkText_->isChecked());
  dataHolder_->layout()->addWidget(pane);
  pane->show();
  data_ = pane;
  if (hadFocus)
    pane->DataGrid()->setFocus();
  return true;
}

void fQBData::clearResult() {
  if (!busy_)
    newDataPane();
}

bool fQBData::Execute(const QString &sql) {
  if (busy_ || !newDataPane())
    return false;
  const bool focusHere = !QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget());
  busy_ = true;
  QPointer<TableSet> pane = data_;
  pane->SqlStatement(fqbdGridStatement(design_, sql));
  pane->Execute(); // its hourglass, and its errors shown
  busy_ = false;
  if (!pane || pane->ErrReturned())
    return false;
  statement_ = sql;
  setWindowTitle(oneLine(sql));
  if (focusHere)
    pane->DataGrid()->setFocus();
  return true;
}

bool fQBData::runLong(const std::function<void()> &body, qint32 &number, QString &description) {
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

bool fQBData::ExecuteSql(bool testOnly) {
  if (busy_)
    return false;
  if (!testOnly && !newDataPane())
    return false;
  const QString text = tSql_->toPlainText();
  if (text.trimmed().isEmpty()) {
    if (testOnly) {
      QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(), GetText(685), QMessageBox::Ok, this);
      box.setObjectName(QStringLiteral("designerVerified"));
      box.exec();
    }
    return true;
  }
  if (!testOnly)
    return Execute(text);
  qint32 number = 0;
  QString description;
  const QString db = db_;
  const bool ok = runLong(
      [db, text] { fqbdDatabase(db)->ExecuteImmediate(tds::Sql::fromUserBatch(text), 8); }, number, description);
  QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(), ok ? GetText(685) : description, QMessageBox::Ok,
                  this);
  box.setObjectName(ok ? QStringLiteral("designerVerified") : QStringLiteral("designerError"));
  box.exec();
  return ok;
}

void fQBData::saveQuery() {
  cOpen dialog;
  dialog.Title = GetText(912);
  dialog.Def_Dir = INIbas::GetUserSqlFolder();
  dialog.Filter = QStringLiteral("SQL files (*.Sql)") + QChar(0) + QStringLiteral("*.Sql");
  dialog.formHwnd = this;
  dialog.f_Name = object_ + QStringLiteral(".Sql");
  dialog.Do_Save();
  if (dialog.ErrCode != 0 || dialog.FullPath.isEmpty())
    return;
  const QString path = fQB::SqlFilePath(dialog.FullPath);
  // The dialog asked about the name it showed; the changed extension may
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
  if (!ok) {
    QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(),
                    GetText(1986) + QStringLiteral(": ") + QString::number(file.error()) + QStringLiteral(" - ") +
                        file.errorString(),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("designerError"));
    box.exec();
  }
}

void fQBData::sqlMenu(const QPoint &at) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("sqlMenu"));
  QAction *copy = menu.addAction(GetText(1932));
  QAction *all = menu.addAction(GetText(1930));
  menu.addSeparator();
  QAction *save = menu.addAction(GetText(102));
  QAction *chosen = menu.exec(tSql_->mapToGlobal(at));
  if (chosen == copy) {
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(tSql_->textCursor().selectedText());
  } else if (chosen == all) {
    tSql_->selectAll();
  } else if (chosen == save) {
    saveQuery();
  }
}

void fQBData::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  if (picker_ && picker_->isVisible()) {
    QWidget *c = centralWidget();
    if (picker_->x() + picker_->width() > c->width() || picker_->y() + picker_->height() > c->height())
      picker_->move(std::max(0, c->width() - picker_->width() - 7), std::max(0, c->height() - picker_->height() - 7));
  }
}

bool fQBData::eventFilter(QObject *obj, QEvent *event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::FocusIn &&
      type != QEvent::Close)
    return QMainWindow::eventFilter(obj, event);
  auto *w = qobject_cast<QWidget *>(obj);
  if (!w || w->window() != this)
    return QMainWindow::eventFilter(obj, event);
  if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(event);
    const bool run = (key->key() == Qt::Key_F5 && key->modifiers() == Qt::NoModifier) ||
                     (key->key() == Qt::Key_E && key->modifiers() == Qt::ControlModifier);
    if (run) {
      event->accept();
      // From the loop, not from inside the key's delivery: the run replaces
      // the data pane that may hold the focus.
      if (type == QEvent::KeyPress)
        QMetaObject::invokeMethod(buttons_[9], &QAction::trigger, Qt::QueuedConnection);
      return true;
    }
    // The data pane is a grid window set in this one: Esc that its grid
    // left alone does not close it.
    if (type == QEvent::KeyPress && key->key() == Qt::Key_Escape && data_ && w == data_.data())
      return true;
  } else if (type == QEvent::Close && data_ && w == data_.data()) {
    event->ignore();
    return true;
  } else if (type == QEvent::FocusIn && (w == picker_ || picker_->isAncestorOf(w))) {
    grid_->CommitEditors();
  }
  return QMainWindow::eventFilter(obj, event);
}

void fQBData::closeEvent(QCloseEvent *event) {
  if (busy_) {
    event->ignore();
    return;
  }
  grid_->CommitEditors();
  if (!settleRows(QStringLiteral("Close and lose these changes?"))) {
    event->ignore();
    return;
  }
  event->accept();
}

} // namespace query
