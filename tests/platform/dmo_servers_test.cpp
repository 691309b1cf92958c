// The server list of the connect dialog: the local server only while it
// listens, then the configured names once each.

#include "SQLServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A loopback listener on a free port; closed again on destruction.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  int fd = -1;
  int port = 0;
};

TEST(ServerList, LocalServerOnlyWhileItListens) {
  Listener l;
  ASSERT_GT(l.port, 0);
  const QStringList configured = {QStringLiteral("sales"), QStringLiteral("SALES"), QStringLiteral("hr"), QString()};

  const SQLDMO::NameList up = SQLDMO::listAvailableServers(l.port, configured, 300);
  EXPECT_EQ(up.names(), (QStringList{QStringLiteral("(local)"), QStringLiteral("sales"), QStringLiteral("hr")}));
  EXPECT_EQ(up.Item(1), QStringLiteral("(local)"));

  const int port = l.port;
  l.close();
  const SQLDMO::NameList down = SQLDMO::listAvailableServers(port, configured, 300);
  EXPECT_EQ(down.names(), (QStringList{QStringLiteral("sales"), QStringLiteral("hr")}));
}

} // namespace
