// The listener through FreeTDS's db-lib at TDS 7.0: login, every data type,
// messages, row counts, RPC with output parameters, cancel.
#define GTEST_DONT_DEFINE_SUCCEED 1 // db-lib has its own SUCCEED
#include "FakeEngine.h"

#include <sybfront.h>
#include <sybdb.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace septima::srv;
using namespace septima::srv::test;
using namespace septima::srv::conv;

namespace {

struct Msg {
  int number, state, severity, line;
  std::string text, server, proc;
};
// db-lib has one message handler for the whole process, so the messages of all connections end up
// here, under the mutex.
std::vector<Msg> g_msgs;
std::mutex g_msgMutex;

// db-lib may pass null for the strings, which become empty here. The handler must return 0.
int msgHandler(DBPROCESS *, DBINT no, int state, int sev, char *text, char *srv, char *proc, int line) {
  std::lock_guard lk(g_msgMutex);
  g_msgs.push_back({int(no), state, sev, line, text ? text : "", srv ? srv : "", proc ? proc : ""});
  return 0;
}
// Makes the failing db-lib call return an error to the test; db-lib's other choice, INT_EXIT,
// would end the whole process.
int errHandler(DBPROCESS *, int, int, int, char *, char *) { return INT_CANCEL; }

// Returns the messages so far and empties the list, so each call sees only what came since the
// last one.
std::vector<Msg> takeMessages() {
  std::lock_guard lk(g_msgMutex);
  auto m = g_msgs;
  g_msgs.clear();
  return m;
}

// One server serves the whole suite, while each test gets its own connection as sa. Engine state
// and the error log therefore carry over from test to test.
class DbLib : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(dbinit(), SUCCEED);
    dbmsghandle(msgHandler);
    dberrhandle(errHandler);
    server = new TestServer();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    dbexit();
  }
  // Logs in at TDS 7.0 with UTF-8 as the client's character set, so text columns come back in
  // UTF-8 whatever their type on the server. Returns null when the login is refused; the caller
  // closes the connection.
  static DBPROCESS *open(const char *user, const char *password, const char *db = nullptr) {
    LOGINREC *l = dblogin();
    DBSETLUSER(l, user);
    DBSETLPWD(l, password);
    DBSETLAPP(l, "septima-test");
    DBSETLCHARSET(l, "UTF-8");
    dbsetlversion(l, DBVERSION_70);
    const std::string name = "127.0.0.1:" + std::to_string(server->port());
    DBPROCESS *p = dbopen(l, name.c_str());
    dbloginfree(l);
    if (p && db)
      dbuse(p, db);
    return p;
  }
  void SetUp() override {
    // The first call drops what an earlier test left, the second the login's own messages, so a
    // test starts with an empty list.
    takeMessages();
    db = open("sa", server->engine.password.c_str());
    ASSERT_NE(db, nullptr);
    takeMessages();
  }
  void TearDown() override {
    // A test that closes its connection itself must set db to null, or it would be closed twice.
    if (db)
      dbclose(db);
  }
  // Waits until the server holds that many sessions. The session of an
  // earlier test ends a moment after its client closed it, so a test that
  // counts waits first for its own to be the only one.
  static bool liveSessionsBecome(int n) {
    // Polls every 10 ms, for 5 seconds at most, and then reports what it finds.
    for (int i = 0; i < 500 && server->engine.liveSessions != n; ++i)
      usleep(10000);
    return server->engine.liveSessions == n;
  }
  // Success means the server took the batch; its results still have to be read before the next
  // command.
  bool exec(const char *sql) {
    dbcmd(db, sql);
    return dbsqlexec(db) == SUCCEED;
  }
  // Copies by length, so zero bytes in binary columns survive. A null column has length 0 and
  // gives an empty string, the same as an empty value.
  std::string col(int i) {
    return std::string(reinterpret_cast<const char *>(dbdata(db, i)), size_t(dbdatlen(db, i)));
  }

  static TestServer *server;
  DBPROCESS *db = nullptr;
};
TestServer *DbLib::server = nullptr;

