// The table designer's column model and the statements of its saves.

#include "TableDesign.h"

#include "DmoCatalogLoader.h"
#include "DmoDatabase.h"
#include "DmoSchemaObjects.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "mainMod.h"

#include <QHash>
#include <QSet>

namespace schema {

namespace {

// Line break between the statements of one batch and between the lists of bindings and grants;
// alterSql needs it because its statements share a local variable and so must stay in a single
// batch.
const tds::Sql kTableDesignCrLf = "\r\n"_sql;

// Names are matched without regard to case throughout this model; the lower-case keys of the
// hashes and sets below follow the same rule, so the two ways of matching agree.
bool tableDesignSame(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Both sides are trimmed before the comparison, so " Id " in a list matches "id". An empty list
// gives false, which is how a table without a primary key ends up with no key columns.
bool tableDesignHas(const QStringList &list, const QString &name) {
  for (const QString &s : list)
    if (tableDesignSame(s.trimmed(), name.trimmed()))
      return true;
  return false;
}

// The catalog keeps nchar and nvarchar lengths in bytes; the designer edits characters.
int tableDesignSize(const QString &baseType, int length) {
  // The type is lowered first because callers pass the catalog's own spelling. An nvarchar stored
  // with length 100 gives 50; a varchar with length 100 stays 100.
  const QString t = baseType.toLower();
  if (t == QLatin1String("nchar") || t == QLatin1String("nvarchar"))
    return length / 2;
  return length;
}

bool tableDesignHasPrecision(const QString &baseType) {
  const QString t = baseType.toLower();
  return t == QLatin1String("decimal") || t == QLatin1String("numeric");
}

// "IF @iErr = 0 BEGIN" / statement / "SET @iErr = @@ERROR" / "END"
tds::Sql tableDesignBlock(const tds::Sql &statement) {
  // @@ERROR is reset by the next statement, so it has to be read straight after the one it reports
  // on. Once @iErr is not 0, each later block skips itself and the end of the batch can decide
  // between commit and rollback.
  return "IF @iErr = 0 BEGIN\r\n"_sql + statement + "\r\nSET @iErr = @@ERROR\r\nEND"_sql;
}

tds::Sql tableDesignColumns(const QStringList &names) {
  QList<tds::Sql> parts;
  for (const QString &n : names)
    parts << tds::quoteName(n);
  return tds::Sql::join(parts, ", "_sql);
}

// One piece of an expression: a string literal, a [bracketed] name, a plain
// word, or any other character.
struct TableDesignToken {
  // Literal and Other pieces leave name empty; only Bracketed and Word carry one. The kind matters
  // to renaming, since a bracketed name is never taken for a function while a plain word may be
  // one.
  enum Kind { Literal, Bracketed, Word, Other } kind;
  qsizetype start, end;  // text.mid(start, end - start) is the piece as written
  QString name;          // the name of a Bracketed or Word piece
};

// Walks the expression piece by piece.
template <class Fn>
void tableDesignTokens(const QString &text, Fn &&fn) {
  // The pieces come in order and without gaps, so joining the text of all pieces gives the input
  // back. tableDesignRenamed relies on this: it copies what it does not rename. White space and
  // operators arrive one character at a time as Other.
  const qsizetype n = text.size();
  // The end of a piece closed by `close`, where a doubled `close` stands for one.
  const auto closing = [&](qsizetype i, QChar close, QString *name) {
    // For [a]]b] the scan starts after the opening bracket, takes a, meets ]] and adds a single ]
    // to the name, takes b and stops after the last ]. The name is a]b, while start and end still
    // span the text as written. A piece that is never closed runs to the end of the text.
    while (i < n) {
      if (text[i] == close) {
        if (i + 1 < n && text[i + 1] == close) {
          if (name)
            *name += close;
          i += 2;
          continue;
        }
        return i + 1;
      }
      if (name)
        *name += text[i];
      ++i;
    }
    return i;
  };
  for (qsizetype i = 0; i < n;) {
    const QChar c = text[i];
    TableDesignToken t{TableDesignToken::Other, i, i + 1, QString()};
    if (c == u'\'') {
      t.kind = TableDesignToken::Literal;
      // No name is collected for a string, so words inside quotes can neither count as columns nor
      // be renamed.
      t.end = closing(i + 1, u'\'', nullptr);
    } else if (c == u'[') {
      t.kind = TableDesignToken::Bracketed;
      t.end = closing(i + 1, u']', &t.name);
    } else if (c.isLetter() || c == u'_' || c == u'@' || c == u'#') {
      t.kind = TableDesignToken::Word;
      // A digit or $ can continue a word but not start one. The scan begins at i itself, whose
      // character passed the test above, so the word is at least one character long and the outer
      // loop moves on.
      qsizetype j = i;
      while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_' || text[j] == u'@' || text[j] == u'#' ||
                       text[j] == u'$'))
        ++j;
      t.end = j;
      t.name = text.mid(i, j - i);
    }
    fn(t);
    i = t.end;
  }
}

// The identifiers an expression names: [bracketed] or plain words, outside
// of string literals.
QStringList tableDesignIdentifiers(const QString &text) {
  // Function names, keywords and variables are in the list as well, and duplicates are kept.
  // Callers only ask whether a known column name is among them, so the extra words matter only
  // when they equal a column name.
  QStringList out;
  tableDesignTokens(text, [&](const TableDesignToken &t) {
    if (t.kind == TableDesignToken::Bracketed || t.kind == TableDesignToken::Word)
      out << t.name;
  });
  return out;
}

// The expression with each column name of `renames` (old name, lower case
// -> new name) written as the new name; strings and function names stay.
QString tableDesignRenamed(const QString &text, const QHash<QString, QString> &renames) {
  // The whole text is rewritten in one pass, and a replacement is not looked at again. With a
  // renamed to b and b renamed to a, "a > b" becomes "[b] > [a]"; replacing one name after the
  // other would merge the two columns.
  if (renames.isEmpty())
    return text;
  QString out;
  const qsizetype n = text.size();
  tableDesignTokens(text, [&](const TableDesignToken &t) {
    const QString written = text.mid(t.start, t.end - t.start);
    const auto it = renames.constFind(t.name.toLower());
    if (t.kind == TableDesignToken::Bracketed) {
      out += it == renames.cend() ? written : tds::quoteName(it.value()).text();
    } else if (t.kind == TableDesignToken::Word) {
      // Looks past white space for an opening parenthesis, so that with a renamed column called
      // left, "left (x, 1)" keeps its function while "left > 1" gets the new name. Words that
      // start with @ are variables and stay too. A new name is written quoted, as it may hold
      // spaces or be a keyword.
      qsizetype next = t.end;
      while (next < n && text[next].isSpace())
        ++next;
      const bool call = next < n && text[next] == u'(';
      out += (it == renames.cend() || call || t.name.startsWith(u'@')) ? written : tds::quoteName(it.value()).text();
    } else {
      out += written;
    }
  });
  return out;
}

// Valid fill factors are 1 to 100; 0 is the server's default.
bool tableDesignFillFactor(int percent) {
  // Checked before a FILLFACTOR clause is written: 0 leaves the clause out, so the server's
  // default applies, where writing FILLFACTOR = 0 would be refused as out of range.
  return percent > 0 && percent <= 100;
}

// The leading space belongs to the clause, so callers append the result directly. A blank group
// gives no clause at all and leaves the placement to the server.
tds::Sql tableDesignOnGroup(const QString &group) {
  return group.trimmed().isEmpty() ? tds::Sql() : " ON "_sql + tds::quoteName(group.trimmed());
}

} // namespace

