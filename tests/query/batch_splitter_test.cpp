// Cutting a script into batches: where a terminator ends a batch and where
// it does not (quotes, comments, words), USE lines, empty batches.

#include "QueryBatch.h"
#include "QueryGrid.h"

#include <gtest/gtest.h>

namespace {

using query::Batch;
using query::SplitBatches;

struct Case {
  const char *name;
  const char *text;
  QStringList batches;        // the batches' texts
  QStringList switches = {};  // the database each batch moves to ("" none)
};

QString q(const char *s) { return QString::fromUtf8(s); }

TEST(BatchSplitter, CutsWhereATerminatorStandsAlone) {
  const Case cases[] = {
      {"alone", "select 1\nGO\nselect 2", {"select 1", "select 2"}},
      {"any case and blanks", "select 1\n   go  \nselect 2", {"select 1", "select 2"}},
      {"CR LF lines", "select 1\r\nGo\r\nselect 2", {"select 1\r", "select 2"}},
      {"inside a longer word", "GOTO x\nselect 1 -- category\nx: select 2", {"GOTO x\nselect 1 -- category\nx: select 2"}},
      {"followed by a semicolon", "select 1\nGO;\nselect 2", {"select 1\nGO;\nselect 2"}},
      {"after a statement the line goes whole", "select 1\nselect 2 GO\nselect 3", {"select 1", "select 3"}},
      {"in single quotes", "select 'GO'\nselect ' go '", {"select 'GO'\nselect ' go '"}},
      {"in double quotes", "select \"go\" x", {"select \"go\" x"}},
      {"after a line comment", "select 1 -- GO\nselect 2", {"select 1 -- GO\nselect 2"}},
      {"in a one-line block comment", "select 1 /* GO */\nselect 2", {"select 1 /* GO */\nselect 2"}},
      {"in a block comment over lines", "/* start\nGO\nend */\nselect 1\nGO\nselect 2",
       {"/* start\nGO\nend */\nselect 1", "select 2"}},
      {"after a comment closes", "/* a\nb */ GO\nselect 2", {"/* a", "select 2"}},
      {"first occurrence inside a word decides", "category GO", {"category GO"}},
      {"a tab beside it is not a blank", "select 1\tGO", {"select 1\tGO"}},
      {"no terminator: one batch", "select 1\nselect 2", {"select 1\nselect 2"}},
      {"empty last batch", "select 1\nGO\n", {"select 1", ""}},
      {"empty batches between", "GO\nGO\nselect 1", {"", "", "select 1"}},
      {"quote left open is a blank", "select 'abc\nGO", {"select 'abc", ""}},
  };
  for (const Case &c : cases) {
    const QList<Batch> got = SplitBatches(q(c.text), QStringLiteral("GO"), QStringLiteral("master"));
    QStringList texts;
    for (const Batch &b : got)
      texts << b.text;
    EXPECT_EQ(texts, c.batches) << c.name;
  }
}

TEST(BatchSplitter, UseLinesMoveTheFollowingBatches) {
  const Case cases[] = {
      {"plain", "USE pubs\nGO\nselect 1", {"USE pubs", "select 1"}, {"pubs", ""}},
      {"brackets", "use [pubs]\nGO\nselect 1", {"use [pubs]", "select 1"}, {"pubs", ""}},
      {"semicolon", "USE pubs;\nGO", {"USE pubs;", ""}, {"pubs", ""}},
      {"the run database changes nothing", "USE master\nGO", {"USE master", ""}, {"", ""}},
      {"REFUSE is no USE", "select 1 as REFUSE x\nGO", {"select 1 as REFUSE x", ""}, {"", ""}},
      {"the second of two counts", "USE a USE b\nGO", {"USE a USE b", ""}, {"b", ""}},
      {"in a comment", "-- USE pubs\nGO", {"-- USE pubs", ""}, {"", ""}},
      {"in the last batch", "select 1\nGO\nUSE pubs", {"select 1", "USE pubs"}, {"", "pubs"}},
      {"back to the start one", "USE pubs\nGO\nUSE master\nGO", {"USE pubs", "USE master", ""}, {"pubs", "master", ""}},
  };
  for (const Case &c : cases) {
    const QList<Batch> got = SplitBatches(q(c.text), QStringLiteral("GO"), QStringLiteral("master"));
    QStringList texts, switches;
    for (const Batch &b : got) {
      texts << b.text;
      switches << b.switchTo;
    }
    EXPECT_EQ(texts, c.batches) << c.name;
    EXPECT_EQ(switches, c.switches) << c.name;
  }
}

TEST(BatchSplitter, OtherTerminatorsAndUnicodeText) {
  const QList<Batch> got = SplitBatches(QStringLiteral("select N'ÅßΩ€ 漢字'\nrun\nselect 2\nRUN"),
                                        QStringLiteral("RUN"), QStringLiteral("master"));
  ASSERT_EQ(got.size(), 3);
  EXPECT_EQ(got[0].text, QStringLiteral("select N'ÅßΩ€ 漢字'"));
  EXPECT_EQ(got[1].text, QStringLiteral("select 2"));
  EXPECT_EQ(got[1].firstLine, 3);
}

TEST(ResultGrid, SetsStackWithTitlesNamesAndNumbers) {
  RowCacheModel m;
  m.setResultSetLayout(true);
  m.setTextOf(query::CellText);
  tds::Column a{QStringLiteral("a"), tds::SqlType::Int};
  tds::Column b{QStringLiteral(""), tds::SqlType::VarChar};
  tds::Column memo{QStringLiteral("m"), tds::SqlType::Text};
  tds::Column guid{QStringLiteral("g"), tds::SqlType::UniqueIdentifier};
  tds::Column vb{QStringLiteral("v"), tds::SqlType::VarBinary};
  m.beginSet({a, b});
  PackedRows first;
  first.add({1, QStringLiteral("x")});
  first.add({2, QVariant()});
  m.appendRows(std::move(first));
  m.beginSet({memo, guid, vb});
  PackedRows second;
  second.add({QStringLiteral("long"), QStringLiteral("{1}"), QByteArray("\x01", 1)});
  m.appendRows(std::move(second));

  EXPECT_EQ(m.columnCount(), 4);
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("a"));
  EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Column2"));
  ASSERT_EQ(m.rowCount(), 5);
  const QStringList rows[] = {
      {"1", "1", "x", ""}, {"2", "2", "", ""}, {"", "Resultset 2", "", ""}, {"", "m", "g", "v"},
      {"1", "..MEMO", "{..Guid..}", ""},
  };
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(m.text(r, c), rows[r][c]) << r << "," << c;
  EXPECT_EQ(Qt::Alignment(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt()) & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(Qt::Alignment(m.data(m.index(2, 1), Qt::TextAlignmentRole).toInt()) & Qt::AlignRight, Qt::Alignment());
  // The copy of the whole grid: the header first, cells by tab, rows by CR.
  EXPECT_EQ(m.clipText(), QStringLiteral("\ta\tColumn2\t\r1\t1\tx\t\r2\t2\t\t\r\tResultset 2\t\t\r\tm\tg\tv\r"
                                         "1\t..MEMO\t{..Guid..}\t"));
}

} // namespace
