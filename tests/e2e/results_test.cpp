// Every column type through the results object, the arrays and the
// data-access recordsets.

#include "AdoRecordset.h"
#include "ServerFixture.h"
#include "adoBas.h"
#include "gServer.h"
#include "mainModServer.h"

#include <QDateTime>

namespace {

struct ResultsTag {};
using Results = e2e::ServerSuite<ResultsTag>;

const tds::Sql kEveryType =
    "SELECT CONVERT(varchar(10), 'abc') AS vc, CONVERT(nvarchar(10), N'\u00e8\u00e9') AS nv, CONVERT(char(4), 'xy') AS ch,"
    " CONVERT(int, 42) AS i, CONVERT(smallint, 7) AS si, CONVERT(tinyint, 255) AS ti,"
    " CONVERT(numeric(10,0), 12) AS n0, CONVERT(numeric(10,2), 12.34) AS n2, CONVERT(decimal(18,4), 1.2346) AS d4,"
    " CONVERT(money, 19.99) AS m, CONVERT(real, 1.5) AS r, CONVERT(float, 2.25) AS f,"
    " CONVERT(datetime, '2024-02-29 13:45:10.250') AS dt, CONVERT(smalldatetime, '2024-02-29 13:45') AS sdt,"
    " CONVERT(binary(3), 0x00FF10) AS bin, CONVERT(bit, 1) AS b,"
    " CONVERT(uniqueidentifier, '6F9619FF-8B86-D011-B42D-00C04FC964FF') AS g, CONVERT(int, NULL) AS nul"_sql;

TEST_F(Results, EveryColumnTypeThroughTheResultsObject) {
  auto s = server().connect();
  const auto qr = s->ExecuteWithResults(kEveryType);
  ASSERT_EQ(qr->ResultSets(), 1);
  ASSERT_EQ(qr->Rows(), 1);
  const int odbc[] = {12, -9, 1, 4, 5, -6, 2, 2, 3, 3, 7, 8, 93, 93, -2, -7, -11, 4};
  ASSERT_EQ(qr->Columns(), int(std::size(odbc)));
  for (int c = 1; c <= qr->Columns(); ++c)
    EXPECT_EQ(qr->ColumnType(c), odbc[c - 1]) << qr->ColumnName(c).toStdString();

  const mainMod::ResultArray a = mainMod::ResultsToArray(qr.get(), true);
  ASSERT_TRUE(a.isArray());
  EXPECT_EQ(a.at(0, 0).toString(), QStringLiteral("vc"));
  EXPECT_EQ(a.at(0, 1).toString(), QStringLiteral("abc"));
  EXPECT_EQ(a.at(1, 1).toString(), QString::fromUtf8("\u00e8\u00e9"));
  EXPECT_EQ(a.at(2, 1).toString(), QStringLiteral("xy  "));
  EXPECT_EQ(a.at(3, 1), QVariant(qint32(42)));
  EXPECT_EQ(a.at(5, 1), QVariant(qint32(255)));
  EXPECT_EQ(a.at(6, 1), QVariant(qint32(12)));
  EXPECT_DOUBLE_EQ(a.at(7, 1).toDouble(), 12.34);
  EXPECT_DOUBLE_EQ(a.at(8, 1).toDouble(), 1.2346);
  EXPECT_DOUBLE_EQ(a.at(9, 1).toDouble(), 19.99);
  EXPECT_DOUBLE_EQ(a.at(10, 1).toDouble(), 1.5);
  EXPECT_EQ(a.at(12, 1).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10, 250), Qt::UTC));
  EXPECT_EQ(a.at(13, 1).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45), Qt::UTC));
  EXPECT_EQ(a.at(14, 1), QVariant(QStringLiteral("00FF10")));
  EXPECT_EQ(a.at(15, 1), QVariant(true));
  EXPECT_EQ(a.at(16, 1).toString().toUpper(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
  EXPECT_FALSE(a.at(17, 1).isValid());

  // Several result sets, in order, empty ones included.
  const auto many = s->ExecuteWithResults("SELECT 1 AS a SELECT 2 AS a WHERE 1 = 0 SELECT 3 AS a, 4 AS b"_sql);
  ASSERT_EQ(many->ResultSets(), 3);
  const auto all = mainMod::AllResultsToArray(many.get(), false);
  EXPECT_EQ(all.columns(), 1);
  EXPECT_EQ(all.rows(), 2);
  EXPECT_EQ(all.at(0, 1).toInt(), 3);
}

TEST_F(Results, RecordsetsOverTheSameTypes) {
  mainMod::gSQLServer = server().connect();
  ADODB::ConnectionPtr conn;
  cErrMgr errors;
  ASSERT_FALSE(adoBas::OpenAdoConnection(conn, QStringLiteral("Initial Catalog='master';User Id= sa;"), &errors, 3, 30))
      << adoBas::FormatErrorStack(errors).toStdString();
  ADODB::Recordset rs;
  rs.Open(kEveryType, conn, ADODB::adOpenStatic, ADODB::adLockReadOnly, ADODB::adCmdText);
  EXPECT_EQ(rs.RecordCount(), 1);
  EXPECT_TRUE(rs.Supports(ADODB::adBookmark));
  const int ado[] = {200, 202, 129, 3, 2, 17, 131, 131, 131, 6, 4, 5, 135, 135, 128, 11, 72, 3};
  ASSERT_EQ(rs.FieldCount(), int(std::size(ado)));
  for (int i = 0; i < rs.FieldCount(); ++i)
    EXPECT_EQ(rs.Fields(i).Type, ado[i]) << rs.Fields(i).Name.toStdString();
  EXPECT_EQ(rs.Fields(QStringLiteral("i")).Value.toInt(), 42);
  EXPECT_FALSE(rs.Fields(QStringLiteral("nul")).Value.isValid());
  EXPECT_TRUE(rs.Fields(QStringLiteral("nul")).Attributes & ADODB::adFldIsNullable);

  ADODB::Recordset forward;
  forward.Open("SELECT 1 AS a UNION ALL SELECT 2"_sql, conn);
  EXPECT_EQ(forward.RecordCount(), -1);
  EXPECT_EQ(forward.GetString(2, 0, QStringLiteral("\t"), QStringLiteral("\r"), QStringLiteral("<NULL>")), QStringLiteral("1\r2\r"));
  EXPECT_TRUE(forward.Eof());

  // Errors: number and native number of the server, also in Errors.
  try {
    conn->Execute("SELECT * FROM no_such_table_e2e"_sql);
    FAIL() << "no error";
  } catch (const ADODB::Error &e) {
    EXPECT_EQ(e.NativeError(), 208);
  }
  ASSERT_GE(conn->Errors().Count(), 1);
  EXPECT_EQ(conn->Errors().Item(0).NativeError(), 208);

  // A database that does not exist: the open fails with the server's 4060.
  ADODB::ConnectionPtr bad;
  cErrMgr badErrors;
  EXPECT_TRUE(adoBas::OpenAdoConnection(bad, QStringLiteral("Initial Catalog='no_such_db_e2e';User Id= sa;"), &badErrors, 3, 30));
  EXPECT_TRUE(adoBas::FormatErrorStack(badErrors).contains(QLatin1String("4060"))) << adoBas::FormatErrorStack(badErrors).toStdString();
  mainMod::gSQLServer.reset();
}

// Table columns of the types one client type stands for: each keeps its own
// code, length, precision and scale.
TEST_F(Results, TableColumnsKeepTheirExactTypes) {
  auto s = server().connect();
  s->ExecuteImmediate(
      "CREATE TABLE tempdb.dbo.exact_types (c char(3) NOT NULL, nc nchar(2) NOT NULL, nv nvarchar(5) NULL,"
      " vnn varchar(7) NOT NULL, t text NULL, nt ntext NULL, b binary(2) NOT NULL, vb varbinary(4) NULL,"
      " ts timestamp NOT NULL, d decimal(12,3) NULL)"_sql);
  s->ExecuteImmediate(
      "INSERT INTO tempdb.dbo.exact_types (c, nc, nv, vnn, t, nt, b, vb, d) VALUES ('a', N'b', N'c', 'd', 'e', N'f', 0x01, 0x02, 1.5)"_sql);
  const auto qr = s->ExecuteWithResults("SELECT * FROM tempdb.dbo.exact_types"_sql);
  const struct {
    int odbc, ado, size;
  } want[] = {{1, 129, 3}, {-8, 130, 2}, {-9, 202, 5}, {12, 200, 7}, {-1, 201, -1},
              {-10, 203, -1}, {-2, 128, 2}, {-3, 204, 4}, {-2, 128, 8}, {3, 131, -1}};
  ASSERT_EQ(qr->Columns(), int(std::size(want)));
  for (int c = 1; c <= qr->Columns(); ++c)
    EXPECT_EQ(qr->ColumnType(c), want[c - 1].odbc) << qr->ColumnName(c).toStdString();
  EXPECT_EQ(qr->ColumnInfo(10).precision, 12);
  EXPECT_EQ(qr->ColumnInfo(10).scale, 3);
  EXPECT_EQ(qr->ColumnInfo(9).type, tds::SqlType::Timestamp);

  mainMod::gSQLServer = s;
  ADODB::ConnectionPtr conn;
  cErrMgr errors;
  ASSERT_FALSE(adoBas::OpenAdoConnection(conn, QStringLiteral("Initial Catalog='tempdb';User Id= sa;"), &errors, 3, 30))
      << adoBas::FormatErrorStack(errors).toStdString();
  ADODB::Recordset rs;
  rs.Open("SELECT * FROM dbo.exact_types"_sql, conn, ADODB::adOpenStatic, ADODB::adLockReadOnly, ADODB::adCmdText);
  ASSERT_EQ(rs.FieldCount(), int(std::size(want)));
  for (int i = 0; i < rs.FieldCount(); ++i) {
    EXPECT_EQ(rs.Fields(i).Type, want[i].ado) << rs.Fields(i).Name.toStdString();
    if (want[i].size >= 0)
      EXPECT_EQ(rs.Fields(i).DefinedSize, want[i].size) << rs.Fields(i).Name.toStdString();
  }
  EXPECT_EQ(rs.Fields(QStringLiteral("nt")).Value.toString(), QStringLiteral("f"));
  EXPECT_EQ(rs.Fields(QStringLiteral("d")).Precision, 12);
  EXPECT_EQ(rs.Fields(QStringLiteral("d")).NumericScale, 3);
  mainMod::gSQLServer.reset();
  s->ExecuteImmediate("DROP TABLE tempdb.dbo.exact_types"_sql);
}

} // namespace
