/*
 * Exports the rows of one table as an insert script, from a settings grid above and a column grid
 * below. ObjectsNames names the table, then resets the options, loads the table into info_ and
 * fills the grids, in that order; Run stays disabled until it has given a database. The cells hold
 * the user's choices until runExport copies them into an options struct and a column list for a
 * LongWork task. The task's result comes back through a posted call, and finishRun unlocks the
 * window. filling_ silences the itemChanged handlers while code writes cells, and running_ refuses
 * closing and a second run.
 */
#include "fExpTB.h"

#include "DmoDatabase.h"
#include "DmoError.h"
#include "INIbas.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "mainMod.h"
#include "shellW.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

// How a settings row is edited.
enum class ExpEdit { Check, List, Text, Integer };

// A row with caption 0 needs a text in fixed, or its name cell stays blank. The edit kind decides
// both which item initOptions puts in column 2 and which flag lockCell gives back when it unlocks
// the row.
struct ExpRowSpec {
  int caption;         // text id; 0: the fixed caption
  const char *fixed;
  ExpEdit edit;
};

// Indexed by the grid's row number, so the order must match the Row constants. An entry put in the
// wrong place gives every later row the caption and editor of its neighbour.
const ExpRowSpec kExpRows[fExpTB::RowCount] = {
    {1610, nullptr, ExpEdit::List},        {0, "Set DATEFORMAT", ExpEdit::List}, {0, "SET NOCOUNT ON", ExpEdit::Check},
    {1640, nullptr, ExpEdit::Check},       {1641, nullptr, ExpEdit::List},       {1639, nullptr, ExpEdit::Integer},
    {1617, nullptr, ExpEdit::Text},        {1619, nullptr, ExpEdit::Text},       {1621, nullptr, ExpEdit::Text},
    {1623, nullptr, ExpEdit::Text},        {1625, nullptr, ExpEdit::Integer},    {1627, nullptr, ExpEdit::Integer},
    {1666, nullptr, ExpEdit::Integer},     {1668, nullptr, ExpEdit::Check},      {423, nullptr, ExpEdit::Check},
    {424, nullptr, ExpEdit::Check},        {425, nullptr, ExpEdit::Check},       {1670, nullptr, ExpEdit::Check},
    {419, nullptr, ExpEdit::Check},        {1672, nullptr, ExpEdit::List},       {1642, nullptr, ExpEdit::Check},
};

// runExport reads the style number from characters 1 to 3, so each entry must start with a brace
// and three digits. initOptions picks its default by index, so an entry inserted before that one
// changes the default.
const char *const kExpDateStyles[] = {
    "{100} Default [mon dd yyyy hh:miAM (or PM)]", "{101} USA [mm/dd/yyyy]", "{102} ANSI [yy.mm.dd]",
    "{103} British/French [dd/mm/yyyy]", "{104} German [dd.mm.yyyy]", "{105} Italian [dd-mm-yyyy]",
    "{106} [dd mon yyyy]", "{107} [Mon dd, yyyy]", "{108} [hh:mm:ss]",
    "{109} Default + milliseconds [mon dd yyyy hh:mi:ss:mmmAM (or PM)]", "{110} USA [mm-dd-yyyy]",
    "{111} Japan [yyyy/mm/dd]", "{112} ISO [yyyymmdd]", "{113} Europe default + milliseconds [dd mon yyyy hh:mm:ss:mmm(24h)]",
    "{114} [hh:mi:ss:mmm(24h)]", "{120} ODBC canonical [yyyy-mm-dd hh:mi:ss(24h)]",
    "{121} ODBC [yyyy-mm-dd hh:mi:ss.mmm(24h)]", "{126} ISO8601 [yyyy-mm-dd Thh:mm:ss.mmm(no spaces)]"};

// The three named rows start with an empty entry, which means no choice. Any other row falls
// through to the date styles, so a new List row needs its own case here.
QStringList expListOf(int row) {
  switch (row) {
  case fExpTB::RowDelete: return {QString(), QStringLiteral("DELETE TABLE"), QStringLiteral("TRUNCATE TABLE")};
  case fExpTB::RowDateFormat: return {QString(), QStringLiteral("ymd"), QStringLiteral("ydm"), QStringLiteral("mdy")};
  case fExpTB::RowIsolation:
    return {QString(), QStringLiteral("READ COMMITTED"), QStringLiteral("REPEATABLE READ"), QStringLiteral("SERIALIZABLE")};
  default: {
    QStringList l;
    for (const char *s : kExpDateStyles)
      l << QLatin1String(s);
    return l;
  }
  }
}

