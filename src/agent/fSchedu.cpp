/*
 * Lets the user edit one job schedule in a modal dialog, working on its own copy in sched_. Stuff
 * takes the schedule and has loadSchedule spread it over the controls, so it has to run before the
 * dialog is shown. From then on a change of a setting goes through changed(), which sets what is
 * enabled, writes the controls back into sched_ and renews the description in words. Saving does
 * the same write with validation and closes the dialog only if that succeeds. The flags loading_
 * and applying_ stop the signals of controls set by code from starting this round again.
 */
#include "fSchedu.h"

#include "AgentDialogs.h"
#include "JobMod.h"
#include "SQLServer.h"
#include "bMask.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedLayout>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {

// Caption and bit share the index of the day's check box, Monday first and Sunday last. Sunday
// therefore sits at index 6 but has bit 1; both arrays must keep the same order.
const int fScheduDayText[7] = {2239, 2240, 2241, 2242, 2243, 2246, 2249};
const int fScheduDayBit[7] = {2, 4, 8, 16, 32, 64, 1};

// The format has to fit the 99/99/9999 mask of the date boxes and the parsing by DateTextToYmd.
QString fScheduToday() { return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")); }

// The input mask only demands digits, so 29:75:00 could be typed; the ranges are checked here. A
// box not fully filled fails the pattern.
bool fScheduValidTime(const QString &t) {
  static const QRegularExpression re(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)$"));
  const auto m = re.match(t);
  return m.hasMatch() && m.captured(1).toInt() < 24 && m.captured(2).toInt() < 60 && m.captured(3).toInt() < 60;
}

// Entries run from 1 to last without gaps, with the number as both text and data, so they can be
// selected and read back by text.
QComboBox *fScheduNumbers(QWidget *parent, const char *name, int last) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  for (int i = 1; i <= last; ++i)
    c->addItem(QString::number(i), i);
  return c;
}

QLineEdit *fScheduBox(QWidget *parent, const char *name, const QString &mask) {
  auto *b = new QLineEdit(parent);
  b->setObjectName(QLatin1String(name));
  b->setInputMask(mask);
  b->setMaximumWidth(110);
  return b;
}

// A negative index clears the selection; loadSchedule later replaces that with the first entry.
void fScheduSelectText(QComboBox *c, qint32 value) {
  const int i = mainMod::ComboIndexOfText(QString::number(value), c);
  c->setCurrentIndex(i);
}

} // namespace