// Copies a fixed-size value out of the row. The size check catches a wrong type or an unexpected
// null, and memcpy is used because the row data need not be aligned for T.
template <class T> T as(DBPROCESS *db, int col) {
  T v{};
  EXPECT_EQ(size_t(dbdatlen(db, col)), sizeof v) << "column " << col;
  std::memcpy(&v, dbdata(db, col), sizeof v);
  return v;
}

TEST_F(DbLib, LoginCarriesTheFieldsAndDecodesThePassword) {
  const LoginRequest r = server->engine.last();
  EXPECT_EQ(r.user, "sa");
  EXPECT_EQ(r.password, server->engine.password);
  EXPECT_EQ(r.appName, "septima-test");
  EXPECT_EQ(r.netAddress, "127.0.0.1");
  EXPECT_FALSE(r.trusted);
  EXPECT_GE(dbspid(db), 51); // the spid of the packet headers
  EXPECT_STREQ(dbname(db), "master");
}

TEST_F(DbLib, WrongPasswordIsRefusedWithTheEnginesError) {
  // A refused login gives a null connection, and the reason arrives only through the message
  // handler.
  DBPROCESS *p = open("sa", "wrong");
  EXPECT_EQ(p, nullptr);
  bool seen = false;
  for (const auto &m : takeMessages())
    seen |= m.number == 18456 && m.severity == 14 && m.text == "Login failed for user 'sa'.";
  EXPECT_TRUE(seen);
  // The log must name the user in its logon line but never hold the password that was tried.
  std::ifstream f(server->log.path());
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("logon    Login failed for user 'sa'."), std::string::npos) << s.str();
  EXPECT_EQ(s.str().find("wrong"), std::string::npos) << "a password reached the log";
}

