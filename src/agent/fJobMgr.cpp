/*
 * Edits one SQL Server Agent job, new or existing, on four tabs. loadJob reads the job into
 * working copies of its steps and schedules, and the grids are drawn from these copies. The step
 * and schedule commands change the copies, mark them through Status and redraw, so the server
 * keeps its old job until saveJob has checked the input and handed it over in one call. Alerts are
 * the exception: they are read from the server again after each change, because those changes take
 * effect there at once. The loading_ flag keeps a load from counting as an edit, and a successful
 * save ends with a fresh load.
 */
#include "fJobMgr.h"

#include "CommandTable.h"
#include "FlexEdit.h"
#include "JobMod.h"
#include "JobSave.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "fJobCat.h"
#include "fJobStep.h"
#include "fSchedu.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {

// The order must match the captions in the constructor and the indexes used on tools_: 1 is Save,
// which setChanged and loadJob switch. The keys also become the object names that tool() compares.
const char *const fJobMgrToolKeys[4] = {"End", "Save", "Refresh", "FitGrid"};

// Builds the read-only, one-row-at-a-time grid that both list tabs use. The delegate gets the grid
// as its parent because setItemDelegate does not take ownership.
QTableWidget *fJobMgrGrid(QWidget *parent, const char *name) {
  auto *g = new QTableWidget(parent);
  g->setObjectName(QLatin1String(name));
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->verticalHeader()->hide();
  g->setItemDelegate(new FlexEdit::PictureDelegate(g));
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

// Outcome 1 gives "(Ok )", 2 gives "(Err)" and other values "( ? )". The opening bracket matters:
// startStepPicture reads the step number from the text in front of it.
QString fJobMgrOutcomeTag(qint32 outcome) {
  return (outcome == 1 ? QStringLiteral("(Ok )") : outcome == 2 ? QStringLiteral("(Err)") : QStringLiteral("( ? )")) +
         QStringLiteral("   ");
}

QTableWidgetItem *fJobMgrCell(const QString &text) { return new QTableWidgetItem(text); }

} // namespace

