#include "Schedule.h"

#include "AgentRecords.h"
#include "SqlConvert.h"

#include <array>

namespace septima::srv::agent {
namespace {

// Bound on the months or weeks looked at: a schedule such as "day 30 of
// every 12 months" counted from a February never runs.
constexpr int kMaxSteps = 2400;

int64_t dayNumber(int ymd) { return conv::daysFromCivil(ymd / 10000, ymd / 100 % 100, ymd % 100); }

int monthLength(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[size_t(month - 1)];
}

int weekdayOfDay(int64_t day) { return weekdayOf(day * kDaySeconds); }

// The runs of one run day: from the start time, every `step` seconds, while
// within `window` seconds of the start (step 0: once).
struct DayRuns {
  int start = 0;
  int64_t step = 0;
  int64_t window = 0;
};

DayRuns dayRuns(const ScheduleSpec &s) {
  DayRuns r;
  r.start = secondsOfHms(s.activeStartTime);
  if (s.freqSubdayType == kSubdayAtTime)
    return r;
  const int unit = s.freqSubdayType == kSubdaySeconds ? 1 : s.freqSubdayType == kSubdayMinutes ? 60 : 3600;
  r.step = int64_t(s.freqSubdayInterval) * unit;
  const int end = secondsOfHms(s.activeEndTime);
  r.window = end >= r.start ? end - r.start : end + kDaySeconds - r.start;
  return r;
}

std::optional<Moment> firstOnDay(const DayRuns &r, int64_t day, Moment from) {
  const Moment base = day * kDaySeconds + r.start;
  if (base >= from)
    return base;
  if (r.step == 0)
    return std::nullopt;
  const int64_t k = (from - base + r.step - 1) / r.step;
  if (k * r.step > r.window)
    return std::nullopt;
  return base + k * r.step;
}

// The day of the month (1-based) of a monthly relative schedule, 0 when the
// month has none.
int relativeDay(int year, int month, int kind, int relative) {
  const int length = monthLength(year, month);
  const int64_t first = conv::daysFromCivil(year, month, 1);
  auto matches = [&](int dom) {
    const int wd = weekdayOfDay(first + dom - 1);
    switch (kind) {
    case kRelativeDay:
      return true;
    case kRelativeWeekday:
      return wd >= 1 && wd <= 5;
    case kRelativeWeekendDay:
      return wd == 0 || wd == 6;
    default:
      return wd == kind - 1;
    }
  };
  if (relative == 16) {
    for (int dom = length; dom >= 1; --dom)
      if (matches(dom))
        return dom;
    return 0;
  }
  const int nth = relative == 1 ? 1 : relative == 2 ? 2 : relative == 4 ? 3 : 4;
  int seen = 0;
  for (int dom = 1; dom <= length; ++dom)
    if (matches(dom) && ++seen == nth)
      return dom;
  return 0;
}

AgentError invalid(const char *param, const char *valid) {
  return {14266, 16, std::string("The specified '") + param + "' is invalid (valid values are: " + valid + ")."};
}

std::string dateText(int ymd) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", ymd % 100, ymd / 100 % 100, ymd / 10000);
  return buf;
}

std::string timeText(int hms) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hms / 10000, hms / 100 % 100, hms % 100);
  return buf;
}

const char *const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

} // namespace

std::optional<AgentError> verifySchedule(const ScheduleSpec &s) {
  switch (s.freqType) {
  case kFreqOnce:
  case kFreqDaily:
  case kFreqWeekly:
  case kFreqMonthly:
  case kFreqMonthlyRelative:
  case kFreqAgentStart:
  case kFreqIdle:
    break;
  default:
    return invalid("@freq_type", "0x1, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80");
  }
  if (!validYmd(s.activeStartDate) || s.activeStartDate < 19900101)
    return invalid("@active_start_date", "19900101 to 99991231");
  if (!validYmd(s.activeEndDate) || s.activeEndDate < 19900101)
    return invalid("@active_end_date", "19900101 to 99991231");
  if (s.activeEndDate < s.activeStartDate)
    return AgentError{14288, 16, "@active_end_date cannot be before @active_start_date."};
  if (!validHms(s.activeStartTime))
    return invalid("@active_start_time", "000000 to 235959");
  if (!validHms(s.activeEndTime))
    return invalid("@active_end_time", "000000 to 235959");
  if (s.freqType == kFreqOnce || s.freqType == kFreqAgentStart || s.freqType == kFreqIdle)
    return std::nullopt;

  switch (s.freqSubdayType) {
  case kSubdayAtTime:
    break;
  case kSubdaySeconds:
  case kSubdayMinutes:
  case kSubdayHours:
    if (s.freqSubdayInterval < 1)
      return invalid("@freq_subday_interval", "1 or more");
    break;
  default:
    return invalid("@freq_subday_type", "0x1, 0x2, 0x4, 0x8");
  }
  if (s.freqType == kFreqDaily) {
    if (s.freqInterval < 1)
      return invalid("@freq_interval", "1 or more");
    return std::nullopt;
  }
  if (s.freqRecurrenceFactor < 1)
    return invalid("@freq_recurrence_factor", "1 or more");
  if (s.freqType == kFreqWeekly && (s.freqInterval < 1 || s.freqInterval > 127))
    return invalid("@freq_interval", "1 to 127");
  if (s.freqType == kFreqMonthly && (s.freqInterval < 1 || s.freqInterval > 31))
    return invalid("@freq_interval", "1 to 31");
  if (s.freqType == kFreqMonthlyRelative) {
    if (s.freqInterval < 1 || s.freqInterval > 10)
      return invalid("@freq_interval", "1 to 10");
    const int r = s.freqRelativeInterval;
    if (r != 1 && r != 2 && r != 4 && r != 8 && r != 16)
      return invalid("@freq_relative_interval", "0x1, 0x2, 0x4, 0x8, 0x10");
  }
  return std::nullopt;
}