// The item has no text, so such a row is read with checked() and not with value().
QTableWidgetItem *expCheckItem(bool on) {
  auto *it = new QTableWidgetItem;
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return it;
}

QTableWidgetItem *expTextItem(const QString &text, bool editable) {
  auto *it = new QTableWidgetItem(text);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (editable ? Qt::ItemIsEditable : Qt::NoItemFlags));
  return it;
}

// Undoes the grouping that QLocale().toString puts in, so "1,000" gives 1000. The comma is dropped
// whatever the locale. Empty text, or text that is no number, gives 0.
qint64 expNumber(const QString &text) {
  QString t = text;
  t.remove(QLocale().groupSeparator());
  t.remove(QLatin1Char(','));
  return t.trimmed().toLongLong();
}

} // namespace

// The itemChanged handlers are connected before initOptions fills the cells, so it depends on
// filling_ to keep them quiet. After it the window is complete but has no table yet.
fExpTB::fExpTB(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fExpTB"));
  setSizeGripEnabled(true);
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  auto *bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  const struct {
    const char *key;
    QString text;
  } buttons[] = {{"End", GetText(997)},        {"Run", GetText(608) + QStringLiteral(" {F10}")},
                 {"Explorer", GetText(1599)},  {"FitGrid", GetText(712)},
                 {"Stop", GetText(1208)},      {"Refresh", GetText(357) + QStringLiteral(" {F12}")}};
  // The key is both the object name and the handle in actions_. The connections, updateButtons and
  // keyPressEvent look actions up by the same spelling, and a key that is not there yields a null
  // pointer.
  for (const auto &b : buttons) {
    QAction *a = bar->addAction(b.text);
    a->setObjectName(QLatin1String(b.key));
    a->setToolTip(b.text);
    actions_.insert(QLatin1String(b.key), a);
  }
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setMaximumWidth(160);
  bar->addWidget(bar_);
  lay->addWidget(bar);

  auto *split = new QSplitter(Qt::Vertical, this);
  settings_ = new QTableWidget(RowCount, 3, split);
  settings_->setObjectName(QStringLiteral("Flex0"));
  settings_->setHorizontalHeaderLabels({QString(), GetText(16), GetText(58)});
  settings_->verticalHeader()->hide();
  settings_->setColumnWidth(0, 20);
  settings_->setColumnWidth(1, 220);
  settings_->horizontalHeader()->setStretchLastSection(true);
  settings_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
  settings_->setSelectionMode(QAbstractItemView::SingleSelection);
  columns_ = new QTableWidget(0, ColCount, split);
  columns_->setObjectName(QStringLiteral("Flex1"));
  columns_->setHorizontalHeaderLabels({QString(), GetText(160), GetText(167), GetText(234), GetText(237), GetText(1602),
                                       GetText(1603), GetText(1604), GetText(1605), GetText(1608), GetText(1606),
                                       GetText(1607)});
  columns_->verticalHeader()->hide();
  columns_->setEditTriggers(settings_->editTriggers());
  columns_->setSelectionMode(QAbstractItemView::SingleSelection);
  // One width per column, in column order. They hold only until a table is loaded, because
  // fillGrids then sizes the columns to their contents.
  const int widths[ColCount] = {20, 120, 130, 60, 60, 60, 60, 60, 60, 160, 70, 140};
  for (int i = 0; i < ColCount; ++i)
    columns_->setColumnWidth(i, widths[i]);
  columns_->horizontalHeader()->setStretchLastSection(true);
  split->addWidget(settings_);
  split->addWidget(columns_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  lay->addWidget(split, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  lay->addWidget(status_);
  resize(980, 720);

  connect(actions_[QStringLiteral("End")], &QAction::triggered, this, [this] {
    if (!running_)
      close();
  });
  connect(actions_[QStringLiteral("Run")], &QAction::triggered, this, [this] {
    if (!running_)
      runExport();
  });
  connect(actions_[QStringLiteral("Explorer")], &QAction::triggered, this, [this] {
    if (!running_ && exportFileExists())
      shellW::RunShellExecute(QStringLiteral("Open"), value(RowFile), QString(), QString(), 1, false);
  });
  connect(actions_[QStringLiteral("FitGrid")], &QAction::triggered, this, [this] {
    if (running_)
      return;
    settings_->resizeColumnToContents(2);
    columns_->resizeColumnToContents(1);
  });
  // Only raises the flag that the export polls. The window stays locked until the task reports its
  // end and finishRun runs.
  connect(actions_[QStringLiteral("Stop")], &QAction::triggered, this, [this] {
    if (running_ && stop_)
      *stop_ = true;
  });
  // Same order as in ObjectsNames, for the same database, owner and table. The user's edits in
  // both grids are lost, because the items are built anew.
  connect(actions_[QStringLiteral("Refresh")], &QAction::triggered, this, [this] {
    if (running_)
      return;
    initOptions();
    loadTable();
    fillGrids();
    updateButtons();
  });
  connect(settings_, &QTableWidget::itemChanged, this, &fExpTB::settingChanged);
  connect(columns_, &QTableWidget::itemChanged, this, &fExpTB::columnChanged);
  // The label shows the caption of the current row. During a run it belongs to the progress text,
  // and runExport itself sets the current cell to -1, which the range test filters out.
  connect(settings_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0 && row < RowCount && !running_)
      status_->setText(settings_->item(row, 1) ? settings_->item(row, 1)->text() : QString());
  });
  initOptions();
  updateButtons();
}

