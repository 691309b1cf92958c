// ANSI_PADDING through db-lib (which starts with it off): the setting in
// force when a column is made stays with the column and decides how every
// later value is stored in it, whatever the storing session has set.
#include "E2eServer.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace e2e;

namespace {

using TextRows = std::vector<std::vector<std::string>>;

// The rows of a batch's result sets, as db-lib shows each value in text
// ("NULL" for NULL); false in *ok when a statement failed.
TextRows textRows(Db &db, const std::string &sql, bool *ok = nullptr) {
  TextRows out;
  bool good = dbcmd(db.p, sql.c_str()) == SUCCEED && dbsqlexec(db.p) == SUCCEED;
  RETCODE rc;
  while ((rc = dbresults(db.p)) != NO_MORE_RESULTS) {
    if (rc == FAIL) {
      good = false;
      if (DBDEAD(db.p))
        break;
      continue;
    }
    while (dbnextrow(db.p) == REG_ROW) {
      std::vector<std::string> r;
      for (int c = 1; c <= dbnumcols(db.p); ++c)
        r.push_back(!dbdata(db.p, c) && dbdatlen(db.p, c) == 0 ? "NULL" : db.text(c));
      out.push_back(r);
    }
  }
  if (ok)
    *ok = good;
  return out;
}

std::string show(const TextRows &rows) {
  std::string s;
  for (const auto &r : rows) {
    for (const auto &c : r)
      s += "[" + c + "]";
    s += "\n";
  }
  return s;
}

// The same columns made once under each setting.
const char *kColumns = "(k int not null, vc varchar(10) null, vb varbinary(10) null, cn char(5) null, "
                       "cnn char(5) not null default 'z', bn binary(4) null, bnn binary(4) not null default 0x01, "
                       "nv nvarchar(10) null, nc nchar(5) null, tx text null, im image null)";
const char *kLengths = "select k, datalength(vc), datalength(vb), datalength(cn), datalength(cnn), datalength(bn), "
                       "datalength(bnn), datalength(nv), datalength(nc), datalength(tx), datalength(im)";

class Padding : public SuiteServer {};

TEST_F(Padding, StoredValuesFollowTheSettingTheColumnWasMadeUnder) {
  Db db(server->port());
  ASSERT_TRUE(db);
  // no SET: db-lib's sessions start with ANSI_PADDING off
  ASSERT_TRUE(db.run(std::string("create table pad_off ") + kColumns));
  ASSERT_TRUE(db.run(std::string("set ansi_padding on create table pad_on ") + kColumns));
  // each table filled by a session under the other setting
  const std::string values =
      " (k, vc, vb, cn, cnn, bn, bnn, nv, nc, tx, im) values (1, 'ab  ', 0xAB0000, 'ab ', 'ab', 0xAB00, 0xAB, "
      "N'ab  ', N'ab ', 'ab  ', 0xAB00)";
  ASSERT_TRUE(db.run("set ansi_padding on insert pad_off" + values));
  ASSERT_TRUE(db.run("set ansi_padding off insert pad_on" + values));
  // the other ways in store through the same step
  const std::string others =
      " (k, vc, vb, cn, bn) select 2, 'cd   ', 0xCD00, 'cd  ', 0xCD000000 "
      "insert %T (k, vc) values (3, 'x') update %T set vc = 'ef   ', vb = 0xEF0000, cn = 'ef ', bn = 0xEF where k = 3 "
      "insert %T (k, vc, cn) exec ('select 4, ''gh  '', ''gh''')";
  for (const char *t : {"pad_off", "pad_on"}) {
    std::string batch = "insert " + std::string(t) + others;
    for (size_t at; (at = batch.find("%T")) != std::string::npos;)
      batch.replace(at, 2, t);
    ASSERT_TRUE(db.run(batch)) << batch;
  }

  struct Case {
    const char *table;
    TextRows lengths; // k, vc, vb, cn, cnn, bn, bnn, nv, nc, tx, im
  };
  const Case cases[] = {
      // varchar/varbinary trimmed, nullable char/binary trimmed and not padded,
      // NOT NULL char/binary padded, n-types, text and image as sent
      {"pad_off",
       {{"1", "2", "1", "2", "5", "1", "4", "8", "10", "4", "2"},
        {"2", "2", "1", "2", "5", "1", "4", "NULL", "NULL", "NULL", "NULL"},
        {"3", "2", "1", "2", "5", "1", "4", "NULL", "NULL", "NULL", "NULL"},
        {"4", "2", "NULL", "2", "5", "NULL", "4", "NULL", "NULL", "NULL", "NULL"}}},
      // kept as sent, char/binary padded to their length
      {"pad_on",
       {{"1", "4", "3", "5", "5", "4", "4", "8", "10", "4", "2"},
        {"2", "5", "2", "5", "5", "4", "4", "NULL", "NULL", "NULL", "NULL"},
        {"3", "5", "3", "5", "5", "4", "4", "NULL", "NULL", "NULL", "NULL"},
        {"4", "4", "NULL", "5", "5", "NULL", "4", "NULL", "NULL", "NULL", "NULL"}}},
  };
  for (const auto &c : cases) {
    bool ok = false;
    const auto got = textRows(db, std::string(kLengths) + " from " + c.table + " order by k", &ok);
    EXPECT_TRUE(ok) << c.table;
    EXPECT_EQ(got, c.lengths) << c.table << "\n" << show(got);
  }
  // what comes back is the stored value, unpadded
  EXPECT_EQ(textRows(db, "select '[' + cn + ']', vb from pad_off where k = 1"), (TextRows{{"[ab]", "ab"}}));
}

TEST_F(Padding, AddedAlteredAndSelectIntoColumnsTakeTheSettingInForce) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("set ansi_padding on create table pad_alter (k int, on_vc varchar(10) null) "
                     "set ansi_padding off alter table pad_alter add off_vc varchar(10) null "
                     "insert pad_alter values (1, 'ab  ', 'ab  ')"));
  EXPECT_EQ(textRows(db, "select datalength(on_vc), datalength(off_vc) from pad_alter"), (TextRows{{"4", "2"}}));
  // a column altered is defined anew, under the setting then in force
  ASSERT_TRUE(db.run("set ansi_padding off alter table pad_alter alter column on_vc varchar(12) null "
                     "set ansi_padding on alter table pad_alter alter column off_vc varchar(12) null "
                     "insert pad_alter values (2, 'cd  ', 'cd  ')"));
  EXPECT_EQ(textRows(db, "select datalength(on_vc), datalength(off_vc) from pad_alter where k = 2"),
            (TextRows{{"2", "4"}}));

  ASSERT_TRUE(db.run("set ansi_padding on create table into_src (vc varchar(10) null, cn char(6) null, "
                     "cnn char(6) not null) insert into_src values ('cd   ', 'cd', 'cd')"));
  struct Case {
    const char *setting;
    TextRows lengths; // varchar, nullable char, NOT NULL char (it stays NOT NULL, so padded)
  };
  const Case cases[] = {{"off", {{"2", "2", "6"}}}, {"on", {{"5", "6", "6"}}}};
  for (const auto &c : cases) {
    const std::string into = std::string("#into_") + c.setting;
    const std::string batch = std::string("set ansi_padding ") + c.setting + " select vc, cn, cnn into " + into +
                              " from into_src select datalength(vc), datalength(cn), datalength(cnn) from " + into;
    EXPECT_EQ(textRows(db, batch), c.lengths) << batch;
  }
}