// Builds the controls and connects them but loads no job; Stuff must be called for that. Handlers
// pick controls by index: cmd_ 1 to 6 are the step commands, 7, 9 and 10 the schedule commands, 8
// and 11 to 13 open alerts and operators. In cbo_, 0 is the category, 1 the owner, 2 the start
// step, 3 to 8 three pairs of operator and level, 9 and 10 the last two levels.
fJobMgr::fJobMgr(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fJobMgr"));
  setProperty("HelpContextID", 610);
  setModal(true);
  setWindowFlags(windowFlags() & ~Qt::WindowMinMaxButtonsHint);
  resize(700, 420);
  auto *lay = new QVBoxLayout(this);

  auto *bar = new QHBoxLayout;
  const int tips[4] = {997, 29, 6, 687};
  for (int i = 0; i < 4; ++i) {
    tools_[i] = new QToolButton(this);
    tools_[i]->setObjectName(QLatin1String(fJobMgrToolKeys[i]));
    tools_[i]->setText(GetText(tips[i]).remove(QLatin1Char('&')));
    tools_[i]->setToolTip(GetText(tips[i]));
    bar->addWidget(tools_[i]);
  }
  bar->addStretch();
  lay->addLayout(bar);

  // These arrays are filled before the pages are built, since each page takes its controls from
  // them. Adding a control to a page's layout moves it from the dialog to that page.
  for (int i = 0; i < 14; ++i) {
    cmd_[i] = new QPushButton(this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    // Push buttons in a QDialog are auto-default, so without this Enter in a text field could
    // press one of them.
    cmd_[i]->setAutoDefault(false);
  }
  for (int i = 0; i < 11; ++i) {
    cbo_[i] = new QComboBox(this);
    cbo_[i]->setObjectName(QStringLiteral("cboJob(%1)").arg(i));
  }
  for (int i = 0; i < 6; ++i) {
    chk_[i] = new QCheckBox(this);
    chk_[i]->setObjectName(QStringLiteral("chkJob(%1)").arg(i));
  }

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tStrip"));
  lay->addWidget(tabs_, 1);

  // General
  auto *general = new QWidget(tabs_);
  {
    auto *g = new QGridLayout(general);
    txtName_ = new QLineEdit(general);
    txtName_->setObjectName(QStringLiteral("txtJob(0)"));
    txtName_->setMaxLength(128);
    lblCreated_ = new QLabel(general);
    lblCreated_->setObjectName(QStringLiteral("lblDati(0)"));
    lblModified_ = new QLabel(general);
    lblModified_->setObjectName(QStringLiteral("lblDati(1)"));
    txtDescription_ = new QPlainTextEdit(general);
    txtDescription_->setObjectName(QStringLiteral("txtJob(1)"));
    txtDescription_->setMaximumHeight(70);
    txtSource_ = new QLineEdit(general);
    txtSource_->setObjectName(QStringLiteral("txtJob(2)"));
    txtSource_->setReadOnly(true);
    lstTargets_ = new QListWidget(general);
    lstTargets_->setObjectName(QStringLiteral("lstJob"));
    lstTargets_->setMaximumHeight(60);
    chk_[0]->setText(GetText(1911));
    cmd_[0]->setText(QStringLiteral("..."));
    cmd_[0]->setToolTip(GetText(2309));
    g->addWidget(new QLabel(GetText(200), general), 0, 0);
    g->addWidget(txtName_, 0, 1, 1, 2);
    g->addWidget(chk_[0], 0, 3);
    g->addWidget(new QLabel(GetText(59), general), 1, 0);
    g->addWidget(lblCreated_, 1, 1);
    g->addWidget(new QLabel(GetText(482), general), 1, 2);
    g->addWidget(lblModified_, 1, 3);
    g->addWidget(new QLabel(GetText(1720), general), 2, 0);
    auto *catRow = new QHBoxLayout;
    catRow->addWidget(cbo_[0], 1);
    catRow->addWidget(cmd_[0]);
    g->addLayout(catRow, 2, 1);
    g->addWidget(new QLabel(GetText(515), general), 2, 2);
    g->addWidget(cbo_[1], 2, 3);
    g->addWidget(new QLabel(GetText(360), general), 3, 0);
    g->addWidget(txtDescription_, 3, 1, 1, 3);
    cmd_[0]->setMaximumWidth(40);
    g->setRowStretch(5, 1);
    g->addWidget(new QLabel(GetText(2305), general), 4, 0);
    g->addWidget(txtSource_, 4, 1);
    g->addWidget(new QLabel(GetText(2306), general), 4, 2);
    g->addWidget(lstTargets_, 4, 3);
  }
  tabs_->addTab(general, GetText(401));

  // Steps
  auto *stepsPage = new QWidget(tabs_);
  {
    auto *v = new QVBoxLayout(stepsPage);
    flex_[0] = fJobMgrGrid(stepsPage, "Flex(0)");
    v->addWidget(flex_[0], 1);
    auto *h = new QHBoxLayout;
    h->addWidget(new QLabel(GetText(2307), stepsPage));
    cmd_[1]->setText(QStringLiteral("<"));
    cmd_[1]->setToolTip(GetText(2310));
    cmd_[2]->setText(QStringLiteral(">"));
    cmd_[2]->setToolTip(GetText(2311));
    cmd_[1]->setMaximumWidth(40);
    cmd_[2]->setMaximumWidth(40);
    h->addWidget(cmd_[1]);
    h->addWidget(cmd_[2]);
    h->addWidget(new QLabel(GetText(2308), stepsPage));
    h->addWidget(cbo_[2], 1);
    // The captions go to cmd_[3] to cmd_[6] in the order new, insert, edit, delete, which is the
    // numbering stepCommand expects.
    const int texts[4] = {1838, 1842, 1839, 1840};
    for (int i = 0; i < 4; ++i) {
      cmd_[3 + i]->setText(GetText(texts[i]));
      h->addWidget(cmd_[3 + i]);
    }
    v->addLayout(h);
  }
  tabs_->addTab(stepsPage, GetText(2301));

  // Schedules
  auto *schedPage = new QWidget(tabs_);
  {
    auto *v = new QVBoxLayout(schedPage);
    flex_[1] = fJobMgrGrid(schedPage, "Flex(1)");
    v->addWidget(flex_[1], 1);
    auto *h = new QHBoxLayout;
    h->addStretch();
    // The captions go to cmd_[7] to cmd_[10]. Button 8 opens the alert window and does not reach
    // scheduleCommand.
    const int texts[4] = {2313, 2111, 1839, 1840};
    for (int i = 0; i < 4; ++i) {
      cmd_[7 + i]->setText(GetText(texts[i]));
      h->addWidget(cmd_[7 + i]);
    }
    v->addLayout(h);
  }
  tabs_->addTab(schedPage, GetText(2302));

  // Notifications
  auto *notify = new QWidget(tabs_);
  {
    auto *g = new QGridLayout(notify);
    g->addWidget(new QLabel(GetText(2314), notify), 0, 0, 1, 4);
    const int texts[5] = {2315, 2316, 2317, 2318, 2319};
    for (int i = 1; i <= 5; ++i) {
      chk_[i]->setText(GetText(texts[i - 1]));
      g->addWidget(chk_[i], i, 0);
    }
    // Channel c owns check box 1 + c, operator list 3 + 2c, level list 4 + 2c and button 11 + c.
    // For c = 1 that is chk_[2], cbo_[5], cbo_[6] and cmd_[12]. loadJob, notifyClicked and
    // openAgentObject use the same arithmetic, so the indexes can't move in one place alone.
    for (int c = 0; c < 3; ++c) {
      QComboBox *ops = cbo_[3 + 2 * c], *levels = cbo_[4 + 2 * c];
      cmd_[11 + c]->setText(QStringLiteral("..."));
      cmd_[11 + c]->setMaximumWidth(40);
      cmd_[11 + c]->setToolTip(GetText(2199));
      g->addWidget(ops, 1 + c, 1);
      g->addWidget(cmd_[11 + c], 1 + c, 2);
      g->addWidget(levels, 1 + c, 3);
      ops->setEnabled(false);
      levels->setEnabled(false);
      cmd_[11 + c]->setEnabled(false);
    }
    g->addWidget(cbo_[9], 4, 3);
    g->addWidget(cbo_[10], 5, 3);
    cbo_[9]->setEnabled(false);
    cbo_[10]->setEnabled(false);
    g->setRowStretch(6, 1);
    g->setColumnStretch(1, 1);
  }
  tabs_->addTab(notify, GetText(2303));

  // Wiring
  connect(tools_[0], &QToolButton::clicked, this, [this] {
    if (tools_[0]->isEnabled())
      reject();
  });
  connect(tools_[1], &QToolButton::clicked, this, [this] {
    if (!tools_[1]->isEnabled())
      return;
    // Runs on the working copies before saveJob reads them; the grid is redrawn so that it shows
    // what is about to be saved.
    steps::FinishLastStep(steps_);
    fillStepsGrid();
    saveJob();
  });
  connect(tools_[2], &QToolButton::clicked, this, [this] { loadJob(); });
  connect(tools_[3], &QToolButton::clicked, this, [this] {
    // The name is column 1 in the steps grid but column 2 in the schedules grid, where the mark
    // and the number come first.
    FlexEdit::FitColumn(flex_[0], 1, 1200);
    FlexEdit::FitColumn(flex_[1], 2, 1200);
  });
  // textEdited fires for typing only, so setText in loadJob does not trigger it. The description's
  // textChanged fires for program changes too and relies on the loading_ test in setChanged.
  connect(txtName_, &QLineEdit::textEdited, this, &fJobMgr::setChanged);
  connect(txtDescription_, &QPlainTextEdit::textChanged, this, &fJobMgr::setChanged);
  connect(chk_[0], &QCheckBox::clicked, this, &fJobMgr::setChanged);
  // activated fires on a user's choice and not on setCurrentIndex. That is what lets ownerChosen_
  // tell a picked owner from one that loadJob put there.
  for (int i = 0; i < 11; ++i)
    connect(cbo_[i], &QComboBox::activated, this, [this, i] {
      if (i == 1 && !loading_)
        ownerChosen_ = true;
      if (i == 2 && !loading_)
        startStepPicture();
      setChanged();
    });
  for (int i = 1; i <= 5; ++i)
    connect(chk_[i], &QCheckBox::clicked, this, [this, i] {
      notifyClicked(i);
      setChanged();
    });
  connect(cmd_[0], &QPushButton::clicked, this, &fJobMgr::showCategories);
  for (int c : {1, 2, 3, 4, 5, 6})
    connect(cmd_[c], &QPushButton::clicked, this, [this, c] { stepCommand(c); });
  for (int c : {7, 9, 10})
    connect(cmd_[c], &QPushButton::clicked, this, [this, c] { scheduleCommand(c); });
  for (int c : {8, 11, 12, 13})
    connect(cmd_[c], &QPushButton::clicked, this, [this, c] { openAgentObject(c); });
  connect(flex_[0], &QTableWidget::currentCellChanged, this, [this] { stepsRowChanged(); });
  connect(flex_[1], &QTableWidget::currentCellChanged, this, [this] { schedulesRowChanged(); });
  // A double click acts as the edit button of its grid: 5 for steps, 9 for schedules.
  connect(flex_[0], &QTableWidget::cellDoubleClicked, this, [this] { stepCommand(5); });
  connect(flex_[1], &QTableWidget::cellDoubleClicked, this, [this] { scheduleCommand(9); });
  mainMod::CenterForm(this);
}

// Looks a tool up by its object name, with case respected; the result is null for a key that is
// not in fJobMgrToolKeys.
QToolButton *fJobMgr::tool(const QString &key) const {
  for (QToolButton *t : tools_)
    if (t->objectName() == key)
      return t;
  return nullptr;
}

// An empty name starts a new job. saveJob also comes back here with the saved name, so this must
// cope with a window that already holds data; loadJob resets the state first.
void fJobMgr::Stuff(const QString &name) {
  stuff_ = name;
  loadJob();
}

// Enables Save after a user's change. While loading_ is set the call does nothing, and loadJob
// switches Save off again as its last step before reporting errors.
void fJobMgr::setChanged() {
  if (!loading_)
    tools_[1]->setEnabled(true);
}

// Refills one combo box: kind 0 categories, 1 logins, 2 operators, others the notify levels. An
// SQLDMO::Error from kinds 0 and 1 goes on to the caller, while kind 2 handles it here and leaves
// the box empty.
void fJobMgr::fillList(int kind, QComboBox *box) {
  mainMod::WaitCursor wait;
  box->clear();
  SQLDMO::SQLServer &server = *mainMod::gSQLServer;
  switch (kind) {
  case 0: {
    auto &cats = server.JobServer().JobCategories();
    cats.Refresh(true);
    for (int i = 1; i <= cats.Count(); ++i)
      box->addItem(cats.Item(i)->Name());
    break;
  }
  case 1: {
    auto &logins = server.Logins();
    logins.Refresh(true);
    // Logins of type 1 are left out. When such a login owns a job, loadJob adds its name to the
    // list itself.
    for (int i = 1; i <= logins.Count(); ++i)
      if (logins.Item(i)->Type() != 1)
        box->addItem(logins.Item(i)->Name());
    break;
  }
  case 2:
    try {
      auto &ops = server.JobServer().Operators();
      ops.Refresh(true);
      // The placeholder always takes index 0, so real operators start at 1. notifyClicked, saveJob
      // and openAgentObject all depend on this, and a successful read gives a count of at least 1
      // even without operators.
      box->addItem(QStringLiteral("< ") + GetText(2110) + QStringLiteral(" >"));
      for (int i = 1; i <= ops.Count(); ++i)
        box->addItem(ops.Item(i)->Name());
    } catch (const SQLDMO::Error &) {
      // Drops the placeholder and a partly read list. loadJob takes the count of 0 as a sign that
      // this channel can't be offered.
      box->clear();
    }
    break;
  default:
    // The level goes in as item data, so loading and saving work with the number and not with the
    // displayed text or its position.
    for (int level = 1; level <= 3; ++level)
      box->addItem(JobMod::JobNotifyLevelText(level), level);
    break;
  }
}

// Works in stages: reset the copies, refill the lists, set a new job's defaults, then overwrite
// them from the server if a job is named. An error in the lists skips the job stage. Errors are
// only noted on the way and shown at the end, when the window is in a consistent state.
void fJobMgr::loadJob() {
  mainMod::WaitCursor wait;
  // Must be set before the first control changes; otherwise filling the window would enable Save
  // and redraw the start marker from half-loaded data.
  loading_ = true;
  cmd_[8]->setEnabled(false);
  steps_.clear();
  schedules_.clear();
  alerts_.clear();
  // An empty id is what marks a new job for saveJob: its name is trimmed and its owner is always
  // sent.
  jobId_.clear();
  loadedModified_ = QVariant();
  loadedOwner_.clear();
  ownerChosen_ = false;
  const QString shown = stuff_.isEmpty() ? GetText(103) : stuff_;
  SQLDMO::SQLServer &server = *mainMod::gSQLServer;
  setWindowTitle(mainMod::ReplaceTokens(GetText(2300), {QStringLiteral("1%"), QStringLiteral("2%")}, {shown, server.Name()}));
  txtName_->setReadOnly(false);
  qint32 number = 0;
  QString description;
  std::shared_ptr<SQLDMO::Job> job;
  try {
    server.JobServer().Jobs().Refresh(true);
    fillList(0, cbo_[0]);
    fillList(1, cbo_[1]);
    cbo_[1]->setEnabled(server.Issysadmin());
    for (int c = 0; c < 3; ++c) {
      fillList(2, cbo_[3 + 2 * c]);
      // False when the operators could not be read; the channel's check box then stays disabled
      // and the job's setting for it is not shown.
      channel_[c] = cbo_[3 + 2 * c]->count() > 0;
    }
    for (int i : {4, 6, 8, 9, 10})
      fillList(3, cbo_[i]);
  } catch (const SQLDMO::Error &e) {
    number = e.Number();
    description = e.Description();
  }
  // A new job's defaults; an existing one overwrites them below.
  txtName_->clear();
  chk_[0]->setChecked(true);
  lblCreated_->setText(QStringLiteral(".."));
  lblModified_->setText(QStringLiteral(".."));
  cbo_[0]->setCurrentIndex(cbo_[0]->count() > 0 ? 0 : -1);
  // A new job is owned by the current login by default. If the list lacks it, nothing is selected
  // and saveJob asks for an owner.
  cbo_[1]->setCurrentIndex(mainMod::ComboIndexOfText(server.TrueLogin(), cbo_[1]));
  txtDescription_->clear();
  txtSource_->setText(server.TrueName());
  cbo_[2]->clear();
  // These buttons need a row to work on. The two grid fills below set them again once the rows are
  // known.
  for (int i : {1, 2, 5, 6, 9, 10})
    cmd_[i]->setEnabled(false);
  // Button 4, insert, is only on for now: fillStepsGrid turns it off if the job has no steps.
  for (int i : {3, 4, 7})
    cmd_[i]->setEnabled(true);
  // The alert window belongs to another set of windows: offered when it is there.
  const bool alerts = host::CommandTable::get().has(1610, 1);
  cmd_[8]->setEnabled(alerts);
  lstTargets_->clear();
  lstTargets_->addItem(QStringLiteral("(Local)"));
  for (int i = 1; i <= 5; ++i) {
    // setChecked does not emit clicked, so notifyClicked is called by hand to clear the operator
    // and disable the lists that belong to the box.
    chk_[i]->setChecked(false);
    notifyClicked(i);
  }
  // A channel can be ticked only if its operator list was read; the third one and the event log
  // box also need IsOS(2).
  chk_[1]->setEnabled(channel_[0]);
  chk_[2]->setEnabled(channel_[1]);
  chk_[3]->setEnabled(server.IsOS(2) && channel_[2]);
  chk_[4]->setEnabled(server.IsOS(2));
  chk_[5]->setEnabled(true);
  errLoading_ = false;
  if (!stuff_.isEmpty() && number == 0) {
    try {
      auto &jobs = server.JobServer().Jobs();
      job = jobs.Item(stuff_);
      // The name of an existing job can't be edited here. saveJob reloads by this name afterwards.
      txtName_->setReadOnly(true);
      txtName_->setText(job->Name());
      jobId_ = job->JobID();
      loadedModified_ = job->DateLastModified();
      lblCreated_->setText(mainMod::DateText(job->DateCreated().toDateTime()));
      lblModified_->setText(mainMod::DateText(job->DateLastModified().toDateTime()));
      chk_[0]->setChecked(job->Enabled());
      const int cat = mainMod::ComboIndexOfText(job->Category(), cbo_[0]);
      cbo_[0]->setCurrentIndex(cat < 0 ? 0 : cat);
      loadedOwner_ = job->Owner();
      int owner = mainMod::ComboIndexOfText(loadedOwner_, cbo_[1]);
      if (owner < 0 && !loadedOwner_.isEmpty()) {
        // An owner the list does not hold (a group, a dropped login) shows
        // as it is and stays unless the user picks another.
        cbo_[1]->insertItem(0, loadedOwner_);
        owner = 0;
      }
      cbo_[1]->setCurrentIndex(owner);
      txtDescription_->setPlainText(job->Description());
      txtSource_->setText(job->OriginatingServer());
      if (job->HasServer()) {
        // The default entry gives way to the server names, which are in column 2 of the result.
        // Result sets, rows and columns count from 1.
        lstTargets_->clear();
        auto t = job->EnumTargetServers();
        if (t && t->ResultSets() > 0) {
          t->SetCurrentResultSet(1);
          for (int r = 1; r <= t->Rows(); ++r)
            lstTargets_->addItem(t->GetColumnString(r, 2));
        }
      }
      // The order email, page, net send must match the check boxes 1 to 3 and the combo pairs from
      // cbo_[3] on.
      const qint32 levels[3] = {job->EmailLevel(), job->PageLevel(), job->NetSendLevel()};
      const QString ops[3] = {job->OperatorToEmail(), job->OperatorToPage(), job->OperatorToNetSend()};
      for (int c = 0; c < 3; ++c) {
        // Levels 0 and 4096 both leave the channel unticked, as does an operator list that could
        // not be read.
        if (!channel_[c] || levels[c] == 0 || levels[c] == 4096)
          continue;
        chk_[1 + c]->setChecked(true);
        // Has to come before the two selections below, because ticking a channel preselects its
        // first operator. An operator that is no longer in the list then leaves the box empty, and
        // saveJob asks for one.
        notifyClicked(1 + c);
        cbo_[3 + 2 * c]->setCurrentIndex(mainMod::ComboIndexOfText(ops[c], cbo_[3 + 2 * c]));
        const int l = JobMod::ComboIndexOfItemData(levels[c], cbo_[4 + 2 * c]);
        // A stored level that the list lacks is shown as level 2. The delete level further down
        // falls back to 1 instead.
        cbo_[4 + 2 * c]->setCurrentIndex(l >= 0 ? l : JobMod::ComboIndexOfItemData(2, cbo_[4 + 2 * c]));
      }
      if (chk_[4]->isEnabled() && job->EventlogLevel() != 0 && job->EventlogLevel() != 4096) {
        chk_[4]->setChecked(true);
        notifyClicked(4);
        const int l = JobMod::ComboIndexOfItemData(job->EventlogLevel(), cbo_[9]);
        cbo_[9]->setCurrentIndex(l >= 0 ? l : JobMod::ComboIndexOfItemData(2, cbo_[9]));
      }
      if (job->DeleteLevel() != 0 && job->DeleteLevel() != 4096) {
        chk_[5]->setChecked(true);
        notifyClicked(5);
        const int l = JobMod::ComboIndexOfItemData(job->DeleteLevel(), cbo_[10]);
        cbo_[10]->setCurrentIndex(l >= 0 ? l : JobMod::ComboIndexOfItemData(1, cbo_[10]));
      }
      job->JobSteps().Refresh(true);
      for (int i = 1; i <= job->JobSteps().Count(); ++i) {
        cJobStep s;
        // Status 0 marks a copy that equals the server's. In this window 1 means new, 2 changed
        // and 3 deleted.
        s.SetStep(0, *job->JobSteps().Item(i));
        steps_.append(s);
      }
      // The grid shows the list in its stored order and moving a step works on list positions, so
      // the copies have to stand in step order.
      std::stable_sort(steps_.begin(), steps_.end(), [](const cJobStep &a, const cJobStep &b) { return a.StepID < b.StepID; });
      fillStartStepList(job->StartStepID());
      job->JobSchedules().Refresh(true);
      for (int i = 1; i <= job->JobSchedules().Count(); ++i) {
        const auto js = job->JobSchedules().Item(i);
        cSchedu c;
        c.SetSchedule(0, ScheduleEdit{js->Name(), js->Enabled(), js->Schedule()});
        // Set after SetSchedule, so the copy carries the server's number; scheduleCommand restores
        // it in the same way after an edit.
        c.ScheduleIDOverride = js->ScheduleID();
        schedules_.append(c);
      }
      loadJobAlerts();
      // For an existing job the button needs both the alert window's command and a sysadmin login,
      // which narrows the setting made above.
      cmd_[8]->setEnabled(alerts && server.Issysadmin());
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
      errLoading_ = true;
    }
  }
  fillStepsGrid();
  fillSchedulesGrid();
  // The grids are filled with the flag still set. The three calls that follow return early while
  // it is on, so they must come after this line to set the marker and the buttons.
  loading_ = false;
  startStepPicture();
  stepsRowChanged();
  schedulesRowChanged();
  tools_[1]->setEnabled(false);
  if (number != 0 || !description.isEmpty()) {
    // Set for a named job even when only the lists failed, since its fields then hold a new job's
    // defaults.
    errLoading_ = errLoading_ || !stuff_.isEmpty();
    // The WaitCursor at the top is still alive here, so the normal cursor is set before the
    // message box waits for the user.
    mainMod::NormalCursor();
    mainMod::Beep();
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description);
  }
}