// The fake engine answers with three rows: the upper limits, the lower limits and nulls. The
// column numbers are positions in allTypeColumns, counted from 1, so a new column in the middle
// shifts the checks after it.
TEST_F(DbLib, EveryTypeRoundTripsAtItsBoundaries) {
  ASSERT_TRUE(exec("select types"));
  ASSERT_EQ(dbresults(db), SUCCEED);
  const auto cols = allTypeColumns();
  ASSERT_EQ(dbnumcols(db), int(cols.size()));
  for (int i = 0; i < int(cols.size()); ++i)
    EXPECT_EQ(dbcolname(db, i + 1), cols[size_t(i)].name);
  EXPECT_EQ(dbcoltype(db, 4), SYBINT4);
  EXPECT_EQ(dbcoltype(db, 10), SYBDATETIME);
  EXPECT_EQ(dbcoltype(db, 11), SYBDECIMAL);
  EXPECT_EQ(dbcoltype(db, 17), SYBTEXT);

  ASSERT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(as<uint8_t>(db, 1), 1);
  EXPECT_EQ(as<uint8_t>(db, 2), 255);
  EXPECT_EQ(as<int16_t>(db, 3), 32767);
  EXPECT_EQ(as<int32_t>(db, 4), 2147483647);
  EXPECT_EQ(as<float>(db, 5), 3.4e38f);
  EXPECT_EQ(as<double>(db, 6), 1.79e308);
  EXPECT_EQ(as<DBMONEY4>(db, 7).mny4, 2147483647);
  const DBMONEY m = as<DBMONEY>(db, 8);
  // db-lib keeps money as a signed high half and an unsigned low half; together they form one
  // 64-bit count of ten-thousandths.
  EXPECT_EQ((int64_t(m.mnyhigh) << 32) | m.mnylow, INT64_MAX);
  const DBDATETIME4 sd = as<DBDATETIME4>(db, 9);
  // The highest smalldatetime: 65535 days after 1900-01-01, at minute 1439, which is 23:59.
  EXPECT_EQ(sd.days, 65535);
  EXPECT_EQ(sd.minutes, 1439);
  const DBDATETIME dt = as<DBDATETIME>(db, 10);
  EXPECT_EQ(dt.dtdays, daysFromCivil(9999, 12, 31));
  // The time part counts 1/300 seconds, so the last tick of the day is one below kTicksPerDay.
  EXPECT_EQ(dt.dttime, int(kTicksPerDay - 1));
  char buf[128] = {};
  // Decimals arrive in db-lib's own structure and are compared as text. A failed conversion
  // returns a negative length, which becomes an empty string here.
  auto text = [&](int c) {
    const int n = dbconvert(db, dbcoltype(db, c), dbdata(db, c), dbdatlen(db, c), SYBCHAR,
                            reinterpret_cast<BYTE *>(buf), sizeof buf - 1);
    return std::string(buf, size_t(std::max(0, n)));
  };
  EXPECT_EQ(text(11), "9999999999999999999999999999999999.9999");
  EXPECT_EQ(text(12), "999.99");
  EXPECT_EQ(col(13), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(col(14), std::string(8000, 'x'));
  EXPECT_EQ(col(15), "\xCE\xA9\xE6\xBC\xA2\xE5\xAD\x97!");
  // 4000 characters, the most an nvarchar holds, but 4001 bytes in UTF-8, because the first
  // character takes two.
  EXPECT_EQ(col(16), std::string("\xD0\x96") + std::string(3999, 'n'));
  EXPECT_EQ(col(17), std::string(100000, 't'));
  EXPECT_EQ(col(18), std::string("n\xC3\xBC") + std::string(50000, 'u'));
  EXPECT_EQ(col(19), std::string("\xDE\xAD\xBE\xEF"));
  EXPECT_EQ(col(20), std::string(8000, char(0xAB)));
  EXPECT_EQ(col(21), std::string(70000, char(0x5A)));
  const Bytes guid = *parseGuid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(col(22), std::string(guid.begin(), guid.end()));
  // The explicit length 8 is needed: the value starts with zero bytes, and a plain literal would
  // end at the first.
  EXPECT_EQ(col(23), std::string("\0\0\0\0\0\0\x07\xD1", 8));

  ASSERT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(as<int16_t>(db, 3), -32768);
  EXPECT_EQ(as<int32_t>(db, 4), INT32_MIN);
  EXPECT_EQ(as<DBMONEY4>(db, 7).mny4, INT32_MIN);
  const DBMONEY lo = as<DBMONEY>(db, 8);
  // The high half is negative here, so it goes through unsigned types before the shift; widening
  // it as a signed number would shift a negative value.
  EXPECT_EQ(int64_t((uint64_t(uint32_t(lo.mnyhigh)) << 32) | lo.mnylow), INT64_MIN);
  // 1753-01-01 is the earliest date a datetime can hold.
  EXPECT_EQ(as<DBDATETIME>(db, 10).dtdays, daysFromCivil(1753, 1, 1));
  EXPECT_EQ(text(11), "-9999999999999999999999999999999999.9999");
  EXPECT_EQ(col(19), std::string(4, '\0'));

  // In the null row db-lib reports length 0 and a null pointer for each column, the fixed-size
  // ones included.
  ASSERT_EQ(dbnextrow(db), REG_ROW);
  for (int i = 1; i <= int(cols.size()); ++i) {
    EXPECT_EQ(dbdatlen(db, i), 0) << "column " << i;
    EXPECT_EQ(dbdata(db, i), nullptr) << "column " << i;
  }
  // The row count comes with the DONE token after the rows, so the rows must be read to the end
  // before DBCOUNT is checked.
  EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
  EXPECT_EQ(DBCOUNT(db), 3);
  EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);
}

