/*
 * Serves TDS clients over IPv4, each connection on its own thread: a login exchange first, then
 * one request after another through the session the engine gave it. The accept thread also ticks
 * about every 20 ms, dropping finished connections and flagging requests that run long. A flagged
 * request wakes the connection's second thread, the watcher, which reads the socket meanwhile so
 * that an attention can cancel the work. Both threads use one read buffer, and the flags under m_
 * settle whose turn it is. Destroying a Connection joins its thread and closes its socket, so
 * stop() shuts sockets down before letting go of them.
 */
#include "TdsServer.h"

#include "ErrorLog.h"
#include "Names.h"
#include "TdsCodec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace septima::srv {

using namespace tds;

namespace {

// uid of the socket in a /proc/net/tcp* table whose local end is (la, lp) and
// remote end (ra, rp); addresses as that table prints them.
long findSocketOwner(const char *table, const std::string &la, unsigned lp, const std::string &ra, unsigned rp) {
  std::ifstream f(table);
  std::string line;
  std::getline(f, line); // header
  while (std::getline(f, line)) {
    char l[40] = {}, r[40] = {};
    unsigned lport = 0, rport = 0, st = 0;
    long uid = -1;
    // Suppressed fields do not count, so a full row gives 6. A row starting "0: 0100007F:C350
    // 0100007F:0599" yields ports 50000 and 1433. Addresses are later compared as text, so the
    // caller must match the table's upper case and zero padding.
    if (std::sscanf(line.c_str(), " %*d: %32[0-9A-Fa-f]:%4X %32[0-9A-Fa-f]:%4X %2X %*X:%*X %*X:%*X %*X %ld", l, &lport, r,
                    &rport, &st, &uid) != 6)
      continue;
    if (la == l && lport == lp && ra == r && rport == rp)
      return uid;
  }
  return -1;
}

} // namespace

std::string peerOsAccount(uint32_t peerAddr, uint16_t peerPort, uint32_t localAddr, uint16_t localPort) {
  // The client's socket is the row whose local end is the peer and whose remote
  // end is us: in the IPv4 table, or as a v4-mapped address in the IPv6 one.
  char pa[16], la[16];
  std::snprintf(pa, sizeof pa, "%08X", peerAddr);
  std::snprintf(la, sizeof la, "%08X", localAddr);
  long uid = findSocketOwner("/proc/net/tcp", pa, ntohs(peerPort), la, ntohs(localPort));
  if (uid < 0) {
    // The ::ffff: prefix as the IPv6 table prints it, in 32-bit words: the third word's bytes 00
    // 00 FF FF read FFFF0000 on a little-endian machine.
    const std::string mapped = "0000000000000000FFFF0000";
    uid = findSocketOwner("/proc/net/tcp6", mapped + pa, ntohs(peerPort), mapped + la, ntohs(localPort));
  }
  if (uid < 0)
    return {};
  struct passwd pw {};
  struct passwd *res = nullptr;
  char buf[4096];
  std::string user;
  // getpwuid_r returns 0 with a null result when the uid has no entry, so both are tested; the
  // number then stands in for the name.
  if (getpwuid_r(uid_t(uid), &pw, buf, sizeof buf, &res) == 0 && res)
    user = res->pw_name;
  else
    user = std::to_string(uid);
  // Passing one byte less than the zeroed buffer keeps a terminator even when the name is cut.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string h = host;
  // Keeps the first label only: "db1.lan" becomes "DB1". Without a dot, find gives npos and the
  // whole name stays.
  h = upperAscii(h.substr(0, h.find('.')));
  return h + "\\" + user;
}

