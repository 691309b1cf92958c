// The database tools' texts and statements that need no server: the notify
// batch and its message, the detach statement, the report's file name and
// bars, the format file lines, the search pattern and filter, the attach
// browser's file types.

#include "DatabaseTools.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "fBr4Fold.h"
#include "gServer.h"
#include "mainMod.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Expected texts are looked up by number in the program's own table, so a change of wording there
// does not break the comparison.
QString text(int id) { return mainMod::GetText(id); }

// Hostile names: each would add a command to a cmd.exe or sh command line,
// or end the string literal it is written into.
const QStringList kHostile{
    QStringLiteral("a&del c:\\x"), QStringLiteral("a|rm -rf ~"), QStringLiteral("a;touch /tmp/x"),
    QStringLiteral("a$(touch /tmp/x)"), QStringLiteral("a`id`"), QStringLiteral("a>out.txt"),
    QStringLiteral("a^&b<c"), QStringLiteral("O'Brien\" & echo"), QStringLiteral("a\nb"),
};

TEST(DetachBatches, NotifyMessageHoldsNoShellSyntaxWhateverTheName) {
  // Anchored at both ends, so one character outside the class fails the whole message. The quote,
  // &, |, ;, $, backtick, <, > and ^ are all outside it, and so are square brackets. The hyphen
  // stands last in the class to be taken literally.
  const QRegularExpression safe(QStringLiteral("^[\\p{L}\\p{N} .,:_-]*$"));
  for (const QString &name : kHostile) {
    const QString m = dbtools::NotifyMessage(name);
    EXPECT_TRUE(safe.match(m).hasMatch()) << m.toStdString();
  }
  // An ordinary name is kept as it is, inside the message text.
  EXPECT_EQ(dbtools::NotifyMessage(QStringLiteral("Sales_2024")),
            mainMod::ReplaceTokens(text(1540), {QStringLiteral("#1#")}, {QStringLiteral("Sales_2024")})
                .replace(QLatin1Char('['), QLatin1Char(' '))
                .replace(QLatin1Char(']'), QLatin1Char(' ')));
}

TEST(DetachBatches, NamesReachTheBatchesOnlyAsLiterals) {
  const QString name = QStringLiteral("x'); DROP DATABASE master; --");
  // The quote after x is doubled, so the literal runs on to the final quote and DROP DATABASE
  // stays part of the name.
  const QString escaped = QStringLiteral("N'x''); DROP DATABASE master; --'");
  // The four statements differ around the name, so only the presence of the escaped literal is
  // checked, not the whole text.
  for (const tds::Sql &sql : {dbtools::CountConnectionsSql(name), dbtools::KillConnectionsSql(name),
                              dbtools::NotifyConnectionsSql(name), dbtools::DetachSql(name)})
    EXPECT_TRUE(sql.text().contains(escaped)) << sql.text().toStdString();
  // The user names of the processes reach the command line only when they
  // are plain names; the message goes in as one literal.
  const QString notify = dbtools::NotifyConnectionsSql(QStringLiteral("a&b")).text();
  // The LIKE finds a name with at least one character outside the set, and NOT keeps the rest:
  // ann_1 stays, a&b is left out because of its &.
  EXPECT_TRUE(notify.contains(QStringLiteral("NOT LIKE N'%[^A-Za-z0-9._-]%'")));
  // The expected literal holds the result of NotifyMessage, not the raw name, so the & is already
  // gone when the message is joined on after a blank.
  EXPECT_TRUE(notify.contains(QStringLiteral("+ N' ' + N'") + dbtools::NotifyMessage(QStringLiteral("a&b")) + "'"));
}

TEST(DetachBatches, DetachRunsTheChecksThatUpdateStatistics) {
  // 'false' for @skipchecks: the server updates statistics before the
  // detach, which is what the log's note after a skipped checkpoint says.
  EXPECT_EQ(dbtools::DetachSql(QStringLiteral("Sales")).text(), QStringLiteral("EXEC sp_detach_db N'Sales', 'false'"));
}