TEST_F(DbLib, MessagesErrorsAndEnvironmentChanges) {
  // The result is not checked, since the batch holds a statement that fails on purpose.
  exec("messages");
  std::vector<int> after;
  RETCODE rc;
  // Goes on past FAIL, because results after the failed statement still have to be read; the guard
  // stops the loop after ten rounds if NO_MORE_RESULTS never comes.
  for (int guard = 0; guard < 10 && (rc = dbresults(db)) != NO_MORE_RESULTS; ++guard) // FAIL: a failed statement
    while (rc == SUCCEED && dbnextrow(db) == REG_ROW)
      after.push_back(as<int32_t>(db, 1));
  EXPECT_EQ(after, std::vector<int>{7}); // the batch goes on after a statement's error
  // db-lib changes this name when the server reports a change of database, not by reading message
  // text.
  EXPECT_STREQ(dbname(db), "pubs");
  const auto msgs = takeMessages();
  ASSERT_GE(msgs.size(), 2u);
  const auto info = std::find_if(msgs.begin(), msgs.end(), [](const Msg &m) { return m.number == 5701; });
  ASSERT_NE(info, msgs.end());
  EXPECT_EQ(info->severity, 0);
  EXPECT_EQ(info->state, 2);
  const auto err = std::find_if(msgs.begin(), msgs.end(), [](const Msg &m) { return m.number == 208; });
  ASSERT_NE(err, msgs.end());
  EXPECT_EQ(err->severity, 16);
  EXPECT_EQ(err->text, "Invalid object name 'nowhere'.");
  // Server name, procedure and line travel in the error token itself, so these checks cover its
  // trailing fields.
  EXPECT_EQ(err->server, "FAKESRV");
  EXPECT_EQ(err->proc, "p_fail");
  EXPECT_EQ(err->line, 7);
}

TEST_F(DbLib, RowCountOfAStatement) {
  ASSERT_TRUE(exec("update"));
  // A statement without rows still counts as a result, and its DONE token carries the count.
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(DBCOUNT(db), 12345);
}

TEST_F(DbLib, RpcWithTypedAndOutputParameters) {
  ASSERT_EQ(dbrpcinit(db, const_cast<char *>("sp_echo"), 0), SUCCEED);
  // The value buffers must stay alive and unchanged until dbrpcsend, as db-lib keeps pointers to
  // them.
  DBINT i = 21;
  // DBRPCRETURN marks an output parameter. The two -1 values stand for no maximum length and, as
  // an int has a fixed size, no data length.
  dbrpcparam(db, const_cast<char *>("@i"), DBRPCRETURN, SYBINT4, -1, -1, reinterpret_cast<BYTE *>(&i));
  const char *s = "h\xC3\xA9llo";
  // A varchar needs its length in bytes: 6 here, as the accented letter takes two.
  dbrpcparam(db, const_cast<char *>("@s"), 0, SYBVARCHAR, -1, DBINT(std::strlen(s)),
             reinterpret_cast<BYTE *>(const_cast<char *>(s)));
  // 15:04 is 54240 seconds after midnight, or 16272000 ticks of 1/300 second.
  DBDATETIME d{daysFromCivil(2000, 1, 2), (15 * 3600 + 4 * 60) * 300};
  dbrpcparam(db, const_cast<char *>("@d"), 0, SYBDATETIME, -1, -1, reinterpret_cast<BYTE *>(&d));
  DBFLT8 f = 1.5;
  dbrpcparam(db, const_cast<char *>("@f"), 0, SYBFLT8, -1, -1, reinterpret_cast<BYTE *>(&f));
  // Money counts ten-thousandths, so 123456 is 12.3456, which the echo shows rounded to 12.35.
  DBMONEY mo{0, 123456};
  dbrpcparam(db, const_cast<char *>("@m"), 0, SYBMONEY, -1, -1, reinterpret_cast<BYTE *>(&mo));
  DBINT none = 0;
  // For a fixed-size type a data length of 0 sends null, and the value in none is ignored.
  dbrpcparam(db, const_cast<char *>("@n"), DBRPCRETURN, SYBINT4, -1, 0, reinterpret_cast<BYTE *>(&none));
  ASSERT_EQ(dbrpcsend(db), SUCCEED);
  ASSERT_EQ(dbsqlok(db), SUCCEED);

  std::map<std::string, std::string> echoed;
  // The results must be read to the end first, since the return status and the output parameters
  // arrive after them.
  while (dbresults(db) == SUCCEED)
    while (dbnextrow(db) == REG_ROW)
      echoed[col(1)] = col(2);
  EXPECT_EQ(echoed["@i"], "21");
  EXPECT_EQ(echoed["@s"], "h\xC3\xA9llo");
  EXPECT_EQ(echoed["@d"], "Jan  2 2000  3:04PM");
  EXPECT_EQ(echoed["@f"], "1.5");
  EXPECT_EQ(echoed["@m"], "12.35");
  EXPECT_EQ(echoed["@n"], "");

  ASSERT_EQ(dbhasretstat(db), TRUE);
  EXPECT_EQ(dbretstatus(db), 42);
  // Only output parameters are counted, numbered from 1 in the order they were added: @n is the
  // sixth parameter but the second returned one.
  ASSERT_EQ(dbnumrets(db), 2);
  EXPECT_STREQ(dbretname(db, 1), "@i");
  ASSERT_EQ(dbretlen(db, 1), 4);
  DBINT out;
  std::memcpy(&out, dbretdata(db, 1), 4);
  // The procedure doubled the 21 that went in.
  EXPECT_EQ(out, 42);
  EXPECT_STREQ(dbretname(db, 2), "@n");
  // The null that went in comes back as a null, with length 0.
  EXPECT_EQ(dbretlen(db, 2), 0);
}

