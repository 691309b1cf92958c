// Bulk copy through FreeTDS's freebcp against the real server: identity
// values, native files and NULLs against defaults, each as the dialect's own
// server answers them.
#include "E2eServer.h"

namespace {

using namespace e2e;

using Rows = std::vector<Row>;

class Bulk : public SuiteServer {
protected:
  // Runs freebcp with the arguments and the server's address; its output.
  static std::string freebcp(const std::string &args) {
    const fs::path out = dir->path / "freebcp.out";
    const std::string cmd = "env TDSVER=7.0 LANG=C.UTF-8 freebcp " + args + " -S 127.0.0.1:" +
                            std::to_string(server->port()) + " -U sa -P '" + kSaPassword + "' > " + out.string() +
                            " 2>&1";
    std::system(cmd.c_str());
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static std::string file(const std::string &name, const std::string &content) {
    const fs::path p = dir->path / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  static std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

Cell text(const char *s) { return std::string(s); }

// freebcp -E sets IDENTITY_INSERT on and sends the file's values: they are
// kept, and the table's counter goes on after them; without -E the server
// numbers the rows itself.
TEST_F(Bulk, IdentityValuesKeptWithE) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table bulk_id (id int identity(1,1) not null, v varchar(10) not null)"));
  const std::string rows = file("ids.txt", "10\tx\n20\ty\n");
  struct Step {
    const char *flags;
    Rows expected;
  } steps[] = {
      {"-c -E", {{text("10"), text("x")}, {text("20"), text("y")}}},
      {"-c", {{text("10"), text("x")}, {text("20"), text("y")}, {text("21"), text("x")}, {text("22"), text("y")}}},
  };
  for (const auto &s : steps) {
    const std::string out = freebcp("bulk_id in " + rows + " " + s.flags);
    EXPECT_NE(out.find("2 rows copied"), std::string::npos) << s.flags << "\n" << out;
    EXPECT_EQ(db.rows("select convert(varchar, id), v from bulk_id order by id"), s.expected) << s.flags;
  }
  EXPECT_EQ(db.rows("insert bulk_id (v) values ('z') select convert(varchar, @@identity)"), (Rows{{text("23")}}));
}

// Without KEEP_NULLS a NULL sent for a column with a default takes the
// default (NOT NULL or not); with it the NULL stays, and a NOT NULL column
// refuses it. A NOT NULL column without a default refuses a NULL either way,
// and a failed load leaves no row behind. (freebcp itself stops on a NULL
// for a NOT NULL column of fixed length, so k is a varchar.)
TEST_F(Bulk, NullsTakeTheColumnsDefaultUnlessKeepNulls) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table bulk_dflt (a int null, b varchar(10) not null default 'dflt', "
                     "c int null default 7, d datetime null default '20000102', e int null, k varchar(5) not null)"));
  struct Case {
    const char *what, *hint, *line;
    Rows expected;
    bool refused;
  } cases[] = {
      {"defaults in place of NULLs", "", "1\t\t\t\t\t1\n",
       {{text("1"), text("dflt"), text("7"), text("2000-01-02"), std::nullopt, text("1")}}, false},
      {"values sent stay", "", "2\tx\t5\t19991231\t6\t1\n",
       {{text("2"), text("x"), text("5"), text("1999-12-31"), text("6"), text("1")}}, false},
      {"KEEP_NULLS keeps them", "-h KEEP_NULLS", "3\tk\t\t\t\t1\n",
       {{text("3"), text("k"), std::nullopt, std::nullopt, std::nullopt, text("1")}}, false},
      {"KEEP_NULLS into NOT NULL", "-h KEEP_NULLS", "4\t\t\t\t\t1\n", {}, true},
      {"NOT NULL without a default", "", "5\tx\t\t\t\t\n", {}, true},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(db.run("truncate table bulk_dflt"));
    const std::string out = freebcp("bulk_dflt in " + file("dflt.txt", c.line) + " -c " + c.hint);
    EXPECT_EQ(out.find("Msg 515") != std::string::npos, c.refused) << c.what << "\n" << out;
    EXPECT_EQ(db.rows("select convert(varchar, a), b, convert(varchar, c), convert(char(10), d, 120), "
                      "convert(varchar, e), k from bulk_dflt"),
              c.expected)
        << c.what;
  }
}

// A NULL of every type crosses the bulk-load message as NULL.
TEST_F(Bulk, NullOfEveryTypeArrives) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table bulk_null (k int not null, ti tinyint null, si smallint null, i int null, "
                     "bt bit null, de decimal(12,3) null, nu numeric(5,0) null, mo money null, sm smallmoney null, "
                     "fl float null, re real null, dt datetime null, sd smalldatetime null, ch char(5) null, "
                     "vc varchar(10) null, nc nchar(4) null, nv nvarchar(10) null, bi binary(4) null, "
                     "vb varbinary(8) null, tx text null, nt ntext null, im image null, gu uniqueidentifier null)"));
  const std::string out = freebcp("bulk_null in " + file("nulls.txt", "1" + std::string(22, '\t') + "\n") + " -c");
  EXPECT_NE(out.find("1 rows copied"), std::string::npos) << out;
  const Rows got = db.rows("select * from bulk_null");
  ASSERT_EQ(got.size(), 1u);
  for (size_t c = 1; c < got[0].size(); ++c) EXPECT_FALSE(got[0][c]) << "column " << c + 1;
}

