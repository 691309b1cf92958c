/*
 * Turns edits to rows shown from a one-table SELECT into T-SQL statements that write them back.
 * The SELECT is split into tokens and parsed to find its table, the catalog is read for that
 * table's columns and unique keys, and bind then maps result columns to table columns and picks a
 * key. bind must run before update, insert or remove, since they work from the mapping, key and
 * result types it stores. An update or delete names the row by its old values inside a
 * transaction, and the row count that comes back decides whether the call succeeds or throws.
 */
#include "AdoRowWriter.h"

#include "SqlQuote.h"

#include <QDateTime>

namespace ADODB {

namespace {

// ---------------------------------------------------------------- reading the statement

struct Token {
  // End is also the default kind, so a default-built token can serve as the end mark that parse
  // sees past the last token.
  enum Kind { Word, Name, Number, Text, Punct, End } kind = End;
  QString text; // a name without its brackets or quotes
};

// Splits the statement in one pass, dropping white space and comments. An unclosed name or string
// gives an empty list, which parse refuses because the first token is then not SELECT. "SELECT a
// FROM [my t]" gives the words SELECT, a and FROM, then a Name with the text my t.
QList<Token> tokenize(const QString &s) {
  QList<Token> out;
  int i = 0;
  const int n = int(s.size());
  while (i < n) {
    const QChar c = s[i];
    if (c.isSpace()) {
      ++i;
    } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
      while (i < n && s[i] != QLatin1Char('\n'))
        ++i;
    } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
      const int end = int(s.indexOf(QLatin1String("*/"), i + 2));
      i = end < 0 ? n : end + 2;
    } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
      QString name;
      ++i;
      for (;;) {
        if (i >= n)
          return {}; // unclosed: not a statement to write back through
        if (s[i] == close) {
          // A doubled closing mark stands for one such character inside the name: [a]]b] gives
          // a]b.
          if (i + 1 < n && s[i + 1] == close) {
            name += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        name += s[i++];
      }
      out.append({Token::Name, name});
    } else if (c == QLatin1Char('\'') || (c.toUpper() == QLatin1Char('N') && i + 1 < n && s[i + 1] == QLatin1Char('\''))) {
      // Steps over the opening quote, and over the N in N'...'. This branch has to come before the
      // one for words, or the N would become a word of its own.
      i += c == QLatin1Char('\'') ? 1 : 2;
      for (;;) {
        if (i >= n)
          return {};
        if (s[i] == QLatin1Char('\'')) {
          if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      // The string's text is dropped and only its place is kept, so a value such as 'a JOIN b'
      // cannot trip the keyword check in parse.
      out.append({Token::Text, QString()});
    } else if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#')) {
      const int start = i;
      while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('_') || s[i] == QLatin1Char('@') ||
                       s[i] == QLatin1Char('#') || s[i] == QLatin1Char('$')))
        ++i;
      out.append({Token::Word, s.mid(start, i - start)});
    } else if (c.isDigit()) {
      const int start = i;
      // Letters are taken too, so 0x1F or 1e5 stays one token.
      while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('.')))
        ++i;
      out.append({Token::Number, s.mid(start, i - start)});
    } else {
      out.append({Token::Punct, QString(c)});
      ++i;
    }
  }
  return out;
}