TEST(StatisticsReport, FileNameKeepsTheReportInItsFolder) {
  const struct {
    const char *db;
    const char *file;
  } cases[] = {
      {"Sales", "DB_info_Sales.htm"},
      {"a<b&c/d", "DB_info_a_b&c_d.htm"},
      {"..\\..\\etc", "DB_info_.._.._etc.htm"},
      {"..", "DB_info___.htm"},
      {"q:\"*?|>", "DB_info_q______.htm"},
  };
  // Each forbidden character becomes one underscore, so the six after q give six. Dots survive in
  // ..\..\etc once the backslashes are replaced, but a name that is only .. becomes two
  // underscores, which follow the one ending DB_info_. The & is kept.
  for (const auto &c : cases) {
    const QString f = dbtools::StatisticsFileName(QString::fromUtf8(c.db));
    EXPECT_EQ(f, QString::fromUtf8(c.file)) << c.db;
    EXPECT_FALSE(f.contains(QLatin1Char('/')));
  }
}

// The coloured count is the whole tens plus one, held at ten: 37% gives 3 + 1 = 4, 95% gives 9 + 1
// = 10, and 100% would give 11 but stays at 10. An empty text counts as 0 and still colours one
// cell.
TEST(StatisticsReport, BarsColourOneCellPerTenPercent) {
  const struct {
    const char *used;
    int coloured;
  } cases[] = {{"0%", 1}, {"9%", 1}, {"10%", 2}, {"37%", 4}, {"95%", 10}, {"100%", 10}, {"", 1}};
  for (const auto &c : cases) {
    const QString cells = dbtools::BarCells(QString::fromUtf8(c.used));
    // The bar has ten cells at any percentage; only the colouring varies.
    EXPECT_EQ(cells.count(QStringLiteral("<td ")), 10) << c.used;
    EXPECT_EQ(cells.count(QStringLiteral("#993000")), c.coloured) << c.used;
    // The percentage sits in the last coloured cell.
    const QStringList td = cells.split(QStringLiteral("</td>"), Qt::SkipEmptyParts);
    // Cells count from 0, so for 37% the text is looked for in td[3], the fourth cell. No row
    // expects fewer than one coloured cell, so the index cannot go below zero.
    EXPECT_TRUE(td[c.coloured - 1].contains(QStringLiteral("<font color=\"White\">") + QString::fromUtf8(c.used)))
        << c.used;
  }
}

TEST(StatisticsReport, OrderExpressions) {
  EXPECT_EQ(dbtools::StatisticsOrderExpression(0), QStringLiteral("Name"));
  EXPECT_EQ(dbtools::StatisticsOrderExpression(1), QStringLiteral("Name DESC "));
  // Rows is converted to a number first; sorted as text, 1000 would come before 90.
  EXPECT_EQ(dbtools::StatisticsOrderExpression(3), QStringLiteral("CONVERT(int , Rows ) DESC "));
  // Sizes carry a unit, which must go before the conversion: in "120 KB" CHARINDEX finds " KB" at
  // 4, LEFT keeps "120 ", and CONVERT makes it 120.
  EXPECT_EQ(dbtools::StatisticsOrderExpression(4),
            QStringLiteral("CONVERT(int , LEFT( Data, CHARINDEX( ' KB', Data)) )"));
  EXPECT_EQ(dbtools::StatisticsOrderExpression(6),
            QStringLiteral("CONVERT(int , LEFT( Index_Size, CHARINDEX( ' KB', Index_Size)) )"));
}

