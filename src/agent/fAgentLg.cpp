/*
 * Shows the Agent's error log in a grid that can be filtered by type and text. The log is read
 * through the server: GetAgentErrorLogPath finds the file's path in the registry, and
 * ReadAgentErrorLog fetches its lines. The dialog keeps those lines in lines_, and FillGrid cuts
 * them into columns and filters them, so a new filter needs no new read of the log. RefreshLog
 * replaces lines_ and fills the grid again. A double click opens one entry in a text window.
 */
#include "fAgentLg.h"

#include "FlexEdit.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "bObjDmo.h"
#include "fDlgQry.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {

constexpr int kAgentLgHelp = 630;

// Turns the one-character mark of a log line into its word, using the same texts as the filter
// list. Another mark gives text 12.
QString agentLgTypeName(const QString &type) {
  if (type == QLatin1String("!"))
    return GetText(2211);
  if (type == QLatin1String("+"))
    return GetText(2212);
  if (type == QLatin1String("?"))
    return GetText(2213);
  return GetText(12);
}

void agentLgShowFailure(QWidget *parent, qint32 number, const QString &description) {
  // RefreshLog still holds its wait cursor when it calls this, so the normal cursor is put back
  // before the box opens.
  mainMod::NormalCursor();
  mainMod::Beep();
  mainMod::ShowInfo(parent, GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral("\n") +
                                description);
}

} // namespace

// An empty path has two meanings, told apart by `number`: not 0 is a server error with its
// description, 0 means there is no server, no master database name or no such registry value.
QString GetAgentErrorLogPath(qint32 &number, QString &description) {
  number = 0;
  description.clear();
  if (!mainMod::gSQLServer)
    return QString();
  try {
    const QString master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
    if (master.isEmpty())
      return QString();
    auto r = mainMod::gSQLServer->ExecuteWithResults(
        "EXECUTE "_sql + tds::quoteName(master) +
        ".dbo.xp_regread 'HKEY_LOCAL_MACHINE', 'SOFTWARE\\Microsoft\\MSSQLServer\\SQLServerAgent', 'ErrorLogFile'"_sql);
    // xp_regread answers with a row of the value's name and its data, so the path is in the second
    // column.
    if (r && r->Rows() > 0 && r->Columns() > 1)
      return r->GetColumnString(1, 2);
  } catch (const SQLDMO::Error &e) {
    number = e.Number();
    description = e.Description();
  }
  return QString();
}

// Returns 0 with empty `lines` when no path is found, so callers see an empty log and not an
// error. Otherwise the result is the error number, with `description` filled to match.
qint32 ReadAgentErrorLog(QStringList &lines, QString &description) {
  lines.clear();
  qint32 number = 0;
  const QString path = GetAgentErrorLogPath(number, description);
  if (number != 0 || path.isEmpty())
    return number;
  try {
    const QString master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
    auto r = mainMod::gSQLServer->ExecuteWithResults("EXECUTE "_sql + tds::quoteName(master) +
                                                     ".dbo.xp_readerrorlog -1, "_sql + tds::quoteLiteral(path));
    if (r && r->Columns() > 0) {
      lines << r->ColumnName(1);
      for (int i = 1; i <= r->Rows(); ++i)
        lines << r->GetColumnString(i, 1);
    }
  } catch (const SQLDMO::Error &e) {
    description = e.Description();
    return e.Number();
  }
  return 0;
}

void ShowAgentErrorLog(QWidget *parent) {
  QStringList lines;
  QString description;
  qint32 number = 0;
  {
    // The wait cursor covers the reading only; it must be gone before the error box or the dialog
    // runs.
    mainMod::WaitCursor wait;
    number = ReadAgentErrorLog(lines, description);
  }
  if (number != 0) {
    agentLgShowFailure(parent, number, description);
    return;
  }
  fAgentLg w(parent);
  w.Stuff(lines);
  w.exec();
}

