#include "fQBData.h"

#include "CriteriaGrid.h"
#include "DataGridModel.h"
#include "DiagramPane.h"
#include "INIbas.h"
#include "SQLServer.h"
#include "SelectComposer.h"
#include "SqlQuote.h"
#include "TableSet.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace query {

namespace {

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

// A box's columns are read again only for an object new to the list; the
// system tables are not offered.
fQBData::fQBData(QWidget *parent)
    : DesignerWindow({.buttonCount = 18, .close = 1, .properties = 3, .firstPane = 5, .panes = 3, .run = 9,
                      .check = 10, .grouping = 11, .clear = 12, .picker = 14, .arrange = 15, .fitGrid = 16,
                      .query = true, .rereadColumns = false, .systemTables = false},
                     parent, Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("fQBData"));
  buildUi();
  // F5 and Ctrl+E run the text from wherever the focus is in the window,
  // before the focused control sees them.
  qApp->installEventFilter(this);
}

fQBData::~fQBData() { qApp->removeEventFilter(this); }

void fQBData::buildUi() {
  const QString showHide = GetText(603);
  buildToolbar({{1, GetText(997), GetText(997), QStyle::SP_DialogCloseButton},
                {3, GetText(16), GetText(16), QStyle::SP_FileDialogDetailedView},
                {5, showHide + GetText(604), GetText(604)},
                {6, showHide + GetText(605), GetText(605)},
                {7, showHide + GetText(606), GetText(606)},
                {9, GetText(104), GetText(104), QStyle::SP_MediaPlay},
                {10, GetText(609), GetText(609), QStyle::SP_DialogApplyButton},
                {11, GetText(610), GetText(610)},
                {12, GetText(611), GetText(611), QStyle::SP_DialogResetButton},
                {14, GetText(615), QStringLiteral("+ ") + GetText(618)},
                {15, GetText(686), QStringLiteral("Arrange")},
                {16, GetText(687), GetText(687)},
                {18, GetText(2730), GetText(2730), QStyle::SP_DialogSaveButton}},
               [this](int n) { return n == 11 ? QIcon() : fqbdPicture(n, palette()); });
  buttons_[16]->setObjectName(QStringLiteral("FitGrid"));
  buttons_[18]->setObjectName(QStringLiteral("Export"));
  chkText_ = new QCheckBox(GetText(2729), tbar_);
  chkText_->setObjectName(QStringLiteral("chkTEXT"));
  chkText_->setToolTip(GetText(2729));
  chkText_->setChecked(INIbas::ReadSetting(AppSettingId::DefaultTextWindow).trimmed().toInt() != 0);
  tbar_->addWidget(chkText_);

  buildBody([this](QSplitter *split) {
    dataHolder_ = new QWidget(split);
    dataHolder_->setObjectName(QStringLiteral("dataPane"));
    auto *dl = new QVBoxLayout(dataHolder_);
    dl->setContentsMargins(0, 0, 0, 0);
    return dataHolder_;
  });

  // Only the SQL text shows at start, over the data.
  diagram_->hide();
  grid_->hide();
  buttons_[5]->setChecked(false);
  buttons_[6]->setChecked(false);
  buttons_[7]->setChecked(true);

  connect(chkText_, &QCheckBox::toggled, this, [this](bool on) {
    if (data_)
      data_->chkTEXT()->setChecked(on);
  });
  onButton(18, [this] {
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

bool fQBData::beforeCommand() {
  if (busy_)
    return false;
  // Every command first takes what is being typed in a cell.
  commitEditors();
  return true;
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
  startDesign(db, objectName);
  object_ = objectName;
  kind_ = kind;
  setWindowTitle(mainMod::ReplaceTokens(GetText(635), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%")},
                                        {GetText(kind == 300 ? 510 : 511), objectName, db}));
  if (data_)
    data_->DBName(db_);

  QString owner, name;
  bObjDmo2::SplitOwnerName(objectName, owner, name);
  tSql_->setPlainText(QStringLiteral("SELECT * FROM ") +
                      tds::quoteOwnerName(owner.isEmpty() ? QStringLiteral("dbo") : owner, name).text());

  fillPicker();
}

void fQBData::commitEditors() {
  grid_->CommitEditors();
  if (data_)
    data_->DataGrid()->commitOpenEditor();
}

void fQBData::togglePane(int n) {
  DesignerWindow::togglePane(n);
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

bool fQBData::ExecuteSql(bool testOnly) {
  if (busy_)
    return false;
  if (testOnly)
    return checkSql();
  if (!newDataPane())
    return false;
  const QString text = tSql_->toPlainText();
  return text.trimmed().isEmpty() || Execute(text);
}

bool fQBData::eventFilter(QObject *obj, QEvent *event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::FocusIn &&
      type != QEvent::Close)
    return DesignerWindow::eventFilter(obj, event);
  auto *w = qobject_cast<QWidget *>(obj);
  if (!w || w->window() != this)
    return DesignerWindow::eventFilter(obj, event);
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
  }
  return DesignerWindow::eventFilter(obj, event);
}

bool fQBData::mayClose() { return settleRows(QStringLiteral("Close and lose these changes?")); }

} // namespace query
