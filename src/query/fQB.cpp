/*
 * A designer window that composes a view's SELECT, runs it and writes it to the server. DBStuff
 * starts a new view; OpenView builds on it, fetches the stored text and either rebuilds diagram
 * and grid from it or falls back to the SQL alone. ExecuteSql and SaveView both work from the text
 * in the SQL pane, not from the design. What was last loaded or saved is kept in savedText_ and
 * loadedEncrypted_, and SaveView compares against these to tell whether there is anything to
 * write. Server work goes through runLong, which hands back an error number and description.
 */
#include "fQB.h"

#include "CriteriaGrid.h"
#include "DiagramPane.h"
#include "DmoQueryResults.h"
#include "DmoScriptGenerator.h"
#include "SQLServer.h"
#include "SelectReader.h"
#include "SqlQuote.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "fLista.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace query {

// A box's columns are read afresh: the list the picker shows may be older
// than the table.
fQB::fQB(QWidget *parent)
    : DesignerWindow({.buttonCount = 18, .close = 1, .properties = 4, .firstPane = 6, .panes = 4, .run = 11,
                      .check = 12, .grouping = 13, .clear = 14, .picker = 16, .arrange = 17, .fitGrid = 18,
                      .query = false, .rereadColumns = true, .systemTables = true},
                     parent) {
  setObjectName(QStringLiteral("fQB"));
  buildUi();
}

fQB::~fQB() = default;