// One client socket with its serving thread and, after login, a watcher thread. The accept thread
// touches it through the atomics, watchIfLong and shutdown; session and token state belong to the
// connection's own threads.
class TdsServer::Connection {
public:
  // Takes ownership of fd. The send callback captures this, so the object must stay where it was
  // built.
  Connection(TdsServer &srv, int fd, sockaddr_in peer, sockaddr_in local)
      : srv_(srv), fd_(fd), peer_(peer), local_(local),
        packets_([this](const uint8_t *p, size_t n) { return sendAll(p, n); }),
        tokens_(packets_, srv.engine_.serverName()) {
    char a[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, a, sizeof a);
    address_ = a;
  }
  // Blocks until run() returns, so a connection still being served has to be shut down first. The
  // descriptor is closed after the join, so its number cannot be reused while the thread still
  // works with it.
  ~Connection() {
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      ::close(fd_);
  }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // Wakes a thread blocked on the socket but keeps the descriptor open; closing it is left to the
  // destructor.
  void shutdown() { ::shutdown(fd_, SHUT_RDWR); }
  bool finished() const { return finished_; }
  // Accepted, not logged in yet, and not already told to go.
  bool waitingForLogin() const { return !loggedIn_ && !finished_ && !evicted_; }
  // Ends a connection that has not logged in, to make room for another.
  void evict() {
    // Set at once, so the accept loop stops counting this connection even though its thread may
    // need a moment to end.
    evicted_ = true;
    shutdown();
  }
  bool evicted() const { return evicted_; }
  // Sets the watcher on a request that has run for `after` or longer: short
  // ones go by without waking it.
  void watchIfLong(std::chrono::steady_clock::time_point now, std::chrono::milliseconds after) {
    // Called from the accept thread on each tick. A request 5 ms old is passed over and flagged at
    // a later tick if it still runs; serve() clears the flag when the request ends.
    std::lock_guard lk(m_);
    if (executing_ && !watched_ && now - started_ >= after) {
      watched_ = true;
      cv_.notify_all();
    }
  }

private:
  struct Msg {
    uint8_t type = 0;
    // Raw body of all packets joined. A batch keeps it until execution; for RPC and bulk requests
    // decode() empties it once the parsed form is filled.
    std::vector<uint8_t> data;
    // Decoded as they are read (they must be vetted anyway).
    std::vector<RpcRequest> rpcs;
    BulkLoad bulk;
  };
  // Eof means no complete first header arrived, which is an ordinary goodbye and is not logged
  // after login; Bad covers a request broken off or malformed.
  enum class Read { Ok, Eof, Bad };

  void log(const std::string &source, const std::string &text) {
    if (srv_.options_.log)
      srv_.options_.log->write(source, text);
  }
  std::string spidSource() const { return session_ ? "spid" + std::to_string(session_->spid()) : "server"; }

  // Reads through a buffer, so that a small request takes one call.
  bool recvAll(uint8_t *p, size_t n) {
    // Takes what the buffer holds, then refills it with whatever the socket has. One recv may
    // bring a header, its body and part of the next request, so leftover bytes stay for whichever
    // thread reads next.
    while (n) {
      if (readAt_ < readEnd_) {
        const size_t k = std::min(n, readEnd_ - readAt_);
        std::memcpy(p, readBuf_ + readAt_, k);
        readAt_ += k;
        p += k;
        n -= k;
        continue;
      }
      if (loginDeadline_) {
        // Before login the whole exchange has one time limit, however
        // slowly its bytes come.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*loginDeadline_ -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
          return false;
        pollfd pf{fd_, POLLIN, 0};
        // Waits in slices of at most a second; a timeout or a signal goes round the loop and
        // measures the remaining time afresh.
        const int k = ::poll(&pf, 1, int(std::min<int64_t>(left.count(), 1000)));
        if (k < 0 && errno != EINTR)
          return false;
        if (k <= 0)
          continue;
      }
      const ssize_t k = ::recv(fd_, readBuf_, sizeof readBuf_, 0);
      // Zero is the peer's orderly close; a negative result other than EINTR includes an expired
      // receive timeout. Either ends the read.
      if (k <= 0) {
        if (k < 0 && errno == EINTR)
          continue;
        return false;
      }
      readAt_ = 0;
      readEnd_ = size_t(k);
    }
    return true;
  }
  bool sendAll(const uint8_t *p, size_t n) {
    while (n) {
      // send may take only part, hence the loop. MSG_NOSIGNAL turns a vanished peer into an error
      // return instead of a SIGPIPE that would end the process.
      const ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (k <= 0) {
        if (k < 0 && errno == EINTR)
          continue;
        return false;
      }
      p += k;
      n -= size_t(k);
    }
    return true;
  }