// A bracketed name does not match, because its kind is Name: a column written [from] is not taken
// for the keyword.
bool isWord(const Token &t, const char *word) {
  return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isPunct(const Token &t, char c) {
  return t.kind == Token::Punct && t.text == QLatin1Char(c);
}

// Bracketed or quoted names pass whatever they spell; bare words pass unless they start with @ or
// are in the list. The list also guards the alias test in parse: in "FROM t WHERE ..." the word
// WHERE must not be taken for an alias of t.
bool isIdentifier(const Token &t) {
  static const char *reserved[] = {"FROM", "WHERE", "ORDER", "GROUP", "HAVING", "UNION", "JOIN", "INNER", "LEFT",
                                   "RIGHT", "FULL", "CROSS", "OUTER", "ON", "INTO", "COMPUTE", "FOR", "WITH",
                                   "OPTION", "SELECT", "DISTINCT", "TOP", "AS", "ALL", "BY"};
  if (t.kind == Token::Name)
    return true;
  if (t.kind != Token::Word || t.text.startsWith(QLatin1Char('@')))
    return false;
  for (const char *r : reserved)
    if (isWord(t, r))
      return false;
  return true;
}

// ---------------------------------------------------------------- errors

Error rowNotLocated() {
  return Error(kErrRowNotLocated,
               QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read."),
               QStringLiteral("Microsoft Cursor Engine"));
}

Error tooManyRows(int rows) {
  return Error(kErrTooManyRows,
               QStringLiteral("Key column information is insufficient or incorrect. Too many rows were affected by update.") +
                   QStringLiteral(" (") + QString::number(rows) + QStringLiteral(")"),
               QStringLiteral("Microsoft Cursor Engine"));
}

// T-SQL cannot compare these types with =, so where tests their length instead and bind keeps them
// out of a key made of all columns.
bool isLong(tds::SqlType t) {
  return t == tds::SqlType::Text || t == tds::SqlType::NText || t == tds::SqlType::Image;
}

} // namespace

// Walks the tokens once with the index i and gives nullopt at the first one that does not fit.
// After a column name only a dot, a comma or FROM is accepted, so "SELECT a + 1 FROM t" stops at
// the plus sign and a column alias stops it too. DISTINCT is refused as a reserved word where a
// column name is due.
std::optional<SingleTableSource> SingleTableSource::parse(const QString &statement) {
  const QList<Token> t = tokenize(statement);
  int i = 0;
  // Reading past the last token gives an End token, so the checks below need no bounds test of
  // their own.
  auto at = [&](int k) -> const Token & {
    static const Token end;
    return k < t.size() ? t[k] : end;
  };
  if (!isWord(at(i), "SELECT"))
    return std::nullopt;
  ++i;
  if (isWord(at(i), "ALL"))
    ++i;
  if (isWord(at(i), "TOP")) {
    // Only a bare number is accepted here, so TOP (10) with brackets is refused.
    if (at(i + 1).kind != Token::Number)
      return std::nullopt;
    i += 2;
    if (isWord(at(i), "PERCENT"))
      ++i;
  }
  SingleTableSource src;
  // The list: "*", or plain columns, each maybe qualified by the table.
  bool star = false;
  for (;;) {
    if (isPunct(at(i), '*')) {
      star = true;
      ++i;
    } else {
      QStringList parts;
      for (;;) {
        if (!isIdentifier(at(i))) {
          // A star after a dot, as in t.*, ends the name; the parts read so far are only its
          // qualifier.
          if (!parts.isEmpty() && isPunct(at(i), '*'))
            break;
          return std::nullopt;
        }
        parts << at(i).text;
        ++i;
        if (!isPunct(at(i), '.'))
          break;
        ++i;
      }
      if (isPunct(at(i), '*')) {
        star = true;
        ++i;
      } else {
        if (parts.size() > 2)
          return std::nullopt;
        src.columns << parts.last();
      }
    }
    if (!isPunct(at(i), ','))
      break;
    ++i;
  }
  // "*" beside named columns: all of them.
  if (star)
    src.columns.clear();
  if (!isWord(at(i), "FROM"))
    return std::nullopt;
  ++i;
  QStringList parts;
  for (;;) {
    if (isPunct(at(i), '.') && !parts.isEmpty()) {
      // Two dots in a row leave an empty middle part: db..t gives db, an empty owner and t.
      parts << QString(); // db..name
      ++i;
      continue;
    }
    if (!isIdentifier(at(i)))
      return std::nullopt;
    parts << at(i).text;
    ++i;
    if (!isPunct(at(i), '.'))
      break;
    ++i;
  }
  if (parts.size() > 3 || parts.last().isEmpty())
    return std::nullopt;
  // Parts are taken from the right, so d.o.t fills name, owner and database in turn, while a lone
  // t fills only the name.
  src.name = parts.takeLast();
  if (!parts.isEmpty())
    src.owner = parts.takeLast();
  if (!parts.isEmpty())
    src.database = parts.takeLast();
  // An alias.
  if (isWord(at(i), "AS"))
    ++i;
  if (isIdentifier(at(i)))
    ++i;
  // What may follow: a WHERE and an ORDER BY, with anything inside brackets.
  int depth = 0;
  bool inOrder = false;
  for (; i < t.size(); ++i) {
    const Token &k = t[i];
    if (isPunct(k, '('))
      ++depth;
    else if (isPunct(k, ')'))
      --depth;
    // What stands inside brackets is not looked at, so a subquery in the WHERE, such as id IN
    // (SELECT x FROM u), does not make the statement unfit.
    if (depth > 0)
      continue;
    if (isWord(k, "ORDER"))
      inOrder = true;
    // A comma outside ORDER BY is a second table.
    if ((isPunct(k, ',') && !inOrder) || isPunct(k, ';'))
      return std::nullopt;
    // At the outer level these words mean grouping, a second source, a locking or query option, or
    // another statement. Only bare words match, so a column written [group] in the ORDER BY
    // passes.
    for (const char *w : {"JOIN", "UNION", "GROUP", "HAVING", "COMPUTE", "FOR", "INTO", "WITH", "OPTION", "SELECT",
                          "INSERT", "UPDATE", "DELETE", "EXEC", "EXECUTE", "GO", "DISTINCT"})
      if (isWord(k, w))
        return std::nullopt;
  }
  (void)star;
  return src;
}