fExpTB::~fExpTB() = default;

// Splits at the first dot: "sales.Orders" gives owner "sales" and table "Orders", while "Orders"
// alone gets the owner "dbo". A later dot stays in the table name.
void fExpTB::ObjectsNames(const QString &dbName, const QString &tableName) {
  db_ = dbName;
  const int dot = int(tableName.indexOf(QLatin1Char('.')));
  owner_ = dot < 0 ? QStringLiteral("dbo") : tableName.left(dot);
  table_ = dot < 0 ? tableName : tableName.mid(dot + 1);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  initOptions();
  loadTable();
  fillGrids();
  QApplication::restoreOverrideCursor();
  updateButtons();
}

// Gives every row new items and the default values. It must come before loadTable, which writes
// into these items and locks some of them.
void fExpTB::initOptions() {
  filling_ = true;
  for (int r = 0; r < RowCount; ++r) {
    settings_->setItem(r, 0, expTextItem(QString(), false));
    settings_->setItem(r, 1, expTextItem(kExpRows[r].caption ? GetText(kExpRows[r].caption) : QLatin1String(kExpRows[r].fixed), false));
    switch (kExpRows[r].edit) {
    case ExpEdit::Check: settings_->setItem(r, 2, expCheckItem(false)); break;
    case ExpEdit::List: {
      // The item under the list holds the text that value() reads; the combo box only writes to
      // it. It is replaced before the list goes back to its first entry, because that change
      // already writes into the new item.
      settings_->setItem(r, 2, expTextItem(QString(), false));
      if (auto *kept = qobject_cast<QComboBox *>(settings_->cellWidget(r, 2))) {
        kept->setCurrentIndex(0); // a refresh keeps the list, back on its first entry
        break;
      }
      auto *cbo = new QComboBox(settings_);
      cbo->setObjectName(QStringLiteral("cbo%1").arg(r));
      cbo->addItems(expListOf(r));
      settings_->setCellWidget(r, 2, cbo);
      // Connected after addItems, so filling the list writes nothing. The item is looked up at
      // each change and not captured, because every initOptions call deletes the old one.
      connect(cbo, &QComboBox::currentTextChanged, this, [this, r](const QString &t) {
        if (settings_->item(r, 2))
          settings_->item(r, 2)->setText(t);
      });
      break;
    }
    default: settings_->setItem(r, 2, expTextItem(QString(), true)); break;
    }
  }
  // A text that is not in the list selects the first entry. The item is written as well, since
  // setCurrentIndex emits no signal when the index stays the same.
  auto setList = [&](int row, const QString &text) {
    if (auto *cbo = qobject_cast<QComboBox *>(settings_->cellWidget(row, 2)))
      cbo->setCurrentIndex(std::max(0, cbo->findText(text)));
    settings_->item(row, 2)->setText(text);
  };
  setList(RowDateFormat, QStringLiteral("ymd"));
  // Entry 16 is the one that starts with {121}.
  setList(RowDateStyle, QLatin1String(kExpDateStyles[16]));
  settings_->item(RowNoCount, 2)->setCheckState(Qt::Checked);
  settings_->item(RowBatch, 2)->setText(QLocale().toString(1000));
  settings_->item(RowTop, 2)->setText(QStringLiteral("0"));
  settings_->item(RowTimeout, 2)->setText(QStringLiteral("30"));
  settings_->item(RowSplit, 2)->setText(QStringLiteral("0"));
  settings_->item(RowUse, 2)->setCheckState(INIbas::ReadSetting(AppSettingId::ObjDefaultUseDb).toInt() ? Qt::Checked
                                                                                                              : Qt::Unchecked);
  // With filling_ set, settingChanged does not run, so the starting locks are set by hand. The
  // identity row waits for loadTable to find an identity column, the other four for RowCreate to
  // be ticked.
  for (int r : {RowIdentity, RowIndexes, RowFullText, RowTriggers, RowKeys})
    lockRow(r, true);
  filling_ = false;
}