// ---------------------------------------------------------------- cRow

cRow::cRow() {
  // Goes through setType rather than setting the name alone, so the type flags of a fresh row
  // agree with its type from the start.
  setType(QStringLiteral("varchar"));
}

// The text and the flag are set together: an empty text turns the row back into an ordinary
// column. Text of blanks alone still counts as computed here, and tableDesignDefinition then
// writes no AS clause for it.
void cRow::setComputedText(const QString &text) {
  computedText_ = text;
  IsComputed = !text.isEmpty();
}

// Tells whether a rebuild may copy the column's values. The server generates timestamp values and
// works out computed ones itself, and an INSERT that names such a column is refused.
bool cRow::InSelectList() const {
  if (type_.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0)
    return false;
  return !IsComputed;
}

bool cRow::CanBeRowGuid() const {
  return type_.compare(QLatin1String("uniqueidentifier"), Qt::CaseInsensitive) == 0;
}

// The two kinds of identity exclude each other: turning one on turns the other off. Turning one
// off leaves the other as it was, so setIdentity(false) alone does not clear an identity that is
// not for replication.
void cRow::setIdentity(bool on) {
  identity_ = on;
  if (on)
    notForRepl_ = false;
}

void cRow::setIdentityNotForReplica(bool on) {
  notForRepl_ = on;
  if (on)
    identity_ = false;
}

// The flags are derived from the type name and cleared first, so nothing is left over from the
// previous type. The comparison is case-sensitive and expects lower-case names; a type not listed,
// such as uniqueidentifier, keeps all flags false. tableDesignDefinition reads them to decide on
// the length and the IDENTITY clause.
void cRow::setType(const QString &type) {
  type_ = type;
  canBeInt_ = isODate_ = isOSizeble_ = isODecimal_ = isONumeric_ = isString_ = isBinary_ = false;
  if (type == QLatin1String("decimal") || type == QLatin1String("numeric")) {
    canBeInt_ = isONumeric_ = isODecimal_ = true;
  } else if (type == QLatin1String("float") || type == QLatin1String("money") || type == QLatin1String("real") ||
             type == QLatin1String("smallmoney")) {
    isONumeric_ = isODecimal_ = true;
  } else if (type == QLatin1String("int") || type == QLatin1String("smallint") || type == QLatin1String("tinyint")) {
    canBeInt_ = isONumeric_ = true;
  } else if (type == QLatin1String("char") || type == QLatin1String("varchar") || type == QLatin1String("nchar") ||
             type == QLatin1String("nvarchar")) {
    isOSizeble_ = isString_ = true;
  } else if (type == QLatin1String("datetime") || type == QLatin1String("smalldatetime") ||
             type == QLatin1String("timestamp")) {
    isODate_ = true;
  } else if (type == QLatin1String("binary") || type == QLatin1String("varbinary")) {
    isOSizeble_ = isBinary_ = true;
  }
}

// ---------------------------------------------------------------- loading

TableDesign TableDesign::newTable(const QString &database, const QString &owner, const QString &name,
                                  const QString &fileGroup) {
  // Starts with one blank row and an empty loaded list. changed() treats exactly this state as
  // nothing to save, and createSql leaves the blank row out.
  TableDesign d;
  d.database = database;
  d.owner = owner;
  d.name = name;
  d.fileGroup = fileGroup;
  d.isNew = true;
  d.rows.append(cRow());
  return d;
}

TableDesign TableDesign::fromCatalog(const SQLDMO::catalog::DatabaseModel &db, const SQLDMO::catalog::Table &t,
                                     QList<ReferencingKey> referencing, qint64 rowCount) {
  TableDesign d;
  d.database = db.name;
  d.owner = t.owner;
  d.name = t.name;
  d.isNew = false;
  d.table = t;
  d.referencing = std::move(referencing);
  d.userTypes = db.userTypes;
  for (const SQLDMO::catalog::FileGroup &g : db.fileGroups)
    d.fileGroups << g.name;
  d.rowCount = rowCount;

  // Key columns are gathered from the table's keys because a column does not tell by itself that
  // it is part of the primary key. A composite key marks each of its columns.
  QStringList primary;
  for (const SQLDMO::catalog::Key &k : t.keys)
    if (k.type == SQLDMO::catalog::Key::PrimaryKey)
      primary += k.columns;

  for (qsizetype i = 0; i < t.columns.size(); ++i) {
    const SQLDMO::catalog::Column &c = t.columns[i];
    cRow r;
    r.oName = c.name;
    r.oPkey = tableDesignHas(primary, c.name);
    if (c.identity) {
      if (c.identityNotForReplication)
        r.setIdentityNotForReplica(true);
      else
        r.setIdentity(true);
      // toInt gives 0 for text that is not a whole number in the range of int; adjustIdentity
      // later turns a 0 in either value into 1.
      r.oIDInit = c.seed.trimmed().toInt();
      r.oIDInc = c.increment.trimmed().toInt();
    }
    r.oGuid = c.rowGuidCol;
    if (!c.boundDefault.isEmpty())
      r.DefaultName = tds::quoteOwnerName(c.boundDefault.owner, c.boundDefault.name).text();
    if (!c.boundRule.isEmpty())
      r.RuleName = tds::quoteOwnerName(c.boundRule.owner, c.boundRule.name).text();
    // baseType can be empty; the type's own name then stands in, so precision and length are still
    // read by a usable name. For a user type the flags follow the base type, while UdtName keeps
    // the name that the definition writes.
    const QString base = c.baseType.isEmpty() ? c.type : c.baseType;
    if (c.isUserType() && !c.baseType.isEmpty()) {
      r.IsUDT = true;
      r.UdtName = c.type;
    }
    r.setType(r.IsUDT ? base.toLower() : c.type);
    r.oNull = c.nullable;
    if (tableDesignHasPrecision(base)) {
      r.oPrecision = qint16(c.precision);
      r.oScale = qint16(c.scale);
    }
    r.oSize = tableDesignSize(base, c.length);
    // A DEFAULT constraint, on a user type's column as well: a rebuild must not lose it.
    for (const SQLDMO::catalog::DefaultConstraint &dc : t.defaults)
      if (tableDesignSame(dc.column, c.name))
        r.oDefault = dc.text;
    if (c.computed)
      r.setComputedText(c.computedText);
    r.oStatus = kUnchanged;
    // Point2 is the link between the two lists: the 1-based position in loaded of the column this
    // row came from, with 0 for a row that was not loaded. The name cannot serve, since the user
    // may change it. Both lists start with equal copies; afterwards a drop is marked in loaded,
    // while edits and additions show in rows. Reordering loaded would break currentName and
    // copyMap.
    r.Point2 = qint16(i + 1);
    d.loaded.append(r);
    d.rows.append(r);
  }
  return d;
}