// A table copied out in native format and back into an empty copy has the
// same rows: every type, its extreme values, empty values and NULL decimals.
// (freebcp itself writes other NULLs and Unicode text in a form its own
// reader does not take back, whatever the server, so those stay out of the
// file here.)
TEST_F(Bulk, NativeCopyOutAndBackIn) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const std::string columns =
      "(id int identity(1,1) not null, ti tinyint null, si smallint null, i int not null, bt bit not null, "
      "de decimal(12,3) null, nu numeric(5,0) null, mo money null, sm smallmoney null, fl float null, re real null, "
      "dt datetime null, sd smalldatetime null, ch char(5) null, vc varchar(10) null, bi binary(4) null, "
      "vb varbinary(8) null, tx text null, im image null, gu uniqueidentifier null, ts timestamp)";
  ASSERT_TRUE(db.run("create table native_src " + columns + " create table native_dst " + columns));
  ASSERT_TRUE(db.run(
      "insert native_src (ti, si, i, bt, de, nu, mo, sm, fl, re, dt, sd, ch, vc, bi, vb, tx, im, gu) values "
      "(1, 2, 3, 1, -1.5, 7, -1.2345, 2.5, 1e10, 1.5, '20000102 03:04:05.123', '20000102 03:04', 'ab', 'cd', "
      "0x0102, 0x0304, 'some text', 0x0506, '6F9619FF-8B86-D011-B42D-00C04FC964FF') "
      "insert native_src (ti, si, i, bt, de, nu, mo, sm, fl, re, dt, sd, ch, vc, bi, vb, tx, im, gu) values "
      "(255, -32768, -2147483648, 0, 999999999.999, -99999, -922337203685477.5808, 214748.3647, -1.5e300, "
      "-3.25e-20, '17530101', '20790606', '', '', 0x, 0x, '', 0x, '00000000-0000-0000-0000-000000000000') "
      "insert native_src (ti, si, i, bt, de, nu, mo, sm, fl, re, dt, sd, ch, vc, bi, vb, tx, im, gu) values "
      "(0, 0, 0, 1, null, null, 0, 0, 0, 0, '99991231 23:59:59.997', '19000101', 'abcde', 'abcdefghij', "
      "0xFFFFFFFF, 0x0001020304050607, 'x', 0xFF, newid())"));
  const std::string data = (dir->path / "native.dat").string();
  std::string out = freebcp("native_src out " + data + " -n");
  ASSERT_NE(out.find("3 rows copied"), std::string::npos) << out;
  out = freebcp("native_dst in " + data + " -n");
  ASSERT_NE(out.find("3 rows copied"), std::string::npos) << out;
  auto query = [&](const std::string &table) {
    return db.rows("select id, ti, si, i, bt, de, nu, mo, sm, fl, re, dt, sd, ch, vc, bi, vb, tx, im, gu from " + table +
                   " order by id");
  };
  const Rows src = query("native_src");
  ASSERT_EQ(src.size(), 3u);
  EXPECT_EQ(query("native_dst"), src);
  EXPECT_EQ(db.rows("select convert(varchar, count(*)) from native_dst where ts is null"), (Rows{{text("0")}}));
  // a copy made with SELECT INTO keeps a float a float (it became a real)
  EXPECT_EQ(db.rows("select * into native_into from native_src where 1 = 0 "
                    "select t.name from syscolumns c join systypes t on t.xusertype = c.xusertype "
                    "where c.id = object_id('native_into') and c.name in ('fl', 're') order by c.name"),
            (Rows{{text("float")}, {text("real")}}));
}

// Unicode columns go out in native format as the client's text.
TEST_F(Bulk, NativeOutWritesUnicodeColumnsAsText) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table native_uni (nv nvarchar(10) not null) insert native_uni values (N'\xCE\xA9\xC3\xA9')"));
  const std::string data = (dir->path / "uni.dat").string();
  const std::string out = freebcp("native_uni out " + data + " -n");
  ASSERT_NE(out.find("1 rows copied"), std::string::npos) << out;
  EXPECT_EQ(slurp(data), std::string("\x04\x00\xCE\xA9\xC3\xA9", 6));
}

// freebcp learns a table's columns with "SET FMTONLY ON select * from t SET
// FMTONLY OFF" and reads them after its dbresults loop has ended: they are
// still there. Two SELECTs under FMTONLY still give two descriptions.
TEST_F(Bulk, DescriptionOutlivesTheResultsLoop) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table fmt_t (a int not null, b varchar(7) null)"));
  ASSERT_EQ(dbcmd(db.p, "SET FMTONLY ON select * from fmt_t SET FMTONLY OFF"), SUCCEED);
  ASSERT_EQ(dbsqlexec(db.p), SUCCEED);
  while (dbresults(db.p) != NO_MORE_RESULTS) {
  }
  ASSERT_EQ(dbnumcols(db.p), 2);
  EXPECT_EQ(dbcoltype(db.p, 1), SYBINT4);
  EXPECT_STREQ(dbcolname(db.p, 2), "b");

  ASSERT_EQ(dbcmd(db.p, "set fmtonly on select a from fmt_t select b, a from fmt_t set fmtonly off"), SUCCEED);
  ASSERT_EQ(dbsqlexec(db.p), SUCCEED);
  std::vector<int> described;
  RETCODE rc;
  while ((rc = dbresults(db.p)) != NO_MORE_RESULTS)
    if (rc == SUCCEED && dbnumcols(db.p) > 0) described.push_back(dbnumcols(db.p));
  EXPECT_EQ(described, (std::vector<int>{1, 2}));
  // the option is off again: rows come back
  EXPECT_EQ(db.rows("insert fmt_t values (1, 'x') select b from fmt_t"), (Rows{{text("x")}}));
}

} // namespace
