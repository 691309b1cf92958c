#pragma once
// The server's error log (C:\MSSQL7\LOG\ERRORLOG on the host). Lines read
// "yyyy-mm-dd hh:mi:ss.cc source    text" in local time; each start cycles
// the files: ERRORLOG -> ERRORLOG.1 ... ERRORLOG.6 (the oldest is dropped).
// Thread-safe; never throws (a log that cannot be written is skipped).

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

class ErrorLog {
public:
  static constexpr int kArchives = 6;
  // Opens <logDir>/ERRORLOG for appending; cycle: archive the previous ones first.
  explicit ErrorLog(std::string logDir, bool cycle = true);
  ~ErrorLog();
  ErrorLog(const ErrorLog &) = delete;
  ErrorLog &operator=(const ErrorLog &) = delete;

  // source: "server", "spid7", "kernel", "backup", ...
  void write(std::string_view source, std::string_view text);
  // Renames ERRORLOG.5 -> .6 ... ERRORLOG -> .1 and starts an empty ERRORLOG.
  void cycle();
  const std::string &path() const { return path_; }
  const std::string &folder() const { return dir_; }
  // The current log (0) and the archives (1..6) that exist, in that order,
  // with their last-modified time (seconds since 1970): xp_enumerrorlogs.
  struct File {
    int number = 0;
    std::string path;
    long long modified = 0;
  };
  std::vector<File> files() const;
  // The line as it is written (without the newline), for a given time.
  static std::string formatLine(std::string_view source, std::string_view text, long long epochCentis);

private:
  std::string dir_;
  std::string path_;
  std::mutex mutex_;
  std::FILE *file_ = nullptr;
};

} // namespace septima::srv