TEST_F(DbLib, UnknownProcedureGivesAnError) {
  dbrpcinit(db, const_cast<char *>("sp_nothing"), 0);
  // Sending succeeds because the client does not know the procedure is missing; the error 2812
  // comes with the reply, so the result of dbsqlok is left unchecked.
  ASSERT_EQ(dbrpcsend(db), SUCCEED);
  dbsqlok(db);
  while (dbresults(db) == SUCCEED) {
  }
  bool seen = false;
  for (const auto &m : takeMessages())
    seen |= m.number == 2812;
  EXPECT_TRUE(seen);
  ASSERT_TRUE(exec("select @@spid")); // the connection goes on
}

TEST_F(DbLib, CancelStopsTheRequestAndKeepsTheConnectionInStep) {
  // dbsqlsend does not wait for the reply, so the cancel arrives while the request is still
  // running.
  dbcmd(db, "wait");
  ASSERT_EQ(dbsqlsend(db), SUCCEED);
  EXPECT_EQ(dbcancel(db), SUCCEED);
  ASSERT_TRUE(exec("select @@spid"));
  ASSERT_EQ(dbresults(db), SUCCEED);
  ASSERT_EQ(dbnextrow(db), REG_ROW);
  // If part of the cancelled reply were still in the stream, this row would not be the new query's
  // own spid.
  EXPECT_EQ(as<int16_t>(db, 1), dbspid(db));
  while (dbnextrow(db) != NO_MORE_ROWS) {
  }

  // Cancel in the middle of a long result set
  ASSERT_TRUE(exec("many 200000"));
  ASSERT_EQ(dbresults(db), SUCCEED);
  // Reading one row makes sure the result set has begun, with most of the 200000 rows still to
  // come when the cancel is sent.
  ASSERT_EQ(dbnextrow(db), REG_ROW);
  EXPECT_EQ(dbcancel(db), SUCCEED);
  ASSERT_TRUE(exec("update"));
  ASSERT_EQ(dbresults(db), SUCCEED);
  EXPECT_EQ(DBCOUNT(db), 12345);

  // An attention with nothing running is answered too
  EXPECT_EQ(dbcancel(db), SUCCEED);
  ASSERT_TRUE(exec("update"));
}