// Rebuilds the start list from the steps not deleted, with the id as item data: step 2 named
// Backup shows as "(2) Backup". An id that is not found selects the first entry. While
// refillingStart_ is set, the two row handlers return at once. Callers redraw the marker
// afterwards, since it follows this selection.
void fJobMgr::fillStartStepList(qint32 stepId) {
  refillingStart_ = true;
  cbo_[2]->clear();
  for (const cJobStep &s : steps_)
    if (s.Status != 3)
      cbo_[2]->addItem(QStringLiteral("(%1) %2").arg(QString::number(s.StepID), s.Name), s.StepID);
  if (cbo_[2]->count() > 0) {
    const int i = JobMod::ComboIndexOfItemData(stepId, cbo_[2]);
    cbo_[2]->setCurrentIndex(i < 0 ? 0 : i);
  }
  cbo_[2]->setEnabled(cbo_[2]->count() > 0);
  refillingStart_ = false;
}

// Replaces the alert list with the server's current one. It is called again after the alert window
// closes and after an alert is detached, so the grid does not depend on a full reload, which would
// lose unsaved edits.
void fJobMgr::loadJobAlerts() {
  alerts_.clear();
  if (stuff_.isEmpty())
    return;
  try {
    auto r = mainMod::gSQLServer->JobServer().Jobs().Item(stuff_)->EnumAlerts();
    if (r && r->ResultSets() > 0) {
      r->SetCurrentResultSet(1);
      for (int i = 1; i <= r->Rows(); ++i)
        alerts_.append({r->GetColumnLong(i, 1), r->GetColumnString(i, 2), r->GetColumnLong(i, 3) != 0, r->GetColumnLong(i, 4)});
    }
  } catch (const SQLDMO::Error &) {
    // The alerts only show; a job without them still edits.
  }
}

