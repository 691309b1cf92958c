#include "AgentLog.h"

#include <filesystem>

namespace septima::srv::agent {

AgentLog::AgentLog(std::string realPath, const Clock &clock) : path_(std::move(realPath)), clock_(clock) {
  std::error_code ec;
  const auto folder = std::filesystem::path(path_).parent_path();
  if (!folder.empty())
    std::filesystem::create_directories(folder, ec);
  file_ = std::fopen(path_.c_str(), "ab");
}

AgentLog::~AgentLog() {
  if (file_)
    std::fclose(file_);
}

std::string AgentLog::formatLine(Moment at, LogType type, std::string_view tag, std::string_view text) {
  std::string line = stampText(at);
  line += " - ";
  line += char(type);
  line += " [";
  line += tag;
  line += "] ";
  for (char c : text)
    line += (c == '\n' || c == '\r') ? ' ' : c; // one entry, one line
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

void AgentLog::write(LogType type, std::string_view tag, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_)
    return;
  const std::string line = formatLine(clock_.now(), type, tag, text) + "\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

} // namespace septima::srv::agent
