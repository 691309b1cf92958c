#pragma once
// Which events and counter values fire an alert.

#include "AgentRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::agent {

// An event alert fires on a logged error of its message number (or, with
// message number 0, of its severity), in its database when it names one,
// whose text holds its keyword when it has one (letter case ignored).
bool eventMatches(const Alert &alert, const LoggedError &e);

// "object|counter|instance|comparator|value", comparator '<', '=' or '>'.
struct PerfCondition {
  std::string object;
  std::string counter;
  std::string instance;
  char comparator = '>';
  double value = 0;
};
std::optional<PerfCondition> parsePerfCondition(std::string_view text);

// The counter's value when the condition holds for it; nullopt when it does
// not hold or the counter is not there.
std::optional<double> conditionHolds(const PerfCondition &c, const std::vector<PerfCounter> &counters);

// Whether a job id names a job (not empty and not made only of zeros and hyphens).
bool namesJob(const std::string &jobId);

} // namespace septima::srv::agent