// Redraws the steps from the copies. Rows are new afterwards, so the start marker is gone and the
// first row is current; callers set the marker and the row again.
void fJobMgr::fillStepsGrid() {
  // The old value is put back at the end because loadJob calls this with the flag already set and
  // still needs it.
  const bool wasLoading = loading_;
  loading_ = true;
  QTableWidget *g = flex_[0];
  g->clear();
  g->setColumnCount(5);
  g->setRowCount(0);
  g->setHorizontalHeaderLabels({GetText(1756), GetText(200), GetText(170), GetText(2321), GetText(2322)});
  for (const cJobStep &s : steps_) {
    // Deleted steps stay in the list until the save but get no row, so a row number is not an
    // index into steps_.
    if (s.Status == 3)
      continue;
    const int r = g->rowCount();
    g->insertRow(r);
    // Room at the left for the start step's marker.
    g->setItem(r, 0, fJobMgrCell(QStringLiteral("    ") + QString::number(s.StepID) + QLatin1Char(' ') +
                                     fJobMgrOutcomeTag(s.LastRunOutcome)));
    g->setItem(r, 1, fJobMgrCell(s.Name));
    g->setItem(r, 2, fJobMgrCell(s.SubSystem));
    g->setItem(r, 3, fJobMgrCell(JobMod::StepActionText(s.OnSuccessAction, s.OnSuccessStep)));
    g->setItem(r, 4, fJobMgrCell(JobMod::StepActionText(s.OnFailAction, s.OnFailStep)));
  }
  g->resizeColumnsToContents();
  if (g->rowCount() > 0)
    g->setCurrentCell(0, 0);
  for (int i : {4, 5, 6})
    cmd_[i]->setEnabled(g->rowCount() > 0);
  loading_ = wasLoading;
  stepsRowChanged();
}

