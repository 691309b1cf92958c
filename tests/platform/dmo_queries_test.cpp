// The catalog queries load from the resources and take their arguments only
// as quoted names, literals and numbers.

#include "DmoError.h"
#include "DmoSqlTemplate.h"

#include <QDate>
#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QStringList queryNames() {
  SQLDMO::queryText(QStringLiteral("databases")); // registers the resources
  QStringList names;
  QDirIterator it(QStringLiteral(":/septima/dmo/sql"));
  while (it.hasNext()) {
    it.next();
    names << it.fileInfo().completeBaseName();
  }
  names.sort();
  return names;
}

TEST(CatalogQueries, EveryResourceFillsCompletely) {
  const QStringList names = queryNames();
  ASSERT_GE(names.size(), 20);
  static const QRegularExpression placeholder(QStringLiteral("\\{(['#]?)(\\w+)'?\\}"));
  for (const QString &name : names) {
    const tds::Sql text = SQLDMO::queryText(name);
    ASSERT_FALSE(text.text().trimmed().isEmpty()) << name.toStdString();
    SQLDMO::SqlArgs args;
    auto it = placeholder.globalMatch(text.text());
    while (it.hasNext()) {
      const auto m = it.next();
      args.insert(m.captured(2), m.captured(1) == QLatin1String("#") ? QVariant(7) : QVariant(QStringLiteral("x]'y")));
    }
    const tds::Sql sql = SQLDMO::fillQuery(text, args);
    EXPECT_FALSE(placeholder.match(sql.text()).hasMatch()) << name.toStdString();
  }
}

TEST(CatalogQueries, HostileArgumentsStayInsideTheirToken) {
  const QString hostile = QStringLiteral("a]; DROP TABLE t; --'x%1.");
  const tds::Sql sql = SQLDMO::fillQuery("SELECT * FROM {db}.dbo.t WHERE n = {'name'} AND id = {#id}"_sql,
                                         {{QStringLiteral("db"), hostile}, {QStringLiteral("name"), hostile},
                                          {QStringLiteral("id"), 12}});
  EXPECT_EQ(sql.text(),
            QStringLiteral("SELECT * FROM [a]]; DROP TABLE t; --'x%1.].dbo.t WHERE n = N'a]; DROP TABLE t; --''x%1.' AND id = 12"));
}

// A number placeholder takes whole numbers only: anything else is an error,
// never a number of its own making.
TEST(CatalogQueries, NumberPlaceholdersTakeWholeNumbersOnly) {
  const struct {
    QVariant value;
    const char *written; // nullptr: an error
  } cases[] = {
      {QVariant(42), "42"},
      {QVariant(qint64(-9000000000)), "-9000000000"},
      {QVariant(QStringLiteral("17")), "17"},
      {QVariant(3.0), "3"},
      {QVariant(true), "1"},
      {QVariant(QStringLiteral("1; DROP TABLE t")), nullptr},
      {QVariant(QStringLiteral("")), nullptr},
      {QVariant(QStringLiteral("12abc")), nullptr},
      {QVariant(QStringLiteral("1.5")), nullptr},
      {QVariant(1.5), nullptr},
      {QVariant(qQNaN()), nullptr},
      {QVariant(QDate(2024, 1, 1)), nullptr},
      {QVariant(), nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    const tds::Sql text = "KILL {#spid}"_sql;
    if (c.written) {
      EXPECT_EQ(SQLDMO::fillQuery(text, {{QStringLiteral("spid"), c.value}}).text(), QStringLiteral("KILL ") + QLatin1String(c.written));
      continue;
    }
    try {
      SQLDMO::fillQuery(text, {{QStringLiteral("spid"), c.value}});
      ADD_FAILURE() << "no error";
    } catch (const SQLDMO::Error &e) {
      EXPECT_EQ(e.Number(), SQLDMO::kErrInvalidArgument);
      EXPECT_TRUE(e.Description().contains(QLatin1String("spid")));
    }
  }
}

TEST(CatalogQueries, MissingArgumentOrQueryIsAnError) {
  try {
    SQLDMO::fillQuery("SELECT {'a'}"_sql, {});
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_TRUE(e.Description().contains(QLatin1String("a")));
  }
  EXPECT_THROW(SQLDMO::queryText(QStringLiteral("no_such_query")), SQLDMO::Error);
}

} // namespace