// ---------------------------------------------------------------- the writer

std::shared_ptr<RowWriter> RowWriter::open(const ConnectionPtr &connection, const QString &statement, QString *whyNot) {
  // Stores the reason if the caller wants one and gives a null writer, so each refusal below is a
  // single return.
  auto no = [whyNot](const QString &why) {
    if (whyNot)
      *whyNot = why;
    return std::shared_ptr<RowWriter>();
  };
  const std::optional<SingleTableSource> src = SingleTableSource::parse(statement);
  if (!src)
    return no(QStringLiteral("The rows do not come from the plain columns of one table."));
  // The catalog query below reads the system tables of the current database, so a table named with
  // another database could not be looked up there.
  if (!src->database.isEmpty() &&
      src->database.compare(connection->tdsConnection().currentDatabase(), Qt::CaseInsensitive) != 0)
    return no(QStringLiteral("The rows come from a table of another database."));
  // The name is quoted in two layers: first as an identifier, then that whole text as a string
  // literal, because OBJECT_ID takes the name as a string.
  const tds::Sql written = src->owner.isEmpty() ? tds::quoteName(src->name) : tds::quoteOwnerName(src->owner, src->name);
  const tds::Sql id = "OBJECT_ID("_sql + tds::quoteLiteral(written.text()) + ")"_sql;
  // One batch gives three result sets, read below by position: the object, its columns in colid
  // order, and the columns of its unique indexes in key order. OBJECT_ID gives NULL for an unknown
  // name, which equals no id, so the first set is then empty.
  const tds::BatchResult r = connection->run(
      "SELECT o.xtype, USER_NAME(o.uid), o.name FROM sysobjects o WHERE o.id = "_sql + id +
      " SELECT c.name, c.xtype, c.status, c.iscomputed, c.isnullable FROM syscolumns c WHERE c.id = "_sql + id +
      " ORDER BY c.colid"
      " SELECT i.indid, i.status, c.name FROM sysindexes i JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid"
      " JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid WHERE i.id = "_sql +
      id + " AND (i.status & 2) <> 0 ORDER BY i.indid, k.keyno"_sql);
  if (r.sets.size() < 3 || r.sets[0].rows.isEmpty())
    return no(QStringLiteral("The table was not found."));
  const tds::Row &obj = r.sets[0].rows.first();
  // xtype is a two-character column, so the U of a user table arrives with a blank after it; hence
  // the trim.
  if (obj.value(0).toString().trimmed().compare(QLatin1String("U"), Qt::CaseInsensitive) != 0)
    return no(QStringLiteral("The rows come from a view, not a table."));
  auto w = std::shared_ptr<RowWriter>(new RowWriter);
  w->conn_ = connection;
  // Built from the owner and name in the catalog, not from the statement's text, so later
  // statements name the owner even where the SELECT left it out.
  w->table_ = tds::quoteOwnerName(obj.value(1).toString(), obj.value(2).toString());
  for (const tds::Row &c : r.sets[1].rows) {
    TableColumn col;
    col.name = c.value(0).toString();
    col.xtype = c.value(1).toInt();
    col.identity = (c.value(2).toInt() & 0x80) != 0;
    col.computed = c.value(3).toInt() != 0;
    col.nullable = c.value(4).toInt() != 0;
    w->identityInTable_ = w->identityInTable_ || col.identity;
    w->tableColumns_ << col;
  }
  // Keys: the primary key first, else the first unique index.
  QHash<int, QStringList> uniques;
  // Keeps the indexes in the order the query sorted them. QHash has no order of its own, and the
  // choice of the first unique index rests on this list.
  QList<int> order;
  int pk = -1;
  for (const tds::Row &k : r.sets[2].rows) {
    const int indid = k.value(0).toInt();
    if (!uniques.contains(indid))
      order << indid;
    // An index over a and b arrives as two rows with the same indid, so its list grows to a, b.
    uniques[indid] << k.value(2).toString();
    if (k.value(1).toInt() & 2048)
      pk = indid;
  }
  if (pk >= 0)
    w->pkColumns_ = uniques.value(pk);
  // Once uniqueColumns_ is filled it stays as it is, so the lowest indid other than the primary
  // key's wins.
  for (int indid : order)
    if (indid != pk)
      w->uniqueColumns_ = w->uniqueColumns_.isEmpty() ? uniques.value(indid) : w->uniqueColumns_;
  return w;
}

