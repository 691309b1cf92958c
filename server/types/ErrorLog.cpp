/*
 * Appends time-stamped lines to a text file and moves older files up by one number when the log is
 * cycled. The open file handle is the shared state: write and cycle take the mutex before using
 * it, so no line is written halfway through a rename. write builds its line before locking, and
 * files looks at the folder without the lock.
 */
#include "ErrorLog.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace septima::srv {

ErrorLog::ErrorLog(std::string logDir, bool cycleFirst) : dir_(std::move(logDir)) {
  path_ = (fs::path(dir_) / "ERRORLOG").string();
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (cycleFirst) {
    cycle();
  } else {
    file_ = std::fopen(path_.c_str(), "ab");
  }
}

ErrorLog::~ErrorLog() {
  if (file_)
    std::fclose(file_);
}

void ErrorLog::cycle() {
  std::lock_guard lock(mutex_);
  // The file is closed before the renames, or the handle would go on writing to the archived file.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  const auto name = [this](int n) {
    return (fs::path(dir_) / (n == 0 ? std::string("ERRORLOG") : "ERRORLOG." + std::to_string(n))).string();
  };
  fs::remove(name(kArchives), ec);
  // Runs from the highest number down, so .5 moves to .6 before .4 moves to .5. The other
  // direction would overwrite archives that have not moved yet.
  for (int n = kArchives - 1; n >= 0; --n) {
    if (fs::exists(name(n), ec))
      fs::rename(name(n), name(n + 1), ec);
  }
  file_ = std::fopen(path_.c_str(), "ab");
}

std::vector<ErrorLog::File> ErrorLog::files() const {
  std::vector<File> out;
  for (int n = 0; n <= kArchives; ++n) {
    const fs::path p = fs::path(dir_) / (n == 0 ? std::string("ERRORLOG") : "ERRORLOG." + std::to_string(n));
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
      continue;
    out.push_back({n, p.string(), static_cast<long long>(st.st_mtime)});
  }
  return out;
}

std::string ErrorLog::formatLine(std::string_view source, std::string_view text, long long epochCentis) {
  const std::time_t secs = std::time_t(epochCentis / 100);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(epochCentis % 100));
  std::string line = stamp;
  line += source;
  // Pads the source to nine columns: "spid7" gets four spaces, and a name of eight or more
  // characters gets one.
  line.append(source.size() < 8 ? 9 - source.size() : 1, ' ');
  for (char c : text)
    line += (c == '\n' || c == '\r') ? ' ' : c; // one entry, one line
  return line;
}

void ErrorLog::write(std::string_view source, std::string_view text) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long centis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 10;
  const std::string line = formatLine(source, text, centis) + "\n";
  std::lock_guard lock(mutex_);
  if (!file_)
    return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

} // namespace septima::srv
