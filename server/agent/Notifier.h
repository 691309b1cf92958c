#pragma once
// Notifications of operators. No e-mail, page or net send leaves the
// machine: each one is written to the Agent log and as one file to a spool
// folder on the host, and stamps the operator's last-notified date and time.
// Pages go only to an operator on pager duty.

#include "AgentLog.h"
#include "AgentRecords.h"

#include <atomic>
#include <string>

namespace septima::srv::agent {

class AgentStore;

// Whether the operator takes pages at that moment: its pager days, and the
// weekday, Saturday or Sunday hours (an end before the start runs on past
// midnight).
bool onPagerDuty(const Operator &op, Moment at);

// "e-mail", "pager", "net send"
const char *methodName(NotifyMethod method);

enum class NotifyResult { Sent, Disabled, NoAddress, OffDuty, Failed };

class Notifier {
public:
  Notifier(std::string spoolFolder, AgentLog &log, AgentStore &store, const Clock &clock);

  NotifyResult notify(const Operator &op, NotifyMethod method, const std::string &subject, const std::string &body);
  const std::string &spoolFolder() const { return folder_; }

private:
  std::string folder_;
  AgentLog &log_;
  AgentStore &store_;
  const Clock &clock_;
  std::atomic<int> sequence_{0};
};

} // namespace septima::srv::agent