TableDesign TableDesign::load(SQLDMO::SQLServer &server, const QString &database, const QString &owner,
                              const QString &name) {
  std::shared_ptr<SQLDMO::Database> db;
  try {
    db = server.Databases().Item(database);
  } catch (const SQLDMO::Error &) {
    // A database made since the list was read.
    server.Databases().Refresh(true);
    db = server.Databases().Item(database);
  }
  // A save replaces the table: the list read before it names the old one.
  db->Tables().Refresh(true);
  auto t = db->Tables().Item(name, owner);
  // The id found here is used to pick the table out of the catalog model, so the owner and name
  // are resolved only once. An Item call that throws ends the load, as nothing here catches it.
  const qint64 id = t->ID();
  const qint64 rows = t->Rows();

  SQLDMO::CatalogLoader loader(server.core(), database, id);
  const SQLDMO::catalog::DatabaseModel &model =
      loader.model(SQLDMO::catalog::kObjects | SQLDMO::catalog::kTypes | SQLDMO::catalog::kStorage);
  // Points into the loader's model, so loader has to outlive its use; fromCatalog copies the table
  // into the design before the loader goes away.
  const SQLDMO::catalog::Table *table = nullptr;
  for (const SQLDMO::catalog::Table &candidate : model.tables)
    if (candidate.id == id)
      table = &candidate;
  if (!table)
    throw SQLDMO::Error(SQLDMO::kErrNotFound, QStringLiteral("The table %1.%2 was not found").arg(owner, name));

  // The keys that point at the table, read with their holding tables.
  QList<ReferencingKey> referencing;
  const SQLDMO::QueryResultsPtr keys = t->EnumReferencingKeys();
  // One loader for each holding table, so two foreign keys from the same table read its catalog
  // once. The map also keeps the loaders alive while holder points into their models.
  QHash<qint64, std::shared_ptr<SQLDMO::CatalogLoader>> holders;
  for (int r = 1; r <= keys->Rows(); ++r) {
    const qint64 holderId = keys->Value(r, 4).toLongLong();
    const QString keyName = keys->GetColumnString(r, 2);
    const SQLDMO::catalog::Table *holder = nullptr;
    // A key of the table on itself takes its definition from the model already read. It then
    // stands both in table.keys and in referencing, and saveSteps and alterSql keep it from being
    // handled twice by remembering key names.
    if (holderId == id) {
      holder = table;
    } else {
      auto &l = holders[holderId];
      if (!l)
        l = std::make_shared<SQLDMO::CatalogLoader>(server.core(), database, holderId);
      for (const SQLDMO::catalog::Table &candidate : l->model(SQLDMO::catalog::kObjects).tables)
        if (candidate.id == holderId)
          holder = &candidate;
    }
    if (!holder)
      continue;
    for (const SQLDMO::catalog::Key &k : holder->keys)
      if (k.type == SQLDMO::catalog::Key::Foreign && tableDesignSame(k.name, keyName))
        referencing.append({holder->owner, holder->name, k});
  }
  return fromCatalog(model, *table, referencing, rows);
}

// Replaces the lists of user types and filegroups and leaves the rows alone, so it can be called
// on a design being edited, including one from newTable, which has neither list.
void TableDesign::loadLists(SQLDMO::SQLServer &server, TableDesign &design) {
  SQLDMO::CatalogLoader loader(server.core(), design.database, -1);
  const SQLDMO::catalog::DatabaseModel &model = loader.model(SQLDMO::catalog::kTypes | SQLDMO::catalog::kStorage);
  design.userTypes = model.userTypes;
  design.fileGroups.clear();
  for (const SQLDMO::catalog::FileGroup &g : model.fileGroups)
    design.fileGroups << g.name;
}

// ---------------------------------------------------------------- changes

QList<int> TableDesign::computedPositions() const {
  // Positions are 1-based like Point2 and refer to the columns as loaded, not to the order of the
  // rows now on screen.
  QList<int> out;
  for (qsizetype i = 0; i < loaded.size(); ++i)
    if (loaded[i].IsComputed)
      out << int(i + 1);
  return out;
}

// Looks in loaded because a dropped column may no longer have a row; its mark there is what
// remains of it.
bool TableDesign::hasDropped() const {
  for (const cRow &r : loaded)
    if (r.oStatus == kDropped)
      return true;
  return false;
}

// The sizes are compared besides the marks, so a row added or taken away counts even when no
// status tells of it. A new table has nothing loaded, so one named row already gives 1 against 0
// and true; only the single blank row gives false.
bool TableDesign::changed() const {
  if (isNew && rows.size() == 1 && rows.first().oName.trimmed().isEmpty())
    return false;
  if (hasDropped() || rows.size() != loaded.size())
    return true;
  for (const cRow &r : rows)
    if (r.oStatus != kUnchanged)
      return true;
  return false;
}

// ALTER TABLE serves only drops and columns appended at the end. An inserted column would lose its
// place, since ADD puts columns last, and a modified one is not covered by alterSql; either one
// calls for the rebuild in saveSteps.
bool TableDesign::alterApplies(bool alterToggle) const {
  if (!alterToggle || isNew || !changed())
    return false;
  for (const cRow &r : rows)
    if (r.oStatus == kModified || r.oStatus == kInserted)
      return false;
  return true;
}

// ---------------------------------------------------------------- definitions

