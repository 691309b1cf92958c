/*
 * Lets the user search the SQL Server message table and pick one error number. The criteria on the
 * first tab go through BuildQuery into one SELECT, FindMessages runs it, and fillGrid shows the
 * rows on the second tab. Select then takes the number from the grid row or from the number box,
 * depending on the tab in front, and stores it for the caller. The number box is shared by both
 * ways: a row's number is copied into it before it is read. The Select button doubles as state,
 * since Select() does nothing while it is disabled.
 */
#include "fMessage.h"

#include "FlexEdit.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "fOpe_Ale.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

fMessage::fMessage(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fMessage"));
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // The 1% in the caption is a placeholder for the server name; without a connection it becomes
  // empty text.
  setWindowTitle(mainMod::ReplaceTokens(GetText(1825), {QStringLiteral("1%")},
                                        {mainMod::gSQLServer ? mainMod::gSQLServer->Name() : QString()}));
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  tBar_ = new QToolBar(this);
  tBar_->setObjectName(QStringLiteral("tBar"));
  // The first value of each pair becomes the action's object name, which is the key Button()
  // searches for, so it must match the strings used in the connects below.
  const std::pair<const char *, int> buttons[] = {{"End", 997}, {"Select", 1823}, {"Run", 1824}};
  for (const auto &[key, text] : buttons) {
    QAction *a = tBar_->addAction(GetText(text).remove(QLatin1Char('&')));
    a->setObjectName(QLatin1String(key));
    a->setToolTip(GetText(text).remove(QLatin1Char('&')));
  }
  connect(Button(QStringLiteral("End")), &QAction::triggered, this, &QDialog::reject);
  connect(Button(QStringLiteral("Select")), &QAction::triggered, this, &fMessage::Select);
  connect(Button(QStringLiteral("Run")), &QAction::triggered, this, &fMessage::FindMessages);
  lay->addWidget(tBar_);

  tStrip_ = new QTabWidget(this);
  tStrip_->setObjectName(QStringLiteral("tStrip"));
  auto *search = new QWidget(tStrip_);
  search->setObjectName(QStringLiteral("Frame(0)"));
  auto *sl = new QVBoxLayout(search);
  auto *box = new QGroupBox(GetText(1828), search);
  auto *form = new QFormLayout(box);
  for (int i = 0; i < 2; ++i) {
    txtError_[i] = new QLineEdit(box);
    txtError_[i]->setObjectName(QStringLiteral("txtError(%1)").arg(i));
    // The filter on both boxes keeps Enter and Esc from reaching the dialog and masks what is
    // typed into the number box.
    txtError_[i]->installEventFilter(this);
    mainMod::InstallContextMenuBlock(txtError_[i]);
  }
  txtError_[0]->setMaxLength(255);
  txtError_[1]->setMaxLength(7);
  txtError_[1]->setAlignment(Qt::AlignRight);
  // Zero stands for any error number: BuildQuery adds no number condition for it.
  txtError_[1]->setText(QStringLiteral("0"));
  form->addRow(GetText(1829), txtError_[0]);
  form->addRow(GetText(1830), txtError_[1]);
  lstSeverity_ = new QListWidget(box);
  lstSeverity_->setObjectName(QStringLiteral("lstSeverity"));
  for (int s = 0; s <= 25; ++s) {
    auto *item = new QListWidgetItem(fOpe_Ale::SeverityText(s), lstSeverity_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    // The severity is kept as data on the item, so FindMessages need not parse it back out of the
    // caption.
    item->setData(Qt::UserRole, s);
  }
  form->addRow(GetText(1831), lstSeverity_);
  chkInc_[0] = new QCheckBox(GetText(1832), box);
  chkInc_[0]->setObjectName(QStringLiteral("ChkInc(0)"));
  chkInc_[1] = new QCheckBox(GetText(1833), box);
  chkInc_[1]->setObjectName(QStringLiteral("ChkInc(1)"));
  form->addRow(chkInc_[0]);
  form->addRow(chkInc_[1]);
  sl->addWidget(box);
  tStrip_->addTab(search, GetText(1826));

  auto *messages = new QWidget(tStrip_);
  messages->setObjectName(QStringLiteral("Frame(1)"));
  auto *ml = new QVBoxLayout(messages);
  flex_ = new QTableWidget(messages);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_->setSelectionBehavior(QAbstractItemView::SelectRows);
  flex_->setSelectionMode(QAbstractItemView::SingleSelection);
  flex_->verticalHeader()->hide();
  flex_->setItemDelegate(new FlexEdit::PictureDelegate(flex_));
  ml->addWidget(flex_, 1);
  total_ = new QLabel(mainMod::ReplaceTokens(GetText(1837), {QStringLiteral("1%")}, {QStringLiteral("0")}), messages);
  total_->setObjectName(QStringLiteral("lblTotal"));
  ml->addWidget(total_);
  tStrip_->addTab(messages, GetText(1827));
  lay->addWidget(tStrip_, 1);
  // Connected only after both tabs are in place, because adding the first tab already emits
  // currentChanged and would run the slot during construction.
  connect(tStrip_, &QTabWidget::currentChanged, this, &fMessage::tabChanged);
  // Moves the row marker in column 0 from the old row to the new one. The item checks are needed
  // because the signal also comes while the grid is being cleared or has no cells yet.
  connect(flex_, &QTableWidget::currentCellChanged, this, [this](int row, int, int oldRow) {
    if (oldRow >= 0 && oldRow != row && flex_->item(oldRow, 0))
      flex_->item(oldRow, 0)->setData(FlexEdit::PictureRole, 0);
    if (row >= 0 && flex_->item(row, 0))
      FlexEdit::SetCellPicture(flex_, row, 0, FlexEdit::PicRowMarker, Qt::AlignCenter);
  });
  resize(Twips::ToPixels(9000), Twips::ToPixels(6600));
  // The size is converted from twips first and then frozen, so the window cannot be resized by the
  // user.
  setFixedSize(size());
  mainMod::CenterForm(this);
}

// Linear search by object name; an unknown key gives null, and the callers here use the result
// without a check, so they may pass only keys set up in the constructor.
QAction *fMessage::Button(const QString &key) const {
  for (QAction *a : tBar_->actions())
    if (a->objectName() == key)
      return a;
  return nullptr;
}

void fMessage::SelectedError(qint32 lVal) { txtError_[1]->setText(bMask::FormatLong(lVal)); }

void fMessage::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Only the first showing sets up the empty grid with its headers; a later one keeps the rows of
  // the last search.
  if (!activated_) {
    activated_ = true;
    fillGrid({});
  }
}

