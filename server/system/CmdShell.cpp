// xp_cmdshell: sysadmin only, and only when the server's settings allow it.
// The command runs under /bin/sh in a session of its own (no terminal), reads
// /dev/null, inherits none of the server's descriptors, and is killed with
// everything it started when it outlives the time limit or the batch is
// cancelled.

#include "Handlers.h"
#include "ProcSupport.h"
#include "TextCodec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

[[noreturn]] void runChild(int outFd, const char *command, const char *cwd) {
  // Only async-signal-safe calls between fork and exec.
  ::setsid();
  const int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0)
    ::dup2(in, 0);
  ::dup2(outFd, 1);
  ::dup2(outFd, 2);
  ::close_range(3, ~0u, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  if (cwd && ::chdir(cwd) != 0) {
  }
  ::execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
  ::_exit(127);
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

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    sendMessage(ctx, sink, "xp_cmdshell", 50001, 16, "xp_cmdshell: the command could not be started.");
    return 1;
  }
  const pid_t pid = ::fork();
  if (pid == 0)
    runChild(fds[1], command->c_str(), cwd.c_str());
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    sendMessage(ctx, sink, "xp_cmdshell", 50001, 16, "xp_cmdshell: the command could not be started.");
    return 1;
  }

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

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool stopped = false; // by the time limit or a cancel
  auto overdue = [&] { return ctx.cancelled() || std::chrono::steady_clock::now() >= deadline; };
  std::string pending;
  char buf[4096];
  for (;;) {
    if (overdue()) {
      stopped = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int r = ::poll(&p, 1, 100);
    if (r < 0 && errno != EINTR)
      break;
    if (r <= 0)
      continue;
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break; // end of output
    pending.append(buf, size_t(got));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      emit(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  ::close(fds[0]);
  if (!pending.empty() && !stopped)
    emit(pending);

  // The shell may still run after closing its output. Wait for it without
  // reaping, so that its process group id stays its own while the group
  // (anything it left running) is killed.
  while (!stopped) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR)
      break;
    if (info.si_pid == pid)
      break;
    if (overdue())
      stopped = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL); // in case it had not made its own group yet
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (!noOutput) {
    sink.row({Null{}});
    ++rows;
    endResult(sink, rows);
  }
  if (stopped) {
    // A cancel needs no message: the client asked for it.
    if (!ctx.cancelled())
      sendMessage(ctx, sink, "xp_cmdshell", 50001, 16,
                  "xp_cmdshell: the command was stopped after " + std::to_string(limit.count()) +
                      " seconds (setting xp_cmdshell_timeout).");
    return 1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace septima::srv::procs
