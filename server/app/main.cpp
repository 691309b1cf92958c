// septima-server: the local server. One instance per data folder; loopback
// only unless told otherwise; stops cleanly on SIGTERM or SIGINT.

#include "ErrorLog.h"
#include "Host.h"
#include "ServerSettings.h"
#include "SessionApi.h"
#include "TdsServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

using namespace septima::srv;

namespace {

const char *kUsage =
    "usage: septima-server --data DIR [--port N] [--listen ADDR] [--settings FILE]\n"
    "                      [--sa-password-file FILE] [--set key=value]...\n";

// Holds an exclusive lock on DIR/septima-server.lock for the life of the process.
int lockDataDir(const std::string &dir) {
  const std::string path = (std::filesystem::path(dir) / "septima-server.lock").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -2;
  }
  if (::ftruncate(fd, 0) == 0) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::write(fd, pid.data(), pid.size()) < 0) {
    }
  }
  return fd;
}

} // namespace

int main(int argc, char **argv) {
  std::string error;
  auto config = loadServerConfig(argc, argv, error);
  if (!config) {
    std::cerr << "septima-server: " << error << "\n" << kUsage;
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(config->dataDir, ec);
  if (ec) {
    std::cerr << "septima-server: cannot create " << config->dataDir << ": " << ec.message() << "\n";
    return 1;
  }
  const int lockFd = lockDataDir(config->dataDir);
  if (lockFd == -2) {
    std::cerr << "septima-server: another septima-server is running on " << config->dataDir << "\n";
    return 3;
  }
  if (lockFd < 0) {
    std::cerr << "septima-server: cannot lock " << config->dataDir << "\n";
    return 1;
  }

  // Signals are taken by sigwait below, never by the worker threads.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  HostPaths host(config->dataDir);
  if (!host.createLayout()) {
    std::cerr << "septima-server: cannot create the folders under " << config->dataDir << "\n";
    return 1;
  }
  auto log = std::make_shared<ErrorLog>(
      (std::filesystem::path(host.dataDir()) / "C" / "MSSQL7" / "LOG").string(), true);
  log->write("server", "Septima Local Server  " + config->reportedVersion + " (" + config->edition + ")");
  log->write("server", "Server process ID is " + std::to_string(::getpid()) + ".");
  log->write("server", "Logging server messages in file 'C:\\MSSQL7\\LOG\\ERRORLOG'.");

  const std::string saPassword = readSaPassword(*config, error);
  if (!error.empty()) {
    log->write("server", "Error: " + error);
    std::cerr << "septima-server: " << error << "\n";
    return 1;
  }

  EngineOptions eo;
  eo.dataDir = host.dataDir();
  eo.serverName = config->serverName;
  eo.reportedVersion = config->reportedVersion;
  eo.edition = config->edition;
  eo.saPassword = saPassword;
  eo.allowCmdShell = config->allowCmdShell;
  eo.listenAddress = config->listenAddress;
  eo.port = config->port;
  eo.hostName = machineName();
  eo.errorLog = log;
  eo.settings = config->settings;
  eo.settings.erase("sa_password_file");
  // registry writes go to the file this server was started with
  if (!config->settingsFile.empty()) eo.settings["settings_file"] = config->settingsFile;

  std::unique_ptr<Engine> engine;
  try {
    engine = openEngine(eo);
  } catch (const std::exception &e) {
    log->write("server", std::string("Error: the databases could not be opened: ") + e.what());
    std::cerr << "septima-server: " << e.what() << "\n";
    return 1;
  }

  ServerOptions so;
  so.listenAddress = config->listenAddress;
  so.port = config->port;
  so.reportedVersion = config->reportedVersion;
  so.log = log.get();
  TdsServer server(*engine, so);
  try {
    server.start();
  } catch (const std::exception &e) {
    log->write("server", std::string("Error: ") + e.what());
    std::cerr << "septima-server: " << e.what() << "\n";
    return 1;
  }
  log->write("server", "Server is ready for client connections.");
  std::cout << "septima-server listening on " << config->listenAddress << ":" << server.port() << std::endl;

  int sig = 0;
  sigwait(&stopSignals, &sig);
  log->write("server", std::string("Server is stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ").");
  server.stop();
  engine.reset();
  log->write("server", "Server stopped.");
  ::close(lockFd);
  return 0;
}