// Builds the form first and connects the signals last, so filling the combo boxes here does not
// call changed(). No schedule is shown yet; that is left to Stuff.
fSchedu::fSchedu(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fSchedu"));
  setProperty("HelpContextID", 612);
  setModal(true);
  auto *lay = new QVBoxLayout(this);

  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel(GetText(200), this));
  txtName_ = new QLineEdit(this);
  txtName_->setObjectName(QStringLiteral("txtName"));
  txtName_->setMaxLength(128);
  top->addWidget(txtName_, 1);
  chkEnabled_ = new QCheckBox(GetText(1911), this);
  chkEnabled_->setObjectName(QStringLiteral("chkEnabled"));
  top->addWidget(chkEnabled_);
  lay->addLayout(top);

  auto *fraType = new QGroupBox(GetText(2401), this);
  auto *gt = new QGridLayout(fraType);
  const int typeText[4] = {2402, 2403, 2404, 2405};
  // The index carries the meaning: applyControls turns button 0 into type 64, 1 into 128 and 2
  // into 1, while 3 stands for every recurring type.
  for (int i = 0; i < 4; ++i) {
    optType_[i] = new QRadioButton(GetText(typeText[i]), fraType);
    optType_[i]->setObjectName(QStringLiteral("optType(%1)").arg(i));
  }
  gt->addWidget(optType_[0], 0, 0, 1, 5);
  gt->addWidget(optType_[1], 1, 0, 1, 5);
  gt->addWidget(optType_[2], 2, 0);
  gt->addWidget(new QLabel(GetText(2406), fraType), 2, 1);
  txtOnceDate_ = fScheduBox(fraType, "txtOnceDate", QStringLiteral("99/99/9999"));
  gt->addWidget(txtOnceDate_, 2, 2);
  gt->addWidget(new QLabel(GetText(2407), fraType), 2, 3);
  txtOnceTime_ = fScheduBox(fraType, "txtOnceTime", QStringLiteral("99:99:99"));
  gt->addWidget(txtOnceTime_, 2, 4);
  gt->addWidget(optType_[3], 3, 0, 1, 5);
  lay->addWidget(fraType);

  fraOccurs_ = new QGroupBox(GetText(2408), this);
  auto *ho = new QHBoxLayout(fraOccurs_);
  auto *freqCol = new QVBoxLayout;
  const int freqText[3] = {2332, 2333, 2334};
  for (int i = 0; i < 3; ++i) {
    // Radio buttons with the same parent exclude each other. The frequency and monthly buttons
    // therefore need different parents, or choosing a monthly variant would clear the frequency.
    optFreq_[i] = new QRadioButton(GetText(freqText[i]), fraOccurs_);
    optFreq_[i]->setObjectName(QStringLiteral("optFreq(%1)").arg(i));
    freqCol->addWidget(optFreq_[i]);
  }
  freqCol->addStretch();
  ho->addLayout(freqCol);
  auto *stackHost = new QWidget(fraOccurs_);
  auto *stack = new QStackedLayout(stackHost);
  // StackAll keeps the layout from picking the visible page itself; updateEnabling shows the one
  // panel that belongs to the chosen frequency.
  stack->setStackingMode(QStackedLayout::StackAll);
  // daily
  panel_[0] = new QGroupBox(GetText(2332), stackHost);
  {
    auto *h = new QHBoxLayout(panel_[0]);
    h->addWidget(new QLabel(GetText(2418), panel_[0]));
    cboDays_ = fScheduNumbers(panel_[0], "cboDays", 366);
    h->addWidget(cboDays_);
    h->addWidget(new QLabel(GetText(2347), panel_[0]));
    h->addStretch();
  }
  // weekly
  panel_[1] = new QGroupBox(GetText(2333), stackHost);
  {
    auto *g = new QGridLayout(panel_[1]);
    g->addWidget(new QLabel(GetText(2418), panel_[1]), 0, 0);
    cboWeeks_ = fScheduNumbers(panel_[1], "cboWeeks", 52);
    g->addWidget(cboWeeks_, 0, 1);
    g->addWidget(new QLabel(GetText(2419), panel_[1]), 0, 2, 1, 2);
    // Four days to a row below the week count: index 5 lands in row 2, column 1.
    for (int i = 0; i < 7; ++i) {
      chkDay_[i] = new QCheckBox(GetText(fScheduDayText[i]), panel_[1]);
      chkDay_[i]->setObjectName(QStringLiteral("chkDay(%1)").arg(i));
      g->addWidget(chkDay_[i], 1 + i / 4, i % 4);
    }
  }
  // monthly
  panel_[2] = new QGroupBox(GetText(2334), stackHost);
  {
    auto *g = new QGridLayout(panel_[2]);
    optMonthly_[0] = new QRadioButton(GetText(2347), panel_[2]);
    optMonthly_[0]->setObjectName(QStringLiteral("optMonthly(0)"));
    optMonthly_[1] = new QRadioButton(GetText(2347), panel_[2]);
    optMonthly_[1]->setObjectName(QStringLiteral("optMonthly(1)"));
    cboMonthDay_ = fScheduNumbers(panel_[2], "cboMonthDay", 31);
    cboMonthEvery_ = fScheduNumbers(panel_[2], "cboMonthEvery", 99);
    cboMonthEvery2_ = fScheduNumbers(panel_[2], "cboMonthEvery2", 99);
    cboOrdinal_ = new QComboBox(panel_[2]);
    cboOrdinal_->setObjectName(QStringLiteral("cboOrdinal"));
    // The second number is the item data stored as FrequencyRelativeInterval. It doubles from
    // entry to entry, so the index cannot stand in for it: the fourth entry is 8.
    const int ord[5][2] = {{2350, 1}, {2351, 2}, {2352, 4}, {2353, 8}, {2354, 16}};
    for (const auto &o : ord)
      cboOrdinal_->addItem(GetText(o[0]), o[1]);
    cboDayKind_ = new QComboBox(panel_[2]);
    cboDayKind_->setObjectName(QStringLiteral("cboDayKind"));
    // The data is the position plus one, starting with Sunday. This is a plain number, not the
    // weekly bit mask: Tuesday is 3 here but has bit 4 in fScheduDayBit.
    const int kinds[10] = {2249, 2239, 2240, 2241, 2242, 2243, 2246, 2347, 2348, 2349};
    for (int i = 0; i < 10; ++i)
      cboDayKind_->addItem(GetText(kinds[i]), i + 1);
    g->addWidget(optMonthly_[0], 0, 0);
    g->addWidget(cboMonthDay_, 0, 1);
    g->addWidget(new QLabel(GetText(2420), panel_[2]), 0, 2);
    g->addWidget(cboMonthEvery_, 0, 3);
    g->addWidget(new QLabel(GetText(2421), panel_[2]), 0, 4);
    g->addWidget(optMonthly_[1], 1, 0);
    g->addWidget(cboOrdinal_, 1, 1);
    g->addWidget(cboDayKind_, 1, 2);
    g->addWidget(new QLabel(GetText(2420), panel_[2]), 1, 3);
    g->addWidget(cboMonthEvery2_, 1, 4);
    g->addWidget(new QLabel(GetText(2421), panel_[2]), 1, 5);
  }
  for (QWidget *p : panel_)
    stack->addWidget(p);
  ho->addWidget(stackHost, 1);
  lay->addWidget(fraOccurs_);

  fraDaily_ = new QGroupBox(GetText(2409), this);
  {
    auto *g = new QGridLayout(fraDaily_);
    optSubDay_[0] = new QRadioButton(GetText(2410), fraDaily_);
    optSubDay_[0]->setObjectName(QStringLiteral("optSubDay(0)"));
    optSubDay_[1] = new QRadioButton(GetText(2411), fraDaily_);
    optSubDay_[1]->setObjectName(QStringLiteral("optSubDay(1)"));
    txtOnceAt_ = fScheduBox(fraDaily_, "txtOnceAt", QStringLiteral("99:99:99"));
    txtEvery_ = new QLineEdit(fraDaily_);
    txtEvery_->setObjectName(QStringLiteral("txtEvery"));
    txtEvery_->setMaxLength(5);
    // The validator lets an empty box and 0 through; checkBox rejects both when editing ends.
    txtEvery_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), txtEvery_));
    txtEvery_->setMaximumWidth(70);
    cboUnit_ = new QComboBox(fraDaily_);
    cboUnit_->setObjectName(QStringLiteral("cboUnit"));
    // The data is the FrequencySubDay value. loadSchedule selects by position, 0 for 4 and 1 for
    // 8, so the order of these two entries matters.
    cboUnit_->addItem(GetText(2422), 4);
    cboUnit_->addItem(GetText(2423), 8);
    txtStartAt_ = fScheduBox(fraDaily_, "txtStartAt", QStringLiteral("99:99:99"));
    txtEndAt_ = fScheduBox(fraDaily_, "txtEndAt", QStringLiteral("99:99:99"));
    g->addWidget(optSubDay_[0], 0, 0);
    g->addWidget(txtOnceAt_, 0, 1);
    g->addWidget(optSubDay_[1], 1, 0);
    g->addWidget(txtEvery_, 1, 1);
    g->addWidget(cboUnit_, 1, 2);
    g->addWidget(new QLabel(GetText(2412), fraDaily_), 0, 3);
    g->addWidget(txtStartAt_, 0, 4);
    g->addWidget(new QLabel(GetText(2413), fraDaily_), 1, 3);
    g->addWidget(txtEndAt_, 1, 4);
  }
  lay->addWidget(fraDaily_);

  fraDuration_ = new QGroupBox(GetText(2414), this);
  {
    auto *g = new QGridLayout(fraDuration_);
    g->addWidget(new QLabel(GetText(2415), fraDuration_), 0, 0);
    txtStartDate_ = fScheduBox(fraDuration_, "txtStartDate", QStringLiteral("99/99/9999"));
    g->addWidget(txtStartDate_, 0, 1);
    // Button 0 means an end date is given, button 1 that there is none, which is stored as
    // 99991231.
    optEnd_[0] = new QRadioButton(GetText(2416), fraDuration_);
    optEnd_[0]->setObjectName(QStringLiteral("optEnd(0)"));
    optEnd_[1] = new QRadioButton(GetText(2417), fraDuration_);
    optEnd_[1]->setObjectName(QStringLiteral("optEnd(1)"));
    txtEndDate_ = fScheduBox(fraDuration_, "txtEndDate", QStringLiteral("99/99/9999"));
    g->addWidget(optEnd_[0], 0, 2);
    g->addWidget(txtEndDate_, 0, 3);
    g->addWidget(optEnd_[1], 1, 2);
  }
  lay->addWidget(fraDuration_);

  txtDescription_ = new QPlainTextEdit(this);
  txtDescription_->setObjectName(QStringLiteral("txtDescription"));
  txtDescription_->setReadOnly(true);
  txtDescription_->setMaximumHeight(60);
  lay->addWidget(txtDescription_);

  // Must come before the connections below, which need both buttons.
  lay->addLayout(CloseAndButtonRow(this, cmdClose_, cmdSave_, 29, QStringLiteral("cmdSave"), false));

  connect(cmdClose_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdSave_, &QPushButton::clicked, this, &fSchedu::save);
  // A switch within a group toggles two buttons, one off and one on. Reacting only to the one
  // turned on gives a single update, made when the new choice is in place.
  for (QRadioButton *r : {optType_[0], optType_[1], optType_[2], optType_[3], optFreq_[0], optFreq_[1], optFreq_[2],
                          optMonthly_[0], optMonthly_[1], optSubDay_[0], optSubDay_[1], optEnd_[0], optEnd_[1]})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        changed();
    });
  connect(chkEnabled_, &QCheckBox::toggled, this, &fSchedu::changed);
  for (QCheckBox *c : chkDay_)
    connect(c, &QCheckBox::toggled, this, &fSchedu::changed);
  for (QComboBox *c : {cboDays_, cboWeeks_, cboMonthDay_, cboMonthEvery_, cboOrdinal_, cboDayKind_, cboMonthEvery2_, cboUnit_})
    connect(c, &QComboBox::currentIndexChanged, this, &fSchedu::changed);
  // Waits for the end of editing so that a half-typed date is not read. checkBox runs first, so
  // changed() sees the repaired text. The name box is not connected; its text is read whenever
  // applyControls runs.
  for (QLineEdit *b : {txtOnceDate_, txtOnceTime_, txtOnceAt_, txtEvery_, txtStartAt_, txtEndAt_, txtStartDate_, txtEndDate_})
    connect(b, &QLineEdit::editingFinished, this, [this, b] {
      checkBox(b);
      changed();
    });
  mainMod::CenterForm(this);
}