// What the catalog says of each column: sp_help's TrimTrailingBlanks and
// FixedLenNullInSource, COLUMNPROPERTY's UsesAnsiTrim, syscolumns.status 0x10.
TEST_F(Padding, CatalogShowsTheSettingEachColumnKeeps) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table help_off (i int null, vc varchar(10) null, cnn char(5) not null, "
                     "vb varbinary(4) null, nv nvarchar(10) null, tx text null)"));
  ASSERT_TRUE(db.run("set ansi_padding on create table help_on (i int null, vc varchar(10) null, "
                     "cnn char(5) not null, vb varbinary(4) null, nv nvarchar(10) null, tx text null)"));
  struct Case {
    const char *column;
    const char *offHelp, *onHelp; // TrimTrailingBlanks/FixedLenNullInSource
    const char *offTrim, *onTrim; // UsesAnsiTrim
    const char *offBit, *onBit;   // status & 0x10
  };
  const Case cases[] = {
      {"i", "(n/a)/(n/a)", "(n/a)/(n/a)", "NULL", "NULL", "0", "0"},
      {"vc", "yes/yes", "no/yes", "0", "1", "0", "16"},
      {"cnn", "yes/no", "no/no", "0", "1", "0", "16"},
      {"vb", "yes/yes", "no/yes", "0", "1", "0", "16"},
      {"nv", "(n/a)/(n/a)", "(n/a)/(n/a)", "NULL", "NULL", "0", "0"},
      {"tx", "(n/a)/(n/a)", "(n/a)/(n/a)", "NULL", "NULL", "0", "0"},
  };
  for (const char *table : {"help_off", "help_on"}) {
    const bool on = std::string(table) == "help_on";
    std::map<std::string, std::string> help;
    for (const auto &r : textRows(db, std::string("exec sp_help ") + table))
      if (r.size() == 9) // the columns' result set
        help[r[0]] = r[7] + "/" + r[8];
    for (const auto &c : cases) {
      EXPECT_EQ(help[c.column], on ? c.onHelp : c.offHelp) << table << "." << c.column;
      const auto props =
          textRows(db, std::string("select columnproperty(object_id('") + table + "'), '" + c.column +
                           "', 'UsesAnsiTrim'), status & 16 from syscolumns where id = object_id('" + table +
                           "') and name = '" + c.column + "'");
      ASSERT_EQ(props.size(), 1u) << table << "." << c.column;
      EXPECT_EQ(props[0][0], on ? c.onTrim : c.offTrim) << table << "." << c.column;
      EXPECT_EQ(props[0][1], on ? c.onBit : c.offBit) << table << "." << c.column;
    }
  }
}

// freebcp's rows are stored by the same rules as an INSERT's.
TEST_F(Padding, BulkLoadStoresByTheColumnsSetting) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table bcp_off (k int, cn char(5) null, vb varbinary(4) null)"));
  ASSERT_TRUE(db.run("set ansi_padding on create table bcp_on (k int, cn char(5) null, vb varbinary(4) null)"));
  const fs::path file = dir->path / "padding.txt";
  std::ofstream(file) << "1\tab\tDEAD0000\n";
  struct Case {
    const char *table;
    TextRows lengths;
  };
  const Case cases[] = {{"bcp_off", {{"2", "2"}}}, {"bcp_on", {{"5", "4"}}}};
  for (const auto &c : cases) {
    const std::string out = (dir->path / (std::string(c.table) + ".out")).string();
    const std::string cmd = "env TDSVER=7.0 LANG=C.UTF-8 freebcp " + std::string(c.table) + " in " + file.string() +
                            " -c -S 127.0.0.1:" + std::to_string(server->port()) + " -U sa -P '" + kSaPassword +
                            "' > " + out + " 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), -1);
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_NE(s.str().find("1 rows copied"), std::string::npos) << s.str();
    EXPECT_EQ(textRows(db, std::string("select datalength(cn), datalength(vb) from ") + c.table), c.lengths)
        << c.table;
  }
}

} // namespace
