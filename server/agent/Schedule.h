#pragma once
// Job schedules in msdb's encoding (sysjobschedules): when they run next, the
// checks a new or changed schedule must pass, and the server's sentence for
// a schedule (schedule_description).

#include "AgentTime.h"

#include <optional>
#include <string>

namespace septima::srv::agent {

struct AgentError;

enum FreqType : int {
  kFreqOnce = 1,
  kFreqDaily = 4,
  kFreqWeekly = 8,
  kFreqMonthly = 16,
  kFreqMonthlyRelative = 32,
  kFreqAgentStart = 64,
  kFreqIdle = 128,
};

enum SubdayType : int { kSubdayAtTime = 1, kSubdaySeconds = 2, kSubdayMinutes = 4, kSubdayHours = 8 };

// freq_interval of a monthly relative schedule above the weekdays (1..7 Sunday..Saturday).
enum RelativeDay : int { kRelativeDay = 8, kRelativeWeekday = 9, kRelativeWeekendDay = 10 };

struct ScheduleSpec {
  int freqType = kFreqWeekly;
  // daily: every n days; weekly: weekday bits Sunday 1 .. Saturday 64;
  // monthly: day of the month; relative: RelativeDay or 1..7.
  int freqInterval = 1;
  int freqSubdayType = kSubdayAtTime;
  int freqSubdayInterval = 0;
  int freqRelativeInterval = 0; // 1 first, 2 second, 4 third, 8 fourth, 16 last
  int freqRecurrenceFactor = 1; // weekly and monthly: every n weeks or months
  int activeStartDate = 19900101;
  int activeEndDate = kNoEndDate;
  int activeStartTime = 0;
  int activeEndTime = kEndOfDay;
};

// The first run at or after `from`. None for the Agent-start and idle types,
// a one-time schedule already past, a schedule past its end date and a
// schedule whose values do not make sense (verifySchedule refuses those).
//
// Days are counted from the active start date: every n days from it, weeks
// from the Sunday before it, months from its month. On a run day the runs
// fall from the start time to the end time; an end time before the start
// time lets the window run on past midnight into the next day. A monthly
// schedule on a day the month does not have skips that month.
std::optional<Moment> nextRun(const ScheduleSpec &s, Moment from);

// What sp_add_jobschedule and sp_update_jobschedule refuse (14266 a value
// outside its set, 14288 an end before its start); nullopt when valid.
std::optional<AgentError> verifySchedule(const ScheduleSpec &s);

// "Occurs every 1 week(s) on Monday, Friday, at 08:00:00."
std::string describeSchedule(const ScheduleSpec &s);

} // namespace septima::srv::agent
