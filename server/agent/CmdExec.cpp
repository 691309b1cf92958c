#include "CmdExec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace septima::srv::agent {
namespace {

[[noreturn]] void runChild(int outFd, const char *command, const char *folder) {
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
  if (folder[0] != '\0' && ::chdir(folder) != 0)
    ::_exit(126);
  ::execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
  ::_exit(127);
}

} // namespace

void CancelToken::cancel(const std::string &by) {
  std::function<void()> f;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_)
      return;
    cancelled_ = true;
    by_ = by;
    f = onCancel_;
  }
  if (f)
    f();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::string CancelToken::cancelledBy() const {
  std::lock_guard lock(mutex_);
  return by_;
}

void CancelToken::onCancel(std::function<void()> f) {
  bool now = false;
  {
    std::lock_guard lock(mutex_);
    onCancel_ = f;
    now = cancelled_;
  }
  if (now && f)
    f();
}

ProcessResult runShellCommand(const std::string &command, const std::string &folder,
                              std::chrono::seconds timeLimit, CancelToken &cancel) {
  std::string output;
  ProcessResult r = runShell(
      command, folder, timeLimit, [&] { return cancel.cancelled(); },
      [&](std::string_view piece) {
        if (output.size() < kMaxProcessOutput)
          output.append(piece.substr(0, kMaxProcessOutput - output.size()));
      });
  r.output = std::move(output);
  return r;
}

ProcessResult runShell(const std::string &command, const std::string &folder, std::chrono::seconds timeLimit,
                       const std::function<bool()> &stopRequested,
                       const std::function<void(std::string_view)> &onOutput) {
  ProcessResult r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return r;
  const pid_t pid = ::fork();
  if (pid == 0)
    runChild(fds[1], command.c_str(), folder.c_str());
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return r;
  }
  r.started = true;

  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  auto mustStop = [&] {
    if (stopRequested())
      r.cancelled = true;
    else if (std::chrono::steady_clock::now() >= deadline)
      r.timedOut = true;
    return r.cancelled || r.timedOut;
  };
  // The shell has ended (not reaped, so that its process group keeps its id
  // while it is killed).
  auto shellEnded = [&] {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 ? info.si_pid == pid : errno != EINTR;
  };
  char buf[4096];
  bool open = true;
  while (!mustStop()) {
    pollfd p{fds[0], POLLIN, 0};
    const int n = open ? ::poll(&p, 1, 100) : 0;
    if (n > 0) {
      const ssize_t got = ::read(fds[0], buf, sizeof buf);
      if (got > 0)
        onOutput(std::string_view(buf, size_t(got)));
      open = got > 0 || (got < 0 && errno == EINTR);
      continue;
    }
    if (n < 0 && errno != EINTR)
      open = false;
    // Nothing to read: the output may stay open in something the command
    // left running in the background, so the shell's end is what counts.
    if (shellEnded())
      break;
    if (!open)
      ::usleep(20000);
  }
  // What the shell wrote just before it ended (and no more than is there now).
  for (int i = 0; open && !r.cancelled && !r.timedOut && i < 256; ++i) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
      break;
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got <= 0)
      break;
    onOutput(std::string_view(buf, size_t(got)));
  }
  ::close(fds[0]);
  // The shell's own process has ended or must stop; whatever it left running
  // in its group goes too. Its status is kept while it is not reaped.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL); // in case it had not made its own group yet
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!r.cancelled && !r.timedOut && WIFEXITED(status)) {
    r.exited = true;
    r.exitCode = WEXITSTATUS(status);
  }
  return r;
}

} // namespace septima::srv::agent