void fQB::buildUi() {
  using mainMod::GetText;
  const QString showHide = GetText(603);
  // The numbers must agree with those given to the base constructor. Buttons 6 to 9 stand for the
  // diagram, grid, SQL and result panes, in the order of the splitter.
  buildToolbar({{1, GetText(997), GetText(997), QStyle::SP_DialogCloseButton},
                {3, GetText(601), GetText(601), QStyle::SP_DialogSaveButton},
                {4, GetText(16), GetText(16), QStyle::SP_FileDialogDetailedView},
                {6, showHide + GetText(604), GetText(604)},
                {7, showHide + GetText(605), GetText(605)},
                {8, showHide + GetText(606), GetText(606)},
                {9, showHide + GetText(607), GetText(607)},
                {11, GetText(608), GetText(608), QStyle::SP_MediaPlay},
                {12, GetText(609), GetText(609), QStyle::SP_DialogApplyButton},
                {13, GetText(610), GetText(610)},
                {14, GetText(611), GetText(611), QStyle::SP_DialogResetButton},
                {16, GetText(615), QStringLiteral("+ ") + GetText(618)},
                {17, GetText(686), QStringLiteral("Arrange")},
                {18, GetText(687), GetText(687)}},
               {});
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
  cmdOwner_->setToolTip(GetText(256));
  tbar_->addWidget(cmdOwner_);

  QVBoxLayout *v = buildBody([this](QSplitter *split) {
    result_ = new QTableWidget(split);
    result_->setObjectName(QStringLiteral("flexG(1)"));
    result_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return result_;
  });
  notice_ = new QLabel(centralWidget());
  notice_->setObjectName(QStringLiteral("lblNotice"));
  notice_->setWordWrap(true);
  notice_->setFrameShape(QFrame::StyledPanel);
  notice_->hide();
  v->insertWidget(0, notice_);
  picker_->installEventFilter(this);

  // The diagram and the SQL text show at start; the grid and the result too,
  // the window being a designer first.
  grid_->show();
  // The result pane starts hidden with button 9 unchecked; fillResult shows it when a run brings a
  // result set.
  result_->hide();
  buttons_[6]->setChecked(true);
  buttons_[7]->setChecked(true);
  buttons_[8]->setChecked(true);
  buttons_[9]->setChecked(false);

  connect(cmdOwner_, &QToolButton::clicked, this, &fQB::chooseOwner);
  onButton(3, [this] { SaveView(); });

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

// Starts a new view under the owner the server gives new objects, or dbo when that comes back
// empty. OpenView calls this too and then replaces the owner.
void fQB::DBStuff(const QString &db, const QString &view) {
  startDesign(db, view);
  viewName_ = view;
  owner_ = bObjDmo::GetNewObjectOwner(db);
  if (owner_.isEmpty())
    owner_ = QStringLiteral("dbo");
  setCaption();
  showOwner();
  fillPicker();
}

// Returns false only when the server cannot deliver the text. Text that cannot be turned into a
// diagram still returns true, with the window in SQL-only mode and the reason in the notice.
bool fQB::OpenView(const QString &db, const QString &ownerDotName) {
  // [owner].[name] as the designer writes it, or owner.name as the explorer
  // lists it (split at the first point).
  QString owner = QStringLiteral("dbo"), name = ownerDotName;
  if (ownerDotName.startsWith(QLatin1Char('['))) {
    const QStringList parts = SplitBracketed(ownerDotName);
    owner = parts.size() > 1 ? parts.first() : owner;
    name = parts.last();
  } else if (const int dot = ownerDotName.indexOf(QLatin1Char('.')); dot > 0) {
    // Only the first point splits, so dbo.my.view gives owner dbo and name my.view. Without a
    // point the owner stays dbo.
    owner = ownerDotName.left(dot);
    name = ownerDotName.mid(dot + 1);
  }
  // This must come before the owner is set, because DBStuff overwrites owner_ with the default for
  // new objects; caption and owner box are then refreshed.
  DBStuff(db, name);
  owner_ = owner;
  existing_ = true;
  // An existing view is saved with ALTER VIEW, which must name the owner it already has.
  cmdOwner_->setEnabled(false);
  setCaption();
  showOwner();
  QString text;
  qint32 number = 0;
  QString description;
  const QString dbName = db;
  // The work captures copies and a shared result, so it touches neither this window's members nor
  // locals of this call.
  auto found = std::make_shared<QString>();
  if (!runLong(
          [dbName, owner, name, found] {
            auto &views = serverDatabase(dbName)->Views();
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
    // The SELECT carries neither the view's name nor its encryption. The name is therefore kept
    // from the old properties, and the encryption flag comes from the head that SplitViewText took
    // off.
    const cViewPrp keep = design_.props;
    design_.props = read.props;
    design_.props.oName = keep.oName;
    design_.props.bOptionEnab[0] = design_.props.bOptionEnab[1] = true;
    design_.props.bOption[1] = parts2.encrypted;
    loadedEncrypted_ = parts2.encrypted;
    QString missing;
    // A table that has since been dropped makes this fail. The design is then emptied and readable
    // cleared, so the test below takes the SQL-only branch.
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
    // Properties, the diagram and grid panes, grouping, picker, arrange and fit grid all need a
    // design. Save, run, check and clear stay available.
    for (int n : {4, 6, 7, 13, 16, 17, 18})
      buttons_[n]->setEnabled(false);
    loadedEncrypted_ = encrypted || parts2.encrypted;
    design_.props.bOption[1] = loadedEncrypted_;
    // Where the head can be split off only the SELECT is shown, because SaveView puts its own head
    // before the pane's text.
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
  // Read back from the pane after it was filled, so that the designer's own composing or a change
  // of line ends does not count as an edit.
  savedText_ = tSql_->toPlainText();
  return true;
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

// Leaves a single blank cell rather than a table without rows and columns.
void fQB::clearResult() {
  result_->clear();
  result_->setRowCount(1);
  result_->setColumnCount(1);
}

// With testOnly the text is only checked and the result pane stays untouched. Otherwise the old
// result is cleared first, so a failed run leaves no stale rows; blank text counts as success.
bool fQB::ExecuteSql(bool testOnly) {
  if (busy_)
    return false;
  if (testOnly)
    return checkSql();
  clearResult();
  result_->horizontalHeader()->hide();
  const QString text = tSql_->toPlainText();
  if (text.trimmed().isEmpty())
    return true;
  qint32 number = 0;
  QString description;
  const QString db = db_;
  auto out = std::make_shared<SQLDMO::QueryResultsPtr>();
  if (!runLong([db, text, out] { *out = serverDatabase(db)->ExecuteWithResults(tds::Sql::fromUserBatch(text)); },
               number, description)) {
    tell(description, QStringLiteral("designerError"));
    return false;
  }
  if (*out)
    fillResult(*out);
  return true;
}

// Shows the first result set only, and at most 100 of its rows: 250 rows give 100, and none still
// gives one blank row under the headers. Result rows and columns count from 1, table cells from 0,
// hence the - 1.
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
  // Index 3 is the result pane. At a height of 600 four panes get 150 each; at 200 the share of 50
  // is raised to 60.
  if (sizes.value(3) < 60) {
    // The pane was squeezed shut while hidden: the panes share the height.
    const int each = std::max(60, split_->height() / std::max(1, int(sizes.size())));
    for (int &s : sizes)
      s = each;
    split_->setSizes(sizes);
  }
}

// Writes the pane's text as a view, with CREATE for a new one and ALTER for one known to exist.
// Changing only the encryption option counts as a change too.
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
  // A new view may meet one of the same name and owner on the server. It is replaced only after a
  // Yes, and then by ALTER VIEW, since CREATE VIEW would fail.
  if (!alter) {
    auto exists = std::make_shared<bool>(false);
    if (!runLong(
            [db, owner, name, exists] {
              auto &views = serverDatabase(db)->Views();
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
  if (!runLong([db, sql] { serverDatabase(db)->ExecuteImmediate(sql); }, number, description)) {
    showError(number, description);
    return;
  }
  // Reached only after the server accepted the statement, so a failed save still counts as
  // unsaved. The text kept is the one sent, not what the pane may hold by now.
  saved_ = true;
  existing_ = true;
  savedText_ = text;
  loadedEncrypted_ = design_.props.bOption[1];
  setCaption();
  host::current()->objectsChanged(db_, host::Objects::Views, name);
}

// Never holds the window open; a window with a view name first tells the host that the database's
// views may have changed.
bool fQB::mayClose() {
  if (!viewName_.isEmpty())
    host::current()->objectsChanged(db_, host::Objects::Views, viewName_);
  return true;
}

} // namespace query