// Shows the job's own schedules first and the alerts that start it after them. The first cell's
// data tells them apart, 1 for a schedule and -1 for an alert, and the row handlers and commands
// decide by it.
void fJobMgr::fillSchedulesGrid() {
  const bool wasLoading = loading_;
  loading_ = true;
  QTableWidget *g = flex_[1];
  g->clear();
  g->setColumnCount(5);
  g->setRowCount(0);
  g->setHorizontalHeaderLabels({QString(), GetText(1756), GetText(200), GetText(1911), GetText(360)});
  const auto add = [g](const QString &mark, qint32 id, const QString &name, bool enabled, const QString &text, int data) {
    const int r = g->rowCount();
    g->insertRow(r);
    auto *first = fJobMgrCell(mark);
    first->setTextAlignment(Qt::AlignCenter);
    first->setData(FlexEdit::RowDataRole, data);
    g->setItem(r, 0, first);
    g->setItem(r, 1, fJobMgrCell(QString::number(id)));
    g->setItem(r, 2, fJobMgrCell(name));
    g->setItem(r, 3, fJobMgrCell(QString()));
    g->setItem(r, 4, fJobMgrCell(text));
    FlexEdit::SetCellPicture(g, r, 3, enabled ? 104 : 103);
  };
  for (const cSchedu &c : schedules_)
    if (c.Status != 3)
      add(QStringLiteral("*"), c.ScheduleID(), c.Name(), c.Edit.Enabled, JobMod::DescribeSchedule(&c.Edit.Schedule), 1);
  for (const JobAlert &a : alerts_)
    add(QStringLiteral("!"), a.id, a.name, a.enabled, JobMod::AlertTypeText(a.type), -1);
  g->resizeColumnsToContents();
  if (g->rowCount() > 0)
    g->setCurrentCell(0, 0);
  // A first setting only: schedulesRowChanged refines it for the current row, since alerts need
  // more rights.
  for (int i : {9, 10})
    cmd_[i]->setEnabled(g->rowCount() > 0);
  loading_ = wasLoading;
  schedulesRowChanged();
}

// Puts the marker on the row whose number equals the selected start step and clears the picture on
// the others. Without a selection the number is 0.
void fJobMgr::startStepPicture() {
  if (loading_)
    return;
  const qint32 start = selectedStartStep();
  QTableWidget *g = flex_[0];
  for (int r = 0; r < g->rowCount(); ++r) {
    // The number is cut out of the cell text: "    12 (Ok )   " gives "    12 " in front of the
    // bracket, then 12 after trimming. A change to the cell's layout in fillStepsGrid must keep
    // this working.
    const qint32 id = g->item(r, 0)->text().section(QLatin1Char('('), 0, 0).trimmed().toInt();
    FlexEdit::SetCellPicture(g, r, 0, id == start ? int(FlexEdit::PicRowMarker) : 0, Qt::AlignLeft | Qt::AlignTop);
  }
}

// Enables the move buttons by position. With three rows, row 0 can only go down, row 1 both ways
// and row 2 only up.
void fJobMgr::stepsRowChanged() {
  if (loading_ || refillingStart_)
    return;
  const int rows = flex_[0]->rowCount(), row = flex_[0]->currentRow();
  cmd_[1]->setEnabled(rows > 1 && row > 0);
  cmd_[2]->setEnabled(rows > 1 && row >= 0 && row < rows - 1);
}

// Sets the tooltip and the edit and delete buttons for the current row; with no row they are off.
// A schedule can always be changed, since this touches only the copy, while an alert needs a
// sysadmin login.
void fJobMgr::schedulesRowChanged() {
  if (loading_ || refillingStart_)
    return;
  QTableWidget *g = flex_[1];
  const int row = g->currentRow();
  if (row < 0 || !g->item(row, 0)) {
    g->setToolTip(QString());
    cmd_[9]->setEnabled(false);
    cmd_[10]->setEnabled(false);
    return;
  }
  const int data = g->item(row, 0)->data(FlexEdit::RowDataRole).toInt();
  g->setToolTip(QStringLiteral("{") + GetText(data == 1 ? 2380 : 1757) + QStringLiteral("} ") + g->item(row, 4)->text());
  const bool on = data == 1 || mainMod::gSQLServer->Issysadmin();
  cmd_[9]->setEnabled(on);
  cmd_[10]->setEnabled(on);
}