// Matches columns by name without regard to case, then tries the primary key, the unique index
// and, only when the table has neither, all comparable columns. The mapping and key are reset
// first and each outcome sets keyKind_, so it can be called again with other columns.
bool RowWriter::bind(const QList<tds::Column> &resultColumns, QString *whyNot) {
  result_ = resultColumns;
  base_.clear();
  key_.clear();
  identity_ = -1;
  for (const tds::Column &c : resultColumns) {
    int found = -1;
    for (int t = 0; t < tableColumns_.size(); ++t)
      if (tableColumns_[t].name.compare(c.name, Qt::CaseInsensitive) == 0) {
        found = t;
        break;
      }
    // The same column twice: the second is only shown.
    if (found >= 0 && base_.contains(found))
      found = -1;
    if (found >= 0 && tableColumns_[found].identity)
      identity_ = int(base_.size());
    // One entry goes in for each result column, -1 included, so an index c means the same column
    // in base_, in result_ and in a row's values.
    base_ << found;
  }
  // Finds the result column of each key column and fails when one is missing: with a key on a and
  // b, showing only a does not name one row. An empty list fails too, which is how a table without
  // a primary key moves on to its unique index. A failed call can leave out partly filled, so the
  // branches below clear key_.
  auto columnsOf = [this](const QStringList &names, QList<int> &out) {
    out.clear();
    for (const QString &n : names) {
      int at = -1;
      for (int c = 0; c < base_.size(); ++c)
        if (base_[c] >= 0 && tableColumns_[base_[c]].name.compare(n, Qt::CaseInsensitive) == 0)
          at = c;
      if (at < 0)
        return false;
      out << at;
    }
    return !out.isEmpty();
  };
  if (columnsOf(pkColumns_, key_)) {
    keyKind_ = KeyKind::PrimaryKey;
  } else if (columnsOf(uniqueColumns_, key_)) {
    keyKind_ = KeyKind::UniqueIndex;
  } else if (!pkColumns_.isEmpty() || !uniqueColumns_.isEmpty()) {
    // The table has a key, but the rows shown lack it.
    key_.clear();
    keyKind_ = KeyKind::None;
    if (whyNot)
      *whyNot = QStringLiteral("The columns of the table's key are not among the columns shown.");
    return false;
  } else {
    key_.clear();
    // Two rows that are equal in all shown columns both match here, so an update or delete of one
    // of them counts 2 and is rolled back.
    for (int c = 0; c < base_.size(); ++c)
      if (base_[c] >= 0 && !isLong(result_[c].type))
        key_ << c;
    keyKind_ = key_.isEmpty() ? KeyKind::None : KeyKind::AllColumns;
  }
  if (keyKind_ == KeyKind::None) {
    if (whyNot)
      *whyNot = QStringLiteral("The rows have no column that tells them apart.");
    return false;
  }
  return true;
}