// A null schedule asks for a new one. Otherwise the schedule is copied, so the caller's object
// stays as it was whatever the user does. The excluded names are those a new schedule may not
// take.
void fSchedu::Stuff(const ScheduleEdit *schedule, const QStringList &excludedNames) {
  mainMod::WaitCursor wait;
  excluded_ = excludedNames;
  isNew_ = schedule == nullptr;
  if (schedule)
    sched_ = *schedule;
  loadSchedule(isNew_);
  // Without a server connection the title simply gets an empty server name.
  const QString server = mainMod::gSQLServer ? mainMod::gSQLServer->Name() : QString();
  setWindowTitle(mainMod::ReplaceTokens(GetText(2400), {QStringLiteral("1%"), QStringLiteral("2%")},
                                        {isNew_ ? GetText(103) : sched_.Name, server}));
}

// Moves sched_ into the controls. Values outside the known choices are replaced at the end by
// first entries, so each group has a selection when applyControls reads it.
void fSchedu::loadSchedule(bool isNew) {
  loading_ = true;
  // The reference stays good when sched_ is reset below, because the assignment overwrites the
  // same object.
  SQLDMO::Schedule &s = sched_.Schedule;
  if (isNew) {
    sched_ = ScheduleEdit();
    sched_.Enabled = true;
    // Type 8 is weekly; factor 1 and interval 1 mean each week on Sunday, since bit 1 is Sunday.
    s.FrequencyType = 8;
    s.FrequencyRecurrenceFactor = 1;
    s.FrequencyInterval = 1;
    // A new schedule runs once a day at midnight until the user says otherwise.
    s.FrequencySubDay = 1;
    s.FrequencySubDayInterval = 0;
    s.ActiveStartTimeOfDay = 0;
    s.ActiveEndTimeOfDay = 235959;
    s.ActiveEndDate = 99991231;
    s.ActiveStartDate = JobMod::DateTextToYmd(fScheduToday());
  } else {
    txtName_->setText(sched_.Name);
  }
  chkEnabled_->setChecked(sched_.Enabled);
  const qint32 t = s.FrequencyType;
  // Type 1 selects button 2, the types 4, 8, 16 and 32 button 3, and 128 button 1. Anything else,
  // 64 included, falls to button 0.
  optType_[t == 1 ? 2 : (t == 4 || t == 8 || t == 16 || t == 32) ? 3 : t == 128 ? 1 : 0]->setChecked(true);
  if (t == 1) {
    txtOnceDate_->setText(JobMod::YmdToDateText(s.ActiveStartDate));
    txtOnceTime_->setText(JobMod::HmsToTimeText(s.ActiveStartTimeOfDay));
  } else {
    // The boxes for a single run get a usable proposal, ten minutes from now, in case the user
    // switches to that type.
    txtOnceDate_->setText(fScheduToday());
    txtOnceTime_->setText(JobMod::TimeOfDayText(QDateTime::currentDateTime().addSecs(600)));
  }
  txtStartDate_->setText(s.ActiveStartDate ? JobMod::YmdToDateText(s.ActiveStartDate) : fScheduToday());
  // Both 0 and 99991231 count as no end date. The box still gets today's date, so that choosing an
  // end date starts from a valid value.
  if (s.ActiveEndDate == 99991231 || s.ActiveEndDate == 0) {
    optEnd_[1]->setChecked(true);
    txtEndDate_->setText(fScheduToday());
  } else {
    optEnd_[0]->setChecked(true);
    txtEndDate_->setText(JobMod::YmdToDateText(s.ActiveEndDate));
  }
  switch (t) {
  case 4:
    optFreq_[0]->setChecked(true);
    fScheduSelectText(cboDays_, s.FrequencyInterval);
    break;
  case 8:
    optFreq_[1]->setChecked(true);
    fScheduSelectText(cboWeeks_, s.FrequencyRecurrenceFactor);
    // Tests each day's bit in the interval: 42 is 2 + 8 + 32, which ticks Monday, Wednesday and
    // Friday.
    for (int i = 0; i < 7; ++i)
      chkDay_[i]->setChecked(s.FrequencyInterval & fScheduDayBit[i]);
    break;
  case 16:
    optFreq_[2]->setChecked(true);
    optMonthly_[0]->setChecked(true);
    fScheduSelectText(cboMonthDay_, s.FrequencyInterval);
    fScheduSelectText(cboMonthEvery_, s.FrequencyRecurrenceFactor);
    break;
  case 32:
    optFreq_[2]->setChecked(true);
    optMonthly_[1]->setChecked(true);
    // These two are looked up by item data, because their captions are words and not the stored
    // numbers.
    cboOrdinal_->setCurrentIndex(JobMod::ComboIndexOfItemData(s.FrequencyRelativeInterval, cboOrdinal_));
    cboDayKind_->setCurrentIndex(JobMod::ComboIndexOfItemData(s.FrequencyInterval, cboDayKind_));
    fScheduSelectText(cboMonthEvery2_, s.FrequencyRecurrenceFactor);
    break;
  default: break;
  }
  txtEvery_->setText(QStringLiteral("1"));
  txtOnceAt_->setText(QStringLiteral("00:00:00"));
  // Only 4 and 8 repeat within the day. For 1 the start time is the time of the run; other values
  // keep the 00:00:00 set above.
  if (s.FrequencySubDay == 4 || s.FrequencySubDay == 8) {
    optSubDay_[1]->setChecked(true);
    cboUnit_->setCurrentIndex(s.FrequencySubDay == 4 ? 0 : 1);
    txtEvery_->setText(QString::number(s.FrequencySubDayInterval));
  } else {
    optSubDay_[0]->setChecked(true);
    if (s.FrequencySubDay == 1)
      txtOnceAt_->setText(JobMod::HmsToTimeText(s.ActiveStartTimeOfDay));
  }
  txtStartAt_->setText(JobMod::HmsToTimeText(s.ActiveStartTimeOfDay));
  // An end time of 0 is taken as the end of the day. This corrects sched_ itself, not only the
  // box.
  if (s.ActiveEndTimeOfDay == 0)
    s.ActiveEndTimeOfDay = 235959;
  txtEndAt_->setText(JobMod::HmsToTimeText(s.ActiveEndTimeOfDay));
  // The read-only state doubles as the mark of an existing schedule: applyControls then neither
  // checks nor stores the name.
  txtName_->setReadOnly(!isNew);
  // Combo boxes that the schedule's type did not fill, or whose value is not in the list, go to
  // their first entry.
  for (QComboBox *c : {cboOrdinal_, cboDayKind_, cboMonthEvery2_, cboMonthDay_, cboMonthEvery_, cboWeeks_, cboDays_, cboUnit_})
    if (c->currentIndex() < 0)
      c->setCurrentIndex(0);
  // With no button checked, the chain in applyControls would run through to its last value, 32, as
  // soon as the user chose a recurring type.
  if (!optMonthly_[0]->isChecked() && !optMonthly_[1]->isChecked())
    optMonthly_[0]->setChecked(true);
  if (!optFreq_[0]->isChecked() && !optFreq_[1]->isChecked() && !optFreq_[2]->isChecked())
    optFreq_[0]->setChecked(true);
  // Has to be lowered before showDescription, which does nothing while it is set.
  loading_ = false;
  updateEnabling();
  showDescription();
}

