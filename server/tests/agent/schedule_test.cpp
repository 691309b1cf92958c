// Schedules: the next run after a moment for every kind, the values refused,
// and the server's sentence.
#include "AgentRecords.h"
#include "Schedule.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace septima::srv::agent;

namespace {

ScheduleSpec once(int date, int time) {
  ScheduleSpec s;
  s.freqType = kFreqOnce;
  s.activeStartDate = date;
  s.activeStartTime = time;
  return s;
}

ScheduleSpec recurring(int type, int interval, int factor, int start, int subType = kSubdayAtTime, int subN = 0,
                       int startTime = 0, int endTime = kEndOfDay, int relative = 0, int end = kNoEndDate) {
  ScheduleSpec s;
  s.freqType = type;
  s.freqInterval = interval;
  s.freqRecurrenceFactor = factor;
  s.freqSubdayType = subType;
  s.freqSubdayInterval = subN;
  s.freqRelativeInterval = relative;
  s.activeStartDate = start;
  s.activeEndDate = end;
  s.activeStartTime = startTime;
  s.activeEndTime = endTime;
  return s;
}

struct NextCase {
  const char *label;
  ScheduleSpec spec;
  int fromDate, fromTime;
  int nextDate, nextTime; // 0, 0: none
};

// 1 January 2001 was a Monday.
const NextCase kNext[] = {
    {"one time, ahead", once(20011231, 93000), 20011230, 120000, 20011231, 93000},
    {"one time, at that second", once(20011231, 93000), 20011231, 93000, 20011231, 93000},
    {"one time, past", once(20011231, 93000), 20011231, 93001, 0, 0},
    {"daily at 02:00, after today's", recurring(kFreqDaily, 1, 0, 20010101, 1, 0, 20000), 20010115, 30000, 20010116, 20000},
    {"every 3 days from the 1st", recurring(kFreqDaily, 3, 0, 20010101, 1, 0, 80000), 20010102, 0, 20010104, 80000},
    {"daily, before the start date", recurring(kFreqDaily, 1, 0, 20010201, 1, 0, 80000), 20010101, 0, 20010201, 80000},
    {"daily, after the end date", recurring(kFreqDaily, 1, 0, 20010101, 1, 0, 80000, kEndOfDay, 0, 20010131), 20010131, 90000, 0, 0},
    {"every minute", recurring(kFreqDaily, 1, 0, 20010101, kSubdayMinutes, 1), 20010101, 100030, 20010101, 100100},
    {"every 30 minutes 08-18, inside", recurring(kFreqDaily, 1, 0, 20010101, kSubdayMinutes, 30, 80000, 180000), 20010110, 123456, 20010110, 130000},
    {"every 30 minutes 08-18, the last", recurring(kFreqDaily, 1, 0, 20010101, kSubdayMinutes, 30, 80000, 180000), 20010110, 175959, 20010110, 180000},
    {"every 30 minutes 08-18, after", recurring(kFreqDaily, 1, 0, 20010101, kSubdayMinutes, 30, 80000, 180000), 20010110, 180001, 20010111, 80000},
    {"every 2 hours 22-02, past midnight", recurring(kFreqDaily, 1, 0, 20010101, kSubdayHours, 2, 220000, 20000), 20010110, 233000, 20010111, 0},
    {"every 2 hours 22-02, its end", recurring(kFreqDaily, 1, 0, 20010101, kSubdayHours, 2, 220000, 20000), 20010111, 13000, 20010111, 20000},
    {"every 2 hours 22-02, between windows", recurring(kFreqDaily, 1, 0, 20010101, kSubdayHours, 2, 220000, 20000), 20010111, 20001, 20010111, 220000},
    {"every 10 seconds", recurring(kFreqDaily, 1, 0, 20010101, kSubdaySeconds, 10), 20010101, 101, 20010101, 110},
    {"weekly Monday and Friday", recurring(kFreqWeekly, 34, 1, 20010101, 1, 0, 80000), 20010110, 0, 20010112, 80000},
    {"weekly Monday and Friday, Friday late", recurring(kFreqWeekly, 34, 1, 20010101, 1, 0, 80000), 20010112, 90000, 20010115, 80000},
    {"every 2 weeks on Sunday", recurring(kFreqWeekly, 1, 2, 20010101), 20010102, 0, 20010114, 0},
    {"every 2 weeks on Sunday, skipped week", recurring(kFreqWeekly, 1, 2, 20010101), 20010114, 1, 20010128, 0},
    {"monthly on the 15th", recurring(kFreqMonthly, 15, 1, 20010101, 1, 0, 100000), 20010115, 100001, 20010215, 100000},
    {"monthly on the 31st skips April", recurring(kFreqMonthly, 31, 1, 20010101), 20010401, 0, 20010531, 0},
    {"every 12 months on the 29th", recurring(kFreqMonthly, 29, 12, 20000201), 20000301, 0, 20040229, 0},
    {"every 3 months, first month before start", recurring(kFreqMonthly, 1, 3, 20010115), 20010101, 0, 20010401, 0},
    {"second Monday every 3 months", recurring(kFreqMonthlyRelative, 2, 3, 20010101, 1, 0, 0, kEndOfDay, 2), 20010101, 0, 20010108, 0},
    {"second Monday every 3 months, next", recurring(kFreqMonthlyRelative, 2, 3, 20010101, 1, 0, 0, kEndOfDay, 2), 20010109, 0, 20010409, 0},
    {"last day", recurring(kFreqMonthlyRelative, kRelativeDay, 1, 20010101, 1, 0, 0, kEndOfDay, 16), 20010102, 0, 20010131, 0},
    {"last weekday of June", recurring(kFreqMonthlyRelative, kRelativeWeekday, 1, 20010601, 1, 0, 0, kEndOfDay, 16), 20010601, 0, 20010629, 0},
    {"first weekend day", recurring(kFreqMonthlyRelative, kRelativeWeekendDay, 1, 20010201, 1, 0, 0, kEndOfDay, 1), 20010201, 0, 20010203, 0},
    {"last Friday", recurring(kFreqMonthlyRelative, 6, 1, 20010801, 1, 0, 0, kEndOfDay, 16), 20010801, 0, 20010831, 0},
    {"fourth Thursday", recurring(kFreqMonthlyRelative, 5, 1, 20011101, 1, 0, 0, kEndOfDay, 8), 20011101, 0, 20011122, 0},
    {"when the Agent starts", recurring(kFreqAgentStart, 0, 0, 20010101), 20010101, 0, 0, 0},
    {"when idle", recurring(kFreqIdle, 0, 0, 20010101), 20010101, 0, 0, 0},
    {"unknown type", recurring(3, 1, 1, 20010101), 20010101, 0, 0, 0},
    {"every 0 minutes", recurring(kFreqDaily, 1, 0, 20010101, kSubdayMinutes, 0), 20010101, 0, 0, 0},
};

TEST(Schedules, NextRunOfEveryKind) {
  for (const auto &c : kNext) {
    SCOPED_TRACE(c.label);
    const auto next = nextRun(c.spec, momentOf(c.fromDate, c.fromTime));
    EXPECT_EQ(next ? ymdOf(*next) : 0, c.nextDate);
    EXPECT_EQ(next ? hmsOf(*next) : 0, c.nextTime);
  }
}

TEST(Schedules, RunsFollowOneAnotherWithoutGapsOrRepeats) {
  // Every 20 minutes from 23:00 to 00:30: 23:00, 23:20, 23:40, 00:00, 00:20.
  const ScheduleSpec s = recurring(kFreqDaily, 1, 0, 20010101, kSubdayMinutes, 20, 230000, 3000);
  std::vector<int> times;
  Moment m = momentOf(20010101, 120000);
  for (int i = 0; i < 6; ++i) {
    m = *nextRun(s, m) ;
    times.push_back(hmsOf(m));
    m += 1;
  }
  EXPECT_EQ(times, (std::vector<int>{230000, 232000, 234000, 0, 2000, 230000}));
}

struct VerifyCase {
  const char *label;
  ScheduleSpec spec;
  int number;          // 0: accepted
  const char *mention; // in the text
};

TEST(Schedules, ValuesRefused) {
  ScheduleSpec endBeforeStart = recurring(kFreqDaily, 1, 0, 20010201);
  endBeforeStart.activeEndDate = 20010101;
  const VerifyCase cases[] = {
      {"weekly default", ScheduleSpec{}, 0, ""},
      {"agent start ignores the rest", recurring(kFreqAgentStart, 0, 0, 20010101), 0, ""},
      {"type", recurring(2, 1, 1, 20010101), 14266, "@freq_type"},
      {"start date", recurring(kFreqDaily, 1, 0, 20010230), 14266, "@active_start_date"},
      {"end before start", endBeforeStart, 14288, "@active_end_date"},
      {"start time", recurring(kFreqDaily, 1, 0, 20010101, 1, 0, 126000), 14266, "@active_start_time"},
      {"subday type", recurring(kFreqDaily, 1, 0, 20010101, 3, 1), 14266, "@freq_subday_type"},
      {"subday interval", recurring(kFreqDaily, 1, 0, 20010101, kSubdayHours, 0), 14266, "@freq_subday_interval"},
      {"daily interval", recurring(kFreqDaily, 0, 0, 20010101), 14266, "@freq_interval"},
      {"no weekday", recurring(kFreqWeekly, 0, 1, 20010101), 14266, "@freq_interval"},
      {"weekly factor", recurring(kFreqWeekly, 1, 0, 20010101), 14266, "@freq_recurrence_factor"},
      {"day 32", recurring(kFreqMonthly, 32, 1, 20010101), 14266, "@freq_interval"},
      {"relative interval", recurring(kFreqMonthlyRelative, 2, 1, 20010101, 1, 0, 0, kEndOfDay, 3), 14266,
       "@freq_relative_interval"},
      {"day kind", recurring(kFreqMonthlyRelative, 11, 1, 20010101, 1, 0, 0, kEndOfDay, 1), 14266, "@freq_interval"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const auto e = verifySchedule(c.spec);
    EXPECT_EQ(e ? e->number : 0, c.number);
    if (e)
      EXPECT_NE(e->text.find(c.mention), std::string::npos) << e->text;
  }
}

TEST(Schedules, ServerSentence) {
  const std::pair<ScheduleSpec, const char *> cases[] = {
      {once(20011231, 93000), "Occurs one time, on 31/12/2001, at 09:30:00."},
      {recurring(kFreqDaily, 2, 0, 20010101, kSubdayMinutes, 30, 80000, 180000),
       "Occurs every 2 day(s), every 30 minute(s) between 08:00:00 and 18:00:00."},
      {recurring(kFreqWeekly, 34, 1, 20010101, 1, 0, 80000), "Occurs every 1 week(s) on Monday, Friday, at 08:00:00."},
      {recurring(kFreqMonthly, 15, 2, 20010101, kSubdayHours, 4),
       "Occurs every 2 month(s) on day 15 of that month, every 4 hour(s) between 00:00:00 and 23:59:59."},
      {recurring(kFreqMonthlyRelative, 2, 3, 20010101, 1, 0, 0, kEndOfDay, 2),
       "Occurs every 3 month(s) on the second Monday of that month, at 00:00:00."},
      {recurring(kFreqMonthlyRelative, kRelativeWeekendDay, 1, 20010101, 1, 0, 0, kEndOfDay, 16),
       "Occurs every 1 month(s) on the last weekend day of that month, at 00:00:00."},
      {recurring(kFreqAgentStart, 0, 0, 20010101), "Start automatically when SQL Server Agent starts."},
      {recurring(kFreqIdle, 0, 0, 20010101), "Start whenever the CPU(s) become idle."},
      {recurring(3, 0, 0, 20010101), ""},
  };
  for (const auto &[spec, text] : cases)
    EXPECT_EQ(describeSchedule(spec), text);
}

TEST(AgentTime, Encodings) {
  const Moment m = momentOf(20011231, 235959);
  EXPECT_EQ(ymdOf(m), 20011231);
  EXPECT_EQ(hmsOf(m), 235959);
  EXPECT_EQ(ymdOf(m + 1), 20020101);
  EXPECT_EQ(weekdayOf(momentOf(20010101, 0)), 1); // Monday
  EXPECT_EQ(weekdayOf(momentOf(20010107, 120000)), 0);
  EXPECT_EQ(stampText(m), "2001-12-31 23:59:59");
  EXPECT_EQ(durationHms(3723), 10203);
  EXPECT_EQ(durationHms(100 * 3600 + 5), 1000005);
  EXPECT_FALSE(validYmd(20010229));
  EXPECT_TRUE(validYmd(20000229));
  EXPECT_FALSE(validHms(126000));
}

TEST(AgentTime, TheSystemClockReadsLocalTimeAndWaitsInSlices) {
  SystemClock clock;
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  const Moment now = clock.now();
  const Moment local = momentOf((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday,
                                tm.tm_hour * 10000 + tm.tm_min * 100 + std::min(tm.tm_sec, 59));
  EXPECT_LE(std::abs(now - local), 2);
  // A wait for a far moment is cut short so that a changed system time is seen.
  EXPECT_EQ(clock.realDelay(now + 3600), std::chrono::seconds(5));
  EXPECT_EQ(clock.realDelay(now - 10), std::chrono::milliseconds(1));
}

} // namespace
