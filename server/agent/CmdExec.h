#pragma once
// CmdExec steps: the command runs under /bin/sh in a session of its own, in
// a given folder, reading /dev/null; stdout and stderr are captured. The
// process and everything it started are killed when the time limit passes or
// the step is cancelled.

#include "AgentHost.h"

#include <chrono>
#include <string>

namespace septima::srv::agent {

struct ProcessResult {
  bool started = false;
  bool exited = false;   // ended by itself (not killed, not by a signal)
  int exitCode = -1;
  bool timedOut = false;
  bool cancelled = false;
  std::string output;    // at most kMaxProcessOutput bytes
};

constexpr size_t kMaxProcessOutput = 1 << 20;

ProcessResult runShellCommand(const std::string &command, const std::string &folder,
                              std::chrono::seconds timeLimit, CancelToken &cancel);

} // namespace septima::srv::agent
