/*
 * Shows the run history of one SQL Server Agent job, and in a second dialog lets the user pick the
 * step a job starts at. ShowHistory reads the history into history_, fillGrid turns that list into
 * rows, and showDetails follows a row back to its entry through the index kept in its first cell.
 * busy_ holds off buttons, signals and closing while this goes on. For fJobStar the order is
 * LoadSteps, then exec(), then StartUpStep, which answers only after Start was pressed.
 */
#include "fJobHist.h"

#include "AgentDialogs.h"
#include "FlexEdit.h"
#include "JobMod.h"
#include "SQLServer.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {

// Grid setup for both dialogs. The delegate is parented to the grid because the view doesn't take
// ownership of it.
QTableWidget *fJobHistGrid(QWidget *parent) {
  auto *g = new QTableWidget(parent);
  g->setObjectName(QStringLiteral("Flex"));
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->verticalHeader()->hide();
  g->setItemDelegate(new FlexEdit::PictureDelegate(g));
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

QString fJobHistServer() { return mainMod::gSQLServer ? mainMod::gSQLServer->Name() : QString(); }

} // namespace

fJobHist::fJobHist(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fJobHist"));
  setProperty("HelpContextID", 616);
  setModal(true);
  resize(640, 440);
  auto *lay = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel(GetText(2621), this));
  txtJob_ = new QLineEdit(this);
  txtJob_->setObjectName(QStringLiteral("txtJob"));
  txtJob_->setReadOnly(true);
  top->addWidget(txtJob_, 1);
  chkDetails_ = new QCheckBox(GetText(2631), this);
  chkDetails_->setObjectName(QStringLiteral("chkDetails"));
  top->addWidget(chkDetails_);
  lay->addLayout(top);
  flex_ = fJobHistGrid(this);
  lay->addWidget(flex_, 1);
  auto *ops = new QHBoxLayout;
  ops->addWidget(new QLabel(GetText(2622), this));
  txtOperators_ = new QLineEdit(this);
  txtOperators_->setObjectName(QStringLiteral("txtOperators"));
  txtOperators_->setReadOnly(true);
  ops->addWidget(txtOperators_, 1);
  lay->addLayout(ops);
  lblMessage_ = new QLabel(this);
  lay->addWidget(lblMessage_);
  txtMessage_ = new QPlainTextEdit(this);
  txtMessage_->setObjectName(QStringLiteral("txtMessage"));
  txtMessage_->setReadOnly(true);
  txtMessage_->setMaximumHeight(90);
  lay->addWidget(txtMessage_);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdClose_ = new QPushButton(GetText(997), this);
  cmdClose_->setObjectName(QStringLiteral("cmdClose"));
  cmdClear_ = new QPushButton(GetText(2624), this);
  cmdClear_->setObjectName(QStringLiteral("cmdClear"));
  cmdRefresh_ = new QPushButton(GetText(6), this);
  cmdRefresh_->setObjectName(QStringLiteral("cmdRefresh"));
  for (QPushButton *b : {cmdClose_, cmdClear_, cmdRefresh_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  lay->addLayout(buttons);
  connect(cmdClose_, &QPushButton::clicked, this, [this] {
    if (!busy_)
      accept();
  });
  connect(cmdClear_, &QPushButton::clicked, this, [this] {
    if (busy_)
      return;
    clearHistory();
    flex_->setFocus();
  });
  connect(cmdRefresh_, &QPushButton::clicked, this, [this] {
    if (busy_)
      return;
    ShowHistory(job_);
    flex_->setFocus();
  });
  // Refilling needs no query, because history_ holds the step rows even while they are hidden.
  connect(chkDetails_, &QCheckBox::toggled, this, [this] {
    if (!busy_)
      fillGrid();
  });
  connect(flex_, &QTableWidget::currentCellChanged, this, [this] { showDetails(); });
  mainMod::CenterForm(this);
}

// Reads the history of jobName anew and refills the window. Refresh passes job_ itself as the
// argument, so job_ must not be cleared before jobName is last used. A server error leaves the
// rows read so far in the grid and is shown at the end.
void fJobHist::ShowHistory(const QString &jobName) {
  qint32 number = 0;
  QString description;
  {
    // The block ends the wait cursor before the message box below can open.
    mainMod::WaitCursor wait;
    history_.clear();
    job_ = jobName;
    setWindowTitle(mainMod::ReplaceTokens(GetText(2620), {QStringLiteral("1%"), QStringLiteral("2%")},
                                          {jobName, fJobHistServer()}));
    txtJob_->setText(jobName);
    txtOperators_->clear();
    txtMessage_->clear();
    busy_ = true;
    try {
      auto &agent = mainMod::gSQLServer->JobServer();
      agent.Refresh();
      agent.Jobs().Refresh(true);
      const auto job = agent.Jobs().Item(jobName);
      SQLDMO::JobHistoryFilter f;
      f.JobID = job->JobID();
      auto r = job->EnumHistory(f);
      if (r && r->ResultSets() > 0) {
        r->SetCurrentResultSet(1);
        for (int i = 1; i <= r->Rows(); ++i) {
          Row h;
          h.stepId = r->GetColumnLong(i, 4);
          h.stepName = r->GetColumnString(i, 5);
          h.message = r->GetColumnString(i, 8);
          h.status = r->GetColumnLong(i, 9);
          h.date = r->GetColumnLong(i, 10);
          h.time = r->GetColumnLong(i, 11);
          h.duration = r->GetColumnLong(i, 12);
          h.email = r->GetColumnString(i, 13);
          h.netsend = r->GetColumnString(i, 14);
          h.pager = r->GetColumnString(i, 15);
          history_.append(h);
        }
      }
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
    }
    // Placeholder until showDetails puts in a date and time; it stays for a job without history.
    lblMessage_->setText(mainMod::ReplaceTokens(GetText(2623), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                {QStringLiteral(".."), QStringLiteral("..")}));
    // busy_ is still set, so fillGrid doesn't call showDetails itself. That happens below, once
    // busy_ is cleared, and only if there was no error.
    fillGrid();
    busy_ = false;
  }
  if (number != 0 || !description.isEmpty())
    mainMod::ShowInfo(this, JobMod::ErrorLine(number, description));
  else
    showDetails();
}

// Rebuilds the rows from history_. It may run inside ShowHistory or alone from the details box, so
// it puts busy_ back to what it was; simply clearing it would end the caller's guard early.
void fJobHist::fillGrid() {
  const bool wasBusy = busy_;
  busy_ = true;
  const bool details = chkDetails_->isChecked();
  flex_->clear();
  flex_->setRowCount(0);
  if (details) {
    flex_->setColumnCount(6);
    flex_->setHorizontalHeaderLabels(
        {GetText(2629), GetText(2630), GetText(2625), GetText(2626), GetText(2627), GetText(2628)});
  } else {
    flex_->setColumnCount(4);
    flex_->setHorizontalHeaderLabels({GetText(2625), GetText(2626), GetText(2627), GetText(2628)});
  }
  for (int i = 0; i < history_.size(); ++i) {
    const Row &h = history_[i];
    // Without details only entries with step ID 0 are listed, the ones that stand for the whole
    // run. With step IDs 0, 2, 1, 0 in history_, the grid gets two rows that carry the indexes 0
    // and 3.
    if (!details && h.stepId != 0)
      continue;
    QStringList cells;
    if (details)
      cells << QString::number(h.stepId) << h.stepName;
    QStringList notified;
    // Operators are taken from step 0 entries only; e-mail and net send together give
    // "eMail-NetSend".
    if (h.stepId == 0) {
      if (!h.email.isEmpty())
        notified << QStringLiteral("eMail");
      if (!h.netsend.isEmpty())
        notified << QStringLiteral("NetSend");
      if (!h.pager.isEmpty())
        notified << GetText(1705);
    }
    cells << JobMod::YmdToDateText(h.date) + QStringLiteral(" - ") + JobMod::HmsToTimeText(h.time)
          << JobMod::RunOutcomeText(h.status) << notified.join(QLatin1Char('-')) << JobMod::HmsToTimeText(h.duration);
    const int r = flex_->rowCount();
    flex_->insertRow(r);
    for (int c = 0; c < cells.size(); ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      // The index goes into column 0 in both layouts, since a row number doesn't match history_
      // when steps are hidden.
      if (c == 0)
        item->setData(FlexEdit::RowDataRole, i);
      flex_->setItem(r, c, item);
    }
  }
  flex_->resizeColumnsToContents();
  // Selecting a cell fires currentCellChanged, but busy_ makes showDetails return; the call below
  // does it once the flag is restored.
  if (flex_->rowCount() > 0)
    flex_->setCurrentCell(0, 0);
  busy_ = wasBusy;
  if (!wasBusy)
    showDetails();
}

void fJobHist::showDetails() {
  const int row = flex_->currentRow();
  if (busy_ || history_.isEmpty() || row < 0 || !flex_->item(row, 0))
    return;
  // value() returns a copy, kept alive by the const reference, and gives a default Row for an
  // index out of range.
  const Row &h = history_.value(flex_->item(row, 0)->data(FlexEdit::RowDataRole).toInt());
  if (h.stepId == 0) {
    QStringList ops;
    if (!h.email.isEmpty())
      ops << h.email + QStringLiteral(" (") + GetText(2256) + QLatin1Char(')');
    if (!h.netsend.isEmpty())
      ops << h.netsend + QStringLiteral(" (") + GetText(2258) + QLatin1Char(')');
    if (!h.pager.isEmpty())
      ops << h.pager + QStringLiteral(" (") + GetText(2257) + QLatin1Char(')');
    txtOperators_->setText(ops.isEmpty() ? GetText(2632) : ops.join(QStringLiteral("; ")));
  } else {
    txtOperators_->setText(GetText(2633));
  }
  txtMessage_->setPlainText(h.message);
  lblMessage_->setText(mainMod::ReplaceTokens(GetText(2623), {QStringLiteral("1%"), QStringLiteral("2%")},
                                              {JobMod::YmdToDateText(h.date), JobMod::HmsToTimeText(h.time)}));
}

// Purges after confirmation and reads the history again. Cancel leads to the same reread; only a
// failed purge returns before it.
void fJobHist::clearHistory() {
  if (QMessageBox::question(this, mainMod::ExeBaseName(), GetText(2634), QMessageBox::Ok | QMessageBox::Cancel) ==
      QMessageBox::Ok) {
    qint32 number = 0;
    QString description;
    {
      mainMod::WaitCursor wait;
      try {
        mainMod::gSQLServer->JobServer().Jobs().Refresh(true);
        mainMod::gSQLServer->JobServer().Jobs().Item(job_)->PurgeHistory();
      } catch (const SQLDMO::Error &e) {
        number = e.Number();
        description = e.Description();
      }
    }
    if (number != 0 || !description.isEmpty()) {
      mainMod::ShowInfo(this, JobMod::ErrorLine(number, description));
      return;
    }
  }
  ShowHistory(job_);
}

void fJobHist::keyPressEvent(QKeyEvent *event) {
  // Esc reads the history again.
  if (event->key() == Qt::Key_Escape) {
    // Returning after this keeps QDialog from closing on Esc. The click does nothing while busy_
    // is set.
    cmdRefresh_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void fJobHist::closeEvent(QCloseEvent *event) {
  if (busy_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

// ---- fJobStar

fJobStar::fJobStar(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fJobStar"));
  setProperty("HelpContextID", 610);
  setModal(true);
  resize(520, 320);
  setWindowTitle(mainMod::ReplaceTokens(GetText(2641), {QStringLiteral("1%")}, {fJobHistServer()}));
  auto *lay = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel(GetText(2621), this));
  txtJob_ = new QLineEdit(this);
  txtJob_->setObjectName(QStringLiteral("txtJob"));
  txtJob_->setReadOnly(true);
  top->addWidget(txtJob_, 1);
  lay->addLayout(top);
  lay->addWidget(new QLabel(GetText(2642), this));
  flex_ = fJobHistGrid(this);
  lay->addWidget(flex_, 1);
  lay->addLayout(CloseAndButtonRow(this, cmdClose_, cmdStart_, 2643, QStringLiteral("cmdStart"), true));
  connect(cmdClose_, &QPushButton::clicked, this, [this] {
    if (!loading_)
      reject();
  });
  connect(cmdStart_, &QPushButton::clicked, this, [this] {
    if (loading_)
      return;
    // Set only by Start; StartUpStep uses it to tell a start from a dismissed dialog.
    chosen_ = true;
    accept();
  });
  connect(flex_, &QTableWidget::currentCellChanged, this, [this] { movePointer(); });
  mainMod::CenterForm(this);
}

// Fills the step list and puts the current row on startStepId, or on the first row if no step has
// that ID.
void fJobStar::LoadSteps(const QString &jobName, const QList<Step> &steps, qint32 startStepId) {
  loading_ = true;
  txtJob_->setText(jobName);
  flex_->clear();
  flex_->setColumnCount(5);
  flex_->setRowCount(0);
  flex_->setHorizontalHeaderLabels({QString(), GetText(2629), GetText(2630), GetText(170), GetText(2644)});
  int startRow = 0;
  for (const Step &s : steps) {
    const int r = flex_->rowCount();
    flex_->insertRow(r);
    auto *first = new QTableWidgetItem(QString());
    // The start step is stored with a negative ID. For steps 1, 2, 3 and startStepId 2 the rows
    // hold 1, -2, 3, and row 1 also gets picture 104 and becomes current.
    first->setData(FlexEdit::RowDataRole, s.id == startStepId ? -s.id : s.id);
    flex_->setItem(r, 0, first);
    flex_->setItem(r, 1, new QTableWidgetItem(QString::number(s.id)));
    flex_->setItem(r, 2, new QTableWidgetItem(s.name));
    flex_->setItem(r, 3, new QTableWidgetItem(s.subsystem));
    flex_->setItem(r, 4, new QTableWidgetItem(QString()));
    FlexEdit::SetCellPicture(flex_, r, 4, s.id == startStepId ? 104 : 103);
    if (s.id == startStepId)
      startRow = r;
  }
  flex_->setColumnWidth(0, 24);
  flex_->resizeColumnToContents(2);
  if (flex_->rowCount() > 0)
    flex_->setCurrentCell(startRow, 0);
  loading_ = false;
  // The selection above was made with loading_ set, so its signal drew no marker; this draws it.
  movePointer();
}

void fJobStar::movePointer() {
  if (loading_)
    return;
  const int row = flex_->currentRow();
  if (row < 0)
    return;
  // After a reload with fewer steps the old row may be gone. Erasing comes before drawing, because
  // both can hit the same row when the list is loaded again.
  if (pointerRow_ >= 0 && pointerRow_ < flex_->rowCount())
    FlexEdit::SetCellPicture(flex_, pointerRow_, 0, 0);
  FlexEdit::SetCellPicture(flex_, row, 0, FlexEdit::PicRowMarker);
  pointerRow_ = row;
}

// Returns the chosen step's name, or an empty string with stepId left untouched when Start wasn't
// pressed or no row is current. stepId comes back negative when the chosen step is the one
// LoadSteps marked as the start step.
QString fJobStar::StartUpStep(qint32 &stepId) const {
  const int row = flex_->currentRow();
  if (!chosen_ || row < 0)
    return QString();
  stepId = flex_->item(row, 0)->data(FlexEdit::RowDataRole).toInt();
  return flex_->item(row, 2)->text();
}

} // namespace agent
