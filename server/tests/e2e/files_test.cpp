// Database files and the space they hold, through the wire: CREATE DATABASE
// ... FOR ATTACH on a detached database's files (and sp_attach_db, which runs
// it) with its refusals, and the page figures sysindexes and sp_spaceused
// give as tables grow.
#include "E2eServer.h"

#include <algorithm>
#include <map>

using namespace e2e;

namespace {

class FilesAndSpace : public SuiteServer {
protected:
  static std::string host(std::string win) {
    std::replace(win.begin(), win.end(), '\\', '/');
    return server->dataDir() + "/C/" + win.substr(3);
  }
  static std::string data(const std::string &leaf) { return "C:\\MSSQL7\\DATA\\" + leaf; }
  static std::string str(const Cell &c) { return c ? *c : "NULL"; }
  // The errors (number, severity) a batch raised.
  static std::vector<std::pair<int, int>> errorsOf(Db &db, const std::string &sql) {
    Db::takeMessages();
    db.run(sql);
    std::vector<std::pair<int, int>> out;
    for (const auto &m : Db::takeMessages())
      if (m.severity > 10) out.push_back({m.number, m.severity});
    return out;
  }
  static void makeDatabase(Db &db, const std::string &name) {
    ASSERT_TRUE(db.run("CREATE DATABASE " + name));
    ASSERT_TRUE(db.run("CREATE TABLE " + name + "..t (id int PRIMARY KEY, v varchar(20)) "
                       "INSERT " + name + "..t VALUES (1, 'one') INSERT " + name + "..t VALUES (2, 'two')"));
  }
  static std::string forAttach(const std::string &name, const std::vector<std::string> &files) {
    std::string sql = "CREATE DATABASE " + name + " ON ";
    for (size_t i = 0; i < files.size(); ++i) sql += (i ? ", (FILENAME = '" : "(FILENAME = '") + files[i] + "')";
    return sql + " FOR ATTACH";
  }
  // dpages, reserved, used of each sysindexes row of a table, by indid.
  struct Figures {
    long long dpages = -1, reserved = -1, used = -1;
    bool keys = false;
  };
  static std::map<int, Figures> figures(Db &db, const std::string &database, const std::string &table) {
    std::map<int, Figures> out;
    for (const auto &r : db.rows("SELECT CONVERT(varchar(12), indid), CONVERT(varchar(12), dpages), CONVERT(varchar(12), "
                                 "reserved), CONVERT(varchar(12), used), CASE WHEN keys IS NULL THEN 'n' ELSE 'k' END "
                                 "FROM " + database + "..sysindexes WHERE id = OBJECT_ID('" + database + ".." + table +
                                 "')"))
      out[std::stoi(str(r[0]))] = {std::stoll(str(r[1])), std::stoll(str(r[2])), std::stoll(str(r[3])), str(r[4]) == "k"};
    return out;
  }
  // sp_spaceused's figures for a table, in KB: rows, reserved, data, index_size, unused.
  static std::vector<long long> spaceUsed(Db &db, const std::string &database, const std::string &table,
                                          const std::string &more = "") {
    auto r = db.rows("USE " + database + " EXEC sp_spaceused '" + table + "'" + more);
    std::vector<long long> out;
    if (r.size() != 1) return out;
    for (size_t i = 1; i < 6; ++i) out.push_back(std::atoll(str(r[0][i]).c_str()));
    return out;
  }
};

TEST_F(FilesAndSpace, CreateDatabaseForAttachBringsADetachedDatabaseBack) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "att_one");
  const std::string mdf = data("att_one_Data.MDF"), ldf = data("att_one_Log.LDF");
  ASSERT_TRUE(db.run("EXEC sp_detach_db 'att_one'"));
  // both files, given in the ON list
  Db::takeMessages();
  ASSERT_TRUE(db.run(forAttach("att_one", {mdf, ldf})));
  EXPECT_TRUE(Db::takeMessages().empty());
  EXPECT_EQ(db.scalarInt("SELECT SUM(id) FROM att_one..t"), 3);
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'att_one' AND filename = '" + mdf + "'"), 1);
  ASSERT_TRUE(db.run("INSERT att_one..t VALUES (3, 'three')"));

  // under another name, the log under LOG ON
  ASSERT_TRUE(db.run("EXEC sp_detach_db 'att_one'"));
  ASSERT_TRUE(db.run("CREATE DATABASE att_two ON PRIMARY (FILENAME = N'" + mdf + "') LOG ON (FILENAME = N'" + ldf +
                     "') FOR ATTACH"));
  EXPECT_EQ(db.scalarInt("SELECT SUM(id) FROM att_two..t"), 6);

  // the data file alone: its lost log is made anew
  ASSERT_TRUE(db.run("EXEC sp_detach_db 'att_two'"));
  fs::remove(host(ldf));
  ASSERT_TRUE(db.run(forAttach("att_three", {mdf})));
  EXPECT_TRUE(fs::exists(host(ldf)));
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM att_three..t"), 3);
  ASSERT_TRUE(db.run("DROP DATABASE att_three"));
}

