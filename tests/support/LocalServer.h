#pragma once
// A septima-server (or a stand-in built from its main) as a child process of
// the test, for every test that needs a server. It starts with --port 0: the
// server takes a free port itself and prints it ("septima-server listening on
// ADDR:PORT"), which start() reads, so two tests never race for a port.
// Each server has a temporary folder of its own (its data folder and its
// stderr), removed with the object; the child is stopped and reaped with it
// and dies with the test process.
//
// Plain C++ (no Qt, no test framework): the console's tests, the server's
// tests and the benchmarks all use it. Start it from the thread that will
// stop it.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace septima::test {

// The build's septima-server.
std::string serverExecutable();

class LocalServer {
public:
  struct Options {
    std::string executable = serverExecutable();
    // More arguments after --data and --port: "--set", "key=value", ...
    std::vector<std::string> args;
    // Set in the server's environment, e.g. {"SEPTIMA_SA_PASSWORD", "pw"}.
    std::vector<std::pair<std::string, std::string>> env;
    // How long a first start may take (a fresh data folder is built first).
    int startTimeoutMs = 300000;
  };

  LocalServer();
  explicit LocalServer(Options options);
  ~LocalServer();
  LocalServer(const LocalServer &) = delete;
  LocalServer &operator=(const LocalServer &) = delete;

  // Starts on a free port with this server's data folder (the same folder on
  // every start, so a restart finds its data) and returns once the server
  // listens. moreArgs follow Options::args for this start only. An instance
  // killed a moment ago may still hold the folder's lock: that start is
  // retried for a while. False with error() when it does not come up.
  bool start(const std::vector<std::string> &moreArgs = {});
  // SIGTERM, then SIGKILL when it has not ended in 15 seconds; reaps it.
  void stop();
  // SIGKILL; reaps it.
  void kill();

  bool running() const { return pid_ > 0; }
  // The executable exists and may be run.
  bool available() const;
  const std::string &error() const { return error_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string &folder() const { return folder_; }
  std::string dataDir() const { return folder_ + "/data"; }
  // "127.0.0.1,PORT": the server's name as the console takes it.
  std::string serverName() const { return "127.0.0.1," + std::to_string(port_); }
  // "127.0.0.1:PORT": the server's name as db-lib's dbopen takes it.
  std::string dbLibName() const { return "127.0.0.1:" + std::to_string(port_); }

private:
  // 0 listening; 3 the folder is still locked; -1 any other failure.
  int startOnce(const std::vector<std::string> &moreArgs);
  void signalAndReap(int sig, int graceMs);

  Options options_;
  std::string folder_;
  std::string error_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Something accepts connections on 127.0.0.1:port.
bool loopbackPortAnswers(int port);
// A loopback port nothing listens on at this moment: only for a test of
// "nothing answers", or a port the console's own start of a server is given.
// A server a test starts itself goes through LocalServer, never through this.
int unusedLoopbackPort();

} // namespace septima::test
