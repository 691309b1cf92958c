#pragma once
// The real septima-server as a child process of the test (LocalServer: a
// temporary data folder, a port it picks itself), and a small db-lib
// connection wrapper.
#define GTEST_DONT_DEFINE_SUCCEED 1 // db-lib has its own SUCCEED and FAIL
#define GTEST_DONT_DEFINE_FAIL 1

#include "LocalServer.h"

#include <sybfront.h>
#include <sybdb.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// sa's password for every server these tests start.
inline const char *kSaPassword = "e2e-Pass.1";

// The server of a test, with sa's password set.
inline septima::test::LocalServer::Options serverOptions() {
  return {.env = {{"SEPTIMA_SA_PASSWORD", kSaPassword}}};
}

// A temporary folder removed with its contents.
struct TempDir {
  TempDir() {
    std::string t = (fs::temp_directory_path() / "septima-e2e-XXXXXX").string();
    if (mkdtemp(t.data()))
      path = t;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty())
      fs::remove_all(path, ec);
  }
  fs::path path;
};

struct Msg {
  int number = 0, severity = 0, state = 0;
  std::string text;
};

// Messages go to the thread that made the call.
inline thread_local std::vector<Msg> t_msgs;

inline int msgHandler(DBPROCESS *, DBINT no, int state, int sev, char *text, char *, char *, int) {
  t_msgs.push_back({int(no), sev, state, text ? text : ""});
  return 0;
}
inline int errHandler(DBPROCESS *, int, int, int, char *, char *) { return INT_CANCEL; }

// Once per process.
inline void initDbLib() {
  static const bool done = [] {
    dbinit();
    dbmsghandle(msgHandler);
    dberrhandle(errHandler);
    // A hung reply fails the test instead of hanging it.
    dbsettime(120);
    return true;
  }();
  (void)done;
}

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

class Db {
public:
  explicit Db(int port, const char *password = kSaPassword, const char *login = "sa") {
    initDbLib();
    LOGINREC *l = dblogin();
    DBSETLUSER(l, login);
    DBSETLPWD(l, password);
    DBSETLAPP(l, "septima-e2e");
    DBSETLCHARSET(l, "UTF-8");
    dbsetlversion(l, DBVERSION_70);
    const std::string name = "127.0.0.1:" + std::to_string(port);
    p = dbopen(l, name.c_str());
    dbloginfree(l);
    if (p)
      run("set textsize 2147483647");
  }
  ~Db() {
    if (p)
      dbclose(p);
  }
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  explicit operator bool() const { return p != nullptr; }

  // Runs a batch and drains every result; false when the batch or any
  // statement failed.
  bool run(const std::string &sql) {
    bool ok = true;
    rows(sql, &ok);
    return ok;
  }

  // The rows of every result set of a batch, cells as the raw bytes db-lib
  // holds (nullopt for NULL).
  std::vector<Row> rows(const std::string &sql, bool *ok = nullptr) {
    std::vector<Row> out;
    if (dbcmd(p, sql.c_str()) != SUCCEED || dbsqlsend(p) != SUCCEED) {
      if (ok)
        *ok = false;
      return out;
    }
    // A failing first statement fails dbsqlok; the batch's later results still come.
    bool good = dbsqlok(p) == SUCCEED;
    if (DBDEAD(p)) {
      if (ok)
        *ok = false;
      return out;
    }
    RETCODE rc;
    while ((rc = dbresults(p)) != NO_MORE_RESULTS) {
      if (rc == FAIL) {
        good = false;
        if (DBDEAD(p))
          break;
        continue;
      }
      while (dbnextrow(p) == REG_ROW)
        out.push_back(currentRow());
    }
    if (ok)
      *ok = good;
    return out;
  }

  Row currentRow() {
    Row r;
    for (int c = 1; c <= dbnumcols(p); ++c) {
      BYTE *d = dbdata(p, c);
      const DBINT n = dbdatlen(p, c);
      if (!d && n == 0)
        r.push_back(std::nullopt);
      else
        r.push_back(std::string(reinterpret_cast<const char *>(d), size_t(n)));
    }
    return r;
  }

  // A value of the current row as db-lib converts it to text.
  std::string text(int col) {
    char buf[512] = {};
    const int n = dbconvert(p, dbcoltype(p, col), dbdata(p, col), dbdatlen(p, col), SYBCHAR,
                            reinterpret_cast<BYTE *>(buf), sizeof buf - 1);
    return std::string(buf, size_t(std::max(0, n)));
  }

  // One integer from a one-cell query (-1 on failure).
  long long scalarInt(const std::string &sql) {
    long long v = -1;
    if (dbcmd(p, sql.c_str()) != SUCCEED || dbsqlexec(p) != SUCCEED)
      return v;
    while (dbresults(p) == SUCCEED)
      while (dbnextrow(p) == REG_ROW) {
        char buf[64] = {};
        const int n = dbconvert(p, dbcoltype(p, 1), dbdata(p, 1), dbdatlen(p, 1), SYBCHAR,
                                reinterpret_cast<BYTE *>(buf), sizeof buf - 1);
        if (n > 0)
          v = std::atoll(buf);
      }
    return v;
  }

  static std::vector<Msg> takeMessages() {
    auto m = std::move(t_msgs);
    t_msgs.clear();
    return m;
  }

  DBPROCESS *p = nullptr;
};

// Polls until done() holds; false when it still does not after `ms`.
template <class F> bool eventually(F &&done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The session's process row, as another connection sees it, shows a request
// under way (its command is not AWAITING COMMAND).
inline bool inRequest(Db &watch, long long spid) {
  return watch.scalarInt("select count(*) from master..sysprocesses where spid = " + std::to_string(spid) +
                         " and rtrim(cmd) <> 'AWAITING COMMAND'") == 1;
}

// One server for a whole test suite.
class SuiteServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    startError.clear();
    dir = new TempDir();
    server = new septima::test::LocalServer(serverOptions());
    if (!server->start())
      startError = server->error();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete dir;
    dir = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(startError.empty()) << startError; }

  static inline TempDir *dir = nullptr;
  static inline septima::test::LocalServer *server = nullptr;
  static inline std::string startError;
};

} // namespace e2e