// Derives all enabling from the radio buttons alone, so it can be called at any time and in any
// order. Settings inside a disabled frame do no harm: the frame keeps its children disabled until
// it is enabled itself.
void fSchedu::updateEnabling() {
  const bool recurring = optType_[3]->isChecked(), once = optType_[2]->isChecked();
  fraOccurs_->setEnabled(recurring);
  fraDaily_->setEnabled(recurring);
  fraDuration_->setEnabled(recurring);
  txtOnceDate_->setEnabled(once);
  txtOnceTime_->setEnabled(once);
  for (int i = 0; i < 3; ++i)
    panel_[i]->setVisible(optFreq_[i]->isChecked());
  // The two monthly variants have separate boxes, and only those of the chosen one can be edited.
  const bool first = optMonthly_[0]->isChecked();
  cboMonthDay_->setEnabled(first);
  cboMonthEvery_->setEnabled(first);
  cboOrdinal_->setEnabled(!first);
  cboDayKind_->setEnabled(!first);
  cboMonthEvery2_->setEnabled(!first);
  // A single time and a repeat within the day exclude each other: either the one time box or the
  // interval, unit, start and end can be edited.
  const bool every = optSubDay_[1]->isChecked();
  txtOnceAt_->setEnabled(!every);
  for (QWidget *w : {static_cast<QWidget *>(txtEvery_), static_cast<QWidget *>(cboUnit_), static_cast<QWidget *>(txtStartAt_),
                     static_cast<QWidget *>(txtEndAt_)})
    w->setEnabled(every);
  txtEndDate_->setEnabled(optEnd_[0]->isChecked());
}

