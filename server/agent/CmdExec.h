#pragma once
// CmdExec steps: the command runs under /bin/sh in a session of its own, in
// a given folder, reading /dev/null; stdout and stderr are captured. The
// process and everything it started are killed when the time limit passes or
// the step is cancelled.

#include "AgentHost.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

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

// The same for callers that poll for a stop (xp_cmdshell): the output goes to
// onOutput as it comes, in pieces of any size (ProcessResult::output stays
// empty); stopRequested() is asked every 100 ms and `cancelled` reports it.
ProcessResult runShell(const std::string &command, const std::string &folder, std::chrono::seconds timeLimit,
                       const std::function<bool()> &stopRequested,
                       const std::function<void(std::string_view)> &onOutput);

} // namespace septima::srv::agent
