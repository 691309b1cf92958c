#pragma once
// Time as the Agent sees it: whole seconds of local wall time, and the msdb
// encodings of dates (YYYYMMDD), times (HHMMSS) and durations (HHMMSS, hours
// may pass 99). The clock is injectable: tests set and move it, and whoever
// waits on it is woken when it moves.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace septima::srv::agent {

// Seconds since 1900-01-01 00:00:00, local wall time.
using Moment = int64_t;
constexpr Moment kDaySeconds = 86400;

constexpr int kNoEndDate = 99991231;
constexpr int kEndOfDay = 235959;

bool validYmd(int ymd); // 19000101 .. 99991231, a real calendar date
bool validHms(int hms); // 000000 .. 235959
// Both must be valid.
Moment momentOf(int ymd, int hms);
int ymdOf(Moment m);
int hmsOf(Moment m);
int64_t dayOf(Moment m);   // days since 1900-01-01
int weekdayOf(Moment m);   // 0 Sunday .. 6 Saturday
int secondsOfHms(int hms); // 083000 -> 30600
int durationHms(int64_t seconds); // 3723 -> 10203
// "yyyy-mm-dd hh:mi:ss"
std::string stampText(Moment m);

class Clock {
public:
  virtual ~Clock() = default;
  virtual Moment now() const = 0;
  // How long a waiter for `until` sleeps before it reads the clock again
  // (it is woken earlier when the clock is set).
  virtual std::chrono::milliseconds realDelay(Moment until) const = 0;

  // Called after the clock has been set or moved; returns an id for unsubscribe.
  int subscribe(std::function<void()> onChange);
  void unsubscribe(int id);

  // Waits on cv (lock held on its mutex) until the clock reads `until`, cv is
  // notified or the real delay ends; the caller tests its conditions again.
  void waitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, Moment until) const;

protected:
  void changed();

private:
  std::mutex listenersMutex_;
  std::map<int, std::function<void()>> listeners_;
  int nextId_ = 1;
};

// The machine's clock in local time. Waits are cut into short slices so
// that a clock set by the administrator, or a daylight-saving change, is seen.
class SystemClock : public Clock {
public:
  Moment now() const override;
  std::chrono::milliseconds realDelay(Moment until) const override;
};

// A clock that only moves when told to.
class ManualClock : public Clock {
public:
  explicit ManualClock(Moment start);
  Moment now() const override;
  std::chrono::milliseconds realDelay(Moment until) const override;
  void set(Moment m);
  void advance(int64_t seconds);

private:
  mutable std::mutex mutex_;
  Moment now_;
};

} // namespace septima::srv::agent