// The order counts: the description is made from sched_, so the controls must be written there
// first. Nothing is validated here, so no message interrupts the user between two edits.
void fSchedu::changed() {
  if (loading_ || applying_)
    return;
  updateEnabling();
  applyControls(false);
  showDescription();
}

// A box left holding no valid value goes back to the schedule's.
void fSchedu::checkBox(QLineEdit *b) {
  if (loading_ || applying_)
    return;
  const SQLDMO::Schedule &s = sched_.Schedule;
  bool ok = true;
  QString reset;
  if (b == txtOnceDate_ || b == txtStartDate_ || b == txtEndDate_) {
    ok = bMask::IsValidDateText(b->text(), 10);
    // The start box and the single-run date share ActiveStartDate. The 99991231 that stands for no
    // end is not offered as a date in the end box.
    reset = JobMod::YmdToDateText(b == txtEndDate_ ? (s.ActiveEndDate == 99991231 ? JobMod::DateTextToYmd(QString())
                                                                                  : s.ActiveEndDate)
                                                   : (s.ActiveStartDate ? s.ActiveStartDate
                                                                        : JobMod::DateTextToYmd(QString())));
  } else if (b == txtEvery_) {
    // Both an empty box and 0 are refused. The reset takes the stored interval but at least 1,
    // since that interval is 0 in a new schedule.
    ok = bMask::TextToLong(b->text()) != 0;
    reset = QString::number(qMax(1, s.FrequencySubDayInterval));
  } else {
    // Only the end box falls back on the end time; the other three time boxes all show
    // ActiveStartTimeOfDay.
    ok = fScheduValidTime(b->text());
    reset = JobMod::HmsToTimeText(b == txtEndAt_ ? s.ActiveEndTimeOfDay : s.ActiveStartTimeOfDay);
  }
  if (!ok) {
    mainMod::Beep();
    // setText does not emit editingFinished, so the reset does not call this method again.
    b->setText(reset);
  }
}

