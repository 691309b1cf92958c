#pragma once
// What the msdb Agent procedures ask of the Agent running in the server:
// the Agent itself and, for tests only, the clock it was started with.

#include "Agent.h"

#include <vector>

namespace septima::srv {

class AgentControl {
public:
  virtual ~AgentControl() = default;
  virtual agent::Agent &agent() = 0;
  // The clock a test started the server with (setting agent_test_clock);
  // null on every normal server.
  virtual agent::ManualClock *testClock() = 0;
  // The Agent's clock (dates given to new schedules, count resets).
  virtual agent::Moment now() = 0;
};

} // namespace septima::srv