// info_ is emptied first, so with no server or after a failed read the column grid comes out empty
// instead of showing the previous table.
void fExpTB::loadTable() {
  info_ = transfer::InsertExportTable();
  if (auto srv = host::current()->server()) {
    try {
      info_ = transfer::loadInsertExportTable(*srv, db_, owner_, table_);
    } catch (const SQLDMO::Error &e) {
      QMessageBox::critical(this, mainMod::ExeBaseName(), GetText(1986) + QStringLiteral(": ") + e.Description());
    }
  }
  filling_ = true;
  // Identity values can be kept only where the table has an identity column, and the CREATE block
  // is not offered for a system object.
  lockRow(RowIdentity, !info_.hasIdentity);
  lockRow(RowCreate, info_.systemObject);
  settings_->item(RowOrderBy, 2)->setText(info_.orderBy);
  // A proposed path built from owner and table; a path typed earlier is overwritten on each load.
  settings_->item(RowFile, 2)->setText(QDir(INIbas::GetUserSqlFolder()).filePath(transfer::insertExportFileName(owner_, table_)));
  filling_ = false;
}

// Grid row r stands for info_.columns[r]. runExport and the change handlers pair them by number,
// so the rows must stay in this order.
void fExpTB::fillGrids() {
  filling_ = true;
  columns_->setRowCount(0);
  columns_->setRowCount(int(info_.columns.size()));
  for (int r = 0; r < info_.columns.size(); ++r) {
    const transfer::InsertExportColumn &c = info_.columns[r];
    columns_->setItem(r, ColMark, expTextItem(QString(), false));
    columns_->setItem(r, ColName, expTextItem(c.name, false));
    // A column with a type name of its own shows both: typeName "Phone" over baseType "varchar"
    // reads "Phone (varchar)".
    columns_->setItem(r, ColType, expTextItem(c.typeName.isEmpty() ? c.baseType
                                                                    : c.typeName + QStringLiteral(" (") + c.baseType + QLatin1Char(')'),
                                              false));
    // The order must match the four adjacent columns from ColIdentity on. They show facts about
    // the table, so the user cannot tick them.
    const bool flags[] = {c.identity, c.computed, c.rowGuid, c.timestamp};
    for (int k = 0; k < 4; ++k) {
      QTableWidgetItem *it = expCheckItem(flags[k]);
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      columns_->setItem(r, ColIdentity + k, it);
      lockCell(columns_, r, ColIdentity + k, true);
    }
    lockCell(columns_, r, ColName, true);
    lockCell(columns_, r, ColType, true);
    columns_->setItem(r, ColInclude, expCheckItem(c.include));
    columns_->setItem(r, ColReplace, expCheckItem(c.replaceNull));
    columns_->setItem(r, ColNullText, expTextItem(c.nullReplacement, true));
    columns_->setItem(r, ColPosition, expTextItem(QString::number(c.finalPosition), true));
    columns_->setItem(r, ColAlias, expTextItem(c.alias, true));
    lockCell(columns_, r, ColNullText, !c.replaceNull);
    // Comes after the lock on the null text, so that it wins for a column that cannot be exported:
    // everything from ColInclude to the last column is closed.
    if (c.notExportable)
      for (int k = ColInclude; k < ColCount; ++k)
        lockCell(columns_, r, k, true);
  }
  // Every header readable.
  columns_->resizeColumnsToContents();
  filling_ = false;
}