struct Refusal {
  const char *what;
  std::string statement, procedure; // CREATE DATABASE ... FOR ATTACH, and sp_attach_db for the same
  int error;
};

TEST_F(FilesAndSpace, AttachRefusalsAreThoseOfSqlServerAndLoseNothing) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "att_kept");
  makeDatabase(db, "att_gone");
  ASSERT_TRUE(db.run("EXEC sp_detach_db 'att_gone'"));
  const std::string kept = data("att_kept_Data.MDF"), gone = data("att_gone_Data.MDF");
  const Refusal cases[] = {
      {"a missing file", forAttach("att_new", {data("att_nosuch.mdf")}),
       "EXEC sp_attach_db 'att_new', '" + data("att_nosuch.mdf") + "'", 5105},
      {"a missing log", forAttach("att_new", {gone, data("att_nosuch.ldf")}),
       "EXEC sp_attach_db 'att_new', '" + gone + "', '" + data("att_nosuch.ldf") + "'", 5105},
      {"a file an attached database uses", forAttach("att_new", {kept}),
       "EXEC sp_attach_single_file_db 'att_new', '" + kept + "'", 5120},
      {"a name already taken", forAttach("att_kept", {gone}), "EXEC sp_attach_db 'att_kept', '" + gone + "'", 1801},
      {"the name of a system database", forAttach("master", {gone}), "EXEC sp_attach_db 'master', '" + gone + "'", 1801},
      {"a file outside the server's folders", forAttach("att_new", {"/etc/passwd"}),
       "EXEC sp_attach_db 'att_new', '/etc/passwd'", 5105},
      // quotes in the names reach CREATE DATABASE as names, not as T-SQL
      {"quotes in the names", forAttach("[att]]new]", {data("o''clock.mdf")}),
       "EXEC sp_attach_db 'att]new', '" + data("o''clock.mdf") + "'", 5105},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto byStatement = errorsOf(db, c.statement);
    ASSERT_FALSE(byStatement.empty());
    EXPECT_EQ(byStatement.front(), std::make_pair(c.error, 16));
    const auto byProcedure = errorsOf(db, c.procedure);
    ASSERT_FALSE(byProcedure.empty());
    EXPECT_EQ(byProcedure.front().first, c.error);
  }
  // a file named without FILENAME, inside a transaction
  EXPECT_EQ(errorsOf(db, "CREATE DATABASE att_new ON (NAME = att_new_Data) FOR ATTACH").front().first, 1813);
  EXPECT_EQ(errorsOf(db, "BEGIN TRAN " + forAttach("att_new", {gone}) + " ROLLBACK").front().first, 226);
  // nothing attached, nothing lost
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'att_new'"), 0);
  EXPECT_EQ(db.scalarInt("SELECT SUM(id) FROM att_kept..t"), 3);
  EXPECT_TRUE(fs::exists(host(gone)));
  ASSERT_TRUE(db.run(forAttach("att_gone", {gone})));
  EXPECT_EQ(db.scalarInt("SELECT SUM(id) FROM att_gone..t"), 3);
}

