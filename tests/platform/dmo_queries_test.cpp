// The catalog queries load from the resources and take their arguments only
// as quoted names, literals and numbers.

#include "DmoError.h"
#include "DmoSqlTemplate.h"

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
    const QString text = SQLDMO::queryText(name);
    ASSERT_FALSE(text.trimmed().isEmpty()) << name.toStdString();
    SQLDMO::SqlArgs args;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      args.insert(m.captured(2), m.captured(1) == QLatin1String("#") ? QVariant(7) : QVariant(QStringLiteral("x]'y")));
    }
    const QString sql = SQLDMO::fillQuery(text, args);
    EXPECT_FALSE(placeholder.match(sql).hasMatch()) << name.toStdString();
  }
}

TEST(CatalogQueries, HostileArgumentsStayInsideTheirToken) {
  const QString hostile = QStringLiteral("a]; DROP TABLE t; --'x");
  const QString sql = SQLDMO::fillQuery(QStringLiteral("SELECT * FROM {db}.dbo.t WHERE n = {'name'} AND id = {#id}"),
                                        {{QStringLiteral("db"), hostile}, {QStringLiteral("name"), hostile},
                                         {QStringLiteral("id"), QStringLiteral("1; DROP TABLE t")}});
  EXPECT_EQ(sql, QStringLiteral("SELECT * FROM [a]]; DROP TABLE t; --'x].dbo.t WHERE n = N'a]; DROP TABLE t; --''x' AND id = 0"));
}

TEST(CatalogQueries, MissingArgumentOrQueryIsAnError) {
  try {
    SQLDMO::fillQuery(QStringLiteral("SELECT {'a'}"), {});
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_TRUE(e.Description().contains(QLatin1String("a")));
  }
  EXPECT_THROW(SQLDMO::queryText(QStringLiteral("no_such_query")), SQLDMO::Error);
}

} // namespace
