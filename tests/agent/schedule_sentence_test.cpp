// The Agent's shared routines without a server: the sentence of every kind
// of schedule, the date and time conversions, the code texts, and the step
// renumbering of the job editor.

#include "DmoJobServer.h"
#include "JobCopies.h"
#include "JobMod.h"
#include "mainMod.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

using agent::cJobStep;

QString T(int id) { return mainMod::GetText(id); }
QString prefix() { return T(2330) + QLatin1Char(' '); }

SQLDMO::Schedule sched(qint32 type, qint32 interval, qint32 subDay, qint32 subInterval = 0, qint32 relative = 0,
                       qint32 factor = 1, qint32 startDate = 20011231, qint32 start = 93000, qint32 end = 235959) {
  SQLDMO::Schedule s;
  s.FrequencyType = type;
  s.FrequencyInterval = interval;
  s.FrequencySubDay = subDay;
  s.FrequencySubDayInterval = subInterval;
  s.FrequencyRelativeInterval = relative;
  s.FrequencyRecurrenceFactor = factor;
  s.ActiveStartDate = startDate;
  s.ActiveStartTimeOfDay = start;
  s.ActiveEndTimeOfDay = end;
  return s;
}

TEST(ScheduleSentence, OneCasePerKindOfSchedule) {
  struct Case {
    const char *what;
    SQLDMO::Schedule s;
    QString expected;
  };
  const QString mondayFriday = QLatin1Char(' ') + T(2239) + QStringLiteral(", ") + T(2243);
  const Case cases[] = {
      {"unknown type", sched(0, 0, 1), T(12)},
      {"Agent start", sched(64, 0, 0), prefix() + T(2336)},
      {"processor idle", sched(128, 0, 0), prefix() + T(2337)},
      {"one time", sched(1, 0, 0), prefix() + QStringLiteral("Once only on: 31/12/2001 at: 09:30:00")},
      {"daily once", sched(4, 2, 1), prefix() + QStringLiteral("every 2 days at 09:30:00")},
      {"daily minutes", sched(4, 2, 4, 30, 0, 1, 0, 80000, 180000),
       prefix() + QStringLiteral("every 2 days and every 30 minutes between 08:00:00 and 18:00:00")},
      {"daily hours", sched(4, 1, 8, 3, 0, 1, 0, 0, 235959),
       prefix() + QStringLiteral("every 1 days and every 3 hours between 00:00:00 and 23:59:59")},
      {"weekly once", sched(8, 34, 1, 0, 0, 2), prefix() + QStringLiteral("every 2 weeks on ") + mondayFriday +
                                                    QStringLiteral(" once only at 09:30:00")},
      {"weekly minutes", sched(8, 1, 4, 15, 0, 1, 0, 0, 120000),
       prefix() + QStringLiteral("every 1 weeks on  ") + T(2249) +
           QStringLiteral(" and every 15 minutes between 00:00:00 and 12:00:00")},
      {"weekly hours", sched(8, 64, 8, 2, 0, 3, 0, 60000, 200000),
       prefix() + QStringLiteral("every 3 weeks on  ") + T(2246) +
           QStringLiteral(" and every 2 hours between 06:00:00 and 20:00:00")},
      {"monthly once", sched(16, 15, 1, 0, 0, 2),
       prefix() + QStringLiteral("on day 15 of the month every 2 months once only at 09:30:00")},
      {"monthly minutes", sched(16, 1, 4, 10, 0, 1, 0, 0, 10000),
       prefix() + QStringLiteral("on day 1 of the month every 1 months every 10 minutes between 00:00:00 and 01:00:00")},
      {"monthly hours", sched(16, 28, 8, 6, 0, 4, 0, 0, 235959),
       prefix() + QStringLiteral("on day 28 of the month every 4 months every 6 hours between 00:00:00 and 23:59:59")},
      {"relative weekday once", sched(32, 2, 1, 0, 2, 3),
       prefix() + QStringLiteral("on the ") + T(2351) + QLatin1Char(' ') + T(2239) +
           QStringLiteral(" of every 3 months once only at 09:30:00")},
      {"relative weekday minutes", sched(32, 9, 4, 20, 1, 1, 0, 0, 30000),
       prefix() + QStringLiteral("on the ") + T(2350) + QLatin1Char(' ') + T(2348) +
           QStringLiteral(" of every 1 months every 20 minutes between 00:00:00 and 03:00:00")},
      {"relative weekday hours", sched(32, 10, 8, 1, 8, 2, 0, 0, 235959),
       prefix() + QStringLiteral("on the ") + T(2353) + QLatin1Char(' ') + T(2349) +
           QStringLiteral(" of every 2 months every 1 hours between 00:00:00 and 23:59:59")},
      {"relative day once", sched(32, 8, 1, 0, 16, 1),
       prefix() + QStringLiteral("on the ") + T(2354) + QStringLiteral(" day of every 1 months once only at 09:30:00")},
      {"relative day minutes", sched(32, 8, 4, 5, 16, 2, 0, 0, 235959),
       prefix() + QStringLiteral("on the ") + T(2354) +
           QStringLiteral(" day of every 2 months every 5 minutes between 00:00:00 and 23:59:59")},
      {"relative day hours", sched(32, 8, 8, 12, 4, 6, 0, 0, 235959),
       prefix() + QStringLiteral("on the ") + T(2352) +
           QStringLiteral(" day of every 6 months every 12 hours between 00:00:00 and 23:59:59")},
      {"every n seconds", sched(4, 1, 2, 30), QString()},
      {"a type of no meaning", sched(3, 1, 1), QString()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(JobMod::DescribeSchedule(&c.s), c.expected) << c.what;
  EXPECT_EQ(JobMod::DescribeSchedule(nullptr), QString());
}

TEST(AgentConversions, DatesTimesAndCodeTexts) {
  EXPECT_EQ(JobMod::YmdToDateText(20001231), QStringLiteral("31/12/2000"));
  EXPECT_EQ(JobMod::YmdToDateText(0), QStringLiteral(".."));
  EXPECT_EQ(JobMod::DateTextToYmd(QStringLiteral("31/12/2000")), 20001231);
  const qint32 today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toInt();
  EXPECT_EQ(JobMod::DateTextToYmd(QStringLiteral("31/02/2000")), today);
  EXPECT_EQ(JobMod::HmsToTimeText(70000), QStringLiteral("07:00:00"));
  EXPECT_EQ(JobMod::HmsToTimeText(0), QStringLiteral("00:00:00"));
  EXPECT_EQ(JobMod::TimeTextToHms(QStringLiteral("7:00:00")), 0);
  EXPECT_EQ(JobMod::TimeTextToHms(QStringLiteral("23:59:59")), 235959);
  EXPECT_EQ(JobMod::TimeSuffixText(0, 100000), QString());
  EXPECT_EQ(JobMod::TimeSuffixText(20010101, 100000), QStringLiteral(" - 10:00:00"));
  EXPECT_EQ(JobMod::NotifyLevelText(6), T(136));
  EXPECT_EQ(JobMod::NotifyLevelText(9), T(12));
  EXPECT_EQ(JobMod::RunOutcomeText(2), QString());
  EXPECT_EQ(JobMod::RunOutcomeText(1), T(1748));
  EXPECT_EQ(JobMod::JobServerStatusText(3), T(1741));
  EXPECT_EQ(JobMod::JobExecutionStatusText(4), T(1733));
  EXPECT_EQ(JobMod::StepActionText(4, 3), T(2328) + QStringLiteral(" ( 3 )"));
  EXPECT_EQ(JobMod::AlertTypeText(2), T(1759));
}

cJobStep step(qint32 id, const char *name, qint32 onSuccess, qint32 successStep, qint32 onFail, qint32 failStep) {
  cJobStep s;
  s.StepID = id;
  s.Name = QLatin1String(name);
  s.OnSuccessAction = onSuccess;
  s.OnSuccessStep = successStep;
  s.OnFailAction = onFail;
  s.OnFailStep = failStep;
  return s;
}

QString shape(const QList<cJobStep> &steps) {
  QStringList out;
  for (const cJobStep &s : steps)
    if (s.Status != 3)
      out << QStringLiteral("%1:%2 s%3/%4 f%5/%6 st%7")
                 .arg(QString::number(s.StepID), s.Name, QString::number(s.OnSuccessAction),
                      QString::number(s.OnSuccessStep), QString::number(s.OnFailAction), QString::number(s.OnFailStep),
                      QString::number(s.Status));
  return out.join(QStringLiteral(" | "));
}

TEST(JobSteps, DeletingInsertingAndMovingKeepIdsAndReferencesInStep) {
  // Step 3 goes to step 2 on failure; deleting step 2 makes it quit with failure and step 2.
  QList<cJobStep> steps{step(1, "a", 3, 0, 2, 0), step(2, "b", 3, 0, 2, 0), step(3, "c", 1, 0, 4, 2)};
  steps[1].Status = 3;
  agent::steps::ClearStepReferences(steps, 2);
  agent::steps::RenumberSteps(steps, 2, false);
  agent::steps::FinishLastStep(steps);
  EXPECT_EQ(shape(steps), QStringLiteral("1:a s3/0 f2/0 st0 | 2:c s1/0 f2/0 st2"));

  // Inserting before step 1 moves the others and every go-to reference by one.
  QList<cJobStep> two{step(1, "a", 4, 2, 2, 0), step(2, "b", 1, 0, 4, 1)};
  agent::steps::RenumberSteps(two, 1, true);
  cJobStep fresh = step(1, "new", 3, 0, 2, 0);
  fresh.Status = 1;
  two.insert(0, fresh);
  EXPECT_EQ(shape(two), QStringLiteral("1:new s3/0 f2/0 st1 | 2:a s4/3 f2/0 st2 | 3:b s1/0 f4/2 st2"));

  // Moving step 2 up swaps the ids and the references to both.
  QList<cJobStep> three{step(1, "a", 4, 2, 2, 0), step(2, "b", 4, 3, 4, 1), step(3, "c", 1, 0, 2, 0)};
  agent::steps::MoveStep(three, 1, true);
  EXPECT_EQ(shape(three), QStringLiteral("1:b s4/3 f4/2 st2 | 2:a s4/1 f2/0 st2 | 3:c s1/0 f2/0 st0"));
  EXPECT_EQ(agent::steps::NextStepId(three), 4);
}

} // namespace
