// The real server through db-lib: error numbers and severities, cancel of a
// running query, and many clients writing and reading at once.
#include "E2eServer.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace e2e;

namespace {

class Sessions : public SuiteServer {};

TEST_F(Sessions, ErrorsCarryTheirNumbersAndSeverities) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table e_parent (id int primary key, name varchar(20) not null)"));
  ASSERT_TRUE(db.run("create table e_child (id int primary key, parent int references e_parent(id), "
                     "qty int check (qty > 0), small tinyint null)"));
  ASSERT_TRUE(db.run("insert e_parent values (1, 'one')"));
  Db::takeMessages();

  struct ErrorCase {
    const char *sql;
    int number, severity;
    const char *textPart;
  };
  const ErrorCase cases[] = {
      {"select * from no_such_table", 208, 16, "Invalid object name 'no_such_table'."},
      {"select no_such_column from e_parent", 207, 16, "Invalid column name 'no_such_column'."},
      {"create table e_parent (a int)", 2714, 16, "There is already an object named 'e_parent' in the database."},
      {"insert e_parent values (1, 'again')", 2627, 14, "Violation of PRIMARY KEY constraint"},
      {"insert e_child (id, parent, qty) values (1, 99, 1)", 547, 16,
       "INSERT statement conflicted with COLUMN FOREIGN KEY constraint"},
      {"insert e_child (id, parent, qty) values (2, 1, 0)", 547, 16,
       "INSERT statement conflicted with COLUMN CHECK constraint"},
      {"insert e_parent (id, name) values (5, null)", 515, 16, "Cannot insert the value NULL into column 'name'"},
      {"select * from e_parent e_p2 e_p3", 102, 15, "Incorrect syntax near 'e_p3'."},
      {"select * from where", 156, 15, "Incorrect syntax near the keyword 'where'."},
      {"insert e_child (id, parent, qty, small) values (3, 1, 1, 256)", 220, 16, "Arithmetic overflow"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_FALSE(db.run(c.sql));
    const auto msgs = Db::takeMessages();
    const auto it = std::find_if(msgs.begin(), msgs.end(), [&](const Msg &m) { return m.number == c.number; });
    if (it == msgs.end()) {
      std::string got;
      for (const auto &m : msgs)
        got += " Msg " + std::to_string(m.number) + " sev " + std::to_string(m.severity) + ": " + m.text;
      ADD_FAILURE() << "expected Msg " << c.number << "; got" << (got.empty() ? " nothing" : got);
      continue;
    }
    EXPECT_EQ(it->severity, c.severity) << it->text;
    EXPECT_NE(it->text.find(c.textPart), std::string::npos) << it->text;
    // The connection goes on.
    EXPECT_EQ(db.scalarInt("select 1"), 1);
  }
  // Nothing of the failed statements was written.
  EXPECT_EQ(db.scalarInt("select count(*) from e_parent"), 1);
  EXPECT_EQ(db.scalarInt("select count(*) from e_child"), 0);

  // A statement's error does not end its batch: the next statement sees it in @@ERROR.
  bool ok = true;
  const auto rows = db.rows("insert e_parent values (1, 'again') select @@error insert e_parent values (2, 'two')", &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(rows.size(), 1u);
  int32_t err = 0;
  ASSERT_EQ(rows[0][0].value_or("").size(), 4u);
  std::memcpy(&err, rows[0][0]->data(), 4);
  EXPECT_EQ(err, 2627);
  EXPECT_EQ(db.scalarInt("select count(*) from e_parent"), 2);
  Db::takeMessages();
}

// A ten-way cross join of ten rows never ends by itself: only the cancel
// brings the connection back.
TEST_F(Sessions, CancelStopsALongQueryAndTheConnectionGoesOn) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table c_ten (i int)"));
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(db.run("insert c_ten values (" + std::to_string(i) + ")"));
  std::string from = " from c_ten a0";
  for (int i = 1; i < 10; ++i)
    from += ", c_ten a" + std::to_string(i);

  // Cancelled while rows stream.
  const std::string streaming = "select a0.i, a1.i, a9.i" + from;
  ASSERT_EQ(dbcmd(db.p, streaming.c_str()), SUCCEED);
  ASSERT_EQ(dbsqlexec(db.p), SUCCEED);
  ASSERT_EQ(dbresults(db.p), SUCCEED);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(dbnextrow(db.p), REG_ROW);
  EXPECT_EQ(dbcancel(db.p), SUCCEED);
  EXPECT_FALSE(DBDEAD(db.p));
  EXPECT_EQ(db.scalarInt("select count(*) from c_ten"), 10);

  // Cancelled before the first row (the engine is still counting).
  Db watch(server->port());
  ASSERT_TRUE(watch);
  const long long spid = db.scalarInt("select @@spid");
  const std::string counting = "select count(*)" + from;
  ASSERT_EQ(dbcmd(db.p, counting.c_str()), SUCCEED);
  ASSERT_EQ(dbsqlsend(db.p), SUCCEED);
  ASSERT_TRUE(eventually([&] { return inRequest(watch, spid); }));
  EXPECT_EQ(dbcancel(db.p), SUCCEED);
  EXPECT_FALSE(DBDEAD(db.p));
  EXPECT_EQ(db.scalarInt("select count(*) from c_ten where i < 5"), 5);

  // Other sessions were never held up for good: a second connection writes.
  Db other(server->port());
  ASSERT_TRUE(other);
  EXPECT_TRUE(other.run("insert c_ten values (10)"));
  EXPECT_EQ(db.scalarInt("select count(*) from c_ten"), 11);
}

// Twenty clients, each writing its own keyed rows in small transactions and
// reading its own and everyone's rows as it goes. A transaction whose inserts
// all succeeded is committed by a batch of its own; one that met an error is
// rolled back and tried again. At the end the table holds exactly the rows
// whose COMMIT succeeded, each once.
class Clients : public SuiteServer {
protected:
  static constexpr int kClients = 20, kTransactions = 15, kRowsPerTransaction = 4;