tds::Sql fMessage::BuildQuery(const QString &text, qint32 error, const QList<int> &severities, bool logged,
                              bool userDefined, const QString &master) {
  // The database name is quoted as an identifier and used twice, for sysmessages and for
  // spt_values, which supplies the language name. The left join keeps messages whose language has
  // no entry there; they show as (unknown).
  const tds::Sql db = tds::quoteName(master);
  tds::Sql q = "SELECT error, severity, message_language_name = ISNULL(spt.name, N'(unknown)'), dlevel, description "_sql +
               "FROM   "_sql + db + ".dbo.sysmessages sm "_sql + "LEFT OUTER JOIN "_sql + db +
               ".dbo.spt_values spt ON ((sm.msglangid = spt.number) AND (spt.type = 'LNG')) "_sql +
               "WHERE (sm.error NOT IN (1204,4002)) "_sql;
  const QString t = text.trimmed();
  if (!t.isEmpty()) {
    // The pattern characters match themselves; the literal doubles the quotes.
    QString like = t;
    // The bracket must be replaced first, or it would also hit the brackets that the next two
    // lines add. For example, 50%_[ becomes 50%_[[], then 50[%]_[[] and at last 50[%][_][[].
    like.replace(QLatin1String("["), QLatin1String("[[]"));
    like.replace(QLatin1String("%"), QLatin1String("[%]"));
    like.replace(QLatin1String("_"), QLatin1String("[_]"));
    q = q + "AND (upper(description) LIKE "_sql + tds::quoteLiteral(QStringLiteral("%") + like + QStringLiteral("%")) +
        ") "_sql;
  }
  if (error != 0)
    q = q + "AND (error = "_sql + tds::Sql::number(error) + ") "_sql;
  // The severities are alternatives inside one pair of parentheses, so the OR cannot loosen the
  // other conditions. 16 and 17 give ( (severity = 16) OR (severity = 17) ); an empty list means
  // no restriction.
  if (!severities.isEmpty()) {
    q = q + "AND ( "_sql;
    for (int i = 0; i < severities.size(); ++i)
      q = q + (i ? " OR "_sql : tds::Sql()) + "(severity = "_sql + tds::Sql::number(severities[i]) + ")"_sql;
    q = q + " ) "_sql;
  }
  // The same rule as the logged column in fillGrid: bit 128 of dlevel, or a severity above 18.
  // Change both together, or the filter and the grid will disagree.
  if (logged)
    q = q + " AND ((dlevel & 128 = 128) OR (severity > 18)) "_sql;
  if (userDefined)
    q = q + "  AND (error > 50000)"_sql;
  return q;
}

void fMessage::FindMessages() {
  mainMod::WaitCursor wait;
  // Off while the search runs; fillGrid or the error path below decides whether it comes back on.
  Button(QStringLiteral("Select"))->setEnabled(false);
  QList<int> severities;
  for (int i = 0; i < lstSeverity_->count(); ++i)
    if (lstSeverity_->item(i)->checkState() == Qt::Checked)
      severities << lstSeverity_->item(i)->data(Qt::UserRole).toInt();
  const QString master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
  const tds::Sql q = BuildQuery(txtError_[0]->text(), bMask::TextToLong(txtError_[1]->text()), severities,
                               chkInc_[0]->isChecked(), chkInc_[1]->isChecked(), master);
  QList<QStringList> rows;
  try {
    // Rows and columns of the result count from 1, while the lists built here count from 0. The
    // five values keep the order of the SELECT, which fillGrid relies on: error, severity,
    // language, dlevel, description.
    auto r = mainMod::gSQLServer->ExecuteWithResults(q);
    for (int i = 1; r && i <= r->Rows(); ++i) {
      QStringList row;
      for (int c = 1; c <= 5; ++c)
        row << r->GetColumnString(i, c);
      rows << row;
    }
  } catch (const SQLDMO::Error &) {
    // A failing search leaves the grid as it was.
    Button(QStringLiteral("Select"))->setEnabled(flex_->rowCount() > 0);
    return;
  }
  fillGrid(rows);
  // Switching the tab also disables Run and moves the focus to the grid, through tabChanged.
  tStrip_->setCurrentIndex(1);
}