// Rebuilds the flags from nothing, so the result does not depend on the earlier state. A locked
// cell can still be selected. Changing flags or background emits itemChanged, which is why callers
// hold filling_ meanwhile.
void fExpTB::lockCell(QTableWidget *grid, int row, int col, bool locked) {
  QTableWidgetItem *it = grid->item(row, col);
  if (!it)
    return;
  const bool check = grid == settings_ ? kExpRows[row].edit == ExpEdit::Check : col >= ColIdentity && col <= ColReplace;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!locked)
    f |= check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
  // The four fact columns count as check cells above, but they stay read-only even when unlocked.
  if (grid == columns_ && col >= ColIdentity && col <= ColTimestamp)
    f &= ~Qt::ItemIsUserCheckable;
  it->setFlags(f);
  it->setBackground(locked ? palette().brush(QPalette::Disabled, QPalette::Window) : QBrush());
}

// A combo box lies over its cell and ignores the item's flags, so it has to be disabled
// separately.
void fExpTB::lockRow(int row, bool locked) {
  lockCell(settings_, row, 2, locked);
  if (QWidget *w = settings_->cellWidget(row, 2))
    w->setEnabled(!locked);
}

// For a list row this is the item's text, kept in step by the combo box's connection. A missing
// item reads as empty.
QString fExpTB::value(int row) const {
  return settings_->item(row, 2) ? settings_->item(row, 2)->text().trimmed() : QString();
}

bool fExpTB::checked(int row) const {
  return settings_->item(row, 2) && settings_->item(row, 2)->checkState() == Qt::Checked;
}

// Applies the rules that tie one setting to others. filling_ is set for the duration, so the cells
// changed here do not call the handlers again.
void fExpTB::settingChanged(QTableWidgetItem *item) {
  if (filling_ || item->column() != 2)
    return;
  filling_ = true;
  const int row = item->row();
  if (row == RowCreate) {
    // The DDL block has its options; the destination is then the table itself.
    for (int r : {RowIndexes, RowFullText, RowTriggers, RowKeys})
      lockRow(r, !checked(RowCreate));
    // Ticking clears the alias row and every column alias; unticking opens the cells again but
    // does not bring the old texts back.
    if (checked(RowCreate)) {
      settings_->item(RowAlias, 2)->setText(QString());
      for (int r = 0; r < columns_->rowCount(); ++r)
        if (columns_->item(r, ColAlias))
          columns_->item(r, ColAlias)->setText(QString());
    }
    lockRow(RowAlias, checked(RowCreate));
    for (int r = 0; r < columns_->rowCount(); ++r)
      lockCell(columns_, r, ColAlias, checked(RowCreate) || info_.columns.value(r).notExportable);
  } else if (row == RowIdentity) {
    // Keeping identity values needs the identity column in the script.
    for (int r = 0; r < info_.columns.size(); ++r)
      if (info_.columns[r].identity && columns_->item(r, ColInclude))
        columns_->item(r, ColInclude)->setCheckState(checked(RowIdentity) ? Qt::Checked : Qt::Unchecked);
  } else if (kExpRows[row].edit == ExpEdit::Integer) {
    // Rewrites the entry as a grouped number: "2500" becomes "2,500" in an English locale, and
    // text that is no number becomes "0".
    item->setText(QLocale().toString(expNumber(item->text())));
  }
  filling_ = false;
}