TEST_F(FilesAndSpace, SysindexesGivesThePagesOfTablesIndexesAndText) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("CREATE DATABASE sz"));
  ASSERT_TRUE(db.run("CREATE TABLE sz..t (id int NOT NULL CONSTRAINT pk_t PRIMARY KEY NONCLUSTERED, v char(200) NOT "
                     "NULL, notes text NULL)"));
  ASSERT_TRUE(db.run("CREATE INDEX ix_v ON sz..t (v)"));
  // a new table holds no pages yet; an index's keys are described, the table's and text's not
  auto f = figures(db, "sz", "t");
  ASSERT_EQ(f.size(), 4u); // 0 the table, 2 the key, 3 the index, 255 the text
  for (int indid : {0, 2, 3, 255}) {
    SCOPED_TRACE(indid);
    ASSERT_EQ(f.count(indid), 1u);
    EXPECT_EQ(f[indid].dpages, 0);
    EXPECT_EQ(f[indid].reserved, 0);
    EXPECT_EQ(f[indid].used, 0);
    EXPECT_EQ(f[indid].keys, indid == 2 || indid == 3);
  }

  // 2,000 rows of some 210 bytes: SQL Server 7 keeps about 37 in a page, some 55 pages
  ASSERT_TRUE(db.run("DECLARE @i int SET @i = 0 WHILE @i < 2000 BEGIN INSERT sz..t (id, v) VALUES (@i, "
                     "CONVERT(char(10), @i)) SET @i = @i + 1 END"));
  ASSERT_TRUE(db.run("UPDATE sz..t SET notes = REPLICATE('n', 6000) WHERE id < 20"));
  // read without DBCC UPDATEUSAGE: current
  f = figures(db, "sz", "t");
  EXPECT_GE(f[0].dpages, 50);
  EXPECT_LE(f[0].dpages, 80);
  EXPECT_GT(f[2].dpages, 0);             // the key's leaf pages
  EXPECT_GE(2 * f[3].dpages, f[0].dpages); // the index on char(200) near as large as the rows
  EXPECT_GE(f[255].used, 10);            // 20 values of 6,000 bytes
  EXPECT_LE(f[255].used, 30);
  EXPECT_EQ(f[255].dpages, 0);
  for (auto &[indid, x] : f) {
    SCOPED_TRACE(indid);
    EXPECT_EQ(x.reserved, x.used);
    EXPECT_LE(x.dpages, x.used);
  }
  // the table's row holds the table with all its indexes
  EXPECT_GE(f[0].used, f[0].dpages + f[2].used + f[3].used - 2);
  EXPECT_LE(f[0].used, f[0].dpages + f[2].used + f[3].used + 3);

  // sp_spaceused agrees with sysindexes, as its own sums of them
  const auto shown = spaceUsed(db, "sz", "t");
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], 2000);
  EXPECT_EQ(shown[1], 8 * (f[0].reserved + f[255].reserved));
  EXPECT_EQ(shown[2], 8 * (f[0].dpages + f[255].used));
  EXPECT_EQ(shown[3], 8 * (f[0].used - f[0].dpages));
  EXPECT_EQ(shown[4], 0);

  // figures spoilt by hand: sp_spaceused @updateusage and DBCC UPDATEUSAGE put them right
  ASSERT_TRUE(db.run("UPDATE sz..sysindexes SET dpages = 1, reserved = 1, used = 1 WHERE id = OBJECT_ID('sz..t')"));
  EXPECT_EQ(spaceUsed(db, "sz", "t", ", @updateusage = 'true'"), shown);
  ASSERT_TRUE(db.run("UPDATE sz..sysindexes SET dpages = 1, reserved = 1, used = 1 WHERE id = OBJECT_ID('sz..t')"));
  ASSERT_TRUE(db.run("DBCC UPDATEUSAGE (sz, 't') WITH NO_INFOMSGS"));
  auto again = figures(db, "sz", "t");
  for (auto &[indid, x] : f) {
    SCOPED_TRACE(indid);
    EXPECT_EQ(again[indid].dpages, x.dpages);
    EXPECT_EQ(again[indid].used, x.used);
  }

  // another session's work shows once committed, not while its transaction is open
  Db other(server->port());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other.run("BEGIN TRAN INSERT sz..t (id, v) SELECT id + 2000, v FROM sz..t"));
  EXPECT_EQ(figures(db, "sz", "t")[0].dpages, f[0].dpages);
  ASSERT_TRUE(other.run("COMMIT"));
  auto grown = figures(db, "sz", "t");
  EXPECT_GE(2 * grown[0].dpages, 3 * f[0].dpages);
  EXPECT_GT(grown[3].used, f[3].used);
  // and emptied, a table gives its pages back
  ASSERT_TRUE(db.run("TRUNCATE TABLE sz..t"));
  f = figures(db, "sz", "t");
  EXPECT_LE(f[0].used, 1);
  EXPECT_EQ(f[255].used, 0);
}

TEST_F(FilesAndSpace, IndexKeysDescribeTheirColumnsAsTheyAreNumbered) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("CREATE DATABASE kz"));
  ASSERT_TRUE(db.run("CREATE TABLE kz..k (a int NULL, b varchar(10) NOT NULL, c int NOT NULL)"));
  ASSERT_TRUE(db.run("CREATE INDEX ix_cb ON kz..k (c, b)"));
  const std::string sql = "SELECT keys FROM kz..sysindexes WHERE name = 'ix_cb'";
  auto keys = db.rows(sql);
  ASSERT_EQ(keys.size(), 1u);
  // per key column: colid, xtype, length (low byte first)
  EXPECT_EQ(str(keys[0][0]), std::string("\x03\x00\x38\x04\x00\x02\x00\xA7\x0A\x00", 10));
  ASSERT_TRUE(db.run("ALTER TABLE kz..k DROP COLUMN a"));
  keys = db.rows(sql);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(str(keys[0][0]), std::string("\x02\x00\x38\x04\x00\x01\x00\xA7\x0A\x00", 10));
}

} // namespace