  // One request: its packets up to the one marked last. An attention inside a
  // request drops what came before it.
  Read readMessage(Msg &m, std::string &why, size_t limit = kMaxMessage) {
    m = Msg{};
    bool first = true;
    for (;;) {
      uint8_t h[kHeader];
      if (!recvAll(h, kHeader))
        return first ? Read::Eof : (why = "connection closed inside a request", Read::Bad);
      // Big-endian and counting the header itself: bytes 01 2C mean 300, so 292 body bytes follow
      // an 8-byte header. A smaller value than the header would make the subtractions below wrap.
      const size_t len = size_t(h[2]) << 8 | h[3];
      if (len < kHeader) {
        why = "packet length " + std::to_string(len);
        return Read::Bad;
      }
      // Checked before the body is allocated or read, so the total held for one request stays
      // within the limit.
      if (m.data.size() + len - kHeader > limit) {
        why = "request larger than " + std::to_string(limit) + " bytes";
        return Read::Bad;
      }
      std::vector<uint8_t> body(len - kHeader);
      if (!body.empty() && !recvAll(body.data(), body.size())) {
        why = "connection closed inside a packet";
        return Read::Bad;
      }
      // Comes before the type comparison, because an attention differs in type from the request it
      // interrupts, and it does not wait for an end-of-message bit.
      if (h[0] == PktAttention) {
        m.type = PktAttention;
        m.data.clear();
        return Read::Ok;
      }
      if (first)
        m.type = h[0];
      else if (h[0] != m.type) {
        why = "packet type changed inside a request";
        return Read::Bad;
      }
      first = false;
      m.data.insert(m.data.end(), body.begin(), body.end());
      if (h[1] & kStatusEom)
        return Read::Ok;
    }
  }