fAgentLg::fAgentLg(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAgentLg"));
  setProperty("HelpContextID", kAgentLgHelp);
  setSizeGripEnabled(true);
  setWindowTitle(mainMod::ReplaceTokens(GetText(2217), {QStringLiteral("1%")},
                                        {mainMod::gSQLServer ? mainMod::gSQLServer->TrueName() : QString()}));
  auto *lay = new QVBoxLayout(this);
  tBar_ = new QToolBar(this);
  tBar_->setObjectName(QStringLiteral("tBar"));
  const std::pair<const char *, int> buttons[] = {{"End", 997}, {"Refresh", 6}, {"Run", 2218}, {"FitGrid", 687}};
  // The key becomes the action's object name, by which Button finds it. The connections below
  // therefore have to come after this loop.
  for (const auto &[key, text] : buttons) {
    QAction *a = tBar_->addAction(GetText(text).remove(QLatin1Char('&')));
    a->setObjectName(QLatin1String(key));
    a->setToolTip(GetText(text).remove(QLatin1Char('&')));
  }
  connect(Button(QStringLiteral("End")), &QAction::triggered, this, &QDialog::reject);
  connect(Button(QStringLiteral("Refresh")), &QAction::triggered, this, &fAgentLg::RefreshLog);
  // Applies the filters to the lines already held, without fetching the log again; only the
  // Refresh button does that.
  connect(Button(QStringLiteral("Run")), &QAction::triggered, this, [this] {
    mainMod::WaitCursor wait;
    FillGrid();
  });
  connect(Button(QStringLiteral("FitGrid")), &QAction::triggered, this,
          [this] { FlexEdit::FitColumn(flex_, 2, Twips::FromPixels(flex_->columnWidth(1))); });
  lay->addWidget(tBar_);

  auto *fra = new QGroupBox(GetText(2215), this);
  fra->setObjectName(QStringLiteral("fra"));
  auto *fl = new QHBoxLayout(fra);
  label_[0] = new QLabel(GetText(170), fra);
  label_[0]->setObjectName(QStringLiteral("Label1(0)"));
  cbo_ = new QComboBox(fra);
  cbo_->setObjectName(QStringLiteral("cbo"));
  // The order of these entries must match the `types` array in FillGrid, which is indexed by the
  // combo's position. The first entry stands for no type filter.
  cbo_->addItem(GetText(2210));
  cbo_->addItem(QStringLiteral("! - ") + GetText(2211));
  cbo_->addItem(QStringLiteral("+ - ") + GetText(2212));
  cbo_->addItem(QStringLiteral("? - ") + GetText(2213));
  cbo_->setCurrentIndex(0);
  label_[1] = new QLabel(GetText(2216), fra);
  label_[1]->setObjectName(QStringLiteral("Label1(1)"));
  txtFilter_ = new QLineEdit(fra);
  txtFilter_->setObjectName(QStringLiteral("txtFilter"));
  fl->addWidget(label_[0]);
  fl->addWidget(cbo_);
  fl->addSpacing(Twips::ToPixels(300));
  fl->addWidget(label_[1]);
  fl->addWidget(txtFilter_, 1);
  lay->addWidget(fra);
  label_[2] = new QLabel(this);
  label_[2]->setObjectName(QStringLiteral("Label1(2)"));
  lay->addWidget(label_[2]);
  flex_ = new QTableWidget(this);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_->setSelectionBehavior(QAbstractItemView::SelectRows);
  flex_->setSelectionMode(QAbstractItemView::SingleSelection);
  flex_->verticalHeader()->hide();
  flex_->setWordWrap(false);
  lay->addWidget(flex_, 1);
  pBar_ = new QProgressBar(this);
  pBar_->setObjectName(QStringLiteral("pBar"));
  pBar_->setRange(0, 100);
  pBar_->setValue(0);
  lay->addWidget(pBar_);
  connect(flex_, &QTableWidget::cellDoubleClicked, this, [this](int row) { showDetail(row); });
  resize(Twips::ToPixels(10500), Twips::ToPixels(6600));
  // The opening size is also the smallest size the user can give the window.
  setMinimumSize(size());
  mainMod::CenterForm(this);
}

// Finds a toolbar action by its object name and gives nullptr for an unknown key, so a key passed
// to connect must be in the constructor's table.
QAction *fAgentLg::Button(const QString &key) const {
  for (QAction *a : tBar_->actions())
    if (a->objectName() == key)
      return a;
  return nullptr;
}

void fAgentLg::Stuff(const QStringList &lines) {
  lines_ = lines;
  FillGrid();
}