TEST_F(DbLib, ClosingTheConnectionEndsItsSession) {
  // Waits for the session of the test before to go; otherwise the count of 0 below could be late
  // for reasons of its own.
  ASSERT_TRUE(liveSessionsBecome(1));
  dbclose(db);
  // Keeps TearDown from closing the connection a second time.
  db = nullptr;
  EXPECT_TRUE(liveSessionsBecome(0));
}

TEST_F(DbLib, KillDropsTheConnection) {
  ASSERT_TRUE(liveSessionsBecome(1));
  // The server drops the connection during the batch, so the client sees a failure instead of a
  // result. The handle is dead but still allocated, and TearDown frees it.
  EXPECT_FALSE(exec("kill me"));
  EXPECT_TRUE(liveSessionsBecome(0));
  EXPECT_TRUE(DBDEAD(db));
}

// Raw bytes: broken requests end their connection, not the server.
TEST_F(DbLib, MalformedPacketsEndOnlyTheirConnection) {
  // Sends the bytes on a new connection and returns what a read then gives: 0 for an orderly
  // close, -1 for a reset, so either one passes as closed. MSG_NOSIGNAL keeps a socket the server
  // has already closed from ending the test process with SIGPIPE.
  const auto rawSend = [](const std::vector<uint8_t> &bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(server->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0); // the server closes
    ::close(fd);
    return n;
  };
  // The header says 4 bytes in all, less than its own 8.
  EXPECT_LE(rawSend({0x10, 1, 0, 4, 0, 0, 1, 0}), 0); // length below the header
  // A packet header and the 86 fixed bytes of LOGIN7, zeros except for what is set below. The
  // whole is 94 bytes, so the low byte of the length is enough.
  std::vector<uint8_t> login(8 + 86, 0);
  login[0] = 0x10;
  login[1] = 1;
  login[3] = uint8_t(login.size());
  login[8] = 86;                       // LOGIN7 length
  // The table of offsets starts at byte 36 of the record with 4 bytes per field, and the user name
  // is the second. Its offset of 200 lies beyond the 86 bytes there are.
  login[8 + 36 + 4] = 200;             // user name offset past the end
  login[8 + 36 + 6] = 50;
  EXPECT_LE(rawSend(login), 0);
  // Garbage after a good login: a fresh connection still works, this one is closed.
  ASSERT_TRUE(exec("select @@spid"));
  // Reads the reply to its end, which shows that the fixture's own connection outlived the broken
  // ones.
  while (dbresults(db) == SUCCEED)
    while (dbnextrow(db) == REG_ROW) {
    }
  std::ifstream f(server->log.path());
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("bad login packet"), std::string::npos);
  DBPROCESS *again = open("sa", server->engine.password.c_str());
  EXPECT_NE(again, nullptr);
  if (again)
    dbclose(again);
}

// Before login a connection may send only a login's worth of bytes, within
// the login time, and idle sockets never lock a well-formed client out.
class PreLogin : public ::testing::Test {
protected:
  // Small limits, so a test can pass both the connection count and the login time within seconds.
  static constexpr int kMaxConnections = 8;
  static constexpr int kLoginSeconds = 3;
  static void SetUpTestSuite() {
    ASSERT_EQ(dbinit(), SUCCEED);
    dbmsghandle(msgHandler);
    dberrhandle(errHandler);
  }
  static void TearDownTestSuite() { dbexit(); }
  // Unlike in DbLib, each test has its own server, so sockets and log lines from one test do not
  // reach the next.
  void SetUp() override { server = std::make_unique<TestServer>("7.00.1063", kMaxConnections, kLoginSeconds); }
  int connectRaw() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(server->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Limits a blocking read to 20 seconds, so a server that never closes fails the test instead
    // of hanging it.
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }
  // True when the server has closed the connection (waits up to `ms`).
  static bool closedByServer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A timeout means there was nothing to read, so the connection counts as open.
    if (::poll(&p, 1, ms) <= 0)
      return false;
    char c;
    // The socket is readable: 0 bytes means closed and an error means reset, while real data means
    // the connection is open, at the cost of the byte read.
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
  }
  DBPROCESS *login() {
    LOGINREC *l = dblogin();
    DBSETLUSER(l, "sa");
    DBSETLPWD(l, server->engine.password.c_str());
    dbsetlversion(l, DBVERSION_70);
    const std::string name = "127.0.0.1:" + std::to_string(server->port());
    DBPROCESS *p = dbopen(l, name.c_str());
    dbloginfree(l);
    return p;
  }
  std::unique_ptr<TestServer> server;
};