void fMessage::fillGrid(const QList<QStringList> &rows) {
  Button(QStringLiteral("Select"))->setEnabled(false);
  // This drops the headers together with the cells, so the column count and the labels are set
  // again on each fill.
  flex_->clear();
  flex_->setColumnCount(6);
  flex_->setRowCount(int(rows.size()));
  flex_->setHorizontalHeaderLabels(
      {QString(), GetText(1701), GetText(1702), GetText(1834), GetText(1835), GetText(1836)});
  const QFontMetrics fm(font());
  flex_->setColumnWidth(0, Twips::ToPixels(300));
  flex_->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("99.999.999")) + 8);
  flex_->setColumnWidth(2, fm.horizontalAdvance(QStringLiteral("W") + GetText(1702)) + 8);
  flex_->setColumnWidth(3, fm.horizontalAdvance(QString(15, QLatin1Char('W'))));
  flex_->setColumnWidth(4, fm.horizontalAdvance(QStringLiteral("W") + GetText(1835)) + 8);
  for (int r = 0; r < rows.size(); ++r) {
    const QStringList &row = rows[r];
    // Severity 20 with dlevel 0 counts as logged, and so does severity 10 with dlevel 129, since
    // 129 & 128 is 128. value() gives empty text for a missing field, which converts to 0.
    const bool logged = row.value(1).toInt() > 18 || (row.value(3).toInt() & 128) != 0;
    const QString cells[6] = {QString(), row.value(0), row.value(1), row.value(2), logged ? GetText(1841) : QString(),
                              row.value(4)};
    for (int c = 0; c < 6; ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      flex_->setItem(r, c, item);
    }
  }
  if (!rows.isEmpty())
    Button(QStringLiteral("Select"))->setEnabled(true);
  mainMod::FixGridHeader(flex_);
  FlexEdit::FitColumn(flex_, 5, Twips::FromPixels(flex_->columnWidth(3)));
  // Selecting the first row fires currentCellChanged, which draws the row marker, so the cells
  // must already exist. An empty result has no current row and leaves Select disabled.
  if (!rows.isEmpty())
    flex_->setCurrentCell(0, 1);
  total_->setText(mainMod::ReplaceTokens(GetText(1837), {QStringLiteral("1%")}, {QString::number(rows.size())}));
}

void fMessage::Select() {
  if (!Button(QStringLiteral("Select"))->isEnabled())
    return;
  // On the grid tab the current row's number goes through the number box first; on the search tab
  // the box is taken as typed.
  if (tStrip_->currentIndex() == 1) {
    const int r = flex_->currentRow();
    if (flex_->rowCount() == 0 || r < 0) {
      mainMod::Beep();
      return;
    }
    txtError_[1]->setText(flex_->item(r, 1)->text());
  }
  // Set before the dialog closes, so Cancelled() is already false when the caller gets control
  // back.
  selected_ = true;
  selectedError_ = bMask::TextToLong(txtError_[1]->text());
  hide();
  accept();
}

void fMessage::tabChanged(int index) {
  // Run works only from the search tab, where its criteria can be seen.
  Button(QStringLiteral("Run"))->setEnabled(index == 0);
  if (index == 0)
    txtError_[0]->setFocus();
  else
    flex_->setFocus();
}

void fMessage::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
    // Wraps around: from tab 1 of two, (1 + 1) % 2 leads back to tab 0.
    tStrip_->setCurrentIndex((tStrip_->currentIndex() + 1) % tStrip_->count());
    return;
  }
  QDialog::keyPressEvent(event);
}

bool fMessage::eventFilter(QObject *obj, QEvent *event) {
  if (event->type() == QEvent::KeyPress && (obj == txtError_[0] || obj == txtError_[1])) {
    auto *ke = static_cast<QKeyEvent *>(event);
    // Swallowed here, because QDialog would otherwise take Esc as a cancel and Enter as a press of
    // a default button.
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter || ke->key() == Qt::Key_Escape)
      return true;
    if (obj == txtError_[1]) {
      int code = bMask::CharCodeOf(ke);
      // Code 0 and Backspace (8) go on to the box itself; other characters are handed to the
      // integer mask and stop here.
      if (code != 0 && code != 8) {
        bMask::IntegerKeyPress(txtError_[1], code);
        return true;
      }
    }
  } else if (event->type() == QEvent::FocusIn && (obj == txtError_[0] || obj == txtError_[1])) {
    static_cast<QLineEdit *>(obj)->setCursorPosition(0);
  }
  return QDialog::eventFilter(obj, event);
}

} // namespace agent