std::optional<Moment> nextRun(const ScheduleSpec &s, Moment from) {
  if (verifySchedule(s))
    return std::nullopt;
  if (s.freqType == kFreqAgentStart || s.freqType == kFreqIdle)
    return std::nullopt;
  if (s.freqType == kFreqOnce) {
    const Moment m = momentOf(s.activeStartDate, s.activeStartTime);
    return m >= from ? std::optional<Moment>(m) : std::nullopt;
  }

  const DayRuns runs = dayRuns(s);
  const int64_t startDay = dayNumber(s.activeStartDate);
  const int64_t endDay = dayNumber(s.activeEndDate);
  // The day before `from` too: its window may run on past midnight.
  const int64_t firstDay = std::max(startDay, dayOf(from) - 1);

  if (s.freqType == kFreqDaily) {
    const int64_t n = s.freqInterval;
    for (int64_t d = startDay + (firstDay - startDay + n - 1) / n * n; d <= endDay; d += n)
      if (auto m = firstOnDay(runs, d, from))
        return m;
    return std::nullopt;
  }

  if (s.freqType == kFreqWeekly) {
    const int64_t weekZero = startDay - weekdayOfDay(startDay);
    const int64_t factor = s.freqRecurrenceFactor;
    int64_t d = firstDay;
    for (int i = 0; i < kMaxSteps && d <= endDay;) {
      const int64_t week = (d - weekZero) / 7;
      if (week % factor != 0) {
        d = weekZero + (week / factor + 1) * factor * 7;
        ++i;
        continue;
      }
      if (s.freqInterval & (1 << weekdayOfDay(d)))
        if (auto m = firstOnDay(runs, d, from))
          return m;
      ++d;
    }
    return std::nullopt;
  }

  // Monthly, on a day or a relative day.
  int y = 0, mo = 0, dd = 0;
  conv::civilFromDays(int32_t(startDay), y, mo, dd);
  const int64_t startMonth = int64_t(y) * 12 + mo - 1;
  conv::civilFromDays(int32_t(firstDay), y, mo, dd);
  const int64_t factor = s.freqRecurrenceFactor;
  int64_t month = startMonth + (std::max<int64_t>(int64_t(y) * 12 + mo - 1 - startMonth, 0) + factor - 1) / factor * factor;
  for (int i = 0; i < kMaxSteps; ++i, month += factor) {
    const int year = int(month / 12), mon = int(month % 12) + 1;
    if (year > 9999 || conv::daysFromCivil(year, mon, 1) > endDay)
      return std::nullopt;
    int dom = 0;
    if (s.freqType == kFreqMonthly)
      dom = s.freqInterval <= monthLength(year, mon) ? s.freqInterval : 0;
    else
      dom = relativeDay(year, mon, s.freqInterval, s.freqRelativeInterval);
    if (dom == 0)
      continue;
    const int64_t d = conv::daysFromCivil(year, mon, dom);
    if (d < firstDay)
      continue;
    if (d > endDay)
      return std::nullopt;
    if (auto m = firstOnDay(runs, d, from))
      return m;
  }
  return std::nullopt;
}

std::string describeSchedule(const ScheduleSpec &s) {
  if (verifySchedule(s))
    return {};
  switch (s.freqType) {
  case kFreqAgentStart:
    return "Start automatically when SQL Server Agent starts.";
  case kFreqIdle:
    return "Start whenever the CPU(s) become idle.";
  case kFreqOnce:
    return "Occurs one time, on " + dateText(s.activeStartDate) + ", at " + timeText(s.activeStartTime) + ".";
  default:
    break;
  }
  std::string out = "Occurs every ";
  if (s.freqType == kFreqDaily) {
    out += std::to_string(s.freqInterval) + " day(s), ";
  } else if (s.freqType == kFreqWeekly) {
    out += std::to_string(s.freqRecurrenceFactor) + " week(s) on ";
    bool first = true;
    for (int d = 0; d < 7; ++d) {
      if (!(s.freqInterval & (1 << d)))
        continue;
      out += first ? "" : ", ";
      out += kDayNames[d];
      first = false;
    }
    out += ", ";
  } else if (s.freqType == kFreqMonthly) {
    out += std::to_string(s.freqRecurrenceFactor) + " month(s) on day " + std::to_string(s.freqInterval) +
           " of that month, ";
  } else {
    static const char *const kOrdinals[] = {"first", "second", "third", "fourth", "last"};
    const int r = s.freqRelativeInterval;
    const char *ordinal = kOrdinals[r == 1 ? 0 : r == 2 ? 1 : r == 4 ? 2 : r == 8 ? 3 : 4];
    const char *kind = s.freqInterval == kRelativeDay           ? "day"
                       : s.freqInterval == kRelativeWeekday     ? "weekday"
                       : s.freqInterval == kRelativeWeekendDay  ? "weekend day"
                                                                : kDayNames[s.freqInterval - 1];
    out += std::to_string(s.freqRecurrenceFactor) + " month(s) on the " + ordinal + " " + kind + " of that month, ";
  }
  if (s.freqSubdayType == kSubdayAtTime)
    return out + "at " + timeText(s.activeStartTime) + ".";
  const char *unit = s.freqSubdayType == kSubdaySeconds   ? " second(s)"
                     : s.freqSubdayType == kSubdayMinutes ? " minute(s)"
                                                          : " hour(s)";
  return out + "every " + std::to_string(s.freqSubdayInterval) + unit + " between " + timeText(s.activeStartTime) +
         " and " + timeText(s.activeEndTime) + ".";
}

} // namespace septima::srv::agent
