#pragma once
// The Agent's error log (C:\MSSQL7\LOG\SQLAGENT.OUT on the host), read back
// with xp_readerrorlog -1, '<path>'. One entry per line:
//   "2000-12-31 10:00:00 - ? [100] message"
// date and time in columns 1-19, " - ", the type in column 23 ("!" error,
// "+" warning, "?" information), the message from column 24. Times come from
// the Agent's clock. Thread-safe; a log that cannot be written is skipped.

#include "AgentTime.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

namespace septima::srv::agent {

enum class LogType : char { Error = '!', Warning = '+', Info = '?' };

class AgentLog {
public:
  AgentLog(std::string realPath, const Clock &clock);
  ~AgentLog();
  AgentLog(const AgentLog &) = delete;
  AgentLog &operator=(const AgentLog &) = delete;

  // tag: "100", "LOG", "ALERT", ... written in square brackets.
  void write(LogType type, std::string_view tag, std::string_view text);
  // Runs f; what it throws is written as an error "<failure>: <reason>".
  template <class F> bool guard(std::string_view tag, std::string_view failure, F &&f) {
    try {
      f();
      return true;
    } catch (const std::exception &e) {
      write(LogType::Error, tag, std::string(failure) + ": " + e.what());
      return false;
    }
  }
  const std::string &path() const { return path_; }

  static std::string formatLine(Moment at, LogType type, std::string_view tag, std::string_view text);

private:
  std::string path_;
  const Clock &clock_;
  std::mutex mutex_;
  std::FILE *file_ = nullptr;
};

} // namespace septima::srv::agent