void TableDesign::adjustIdentity(cRow &row) {
  // Rows of non-numeric types are left untouched, as no IDENTITY clause is written for them. For
  // numeric ones a missing seed or increment becomes 1, and a column without identity gets both
  // cleared, so old numbers do not linger.
  if (!row.isONumeric())
    return;
  if (row.isIdentity()) {
    if (row.oIDInit == 0)
      row.oIDInit = 1;
    if (row.oIDInc == 0)
      row.oIDInc = 1;
  } else {
    row.oIDInit = 0;
    row.oIDInc = 0;
  }
}

QString TableDesign::bareDefault(const QString &text) {
  QString s = text.trimmed();
  // Remove a pair of parentheses only when they enclose the whole
  // expression: "(1) + (2)" keeps its own.
  while (s.size() >= 2 && s.startsWith(u'(') && s.endsWith(u')')) {
    // Depth falling to 0 before the last character shows that the first parenthesis closes early.
    // In "(1) + (2)" that happens at index 2 of 0 to 8, so the text stays. "((0))" reaches 0 only
    // at the end, loses one pair on each round and gives "0".
    int depth = 0;
    bool inString = false;
    bool enclosing = true;
    for (qsizetype i = 0; i < s.size(); ++i) {
      const QChar c = s[i];
      // Parentheses inside a string do not count. A doubled quote flips the flag twice, so in
      // 'it''s' the scan is still inside the string after it.
      if (c == u'\'') {
        inString = !inString;
        continue;
      }
      if (inString)
        continue;
      if (c == u'(') {
        ++depth;
      } else if (c == u')') {
        --depth;
        if (depth == 0 && i != s.size() - 1) {
          enclosing = false;
          break;
        }
      }
    }
    if (!enclosing || depth != 0)
      break;
    s = s.mid(1, s.size() - 2).trimmed();
  }
  return s;
}

namespace {

// The two dialects differ only in how the definition ends: whether NULL or NOT NULL is written,
// and which of them.
enum class TableDesignDialect { Create, Add };

// Takes the row by value because adjustIdentity changes the seed and increment, and the design
// itself must not change when a script is made. Each piece brings its own trailing space: a
// nullable varchar c of size 50 gives "[c] [varchar] ( 50 ) NULL ".
tds::Sql tableDesignDefinition(cRow row, TableDesignDialect dialect, bool tableHasRows) {
  tds::Sql sql = tds::quoteName(row.oName.trimmed()) + " "_sql;
  if (row.IsComputed) {
    if (!row.ComputedText().trimmed().isEmpty())
      sql += "AS "_sql + tds::Sql::fromUserBatch(row.ComputedText().trimmed()) + " "_sql;
    return sql;
  }
  if (row.IsUDT) {
    sql += tds::quoteName(row.UdtName) + " "_sql;
  } else {
    sql += tds::quoteName(row.oType()) + " "_sql;
    // Precision is nonzero only for decimal and numeric columns when loaded. 9 and 2 give "( 9 , 2
    // ) "; a scale of 0 is left out, which the server reads as 0 as well.
    if (row.oPrecision != 0) {
      sql += "( "_sql + tds::Sql::number(row.oPrecision) + " "_sql;
      if (row.oScale != 0)
        sql += ", "_sql + tds::Sql::number(row.oScale) + " "_sql;
      sql += ") "_sql;
    }
    if (row.isOSizeble() && row.oSize != 0)
      sql += "( "_sql + tds::Sql::number(row.oSize) + " ) "_sql;
  }
  // An increment of 0 is refused by the server, in an ADD as well.
  TableDesign::adjustIdentity(row);
  bool afterReplication = false;
  if (row.isONumeric()) {
    if (row.oIdentity())
      sql += "IDENTITY ( "_sql + tds::Sql::number(row.oIDInit) + ", "_sql + tds::Sql::number(row.oIDInc) + " ) "_sql;
    else if (row.IdentityNotForReplica()) {
      sql += "IDENTITY ( "_sql + tds::Sql::number(row.oIDInit) + ", "_sql + tds::Sql::number(row.oIDInc) +
             " ) NOT FOR REPLICATION"_sql;
      afterReplication = true;
    }
  }
  // NOT FOR REPLICATION ends without a space, so the first piece after it has to supply one. The
  // flag is cleared at once, which keeps later pieces from adding a second.
  auto piece = [&sql, &afterReplication](const tds::Sql &text) {
    if (afterReplication)
      sql += " "_sql;
    afterReplication = false;
    sql += text;
  };
  if (row.CanBeRowGuid() && row.oGuid && !row.oNull)
    piece("ROWGUIDCOL "_sql);
  // The catalog keeps a default with its parentheses. They are removed before one pair is written
  // back, so repeated saves do not pile them up: "((0))" comes out as DEFAULT (0).
  const QString def = TableDesign::bareDefault(row.oDefault);
  const bool hasDefault = !def.isEmpty();
  if (hasDefault)
    piece("DEFAULT ("_sql + tds::Sql::fromUserBatch(def) + ") "_sql);
  if (row.IdentityNotForReplica())
    return sql;
  const bool identity = row.isONumeric() && row.oIdentity();
  if (dialect == TableDesignDialect::Add) {
    if (row.IsUDT)
      return sql;
    // A column added to a table with rows and no default takes nulls; an
    // identity is numbered by the server instead.
    if (!identity && (row.oNull || (tableHasRows && !hasDefault)))
      return sql + "NULL "_sql;
    return sql + "NOT NULL "_sql;
  }
  // An identity never takes nulls.
  return sql + ((row.oNull && !identity) ? "NULL "_sql : "NOT NULL "_sql);
}

} // namespace

tds::Sql TableDesign::columnSql(const cRow &row) const {
  return tableDesignDefinition(row, TableDesignDialect::Create, rowCount > 0);
}

// An empty target means the table's own name; saveSteps passes the temporary name for a rebuild.
// Blank rows are skipped only when they were not loaded: a loaded column whose name was erased
// stays in, and saveSteps adds a step with an error message for it.
tds::Sql TableDesign::createSql(const QString &target) const {
  const QString t = target.isEmpty() ? name : target;
  QList<tds::Sql> defs;
  for (const cRow &r : rows)
    if (!(r.Point2 == 0 && r.oName.trimmed().isEmpty()))
      defs << columnSql(r);
  return "CREATE TABLE "_sql + tds::quoteOwnerName(owner, t) + " \r\n( "_sql + tds::Sql::join(defs, ",\r\n"_sql) +
         " )\r\nON "_sql + tds::quoteName(fileGroup.trimmed().isEmpty() ? QStringLiteral("DEFAULT") : fileGroup.trimmed());
}

