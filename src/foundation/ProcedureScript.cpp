/*
 * Turns a parameter list into the text of a T-SQL batch, one line per list entry, joined at the
 * end. Build drives it: type() checks and rewrites the declared types, variable() the names,
 * value() what was typed, and text() the strings that are printed. Whatever comes from outside
 * passes through one of these or a tds quoting function before it joins the script. Anything that
 * cannot be written is refused by an exception, so a caller gets a whole script or none. Nothing
 * is sent to a server here.
 */
#include "ProcedureScript.h"

#include "DmoError.h"
#include "SqlQuote.h"
#include "mainMod.h"

#include <QRegularExpression>

namespace ProcedureScript {

namespace {

// Compared without regard to case, and different from an empty value, which means that no value
// was given. A text parameter therefore cannot be sent these six characters as its value.
const QString kNull = QStringLiteral("<NULL>");

[[noreturn]] void refuse(const QString &text) { throw SQLDMO::Error(SQLDMO::kErrInvalidArgument, text); }

// A variable name cannot be bracketed in T-SQL, so there is no way to quote an odd one: it has to
// be a plain word starting with "@" or it is refused.
tds::Sql variable(const QString &name) {
  const auto word = tds::plainWord(name);
  if (!word || !name.startsWith(QLatin1Char('@')))
    refuse(QStringLiteral("'%1' is not a parameter name").arg(name));
  return *word;
}

// A declared type: its name (bracketed when it is no plain word) and its
// length, or precision and scale, in parentheses.
struct Type {
  tds::Sql sql;
  // The bare type name in lower case, which takesNumber looks up; sql keeps the spelling of the
  // declaration.
  QString base;
};

// Takes the declaration apart and writes it anew instead of copying it. "varchar ( 20 )" becomes
// varchar(20) with base "varchar", and "decimal(9,2)" keeps both numbers. The pattern has to cover
// the whole text, so a second word or anything after the closing parenthesis is refused.
Type type(const QString &text, const QString &parameter) {
  static const QRegularExpression re(
      QStringLiteral("^\\s*([^\\s(){}]+)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?\\s*\\z"));
  const auto m = re.match(text);
  if (!m.hasMatch())
    refuse(QStringLiteral("The type of %1 cannot be declared: %2").arg(parameter, text));
  Type t;
  t.base = m.captured(1).toLower();
  const auto word = tds::plainWord(m.captured(1));
  t.sql = word ? *word : tds::quoteName(m.captured(1));
  if (m.capturedLength(2) > 0) {
    QList<tds::Sql> sizes{tds::Sql::number(m.captured(2).toLongLong())};
    if (m.capturedLength(3) > 0)
      sizes << tds::Sql::number(m.captured(3).toLongLong());
    t.sql += "("_sql + tds::Sql::join(sizes, ","_sql) + ")"_sql;
  }
  return t;
}

// The types whose value is written without quotes. Types not listed, such as text, dates and the
// user's own, get a quoted literal that the server converts; it would not convert one to binary or
// varbinary by itself, so these are listed too.
bool takesNumber(const QString &base) {
  static const QStringList numbers = {
      QStringLiteral("bit"),   QStringLiteral("tinyint"), QStringLiteral("smallint"),   QStringLiteral("int"),
      QStringLiteral("bigint"), QStringLiteral("decimal"), QStringLiteral("numeric"),   QStringLiteral("money"),
      QStringLiteral("smallmoney"), QStringLiteral("float"), QStringLiteral("real"),    QStringLiteral("binary"),
      QStringLiteral("varbinary"), QStringLiteral("image"),  QStringLiteral("timestamp")};
  return numbers.contains(base);
}

// The value as the SET writes it.
tds::Sql value(const Parameter &p, const Type &t) {
  // Tested before the type, so a parameter of any type can be set to NULL.
  if (p.value.compare(kNull, Qt::CaseInsensitive) == 0)
    return "NULL"_sql;
  // Text goes in exactly as typed, blanks at its ends included; only numbers are trimmed.
  if (!takesNumber(t.base))
    return tds::quoteLiteral(p.value);
  const auto number = tds::numberConstant(p.value.trimmed());
  if (!number)
    refuse(QStringLiteral("The value of %1 is not a number: %2").arg(p.name, p.value));
  return *number;
}

// For the messages of the PRINT lines. They hold object and parameter names, so apostrophes are
// escaped before the quotes go round the text.
tds::Sql text(const QString &s) { return tds::quoteText(tds::escapeLiteral(s)); }

} // namespace

tds::Sql Build(const QString &database, const QString &owner, const QString &name, const QList<Parameter> &parameters,
               Values values) {
  // Without even a return status there is nothing to call; the caller gets an empty script and no
  // error.
  if (parameters.isEmpty())
    return tds::Sql();
  const bool placeholders = values == Values::Placeholders;
  const tds::Sql object = tds::quoteOwnerName(owner, name);
  // Only for comments and PRINT texts. The EXECUTE names the object without its database, so the
  // script has to run in the procedure's own database.
  const QString shownObject = tds::quoteName(database).text() + QLatin1Char('.') + object.text();
  const tds::Sql ret = variable(parameters.first().name);
  const QList<Parameter> params = parameters.mid(1);
  // Runs parallel to params: types[i] belongs to params[i]. All are parsed before the first line
  // is written.
  QList<Type> types;
  for (const Parameter &p : params)
    types << type(p.type, p.name);

  QList<tds::Sql> lines;
  if (placeholders)
    lines << tds::lineComment(mainMod::ReplaceTokens(mainMod::GetText(1310), {QStringLiteral("1%")}, {shownObject}));
  lines << "DECLARE "_sql + ret + " "_sql + type(parameters.first().type, parameters.first().name).sql;
  for (int i = 0; i < params.size(); ++i)
    lines << "DECLARE "_sql + variable(params[i].name) + " "_sql + types[i].sql;

  // The placeholder "< ? >" is no valid T-SQL on purpose: a line not completed fails instead of
  // passing a wrong value. The comment behind it shows the type and whether the parameter is an
  // output.
  if (placeholders) {
    lines << tds::Sql();
    if (!params.isEmpty()) {
      lines << tds::lineComment(mainMod::GetText(1311));
      for (int i = 0; i < params.size(); ++i)
        lines << "SET "_sql + variable(params[i].name) + " = < ? >\t"_sql +
                     tds::lineComment(types[i].sql.text() +
                                      (params[i].direction != 1 ? QStringLiteral(" { OUTPUT }") : QString()));
      lines << tds::Sql() << tds::Sql();
    }
    lines << tds::lineComment(mainMod::GetText(1312));
  } else {
    // A variable without a SET stays NULL. That suits an output; an empty input never uses its
    // variable, as it is passed as DEFAULT below.
    for (int i = 0; i < params.size(); ++i)
      if (!params[i].value.isEmpty())
        lines << "SET "_sql + variable(params[i].name) + " = "_sql + value(params[i], types[i]);
  }

  // An input left empty takes the procedure's default.
  QList<tds::Sql> args;
  bool outputs = false;
  // Arguments are passed by position, so none may be left out. With @a = 5, @b empty and @c an
  // output, the list is "@a, DEFAULT, @c OUTPUT".
  for (const Parameter &p : params) {
    if (p.direction != 1) {
      args << variable(p.name) + " OUTPUT"_sql;
      outputs = outputs || p.direction == 2 || p.direction == 3;
    } else {
      args << (placeholders || !p.value.isEmpty() ? variable(p.name) : "DEFAULT"_sql);
    }
  }
  lines << "EXECUTE "_sql + ret + " = "_sql + object + " "_sql + tds::Sql::join(args, ", "_sql);
  lines << tds::Sql();
  lines << "DECLARE @PrnLine nvarchar(4000)"_sql;
  lines << "PRINT "_sql + text(mainMod::GetText(512) + QStringLiteral("  :  ") + shownObject);
  // CONVERT to nvarchar without a length gives up to 30 characters, enough for an integer status.
  lines << "SET @PrnLine = "_sql + text(mainMod::GetText(2097) + QStringLiteral(": : ")) + " + CONVERT(nvarchar, "_sql +
               ret + " )"_sql;
  lines << "PRINT @PrnLine"_sql;
  if (outputs)
    lines << "Print "_sql + text(mainMod::GetText(2098));
  // Joining NULL to a string gives NULL, which would lose the parameter's name as well; isnull
  // puts a readable text in its place.
  for (const Parameter &p : params) {
    if (p.direction != 2 && p.direction != 3)
      continue;
    // A decimal converts to text at its own scale: nothing is rounded.
    lines << "SET @PrnLine = "_sql + text(p.name + QStringLiteral(" = ")) + " + isnull( CONVERT(nvarchar(4000), "_sql +
                 variable(p.name) + " ), '<NULL>' )"_sql;
    lines << "PRINT @PrnLine"_sql;
  }
  if (placeholders)
    lines << tds::Sql() << tds::Sql();
  // The empty entries added above come out as blank lines.
  return tds::Sql::join(lines, "\r\n"_sql);
}

} // namespace ProcedureScript
