// xp_cmdshell: sysadmin only, and only when the server's settings allow it.
// The command runs under /bin/sh in a session of its own (no terminal), reads
// /dev/null, inherits none of the server's descriptors, and is killed with
// everything it started when it outlives the time limit or the batch is
// cancelled.

#include "CmdExec.h"
#include "Handlers.h"
#include "ProcSupport.h"
#include "TextCodec.h"

#include <chrono>

namespace septima::srv::procs {
namespace {

constexpr int kLineChars = 255;

int64_t timeoutSeconds(const ProcContext &ctx) {
  const std::string v = procSetting(ctx, "xp_cmdshell_timeout", "60");
  try {
    size_t used = 0;
    const long long n = std::stoll(v, &used);
    if (used == v.size() && n >= 1 && n <= 86400)
      return n;
  } catch (...) {
  }
  return 60;
}

} // namespace

int xpCmdShell(ProcContext &ctx, const Args &args, ResultSink &sink) {
  if (!ctx.cmdShellAllowed()) {
    sendMessage(ctx, sink, "xp_cmdshell", 50001, 16,
                "xp_cmdshell is disabled on this server. The server's setting xp_cmdshell=1 allows it.");
    return 1;
  }
  auto command = argText(args, 0);
  if (!command || command->empty()) {
    sendMessage(ctx, sink, "xp_cmdshell", 22027, 15, "Usage: EXECUTE xp_cmdshell <command_string> [, no_output]");
    return 1;
  }
  const bool noOutput = argText(args, 1).has_value() && iequals(*argText(args, 1), "no_output");
  const auto limit = std::chrono::seconds(timeoutSeconds(ctx));
  const std::string cwd = ctx.host().toReal("C:\\").value_or("/");

  if (!noOutput)
    sink.columns({ncharColumn("output", kLineChars)});
  int64_t rows = 0;
  auto emit = [&](std::string_view line) {
    if (noOutput)
      return;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty()) {
      sink.row({Null{}}); // blank lines come back as NULL
      ++rows;
      return;
    }
    for (auto &piece : conv::splitUtf8(hostText(line), kLineChars)) {
      sink.row({std::move(piece)});
      ++rows;
    }
  };
  std::string pending;
  const agent::ProcessResult r = agent::runShell(
      *command, cwd, limit, [&] { return ctx.cancelled(); },
      [&](std::string_view piece) {
        pending.append(piece);
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
          emit(std::string_view(pending).substr(start, nl - start));
        pending.erase(0, start);
      });
  if (!r.started) {
    if (!noOutput)
      endResult(sink, 0);
    sendMessage(ctx, sink, "xp_cmdshell", 50001, 16, "xp_cmdshell: the command could not be started.");
    return 1;
  }
  const bool stopped = r.cancelled || r.timedOut;
  if (!pending.empty() && !stopped)
    emit(pending);
  if (!noOutput) {
    sink.row({Null{}});
    ++rows;
    endResult(sink, rows);
  }
  if (stopped) {
    // A cancel needs no message: the client asked for it.
    if (r.timedOut)
      sendMessage(ctx, sink, "xp_cmdshell", 50001, 16,
                  "xp_cmdshell: the command was stopped after " + std::to_string(limit.count()) +
                      " seconds (setting xp_cmdshell_timeout).");
    return 1;
  }
  return r.exited && r.exitCode == 0 ? 0 : 1;
}

} // namespace septima::srv::procs
