#include "LocalServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace septima::test {

namespace fs = std::filesystem;

namespace {

const char kListening[] = "septima-server listening on ";

std::string readAll(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The environment for the child: ours with `set` put over it.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>> &set) {
  std::vector<std::string> out;
  for (char **e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto &kv : set)
      replaced = replaced || entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0;
    if (!replaced)
      out.push_back(entry);
  }
  for (const auto &kv : set)
    out.push_back(kv.first + "=" + kv.second);
  return out;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (auto &s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// One line from fd, waiting at most timeoutMs in all; false on end of file or time-out.
bool readLine(int fd, int timeoutMs, std::string &line) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, int(left.count()));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n != 1)
      return false;
    if (c == '\n')
      return true;
    line += c;
  }
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  return a;
}

} // namespace

std::string serverExecutable() {
  return SEPTIMA_LOCAL_SERVER_EXE;
}

LocalServer::LocalServer() : LocalServer(Options{}) {}

LocalServer::LocalServer(Options options) : options_(std::move(options)) {
  std::string t = (fs::temp_directory_path() / "septima-server-XXXXXX").string();
  if (!::mkdtemp(t.data()))
    throw std::runtime_error("cannot make a folder for the test server");
  folder_ = t;
}

LocalServer::~LocalServer() {
  stop();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

bool LocalServer::available() const {
  return ::access(options_.executable.c_str(), X_OK) == 0;
}

bool LocalServer::start(const std::vector<std::string> &moreArgs) {
  error_.clear();
  if (running()) {
    error_ = "the server already runs";
    return false;
  }
  if (!available()) {
    error_ = "the server program " + options_.executable + " has not been built";
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int rc = startOnce(moreArgs);
    if (rc == 0)
      return true;
    if (rc != 3)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "the data folder " + dataDir() + " stayed locked";
  return false;
}

int LocalServer::startOnce(const std::vector<std::string> &moreArgs) {
  std::vector<std::string> args{options_.executable, "--data", dataDir(), "--port", "0"};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  args.insert(args.end(), moreArgs.begin(), moreArgs.end());
  std::vector<std::string> env = childEnvironment(options_.env);
  std::vector<char *> argv = pointers(args);
  std::vector<char *> envp = pointers(env);
  const std::string errPath = folder_ + "/stderr";

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    error_ = "fork failed";
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(126);
    ::dup2(out[1], 1);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0)
      ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // A fresh data folder is built before the server listens.
  std::string line;
  const bool got = readLine(out[0], options_.startTimeoutMs, line);
  // What the server writes later to stdout is not read: it ignores SIGPIPE.
  ::close(out[0]);
  const auto colon = line.rfind(':');
  if (!got || line.rfind(kListening, 0) != 0 || colon == std::string::npos || std::atoi(line.c_str() + colon + 1) <= 0) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
      return 3;
    error_ = options_.executable + " did not start (\"" + line + "\"): " + readAll(errPath);
    return -1;
  }
  pid_ = pid;
  port_ = std::atoi(line.c_str() + colon + 1);
  return 0;
}

void LocalServer::stop() {
  signalAndReap(SIGTERM, 15000);
}

void LocalServer::kill() {
  signalAndReap(SIGKILL, 0);
}

void LocalServer::signalAndReap(int sig, int graceMs) {
  if (pid_ <= 0)
    return;
  ::kill(pid_, sig);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

bool loopbackPortAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  const sockaddr_in a = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

int unusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

} // namespace septima::test