bool RowWriter::writable(int column) const {
  // column is an index into the result, not into the table. The range has to be tested first,
  // because base_ is indexed with it next.
  if (column < 0 || column >= base_.size() || base_[column] < 0)
    return false;
  const TableColumn &t = tableColumns_[base_[column]];
  return !t.identity && !t.computed && result_[column].type != tds::SqlType::Timestamp && t.xtype != 189;
}

bool RowWriter::isIdentity(int column) const {
  return column >= 0 && column < base_.size() && base_[column] >= 0 && tableColumns_[base_[column]].identity;
}

// The column's type picks the form of the constant, and the value's own type only refines it. Null
// and invalid values become NULL before the type is looked at.
tds::Sql RowWriter::literal(const QVariant &v, const tds::Column &c) {
  if (!v.isValid() || v.isNull())
    return "NULL"_sql;
  const bool typed = v.typeId() == QMetaType::QString;
  const QString text = v.toString();
  switch (c.type) {
  case tds::SqlType::Bit:
    if (v.typeId() == QMetaType::Bool)
      return v.toBool() ? "1"_sql : "0"_sql;
    if (text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
      return "1"_sql;
    if (text.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
      return "0"_sql;
    // Other values for a bit column, such as a typed 1, are handled as numbers.
    [[fallthrough]];
  case tds::SqlType::TinyInt:
  case tds::SqlType::SmallInt:
  case tds::SqlType::Int:
  case tds::SqlType::BigInt:
  case tds::SqlType::Real:
  case tds::SqlType::Float:
  case tds::SqlType::Money:
  case tds::SqlType::SmallMoney:
  case tds::SqlType::Decimal:
  case tds::SqlType::Numeric: {
    QString number = text.trimmed();
    // Money keeps four decimals, so 12.5 is written 12.5000, with no exponent. Other doubles get
    // 17 significant digits, enough to give back the same double.
    if (!typed && v.typeId() == QMetaType::Double)
      number = (c.type == tds::SqlType::Money || c.type == tds::SqlType::SmallMoney) ? QString::number(v.toDouble(), 'f', 4)
                                                                                     : QString::number(v.toDouble(), 'g', 17);
    // Hex text is kept out, so 0x10 typed into a number column goes to the server as a string and
    // not as a binary constant.
    if (const auto n = tds::numberConstant(number); n && !number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
      return *n;
    // Left to the server to convert, or to refuse with its own message.
    return tds::quoteLiteral(text);
  }
  case tds::SqlType::DateTime:
  case tds::SqlType::SmallDateTime:
    // The date without separators is read alike under each language and date-order setting of the
    // session.
    if (v.typeId() == QMetaType::QDateTime)
      return tds::quoteLiteral(v.toDateTime().toString(QStringLiteral("yyyyMMdd HH:mm:ss.zzz")));
    return tds::quoteLiteral(text);
  case tds::SqlType::Binary:
  case tds::SqlType::VarBinary:
  case tds::SqlType::Image:
  case tds::SqlType::Timestamp:
    // Bytes become a hex constant: the two bytes 10 and 255 give 0x0aff.
    if (v.typeId() == QMetaType::QByteArray)
      return *tds::numberConstant(QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex()));
    if (const auto n = tds::numberConstant(text.trimmed()); n && text.trimmed().startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
      return *n;
    return tds::quoteLiteral(text);
  default:
    return tds::quoteLiteral(text);
  }
}

tds::Sql RowWriter::where(const tds::Row &before) const {
  // Every column that can be compared, so a row changed since it was read is
  // not found; long columns by their length.
  QList<tds::Sql> terms;
  for (int c = 0; c < base_.size(); ++c) {
    if (base_[c] < 0)
      continue;
    const tds::Sql name = tds::quoteName(tableColumns_[base_[c]].name);
    const QVariant v = before.value(c);
    // A null needs IS NULL, since under ANSI rules = NULL matches no row.
    if (!v.isValid() || v.isNull())
      terms << name + " IS NULL"_sql;
    else if (isLong(result_[c].type))
      terms << "DATALENGTH("_sql + name + ") = "_sql +
                   tds::Sql::number(v.typeId() == QMetaType::QByteArray ? v.toByteArray().size()
                                    // text is kept one byte a character (the code page), ntext two
                                    : result_[c].type == tds::SqlType::NText ? v.toString().size() * 2
                                                                              : v.toString().size());
    else
      terms << name + " = "_sql + literal(v, result_[c]);
  }
  return tds::Sql::join(terms, " AND "_sql);
}

// Names the row by its key alone, to read it back after a write. Each entry of key_ has a table
// column behind it, since bind takes only such columns, so base_ needs no test for -1 here.
tds::Sql RowWriter::locate(const tds::Row &values) const {
  QList<tds::Sql> terms;
  for (int c : key_) {
    const tds::Sql name = tds::quoteName(tableColumns_[base_[c]].name);
    const QVariant v = values.value(c);
    terms << (v.isValid() && !v.isNull() ? name + " = "_sql + literal(v, result_[c]) : name + " IS NULL"_sql);
  }
  return tds::Sql::join(terms, " AND "_sql);
}

// Gives one item for each result column in the same order, with NULL where the table has no such
// column, so a row read back lines up with the row shown.
tds::Sql RowWriter::selectList() const {
  QList<tds::Sql> items;
  for (int c = 0; c < base_.size(); ++c)
    items << (base_[c] >= 0 ? tds::quoteName(tableColumns_[base_[c]].name) : "NULL"_sql);
  return tds::Sql::join(items, ", "_sql);
}

// set is the position of the result set that holds the row: 1 after an update, whose set 0 is the
// count, and 0 after an insert. When that set is missing or empty, the caller's fallback is
// returned.
tds::Row RowWriter::reread(const tds::BatchResult &r, int set, const tds::Row &fallback) const {
  if (set < r.sets.size() && !r.sets[set].rows.isEmpty()) {
    tds::Row row = r.sets[set].rows.first();
    // Columns that are not the table's keep what they showed.
    for (int c = 0; c < base_.size() && c < row.size(); ++c)
      if (base_[c] < 0)
        row[c] = fallback.value(c);
    return row;
  }
  return fallback;
}

// Sends the batch and, when counted is true, takes the row count from the first cell of the first
// set. By the time a wrong count throws here, the batch has already rolled itself back, as it
// commits only for a count of 1. insert passes false because its first set is the new row, not a
// count.
tds::Row RowWriter::run(const tds::Sql &batch, bool counted, tds::BatchResult *out) {
  try {
    *out = conn_->run(batch);
  } catch (const Error &) {
    // A statement error may leave its transaction open: nothing of it stays.
    try {
      // @@TRANCOUNT is tested because a rollback with no open transaction raises an error of its
      // own. A failure here is swallowed so that the first error is the one the caller gets.
      conn_->tdsConnection().execute("IF @@TRANCOUNT > 0 ROLLBACK TRAN"_sql);
    } catch (...) {
    }
    throw;
  }
  if (counted) {
    // A missing or empty first set counts as 0 rows and is reported as a row not located.
    const int rows = !out->sets.isEmpty() && !out->sets[0].rows.isEmpty() ? out->sets[0].rows[0].value(0).toInt() : 0;
    if (rows == 0)
      throw rowNotLocated();
    if (rows != 1)
      throw tooManyRows(rows);
  }
  return {};
}

// Sets only the columns marked in changed but checks the whole row as read. With a = 1, b = 2 and
// b changed to 5 it sends SET [b] = 5 WHERE [a] = 1 AND [b] = 2.
tds::Row RowWriter::update(const tds::Row &before, const tds::Row &after, const QList<bool> &changed) {
  QList<tds::Sql> sets;
  // The old row with the new values put in. It finds the row again when the key itself was
  // changed, and is the result if the read back finds nothing.
  tds::Row expected = before;
  for (int c = 0; c < base_.size(); ++c) {
    if (!changed.value(c))
      continue;
    if (!writable(c))
      throw Error(kErrReadOnly, QStringLiteral("Column '") + result_[c].name + QStringLiteral("' cannot be changed."),
                  QStringLiteral("Microsoft Cursor Engine"));
    sets << tds::quoteName(tableColumns_[base_[c]].name) + " = "_sql + literal(after.value(c), result_[c]);
    expected[c] = after.value(c);
  }
  if (sets.isEmpty())
    return before;
  // @@ROWCOUNT is copied at once because the next statement resets it. The count has to be the
  // first result set and the row the second, as run and reread rely on those places.
  const tds::Sql batch = "DECLARE @n int BEGIN TRAN UPDATE "_sql + table_ + " SET "_sql + tds::Sql::join(sets, ", "_sql) +
                         " WHERE "_sql + where(before) +
                         " SELECT @n = @@ROWCOUNT IF @n = 1 COMMIT TRAN ELSE ROLLBACK TRAN SELECT @n IF @n = 1 SELECT "_sql +
                         selectList() + " FROM "_sql + table_ + " WHERE "_sql + locate(expected);
  tds::BatchResult r;
  run(batch, true, &r);
  return reread(r, 1, expected);
}

tds::Row RowWriter::insert(const tds::Row &values, const QList<bool> &given) {
  QList<tds::Sql> names, items;
  for (int c = 0; c < base_.size(); ++c) {
    // Columns that are not given are left out of the statement, not sent as NULL, so that the
    // table's defaults apply to them.
    if (!given.value(c) || !writable(c))
      continue;
    names << tds::quoteName(tableColumns_[base_[c]].name);
    items << literal(values.value(c), result_[c]);
  }
  tds::Sql batch = "INSERT INTO "_sql + table_;
  if (names.isEmpty())
    batch += " DEFAULT VALUES"_sql;
  else
    batch += " ("_sql + tds::Sql::join(names, ", "_sql) + ") VALUES ("_sql + tds::Sql::join(items, ", "_sql) + ")"_sql;
  // Read the new row back: by its identity, else by its key when all of it was given.
  bool keyGiven = keyKind_ == KeyKind::PrimaryKey || keyKind_ == KeyKind::UniqueIndex;
  // One key value left to a default is not known here, so the new row could not be found by key. A
  // key made of all columns does not count either, as several rows may share the values.
  for (int c : key_)
    keyGiven = keyGiven && given.value(c);
  if (identityInTable_) {
    tds::Sql id;
    for (int t = 0; t < tableColumns_.size(); ++t)
      if (tableColumns_[t].identity)
        id = tds::quoteName(tableColumns_[t].name);
    batch += " IF @@ROWCOUNT = 1 SELECT "_sql + selectList() + " FROM "_sql + table_ + " WHERE "_sql + id + " = @@IDENTITY"_sql;
  } else if (keyGiven) {
    batch += " IF @@ROWCOUNT = 1 SELECT "_sql + selectList() + " FROM "_sql + table_ + " WHERE "_sql + locate(values);
  }
  tds::BatchResult r;
  run(batch, false, &r);
  // Stands in when the row is not read back: the given values, with the others invalid because
  // what the server filled in is unknown.
  tds::Row fallback = values;
  for (int c = 0; c < base_.size(); ++c)
    if (!given.value(c))
      fallback[c] = QVariant();
  return reread(r, 0, fallback);
}

void RowWriter::remove(const tds::Row &before) {
  // The same count and rollback steps as in update, without the read back: the delete stands only
  // if exactly one row went.
  const tds::Sql batch = "DECLARE @n int BEGIN TRAN DELETE FROM "_sql + table_ + " WHERE "_sql + where(before) +
                         " SELECT @n = @@ROWCOUNT IF @n = 1 COMMIT TRAN ELSE ROLLBACK TRAN SELECT @n"_sql;
  tds::BatchResult r;
  run(batch, true, &r);
}

} // namespace ADODB
