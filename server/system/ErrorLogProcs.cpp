// The server's error log and its archives, and text files of the host read
// the same way (job step output files, the Agent log).

#include "ErrorLog.h"
#include "Handlers.h"
#include "ProcSupport.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace septima::srv::procs {
namespace {

constexpr int kLineChars = 255;

// The real folder of the server's logs.
std::optional<std::string> logFolder(const ProcContext &ctx) {
  if (auto *log = ctx.errorLog())
    return log->folder();
  return ctx.host().toReal(procSetting(ctx, "data_root", "C:\\MSSQL7") + "\\LOG");
}

std::string archiveName(int n) { return n == 0 ? std::string("ERRORLOG") : "ERRORLOG." + std::to_string(n); }

std::string logDate(long long epoch) {
  const std::time_t t = std::time_t(epoch);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d  %02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min);
  return buf;
}

} // namespace

int xpEnumErrorLogs(ProcContext &ctx, const Args &, ResultSink &sink) {
  std::vector<std::vector<Value>> rows;
  if (auto folder = logFolder(ctx)) {
    for (int n = 0; n <= ErrorLog::kArchives; ++n) {
      struct stat st {};
      const std::string p = (fs::path(*folder) / archiveName(n)).string();
      if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        rows.push_back({int64_t(n), logDate(static_cast<long long>(st.st_mtime))});
    }
  }
  sendResult(sink, {intColumn("Archive #"), charColumn("Date", 30)}, rows);
  return 0;
}

int xpReadErrorLog(ProcContext &ctx, const Args &args, ResultSink &sink) {
  const int64_t n = argInt(args, 0).value_or(0);
  std::optional<std::string> real;
  std::string shown;
  if (n == -1) {
    // A file named by its host path.
    auto path = argText(args, 1);
    if (!path) {
      sendMessage(ctx, sink, "xp_readerrorlog", 22027, 15, "Usage: EXECUTE xp_readerrorlog [<n> | -1, <filename>]");
      return 1;
    }
    shown = *path;
    real = ctx.host().toReal(*path);
  } else if (n >= 0 && n <= ErrorLog::kArchives) {
    shown = archiveName(int(n));
    if (auto folder = logFolder(ctx))
      real = (fs::path(*folder) / shown).string();
  }
  std::error_code ec;
  std::ifstream in;
  if (real && fs::is_regular_file(*real, ec))
    in.open(*real, std::ios::binary);
  if (!in.is_open()) {
    sendMessage(ctx, sink, "xp_readerrorlog", 22004, 16,
                "xp_readerrorlog() returned error 2, 'The system cannot find the file specified.' (" + shown + ")");
    return 1;
  }
  sink.columns({ncharColumn("ERRORLOG", kLineChars), intColumn("ContinuationRow")});
  int64_t count = 0;
  std::string line;
  while (std::getline(in, line) && !ctx.cancelled()) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Longer lines go on in continuation rows.
    const auto pieces = conv::splitUtf8(hostText(line), kLineChars);
    for (size_t i = 0; i < pieces.size(); ++i) {
      sink.row({pieces[i], int64_t(i == 0 ? 0 : 1)});
      ++count;
    }
  }
  endResult(sink, count);
  return 0;
}

} // namespace septima::srv::procs