// Brings the lists of check box i in line with its tick. Boxes 1 to 3 have an operator and a
// level: i = 2 gives cbo_[5], cbo_[6] and cmd_[12]. Boxes 4 and 5 have only a level.
void fJobMgr::notifyClicked(int i) {
  const bool on = chk_[i]->isChecked();
  if (i <= 3) {
    QComboBox *ops = cbo_[3 + 2 * (i - 1)], *levels = cbo_[4 + 2 * (i - 1)];
    ops->setEnabled(on);
    levels->setEnabled(on);
    cmd_[10 + i]->setEnabled(on && host::CommandTable::get().has(1620, 7));
    if (on) {
      // Index 1 is the first real operator. With only the placeholder in the list, index 0 is
      // chosen, and saveJob reports that as a missing operator.
      ops->setCurrentIndex(ops->count() > 1 ? 1 : 0);
      if (levels->currentIndex() < 0)
        levels->setCurrentIndex(0);
    } else {
      ops->setCurrentIndex(-1);
    }
  } else {
    QComboBox *levels = cbo_[i == 4 ? 9 : 10];
    levels->setEnabled(on);
    if (on && levels->currentIndex() < 0)
      levels->setCurrentIndex(0);
  }
}

// 0 stands for no start step, as in a job without steps.
qint32 fJobMgr::selectedStartStep() const { return cbo_[2]->currentIndex() < 0 ? 0 : cbo_[2]->currentData().toInt(); }

