#pragma once
// The TDS listener: one reader thread and one executing thread per
// connection. A malformed request ends that connection (with a line in the
// error log), never the server.

#include "SessionApi.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace septima::srv {

class ErrorLog;

struct ServerOptions {
  std::string listenAddress = "127.0.0.1";
  int port = 1433; // 0: any free port (see TdsServer::port())
  std::string reportedVersion = "7.00.1063";
  std::string programName = "Septima Local Server";
  ErrorLog *log = nullptr;
  int maxConnections = 256;
  int loginTimeoutSeconds = 60;
};

class TdsServer {
public:
  TdsServer(Engine &engine, ServerOptions options);
  ~TdsServer();
  TdsServer(const TdsServer &) = delete;
  TdsServer &operator=(const TdsServer &) = delete;

  // Binds and starts accepting in a thread of its own; throws std::runtime_error.
  void start();
  // Stops accepting, ends every connection and waits for their threads.
  void stop();
  int port() const { return port_; }
  int connectionCount() const;

  class Connection;

private:
  void acceptLoop();
  void reap(bool all);
  Engine &engine_;
  ServerOptions options_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Connection>> connections_;
};

// The OS account that owns the TCP connection from peerAddr:peerPort to
// localAddr:localPort (IPv4, network byte order), as HOSTNAME\user; empty when
// it cannot be found.
std::string peerOsAccount(uint32_t peerAddr, uint16_t peerPort, uint32_t localAddr, uint16_t localPort);

} // namespace septima::srv