// Gives an empty statement while there is nothing but a blank row, so callers can tell that there
// is no script yet. Unlike createSql it skips each row without a name, loaded or not, and it
// always uses the table's own name.
tds::Sql TableDesign::scriptSql() const {
  if (rows.size() <= 1 && (rows.isEmpty() || rows.first().oName.trimmed().isEmpty()))
    return tds::Sql();
  tds::Sql defs;
  bool first = true;
  for (const cRow &r : rows) {
    if (r.oName.trimmed().isEmpty())
      continue;
    defs += (first ? "\t\t"_sql : "\r\n\t,\t"_sql) + columnSql(r);
    first = false;
  }
  return "CREATE TABLE "_sql + tds::quoteOwnerName(owner, name) + " (\r\n"_sql + defs + "\r\n\t )\r\n\tON "_sql +
         tds::quoteName(fileGroup.trimmed().isEmpty() ? QStringLiteral("DEFAULT") : fileGroup.trimmed());
}

// ---------------------------------------------------------------- alter batch

tds::Sql TableDesign::alterSql() const {
  // Works only from drops and appended columns, so alterApplies must hold first. What depends on a
  // dropped column has to go before the column, or the server refuses the DROP. The pieces are
  // therefore collected by kind and written as foreign keys, other constraints, indexes, then
  // columns.
  const tds::Sql T = tds::quoteOwnerName(owner, name);
  QStringList dropped;
  for (const cRow &r : loaded)
    if (r.oStatus == kDropped)
      dropped << r.oName;
  QStringList surviving;
  for (const cRow &r : loaded)
    if (r.oStatus != kDropped)
      surviving << r.oName;

  QList<tds::Sql> foreignBlocks, constraintBlocks, indexBlocks;
  // A check or index can involve two dropped columns and would be met once for each; a second DROP
  // of the same name would fail and roll back the whole batch.
  QSet<QString> done;  // constraint and index names, lower case
  auto once = [&done](const QString &n) {
    const QString k = n.toLower();
    if (done.contains(k))
      return false;
    done.insert(k);
    return true;
  };

  for (const QString &col : dropped) {
    // The column's DEFAULT and the checks of that column alone.
    for (const SQLDMO::catalog::DefaultConstraint &d : table.defaults)
      if (tableDesignSame(d.column, col) && once(d.name))
        constraintBlocks << "ALTER TABLE "_sql + T + " DROP CONSTRAINT "_sql + tds::quoteName(d.name);
    for (const SQLDMO::catalog::Check &c : table.checks) {
      // The columns of a check are found by reading its text, so the identifiers are compared with
      // both the dropped and the surviving names. With a dropped and b kept, "a > 0" is dropped
      // here, while "a > b" is left alone because b is still in the table.
      const QStringList ids = tableDesignIdentifiers(c.text);
      if (!tableDesignHas(ids, col))
        continue;
      bool others = false;
      for (const QString &s : surviving)
        if (tableDesignHas(ids, s))
          others = true;
      if (!others && once(c.name))
        constraintBlocks << "ALTER TABLE "_sql + T + " DROP CONSTRAINT "_sql + tds::quoteName(c.name);
    }
  }
  for (const QString &col : dropped) {
    for (const SQLDMO::catalog::Index &i : table.indexes) {
      if (!(i.isPlainIndex() || (i.status & (2048 | 4096))) || !tableDesignHas(i.columns, col))
        continue;
      if (!once(i.name))
        continue;
      // The index behind a primary key or unique constraint cannot be removed with DROP INDEX; its
      // constraint must be dropped. The key list and the status bits are both asked, and either
      // one is enough.
      bool isKey = false;
      for (const SQLDMO::catalog::Key &k : table.keys)
        if (k.type != SQLDMO::catalog::Key::Foreign && tableDesignSame(k.name, i.name))
          isKey = true;
      if (isKey || (i.status & (2048 | 4096)))
        constraintBlocks << "ALTER TABLE "_sql + T + " DROP CONSTRAINT "_sql + tds::quoteName(i.name);
      else
        indexBlocks << "DROP INDEX "_sql + T + "."_sql + tds::quoteName(i.name);
    }
  }
  // Foreign keys are tracked apart from the other names. The set covers the table's own keys and
  // those of other tables, so a key of the table on itself, present in both lists, is dropped
  // once.
  QSet<QString> keysDone;
  for (const QString &col : dropped) {
    for (const SQLDMO::catalog::Key &k : table.keys)
      if (k.type == SQLDMO::catalog::Key::Foreign && tableDesignHas(k.columns, col) &&
          !keysDone.contains(k.name.toLower())) {
        keysDone.insert(k.name.toLower());
        foreignBlocks << "ALTER TABLE "_sql + T + " DROP CONSTRAINT "_sql + tds::quoteName(k.name);
      }
    for (const ReferencingKey &rk : referencing)
      if (tableDesignHas(rk.key.referencedColumns, col) && !keysDone.contains(rk.key.name.toLower())) {
        keysDone.insert(rk.key.name.toLower());
        foreignBlocks << "ALTER TABLE "_sql + tds::quoteOwnerName(rk.owner, rk.table) + " DROP CONSTRAINT "_sql +
                             tds::quoteName(rk.key.name);
      }
  }

  // All steps run in one transaction, so a failure leaves the table as it was. @iErr is local to
  // the batch, which is why the parts are joined into one statement instead of being returned as
  // separate steps.
  QList<tds::Sql> parts{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"_sql, "BEGIN TRAN"_sql,
                        "DECLARE @iErr int"_sql, "SET @iErr = 0"_sql};
  for (const tds::Sql &b : foreignBlocks + constraintBlocks + indexBlocks)
    parts << tableDesignBlock(b);
  if (!dropped.isEmpty()) {
    QList<tds::Sql> cols;
    for (const QString &c : dropped)
      cols << "Column "_sql + tds::quoteName(c);
    parts << tableDesignBlock("ALTER TABLE "_sql + T + "\r\nDROP\r\n"_sql + tds::Sql::join(cols, " ,\r\n"_sql));
  }
  // The columns are added after the drops, so a new column may take the name of a dropped one.
  // rowCount decides whether a column without a default has to accept nulls.
  QList<tds::Sql> added;
  for (const cRow &r : rows)
    if (r.oStatus == kAppended && !r.oName.trimmed().isEmpty())
      added << tableDesignDefinition(r, TableDesignDialect::Add, rowCount > 0);
  if (!added.isEmpty())
    parts << tableDesignBlock("ALTER TABLE "_sql + T + " ADD\r\n"_sql + tds::Sql::join(added, ",\r\n"_sql));
  // The transaction ends here in either case. @@TRANCOUNT is checked first because some errors
  // make the server roll back by itself, and a COMMIT or ROLLBACK without an open transaction is
  // an error of its own.
  parts << "IF @@TRANCOUNT > 0 BEGIN IF @iErr = 0 COMMIT ELSE ROLLBACK END"_sql
        << "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"_sql;
  return tds::Sql::join(parts, kTableDesignCrLf);
}