// Writes the controls into sched_ and returns whether that succeeded. Only with validate set can
// it fail on its content: a bad name stops it before anything is stored, while a wrong date or
// time range is found after sched_ has been updated. It also returns false, without a message,
// when called while loading or from within itself.
bool fSchedu::applyControls(bool validate) {
  if (loading_ || applying_)
    return false;
  // Needed because ticking a day box below fires changed(), which would come back into this
  // method.
  applying_ = true;
  mainMod::WaitCursor wait;
  SQLDMO::Schedule &s = sched_.Schedule;
  txtName_->setText(txtName_->text().trimmed());
  const QString name = txtName_->text();
  QString failure;
  // Only a new schedule has an editable name. It must not be empty or match an excluded name,
  // whatever the case: "Nightly" is refused if "nightly" is listed.
  if (validate && !txtName_->isReadOnly()) {
    if (name.isEmpty())
      failure = GetText(2383);
    else if (excluded_.contains(name, Qt::CaseInsensitive))
      failure = mainMod::ReplaceTokens(GetText(2381), {QStringLiteral("1%"), QStringLiteral("2%")}, {GetText(2382), name});
  }
  if (failure.isEmpty()) {
    sched_.Enabled = chkEnabled_->isChecked();
    if (!txtName_->isReadOnly())
      sched_.Name = name;
    // The first three tests settle the types that do not recur; past them the recurring button
    // must be on. Monthly with the second variant, for example, passes every test and ends at 32.
    const int t = optType_[0]->isChecked()   ? 64
                  : optType_[1]->isChecked() ? 128
                  : optType_[2]->isChecked() ? 1
                  : optFreq_[0]->isChecked() ? 4
                  : optFreq_[1]->isChecked() ? 8
                  : optMonthly_[0]->isChecked() ? 16
                                                : 32;
    s.FrequencyType = t;
    // Each case writes only the fields its type uses; the others keep their earlier values.
    switch (t) {
    case 1:
      // A single run has no fields of its own: its date and time are stored as the active start.
      s.ActiveStartDate = JobMod::DateTextToYmd(txtOnceDate_->text());
      s.ActiveStartTimeOfDay = JobMod::TimeTextToHms(txtOnceTime_->text());
      txtOnceTime_->setText(JobMod::HmsToTimeText(s.ActiveStartTimeOfDay));
      break;
    case 4: s.FrequencyInterval = cboDays_->currentText().toInt(); break;
    case 8: {
      s.FrequencyRecurrenceFactor = cboWeeks_->currentText().toInt();
      int bits = 0;
      for (int i = 0; i < 7; ++i)
        if (chkDay_[i]->isChecked())
          bits |= fScheduDayBit[i];
      // A weekly schedule needs at least one day. Clearing the last one ticks Sunday at once, and
      // box and mask are set together so that screen and sched_ agree.
      if (bits == 0) {
        chkDay_[6]->setChecked(true);
        bits = 1;
      }
      s.FrequencyInterval = bits;
      break;
    }
    case 16:
      s.FrequencyInterval = cboMonthDay_->currentText().toInt();
      s.FrequencyRecurrenceFactor = cboMonthEvery_->currentText().toInt();
      break;
    case 32:
      s.FrequencyRelativeInterval = cboOrdinal_->currentData().toInt();
      s.FrequencyInterval = cboDayKind_->currentData().toInt();
      s.FrequencyRecurrenceFactor = cboMonthEvery2_->currentText().toInt();
      break;
    default:
      // Types 64 and 128 run on no clock time, so the day's range is reset to the whole day.
      s.ActiveStartTimeOfDay = 0;
      s.ActiveEndTimeOfDay = 235959;
      break;
    }
    if (t == 4 || t == 8 || t == 16 || t == 32) {
      // A start date that is not valid leaves the stored one in place.
      if (bMask::IsValidDateText(txtStartDate_->text(), 10))
        s.ActiveStartDate = JobMod::DateTextToYmd(txtStartDate_->text());
      // Dates are yyyymmdd numbers, so the check below can compare them directly, and 99991231
      // passes it as later than any start date that can be typed, or equal to it.
      s.ActiveEndDate = optEnd_[0]->isChecked() ? JobMod::DateTextToYmd(txtEndDate_->text()) : 99991231;
      if (optSubDay_[0]->isChecked()) {
        s.FrequencySubDay = 1;
        // For one run a day the start time is the run time. The interval and the end time stay as
        // they were.
        s.ActiveStartTimeOfDay = JobMod::TimeTextToHms(txtOnceAt_->text());
      } else {
        s.FrequencySubDay = cboUnit_->currentData().toInt();
        s.FrequencySubDayInterval = bMask::TextToLong(txtEvery_->text());
        // A time that cannot be read becomes 0: midnight as a start, and by the next test the end
        // of the day as an end.
        s.ActiveStartTimeOfDay = fScheduValidTime(txtStartAt_->text()) ? JobMod::TimeTextToHms(txtStartAt_->text()) : 0;
        s.ActiveEndTimeOfDay = fScheduValidTime(txtEndAt_->text()) ? JobMod::TimeTextToHms(txtEndAt_->text()) : 0;
        // 00:00:00 as an end would lie before nearly every start, so it is read as 23:59:59 and
        // the box is changed to show it.
        if (s.ActiveEndTimeOfDay == 0) {
          s.ActiveEndTimeOfDay = 235959;
          txtEndAt_->setText(JobMod::HmsToTimeText(235959));
        }
      }
      // A schedule must not end before it starts.
      if (validate && s.ActiveEndDate < s.ActiveStartDate)
        failure = QStringLiteral("The end date %1 is before the start date %2.")
                      .arg(JobMod::YmdToDateText(s.ActiveEndDate), JobMod::YmdToDateText(s.ActiveStartDate));
      else if (validate && s.FrequencySubDay != 1 && s.ActiveEndTimeOfDay < s.ActiveStartTimeOfDay)
        failure = QStringLiteral("The ending time %1 is before the starting time %2.")
                      .arg(JobMod::HmsToTimeText(s.ActiveEndTimeOfDay), JobMod::HmsToTimeText(s.ActiveStartTimeOfDay));
    }
  }
  // Lowered before the message box, so that the form reacts again even when the method fails.
  applying_ = false;
  if (!failure.isEmpty()) {
    // The wait cursor object is still in scope here, so the normal pointer is restored by hand
    // before the message opens.
    mainMod::NormalCursor();
    mainMod::Beep();
    mainMod::ShowInfo(this, failure);
    return false;
  }
  return true;
}

// Describes sched_, not the controls, so it is right only after applyControls or loadSchedule has
// run.
void fSchedu::showDescription() {
  if (loading_ || applying_)
    return;
  txtDescription_->setPlainText(JobMod::DescribeSchedule(&sched_.Schedule));
}

void fSchedu::save() {
  if (!cmdSave_->isEnabled())
    return;
  // On a failure the message has already been shown; the dialog stays open for a correction and
  // saved_ is not set.
  if (!applyControls(true))
    return;
  showDescription();
  // Set before accept(), which ends the modal loop and returns control to the caller.
  saved_ = true;
  accept();
}

void fSchedu::closeEvent(QCloseEvent *event) {
  event->accept();
  // The base class turns closing the window into reject(), the same route as the Close button.
  QDialog::closeEvent(event);
}

void fSchedu::keyPressEvent(QKeyEvent *event) {
  // Enter in a box does not close the window; Esc closes it as Close does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // QDialog would answer Enter by clicking a default button, so the key is consumed here.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

} // namespace agent