TEST_F(PreLogin, ALoginLargerThanALoginRecordIsRefused) {
  const int fd = connectRaw();
  std::vector<uint8_t> packet(4096, 0);
  packet[0] = 0x10; // login, never the last packet
  // The length is 0x1000, the full 4096 bytes, and status byte 1 stays 0, so the server keeps
  // waiting for more of the login.
  packet[2] = 0x10;
  packet[3] = 0x00;
  int sent = 0;
  // Up to 64 packets make 262144 bytes, four times the 65536 allowed. A failed send ends the loop
  // early, as the server may close while packets are still going out.
  for (; sent < 64; ++sent)
    if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != ssize_t(packet.size()))
      break;
  EXPECT_TRUE(closedByServer(fd, 20000));
  ::close(fd);
  EXPECT_NE(server->logText().find("request larger than 65536 bytes"), std::string::npos);
}

TEST_F(PreLogin, ATrickledLoginEndsAtTheLoginTime) {
  const int fd = connectRaw();
  // 0xC8 is 200, so 192 bytes would have to follow the header.
  const uint8_t header[] = {0x10, 0x01, 0x00, 0xC8, 0, 0, 1, 0}; // a 200-byte login packet
  ASSERT_EQ(::send(fd, header, sizeof header, MSG_NOSIGNAL), ssize_t(sizeof header));
  // One byte every half second would keep each read alive for ever; the
  // whole login has kLoginSeconds.
  bool closed = false;
  // At most 36 rounds of half a second, about 18 seconds against a login time of 3. The 36 bytes
  // sent stay far below the 192 missing, so only the time limit can end the connection.
  for (int i = 0; i < 6 * kLoginSeconds * 2 && !closed; ++i) {
    const uint8_t b = 0;
    ::send(fd, &b, 1, MSG_NOSIGNAL);
    // The wait for the close also sets the pace of the bytes.
    closed = closedByServer(fd, 500);
  }
  ::close(fd);
  EXPECT_TRUE(closed);
}

TEST_F(PreLogin, IdleSocketsLeaveRoomForAWellFormedClient) {
  std::vector<int> idle;
  // 16 sockets for 8 places, so the server is asked for more than it allows before the real client
  // arrives.
  for (int i = 0; i < 2 * kMaxConnections; ++i)
    idle.push_back(connectRaw());
  // Give the listener time to take them all.
  for (int i = 0; i < 50 && server->server.connectionCount() < kMaxConnections / 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DBPROCESS *db = login();
  // A plain expectation, so the idle sockets below are still closed when the login fails.
  EXPECT_NE(db, nullptr);
  if (db) {
    // Logged-in clients are never the ones made to go.
    std::vector<int> more;
    // Another 8 idle sockets, enough to fill every place, press on the server while the client is
    // logged in; its query must still work.
    for (int i = 0; i < kMaxConnections; ++i)
      more.push_back(connectRaw());
    dbcmd(db, "select @@spid");
    EXPECT_EQ(dbsqlexec(db), SUCCEED);
    while (dbresults(db) == SUCCEED)
      while (dbnextrow(db) == REG_ROW) {
      }
    dbclose(db);
    for (int fd : more)
      ::close(fd);
  }
  for (int fd : idle)
    ::close(fd);
}

} // namespace
