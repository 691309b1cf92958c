// The script that calls a stored procedure, as the object browser's template
// (placeholders) and as the execute-procedure window runs it (values): every
// kind of parameter declared in full, text values as literals, numbers as
// numbers, inputs left empty to their defaults, and what cannot be written
// refused before anything is sent.

#include "DmoError.h"
#include "ProcedureScript.h"
#include "mainMod.h"

#include <gtest/gtest.h>

namespace {

using ProcedureScript::Parameter;
using ProcedureScript::Values;

// Fetches the text when it is called, so the expected scripts follow the text table in use instead
// of repeating its wording.
QString t(int id) { return mainMod::GetText(id); }

// char, int, decimal and nvarchar inputs, an input-output decimal and an output nvarchar.
QList<Parameter> parameters(const QStringList &values, const QStringList &types) {
  const char *names[] = {"@RET_VALUE", "@code", "@qty", "@price", "@note", "@total", "@label"};
  // The codes match the names by position: 4 is the return value, 1 an input, 3 an input that is
  // also an output, and 2 an output. Only 3 and 2 get OUTPUT in the EXECUTE line and a PRINT
  // afterwards.
  const int directions[] = {4, 1, 1, 1, 1, 3, 2};
  QList<Parameter> out;
  // Runs over the fixed seven names. QStringList::value() gives an empty string past the end, so
  // an empty list of values makes seven parameters without a value.
  for (int i = 0; i < 7; ++i)
    out.append({QLatin1String(names[i]), types.value(i), directions[i], values.value(i)});
  return out;
}

// The procedure is called p]x. A closing bracket inside a bracketed name is doubled, otherwise the
// name would end at it.
const QString kObject = QStringLiteral("[Sales].[dbo].[p]]x]");

// The tail that both scripts share: it prints the return value and then each output. The outputs
// go through isnull because joining NULL to a text in T-SQL normally gives NULL, and the whole
// line would be lost.
QString printPart() {
  return QStringLiteral("DECLARE @PrnLine nvarchar(4000)\r\n"
                        "PRINT '") + t(512) + QStringLiteral("  :  ") + kObject + QStringLiteral("'\r\n"
                        "SET @PrnLine = '") + t(2097) + QStringLiteral(": : ' + CONVERT(nvarchar, @RET_VALUE )\r\n"
                        "PRINT @PrnLine\r\n"
                        "Print '") + t(2098) + QStringLiteral("'\r\n"
                        "SET @PrnLine = '@total = ' + isnull( CONVERT(nvarchar(4000), @total ), '<NULL>' )\r\n"
                        "PRINT @PrnLine\r\n"
                        "SET @PrnLine = '@label = ' + isnull( CONVERT(nvarchar(4000), @label ), '<NULL>' )\r\n"
                        "PRINT @PrnLine");
}

// Lengths and precisions have to be kept: T-SQL takes a variable declared as plain char to be one
// character long, and a plain decimal has no decimals, so values would be cut or rounded.
const QString kDeclares = QStringLiteral("DECLARE @RET_VALUE int\r\n"
                                         "DECLARE @code char(3)\r\n"
                                         "DECLARE @qty int\r\n"
                                         "DECLARE @price decimal(9,2)\r\n"
                                         "DECLARE @note nvarchar(40)\r\n"
                                         "DECLARE @total decimal(12,4)\r\n"
                                         "DECLARE @label nvarchar(4000)\r\n");

TEST(ProcedureScript, EveryKindOfParameterInBothScripts) {
  // One parameter for each rule. AB'C becomes N'AB''C', 12 stays bare and <null> becomes NULL. The
  // empty @price gets no SET and is passed as DEFAULT. The empty @total gets no SET either, but is
  // still passed as a variable, since OUTPUT needs one to write to.
  const QString given =
      ProcedureScript::Build(QStringLiteral("Sales"), QStringLiteral("dbo"), QStringLiteral("p]x"),
                             parameters({QString(), QStringLiteral("AB'C"), QStringLiteral("12"), QString(),
                                         QStringLiteral("<null>"), QString(), QString()},
                                        {"int", "char(3)", "int", "decimal(9,2)", "nvarchar(40)", "decimal(12,4)",
                                         "nvarchar(4000)"}),
                             Values::Given)
          .text();
  // Compared as std::string so that a failure prints both scripts as readable text.
  EXPECT_EQ(given.toStdString(),
            (kDeclares +
             QStringLiteral("SET @code = N'AB''C'\r\n"
                            "SET @qty = 12\r\n"
                            "SET @note = NULL\r\n"
                            "EXECUTE @RET_VALUE = [dbo].[p]]x] @code, @qty, DEFAULT, @note, @total OUTPUT, @label OUTPUT\r\n"
                            "\r\n") +
             printPart())
                .toStdString());

  // The template takes the types as the catalog lists them, and leaves the values to the user.
  const QString placeholders =
      ProcedureScript::Build(QStringLiteral("Sales"), QStringLiteral("dbo"), QStringLiteral("p]x"),
                             parameters({}, {"int", "char ( 3 )", "int", "decimal ( 9 , 2 )", "nvarchar ( 40 )",
                                             "decimal(12,4)", "nvarchar ( 4000 )"}),
                             Values::Placeholders)
          .text();
  // Spaces within a type are dropped, so "decimal ( 9 , 2 )" is written as decimal(9,2). Every
  // parameter but the return value gets a line to fill in, with its type as a trailing comment.
  // For that reason EXECUTE names @price here, where the script with values passes DEFAULT.
  EXPECT_EQ(placeholders.toStdString(),
            (QStringLiteral("-- ") + mainMod::ReplaceTokens(t(1310), {QStringLiteral("1%")}, {kObject}) +
             QStringLiteral("\r\n") + kDeclares + QStringLiteral("\r\n-- ") + t(1311) +
             QStringLiteral("\r\n"
                            "SET @code = < ? >\t-- char(3)\r\n"
                            "SET @qty = < ? >\t-- int\r\n"
                            "SET @price = < ? >\t-- decimal(9,2)\r\n"
                            "SET @note = < ? >\t-- nvarchar(40)\r\n"
                            "SET @total = < ? >\t-- decimal(12,4) { OUTPUT }\r\n"
                            "SET @label = < ? >\t-- nvarchar(4000) { OUTPUT }\r\n"
                            "\r\n\r\n-- ") +
             t(1312) +
             QStringLiteral("\r\nEXECUTE @RET_VALUE = [dbo].[p]]x] @code, @qty, @price, @note, @total OUTPUT, "
                            "@label OUTPUT\r\n\r\n") +
             printPart() + QStringLiteral("\r\n\r\n"))
                .toStdString());
}

// Each case spoils one field of an otherwise valid list, so the refusal can come only from that
// field.
TEST(ProcedureScript, WhatCannotBeWrittenIsRefused) {
  const QStringList types{"int", "char(3)", "int", "decimal(9,2)", "nvarchar(40)", "decimal(12,4)", "nvarchar(4000)"};
  struct Case {
    const char *what;
    QList<Parameter> params;
    const char *named; // in the error's text
  };
  // Starts from the seven parameters without values and replaces the value of one. An empty type
  // or name means "keep the usual one". Index 0 is the return value, so 2 is @qty and 3 is @price.
  auto with = [&](int i, const QString &value, const QString &type = QString(), const QString &name = QString()) {
    QList<Parameter> p = parameters({}, types);
    p[i].value = value;
    if (!type.isEmpty())
      p[i].type = type;
    if (!name.isEmpty())
      p[i].name = name;
    return p;
  };
  // Numbers, types and variable names go into the script without quotes, so surplus text in them
  // would become statements of its own. Text values need no such case because they are written as
  // literals.
  const Case cases[] = {
      {"a number parameter given words", with(2, QStringLiteral("12; DROP TABLE x")), "@qty"},
      {"a decimal given two points", with(3, QStringLiteral("1.2.3")), "@price"},
      {"a type that is more than a type", with(1, QString(), QStringLiteral("int) DROP TABLE x --")), "@code"},
      {"a name that is no variable", with(1, QString(), QString(), QStringLiteral("@a b")), "@a b"},
  };
  for (const Case &c : cases) {
    try {
      ProcedureScript::Build(QStringLiteral("Sales"), QStringLiteral("dbo"), QStringLiteral("p"), c.params,
                             Values::Given);
      // Reached only if Build returns normally, which means the bad parameter was accepted.
      ADD_FAILURE() << c.what;
    } catch (const SQLDMO::Error &e) {
      EXPECT_EQ(e.Number(), SQLDMO::kErrInvalidArgument) << c.what;
      // The message has to name the parameter, so that the user can tell which of several fields
      // to correct.
      EXPECT_TRUE(e.Description().contains(QLatin1String(c.named))) << c.what << ": " << e.Description().toStdString();
    }
  }
  // Numbers as T-SQL writes them, and a binary constant, are taken as they stand.
  for (const char *n : {"-3.5", ".5", "1E3", "0x1F"}) {
    const QString script = ProcedureScript::Build(QStringLiteral("Sales"), QStringLiteral("dbo"), QStringLiteral("p"),
                                                  with(3, QLatin1String(n)), Values::Given)
                               .text();
    // The line end is part of the searched text. Without it, a number followed by something else
    // would pass as well.
    EXPECT_TRUE(script.contains(QStringLiteral("SET @price = ") + QLatin1String(n) + QStringLiteral("\r\n"))) << n;
  }
}

} // namespace
