#include "AgentRecords.h"

namespace septima::srv::agent {

const JobStep *Job::step(int stepId) const {
  for (const auto &s : steps)
    if (s.stepId == stepId)
      return &s;
  return nullptr;
}

} // namespace septima::srv::agent
