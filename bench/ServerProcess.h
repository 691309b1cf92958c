#pragma once
// septima-server as a child process of a benchmark: a fresh data folder,
// a free loopback port (--port 0; the first line it prints names it), sa's
// password from the environment. Stopped and its folder removed at the end.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  std::filesystem::path dir;

  ServerProcess(const char *executable, const char *saPassword) {
    dir = std::filesystem::temp_directory_path() / ("septima-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    int fds[2];
    if (pipe(fds) != 0)
      return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      setenv("SEPTIMA_SA_PASSWORD", saPassword, 1);
      const std::string d = dir.string();
      execl(executable, "septima-server", "--data", d.c_str(), "--port", "0", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE *out = fdopen(fds[0], "r");
    char line[256];
    if (out && fgets(line, sizeof line, out)) {
      const std::string l = line;
      port = std::atoi(l.c_str() + l.rfind(':') + 1);
    }
    if (out)
      fclose(out);
  }
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

} // namespace bench