// ---------------------------------------------------------------- rebuild

QString TableDesign::rebuildName() const {
  // The prefix has 14 characters, so with at most 110 from the table name the result stays at 124,
  // within the server's limit of 128 for a name.
  return (QStringLiteral("Vantel_Tmp_@@_") + name.left(110)).trimmed();
}

// Finds the loaded column by name, then its row by position, and returns the row's name. Empty
// means that there is no name to use: the column is unknown, was dropped or has a blank name.
// Callers leave out what depended on it.
QString TableDesign::currentName(const QString &loadedName) const {
  for (qsizetype i = 0; i < loaded.size(); ++i) {
    if (!tableDesignSame(loaded[i].oName, loadedName))
      continue;
    if (loaded[i].oStatus == kDropped)
      return QString();
    for (const cRow &r : rows)
      if (r.Point2 == i + 1)
        return r.oName.trimmed();
    return QString();
  }
  return QString();
}

// Pairs of old and new name in the order of the loaded columns, so moving a column in the designer
// does not send its values elsewhere. A column renamed from Qty to Amount gives (Qty, Amount).
// Computed, timestamp and new columns have no pair and are filled by the server.
QList<QPair<QString, QString>> TableDesign::copyMap() const {
  QList<QPair<QString, QString>> out;
  for (qsizetype i = 0; i < loaded.size(); ++i) {
    if (loaded[i].oStatus == kDropped)
      continue;
    for (const cRow &r : rows)
      if (r.Point2 == i + 1 && r.InSelectList() && !r.oName.trimmed().isEmpty())
        out.append({loaded[i].oName, r.oName.trimmed()});
  }
  return out;
}

namespace {

// Bindings of bound defaults and rules to the columns of [owner].[target].
QList<SaveStep> tableDesignBindings(const TableDesign &d, const QString &target) {
  // A table definition cannot carry bound defaults and rules, so they are bound by procedure once
  // the table exists. Both names are passed as string literals that contain quoted names. The
  // rebuild binds to the temporary table, and the bindings stay with it through the rename.
  QList<tds::Sql> defaults, rules;
  for (const cRow &r : d.rows) {
    if (r.oName.trimmed().isEmpty())
      continue;
    const QString column =
        tds::quoteOwnerName(d.owner, target).text() + QStringLiteral(".") + tds::quoteName(r.oName.trimmed()).text();
    if (!r.DefaultName.isEmpty())
      defaults << "EXEC sp_bindefault "_sql + tds::quoteLiteral(r.DefaultName) + ", "_sql + tds::quoteLiteral(column) +
                      ";"_sql;
    if (!r.RuleName.isEmpty())
      rules << "EXEC sp_bindrule "_sql + tds::quoteLiteral(r.RuleName) + ", "_sql + tds::quoteLiteral(column) + ";"_sql;
  }
  QList<SaveStep> out;
  if (!defaults.isEmpty())
    out.append({QStringLiteral("Bindings: defaults"), tds::Sql::join(defaults, kTableDesignCrLf), {}});
  if (!rules.isEmpty())
    out.append({QStringLiteral("Bindings: rules"), tds::Sql::join(rules, kTableDesignCrLf), {}});
  return out;
}

// Columns mapped to their current names; empty when one of them has none.
QStringList tableDesignMapped(const TableDesign &d, const QStringList &columns) {
  // All or nothing: a key or index over (a, b) with b dropped must not come back over a alone, as
  // that would be a different rule. An empty result therefore means leave the object out.
  QStringList out;
  for (const QString &c : columns) {
    const QString n = d.currentName(c);
    if (n.isEmpty())
      return {};
    out << n;
  }
  return out;
}

tds::Sql tableDesignForeignKey(const tds::Sql &holder, const SQLDMO::catalog::Key &k, const QStringList &columns,
                               const tds::Sql &referenced, const QStringList &referencedColumns) {
  // A key that was not enforced comes back as it was, without checking the rows.
  const bool unchecked = k.disabled || k.notTrusted;
  tds::Sql sql = "ALTER TABLE "_sql + holder + (unchecked ? " WITH NOCHECK"_sql : tds::Sql()) + " ADD CONSTRAINT "_sql +
                 tds::quoteName(k.name) + " FOREIGN KEY ("_sql + tableDesignColumns(columns) + ") REFERENCES "_sql +
                 referenced + " ("_sql + tableDesignColumns(referencedColumns) + ")"_sql +
                 (k.notForReplication ? " NOT FOR REPLICATION"_sql : tds::Sql());
  if (k.disabled)
    sql += "\r\nALTER TABLE "_sql + holder + " NOCHECK CONSTRAINT "_sql + tds::quoteName(k.name);
  return sql;
}

} // namespace

namespace {

// A CREATE that fails with a user type in it: the type may be missing here.
QString tableDesignCreateHint(const TableDesign &d) {
  for (const cRow &r : d.rows)
    if (r.IsUDT)
      return mainMod::GetText(1982).replace(u'|', u'\n');
  return QString();
}

} // namespace