// Finds the copy behind a grid row by name, without regard to case, because deleted copies shift
// the positions: with A, B deleted and C, row 1 is C at index 2. The first match wins, so the
// names must differ. Returns -1 without a row or a match.
int fJobMgr::stepCopyOfRow(int row) const {
  if (row < 0 || !flex_[0]->item(row, 1))
    return -1;
  const QString name = flex_[0]->item(row, 1)->text();
  for (int i = 0; i < steps_.size(); ++i)
    if (steps_[i].Status != 3 && steps_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Works like stepCopyOfRow. An alert may bear the same name as a schedule, so the caller has to
// sort out alert rows first.
int fJobMgr::scheduleCopyOfRow(int row) const {
  if (row < 0 || !flex_[1]->item(row, 2))
    return -1;
  const QString name = flex_[1]->item(row, 2)->text();
  for (int i = 0; i < schedules_.size(); ++i)
    if (schedules_[i].Status != 3 && schedules_[i].Name().compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QList<cJobStep> fJobMgr::activeSteps() const {
  QList<cJobStep> out;
  for (const cJobStep &s : steps_)
    if (s.Status != 3)
      out << s;
  return out;
}

QStringList fJobMgr::scheduleNames() const {
  QStringList out;
  for (const cSchedu &c : schedules_)
    if (c.Status != 3)
      out << c.Name();
  return out;
}

// Carries out 1 up, 2 down, 3 new, 4 insert, 5 edit and 6 delete on the copies. Each change then
// runs in a fixed order: grid, start list, marker, Save. The start list shows the step numbers,
// and the marker needs both the new rows and the new selection.
void fJobMgr::stepCommand(int command) {
  QTableWidget *g = flex_[0];
  const int row = g->currentRow(), column = qMax(0, g->currentColumn());
  if (command == 1 || command == 2) {
    if (row < 0 || (command == 1 && row == 0) || (command == 2 && row >= g->rowCount() - 1))
      return;
    const int target = command == 1 ? row - 1 : row + 1;
    const int pos = stepCopyOfRow(row);
    if (pos < 0)
      return;
    // The two neighbours trade numbers, so the start number must follow its step. Moving step 3 up
    // gives f = 3 and d = -1: a start of 3 becomes 2, a start of 2 becomes 3, others stay.
    const qint32 f = steps_[pos].StepID, d = command == 1 ? -1 : 1;
    qint32 start = selectedStartStep();
    if (start == f)
      start = f + d;
    else if (start == f + d)
      start = f;
    steps::MoveStep(steps_, pos, command == 1);
    fillStepsGrid();
    fillStartStepList(start);
    startStepPicture();
    setChanged();
    g->setFocus();
    g->setCurrentCell(qMin(target, g->rowCount() - 1), column);
    return;
  }
  if (command == 6) {
    if (row < 0)
      return;
    const QString name = g->item(row, 1)->text();
    mainMod::Beep();
    if (QMessageBox::question(this, mainMod::ExeBaseName(),
                              mainMod::ReplaceTokens(GetText(2450), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                     {GetText(2385), name}),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      return;
    const int pos = stepCopyOfRow(row);
    if (pos < 0 || steps_[pos].StepID == 0)
      return;
    const qint32 id = steps_[pos].StepID;
    // A step the server has never seen can simply go. One that was loaded stays with status 3, so
    // that saveJob still notices that the steps changed.
    if (steps_[pos].Status == 1)
      steps_.removeAt(pos);
    else
      steps_[pos].Status = 3;
    // Read before the list is refilled, while it still holds the old numbers.
    const qint32 start = selectedStartStep();
    // The references are cleared by the old number, so this has to come before the later steps
    // move up and one of them takes that number.
    steps::ClearStepReferences(steps_, id);
    steps::RenumberSteps(steps_, id, false);
    steps::FinishLastStep(steps_);
    fillStepsGrid();
    // With step 2 deleted, a start of 3 becomes 2 and a start of 1 stays. If step 2 was the start,
    // the number stays and now means its successor, or the first entry if there is none.
    fillStartStepList(start > id ? start - 1 : start);
    startStepPicture();
    setChanged();
    if (g->rowCount() > 0)
      g->setCurrentCell(qMin(row, g->rowCount() - 1), column);
    return;
  }
  // New, insert, edit.
  int pos = -1;
  // A new step goes to the end and needs no row; insert and edit work on the current one.
  if (command != 3) {
    if (row < 0)
      return;
    pos = stepCopyOfRow(row);
    if (pos < 0)
      return;
  }
  fJobStep editor(this);
  editor.Stuff(command == 5 ? &steps_[pos] : nullptr, activeSteps());
  editor.exec();
  if (editor.Cancelled()) {
    g->setFocus();
    return;
  }
  cJobStep saved = editor.SavedStep();
  // Before the first step exists the list is empty, and 1 makes that first step the start step.
  const qint32 start = cbo_[2]->count() == 0 ? 1 : selectedStartStep();
  if (command == 3) {
    saved.Status = 1;
    saved.StepID = steps::NextStepId(steps_);
    steps_.append(saved);
  } else if (command == 4) {
    saved.Status = 1;
    const qint32 id = steps_[pos].StepID;
    // The steps from this number on are renumbered first, so that the new step can take the number
    // without a duplicate.
    steps::RenumberSteps(steps_, id, true);
    saved.StepID = id;
    steps_.insert(pos, saved);
  } else {
    saved.StepID = steps_[pos].StepID;
    // An edited step that is not yet on the server stays new; otherwise it becomes changed. Number
    // and status are taken from the old copy before it is overwritten.
    saved.Status = steps_[pos].Status == 1 ? 1 : 2;
    steps_[pos] = saved;
  }
  steps::FinishLastStep(steps_);
  fillStepsGrid();
  fillStartStepList(start);
  startStepPicture();
  setChanged();
  if (command == 5) {
    g->setCurrentCell(row, column);
  } else {
    // The redraw left the first row current, so the added step is looked up by name.
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 1)->text().compare(saved.Name, Qt::CaseInsensitive) == 0)
        g->setCurrentCell(r, 0);
  }
}

// Carries out 7 new, 9 edit and 10 delete. Schedules change only in the copies and wait for Save,
// whereas deleting an alert row takes the job off the alert on the server at once and editing one
// opens the alert window.
void fJobMgr::scheduleCommand(int command) {
  QTableWidget *g = flex_[1];
  const int row = g->currentRow(), column = qMax(0, g->currentColumn());
  const bool alertRow = row >= 0 && g->item(row, 0) && g->item(row, 0)->data(FlexEdit::RowDataRole).toInt() == -1;
  if (command == 10) {
    if (row < 0)
      return;
    const QString name = g->item(row, 2)->text();
    QString question = alertRow ? mainMod::ReplaceTokens(GetText(2451), {QStringLiteral("1%")}, {name})
                                : mainMod::ReplaceTokens(GetText(2450), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                         {GetText(2382), name});
    // The message texts use a vertical bar for a line break.
    question.replace(QLatin1Char('|'), QLatin1Char('\n'));
    mainMod::Beep();
    if (QMessageBox::question(this, mainMod::ExeBaseName(), question, QMessageBox::Ok | QMessageBox::Cancel) !=
        QMessageBox::Ok)
      return;
    if (alertRow) {
      try {
        mainMod::gSQLServer->JobServer().Alerts().Item(name)->SetJobName(QString());
      } catch (const SQLDMO::Error &e) {
        mainMod::Beep();
        QMessageBox::information(this, GetText(1986), e.Description());
      }
      // Read again after a failure too, so the grid shows what the server holds. Save is not
      // enabled, because nothing is left for it to do.
      loadJobAlerts();
      fillSchedulesGrid();
    } else {
      const int pos = scheduleCopyOfRow(row);
      if (pos < 0)
        return;
      // As with steps, a schedule that was never saved is removed and a loaded one is only marked
      // as deleted.
      if (schedules_[pos].Status == 1)
        schedules_.removeAt(pos);
      else
        schedules_[pos].Status = 3;
      fillSchedulesGrid();
      setChanged();
    }
    if (g->rowCount() > 0)
      g->setCurrentCell(qMin(row, g->rowCount() - 1), column);
    return;
  }
  if (command == 9 && alertRow) {
    openAgentObject(9);
    return;
  }
  int pos = -1;
  if (command == 9) {
    pos = scheduleCopyOfRow(row);
    if (pos < 0) {
      mainMod::Beep();
      return;
    }
  }
  fSchedu editor(this);
  // The editor gets a pointer to this local value, which therefore has to live until exec returns.
  const ScheduleEdit copy = pos >= 0 ? schedules_[pos].GetSchedule() : ScheduleEdit();
  editor.Stuff(pos >= 0 ? &copy : nullptr, command == 7 ? scheduleNames() : QStringList());
  editor.exec();
  if (editor.Cancelled())
    return;
  if (command == 7) {
    cSchedu c;
    c.SetSchedule(1, editor.SavedSchedule());
    schedules_.append(c);
  } else {
    // The number is kept aside and put back, so the redrawn row still shows it after SetSchedule
    // has replaced the contents.
    const qint32 id = schedules_[pos].ScheduleIDOverride;
    schedules_[pos].SetSchedule(schedules_[pos].Status == 1 ? 1 : 2, editor.SavedSchedule());
    schedules_[pos].ScheduleIDOverride = id;
  }
  fillSchedulesGrid();
  setChanged();
  if (command == 9) {
    g->setCurrentCell(row, column);
  } else {
    // Only rows with data 1 are compared, as an alert could have the same name as the new
    // schedule.
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 0)->data(FlexEdit::RowDataRole).toInt() == 1 &&
          g->item(r, 2)->text().compare(editor.SavedSchedule().Name, Qt::CaseInsensitive) == 0)
        g->setCurrentCell(r, 0);
  }
  g->setFocus();
}

// Alerts and operators open in their own windows, through the command table.
void fJobMgr::openAgentObject(int button) {
  // Buttons 8 and 9 open a new or the selected alert, 11 to 13 the operator of their channel.
  // Afterwards just the alerts or the operator lists are read again, so unsaved edits to the job
  // remain.
  host::Host *h = host::current();
  if (button == 8 || button == 9) {
    const QString name = button == 9 && flex_[1]->currentRow() >= 0 ? flex_[1]->item(flex_[1]->currentRow(), 2)->text() : QString();
    h->open(1610, button == 8 ? 1 : 7, QString(), name.isEmpty() ? QStringList{} : QStringList{name}, this);
    mainMod::WaitCursor wait;
    loadJobAlerts();
    fillSchedulesGrid();
    flex_[1]->setFocus();
    return;
  }
  // Button 12 leads to cbo_[5]. Index 0 is the placeholder and not an operator, so the window is
  // then opened without a name.
  QComboBox *ops = cbo_[3 + 2 * (button - 11)];
  const QString name = ops->currentIndex() > 0 ? ops->currentText() : QString();
  h->open(1620, name.isEmpty() ? 1 : 7, QString(), name.isEmpty() ? QStringList{} : QStringList{name}, this);
  {
    mainMod::WaitCursor wait;
    // The three channels share the same operators, so all three lists are refilled. A choice is
    // found again by name; one that has gone falls back to the placeholder, which saveJob does not
    // accept for a ticked channel.
    for (int c = 0; c < 3; ++c) {
      QComboBox *box = cbo_[3 + 2 * c];
      const QString keep = box->currentText();
      const int keepIndex = box->currentIndex();
      fillList(2, box);
      if (keepIndex >= 0)
        box->setCurrentIndex(qMax(0, mainMod::ComboIndexOfText(keep, box)));
    }
  }
  ops->setFocus();
}

// The list is read again only if the category window reports a change. The selected name is kept,
// or the first entry is taken if that name has gone.
void fJobMgr::showCategories() {
  const QString keep = cbo_[0]->currentText();
  fJobCat cats(this);
  cats.LoadCategories(keep);
  cats.exec();
  if (!cats.Changed())
    return;
  fillList(0, cbo_[0]);
  const int i = mainMod::ComboIndexOfText(keep, cbo_[0]);
  cbo_[0]->setCurrentIndex(i < 0 ? 0 : i);
}

// Shows the notes, checks the fields, then builds one JobSaveInput and passes it on. Each early
// return leaves the copies and the Save button as they were, so the user can correct the input and
// try again.
void fJobMgr::saveJob() {
  mainMod::Beep();
  {
    QStringList notes;
    for (int id = 2540; id <= 2546; ++id)
      notes << GetText(id);
    QString text = mainMod::ReplaceTokens(notes.join(QString()), {QStringLiteral("1%")}, {mainMod::ExeBaseName()});
    text.replace(QLatin1Char('|'), QLatin1Char('\n'));
    QMessageBox::information(this, GetText(2540), text);
  }
  // Only a new name is trimmed; an existing job keeps the name exactly as the server gave it.
  if (jobId_.isEmpty())
    txtName_->setText(txtName_->text().trimmed());
  const QString name = txtName_->text();
  // Holds the text id of the first rule that fails, and 0 if none does. The user therefore sees
  // one message at a time, in the order of the tests.
  int rule = 0;
  // Index 0 is the placeholder of the operator list, so it counts as missing too. The level lists
  // have none and accept index 0.
  const auto opMissing = [](QComboBox *c) { return c->currentIndex() <= 0; };
  const auto levelMissing = [](QComboBox *c) { return c->currentIndex() < 0; };
  if (cbo_[0]->currentIndex() < 0)
    rule = 2561;
  else if (cbo_[1]->currentIndex() < 0 && (jobId_.isEmpty() || ownerChosen_))
    rule = 2562; // an existing job whose owner no list holds keeps it
  else if (cbo_[2]->count() > 0 && cbo_[2]->currentIndex() < 0)
    rule = 2563;
  else if (name.isEmpty())
    rule = 2560;
  else if (chk_[1]->isChecked() && opMissing(cbo_[3]))
    rule = 2564;
  else if (chk_[1]->isChecked() && levelMissing(cbo_[4]))
    rule = 2565;
  else if (chk_[2]->isChecked() && opMissing(cbo_[5]))
    rule = 2566;
  else if (chk_[2]->isChecked() && levelMissing(cbo_[6]))
    rule = 2567;
  else if (chk_[3]->isChecked() && opMissing(cbo_[7]))
    rule = 2568;
  else if (chk_[3]->isChecked() && levelMissing(cbo_[8]))
    rule = 2569;
  else if (chk_[4]->isChecked() && levelMissing(cbo_[9]))
    rule = 2570;
  else if (chk_[5]->isChecked() && levelMissing(cbo_[10]))
    rule = 2571;
  else if (activeSteps().isEmpty())
    rule = 2572;
  if (rule != 0) {
    mainMod::Beep();
    QMessageBox::information(this, GetText(1986), GetText(rule));
    return;
  }
  // A job without a schedule is allowed, but the user has to confirm it.
  if (scheduleNames().isEmpty()) {
    mainMod::Beep();
    QString q = GetText(2581);
    q.replace(QLatin1Char('|'), QLatin1Char('\n'));
    if (QMessageBox::question(this, mainMod::ExeBaseName(), q, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      return;
  }
  // A go-to target that is no longer a step would leave the job stuck.
  const QList<cJobStep> active = activeSteps();
  for (const cJobStep &s : active) {
    // A target counts only with action 4; otherwise it is 0 and skipped. With steps 1 to 3, a step
    // 2 that goes to step 5 on success stops the save here.
    for (const qint32 target : {s.OnSuccessAction == 4 ? s.OnSuccessStep : 0, s.OnFailAction == 4 ? s.OnFailStep : 0}) {
      if (target == 0)
        continue;
      if (std::none_of(active.begin(), active.end(), [target](const cJobStep &o) { return o.StepID == target; })) {
        mainMod::Beep();
        QMessageBox::information(this, GetText(1986),
                                 QStringLiteral("Step %1 (%2) goes to step %3, which does not exist.")
                                     .arg(QString::number(s.StepID), s.Name, QString::number(target)));
        return;
      }
    }
  }
  JobSaveInput in;
  in.jobId = jobId_;
  in.loadedModified = loadedModified_;
  in.name = name;
  in.category = cbo_[0]->currentText();
  // The owner changes only when the user picked another one.
  if (jobId_.isEmpty() || (cbo_[1]->isEnabled() && ownerChosen_ &&
                           cbo_[1]->currentText().compare(loadedOwner_, Qt::CaseInsensitive) != 0))
    in.owner = cbo_[1]->currentText();
  in.description = txtDescription_->toPlainText().trimmed();
  in.enabled = chk_[0]->isChecked();
  // Tests the full list and not the active one. After the deletion of a loaded step the remaining
  // copies may all have status 0, and only the deleted one shows the change.
  in.stepsChanged = std::any_of(steps_.begin(), steps_.end(), [](const cJobStep &s) { return s.Status != 0; });
  in.steps = active;
  in.schedulesChanged = std::any_of(schedules_.begin(), schedules_.end(), [](const cSchedu &c) { return c.Status != 0; });
  for (const cSchedu &c : schedules_)
    if (c.Status != 3)
      in.schedules << c.GetSchedule();
  in.startStep = selectedStartStep();
  // An unticked box is saved as level 0, which loadJob reads back as unticked.
  const auto level = [this](int check, int box) { return chk_[check]->isChecked() ? cbo_[box]->currentData().toInt() : 0; };
  in.emailLevel = level(1, 4);
  in.emailOperator = chk_[1]->isChecked() ? cbo_[3]->currentText() : QString();
  in.pageLevel = level(2, 6);
  in.pageOperator = chk_[2]->isChecked() ? cbo_[5]->currentText() : QString();
  in.netSendLevel = level(3, 8);
  in.netSendOperator = chk_[3]->isChecked() ? cbo_[7]->currentText() : QString();
  in.eventlogLevel = level(4, 9);
  in.deleteLevel = level(5, 10);
  // Kept until the wait cursor's block has ended, so the message box does not appear under it.
  // After a failure the window keeps the edits.
  QString failure;
  {
    mainMod::WaitCursor wait;
    try {
      SaveJobAsOneUnit(*mainMod::gSQLServer, in);
      mainMod::gSQLServer->JobServer().Refresh();
    } catch (const SQLDMO::Error &e) {
      failure = e.Description();
    }
  }
  if (!failure.isEmpty()) {
    mainMod::NormalCursor();
    mainMod::Beep();
    QMessageBox::information(this, GetText(1986), failure);
    return;
  }
  savedOnce_ = true;
  // The reload fills jobId_, sets the copies back to status 0 and disables Save. A job that was
  // new is from here on an existing one.
  Stuff(name);
}

// Ctrl+Tab shows the next page and wraps round: from the last of four, (3 + 1) % 4 gives 0. Other
// keys go to QDialog, which closes the window on Esc.
void fJobMgr::keyPressEvent(QKeyEvent *event) {
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && event->modifiers() & Qt::ControlModifier) {
    tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % tabs_->count());
    return;
  }
  QDialog::keyPressEvent(event);
}

} // namespace agent