  void setTimeouts(int recvSeconds) {
    // A zero timeval means no limit, so after login an idle client may stay silent indefinitely.
    // The send limit keeps a client that stops reading from holding the thread forever.
    timeval tv{recvSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    timeval snd{120, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
  }

  void refuse(const Message &m) {
    tokens_.message(m);
    DoneInfo d;
    d.error = true;
    tokens_.done(d);
    tokens_.finish();
  }

  // Runs an optional prelogin, the login packet, an NTLM round for integrated logins, then the
  // engine's decision and the reply. False makes run() end the connection; callers further on may
  // rely on session_ after true.
  bool login() {
    setTimeouts(srv_.options_.loginTimeoutSeconds);
    loginDeadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(srv_.options_.loginTimeoutSeconds);
    Msg m;
    std::string why;
    Read r = readMessage(m, why, kMaxLoginMessage);
    if (r == Read::Ok && m.type == PktPrelogin) {
      packets_.append(preloginReply(srv_.options_.reportedVersion));
      packets_.endMessage();
      r = readMessage(m, why, kMaxLoginMessage);
    }
    if (r == Read::Eof)
      return false;
    if (r == Read::Bad || m.type != PktLogin7) {
      log("logon", "Error: bad login packet from " + address_ + (why.empty() ? "" : ": " + why) + ".");
      return false;
    }
    auto l = parseLogin7(m.data.data(), m.data.size(), why);
    if (!l) {
      log("logon", "Error: bad login packet from " + address_ + ": " + why + ".");
      return false;
    }
    LoginRequest &req = l->request;
    // Zero leaves the choice to the server; other values are clamped. The result goes to the
    // engine and the client, but packets_ switches to it only after the login reply is finished.
    uint32_t size = req.packetSize ? req.packetSize : kDefaultPacket;
    size = std::clamp(size, kMinPacket, kMaxPacket);
    req.packetSize = size;
    req.netAddress = address_;
    req.netLibrary = "TCP/IP";

    if (l->integrated) {
      const bool loopback = (ntohl(peer_.sin_addr.s_addr) >> 24) == 127;
      if (loopback)
        req.osAccount = peerOsAccount(peer_.sin_addr.s_addr, peer_.sin_port, local_.sin_addr.s_addr,
                                      local_.sin_port);
      if (req.osAccount.empty() || !isNtlmNegotiate(l->sspi)) {
        log("logon", "Login failed for user '(null)'. Reason: the connection is not a trusted connection. "
                     "[CLIENT: " + address_ + "]");
        refuse({18452, 1, 14, "Login failed for user '(null)'. Reason: the connection is not a trusted connection.",
                srv_.engine_.serverName(), "", 1});
        return false;
      }
      // The NTLM exchange is gone through for the client's sake only; who the
      // peer is comes from the socket's owner above.
      tokens_.sspiToken(ntlmChallenge(req.osAccount.substr(0, req.osAccount.find('\\'))));
      packets_.endMessage();
      r = readMessage(m, why, kMaxLoginMessage);
      std::string domain, user;
      if (r != Read::Ok || m.type != PktSspi || !parseNtlmAuthenticate(m.data.data(), m.data.size(), domain, user)) {
        log("logon", "Error: bad integrated login exchange from " + address_ + ".");
        return false;
      }
      // The engine is to decide by osAccount, so any name or password sent along is dropped.
      req.user.clear();
      req.password.clear();
    }

    LoginResult res;
    // An exception becomes an ordinary refusal: its text goes to the log, while the client gets
    // the general login failure.
    try {
      res = srv_.engine_.login(req);
    } catch (const std::exception &e) {
      log("logon", std::string("Error: login could not be processed: ") + e.what());
      res.session.reset();
      res.error = Message{18456, 1, 14, "Login failed for user '" + req.user + "'.", "", "", 1};
    }
    const std::string who = l->integrated ? req.osAccount : req.user;
    if (!res.session) {
      Message e = res.error.value_or(Message{18456, 1, 14, "Login failed for user '" + who + "'.", "", "", 1});
      // Severities up to 10 are informational to clients, so a refusal is raised to 14 to be taken
      // as an error.
      if (e.severity <= 10)
        e.severity = 14;
      log("logon", e.text + " [CLIENT: " + address_ + "]");
      refuse(e);
      return false;
    }
    session_ = std::move(res.session);
    // Logged in from here: the client may act as soon as the reply arrives.
    loginDeadline_.reset();
    loggedIn_ = true;
    const int fd = fd_;
    // Captures the descriptor by value. run() destroys the session before the destructor closes
    // the socket, so the number is still this connection's whenever the session uses it.
    session_->setDisconnect([fd] { ::shutdown(fd, SHUT_RDWR); });
    packets_.setSpid(uint16_t(session_->spid()));
    tokens_.envChange(EnvKind::Database, res.database.empty() ? "master" : res.database, "master");
    // the language change comes before the message that reports it
    bool languageSent = false;
    // Sends at most once. With infos 5701 and 5703 the order is 5701, language change, 5703, and
    // the call after the loop does nothing; without a 5703 that call sends it.
    const auto sendLanguage = [&] {
      if (!std::exchange(languageSent, true))
        tokens_.envChange(EnvKind::Language, res.language.empty() ? "us_english" : res.language, "");
    };
    for (const auto &info : res.infos) {
      if (info.number == 5703)
        sendLanguage();
      tokens_.message(info);
    }
    sendLanguage();
    tokens_.envChange(EnvKind::CharSet, "iso_1", "");
    tokens_.envChange(EnvKind::SortOrder, "1033", "");
    tokens_.envChange(EnvKind(6), "196609", "");
    tokens_.loginAck(srv_.options_.programName, srv_.options_.reportedVersion);
    tokens_.envChange(EnvKind::PacketSize, std::to_string(size), std::to_string(size));
    tokens_.finish();
    packets_.setPacketSize(size);
    log("logon", "Login succeeded for user '" + who + "'. Connection: " +
                     (l->integrated ? "Trusted." : "Non-Trusted.") + " [CLIENT: " + address_ + "]");
    setTimeouts(0);
    tokens_.sendMessagesAtOnce(true);
    return !packets_.broken();
  }

  // Runs without m_ held, so the watcher can cancel meanwhile. An exception is answered with an
  // error and a done token, and the connection goes on.
  void execute(const Msg &m) {
    try {
      switch (m.type) {
      case PktBatch: session_->executeBatch(parseBatch(m.data.data(), m.data.size()), tokens_); break;
      case PktRpc: {
        // One request may carry several calls; once cancelled, the remaining ones are dropped.
        for (const auto &rpc : m.rpcs) {
          session_->executeRpc(rpc, tokens_);
          if (tokens_.cancelled())
            break;
        }
        break;
      }
      // Only bulk loads get here: decode() rejects other types, and attentions are handled before
      // execute().
      default: session_->executeBulk(m.bulk, tokens_); break;
      }
    } catch (const std::exception &e) {
      log(spidSource(), std::string("Error: ") + e.what());
      tokens_.message({50000, 1, 16, std::string("Internal error: ") + e.what(), "", "", 1});
      DoneInfo d;
      d.error = true;
      tokens_.done(d);
    }
  }

  // A request read whole, its RPCs or bulk rows decoded; false when it is
  // malformed (why says how).
  static bool decode(Msg &m, std::string &why) {
    if (m.type == PktRpc) {
      if (!parseRpc(m.data.data(), m.data.size(), m.rpcs, why))
        return false;
      m.data.clear();
    } else if (m.type == PktBulk) {
      if (!parseBulkLoad(m.data.data(), m.data.size(), m.bulk, why))
        return false;
      m.data = {};
    }
    // Any other type, such as a second login packet, is refused with why left empty, so the log
    // line carries no reason.
    return m.type == PktBatch || m.type == PktRpc || m.type == PktAttention || m.type == PktBulk;
  }

  // The end of the connection for a read that failed; under m_.
  void readFailed(Read r, const std::string &why) {
    if (r == Read::Bad || r == Read::Ok)
      log(spidSource(), "Error: malformed request from " + address_ + (why.empty() ? "" : ": " + why) +
                            "; connection closed.");
    closed_ = true;
    // Nobody is left to take the result. Holding m_ keeps executing_ from changing between the
    // test and the cancel.
    if (executing_)
      session_->cancel();
  }

  void wakeWatcher() {
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // the counter is already set: the watcher wakes anyway
    }
  }

  // Reads the socket while a long request runs (an attention, or requests
  // sent ahead); otherwise the connection's own thread reads, so a request
  // goes from the socket to the engine and back on one thread.
  void watcher() {
    for (;;) {
      {
        std::unique_lock lk(m_);
        // Sleeps through short requests; only a flagged request or the end of the connection wakes
        // it.
        cv_.wait(lk, [this] { return closed_ || (executing_ && watched_); });
        if (closed_)
          return;
      }
      pollfd pf[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      // poll knows nothing of bytes already in readBuf_, so a request or attention that arrived
      // together with the running one would otherwise go unnoticed.
      if (readAt_ < readEnd_)
        pf[0].revents = POLLIN; // read already, with the request that runs
      else if (::poll(pf, 2, -1) < 0 && errno != EINTR)
        return;
      // Draining the counter keeps the next poll from returning at once. The descriptor is
      // non-blocking, so an empty counter does not stall the read.
      if (pf[1].revents & POLLIN) {
        uint64_t n;
        if (::read(wakeFd_, &n, sizeof n) < 0) {
          // drained by an earlier read
        }
      }
      if (!(pf[0].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      {
        // Claims the buffer under the lock. serve() waits for watcherReading_ to drop before it
        // reads; without the claim two threads could each take parts of one packet.
        std::lock_guard lk(m_);
        if (!executing_ || !watched_ || closed_)
          continue; // the request ended: what came is the next one, for the connection's thread
        watcherReading_ = true;
      }
      Msg m;
      std::string why;
      Read r = readMessage(m, why);
      if (r == Read::Ok && !decode(m, why))
        r = Read::Bad;
      std::lock_guard lk(m_);
      watcherReading_ = false;
      if (r != Read::Ok) {
        readFailed(r, why);
      } else if (m.type == PktAttention) {
        // An attention also discards requests sent ahead of it. The first one during a request
        // cancels it; a second, or one read after the request ended, is counted in idleAttention_,
        // so each still gets its own acknowledgement.
        queue_.clear();
        if (executing_ && !cancelledByAttention_) {
          cancelledByAttention_ = true;
          tokens_.setCancelled();
          session_->cancel();
        } else {
          ++idleAttention_;
        }
      } else {
        queue_.push_back(std::move(m));
      }
      cv_.notify_all();
      if (closed_)
        return;
    }
  }

  // Runs requests until the connection ends.
  void serve() {
    for (;;) {
      Msg msg;
      bool have = false;
      {
        std::unique_lock lk(m_);
        // a message the watcher is in the middle of comes first
        cv_.wait(lk, [this] { return !watcherReading_; });
        if (closed_)
          return;
        // Answered before the queue: an attention empties queue_, so whatever is queued now came
        // after it. The lock is released first because sending can block.
        if (idleAttention_ > 0) {
          --idleAttention_;
          lk.unlock();
          tokens_.finish(true);
          continue;
        }
        if (!queue_.empty()) {
          msg = std::move(queue_.front());
          queue_.pop_front();
          have = true;
        }
      }
      if (!have) {
        std::string why;
        // Reads without m_, since this may block for as long as the client is idle. The watcher
        // stays off the socket because executing_ is false.
        Read r = readMessage(msg, why);
        if (r == Read::Ok && !decode(msg, why))
          r = Read::Bad;
        if (r != Read::Ok) {
          std::lock_guard lk(m_);
          readFailed(r, why);
          return;
        }
        if (msg.type == PktAttention) {
          tokens_.finish(true);
          continue;
        }
      }
      {
        // Start time and flag change together, so watchIfLong cannot measure a new request against
        // an old start.
        std::lock_guard lk(m_);
        executing_ = true;
        started_ = std::chrono::steady_clock::now();
      }
      execute(msg);
      bool attention, watched;
      {
        // Ending the request and collecting its attention are one locked step: an attention
        // handled later finds executing_ false and is counted as idle instead.
        std::lock_guard lk(m_);
        executing_ = false;
        watched = std::exchange(watched_, false);
        attention = cancelledByAttention_;
        cancelledByAttention_ = false;
        // an attention that came as the request ended is answered below and
        // must not stop the next one
        if (attention)
          session_->clearCancel();
      }
      // A flagged watcher may sit in poll without a timeout; this sends it back to cv_. Short
      // requests skip the extra system call.
      if (watched)
        wakeWatcher();
      tokens_.finish(attention);
      if (packets_.broken() || session_->endConnection())
        return;
    }
  }

  void run() {
    if (login()) {
      // Created before the watcher starts, since the watcher polls it.
      wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      std::thread watch([this] { watcher(); });
      serve();
      {
        // The watcher can be asleep in three places: the shutdown ends a socket read, notify_all
        // the wait on cv_, and the eventfd its poll. It must be joined before the eventfd and the
        // session, which it uses, go away.
        std::lock_guard lk(m_);
        closed_ = true;
      }
      ::shutdown(fd_, SHUT_RDWR);
      cv_.notify_all();
      wakeWatcher();
      watch.join();
      ::close(wakeFd_);
      wakeFd_ = -1;
    }
    session_.reset();
    ::shutdown(fd_, SHUT_RDWR);
    // Set last: from here reap() may drop the connection, and the destructor's join then returns
    // quickly.
    finished_ = true;
  }

  TdsServer &srv_;
  int fd_;
  sockaddr_in peer_, local_;
  std::string address_;
  // Declared before tokens_, which is constructed with a reference to it; members are built in
  // declaration order.
  PacketWriter packets_;
  TokenWriter tokens_;
  std::unique_ptr<Session> session_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> evicted_{false};
  std::optional<std::chrono::steady_clock::time_point> loginDeadline_;

  // Guards the request state from queue_ to closed_, plus the two attention fields at the end. The
  // read buffer is handed over by those flags instead, so that no lock is held during a blocking
  // read.
  std::mutex m_;
  // Both threads wait on it for different conditions, hence notify_all.
  std::condition_variable cv_;
  std::deque<Msg> queue_;
  bool executing_ = false;
  bool watcherReading_ = false;
  bool watched_ = false;
  std::chrono::steady_clock::time_point started_;
  bool closed_ = false;
  int wakeFd_ = -1;
  uint8_t readBuf_[8192];
  size_t readAt_ = 0, readEnd_ = 0;
  bool cancelledByAttention_ = false;
  int idleAttention_ = 0;
};

TdsServer::TdsServer(Engine &engine, ServerOptions options) : engine_(engine), options_(std::move(options)) {}

TdsServer::~TdsServer() { stop(); }

// On each failure listenFd_ is back at -1, which stop() takes as not running.
void TdsServer::start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0)
    throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(options_.port));
  if (inet_pton(AF_INET, options_.listenAddress.c_str(), &a.sin_addr) != 1) {
    ::close(listenFd_);
    listenFd_ = -1;
    throw std::runtime_error("not an IPv4 address: " + options_.listenAddress);
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listenFd_, 64) != 0) {
    // Saved before close, which may overwrite errno.
    const std::string err = std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    throw std::runtime_error("cannot listen on " + options_.listenAddress + ":" + std::to_string(options_.port) +
                             ": " + err);
  }
  socklen_t len = sizeof a;
  // With port 0 the kernel picks one; this finds out which.
  getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (options_.log)
    options_.log->write("server", "Server is listening on [" + options_.listenAddress + " <ipv4> " +
                                      std::to_string(port_) + "].");
  // Cleared before the thread starts, or a start after an earlier stop() would end the loop at
  // once.
  stopping_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void TdsServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The timeout bounds how long stop(), finished connections and long requests wait for
    // attention from this thread.
    const int k = ::poll(&p, 1, 20);
    reap(false);
    {
      // an attention reaches a request within a few ticks
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard lk(mutex_);
      for (const auto &c : connections_)
        c->watchIfLong(now, std::chrono::milliseconds(20));
    }
    if (k <= 0)
      continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    sockaddr_in local{};
    len = sizeof local;
    // The address the client actually reached, needed for the socket owner lookup; the listening
    // address may be a wildcard.
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lk(mutex_);
    // Connections that have not logged in may hold only part of the table:
    // when they fill it, or the table is full, the one that has waited
    // longest goes, so idle sockets never lock a well-formed client out.
    int live = 0, waiting = 0;
    Connection *oldestWaiting = nullptr;
    // New connections are appended, so the first one found waiting is the oldest.
    for (const auto &c : connections_) {
      if (c->finished() || c->evicted())
        continue;
      ++live;
      if (c->waitingForLogin()) {
        ++waiting;
        if (!oldestWaiting)
          oldestWaiting = c.get();
      }
    }
    // With 256 allowed, 64 may wait, and the next arrival evicts the oldest. The floor of 1
    // matters for limits below 4, where the division gives 0.
    const int mostWaiting = std::max(1, options_.maxConnections / 4);
    if (oldestWaiting && (waiting >= mostWaiting || live >= options_.maxConnections)) {
      oldestWaiting->evict();
      // The evicted connection stays listed until its thread ends, but its place counts as free
      // already.
      --live;
    }
    if (live >= options_.maxConnections) {
      if (options_.log)
        options_.log->write("server", "Error: too many connections; one refused.");
      ::close(fd);
      continue;
    }
    auto c = std::make_shared<Connection>(*this, fd, peer, local);
    connections_.push_back(c);
    c->start();
  }
}

void TdsServer::reap(bool all) {
  // Connections are moved out under the lock and destroyed after it is released, because each
  // destructor joins a thread and would otherwise hold up everyone needing mutex_.
  std::list<std::shared_ptr<Connection>> done;
  {
    std::lock_guard lk(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->finished()) {
        done.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // All sockets are shut down before the first join, so the threads wind down side by side rather
  // than one after another.
  if (all)
    for (auto &c : done)
      c->shutdown();
  done.clear(); // joins
}

// Counts listed connections, including those not logged in, evicted or finished but not yet
// reaped.
int TdsServer::connectionCount() const {
  std::lock_guard lk(mutex_);
  return int(connections_.size());
}

void TdsServer::stop() {
  if (listenFd_ < 0)
    return;
  // The accept thread is joined before its socket is closed and before reap(true), so no
  // connection can be added after the list is emptied. A repeated call returns above.
  stopping_ = true;
  if (acceptThread_.joinable())
    acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  reap(true);
}

} // namespace septima::srv