QList<SaveStep> TableDesign::saveSteps() const {
  QList<SaveStep> steps;
  // For a new table the CREATE and the bindings suffice, as there is nothing to copy, drop or
  // restore.
  if (isNew) {
    steps.append({QStringLiteral("Table: ") + name, createSql(name), {}, tableDesignCreateHint(*this)});
    steps += tableDesignBindings(*this, name);
    return steps;
  }

  // The rebuild creates a second table, copies the rows, drops the old table and renames the new
  // one. T is the final name: up to the DROP TABLE it means the old table, after the rename the
  // new one. Statements that use it are right only in this order.
  const tds::Sql T = tds::quoteOwnerName(owner, name);
  const QString tmp = rebuildName();
  const tds::Sql tmpSql = tds::quoteOwnerName(owner, tmp);

  // Nothing runs when a trigger cannot be written back.
  for (const SQLDMO::catalog::Trigger &tr : table.triggers)
    if (tr.encrypted || tr.text().trimmed().isEmpty())
      steps.append({QStringLiteral("Trigger: ") + tr.name, tds::Sql(),
                    QStringLiteral("The trigger %1 is encrypted and cannot be re-created; the table was not changed.")
                        .arg(tr.name)});
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (rows[i].Point2 != 0 && rows[i].oName.trimmed().isEmpty())
      steps.append({QStringLiteral("Column %1").arg(i + 1), tds::Sql(),
                    QStringLiteral("Column %1 has no name; the table was not changed.").arg(i + 1)});

  // Renamed columns: checks and computed columns name them anew.
  QHash<QString, QString> renames;
  // Compared with case, so changing id to Id counts as a rename too. The keys are lower case
  // because tableDesignRenamed looks them up that way.
  for (qsizetype i = 0; i < loaded.size(); ++i) {
    const QString now = currentName(loaded[i].oName);
    if (!now.isEmpty() && now != loaded[i].oName)
      renames.insert(loaded[i].oName.toLower(), now);
  }

  // The new table under the temporary name, on the default filegroup.
  TableDesign target = *this;
  target.fileGroup.clear();
  for (cRow &r : target.rows)
    if (r.IsComputed)
      r.setComputedText(tableDesignRenamed(r.ComputedText(), renames));
  steps.append({QStringLiteral("Table: ") + tmp, target.createSql(tmp), {}, tableDesignCreateHint(*this)});
  steps += tableDesignBindings(*this, tmp);

  // The data of the surviving columns.
  const QList<QPair<QString, QString>> map = copyMap();
  if (!map.isEmpty()) {
    QStringList from, to;
    bool identityCopied = false;
    for (const auto &p : map) {
      from << p.first;
      to << p.second;
      // The pair holds only names, so the row is looked up again by its new name to see whether
      // values go into an identity column.
      for (const cRow &r : rows)
        if (tableDesignSame(r.oName.trimmed(), p.second) && r.isIdentity() && r.isONumeric())
          identityCopied = true;
    }
    const tds::Sql insert = "INSERT INTO "_sql + tmpSql + " ("_sql + tableDesignColumns(to) + ") SELECT "_sql +
                            tableDesignColumns(from) + " FROM "_sql + T + " TABLOCKX"_sql;
    tds::Sql copy = "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE\r\nIF EXISTS (SELECT * FROM "_sql + T +
                    ") BEGIN\r\n"_sql;
    // Only when the identity's values are copied; a new identity column is
    // numbered by the server.
    if (identityCopied)
      copy += "SET IDENTITY_INSERT "_sql + tmpSql + " ON\r\n"_sql;
    // SET IDENTITY_INSERT holds for the session, so it also applies inside the EXEC. It is
    // switched off again in the same step because a session can have it on for only one table at a
    // time.
    copy += "EXEC("_sql + tds::quoteLiteral(insert.text()) + ")"_sql;
    if (identityCopied)
      copy += "\r\nSET IDENTITY_INSERT "_sql + tmpSql + " OFF"_sql;
    copy += " END"_sql;
    steps.append({QStringLiteral("Copy"), copy, {}});
  }

  // The foreign keys to re-create: the table's own, then those of others.
  struct Relation {
    tds::Sql holder;
    SQLDMO::catalog::Key key;
    QStringList columns, referencedColumns;
    tds::Sql referenced;
  };
  // Dropping and re-creating are kept in two lists because they lie far apart: the drops come
  // before DROP TABLE, the new keys after the primary and unique keys they refer to. A key may be
  // in the first list and not in the second.
  QList<Relation> relations;
  QList<QPair<tds::Sql, QString>> dropKeys;  // holder, key
  QSet<QString> keyNames;
  // An empty owner in the reference counts as this table's owner, so a key is recognised as
  // pointing to its own table in that case too.
  const auto pointsHere = [this](const SQLDMO::catalog::OwnedName &ref) {
    return tableDesignSame(ref.name, name) && (ref.owner.isEmpty() || tableDesignSame(ref.owner, owner));
  };
  for (const SQLDMO::catalog::Key &k : table.keys) {
    if (k.type != SQLDMO::catalog::Key::Foreign)
      continue;
    // The name is noted even when the key is left out below, so the loop over referencing does not
    // pick up a key of the table on itself again.
    keyNames.insert(k.name.toLower());
    const QStringList cols = tableDesignMapped(*this, k.columns);
    if (cols.isEmpty())
      continue;  // its column was dropped: the key goes with the old table
    const bool self = pointsHere(k.referenced);
    // Only a key to this same table has its referenced columns mapped; the columns of another
    // table have not changed.
    const QStringList refCols = self ? tableDesignMapped(*this, k.referencedColumns) : k.referencedColumns;
    if (refCols.isEmpty())
      continue;
    dropKeys.append({T, k.name});
    relations.append({T, k, cols, refCols, self ? T : tds::quoteOwnerName(k.referenced.owner, k.referenced.name)});
  }
  for (const ReferencingKey &rk : referencing) {
    if (keyNames.contains(rk.key.name.toLower()))
      continue;
    keyNames.insert(rk.key.name.toLower());
    const tds::Sql holder = tds::quoteOwnerName(rk.owner, rk.table);
    // Dropped before the old table in every case: the drop would fail otherwise.
    dropKeys.append({holder, rk.key.name});
    // When the referenced column was dropped, the other table's key is removed and not re-created,
    // since nothing is left for it to point to.
    const QStringList refCols = tableDesignMapped(*this, rk.key.referencedColumns);
    if (!refCols.isEmpty())
      relations.append({holder, rk.key, rk.key.columns, refCols, T});
  }
  for (const auto &dk : dropKeys)
    steps.append({QStringLiteral("ForeignKey: ") + dk.second,
                  "ALTER TABLE "_sql + dk.first + " DROP CONSTRAINT "_sql + tds::quoteName(dk.second), {}});

  // The old table can go only now, with its rows copied and the keys pointing at it dropped. The
  // rename follows at once, as all later steps use the final name. sp_rename takes the new name as
  // plain text: brackets in it would become part of the name.
  steps.append({QStringLiteral("Table: ") + name, "DROP TABLE "_sql + T, {}});
  steps.append({QStringLiteral("Rename: ") + tmp,
                "EXEC sp_rename "_sql + tds::quoteLiteral(tmpSql.text()) + ", "_sql + tds::quoteLiteral(name) +
                    ", 'OBJECT'"_sql,
                {}});

  // Triggers: each one opens its own batch.
  for (const SQLDMO::catalog::Trigger &tr : table.triggers) {
    // Triggers are restored after the copy, so moving the rows does not fire them. CREATE TRIGGER
    // must be the first statement of its batch, and disabling one therefore needs a step of its
    // own.
    if (tr.encrypted || tr.text().trimmed().isEmpty())
      continue;
    steps.append({QStringLiteral("Trigger: ") + tr.name, tds::Sql::fromUserBatch(tr.text()), {}});
    if (tr.disabled)
      steps.append({QStringLiteral("Trigger: ") + tr.name,
                    "ALTER TABLE "_sql + T + " DISABLE TRIGGER "_sql + tds::quoteName(tr.name), {}});
  }

  // Keys and indexes, in index order; one with a dropped column is left out.
  for (const SQLDMO::catalog::Index &i : table.indexes) {
    // 2048 leads to a PRIMARY KEY and 4096 to a UNIQUE constraint, while other indexes become
    // CREATE INDEX. An entry with both bits, with bit 32, or that is neither a key nor a plain
    // index is passed over.
    const bool key = (i.status & (2048 | 4096)) != 0;
    if ((i.status & 32) || ((i.status & 2048) && (i.status & 4096)) || (!key && !i.isPlainIndex()))
      continue;
    const QStringList cols = tableDesignMapped(*this, i.columns);
    if (cols.isEmpty())
      continue;
    if (key) {
      tds::Sql sql = "ALTER TABLE "_sql + T + " ADD CONSTRAINT "_sql + tds::quoteName(i.name) +
                     ((i.status & 2048) ? " PRIMARY KEY"_sql : " UNIQUE"_sql) +
                     ((i.status & 16) ? " CLUSTERED ("_sql : " NONCLUSTERED ("_sql) + tableDesignColumns(cols) + ")"_sql;
      if (tableDesignFillFactor(i.fillFactor))
        sql += " WITH FILLFACTOR = "_sql + tds::Sql::number(i.fillFactor);
      steps.append({QStringLiteral("Key: ") + i.name, sql + tableDesignOnGroup(i.fileGroup), {}});
    } else {
      tds::Sql sql = "CREATE "_sql + ((i.status & 2) ? "UNIQUE "_sql : tds::Sql()) +
                     ((i.status & 16) ? "CLUSTERED "_sql : "NONCLUSTERED "_sql) + "INDEX "_sql + tds::quoteName(i.name) +
                     " ON "_sql + T + " ("_sql + tableDesignColumns(cols) + ")"_sql;
      // The options are gathered first because WITH may appear only when at least one follows.
      // Fill factor 80 with bit 256 gives " WITH PAD_INDEX, FILLFACTOR = 80", and the filegroup
      // clause must come after it.
      QList<tds::Sql> with;
      if (i.status & 256)
        with << "PAD_INDEX"_sql;
      if (tableDesignFillFactor(i.fillFactor))
        with << "FILLFACTOR = "_sql + tds::Sql::number(i.fillFactor);
      if (i.status & 1)
        with << "IGNORE_DUP_KEY"_sql;
      if (i.status & 16777216)
        with << "STATISTICS_NORECOMPUTE"_sql;
      if (!with.isEmpty())
        sql += " WITH "_sql + tds::Sql::join(with, ", "_sql);
      steps.append({QStringLiteral("Index: ") + i.name, sql + tableDesignOnGroup(i.fileGroup), {}});
    }
  }

  // Checks: the user's own conditions, as the server keeps them.
  for (const SQLDMO::catalog::Check &c : table.checks) {
    // As with foreign keys, WITH NOCHECK covers only the rows already there; a disabled check is
    // switched off by a second statement. The condition passes through the renames, as its text
    // still uses the loaded names.
    const bool unchecked = c.disabled || c.notTrusted;
    tds::Sql sql = "ALTER TABLE "_sql + T + (unchecked ? " WITH NOCHECK"_sql : tds::Sql()) + " ADD CONSTRAINT "_sql +
                   tds::quoteName(c.name) + " CHECK "_sql +
                   (c.notForReplication ? "NOT FOR REPLICATION "_sql : tds::Sql()) + "("_sql +
                   tds::Sql::fromUserBatch(tableDesignRenamed(c.text.trimmed(), renames)) + ")"_sql;
    if (c.disabled)
      sql += "\r\nALTER TABLE "_sql + T + " NOCHECK CONSTRAINT "_sql + tds::quoteName(c.name);
    steps.append({QStringLiteral("Check: ") + c.name, sql, {}});
  }

  // Foreign keys come after the keys and indexes because the server accepts a reference only to
  // columns with a primary key or a unique index.
  for (const Relation &r : relations)
    steps.append({QStringLiteral("ForeignKey: ") + r.key.name,
                  tableDesignForeignKey(r.holder, r.key, r.columns, r.referenced, r.referencedColumns), {}});

  // Permissions, column ones following their columns.
  QList<tds::Sql> grants;
  for (const SQLDMO::catalog::Permission &p : table.permissions) {
    // Permissions belonged to the old table and went with it, so they are granted again on the new
    // one. An entry that yields no privilege text is skipped, as GRANT without a privilege is not
    // valid.
    const tds::Sql privileges = SQLDMO::privilegeList(p.privileges, SQLDMO::kPrivSelect, SQLDMO::kPrivReferences);
    if (privileges.isEmpty())
      continue;
    tds::Sql on = T;
    if (!p.columns.isEmpty()) {
      QStringList cols;
      // A column permission shrinks to the columns that remain, under their new names. If none
      // remains the entry must be skipped: without a column list the grant would cover the whole
      // table.
      for (const QString &c : p.columns) {
        const QString n = currentName(c);
        if (!n.isEmpty())
          cols << n;
      }
      if (cols.isEmpty())
        continue;  // every column of it was dropped
      on += " ("_sql + tableDesignColumns(cols) + ")"_sql;
    }
    const bool deny = p.kind == SQLDMO::catalog::Permission::Deny;
    tds::Sql sql = (deny ? "DENY "_sql : "GRANT "_sql) + privileges + " ON "_sql + on + " TO "_sql + tds::quoteName(p.grantee);
    if (p.kind == SQLDMO::catalog::Permission::GrantWithGrantOption)
      sql += " WITH GRANT OPTION"_sql;
    grants << sql;
  }
  // The copy step raised the isolation level for the session, so it is set back here. The line is
  // added even without grants, which means the Permissions step is never empty and always ends a
  // rebuild.
  grants << "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"_sql;
  steps.append({QStringLiteral("Permissions"), tds::Sql::join(grants, kTableDesignCrLf), {}});
  return steps;
}

// The caller's choice of ALTER is only a wish: if alterApplies says no, the result is the step
// list of saveSteps. The ALTER path is a single step holding its own transaction.
QList<SaveStep> TableDesign::steps(bool alterToggle) const {
  if (alterApplies(alterToggle))
    return {SaveStep{QStringLiteral("Alter: ") + name, alterSql(), {}}};
  return saveSteps();
}

} // namespace schema
