#include "AgentTime.h"

#include "SqlConvert.h"

#include <algorithm>
#include <ctime>

namespace septima::srv::agent {

bool validYmd(int ymd) {
  if (ymd < 19000101 || ymd > kNoEndDate)
    return false;
  return conv::isValidDate(ymd / 10000, ymd / 100 % 100, ymd % 100);
}

bool validHms(int hms) { return hms >= 0 && hms <= kEndOfDay && hms / 100 % 100 < 60 && hms % 100 < 60; }

int secondsOfHms(int hms) { return hms / 10000 * 3600 + hms / 100 % 100 * 60 + hms % 100; }

Moment momentOf(int ymd, int hms) {
  const int64_t days = conv::daysFromCivil(ymd / 10000, ymd / 100 % 100, ymd % 100);
  return days * kDaySeconds + secondsOfHms(hms);
}

int64_t dayOf(Moment m) { return m >= 0 ? m / kDaySeconds : -((-m + kDaySeconds - 1) / kDaySeconds); }

int ymdOf(Moment m) {
  int y = 0, mo = 0, d = 0;
  conv::civilFromDays(int32_t(dayOf(m)), y, mo, d);
  return y * 10000 + mo * 100 + d;
}

int hmsOf(Moment m) {
  const int64_t s = m - dayOf(m) * kDaySeconds;
  return int(s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60);
}

int weekdayOf(Moment m) {
  // 1900-01-01 was a Monday.
  return int(((dayOf(m) + 1) % 7 + 7) % 7);
}

int durationHms(int64_t seconds) {
  if (seconds < 0)
    seconds = 0;
  const int64_t hours = std::min<int64_t>(seconds / 3600, 214748);
  return int(hours * 10000 + seconds / 60 % 60 * 100 + seconds % 60);
}

std::string stampText(Moment m) {
  const int d = ymdOf(m), t = hmsOf(m);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d / 10000, d / 100 % 100, d % 100, t / 10000,
                t / 100 % 100, t % 100);
  return buf;
}

int Clock::subscribe(std::function<void()> onChange) {
  std::lock_guard lock(listenersMutex_);
  listeners_.emplace(nextId_, std::move(onChange));
  return nextId_++;
}

void Clock::unsubscribe(int id) {
  std::lock_guard lock(listenersMutex_);
  listeners_.erase(id);
}

void Clock::changed() {
  std::lock_guard lock(listenersMutex_);
  for (auto &[id, f] : listeners_)
    f();
}

void Clock::waitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, Moment until) const {
  cv.wait_for(lock, realDelay(until));
}

namespace {

struct Exact {
  Moment seconds;
  int millis;
};

Exact systemNow() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::time_t secs = std::time_t(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const int64_t days = conv::daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return {days * kDaySeconds + tm.tm_hour * 3600 + tm.tm_min * 60 + std::min(tm.tm_sec, 59), int(ms % 1000)};
}

} // namespace

Moment SystemClock::now() const { return systemNow().seconds; }

std::chrono::milliseconds SystemClock::realDelay(Moment until) const {
  constexpr int64_t kSlice = 5000;
  const Exact n = systemNow();
  const int64_t ms = (until - n.seconds) * 1000 - n.millis;
  return std::chrono::milliseconds(std::clamp<int64_t>(ms, 1, kSlice));
}

ManualClock::ManualClock(Moment start) : now_(start) {}

Moment ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::milliseconds ManualClock::realDelay(Moment) const {
  // Only set() and advance() move this clock, and they wake every waiter.
  return std::chrono::hours(1);
}

void ManualClock::set(Moment m) {
  {
    std::lock_guard lock(mutex_);
    now_ = m;
  }
  changed();
}

void ManualClock::advance(int64_t seconds) {
  {
    std::lock_guard lock(mutex_);
    now_ += seconds;
  }
  changed();
}

} // namespace septima::srv::agent