TEST(FormatFile, LinesCarryHostTypesAndLengths) {
  // The types are chosen so that each row tests a mapping: decimal and numeric keep separate host
  // types, nvarchar differs from varchar, and text has its length 16 written as 0 while the other
  // lengths pass through unchanged.
  const QList<dbtools::FormatColumn> columns{
      {QStringLiteral("id"), QStringLiteral("int"), 4, 10},
      {QStringLiteral("name"), QStringLiteral("varchar"), 50, 0},
      {QStringLiteral("price"), QStringLiteral("decimal"), 9, 10},
      {QStringLiteral("note"), QStringLiteral("text"), 16, 0},
      {QStringLiteral("p9"), QStringLiteral("numeric"), 5, 9},
      {QStringLiteral("p28"), QStringLiteral("decimal"), 13, 28},
      {QStringLiteral("p38"), QStringLiteral("decimal"), 17, 38},
      {QStringLiteral("u"), QStringLiteral("nvarchar"), 20, 0},
  };
  QString out;
  // Starts at -1 so that the 0 expected below must have been written by the call.
  qint32 number = -1;
  QString description;
  ASSERT_TRUE(dbtools::BuildFormatFile(columns, out, number, description));
  EXPECT_EQ(number, 0);
  const QStringList lines = out.split(QStringLiteral("\r\n"));
  // Two heading lines, one line per column and the empty piece after the last line break: 2 + 8 +
  // 1 = 11. The check stops the test here because the lines are indexed below.
  ASSERT_EQ(lines.size(), 2 + columns.size() + 1);
  EXPECT_EQ(lines[0], "7.0");
  EXPECT_EQ(lines[1], "8");
  EXPECT_TRUE(lines.last().isEmpty());
  const struct {
    const char *host;
    const char *length;
  } expect[] = {{"SQLINT", "4"},      {"SQLCHAR", "50"},     {"SQLDECIMAL", "9"},  {"SQLCHAR", "0"},
                {"SQLNUMERIC", "5"}, {"SQLDECIMAL", "13"}, {"SQLDECIMAL", "17"}, {"SQLNCHAR", "20"}};
  for (int i = 0; i < columns.size(); ++i) {
    const QString &l = lines[2 + i];
    // Fields have fixed widths and start at 0, 8, 22, 30, 38, 64 and 70; the name takes the
    // remaining 258 characters up to 328. The checks trim each field, so they do not depend on
    // which side is padded.
    EXPECT_EQ(l.size(), 328);
    EXPECT_EQ(l.mid(0, 8).trimmed(), QString::number(i + 1));
    EXPECT_EQ(l.mid(8, 14).trimmed(), expect[i].host) << i;
    EXPECT_EQ(l.mid(22, 8).trimmed(), "0");
    EXPECT_EQ(l.mid(30, 8).trimmed(), expect[i].length) << i;
    EXPECT_EQ(l.mid(38, 26).trimmed(), "\"\"");
    // The column's place in the table equals its place in the file, so this repeats the number in
    // the first field.
    EXPECT_EQ(l.mid(64, 6).trimmed(), QString::number(i + 1));
    EXPECT_EQ(l.mid(70).trimmed(), columns[i].name);
  }
}

// The valid int column comes before the geometry one, so an empty result shows that no partial
// file is handed back when a later column fails.
TEST(FormatFile, TypeWithoutHostTypeIsAnErrorAndNoText) {
  QString out;
  qint32 number = 0;
  QString description;
  EXPECT_FALSE(dbtools::BuildFormatFile({{QStringLiteral("a"), QStringLiteral("int"), 4, 0},
                                         {QStringLiteral("b"), QStringLiteral("geometry"), 8, 0}},
                                        out, number, description));
  EXPECT_EQ(number, 13);
  EXPECT_TRUE(out.isEmpty());
  // No columns: no text and no error.
  EXPECT_TRUE(dbtools::BuildFormatFile({}, out, number, description));
  EXPECT_TRUE(out.isEmpty());
}