// The other half of the identity rule: leaving the identity column out also unticks RowIdentity.
// Ticking the column again does not restore it.
void fExpTB::columnChanged(QTableWidgetItem *item) {
  if (filling_)
    return;
  filling_ = true;
  const int r = item->row();
  if (item->column() == ColReplace)
    lockCell(columns_, r, ColNullText, item->checkState() != Qt::Checked);
  if (item->column() == ColInclude && item->checkState() != Qt::Checked && info_.columns.value(r).identity &&
      checked(RowIdentity))
    settings_->item(RowIdentity, 2)->setCheckState(Qt::Unchecked);
  filling_ = false;
}

bool fExpTB::exportFileExists() const {
  return !value(RowFile).isEmpty() && QFile::exists(value(RowFile));
}

// Takes a snapshot, so it must be called after each change of running_ or of the table. The file
// may come or go in between, which is why the Explorer handler tests for it again.
void fExpTB::updateButtons() {
  actions_[QStringLiteral("End")]->setEnabled(!running_);
  actions_[QStringLiteral("Run")]->setEnabled(!running_ && !db_.isEmpty());
  actions_[QStringLiteral("FitGrid")]->setEnabled(!running_);
  actions_[QStringLiteral("Refresh")]->setEnabled(!running_);
  actions_[QStringLiteral("Explorer")]->setEnabled(!running_ && exportFileExists());
  actions_[QStringLiteral("Stop")]->setEnabled(running_);
}

QString fExpTB::statusText() const {
  return status_->text();
}

void fExpTB::runExport() {
  auto srv = host::current()->server();
  if (!srv)
    return;
  settings_->setCurrentCell(-1, -1); // an open editor gives its text first
  transfer::InsertExportOptions o;
  o.database = db_;
  o.owner = owner_;
  o.table = table_;
  o.deleteMode = value(RowDelete);
  o.dateFormat = value(RowDateFormat);
  o.noCount = checked(RowNoCount);
  o.keepIdentity = checked(RowIdentity);
  o.isolation = value(RowIsolation);
  o.batchSize = expNumber(value(RowBatch));
  o.file = value(RowFile);
  o.where = value(RowWhere);
  o.orderBy = value(RowOrderBy);
  o.alias = value(RowAlias);
  o.top = expNumber(value(RowTop));
  o.splitRows = expNumber(value(RowSplit));
  o.useDatabase = checked(RowUse);
  o.dateStyleText = value(RowDateStyle);
  // "{121} ODBC ..." gives "121" and so 121.
  o.dateStyle = o.dateStyleText.mid(1, 3).toInt();
  o.oem = checked(RowOem);
  o.batchTerminator = INIbas::GetBatchTerminator().isEmpty() ? QStringLiteral("GO") : INIbas::GetBatchTerminator();
  // The marker in this text is "1%" and not Qt's "%1", hence replace instead of arg.
  o.signature = QStringLiteral("Sql Insert Script ") +
                GetText(1209).replace(QStringLiteral("1%"), mainMod::ExeBaseName() + QStringLiteral("  ") +
                                                              QApplication::applicationVersion());
  // The edits go into a copy, and info_ keeps what was loaded. A position that is no integer
  // becomes 0.
  QList<transfer::InsertExportColumn> cols = info_.columns;
  for (int r = 0; r < cols.size() && r < columns_->rowCount(); ++r) {
    cols[r].include = columns_->item(r, ColInclude)->checkState() == Qt::Checked;
    cols[r].replaceNull = columns_->item(r, ColReplace)->checkState() == Qt::Checked;
    cols[r].nullReplacement = columns_->item(r, ColNullText)->text().trimmed();
    cols[r].finalPosition = columns_->item(r, ColPosition)->text().toInt();
    cols[r].alias = columns_->item(r, ColAlias)->text().trimmed();
  }
  if (checked(RowCreate)) {
    // The table's CREATE block, as the script generator writes it.
    try {
      if (auto t = bObjDmo2::GetTable(srv.get(), db_, owner_ + QLatin1Char('.') + table_, false)) {
        // Starting bits of the two script masks. Each ticked option adds its own bits: full text
        // in type2, the others in type.
        qint64 type = 0x45004, type2 = 2;
        if (checked(RowIndexes))
          type |= 0x12008;
        if (checked(RowTriggers))
          type |= 0x10;
        if (checked(RowKeys))
          type |= 0x17C10000;
        if (checked(RowFullText))
          type2 |= 0x280000;
        o.ddl = t->Script(type, QString(), QString(), type2);
      }
    } catch (const SQLDMO::Error &e) {
      QMessageBox::information(this, mainMod::ExeBaseName(),
                               GetText(1986) + QStringLiteral(": %1 - %2").arg(QString::number(e.Number()), e.Description()));
      // Nothing has been locked or started yet, so a plain return leaves the window ready for
      // another try.
      return;
    }
  }
  running_ = true;
  // A new flag for each run, so an earlier Stop cannot end this one. It is shared because the task
  // keeps its own reference.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  // Cleared so that finishRun cannot show the problems of the previous run.
  result_ = transfer::InsertExportResult();
  bar_->setValue(0);
  settings_->setEnabled(false);
  columns_->setEnabled(false);
  updateButtons();
  startMs_ = QDateTime::currentMSecsSinceEpoch();
  status_->setText(GetText(1660));
  // Not tied to the window: a close while the copy runs is refused, not a cancel.
  work_ = std::make_unique<work::LongWork>();
  // All three connections are made before start, so no signal of the task is missed.
  connect(work_.get(), &work::LongWork::progress, this, [this](int, const QString &text) { status_->setText(text); });
  connect(work_.get(), &work::LongWork::finished, this, [this] { finishRun(true); });
  // finishRun goes first, so the window is already unlocked while the message box waits for an
  // answer.
  connect(work_.get(), &work::LongWork::aborted, this, [this](qint32 number, const QString &description) {
    finishRun(false);
    QMessageBox::information(this, mainMod::ExeBaseName(),
                             GetText(1986) + QStringLiteral(": %1 - %2").arg(QString::number(number), description));
  });
  auto stop = stop_;
  auto result = std::make_shared<transfer::InsertExportResult>();
  // Options and columns are captured by value, so the export reads no widget and no member of the
  // window. It ends early on either the Stop flag or a cancel of the context.
  work_->start(srv->core(), [o, cols, stop, result, this](work::WorkContext &ctx) {
    *result = transfer::runInsertExport(
        ctx.connection(), o, cols, [stop, &ctx] { return *stop || ctx.isCancelled(); },
        [&ctx](qint64 rows) { ctx.progress(0, GetText(1661) + QStringLiteral(" %1").arg(QLocale().toString(rows))); });
    // The member is assigned in the posted call, not in the task itself. finishRun reads
    // result_.problems, so this call has to run before finished arrives.
    ctx.post([this, result] { result_ = *result; });
  });
}

