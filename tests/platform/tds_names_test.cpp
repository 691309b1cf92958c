// Server names to addresses, and the one quoting function for names and text.

#include "SqlQuote.h"
#include "TdsServerName.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char *typed;
  const char *openName;  // what dbopen gets
  bool local;
};

class ServerNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ServerNameTest, Resolves) {
  const NameCase c = GetParam();
  // "builder" is this computer; "prod" is a freetds.conf section.
  const auto configured = [](const QString &n) { return n.compare(QLatin1String("prod"), Qt::CaseInsensitive) == 0; };
  const tds::ServerAddress a = tds::resolveServerName(QString::fromUtf8(c.typed), QStringLiteral("builder.example.org"), configured);
  EXPECT_EQ(a.openName(), QString::fromUtf8(c.openName)) << c.typed;
  EXPECT_EQ(a.local, c.local) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ServerNameTest,
    testing::Values(NameCase{"(Local)", "127.0.0.1:1433", true}, NameCase{"(local)", "127.0.0.1:1433", true},
                    NameCase{".", "127.0.0.1:1433", true}, NameCase{"localhost", "127.0.0.1:1433", true},
                    NameCase{"BUILDER", "127.0.0.1:1433", true}, NameCase{"builder.example.org", "127.0.0.1:1433", true},
                    NameCase{"(Local),1500", "127.0.0.1:1500", true}, NameCase{" db1 , 2433 ", "db1:2433", false},
                    NameCase{"prod", "prod", false}, NameCase{"PROD", "PROD", false},
                    // an explicit port wins over the configured section
                    NameCase{"prod,1444", "prod:1444", false}, NameCase{"sql.example.com", "sql.example.com:1433", false},
                    NameCase{"10.0.0.7", "10.0.0.7:1433", false}));

TEST(FreetdsConfig, SectionsWithoutGlobal) {
  const QString text = QStringLiteral("[global]\n  tds version = 7.0\n# [commented]\n[prod]\n host = x\n [ test one ]\n");
  EXPECT_EQ(tds::parseFreetdsConfigSections(text), (QStringList{QStringLiteral("prod"), QStringLiteral("test one")}));
}

TEST(Quoting, NamesStayOneIdentifier) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"Orders", "[Orders]"},
      {"a]b", "[a]]b]"},
      {"]]", "[]]]]]"},
      {"x]; DROP TABLE t; --", "[x]]; DROP TABLE t; --]"},
      {"it's", "[it's]"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(tds::quoteName(QString::fromUtf8(c.in)).text(), QString::fromUtf8(c.out)) << c.in;
  EXPECT_EQ(tds::quoteOwnerName(QStringLiteral("dbo"), QStringLiteral("a]b")).text(), QStringLiteral("[dbo].[a]]b]"));
  EXPECT_EQ(tds::quoteOwnerName(QString(), QStringLiteral("t")).text(), QStringLiteral("[t]"));
}

TEST(Quoting, LiteralsStayOneLiteral) {
  EXPECT_EQ(tds::quoteLiteral(QStringLiteral("O'Brien")).text(), QStringLiteral("N'O''Brien'"));
  EXPECT_EQ(tds::quoteLiteral(QStringLiteral("'; DROP TABLE t; --")).text(), QStringLiteral("N'''; DROP TABLE t; --'"));
  EXPECT_EQ(tds::quoteLiteral(QString()).text(), QStringLiteral("N''"));
}

} // namespace