// Without a wildcard the pattern may match anywhere in the name; with one it must cover the whole
// name, so Ord% refuses MyOrders. An underscore stands for exactly one character, which is why c_t
// refuses Ct, and brackets make % literal, as in 50[%]off.
TEST(ObjectSearch, PatternRules) {
  const struct {
    const char *name, *pattern;
    bool match;
  } cases[] = {
      // no wildcard: anywhere in the name, without regard to case
      {"Orders", "Order", true},     {"CustomerOrders", "order", true}, {"Orders", "Invoice", false},
      {"a.b", "a.b", true},          {"Orders", "", true},
      // % and _ as LIKE reads them; * and ? as well
      {"CustomerOrders", "%Order%", true}, {"Orders", "Ord%", true},  {"MyOrders", "Ord%", false},
      {"Orders", "%ers", true},      {"Cat", "c_t", true},              {"Ct", "c_t", false},
      {"Orders", "ord*", true},      {"Cat", "c?t", true},
      // lists and ranges
      {"Cat", "[a-c]at", true},      {"Dat", "[a-c]at", false},        {"Dat", "[^a-c]at", true},
      {"Cat", "[!a-c]at", false},    {"50%off", "50[%]off", true},     {"50xoff", "50[%]off", false},
      {"", "%", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(dbtools::MatchesPattern(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.match)
        << c.name << " " << c.pattern;
}

TEST(ObjectSearch, FilterCriteria) {
  auto obj = [](const char *name, const char *owner, qint32 type) {
    SQLDMO::DBObject o;
    o.Name = QString::fromUtf8(name);
    o.Owner = QString::fromUtf8(owner);
    o.Type = type;
    return o;
  };
  // An empty pattern, type 0 and an empty owner each mean that the criterion is off; the loop
  // below derives the three switches from them. Criteria that are on must all hold: the last two
  // rows each fail on just one, the type and then the name.
  const struct {
    SQLDMO::DBObject o;
    QString pattern;
    qint32 type;
    QString owner;
    bool listed;
  } cases[] = {
      // No criterion: the five searched kinds only.
      {obj("t", "dbo", 8), {}, 0, {}, true},
      {obj("v", "dbo", 4), {}, 0, {}, true},
      {obj("p", "dbo", 16), {}, 0, {}, true},
      {obj("r", "dbo", 128), {}, 0, {}, true},
      {obj("u", "dbo", 1), {}, 0, {}, true},
      {obj("d", "dbo", 64), {}, 0, {}, false},
      {obj("tr", "dbo", 256), {}, 0, {}, false},
      {obj("sysobjects", "dbo", 2), {}, 0, {}, false},
      // Type.
      {obj("t", "dbo", 8), {}, 8, {}, true},
      {obj("v", "dbo", 4), {}, 8, {}, false},
      // Owner: exact, case counts.
      {obj("t", "dbo", 8), {}, 0, QStringLiteral("dbo"), true},
      {obj("t", "dbo", 8), {}, 0, QStringLiteral("DBO"), false},
      {obj("t", "ann", 8), {}, 0, QStringLiteral("dbo"), false},
      // All three.
      {obj("Orders", "ann", 4), QStringLiteral("ord*"), 4, QStringLiteral("ann"), true},
      {obj("Orders", "ann", 8), QStringLiteral("ord*"), 4, QStringLiteral("ann"), false},
      {obj("Items", "ann", 4), QStringLiteral("ord*"), 4, QStringLiteral("ann"), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(dbtools::MatchesSearchFilter(c.o, !c.pattern.isEmpty(), c.type != 0, !c.owner.isEmpty(), c.pattern,
                                           c.type, c.owner),
              c.listed)
        << c.o.Name.toStdString() << " " << c.o.Type << " " << c.owner.toStdString();
}

TEST(Attach, BrowserFileTypes) {
  // For mdf the list has no separate standard entry, so two types remain; another extension such
  // as dat is put in front of the standard ones and makes three.
  const auto standard = dbtools::AttachFileTypes(QStringLiteral("mdf"));
  ASSERT_EQ(standard.size(), 2);
  EXPECT_EQ(standard[0].Pattern, "*.mdf");
  EXPECT_EQ(standard[1].Pattern, "*.*");
  const auto other = dbtools::AttachFileTypes(QStringLiteral("dat"));
  ASSERT_EQ(other.size(), 3);
  EXPECT_EQ(other[0].Pattern, "*.dat");
  // The description must show the pattern as well, since that is the text that tells the user what
  // the entry lists.
  EXPECT_TRUE(other[0].Description.contains(QStringLiteral("*.dat")));
  EXPECT_EQ(other[1].Pattern, "*.Mdf");
  EXPECT_EQ(other[2].Pattern, "*.*");
}

} // namespace