// Common end of finished and aborted runs. The time is split into hours, minutes and seconds: 3725
// seconds give 1, 62 % 60 = 2 and 5, shown as 01:02:05. A failed run shows 00:00:00 and an empty
// bar.
void fExpTB::finishRun(bool ok) {
  running_ = false;
  settings_->setEnabled(true);
  columns_->setEnabled(true);
  bar_->setValue(ok ? 100 : 0);
  const qint64 secs = ok ? (QDateTime::currentMSecsSinceEpoch() - startMs_) / 1000 : 0;
  status_->setText(GetText(1264) + QStringLiteral(" %1:%2:%3")
                                       .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                                       .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                                       .arg(secs % 60, 2, 10, QLatin1Char('0')));
  // Needs running_ already false; it also enables Explorer if the script file now exists.
  updateButtons();
  if (ok && !result_.problems.isEmpty())
    QMessageBox::information(this, mainMod::ExeBaseName(), result_.problems.join(QLatin1Char('\n')));
}

// The running task's callbacks hold a pointer to this window, so it has to stay until the run
// ends.
void fExpTB::closeEvent(QCloseEvent *event) {
  if (running_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

// The keys go through trigger(), which does nothing on a disabled action, so they obey the same
// states as the buttons.
void fExpTB::keyPressEvent(QKeyEvent *event) {
  if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F10) {
    actions_[QStringLiteral("Run")]->trigger();
    return;
  }
  if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F12) {
    actions_[QStringLiteral("Refresh")]->trigger();
    return;
  }
  // QDialog turns Escape into reject(), so the key is swallowed during a run.
  if (event->key() == Qt::Key_Escape && running_)
    return;
  QDialog::keyPressEvent(event);
}
