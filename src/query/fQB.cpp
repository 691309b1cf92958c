#include "fQB.h"

#include "CriteriaGrid.h"
#include "DiagramPane.h"
#include "DmoQueryResults.h"
#include "DmoScriptGenerator.h"
#include "INIbas.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "SelectComposer.h"
#include "SelectReader.h"
#include "SqlQuote.h"
#include "TableBox.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "cOpen.h"
#include "fJoin.h"
#include "fLista.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace query {

namespace {

std::shared_ptr<SQLDMO::Database> fqbDatabase(const QString &db) {
  auto server = host::current()->server();
  if (!server)
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server object is not connected"));
  return server->Databases().Item(db);
}

// The columns of a table or view; false when it is gone.
bool fqbColumns(const QString &db, const QString &object, bool isTable, QList<DiagramPane::Column> &out) {
  const QStringList parts = SplitBracketed(object);
  const QString owner = parts.size() > 1 ? parts.first() : QString();
  const QString name = parts.last();
  try {
    auto database = fqbDatabase(db);
    if (isTable) {
      // Read afresh: the list the picker shows may be older than the table.
      auto &tables = database->Tables();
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

const int kFqbButtons = 18;

} // namespace

fQB::fQB(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("fQB"));
  setAttribute(Qt::WA_DeleteOnClose);
  buildUi();
}

fQB::~fQB() = default;

QAction *fQB::button(int n) const { return n >= 1 && n < buttons_.size() ? buttons_[n] : nullptr; }

QWidget *fQB::buttonWidget(int n) const {
  QAction *a = button(n);
  return a ? tbar_->widgetForAction(a) : nullptr;
}

void fQB::buildUi() {
  tbar_ = addToolBar(QStringLiteral("tbar"));
  tbar_->setObjectName(QStringLiteral("tbar"));
  tbar_->setMovable(false);
  tbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Buttons by position; the others are separators.
  struct Def {
    int n;
    QString tip, text;
  };
  const QString showHide = mainMod::GetText(603);
  const Def defs[] = {{1, mainMod::GetText(997), mainMod::GetText(997)},
                      {3, mainMod::GetText(601), mainMod::GetText(601)},
                      {4, mainMod::GetText(16), mainMod::GetText(16)},
                      {6, showHide + mainMod::GetText(604), mainMod::GetText(604)},
                      {7, showHide + mainMod::GetText(605), mainMod::GetText(605)},
                      {8, showHide + mainMod::GetText(606), mainMod::GetText(606)},
                      {9, showHide + mainMod::GetText(607), mainMod::GetText(607)},
                      {11, mainMod::GetText(608), mainMod::GetText(608)},
                      {12, mainMod::GetText(609), mainMod::GetText(609)},
                      {13, mainMod::GetText(610), mainMod::GetText(610)},
                      {14, mainMod::GetText(611), mainMod::GetText(611)},
                      {16, mainMod::GetText(615), QStringLiteral("+ ") + mainMod::GetText(618)},
                      {17, mainMod::GetText(686), QStringLiteral("Arrange")},
                      {18, mainMod::GetText(687), mainMod::GetText(687)}};
  buttons_.resize(kFqbButtons + 1, nullptr);
  int next = 1;
  for (const Def &d : defs) {
    for (; next < d.n; ++next)
      if (next > 1)
        tbar_->addSeparator();
    QAction *a = tbar_->addAction(d.text);
    a->setToolTip(d.tip);
    a->setObjectName(QStringLiteral("tbar(%1)").arg(d.n));
    buttons_[d.n] = a;
    next = d.n + 1;
  }
  for (int n : {6, 7, 8, 9, 13, 16})
    buttons_[n]->setCheckable(true);
  // Pictures where the style has one; the tooltips name every button.
  const std::pair<int, QStyle::StandardPixmap> pictures[] = {
      {1, QStyle::SP_DialogCloseButton}, {3, QStyle::SP_DialogSaveButton},
      {4, QStyle::SP_FileDialogDetailedView}, {11, QStyle::SP_MediaPlay},
      {12, QStyle::SP_DialogApplyButton},  {14, QStyle::SP_DialogResetButton}};
  for (const auto &[n, pixmap] : pictures)
    buttons_[n]->setIcon(style()->standardIcon(pixmap));
  tbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto *spacer = new QWidget(tbar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tbar_->addWidget(spacer);
  tOwner_ = new QLineEdit(tbar_);
  tOwner_->setObjectName(QStringLiteral("tOwner"));
  tOwner_->setReadOnly(true);
  tOwner_->setMaximumWidth(180);
  QPalette grey = tOwner_->palette();
  grey.setColor(QPalette::Base, grey.color(QPalette::Window));
  tOwner_->setPalette(grey);
  tbar_->addWidget(tOwner_);
  cmdOwner_ = new QToolButton(tbar_);
  cmdOwner_->setObjectName(QStringLiteral("cmdOwner"));
  cmdOwner_->setText(QStringLiteral("..."));
  cmdOwner_->setToolTip(mainMod::GetText(256));
  tbar_->addWidget(cmdOwner_);

  auto *central = new QWidget(this);
  auto *v = new QVBoxLayout(central);
  v->setContentsMargins(2, 2, 2, 2);
  notice_ = new QLabel(central);
  notice_->setObjectName(QStringLiteral("lblNotice"));
  notice_->setWordWrap(true);
  notice_->setFrameShape(QFrame::StyledPanel);
  notice_->hide();
  v->addWidget(notice_);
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
  result_ = new QTableWidget(split_);
  result_->setObjectName(QStringLiteral("flexG(1)"));
  result_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  split_->addWidget(diagram_);
  split_->addWidget(grid_);
  split_->addWidget(tSql_);
  split_->addWidget(result_);
  v->addWidget(split_, 1);
  setCentralWidget(central);
  picker_ = new TblView(central);
  picker_->hide();
  picker_->installEventFilter(this);

  // The diagram and the SQL text show at start; the grid and the result too,
  // the window being a designer first.
  grid_->show();
  result_->hide();
  buttons_[6]->setChecked(true);
  buttons_[7]->setChecked(true);
  buttons_[8]->setChecked(true);
  buttons_[9]->setChecked(false);

  diagram_->setColumnSource(
      [this](const QString &object, bool isTable, QList<DiagramPane::Column> &out) {
        return fqbColumns(db_, object, isTable, out);
      });
  connect(diagram_, &DiagramPane::designChanged, this, &fQB::compose);
  connect(diagram_, &DiagramPane::rowsChanged, grid_, &CriteriaGrid::FillCriteriaGrid);
  connect(grid_, &CriteriaGrid::designChanged, this, &fQB::compose);
  connect(grid_, &CriteriaGrid::columnUnticked, diagram_, &DiagramPane::SyncChecks);
  connect(picker_, &TblView::ItemSelected, this, &fQB::pickerChosen);
  connect(picker_, &TblView::CloseClick, this, [this] {
    picker_->hide();
    buttons_[16]->setChecked(false);
  });
  connect(tSql_, &QPlainTextEdit::customContextMenuRequested, this, &fQB::sqlMenu);
  connect(cmdOwner_, &QToolButton::clicked, this, &fQB::chooseOwner);

  auto on = [this](int n, auto fn) {
    connect(buttons_[n], &QAction::triggered, this, [this, fn] {
      grid_->CommitEditors();
      fn();
    });
  };
  on(1, [this] { close(); });
  on(3, [this] { SaveView(); });
  on(4, [this] { viewProperties(); });
  for (int n : {6, 7, 8, 9})
    on(n, [this, n] { togglePane(n); });
  on(11, [this] { ExecuteSql(false); });
  on(12, [this] { ExecuteSql(true); });
  on(13, [this] { toggleGrouping(); });
  on(14, [this] {
    result_->clear();
    result_->setRowCount(1);
    result_->setColumnCount(1);
  });
  on(16, [this] { togglePicker(); });
  on(17, [this] { diagram_->AutoArrange(); });
  on(18, [this] { grid_->FillCriteriaGrid(); });

  // The fonts chosen in the preferences.
  QString fontText;
  mainMod::ApplyFontSetting(FontSettingId::TSql, tSql_, fontText);
  mainMod::ApplyFontSetting(FontSettingId::Grid, result_, fontText);
  resize(1000, 720);
  split_->setSizes({300, 150, 120, 110});
  compose();
}

void fQB::setCaption() {
  setWindowTitle(mainMod::GetText(existing_ ? 511 : 600) + QStringLiteral(" DB: [") + db_ + QStringLiteral("] ") +
                 tds::quoteOwnerName(owner_, viewName_).text());
}

void fQB::showOwner() {
  tOwner_->setText(mainMod::ReplaceTokens(mainMod::GetText(258), {QStringLiteral("1%")}, {owner_}));
  tOwner_->setToolTip(owner_);
}

void fQB::DBStuff(const QString &db, const QString &view) {
  db_ = db;
  viewName_ = view;
  design_.props.oName = view;
  design_.props.bOptionEnab[0] = design_.props.bOptionEnab[1] = true;
  design_.props.IsGroup = false;
  design_.props.Extention = false;
  design_.props.ExtOpt = -1;
  owner_ = bObjDmo::GetNewObjectOwner(db);
  if (owner_.isEmpty())
    owner_ = QStringLiteral("dbo");
  setCaption();
  showOwner();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  picker_->setCaption(mainMod::GetText(618) + QLatin1Char('/') + mainMod::GetText(619));
  picker_->InitString(mainMod::GetText(618), mainMod::GetText(619), mainMod::GetText(404), mainMod::GetText(617));
  picker_->Clear(0);
  picker_->Clear(1);
  try {
    auto database = fqbDatabase(db);
    auto &tables = database->Tables();
    for (int i = 1; i <= tables.Count(); ++i) {
      auto t = tables.Item(i);
      picker_->AddItem(BracketOwnerName(t->Owner(), t->Name()), 0);
    }
    auto &views = database->Views();
    for (int i = 1; i <= views.Count(); ++i) {
      auto w = views.Item(i);
      if (!w->SystemObject())
        picker_->AddItem(BracketOwnerName(w->Owner(), w->Name()), 1);
    }
  } catch (const SQLDMO::Error &e) {
    QGuiApplication::restoreOverrideCursor();
    showError(e.Number(), e.Description());
    return;
  }
  QGuiApplication::restoreOverrideCursor();
}

bool fQB::OpenView(const QString &db, const QString &ownerDotName) {
  // [owner].[name] as the designer writes it, or owner.name as the explorer
  // lists it (split at the first point).
  QString owner = QStringLiteral("dbo"), name = ownerDotName;
  if (ownerDotName.startsWith(QLatin1Char('['))) {
    const QStringList parts = SplitBracketed(ownerDotName);
    owner = parts.size() > 1 ? parts.first() : owner;
    name = parts.last();
  } else if (const int dot = ownerDotName.indexOf(QLatin1Char('.')); dot > 0) {
    owner = ownerDotName.left(dot);
    name = ownerDotName.mid(dot + 1);
  }
  DBStuff(db, name);
  owner_ = owner;
  existing_ = true;
  cmdOwner_->setEnabled(false);
  setCaption();
  showOwner();
  QString text;
  qint32 number = 0;
  QString description;
  const QString dbName = db;
  auto found = std::make_shared<QString>();
  if (!runLong(
          [dbName, owner, name, found] {
            auto &views = fqbDatabase(dbName)->Views();
            views.Refresh();
            *found = views.Item(name, owner)->Text();
          },
          number, description)) {
    showError(number, description);
    return false;
  }
  text = *found;
  const bool encrypted =
      text.trimmed().isEmpty() || text.trimmed() == SQLDMO::ScriptGenerator::encryptedComment();
  ViewText parts2;
  QString reason;
  QueryDesign read;
  bool readable = SplitViewText(text, parts2);
  if (!readable)
    reason = encrypted ? QStringLiteral("the view is encrypted: its text cannot be read")
                       : QStringLiteral("the text does not begin as a view's definition");
  else
    readable = ReadSelect(parts2.select, read, reason);
  if (readable) {
    design_.tables = read.tables;
    design_.joins = read.joins;
    design_.rows = read.rows;
    design_.GroupMode = read.GroupMode;
    const cViewPrp keep = design_.props;
    design_.props = read.props;
    design_.props.oName = keep.oName;
    design_.props.bOptionEnab[0] = design_.props.bOptionEnab[1] = true;
    design_.props.bOption[1] = parts2.encrypted;
    loadedEncrypted_ = parts2.encrypted;
    QString missing;
    if (!diagram_->BuildFromDesign(missing)) {
      readable = false;
      reason = missing + QStringLiteral(" is not in the database any more.");
      design_ = QueryDesign();
    }
  }
  if (readable) {
    buttons_[13]->setChecked(design_.GroupMode);
    grid_->FillCriteriaGrid();
    compose();
  } else {
    // Shown as it is: the designer cannot draw it and must not rewrite it.
    sqlOnly_ = true;
    diagram_->setLocked(true);
    grid_->setEnabled(false);
    for (int n : {4, 6, 7, 13, 16, 17, 18})
      buttons_[n]->setEnabled(false);
    loadedEncrypted_ = encrypted || parts2.encrypted;
    design_.props.bOption[1] = loadedEncrypted_;
    tSql_->setPlainText(SplitViewText(text, parts2) ? parts2.select : text);
    notice_->setText(QStringLiteral("This view cannot be shown as a diagram (%1). Its SQL is shown alone; it is "
                                    "saved only when the text is changed.")
                         .arg(reason));
    notice_->show();
    diagram_->hide();
    grid_->hide();
    buttons_[6]->setChecked(false);
    buttons_[7]->setChecked(false);
  }
  savedText_ = tSql_->toPlainText();
  return true;
}

void fQB::compose() {
  if (sqlOnly_)
    return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  tSql_->setPlainText(ComposeSelect(design_));
  QGuiApplication::restoreOverrideCursor();
}

void fQB::togglePane(int n) {
  QWidget *panes[] = {diagram_, grid_, tSql_, result_};
  QWidget *pane = panes[n - 6];
  pane->setVisible(!pane->isVisible());
  buttons_[n]->setChecked(pane->isVisible());
}

void fQB::toggleGrouping() {
  if (sqlOnly_)
    return;
  const bool on = !design_.GroupMode;
  design_.SetGrouping(on);
  diagram_->SetGrouped(on);
  grid_->FillCriteriaGrid();
  compose();
  buttons_[13]->setChecked(on);
}

void fQB::togglePicker() {
  if (picker_->isVisible()) {
    picker_->hide();
  } else {
    QWidget *c = centralWidget();
    picker_->move(std::max(0, c->width() - picker_->width() - 14), std::max(0, c->height() - picker_->height() - 14));
    picker_->show();
    picker_->raise();
    picker_->lst(picker_->CurrentItem() == 1 ? 1 : 0)->setFocus();
  }
  buttons_[16]->setChecked(picker_->isVisible());
}

void fQB::pickerChosen(int item, int list) {
  const QString object = picker_->GetItem(item, list);
  if (object.isEmpty() || sqlOnly_)
    return;
  diagram_->AddObject(object, list == 0);
}

void fQB::viewProperties() {
  fJoin dialog(this);
  dialog.ViewOptions(design_.props, false);
  dialog.exec();
  if (dialog.Cancelled())
    return;
  dialog.GetView(design_.props);
  compose();
}

void fQB::chooseOwner() {
  fLista list(this);
  list.LoadPossibleOwnerList(db_, owner_, viewName_, 511);
  list.exec();
  if (list.Confirm() && !list.ModifiedOwner().isEmpty()) {
    owner_ = list.ModifiedOwner();
    showOwner();
    setCaption();
  }
}

bool fQB::runLong(const std::function<void()> &body, qint32 &number, QString &description) {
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

void fQB::showError(qint32 number, const QString &description) {
  QApplication::beep();
  QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(),
                  mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') +
                      description,
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("designerError"));
  box.exec();
}

bool fQB::ExecuteSql(bool testOnly) {
  if (busy_)
    return false;
  if (!testOnly) {
    result_->clear();
    result_->setRowCount(1);
    result_->setColumnCount(1);
    result_->horizontalHeader()->hide();
  }
  const QString text = tSql_->toPlainText();
  qint32 number = 0;
  QString description;
  bool ok = true;
  SQLDMO::QueryResultsPtr results;
  if (!text.trimmed().isEmpty()) {
    const QString db = db_;
    auto out = std::make_shared<SQLDMO::QueryResultsPtr>();
    ok = runLong(
        [db, text, testOnly, out] {
          auto database = fqbDatabase(db);
          if (testOnly)
            database->ExecuteImmediate(tds::Sql::fromUserBatch(text), 8);
          else
            *out = database->ExecuteWithResults(tds::Sql::fromUserBatch(text));
        },
        number, description);
    results = *out;
  }
  if (!ok) {
    QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(), description, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("designerError"));
    box.exec();
    return false;
  }
  if (testOnly) {
    QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(), mainMod::GetText(685), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("designerVerified"));
    box.exec();
  } else if (results) {
    fillResult(results);
  }
  return true;
}

void fQB::fillResult(const std::shared_ptr<SQLDMO::QueryResults> &results) {
  if (!results || results->ResultSets() == 0)
    return;
  results->SetCurrentResultSet(1);
  const int columns = results->Columns(), rows = results->Rows();
  result_->setUpdatesEnabled(false);
  result_->clear();
  result_->setColumnCount(columns);
  QStringList headers;
  for (int c = 1; c <= columns; ++c)
    headers << results->ColumnName(c);
  result_->setHorizontalHeaderLabels(headers);
  result_->horizontalHeader()->show();
  const int shown = std::min(rows, 100);
  result_->setRowCount(std::max(1, shown));
  for (int r = 1; r <= shown; ++r)
    for (int c = 1; c <= columns; ++c)
      result_->setItem(r - 1, c - 1, new QTableWidgetItem(results->IsNull(r, c) ? QString() : results->GetColumnString(r, c)));
  result_->setUpdatesEnabled(true);
  result_->scrollToTop();
  // The rows are what the window is for once run: the pane shows.
  if (!result_->isVisible()) {
    result_->show();
    buttons_[9]->setChecked(true);
  }
  QList<int> sizes = split_->sizes();
  if (sizes.value(3) < 60) {
    // The pane was squeezed shut while hidden: the panes share the height.
    const int each = std::max(60, split_->height() / std::max(1, int(sizes.size())));
    for (int &s : sizes)
      s = each;
    split_->setSizes(sizes);
  }
}

void fQB::SaveView() {
  if (busy_)
    return;
  const QString text = tSql_->toPlainText();
  const bool unchanged =
      NormalizedSql(text) == NormalizedSql(savedText_) && design_.props.bOption[1] == loadedEncrypted_;
  // Nothing to save: a view is never written again as it was.
  if ((saved_ || existing_) && unchanged) {
    QApplication::beep();
    return;
  }
  const QString db = db_, owner = owner_, name = viewName_;
  bool alter = existing_ || saved_;
  qint32 number = 0;
  QString description;
  if (!alter) {
    auto exists = std::make_shared<bool>(false);
    if (!runLong(
            [db, owner, name, exists] {
              auto &views = fqbDatabase(db)->Views();
              views.Refresh();
              *exists = views.Contains(name, owner);
            },
            number, description)) {
      showError(number, description);
      return;
    }
    if (*exists) {
      QMessageBox ask(QMessageBox::Question, mainMod::ExeBaseName(),
                      QStringLiteral("%1 already exists in database %2.\nReplace it with this view?")
                          .arg(tds::quoteOwnerName(owner, name).text(), tds::quoteName(db).text()),
                      QMessageBox::Yes | QMessageBox::No, this);
      ask.setObjectName(QStringLiteral("confirmReplace"));
      ask.setDefaultButton(QMessageBox::No);
      if (ask.exec() != QMessageBox::Yes)
        return;
      alter = true;
    }
  }
  // The statement is the user's text under a head of our own.
  const QString tail = QStringLiteral("\r\n") +
                       (design_.props.bOption[1] ? QStringLiteral(" WITH ENCRYPTION ") : QString()) +
                       QStringLiteral("AS\r\n") + text;
  const tds::Sql sql = (alter ? "ALTER VIEW "_sql : "CREATE VIEW "_sql) + tds::quoteOwnerName(owner, name) +
                       tds::Sql::fromUserBatch(tail);
  if (!runLong([db, sql] { fqbDatabase(db)->ExecuteImmediate(sql); }, number, description)) {
    showError(number, description);
    return;
  }
  saved_ = true;
  existing_ = true;
  savedText_ = text;
  loadedEncrypted_ = design_.props.bOption[1];
  setCaption();
  host::current()->objectsChanged(db_, host::Objects::Views, name);
}

QString fQB::SqlFilePath(const QString &chosen) {
  const QFileInfo info(chosen);
  const QString file = info.fileName();
  const int dot = file.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? file.left(dot) : file;
  const QString folder = chosen.left(chosen.size() - file.size());
  return folder + base + QStringLiteral(".Sql");
}

void fQB::SaveQuery() {
  cOpen dialog;
  dialog.Title = mainMod::GetText(912);
  dialog.Def_Dir = INIbas::GetUserSqlFolder();
  dialog.Filter = QStringLiteral("SQL files (*.Sql)") + QChar(0) + QStringLiteral("*.Sql");
  dialog.formHwnd = this;
  dialog.f_Name = viewName_ + QStringLiteral(".Sql");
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
  if (!ok) {
    QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(),
                    mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(file.error()) +
                        QStringLiteral(" - ") + file.errorString(),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("designerError"));
    box.exec();
  }
}

void fQB::sqlMenu(const QPoint &at) {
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
    SaveQuery();
  }
}

void fQB::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  if (picker_ && picker_->isVisible()) {
    QWidget *c = centralWidget();
    if (picker_->x() + picker_->width() > c->width() || picker_->y() + picker_->height() > c->height())
      picker_->move(std::max(0, c->width() - picker_->width() - 7), std::max(0, c->height() - picker_->height() - 7));
  }
}

bool fQB::eventFilter(QObject *obj, QEvent *event) {
  if (obj == picker_ && event->type() == QEvent::FocusIn)
    grid_->CommitEditors();
  return QMainWindow::eventFilter(obj, event);
}

void fQB::closeEvent(QCloseEvent *event) {
  if (busy_) {
    event->ignore();
    return;
  }
  grid_->CommitEditors();
  if (!viewName_.isEmpty())
    host::current()->objectsChanged(db_, host::Objects::Views, viewName_);
  event->accept();
}

} // namespace query