// Rebuilds the whole grid from lines_ and the two filters. Painting is off from here until the
// rows are in, and the matching rows are collected first so that the row count is set once.
void fAgentLg::FillGrid() {
  pBar_->setValue(0);
  static const QString types[] = {QString(), QStringLiteral("!"), QStringLiteral("+"), QStringLiteral("?")};
  // With nothing selected the combo gives -1, which the bound turns into 0, the entry without a
  // filter.
  const QString typeFilter = types[qBound(0, cbo_->currentIndex(), 3)];
  const QString textFilter = txtFilter_->text();
  flex_->setUpdatesEnabled(false);
  flex_->clear();
  flex_->setRowCount(0);
  flex_->setColumnCount(3);
  flex_->setHorizontalHeaderLabels({GetText(170), GetText(2219), GetText(2220)});
  flex_->setColumnWidth(0, Twips::ToPixels(800));
  flex_->setColumnWidth(1, qMax(Twips::ToPixels(1800),
                                 flex_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16));
  const int lastRow = int(lines_.size()) - 1;
  int lastToRead = lastRow;
  const qint32 limit = mainMod::GetMaxRows(2);
  // A log longer than the row limit is put to the user before it is read into the grid.
  if (lastRow > 0 && limit < lastRow) {
    fDlgQry dlg(this);
    dlg.OperationPending(lastRow, limit, GetText(2949));
    dlg.setProperty("HelpContextID", kAgentLgHelp);
    mainMod::Beep();
    dlg.exec();
    QString file;
    const qint32 answer = dlg.DlgResult(file);
    if (answer == 0)
      lastToRead = -1;
    else if (answer == 1)
      lastToRead = limit;
  }
  QList<QStringList> rows;
  for (int r = 0; r <= lastToRead; ++r) {
    // A log of its header alone has no lines to count: the bar is full.
    pBar_->setValue(lastRow > 0 ? int(qint64(r) * 100 / lastRow) : 100);
    const QString &line = lines_[r];
    // A line naming the .OUT file is not an entry: it puts the log's path in the label instead of
    // a row. The path is asked from the server again, and an error there is ignored, leaving the
    // label without a path.
    if (line.contains(QLatin1String(".OUT"), Qt::CaseInsensitive)) {
      qint32 n = 0;
      QString d;
      label_[2]->setText(GetText(2221) + QLatin1Char(' ') + GetAgentErrorLogPath(n, d));
      continue;
    }
    // The parts stand at fixed places: 19 characters of date and time, the mark at index 22, the
    // message from 23 on. "2000-12-31 07:00:00 - ! [000] text" gives the time, "!" and "[000]
    // text".
    const QString when = line.left(19).trimmed();
    const QString type = line.mid(22, 1).trimmed();
    const QString message = line.mid(23).trimmed();
    // Lines too short to reach the message part come out empty here and are left out.
    if (message.isEmpty())
      continue;
    // Both filters ignore case and both must pass. The type has to match as a whole, while the
    // text may occur anywhere in the message.
    if (!typeFilter.isEmpty() && type.compare(typeFilter, Qt::CaseInsensitive) != 0)
      continue;
    if (!textFilter.isEmpty() && !message.contains(textFilter, Qt::CaseInsensitive))
      continue;
    rows << QStringList{type, when, message};
  }
  // The loop did not run, or had no rows to count, so the bar is filled here.
  if (lastToRead < 0 || lastRow <= 0)
    pBar_->setValue(100);
  flex_->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 3; ++c) {
      auto *item = new QTableWidgetItem(rows[r][c]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (c < 2)
        item->setTextAlignment(Qt::AlignCenter);
      flex_->setItem(r, c, item);
    }
  mainMod::FixGridHeader(flex_);
  flex_->setUpdatesEnabled(true);
  // The message column takes the width left by the other two, but never less than the time column.
  // This needs their widths set first.
  flex_->setColumnWidth(2, qMax(flex_->viewport()->width() - flex_->columnWidth(0) - flex_->columnWidth(1),
                                flex_->columnWidth(1)));
  if (!rows.isEmpty())
    flex_->setCurrentCell(0, 0);
}

void fAgentLg::RefreshLog() {
  mainMod::WaitCursor wait;
  QStringList lines;
  QString description;
  const qint32 number = ReadAgentErrorLog(lines, description);
  // On failure the method leaves before lines_ is touched, so the window keeps the log it was
  // showing.
  if (number != 0) {
    agentLgShowFailure(this, number, description);
    return;
  }
  lines_ = lines;
  FillGrid();
}

void fAgentLg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The column is fitted on the first showing only, when the grid has its real size; later
  // showings keep the widths as they are.
  if (!activated_) {
    activated_ = true;
    FlexEdit::FitColumn(flex_, 2, Twips::FromPixels(flex_->columnWidth(1)));
  }
}

void fAgentLg::showDetail(int row) {
  // The row comes from the grid's signal. Within the range the three cells exist, because FillGrid
  // sets an item in each column of every row.
  if (row < 0 || row >= flex_->rowCount())
    return;
  const QString type = flex_->item(row, 0)->text(), when = flex_->item(row, 1)->text(),
                message = flex_->item(row, 2)->text();
  if (type.isEmpty() || message.isEmpty())
    return;
  QString head = mainMod::ReplaceTokens(GetText(2225), {QStringLiteral("1%"), QStringLiteral("2%")}, {agentLgTypeName(type), when});
  // A bar in the heading text marks a line break. The message is appended only afterwards, so bars
  // of its own stay as they are.
  head.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
  fResult w(this);
  w.WWrapVisible(false);
  w.setWindowTitle(windowTitle());
  w.SetText(head + message);
  w.Action(fResult::TextView);
  w.setHelpContextID(kAgentLgHelp);
  w.exec();
}

} // namespace agent
