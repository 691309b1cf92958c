// The executable (over the stand-in engine): one instance per data folder,
// settings, the error log and its cycling, a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a search for expected text fails the test
// instead of throwing.
std::string readFile(const fs::path &p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A running server process: its pid, the read end of its stdout and the port it printed. The port
// stays 0 when no port was read, which the tests check before going on.
struct Child {
  pid_t pid = -1;
  FILE *out = nullptr;
  int port = 0;
};

// Starts the server; returns once it says where it listens (or has exited).
Child start(const std::vector<std::string> &args) {
  int pipefd[2];
  EXPECT_EQ(pipe(pipefd), 0);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    // The child's stdout becomes the pipe, so the line with the port reaches the parent.
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    std::vector<char *> argv;
    std::string exe = FAKE_SERVER;
    argv.push_back(exe.data());
    // execv takes mutable char pointers, and argv points into these strings, so they must live
    // until the call.
    std::vector<std::string> copy = args;
    for (auto &a : copy)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffers copied from the test
    // process, and 127 differs from the codes 2 and 3 the tests look for.
    _exit(127);
  }
  // Without this the parent would hold a write end itself, and fgets would never see the end of
  // the pipe when the server exits silently.
  close(pipefd[1]);
  c.out = fdopen(pipefd[0], "r");
  char line[256];
  if (fgets(line, sizeof line, c.out)) {
    const std::string l = line;
    // The port is the number after the last colon, so colons earlier in the line do no harm.
    const auto colon = l.rfind(':');
    if (colon != std::string::npos)
      c.port = std::atoi(l.c_str() + colon + 1);
  }
  return c;
}

// Signals the server, reaps it and returns its exit code, or -1 when a signal killed it, so a
// clean stop is 0.
int stop(Child &c, int sig = SIGTERM) {
  if (c.pid > 0)
    kill(c.pid, sig);
  int status = 0;
  // The pipe is closed after the wait, so a server that still prints while stopping does not get
  // SIGPIPE.
  waitpid(c.pid, &status, 0);
  if (c.out)
    fclose(c.out);
  c.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For runs that should end by themselves: no signal is sent, so a server that keeps running would
// block here.
int exitCode(const std::vector<std::string> &args) {
  Child c = start(args);
  int status = 0;
  waitpid(c.pid, &status, 0);
  if (c.out)
    fclose(c.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool canConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

class App : public ::testing::Test {
protected:
  void SetUp() override {
    // The pid keeps test processes that run side by side out of each other's folders.
    dir = fs::temp_directory_path() / ("septima-app-" + std::to_string(getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(App, StartsOnAFreshFolderAndStopsCleanly) {
  // Port 0 lets the system pick a free port; the real one comes from the printed line.
  Child c = start({"--data", dir.string(), "--port", "0", "--set", "version=8.00.194", "--set", "xp_cmdshell=1"});
  ASSERT_GT(c.port, 0);
  EXPECT_TRUE(canConnect(c.port));
  EXPECT_TRUE(fs::is_directory(dir / "C" / "MSSQL7" / "DATA"));
  EXPECT_TRUE(fs::is_directory(dir / "C" / "MSSQL7" / "BACKUP"));
  const std::string opts = readFile(dir / "engine-options.txt");
  EXPECT_NE(opts.find("version=8.00.194"), std::string::npos) << opts;
  EXPECT_NE(opts.find("cmdshell=1"), std::string::npos) << opts;
  EXPECT_NE(opts.find("log=1"), std::string::npos) << opts;

  // A second instance on the same folder is refused while the first runs.
  EXPECT_EQ(exitCode({"--data", dir.string(), "--port", "0"}), 3);

  EXPECT_EQ(stop(c), 0);
  // The process has been reaped by now, so the log is complete, including the stop line.
  const std::string log = readFile(dir / "C" / "MSSQL7" / "LOG" / "ERRORLOG");
  EXPECT_NE(log.find("server   Server is ready for client connections."), std::string::npos) << log;
  EXPECT_NE(log.find("Server stopped."), std::string::npos) << log;
  EXPECT_FALSE(canConnect(c.port));
}

TEST_F(App, EachStartCyclesTheErrorLog) {
  // Eight starts make one current log and seven older ones. ERRORLOG.1 to .6 must be there, and
  // the oldest, which would be .7, must be gone.
  for (int i = 0; i < 8; ++i) {
    Child c = start({"--data", dir.string(), "--port", "0"});
    ASSERT_GT(c.port, 0);
    EXPECT_EQ(stop(c, SIGINT), 0);
  }
  const fs::path logs = dir / "C" / "MSSQL7" / "LOG";
  EXPECT_TRUE(fs::exists(logs / "ERRORLOG"));
  for (int n = 1; n <= 6; ++n)
    EXPECT_TRUE(fs::exists(logs / ("ERRORLOG." + std::to_string(n)))) << n;
  EXPECT_FALSE(fs::exists(logs / "ERRORLOG.7"));
  // This is the log of the seventh run, moved aside by the eighth start.
  EXPECT_NE(readFile(logs / "ERRORLOG.1").find("Server stopped."), std::string::npos);
}

TEST_F(App, SettingsFileAndPasswordFile) {
  fs::create_directories(dir);
  std::ofstream(dir / "pw") << "First Pass\n";
  // The temporary stream closes at the end of the statement, so the file is written before the
  // server starts. The lines try a comment and an equals sign with and without spaces.
  std::ofstream(dir / "septima-server.ini") << "# settings\nserver_name = TESTBOX\nedition=Standard\n"
                                            << "sa_password_file=" << (dir / "pw").string() << "\n";
  Child c = start({"--data", dir.string(), "--port", "0"});
  ASSERT_GT(c.port, 0);
  EXPECT_EQ(stop(c), 0);
  const std::string opts = readFile(dir / "engine-options.txt");
  EXPECT_NE(opts.find("server=TESTBOX"), std::string::npos) << opts;
  EXPECT_NE(opts.find("edition=Standard"), std::string::npos) << opts;
  EXPECT_NE(opts.find("sa=First Pass"), std::string::npos) << opts;
  // The password reaches the engine but must not show up in the error log.
  EXPECT_EQ(readFile(dir / "C" / "MSSQL7" / "LOG" / "ERRORLOG").find("First Pass"), std::string::npos);
}

// Refused settings exit with 2, which keeps them apart from the 3 of a folder already in use.
TEST_F(App, BadArgumentsAreRefused) {
  EXPECT_EQ(exitCode({"--port", "0"}), 2);                                     // no --data
  EXPECT_EQ(exitCode({"--data", dir.string(), "--port", "70000"}), 2);         // bad port
  EXPECT_EQ(exitCode({"--data", dir.string(), "--set", "version=seven"}), 2);  // bad version
  fs::create_directories(dir);
  std::ofstream(dir / "septima-server.ini") << "sa_password=clear\n";         // no secrets in clear
  EXPECT_EQ(exitCode({"--data", dir.string(), "--port", "0"}), 2);
}

} // namespace
