// SQL text can be made only from code constants, quoting, numbers and
// templates: plain text does not turn into it and does not join it.

#include "AdoConnection.h"
#include "AdoRecordset.h"
#include "SQLServer.h"
#include "SqlQuote.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

template <class A, class B>
concept Joinable = requires(A a, B b) { a + b; };

using tds::Sql;

// User text never becomes SQL by itself, and never joins it.
static_assert(!std::is_constructible_v<Sql, QString>);
static_assert(!std::is_constructible_v<Sql, const char *>);
static_assert(!std::is_convertible_v<QString, Sql>);
static_assert(!std::is_convertible_v<Sql, QString>);
static_assert(!Joinable<Sql, QString>);
static_assert(!Joinable<QString, Sql>);
static_assert(!Joinable<Sql, const char *>);
static_assert(!Joinable<Sql, tds::EscapedText>);
static_assert(Joinable<Sql, Sql>);
static_assert(!std::is_convertible_v<tds::EscapedText, Sql>);

// The members that run statements take SQL text only.
static_assert(!std::is_invocable_v<decltype(&SQLDMO::SQLServer::ExecuteImmediate), SQLDMO::SQLServer &, QString, int, int>);
static_assert(!std::is_invocable_v<decltype(&SQLDMO::SQLServer::ExecuteWithResults), SQLDMO::SQLServer &, QString, int>);
static_assert(!std::is_invocable_v<decltype(&SQLDMO::Database::ExecuteImmediate), SQLDMO::Database &, QString, int, int>);
static_assert(!std::is_invocable_v<decltype(&SQLDMO::Database::ExecuteWithResults), SQLDMO::Database &, QString, int>);
static_assert(!std::is_invocable_v<decltype(&ADODB::Connection::Execute), ADODB::Connection &, QString, int *, int>);
static_assert(!std::is_invocable_v<decltype(&ADODB::Recordset::Open), ADODB::Recordset &, QString, ADODB::ConnectionPtr,
                                   int, int, int>);
static_assert(std::is_invocable_v<decltype(&SQLDMO::SQLServer::ExecuteImmediate), SQLDMO::SQLServer &, Sql, int, int>);

TEST(SqlText, PiecesJoinInOrder) {
  const struct {
    Sql sql;
    const char *text;
  } cases[] = {
      {"KILL "_sql + Sql::number(-42), "KILL -42"},
      {Sql::join({tds::quoteName(QStringLiteral("a")), tds::quoteLiteral(QStringLiteral("b")), "c"_sql}, ", "_sql),
       "[a], N'b', c"},
      {Sql::join({}, ", "_sql), ""},
      {tds::quoteText(tds::escapeLiteral(QStringLiteral("it's"))), "'it''s'"},
      {tds::quoteText(tds::escapeLiteral(QString())), ""},
      {("SELECT "_sql + "\u00e8"_sql).left(8), "SELECT \u00e8"},
      {Sql::fromUserBatch(QStringLiteral("SELECT 1 -- mine")), "SELECT 1 -- mine"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.sql.text(), QString::fromUtf8(c.text)) << c.text;
}

} // namespace