  void runClients(const std::string &table, bool retry) {
    {
      Db db(server->port());
      ASSERT_TRUE(db);
      ASSERT_TRUE(db.run("create table " + table + " (client int not null, n int not null, note varchar(40) null)"));
    }
    struct Result {
      std::set<std::pair<int, int>> committed;
      std::vector<std::string> faults;
      int retries = 0;
      std::set<std::string> refusals;
    };
    std::vector<Result> results(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        Result &res = results[size_t(c)];
        Db db(server->port());
        if (!db) {
          res.faults.push_back("cannot connect");
          return;
        }
        const std::string own = "select count(*) from " + table + " where client = " + std::to_string(c);
        long long lastTotal = 0;
        for (int t = 0; t < kTransactions; ++t) {
          std::string batch = "begin transaction\n";
          for (int r = 0; r < kRowsPerTransaction; ++r)
            batch += "insert " + table + " (client, n, note) values (" + std::to_string(c) + ", " +
                     std::to_string(t * kRowsPerTransaction + r) + ", 'client " + std::to_string(c) + "')\n";
          bool done = false;
          for (int attempt = 0; attempt < (retry ? 200 : 1) && !done; ++attempt) {
            Db::takeMessages();
            const bool inserted = db.run(batch);
            done = inserted && db.run("commit transaction");
            if (!done) {
              ++res.retries;
              for (const auto &m : Db::takeMessages())
                res.refusals.insert(std::string(inserted ? "COMMIT" : "INSERT") + ": Msg " +
                                    std::to_string(m.number) + " sev " + std::to_string(m.severity) + ": " + m.text);
              db.run("if @@trancount > 0 rollback transaction");
              usleep(useconds_t(1000 * (std::min(attempt, 20) + 1 + c % 5)));
            }
          }
          if (!done) {
            res.faults.push_back("transaction " + std::to_string(t) + " was not committed");
            continue;
          }
          for (int r = 0; r < kRowsPerTransaction; ++r)
            res.committed.insert({c, t * kRowsPerTransaction + r});
          const long long mine = db.scalarInt(own);
          if (mine != static_cast<long long>(res.committed.size()))
            res.faults.push_back("after transaction " + std::to_string(t) + " own rows " + std::to_string(mine) +
                                 ", committed " + std::to_string(res.committed.size()));
          const long long total = db.scalarInt("select count(*) from " + table);
          if (total < lastTotal || total < mine)
            res.faults.push_back("everyone's rows went from " + std::to_string(lastTotal) + " to " +
                                 std::to_string(total));
          lastTotal = total;
        }
        if (db.scalarInt("select @@trancount") != 0)
          res.faults.push_back("a transaction was left open");
      });
    for (auto &t : threads)
      t.join();

    std::set<std::pair<int, int>> expected;
    std::set<std::string> refusals;
    int retries = 0;
    for (int c = 0; c < kClients; ++c) {
      for (const auto &f : results[size_t(c)].faults)
        ADD_FAILURE() << "client " << c << ": " << f;
      expected.insert(results[size_t(c)].committed.begin(), results[size_t(c)].committed.end());
      refusals.insert(results[size_t(c)].refusals.begin(), results[size_t(c)].refusals.end());
      retries += results[size_t(c)].retries;
    }
    std::string why;
    for (const auto &r : refusals)
      why += (why.empty() ? "" : " | ") + r;
    RecordProperty("retried_transactions", retries);
    RecordProperty("refusals", why);
    if (!retry)
      EXPECT_EQ(retries, 0) << why;

    Db db(server->port());
    ASSERT_TRUE(db);
    std::map<std::pair<int, int>, int> stored;
    for (const auto &r : db.rows("select client, n from " + table)) {
      int32_t c, n;
      std::memcpy(&c, r[0]->data(), 4);
      std::memcpy(&n, r[1]->data(), 4);
      ++stored[{c, n}];
    }
    for (const auto &[key, count] : stored) {
      EXPECT_EQ(count, 1) << "row " << key.first << "/" << key.second << " stored " << count << " times";
      EXPECT_TRUE(expected.count(key)) << "row " << key.first << "/" << key.second << " was never committed";
    }
    for (const auto &key : expected)
      EXPECT_TRUE(stored.count(key)) << "committed row " << key.first << "/" << key.second << " is lost";
  }
};

TEST_F(Clients, TwentyAtOnceLoseAndDuplicateNothing) {
  runClients("conc", true);
}

// Under the default LOCK_TIMEOUT (wait for ever) a writer waits for another's
// transaction to end instead of being refused with Msg 1222.
TEST_F(Clients, WritersWaitForEachOther) {
  runClients("conc_wait", false);
}

} // namespace
