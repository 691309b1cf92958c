// Statement templates from the columns and parameters they are given: the
// WHERE block with and without key columns, the column lists of INSERT and
// UPDATE, and EXECUTE with and without parameters.

#include "StatementTemplates.h"
#include "mainMod.h"

#include <gtest/gtest.h>

namespace {

using namespace StatementTemplates;

const QString O = QStringLiteral("[dbo].[t]");

QString none() { return mainMod::GetText(1309); }
QString keys() { return QStringLiteral("\r\n\t-- ") + mainMod::GetText(1308) + QStringLiteral("\r\n\t"); }

TEST(StatementTemplates, WhereBlocksAndColumnLists) {
  const TemplateColumn a{QStringLiteral("a"), QStringLiteral("int"), true, true, true};
  const TemplateColumn b{QStringLiteral("b]x"), QStringLiteral("varchar ( 50 ) "), true, true, true};
  const TemplateColumn id{QStringLiteral("id"), QStringLiteral("int"), false, false, true};
  const TemplateColumn plain{QStringLiteral("c"), QStringLiteral("int"), false, true, true};
  const QString twoKeys = keys() + QStringLiteral(" ( [dbo].[t].[a] = ? <int > ) \r\n\t AND  ( [dbo].[t].[b]]x] = ? <varchar ( 50 )  > ) ");
  const struct {
    const char *name;
    QString made, expected;
  } cases[] = {
      {"select without keys", Select(O, {id, plain}),
       QStringLiteral("SELECT [dbo].[t].[id] , [dbo].[t].[c] \r\n\tFROM [dbo].[t]\r\n\tWHERE ") + none() + QStringLiteral("\r\n")},
      {"delete without keys", Delete(O, {plain}), QStringLiteral("DELETE FROM [dbo].[t]\r\n\tWHERE ") + none() + QStringLiteral("\r\n")},
      {"update without keys", Update(O, {plain}),
       QStringLiteral("UPDATE [dbo].[t]\r\n\tSET [dbo].[t].[c] =  <int> \r\n\tWHERE") + none() + QStringLiteral("\r\n")},
      {"delete with two keys", Delete(O, {a, plain, b}), QStringLiteral("DELETE FROM [dbo].[t]\r\n\tWHERE ") + twoKeys + QStringLiteral("\r\n")},
      {"insert of a table leaves out what cannot be written", Insert(O, {id, a, plain}, false),
       QStringLiteral("INSERT INTO [dbo].[t]\r\n\t( [dbo].[t].[a] , [dbo].[t].[c]  )\r\n\t VALUES (  <int> \r\n\t,  <int>  )\r\n")},
      {"insert of a view", Insert(O, {a, plain}, true),
       QStringLiteral("INSERT INTO [dbo].[t]\r\n\t( [dbo].[t].[a] , [dbo].[t].[c]  )\r\n\t VALUES (  <int> \r\n\t\t,  <int>  )\r\n")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.made.toStdString(), c.expected.toStdString()) << c.name;
}

TEST(StatementTemplates, ExecuteWithoutParameters) {
  const QString made = Execute(QStringLiteral("Sales"), QStringLiteral("dbo"), QStringLiteral("p"),
                               {{QStringLiteral("@RET_VALUE"), QStringLiteral("int"), 4}});
  const QString expected =
      QStringLiteral("-- ") +
      mainMod::ReplaceTokens(mainMod::GetText(1310), {QStringLiteral("1%")}, {QStringLiteral("[Sales].[dbo].[p]")}) +
      QStringLiteral("\r\nDECLARE @RET_VALUE int\r\n\r\n-- ") + mainMod::GetText(1312) +
      QStringLiteral("\r\nEXECUTE @RET_VALUE = [dbo].[p] \r\n\r\nDECLARE @PrnLine nvarchar(4000)\r\n"
                     "PRINT '") + mainMod::GetText(512) +
      QStringLiteral("  :  [Sales].[dbo].[p]'\r\nSET @PrnLine = '") + mainMod::GetText(2097) +
      QStringLiteral(": : ' + CONVERT(nvarchar, @RET_VALUE )\r\nPRINT @PrnLine\r\n\r\n");
  EXPECT_EQ(made.toStdString(), expected.toStdString());
}

} // namespace
