/*
 * Turns parsed T-SQL queries and expressions into SQLite SQL text. select drives the work through
 * querySpec, which translates the FROM list first, because tableRef fills the Scope that
 * findColumn, typeOf and expr then read for column types. Those types decide which tsql_ function
 * or collation surrounds a value, so that decimals, dates and text keep T-SQL's rules. Variables
 * and bound literals gather in params, in step with the numbered placeholders, and the needs flags
 * note which live tables were named; select hands both out in Translated. Views go back through
 * select with the session switched to their database for that time.
 */
#include "Translator.h"
#include "Parser.h"

#include "Catalog.h"
#include "DatabaseAccess.h"
#include "SqlConvert.h"

#include <algorithm>

namespace septima::srv {

using namespace sql;

std::string typeDeclLiteral(const TypeDesc &t) {
  // every value of a batch's INSERTs asks again for its column's few types
  struct Known {
    std::string name;
    SqlType type;
    int length, precision, scale;
    bool trims;
    std::string literal;
  };
  // Being thread_local, the list needs no lock. A field that changes the declaration must also be
  // compared below; if length were left out, varchar(20) could get the literal kept for
  // varchar(10).
  thread_local std::vector<Known> known;
  for (const auto &k : known)
    if (k.type == t.type && k.length == t.length && k.precision == t.precision && k.scale == t.scale &&
        k.trims == t.trimsTrailing && k.name == t.name)
      return k.literal;
  std::string literal = quoteLit(t.trimsTrailing ? t.declaration() + std::string(kTrimmedSuffix) : t.declaration());
  // At 64 entries the oldest makes room, which keeps the linear search short. The literal is
  // returned by value, so a caller's copy does not depend on its entry staying in the list.
  if (known.size() >= 64) known.erase(known.begin());
  known.push_back({t.name, t.type, t.length, t.precision, t.scale, t.trimsTrailing, literal});
  return literal;
}

namespace {
// A number literal a double cannot hold: it travels as text, read exactly
// where it is converted or compared.
bool longLiteral(const Expr &e) {
  // A minus sign is looked through, so -1234567890123456789 counts as long just as its positive
  // form does.
  if (e.kind == ExprKind::Unary && e.text == "-" && !e.args.empty()) return longLiteral(*e.args[0]);
  // An exponent makes the literal a float, which is approximate anyway, so its length does not
  // matter.
  if (e.kind != ExprKind::Number || e.text.find_first_of("eE") != std::string::npos) return false;
  // The count includes the decimal point. Without a point, 18 digits stay a number and 19 are
  // long; with one, 16 characters such as 1234567890.12345 stay a number and 17 are long.
  return e.text.size() > (e.text.find('.') == std::string::npos ? 18u : 16u);
}
bool numberLiteral(const Expr &e) {
  // Unary operators are looked through so that exactOperand can tell a written number from a
  // stored value: a short literal goes into the SQL as a plain number and is not decimal text.
  if (e.kind == ExprKind::Unary && !e.args.empty()) return numberLiteral(*e.args[0]);
  return e.kind == ExprKind::Number;
}
bool numericType(const TypeDesc &t) {
  switch (t.type) {
  case SqlType::Bit: case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int:
  case SqlType::Real: case SqlType::Float:
    return true;
  default:
    return t.isNumericExact();
  }
}
} // namespace

// An operand holding an exact value that may be kept as decimal text.
bool Translator::exactOperand(const Expr &e, const Scope *scope, int &scale) {
  // The scale is set even when the answer is false. A short literal such as 1.50 gives scale 2 and
  // false, and exactCompare still passes that 2 on; an int or an operand of unknown type leaves
  // -1.
  scale = -1;
  auto t = typeOf(e, scope);
  if (!t || !t->isNumericExact()) return false;
  scale = t->scale;
  return !numberLiteral(e) || longLiteral(e);
}

// Money arithmetic gives money: its range is checked (8115) and its scale kept.
std::string Translator::moneyResult(const std::string &sql, const std::optional<TypeDesc> &t) {
  if (!t || (t->type != SqlType::Money && t->type != SqlType::SmallMoney)) return sql;
  return "tsql_convert(" + sql + ", " + typeDeclLiteral(*t) + ")";
}

// + - * / done exactly when an exact value meets another exact value or a
// whole number; nullopt otherwise (floats, text, dates keep their own rules).
std::optional<std::string> Translator::exactArithmetic(const Expr &e, const Scope *scope) {
  if (e.text != "+" && e.text != "-" && e.text != "*" && e.text != "/") return std::nullopt;
  int sa = -1, sb = -1;
  const bool ea = exactOperand(*e.args[0], scope, sa), eb = exactOperand(*e.args[1], scope, sb);
  // One side that may be decimal text is enough to go on. Two int columns, or two short literals,
  // are left to the ordinary operators.
  if (!ea && !eb) return std::nullopt;
  auto exactOrWhole = [](const std::optional<TypeDesc> &t) {
    return t && (t->isNumericExact() || t->type == SqlType::Int || t->type == SqlType::SmallInt ||
                 t->type == SqlType::TinyInt || t->type == SqlType::Bit);
  };
  auto ta = typeOf(*e.args[0], scope), tb = typeOf(*e.args[1], scope);
  if (!exactOrWhole(ta) || !exactOrWhole(tb)) return std::nullopt;
  // A scale of -1 marks a whole-number side. For a decimal(9,2) column price and an int column
  // qty, price * qty becomes tsql_decarith('*', "price", 2, "qty", -1).
  std::string r = "tsql_decarith('" + e.text + "', " + expr(*e.args[0], scope) + ", " +
                  std::to_string(ta->isNumericExact() ? ta->scale : -1) + ", " + expr(*e.args[1], scope) + ", " +
                  std::to_string(tb->isNumericExact() ? tb->scale : -1) + ")";
  return moneyResult(r, typeOf(e, scope));
}

// a op b compared exactly when an exact value is on either side; nullopt
// where plain SQLite comparison is already exact.
std::optional<std::string> Translator::exactCompare(const Expr &a, const Expr &b, const std::string &op,
                                                    const Scope *scope) {
  int sa = -1, sb = -1;
  const bool ea = exactOperand(a, scope, sa), eb = exactOperand(b, scope, sb);
  if (!ea && !eb) return std::nullopt;
  // a string literal holding a number compares as that number
  auto numberText = [](const Expr &x) {
    return (x.kind == ExprKind::String || x.kind == ExprKind::NString) && conv::parseDecimal(x.text).ok();
  };
  auto ta = typeOf(a, scope), tb = typeOf(b, scope);
  // Both sides must read as numbers. A string literal qualifies if it parses as a decimal, as in
  // price = '9.50'; a varchar column does not, and the caller then writes its ordinary comparison.
  if (!(numberText(a) || (ta && numericType(*ta))) || !(numberText(b) || (tb && numericType(*tb)))) return std::nullopt;
  // Equality needs tsql_deccmp when two exact sides differ in scale, or when a long literal or a
  // numeric string takes part. Ordering skips this shortcut, because decimals kept as text would
  // put 10.00 before 9.00.
  if ((op == "=" || op == "<>") && !longLiteral(a) && !longLiteral(b) && !numberText(a) && !numberText(b)) {
    // values of one scale have one stored form; whole and short values are plain numbers
    if (!(ea && eb) || sa == sb) return std::nullopt;
  }
  return "(tsql_deccmp(" + expr(a, scope) + ", " + std::to_string(sa) + ", " + expr(b, scope) + ", " +
         std::to_string(sb) + ") " + op + " 0)";
}

std::string Translator::param(const std::string &name) {
  // The number is the list's size after the push, so the first entry is ?1. Because placeholders
  // are numbered, a fragment can be placed out of order or repeated in the SQL and still name its
  // own value. A variable translated twice is listed twice, and the binder must follow the list's
  // order.
  params.push_back(name);
  return "?" + std::to_string(params.size());
}

ResolvedTable Translator::resolve(const ObjectName &n) {
  ResolvedTable r;
  r.name = n.name;
  if (!n.server.empty()) throw SqlError(7202, "Could not find server '" + n.server + "' in sysservers. Execute sp_addlinkedserver to add the server to sysservers.");
  // This test comes before the one for a single #, which a ## name would also pass and so end up
  // in the session's private temp schema.
  if (n.name.size() > 1 && n.name[0] == '#' && n.name[1] == '#') {
    // global temporary table: in tempdb, seen by every session
    r.schema = s_.schemaOf(2);
    r.dbid = 2;
    r.dbName = "tempdb";
    return r;
  }
  if (!n.name.empty() && n.name[0] == '#') {
    r.schema = "temp";
    r.temp = true;
    r.dbid = 2;
    r.dbName = "tempdb";
    return r;
  }
  // Only the bare names inserted and deleted mean the trigger's row tables; with an owner or
  // database in front they are looked up like other tables. The last entry of triggers is the
  // innermost one running, so a nested trigger reads its own rows.
  if (!s_.calls().triggers.empty() && n.database.empty() && n.owner.empty() &&
      (iequals(n.name, "inserted") || iequals(n.name, "deleted"))) {
    const auto &f = s_.calls().triggers.back();
    r.schema = "temp";
    r.name = iequals(n.name, "inserted") ? f.inserted : f.deleted;
    r.temp = true;
    r.dbid = 2;
    r.dbName = "tempdb";
    return r;
  }
  std::optional<DbInfo> db;
  if (!n.database.empty()) {
    db = s_.engine().database(n.database);
    if (!db)
      throw SqlError(911, "Could not locate entry in sysdatabases for database '" + n.database +
                              "'. No entry found with that name. Make sure that the name is entered correctly.");
    if (auto no = databaseReachRefusal(s_, db->dbid)) throw *no;
  } else {
    // Unqualified names follow currentDbId. viewSql changes it while a view is translated, which
    // makes the view's tables resolve in the view's database and not in the caller's.
    db = s_.engine().database(s_.currentDbId.load());
    if (!db) throw SqlError(911, "Could not locate entry in sysdatabases for the current database.");
  }
  r.dbid = db->dbid;
  r.dbName = db->name;
  if (db->dbid == 1 && iequals(n.name, "sysperfinfo")) {
    r.schema = "temp";
    r.live = true;
    r.name = "sysperfinfo";
    // The flag reaches the caller through Translated and tells it that the statement reads this
    // live table. The same holds for the process and lock tables below.
    needsPerf = true;
    return r;
  }
  if (db->dbid == 1 && (iequals(n.name, "sysprocesses") || iequals(n.name, "syslockinfo"))) {
    r.schema = "temp";
    r.live = true;
    r.name = lowerAscii(n.name) == "sysprocesses" ? "sysprocesses" : "syslockinfo";
    if (r.name == "sysprocesses") needsProcesses = true;
    else needsLocks = true;
    return r;
  }
  // its page figures as the tables are now
  if (iequals(n.name, "sysindexes")) space::refresh(s_, db->dbid, false);
  r.schema = s_.schemaOf(db->dbid);
  // A name its owner rules do not reach is marked and not thrown here, so that each user of the
  // result can choose: tableRef raises error 208, while meta and viewSql answer as if nothing were
  // found.
  r.hidden = !ownerReaches(s_, r.schema, n.owner, n.name, viewOwner_);
  return r;
}

std::shared_ptr<TableMeta> Translator::meta(const ResolvedTable &t) {
  if (t.live || t.hidden) return nullptr;
  std::string key = t.schema + "." + lowerAscii(t.name);
  std::shared_ptr<TableMeta> m;
  // The schema is part of the key, so tables of the same name in two databases or in temp stay
  // apart. The table name is lower-cased, since T and t must find one entry.
  if (auto kept = s_.metadata().find(key)) {
    m = *kept;
  } else {
    // Without a temp catalog there is nothing to load. This returns before the result is kept, so
    // a temporary table created later is looked up afresh.
    if (t.temp && !s_.hasTempCatalog()) return nullptr;
    m = loadTableMeta(s_, t.schema, t.dbName, t.name);
    s_.metadata().keep(key, m);
  }
  // Scopes store raw TableMeta pointers. Holding a reference here keeps them valid for as long as
  // the translator lives, even if the session's metadata store lets its own go.
  if (m) held_.push_back(m);
  return m;
}

const ColumnMeta *Translator::findColumn(const Expr &col, const Scope *scope) {
  if (col.kind != ExprKind::Column || col.parts.empty()) return nullptr;
  const std::string &cname = col.parts.back();
  // The part just before the column name is the qualifier, so dbo.t.c is matched by t alone; t
  // must be the alias if the table has one.
  std::string qual = col.parts.size() >= 2 ? col.parts[col.parts.size() - 2] : std::string();
  // The search goes from the innermost query outwards, so a correlated subquery's own column hides
  // an outer one of the same name. Tables without metadata are passed over, and nullptr tells
  // typeOf that the type is unknown.
  for (const Scope *sc = scope; sc; sc = sc->outer) {
    for (const auto &[alias, tm] : sc->tables) {
      if (!tm) continue;
      if (!qual.empty() && !iequals(qual, alias)) continue;
      if (auto c = tm->column(cname)) return c;
    }
  }
  return nullptr;
}

std::optional<TypeDesc> Translator::typeOf(const Expr &e, const Scope *scope) {
  auto named = [](const char *n, int len = -1, int p = -1, int sc = -1) { return resolveType(n, len, p, sc); };
  switch (e.kind) {
  case ExprKind::Column:
    if (auto c = findColumn(e, scope)) return c->type;
    return std::nullopt;
  case ExprKind::Number: {
    const std::string &t = e.text;
    if (t.find_first_of("eE") != std::string::npos) return named("float");
    auto dot = t.find('.');
    if (dot == std::string::npos) {
      // Ten-digit numbers are compared as text, which is sound because both sides have the same
      // length: 2147483647 is an int, 2147483648 becomes numeric(10,0).
      size_t digits = t.size() - (t[0] == '-' ? 1 : 0);
      if (digits < 10 || (digits == 10 && t.substr(t[0] == '-' ? 1 : 0) <= "2147483647")) return named("int");
      return named("numeric", -1, int(std::max<size_t>(digits, 1)), 0);
    }
    // For 12.345 the size is 6 and the point is at 2, which gives scale 3 and, without the point,
    // precision 5: numeric(5,3).
    int scale = int(t.size() - dot - 1);
    int prec = int(t.size() - (t[0] == '-' ? 2 : 1));
    return named("numeric", -1, std::max(prec, 1), scale);
  }
  case ExprKind::String:
    return named("varchar", std::max<int>(1, int(e.text.size())));
  case ExprKind::NString:
    return named("nvarchar", std::max<int>(1, int(e.text.size())));
  case ExprKind::Binary:
    // Two hex digits make a byte and an odd count is rounded up: ABC takes 2 bytes, in line with
    // the leading zero that expr adds.
    return named("varbinary", std::max<int>(1, int(e.text.size() + 1) / 2));
  case ExprKind::Cast:
  case ExprKind::Convert:
    return resolveType(e.type.name, e.type.length, e.type.precision, e.type.scale, 30);
  case ExprKind::Variable: {
    auto it = s_.variables().find(lowerAscii(e.text));
    if (it != s_.variables().end()) return it->second.type;
    return std::nullopt;
  }
  case ExprKind::GlobalVar: {
    std::string g = lowerAscii(e.text);
    if (g == "@@version") return named("nvarchar", 256);
    if (g == "@@servername" || g == "@@servicename" || g == "@@language" || g == "@@remserver") return named("nvarchar", 128);
    if (g == "@@spid" || g == "@@langid") return named("smallint");
    if (g == "@@identity") return named("numeric", -1, 38, 0);
    if (g == "@@dbts") return named("varbinary", 8);
    if (g == "@@datefirst" || g == "@@max_precision") return named("tinyint");
    return named("int");
  }
  case ExprKind::Case: {
    std::vector<TypeDesc> results;
    // The arguments are an optional operand, then WHEN and THEN pairs, then an optional ELSE.
    // Results therefore sit at 1, 3, 5 without an operand and at 2, 4, 6 with one, and the step of
    // two passes over the ELSE, which is added separately.
    for (size_t i = e.hasOperand ? 2 : 1; i < e.args.size(); i += 2)
      if (auto t = typeOf(*e.args[i], scope)) results.push_back(*t);
    if (e.hasElse)
      if (auto t = typeOf(*e.args.back(), scope)) results.push_back(*t);
    if (results.empty()) return std::nullopt;
    // Text results are as long as the longest branch, so none is cut.
    if (!std::all_of(results.begin(), results.end(), [](const TypeDesc &t) { return t.isText(); }))
      return results.front();
    int length = 1;
    bool national = false;
    for (const TypeDesc &t : results) {
      length = std::max(length, t.displayLength());
      national = national || t.type == SqlType::NVarChar || t.type == SqlType::NChar;
    }
    return national ? named("nvarchar", std::min(4000, length)) : named("varchar", std::min(8000, length));
  }
  case ExprKind::Unary:
    return typeOf(*e.args[0], scope);
  case ExprKind::Binary_: {
    auto a = typeOf(*e.args[0], scope), b = typeOf(*e.args[1], scope);
    if (e.text == "+" && ((a && a->isText()) || (b && b->isText()))) {
      bool n = (a && (a->type == SqlType::NVarChar || a->type == SqlType::NChar)) ||
               (b && (b->type == SqlType::NVarChar || b->type == SqlType::NChar));
      // a side of unknown type may be as long as its kind allows
      const int most = n ? 4000 : 8000;
      // A side that is not text is counted as 30 characters. A text side of display length 10
      // beside an int gives varchar(40); beside a side of unknown type it gives varchar(8000), so
      // that nothing is cut.
      auto lengthOf = [&](const std::optional<TypeDesc> &t) { return !t ? most : t->isText() ? t->displayLength() : 30; };
      return n ? named("nvarchar", std::min(most, lengthOf(a) + lengthOf(b)))
               : named("varchar", std::min(most, lengthOf(a) + lengthOf(b)));
    }
    // With one side unknown the known type is the best guess; with both unknown the result is
    // unknown too.
    if (!a || !b) return a ? a : b;
    // The order of these tests sets the precedence: float and real win over exact types, and an
    // exact type wins over int. Moving the exact test up would make decimal plus float look exact.
    if (a->type == SqlType::Float || b->type == SqlType::Float || a->type == SqlType::Real || b->type == SqlType::Real)
      return named("float");
    if (a->isDate()) return a;
    if (a->isNumericExact() || b->isNumericExact()) {
      const TypeDesc &x = a->isNumericExact() ? *a : *b;
      if (x.type == SqlType::Money || x.type == SqlType::SmallMoney) return named("money");
      // The wider scale is kept at full precision: decimal(9,2) + decimal(9,3) is numeric(38,3).
      return named("numeric", -1, 38, std::max(a->scale, b->scale));
    }
    return named("int");
  }
  case ExprKind::Subquery: {
    if (!e.query || e.query->spec.items.empty() || !e.query->spec.items[0].expr) return std::nullopt;
    // The type of a scalar subquery is that of its first item, looked up in a scope built here
    // from the named tables of its FROM list. The enclosing scope is linked in for correlated
    // columns.
    Scope sc;
    sc.outer = scope;
    for (const auto &t : e.query->spec.from)
      if (t->kind == TableRef::Named) {
        try {
          // A failure here just leaves the type unknown. Translating the same subquery goes
          // through tableRef, where resolve is not guarded and the error reaches the client.
          auto r = resolve(t->name);
          sc.tables.emplace_back(t->alias.empty() ? t->name.name : t->alias, meta(r).get());
        } catch (...) {
        }
      }
    return typeOf(*e.query->spec.items[0].expr, &sc);
  }
  case ExprKind::Function: {
    std::string f = lowerAscii(e.text);
    if (f == "count" || f == "len" || f == "charindex" || f == "patindex" || f == "datalength" || f == "datediff" ||
        f == "datepart" || f == "day" || f == "month" || f == "year" || f == "db_id" || f == "object_id" ||
        f == "user_id" || f == "suser_id" || f == "isdate" || f == "isnumeric" || f == "ascii" || f == "unicode" ||
        f == "objectproperty" || f == "columnproperty" || f == "indexproperty" || f == "databaseproperty" ||
        f == "is_member" || f == "is_srvrolemember" || f == "fulltextserviceproperty" || f == "col_length" ||
        f == "ident_seed" || f == "ident_incr")
      return named("int");
    if (f == "getdate" || f == "current_timestamp" || f == "dateadd") return named("datetime");
    if (f == "newid") return named("uniqueidentifier");
    if (f == "db_name" || f == "user_name" || f == "suser_sname" || f == "suser_name" || f == "object_name" ||
        f == "host_name" || f == "app_name" || f == "col_name" || f == "current_user" || f == "session_user" ||
        f == "system_user" || f == "user" || f == "serverproperty" || f == "index_col" || f == "type_name")
      return named("nvarchar", 128);
    if (f == "datename") return named("nvarchar", 30);
    if (f == "quotename") return named("nvarchar", 258);
    if (f == "str") return named("char", 10);
    if (f == "space" || f == "replicate") return named("varchar", 8000);
    if (f == "char") return named("char", 1);
    if (f == "nchar") return named("nchar", 1);
    if (f == "suser_sid") return named("varbinary", 85);
    if (f == "rand" || f == "pi" || f == "sqrt" || f == "exp" || f == "log" || f == "log10" || f == "power" ||
        f == "sin" || f == "cos" || f == "tan" || f == "atan" || f == "asin" || f == "acos" || f == "degrees" ||
        f == "radians")
      return named("float");
    if ((f == "sum" || f == "avg") && !e.args.empty()) {
      auto t = typeOf(*e.args[0], scope);
      // A total of small integers soon outgrows their own type, so it is typed int; decimals go to
      // precision 38 with their scale kept for the same reason.
      if (t && (t->type == SqlType::TinyInt || t->type == SqlType::SmallInt || t->type == SqlType::Bit))
        return named("int");
      if (t && (t->type == SqlType::Decimal || t->type == SqlType::Numeric))
        return named(t->name.c_str(), -1, 38, t->scale);
      return t;
    }
    if (f == "replace" || f == "stuff") {
      // the result may outgrow every argument
      for (const auto &a : e.args)
        if (auto t = typeOf(*a, scope); t && (t->type == SqlType::NVarChar || t->type == SqlType::NChar || t->type == SqlType::NText))
          return named("nvarchar", 4000);
      return named("varchar", 8000);
    }
    if (!e.args.empty() &&
        (f == "min" || f == "max" || f == "isnull" || f == "coalesce" || f == "nullif" || f == "abs" ||
         f == "round" || f == "ceiling" || f == "floor" || f == "upper" || f == "lower" || f == "ltrim" ||
         f == "rtrim" || f == "left" || f == "right" || f == "substring" || f == "reverse" ||
         f == "sign")) {
      auto t = typeOf(*e.args[0], scope);
      // ISNULL(NULL, name) has no type from its first argument, so the second one is asked. Other
      // functions in this group take their type from the first argument alone.
      if (!t && (f == "isnull" || f == "coalesce") && e.args.size() > 1) t = typeOf(*e.args[1], scope);
      // Functions such as substring or rtrim can return fewer characters than a fixed-length
      // argument holds, so their result becomes varying and is not padded again. min, max, isnull
      // and coalesce hand a value back as it is and keep char.
      if (t && t->type == SqlType::Char && f != "min" && f != "max" && f != "isnull" && f != "coalesce") {
        auto v = named("varchar", t->length);
        return v;
      }
      if (t && t->type == SqlType::NChar && f != "min" && f != "max" && f != "isnull" && f != "coalesce")
        return named("nvarchar", t->displayLength());
      if (t && (t->type == SqlType::Text) && (f == "substring" || f == "left" || f == "right"))
        return named("varchar", 8000);
      return t;
    }
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

std::string Translator::expr(const Expr &e, const Scope *scope) {
  auto sub = [&](size_t i) { return expr(*e.args[i], scope); };
  switch (e.kind) {
  case ExprKind::Number:
    // exact literals a double cannot hold travel as text; conversions parse them exactly
    if (longLiteral(e)) return quoteLit(e.text);
    return e.text;
  case ExprKind::String:
  case ExprKind::NString:
    return quoteLit(e.text);
  case ExprKind::Binary: {
    std::string h = e.text;
    // SQLite rejects a blob literal with an odd number of digits, so ABC is written as X'0ABC'.
    if (h.size() % 2) h = "0" + h;
    return "X'" + h + "'";
  }
  case ExprKind::Null:
    return "NULL";
  case ExprKind::Default:
    return "NULL";
  case ExprKind::Column: {
    const auto &p = e.parts;
    if (p.size() == 1) return quoteId(p[0]);
    // Owner and database prefixes are dropped, because tables stand in the FROM list under their
    // alias or bare name: dbo.orders.id becomes "orders"."id".
    return quoteId(p[p.size() - 2]) + "." + quoteId(p.back());
  }
  case ExprKind::Star:
    throw SqlError(102, "Incorrect syntax near '*'.");
  case ExprKind::Variable: {
    if (!s_.variables().count(lowerAscii(e.text))) throw SqlError(137, "Must declare the variable '" + e.text + "'.", 15, true);
    return param(e.text);
  }
  case ExprKind::GlobalVar:
    return param(e.text);
  case ExprKind::Unary:
    if (e.text == "+") return sub(0);
    // The sign is put inside the quoted text. A minus in front of it would make SQLite convert the
    // text to a double and lose the digits it was quoted to keep.
    if (e.text == "-" && e.args[0]->kind == ExprKind::Number && longLiteral(*e.args[0])) return quoteLit("-" + e.args[0]->text);
    if (e.text == "-") {
      // Negation of an exact value is written as 0 minus the value, with -1 marking the 0 as a
      // whole number, so the result stays exact.
      int scale = 0;
      if (exactOperand(*e.args[0], scope, scale))
        return "tsql_decarith('-', 0, -1, " + sub(0) + ", " + std::to_string(scale) + ")";
    }
    // The parentheses also keep two minus signs apart: - -5 becomes (-(-5)), whereas -- would
    // start a comment in SQLite.
    return "(" + e.text + sub(0) + ")";
  case ExprKind::Binary_: {
    // Exact arithmetic is tried first. What follows serves operands of which none is exact, or of
    // which one is a float, text, date or unknown.
    if (auto x = exactArithmetic(e, scope)) return *x;
    std::string a = sub(0), b = sub(1);
    {
      // binary beside a number is read as an integer (its last four bytes)
      auto ta = typeOf(*e.args[0], scope), tb = typeOf(*e.args[1], scope);
      const auto number = [](const std::optional<TypeDesc> &t) {
        return t && !t->isBinary() && !t->isText() && !t->isDate() && t->type != SqlType::UniqueIdentifier;
      };
      if (ta && ta->isBinary() && number(tb)) a = "tsql_convert(" + a + ", 'int')";
      if (tb && tb->isBinary() && number(ta)) b = "tsql_convert(" + b + ", 'int')";
    }
    if (e.text == "+") {
      // In T-SQL + both adds and concatenates. An exact value that reaches this point may be
      // decimal text, so it is made a number first to be added and not joined as a string.
      int scale = 0;
      if (exactOperand(*e.args[0], scope, scale)) a = "tsql_num(" + a + ")";
      if (exactOperand(*e.args[1], scope, scale)) b = "tsql_num(" + b + ")";
      return "tsql_add(" + a + ", " + b + ")";
    }
    if (e.text == "/") return "tsql_div(" + a + ", " + b + ")";
    if (e.text == "%") return "tsql_mod(" + a + ", " + b + ")";
    if (e.text == "^") return "tsql_xor(" + a + ", " + b + ")";
    return "(" + a + " " + e.text + " " + b + ")";
  }
  case ExprKind::Compare: {
    std::string op = e.text;
    if (op == "*=" || op == "=*")
      throw SqlError(4147, "The query uses non-ANSI outer join operators (\"*=\" or \"=*\"). Rewrite the query using ANSI outer join operators (LEFT OUTER JOIN, RIGHT OUTER JOIN).");
    // The T-SQL spellings are replaced before use, because the operator goes into the SQL as it
    // stands and the tests below and in exactCompare look for = and <> alone.
    if (op == "!=") op = "<>";
    else if (op == "!<") op = ">=";
    else if (op == "!>") op = "<=";
    std::string cmp;
    if (auto x = exactCompare(*e.args[0], *e.args[1], op, scope)) cmp = *x;
    else cmp = "(" + dateSide(e, 0, 1, scope) + " " + op + " " + dateSide(e, 1, 0, scope) + collateFor(e, 0, 1, scope) + ")";
    // ANSI_NULLS OFF: = and <> against a NULL literal or a variable treat NULL as a value
    auto nullable = [](const Expr &x) { return x.kind == ExprKind::Null || x.kind == ExprKind::Variable; };
    if (s_.options().ansiNulls || (op != "=" && op != "<>") || (!nullable(*e.args[0]) && !nullable(*e.args[1])))
      return cmp;
    // given is the side that may be NULL, the right one if both may. With @p NULL, col = @p also
    // finds rows whose col is NULL; with @p at 5 the added part is false and cmp decides. For <>,
    // a NULL @p selects the rows whose col is not NULL.
    const int given = nullable(*e.args[1]) ? 1 : 0;
    const std::string x = sub(given), y = sub(1 - given);
    if (op == "=") return "(" + cmp + " OR (" + x + " IS NULL AND " + y + " IS NULL))";
    return "(CASE WHEN " + x + " IS NULL THEN " + y + " IS NOT NULL ELSE " + cmp + " END)";
  }
  case ExprKind::And:
    return "(" + sub(0) + " AND " + sub(1) + ")";
  case ExprKind::Or:
    return "(" + sub(0) + " OR " + sub(1) + ")";
  case ExprKind::Not:
    return "(NOT " + sub(0) + ")";
  case ExprKind::IsNull:
    return "(" + sub(0) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
  case ExprKind::Between: {
    auto lo = exactCompare(*e.args[0], *e.args[1], ">=", scope);
    auto hi = exactCompare(*e.args[0], *e.args[2], "<=", scope);
    // Both bounds must have an exact form. If just one has, the ordinary BETWEEN below is used for
    // the pair.
    if (lo && hi) return std::string(e.negated ? "(NOT " : "(") + *lo + " AND " + *hi + ")";
  }
    return "(" + sub(0) + " COLLATE TSQL " + (e.negated ? "NOT " : "") + "BETWEEN " + dateSide(e, 1, 0, scope) + " AND " +
           dateSide(e, 2, 0, scope) + ")";
  case ExprKind::In: {
    if (!e.query) {
      // a list holding long exact values: one exact comparison per item
      std::vector<std::optional<std::string>> exact;
      bool any = false;
      for (size_t i = 1; i < e.args.size(); ++i) {
        exact.push_back(exactCompare(*e.args[0], *e.args[i], e.negated ? "<>" : "=", scope));
        any = any || exact.back();
      }
      if (any) {
        // One exact item turns the whole list into single comparisons. With x decimal(9,2), x IN
        // (1.5, '2.50') gives x = 1.5 joined by OR to a tsql_deccmp test for '2.50'. NOT IN uses
        // <> and AND, which keeps its meaning when an item is NULL.
        std::string r = "(";
        for (size_t i = 1; i < e.args.size(); ++i) {
          r += i > 1 ? (e.negated ? " AND " : " OR ") : "";
          r += exact[i - 1] ? *exact[i - 1]
                            : "(" + sub(0) + (e.negated ? " <> " : " = ") + dateSide(e, i, 0, scope) +
                                  collateFor(e, 0, i, scope) + ")";
        }
        return r + ")";
      }
    }
    // SQLite takes the collation of an IN from its left operand, so it has to be attached there;
    // on the list items it would have no effect.
    std::string r = "(" + sub(0) + " COLLATE TSQL " + (e.negated ? "NOT IN (" : "IN (");
    if (e.query) {
      r += select(*e.query, scope).sql;
    } else {
      for (size_t i = 1; i < e.args.size(); ++i) r += (i > 1 ? ", " : "") + dateSide(e, i, 0, scope);
    }
    return r + "))";
  }
  case ExprKind::Like: {
    std::string r = "(" + sub(0) + (e.negated ? " NOT LIKE " : " LIKE ") + sub(1);
    if (e.args.size() > 2) r += " ESCAPE " + sub(2);
    return r + ")";
  }
  case ExprKind::Exists:
    return "EXISTS (" + select(*e.query, scope).sql + ")";
  case ExprKind::Subquery:
    return "(" + select(*e.query, scope).sql + ")";
  case ExprKind::Case: {
    std::string r = "CASE";
    size_t i = 0;
    // The collation on the operand governs its comparison with each WHEN value, so CASE matches
    // text by the same rules as =.
    if (e.hasOperand) r += " " + sub(i++) + " COLLATE TSQL";
    size_t end = e.args.size() - (e.hasElse ? 1 : 0);
    for (; i + 1 < end + 1 && i < end; i += 2) r += " WHEN " + sub(i) + " THEN " + sub(i + 1);
    if (e.hasElse) r += " ELSE " + sub(e.args.size() - 1);
    return r + " END";
  }
  case ExprKind::Cast:
  case ExprKind::Convert: {
    auto t = resolveType(e.type.name, e.type.length, e.type.precision, e.type.scale, 30);
    if (!t) throw SqlError(243, "Type " + e.type.name + " is not a defined system type.", 16, true);
    std::string v = sub(0);
    // The number form is for targets such as float or int. Text and exact targets get the value
    // untouched, since passing through a double could change its digits.
    int scale = 0;
    // a long exact value kept as text is a number to every type but text and exact ones
    if (!t->isNumericExact() && !t->isText() && exactOperand(*e.args[0], scope, scale)) v = "tsql_num(" + v + ")";
    // money shows two decimals unless the style asks for four
    if (t->isText()) {
      auto from = typeOf(*e.args[0], scope);
      if (from && (from->type == SqlType::Money || from->type == SqlType::SmallMoney))
        return "tsql_convert(tsql_moneytext(" + v + ", " + (e.args.size() > 1 ? sub(1) : std::string("0")) + "), " +
               typeDeclLiteral(*t) + ")";
      // decimals show every digit of their scale; the styles are the float's
      if (from && (from->type == SqlType::Decimal || from->type == SqlType::Numeric))
        return "tsql_convert(tsql_dectext(" + v + ", " + std::to_string(from->scale) + "), " + typeDeclLiteral(*t) + ")";
    }
    std::string r = "tsql_convert(" + codePageBytes(v, typeOf(*e.args[0], scope), *t) + ", " + typeDeclLiteral(*t);
    if (e.args.size() > 1) r += ", " + sub(1);
    return r + ")";
  }
  case ExprKind::Function:
    return function(e, scope);
  }
  return "NULL";
}

// Literal parameters are named by a mark no variable name holds: '\x01',
// then 'i' and a whole number or 's' and a string.
std::optional<std::string> Translator::literalParam(const Expr &e) {
  if (e.kind == ExprKind::String || e.kind == ExprKind::NString) return param(std::string("\x01s") + e.text);
  const bool negative = e.kind == ExprKind::Unary && e.text == "-" && e.args.size() == 1 && e.args[0];
  const Expr &n = negative ? *e.args[0] : e;
  // At most 18 digits are accepted, so strtoll in literalParamValue cannot overflow: the largest
  // 64-bit integer has 19. Longer numbers and those with a point give nullopt, and assignExpr
  // deals with them.
  if (n.kind != ExprKind::Number || n.text.empty() || n.text.size() > 18) return std::nullopt;
  for (char c : n.text)
    if (c < '0' || c > '9') return std::nullopt;
  return param(std::string("\x01i") + (negative ? "-" : "") + n.text);
}

std::optional<Value> literalParamValue(const std::string &param) {
  // nullopt means that the name is an ordinary variable's and must be looked up. An empty string
  // literal still has the mark and its s, so it passes this test and yields an empty string.
  if (param.size() < 2 || param[0] != '\x01') return std::nullopt;
  if (param[1] == 'i') return Value(int64_t(std::strtoll(param.c_str() + 2, nullptr, 10)));
  return Value(param.substr(2));
}

// Characters and bytes meet in the client's encodings: the code page for
// char types, UCS-2 for n-types.
std::string Translator::codePageBytes(const std::string &v, const std::optional<TypeDesc> &from, const TypeDesc &to) {
  // Without a known source type the value is left as it is, as are pairs that do not cross between
  // text and bytes.
  if (!from) return v;
  if (to.isBinary() && from->type == SqlType::UniqueIdentifier) return "tsql_guidbytes(" + v + ")";
  const bool national = from->type == SqlType::NChar || from->type == SqlType::NVarChar || from->type == SqlType::NText;
  if (to.isBinary() && from->isText()) return national ? "tsql_ucs2(" + v + ")" : v;
  const bool toNational = to.type == SqlType::NChar || to.type == SqlType::NVarChar || to.type == SqlType::NText;
  // The second argument tells tsql_bytestext how to read the bytes: 1 for an n-type target, 0 for
  // a char type.
  if (to.isText() && from->isBinary()) return std::string("tsql_bytestext(") + v + (toNational ? ", 1)" : ", 0)");
  return v;
}

namespace {
// Digits with a decimal point or an exponent as SQLite reads a number
// literal (a money literal's text may hold anything the lexer let through).
bool sqlNumberText(const std::string &t) {
  // The index starts at 1 after a leading minus. 12. and .5 and 1e5 pass; a lone minus, 1e and
  // 1,000 do not, because digits are required before the end of the mantissa and after the
  // exponent, and nothing may be left over.
  size_t i = !t.empty() && t[0] == '-', digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  return i == t.size();
}
} // namespace

std::string Translator::assignExpr(const Expr &e, const TypeDesc &target, const Scope *scope, bool literalAsParam) {
  // Binding the literal keeps the statement's text the same from one row's values to the next.
  // Binary targets are left out because their literals need codePageBytes, which this short way
  // does not call.
  if (literalAsParam && !target.isBinary())
    if (auto p = literalParam(e)) return "tsql_assign(" + *p + ", " + typeDeclLiteral(target) + ")";
  std::string v;
  if (literalAsParam && e.kind == ExprKind::Number && sqlNumberText(e.text)) {
    // bound as the value SQLite would read from the literal: a long one as
    // its text, a whole number as itself, any other read by SQLite's own
    // conversion of the text, so that the statement's text stays the same
    if (longLiteral(e)) v = param(std::string("\x01s") + e.text);
    else if (e.text.find_first_of(".eE") == std::string::npos) v = param(std::string("\x01i") + e.text);
    else v = "CAST(" + param(std::string("\x01s") + e.text) + " AS REAL)";
  } else {
    v = expr(e, scope);
  }
  // The source type decides how a number looks as text. For 12.50 bound as REAL the last zero is
  // gone, but typeOf gives scale 2, and tsql_dectext uses it to bring the zero back.
  if (target.isText()) {
    auto from = typeOf(e, scope);
    if (from && (from->type == SqlType::Money || from->type == SqlType::SmallMoney)) v = "tsql_moneytext(" + v + ", 0)";
    if (from && (from->type == SqlType::Decimal || from->type == SqlType::Numeric))
      v = "tsql_dectext(" + v + ", " + std::to_string(from->scale) + ")";
  }
  // This comes after the money and decimal steps and wraps their result; tsql_assign has to be
  // outermost, because it applies the column's type to the finished value.
  if (target.isText() || target.isBinary()) v = codePageBytes(v, typeOf(e, scope), target);
  return "tsql_assign(" + v + ", " + typeDeclLiteral(target) + ")";
}

// Dates are stored as ISO text: a string compared with a date is read as a date first.
namespace {
// Numbers compare the same under any collation; leaving the text collation
// off lets SQLite use the index of a numeric column (catalog lookups by id).
bool plainNumber(const std::optional<TypeDesc> &t) {
  // An unknown type counts as text, so the collation is kept wherever the value might be a string.
  if (!t) return false;
  switch (t->type) {
  case SqlType::Bit: case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int:
  case SqlType::Real: case SqlType::Float: case SqlType::SmallMoney: case SqlType::Money:
  case SqlType::Decimal: case SqlType::Numeric:
    return true;
  default:
    return false;
  }
}
} // namespace

std::string Translator::collateFor(const Expr &e, size_t a, size_t b, const Scope *scope) {
  // The suffix follows the right operand in the comparison that the caller builds. One side that
  // is not known to be a number is enough to need it.
  return plainNumber(typeOf(*e.args[a], scope)) && plainNumber(typeOf(*e.args[b], scope)) ? "" : " COLLATE TSQL";
}

std::string Translator::dateSide(const Expr &e, size_t self, size_t other, const Scope *scope) {
  const Expr &x = *e.args[self];
  std::string t = expr(x, scope);
  // binary beside a uniqueidentifier is read as one (the GUID's 16 bytes)
  if (auto xt = typeOf(x, scope); xt && xt->isBinary()) {
    auto ot = typeOf(*e.args[other], scope);
    if (ot && ot->type == SqlType::UniqueIdentifier) return "tsql_convert(" + t + ", 'uniqueidentifier')";
  }
  // Columns and computed values pass unchanged; only literals and variables are turned into dates.
  // A string in month/day/year order would otherwise be matched character by character against the
  // stored ISO text.
  if (x.kind != ExprKind::String && x.kind != ExprKind::NString && x.kind != ExprKind::Variable) return t;
  auto ot = typeOf(*e.args[other], scope);
  if (!ot || !ot->isDate()) return t;
  // A variable already declared as a date holds the stored form, and a number is no date text, so
  // the conversion is for text variables alone.
  if (x.kind == ExprKind::Variable) {
    auto xt = typeOf(x, scope);
    if (!xt || !xt->isText()) return t;
  }
  return "tsql_convert(" + t + ", " + typeDeclLiteral(*ot) + ")";
}

std::string Translator::function(const Expr &e, const Scope *scope) {
  std::string f = lowerAscii(e.text);
  if (f == "object_id" && !e.args.empty() &&
      (e.args[0]->kind == ExprKind::String || e.args[0]->kind == ExprKind::NString))
    openDatabaseNamedBy(s_, e.args[0]->text);
  if (f == "update" && e.parts.size() <= 1) {
    // IF UPDATE(col) inside a trigger
    if (s_.calls().triggers.empty() || e.args.size() != 1 || e.args[0]->kind != ExprKind::Column)
      throw SqlError(156, "Incorrect syntax near the keyword 'UPDATE'.", 15, true);
    // The answer is written into the SQL as a constant, so the text is right for this firing of
    // the trigger and must not be reused for another. An empty UPDATE frame is told apart by
    // allUpdated, which makes each column count as updated.
    const auto &fr = s_.calls().triggers.back();
    return fr.allUpdated || fr.updated.count(lowerAscii(e.args[0]->parts.back())) ? "1" : "0";
  }
  if (f == "cursor_status" && e.parts.size() <= 1) {
    // cursors live in the session, not in SQLite: the status is known now
    if (e.args.size() != 2)
      throw SqlError(174, "The cursor_status function requires 2 arguments.", 15, true);
    auto textOf = [&](const Expr &a) -> std::string {
      if (a.kind == ExprKind::String || a.kind == ExprKind::NString) return a.text;
      if (a.kind == ExprKind::Variable) {
        auto it = s_.variables().find(lowerAscii(a.text));
        if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + a.text + "'.", 15, true);
        // A variable that holds NULL or something other than a string is passed on as an empty
        // name.
        if (auto t = std::get_if<std::string>(&it->second.value)) return *t;
        return {};
      }
      throw SqlError(16902, "CURSOR_STATUS: the scope and the name must be strings.", 16, true);
    };
    return std::to_string(s_.cursorStatus(textOf(*e.args[0]), textOf(*e.args[1])));
  }
  // math on a long exact value kept as text needs it as a number
  const bool math = f == "floor" || f == "ceiling" || f == "sqrt" || f == "exp" || f == "log" || f == "log10" ||
                    f == "power" || f == "sin" || f == "cos" || f == "tan" || f == "asin" || f == "acos" ||
                    f == "atan" || f == "degrees" || f == "radians" || f == "sign" || f == "str" || f == "round";
  // from lets the date functions skip their first argument, which is a part name and not a value.
  // Each call translates the arguments again and so lists their variables again in params.
  auto args = [&](size_t from = 0) {
    std::string r;
    for (size_t i = from; i < e.args.size(); ++i) {
      int scale = 0;
      std::string a = expr(*e.args[i], scope);
      if (math && exactOperand(*e.args[i], scope, scale)) a = "tsql_num(" + a + ")";
      r += (i > from ? ", " : "") + a;
    }
    return r;
  };
  auto need = [&](size_t lo, size_t hi) {
    if (e.args.size() < lo || e.args.size() > hi)
      throw SqlError(174, "The " + e.text + " function requires " + std::to_string(lo) + " arguments.", 15, true);
  };
  // A part such as day is parsed as a column reference, being a bare word. It is passed as a
  // string, or SQLite would look for a column of that name.
  auto partName = [&](const Expr &a) {
    if (a.kind == ExprKind::Column && a.parts.size() == 1) return quoteLit(a.parts[0]);
    if (a.kind == ExprKind::String) return quoteLit(a.text);
    throw SqlError(155, "'" + a.text + "' is not a recognized datepart option.", 15, true);
  };
  if (e.parts.size() > 1 && !(e.parts.size() == 2 && e.parts[0].empty()))
    throw SqlError(195, "'" + e.parts.back() + "' is not a recognized function name.", 15, true);
  // an aggregate of a GROUP BY ALL level takes only the rows its WHERE lets through
  auto qualifying = [&](std::string a) {
    // The CASE has no ELSE, so rows the WHERE refuses become NULL, which aggregates skip. A group
    // with no qualifying row therefore stays in the result with a count of 0; count(*) has to
    // count a 1 in place of the star for this to work.
    return groupAllFilter_.empty() ? a : "(CASE WHEN " + groupAllFilter_ + " THEN " + a + " END)";
  };
  if (f == "count") {
    if (e.star) return groupAllFilter_.empty() ? "count(*)" : "count(" + qualifying("1") + ")";
    return std::string("count(") + (e.distinct ? "DISTINCT " : "") + qualifying(args()) + ")";
  }
  if (f == "sum" || f == "avg" || f == "min" || f == "max") {
    need(1, 1);
    std::string inner = std::string(e.distinct ? "DISTINCT " : "") + qualifying(args());
    // Duplicates cannot change min or max, so DISTINCT is dropped for them and the exact form is
    // used. For sum and avg it does matter, and they go to SQLite's own aggregate with DISTINCT.
    int scale = 0;
    if (exactOperand(*e.args[0], scope, scale) && (!e.distinct || f == "min" || f == "max"))
      return moneyResult("tsql_dec" + f + "(" + qualifying(args()) + ", " + std::to_string(scale) + ")", typeOf(e, scope));
    if (f == "avg") {
      // T-SQL keeps the average of whole numbers whole, while SQLite's avg gives a float: for 1
      // and 2 it is 1.5, cut to 1 by the cast.
      auto t = typeOf(*e.args[0], scope);
      if (t && (t->type == SqlType::Int || t->type == SqlType::SmallInt || t->type == SqlType::TinyInt))
        return "CAST(avg(" + inner + ") AS INTEGER)";
    }
    return f + "(" + inner + ")";
  }
  if (f == "isnull") {
    need(2, 2);
    return "ifnull(" + args() + ")";
  }
  if (f == "datalength" && e.args.size() == 1) {
    // the bytes the type takes, however the value is kept
    int scale = 0;
    // The length comes from the type, because an exact value may be kept as text whose own length
    // says nothing about its size. NULL still has to give NULL, hence the CASE.
    auto t = typeOf(*e.args[0], scope);
    if (exactOperand(*e.args[0], scope, scale) && t)
      return "(CASE WHEN " + expr(*e.args[0], scope) + " IS NULL THEN NULL ELSE " + std::to_string(t->length) + " END)";
    // two bytes a character in Unicode
    if (t && (t->type == SqlType::NChar || t->type == SqlType::NVarChar || t->type == SqlType::NText))
      return "tsql_ndatalength(" + expr(*e.args[0], scope) + ")";
  }
  // The exact forms of abs, floor, ceiling and round must be tested before the plain mappings
  // further down, which would accept the same names and work on doubles.
  if ((f == "abs" || f == "floor" || f == "ceiling") && e.args.size() == 1) {
    int scale = 0;
    if (exactOperand(*e.args[0], scope, scale)) {
      const std::string x = expr(*e.args[0], scope) + ", " + std::to_string(scale);
      if (f == "abs") return "tsql_decabs(" + x + ")";
      return "tsql_decfloor(" + x + (f == "floor" ? ", 0)" : ", 1)");
    }
  }
  if (f == "round" && e.args.size() >= 2 && e.args.size() <= 3) {
    int scale = 0;
    if (exactOperand(*e.args[0], scope, scale)) {
      std::string r = "tsql_decround(" + expr(*e.args[0], scope) + ", " + std::to_string(scale);
      for (size_t i = 1; i < e.args.size(); ++i) r += ", " + expr(*e.args[i], scope);
      return r + ")";
    }
  }
  if (f == "coalesce" || f == "nullif" || f == "abs" || f == "upper" || f == "lower" || f == "floor" || f == "sqrt" ||
      f == "exp" || f == "log10" || f == "pi" || f == "sin" || f == "cos" || f == "tan" || f == "asin" ||
      f == "acos" || f == "atan" || f == "degrees" || f == "radians")
    return f + "(" + args() + ")";
  if (f == "ceiling") return "ceil(" + args() + ")";
  // SQLite's log is base 10 while T-SQL's LOG is the natural logarithm, so the name has to change;
  // log10 means the same in both.
  if (f == "log") return "ln(" + args() + ")";
  if (f == "power") return "pow(" + args() + ")";
  if (f == "ltrim") return "ltrim(" + args() + ", ' ')";
  if (f == "rtrim") return "rtrim(" + args() + ", ' ')";
  if (f == "char") return "char(" + args() + ")";
  if (f == "nchar") return "char(" + args() + ")";
  if (f == "ascii" || f == "unicode") return "unicode(" + args() + ")";
  if (f == "len" || f == "datalength" || f == "left" || f == "right" || f == "substring" || f == "charindex" ||
      f == "patindex" || f == "replace" || f == "replicate" || f == "space" || f == "reverse" || f == "stuff" ||
      f == "quotename" ||
      f == "str" || f == "round" || f == "sign" || f == "rand" || f == "isdate" || f == "isnumeric" ||
      f == "newid" || f == "db_id" || f == "db_name" || f == "object_id" || f == "object_name" ||
      f == "user_name" || f == "user_id" || f == "suser_sname" || f == "suser_sid" || f == "host_name" ||
      f == "app_name" || f == "is_srvrolemember" || f == "is_member" || f == "col_name" ||
      f == "objectproperty" || f == "columnproperty" || f == "serverproperty" || f == "databaseproperty" ||
      f == "indexproperty" || f == "typeproperty" || f == "permissions" || f == "has_dbaccess" ||
      f == "fulltextserviceproperty")
    return "tsql_" + f + "(" + args() + ")";
  if (f == "suser_name") return "tsql_suser_sname(" + args() + ")";
  if (f == "suser_id") return "(SELECT suid FROM " + s_.schemaOf(1) + ".sysxlogins WHERE name = tsql_suser_sname())";
  if (f == "getdate" || f == "current_timestamp") return "tsql_getdate()";
  if (f == "current_user" || f == "session_user" || f == "user") return "tsql_user_name()";
  if (f == "system_user") return "tsql_suser_sname()";
  if (f == "dateadd" || f == "datediff" || f == "datepart" || f == "datename") {
    need(f == "datepart" || f == "datename" ? 2 : 3, f == "datepart" || f == "datename" ? 2 : 3);
    return "tsql_" + f + "(" + partName(*e.args[0]) + ", " + args(1) + ")";
  }
  if (f == "day" || f == "month" || f == "year") {
    need(1, 1);
    return "tsql_datepart('" + f + "', " + args() + ")";
  }
  if (f == "ident_seed" || f == "ident_incr") {
    need(1, 1);
    // autoval is read as the seed, a comma and the increment. For 100,5 the comma is at 4, so the
    // seed is the first 3 characters, 100, and the increment starts at 5.
    return "(SELECT CAST(" + std::string(f == "ident_seed" ? "substr(autoval, 1, instr(autoval, ',') - 1)"
                                                           : "substr(autoval, instr(autoval, ',') + 1)") +
           " AS INTEGER) FROM " + s_.currentSchema() + ".syscolumns WHERE id = tsql_object_id(" + args() +
           ") AND (status & 128) <> 0)";
  }
  if (f == "col_length") {
    need(2, 2);
    return "(SELECT length FROM " + s_.currentSchema() + ".syscolumns WHERE id = tsql_object_id(" + expr(*e.args[0], scope) +
           ") AND name = " + expr(*e.args[1], scope) + " COLLATE TSQL)";
  }
  if (f == "index_col") {
    need(3, 3);
    std::string sc = s_.currentSchema();
    return "(SELECT c.name FROM " + sc + ".sysindexkeys k JOIN " + sc +
           ".syscolumns c ON c.id = k.id AND c.colid = k.colid WHERE k.id = tsql_object_id(" + expr(*e.args[0], scope) +
           ") AND k.indid = " + expr(*e.args[1], scope) + " AND k.keyno = " + expr(*e.args[2], scope) + ")";
  }
  throw SqlError(195, "'" + e.text + "' is not a recognized function name.", 15, true);
}

bool applyViewColumns(CreateViewStmt &v) {
  if (v.columns.empty()) return true;
  auto &items = v.query->spec.items;
  // Both checks come before the first change, so a false answer leaves the query as it was. With a
  // * the number of columns is not known here and the names cannot be matched.
  for (auto &it : items)
    if (it.star) return false;
  if (items.size() != v.columns.size()) return false;
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].alias = v.columns[i];
    items[i].hasAlias = true;
  }
  return true;
}

// A view is read as the derived table of its stored query, resolved in its own database.
// The columns a derived table or view gives, typed as far as their items are;
// nullptr when a * hides them.
const TableMeta *Translator::derivedMeta(const SelectStmt &q, const std::vector<std::optional<TypeDesc>> &types) {
  auto m = std::make_shared<TableMeta>();
  for (size_t i = 0; i < q.spec.items.size(); ++i) {
    const auto &it = q.spec.items[i];
    if (it.star) return nullptr;
    std::string name = it.hasAlias ? it.alias : it.expr && it.expr->kind == ExprKind::Column ? it.expr->parts.back() : "";
    // A column without a name or a known type is left out, and findColumn then reports it as
    // unknown. The colid still counts it, so later columns keep their place in the select list.
    if (name.empty() || i >= types.size() || !types[i]) continue;
    ColumnMeta c;
    c.name = name;
    c.colid = int(i + 1);
    c.type = *types[i];
    m->columns.push_back(std::move(c));
  }
  // The scope gets a raw pointer, so derived_ must own the metadata for as long as the translator
  // is in use.
  derived_.push_back(m);
  return m.get();
}

std::optional<std::string> Translator::viewSql(const ResolvedTable &r, const TableMeta **columns) {
  auto id = s_.queryText("SELECT id FROM " + r.schema + ".sysobjects WHERE name = " + quoteLit(r.name) +
                         " COLLATE TSQL AND xtype IN ('V', 'V ')");
  if (!id || r.hidden) return std::nullopt;
  // Each view inside a view adds one level. The limit ends a chain of views that leads back to
  // itself, which would otherwise recurse until the stack ran out.
  if (viewDepth_ >= 32) throw SqlError(217, "Maximum stored procedure nesting level exceeded (limit 32).", 16, true);
  // read and translated with the ANSI_NULLS and QUOTED_IDENTIFIER the view was made with
  const ModuleSource src = moduleSource(s_, r.schema, std::atoi(id->c_str()));
  Batch b;
  try {
    ParseOptions po;
    po.quotedIdentifier = src.quotedIdentifier;
    b = parseBatch(src.text, po);
  } catch (const SyntaxError &e) {
    throw SqlError(e.number, e.what(), 15);
  }
  if (b.statements.empty() ||
      (b.statements[0]->kind != StmtKind::CreateView && b.statements[0]->kind != StmtKind::AlterView))
    return std::nullopt;
  auto &cv = static_cast<CreateViewStmt &>(*b.statements[0]);
  applyViewColumns(cv);
  // currentDbId belongs to the session and viewOwner_ to the whole translator, so both must be put
  // back on success and on failure alike. Otherwise the rest of the outer query would resolve its
  // names in the view's database.
  const int savedDb = s_.currentDbId, savedOwner = viewOwner_;
  s_.currentDbId = r.dbid;
  viewOwner_ = int(s_.queryInt("SELECT uid FROM " + r.schema + ".sysobjects WHERE id = " + *id, -1));
  ++viewDepth_;
  try {
    ModuleOptions options(s_, src.ansiNulls, src.quotedIdentifier);
    // No outer scope is passed, since a view cannot see the tables of the query that reads it.
    // derivedMeta needs the item types this call returns and so has to follow it.
    Translated q = select(*cv.query, nullptr);
    if (columns) *columns = derivedMeta(*cv.query, q.itemTypes);
    --viewDepth_;
    s_.currentDbId = savedDb;
    viewOwner_ = savedOwner;
    return q.sql;
  } catch (...) {
    --viewDepth_;
    s_.currentDbId = savedDb;
    viewOwner_ = savedOwner;
    throw;
  }
}

std::string Translator::tableRef(const TableRef &t, Scope &scope) {
  switch (t.kind) {
  case TableRef::Named: {
    ResolvedTable r = resolve(t.name);
    if (r.hidden) throw SqlError(208, "Invalid object name '" + t.name.text() + "'.", 16, true);
    bool isTable = r.live || r.temp;
    if (!isTable) {
      // An error while loading metadata counts as not being a table, and the name is then tried as
      // a view.
      try {
        isTable = meta(r) != nullptr;
      } catch (...) {
      }
    }
    if (!isTable) {
      const TableMeta *columns = nullptr;
      // A view becomes a subquery under its alias or, without one, its own name, so that qualified
      // columns in the outer query still match. The scope gets the columns derivedMeta found, or
      // nullptr.
      if (auto v = viewSql(r, &columns)) {
        const std::string alias = t.alias.empty() ? t.name.name : t.alias;
        scope.tables.emplace_back(alias, columns);
        return "(" + *v + ") AS " + quoteId(alias);
      }
    }
    std::string s = r.schema + "." + quoteId(r.name);
    const std::string alias = t.alias.empty() ? t.name.name : t.alias;
    if (!t.alias.empty()) s += " AS " + quoteId(t.alias);
    std::shared_ptr<TableMeta> m;
    try {
      m = meta(r);
    } catch (...) {
    }
    if (m) {
      scope.tables.emplace_back(alias, m.get());
    } else if (!r.live) {
      // unknown tables fail in SQLite with "no such table"
      scope.tables.emplace_back(alias, nullptr);
    }
    if (m && r.dbid == 1 && iequals(r.name, "sysxlogins") && !s_.rights().sysadmin() && !s_.calls().trustedBatch) {
      // the password hashes are for sysadmin's eyes only (and the server's own procedures)
      std::string cols;
      for (const auto &c : m->columns)
        cols += (cols.empty() ? "" : ", ") + (iequals(c.name, "password") ? "NULL AS " + quoteId(c.name) : quoteId(c.name));
      return "(SELECT " + cols + " FROM " + r.schema + "." + quoteId(r.name) + ") AS " + quoteId(alias);
    }
    if (m && r.dbid == 2 && !r.temp && iequals(r.name, "sysobjects") && s_.hasTempCatalog()) {
      // the session's own temporary objects show in tempdb, #names padded to
      // 116 characters and ending in the session's number
      char suffix[16];
      // Twelve hexadecimal digits and the closing zero take 13 of the 16 bytes; session 53 gives
      // 000000000035. With the 116 characters before it, the name shown is 128 long.
      std::snprintf(suffix, sizeof suffix, "%012X", unsigned(s_.spid()));
      const std::string padded = "(CASE WHEN name LIKE '#%' THEN substr(name || '" + std::string(116, '_') + "', 1, 116) || '" +
                                 suffix + "' ELSE name END)";
      // Both lists are built in one loop because UNION ALL pairs columns by position; a different
      // order in one half would mix up their values.
      std::string cols, tempCols;
      for (const auto &c : m->columns) {
        cols += (cols.empty() ? "" : ", ") + quoteId(c.name);
        tempCols += (tempCols.empty() ? "" : ", ") + (iequals(c.name, "name") ? padded + " AS " + quoteId(c.name) : quoteId(c.name));
      }
      return "(SELECT " + cols + " FROM " + r.schema + ".sysobjects UNION ALL SELECT " + tempCols +
             " FROM temp.sysobjects WHERE rtrim(xtype) <> 'S') AS " + quoteId(alias);
    }
    return s;
  }
  case TableRef::Derived: {
    // The derived table gets the enclosing query's scope and not this one, so it cannot refer to
    // its neighbours in the same FROM list.
    auto q = select(*t.derived, scope.outer);
    scope.tables.emplace_back(t.alias, derivedMeta(*t.derived, q.itemTypes));
    return "(" + q.sql + ") AS " + quoteId(t.alias);
  }
  case TableRef::Join: {
    std::string l = tableRef(*t.left, scope);
    std::string r = tableRef(*t.right, scope);
    const char *op = t.join == JoinType::Left    ? " LEFT JOIN "
                     : t.join == JoinType::Right ? " RIGHT JOIN "
                     : t.join == JoinType::Full  ? " FULL JOIN "
                     : t.join == JoinType::Cross ? " CROSS JOIN "
                                                 : " JOIN ";
    std::string s = "(" + l + op + r;
    // The condition is translated after both sides have added their tables to the scope, since it
    // may name columns of either.
    if (t.on) s += " ON " + expr(*t.on, &scope);
    return s + ")";
  }
  }
  return {};
}

std::string Translator::fromList(const std::vector<TableRefPtr> &from, Scope &scope) {
  std::string r;
  for (size_t i = 0; i < from.size(); ++i) r += (i ? ", " : "") + tableRef(*from[i], scope);
  return r;
}

std::string Translator::querySpec(const QuerySpec &q, Scope &scope, std::vector<std::optional<TypeDesc>> *types,
                                  const std::string &limit) {
  if (!(q.withCube || q.withRollup)) return querySpecOnce(q, scope, types, nullptr);
  // WITH ROLLUP / CUBE: one grouping per subset of the GROUP BY list, joined by UNION ALL
  const size_t n = q.groupBy.size();
  if (n > 10) throw SqlError(8180, "WITH CUBE supports at most 10 grouping expressions.", 16, true);
  std::vector<std::vector<bool>> sets;
  if (q.withRollup) {
    // For two expressions this gives (a, b), then (a), then the empty set. The full grouping must
    // come first, because the loop below takes the caller's types from it.
    for (size_t k = n + 1; k-- > 0;) {
      std::vector<bool> keep(n, false);
      for (size_t i = 0; i < k; ++i) keep[i] = true;
      sets.push_back(keep);
    }
  } else {
    // The masks count down from all bits set, and the highest bit stands for the first expression.
    // With two expressions, 3, 2, 1, 0 give (a, b), (a), (b) and the empty set; ten expressions
    // already make 1024 branches.
    for (size_t mask = (size_t(1) << n); mask-- > 0;) {
      std::vector<bool> keep(n);
      for (size_t i = 0; i < n; ++i) keep[i] = (mask >> (n - 1 - i)) & 1;
      sets.push_back(keep);
    }
  }
  std::string r;
  for (size_t i = 0; i < sets.size(); ++i) {
    // Each pass translates the FROM list again and adds its tables to a scope. The first pass
    // fills the caller's, which ORDER BY reads later; the others get their own, or the tables
    // would be entered once per grouping set.
    Scope sc;
    sc.outer = scope.outer;
    r += (i ? " UNION ALL " : "") + querySpecOnce(q, i == 0 ? scope : sc, i == 0 ? types : nullptr, &sets[i]);
  }
  (void)limit;
  // Wrapped as one SELECT, so that the caller can add a UNION or ORDER BY that applies to the
  // combined rows.
  return "SELECT * FROM (" + r + ")";
}

std::string Translator::querySpecOnce(const QuerySpec &q, Scope &scope, std::vector<std::optional<TypeDesc>> *types,
                                      const std::vector<bool> *keep) {
  std::string from;
  if (!q.from.empty()) from = fromList(q.from, scope);
  // Sets the filter aside for this query level and puts the old one back on return or exception.
  // Without this, aggregates in a subquery would be limited by the WHERE of the query around it.
  struct Filter {
    std::string &slot, saved;
    Filter(std::string &s, std::string v) : slot(s), saved(std::exchange(s, std::move(v))) {}
    ~Filter() { slot = saved; }
  } filter(groupAllFilter_, {});
  // With GROUP BY ALL the WHERE is not written as a clause, because it would remove the groups
  // that have no matching row. It is kept as text in groupAllFilter_ instead, and the aggregates
  // apply it one by one.
  const bool groupAll = q.groupAll && q.where && !q.groupBy.empty();
  if (groupAll) groupAllFilter_ = expr(*q.where, &scope);
  std::vector<std::string> groups;
  // The grouping expressions are translated before the select items, whose text is compared with
  // them to find the columns to blank out.
  for (const auto &g : q.groupBy) groups.push_back(expr(*g, &scope));
  std::string r = "SELECT ";
  if (q.distinct) r += "DISTINCT ";
  for (size_t i = 0; i < q.items.size(); ++i) {
    const auto &it = q.items[i];
    if (i) r += ", ";
    if (it.star) {
      if (it.starQualifier.empty()) r += "*";
      else r += quoteId(it.starQualifier.back()) + ".*";
      // A * adds one unknown entry however many columns it stands for, so types has one entry per
      // select item and not per result column.
      if (types) types->push_back(std::nullopt);
      continue;
    }
    std::string x = expr(*it.expr, &scope);
    if (keep) {
      // a grouping column left out of this grouping set reads NULL
      for (size_t g = 0; g < groups.size(); ++g)
        if (!(*keep)[g] && groups[g] == x) x = "NULL";
    }
    r += x;
    if (types) types->push_back(typeOf(*it.expr, &scope));
    // An unnamed expression gets an empty name, where SQLite would show its translated text as the
    // column title. With grouping sets a plain column needs its name spelled out, since its value
    // may have been replaced by NULL.
    if (it.hasAlias) r += " AS " + quoteId(it.alias);
    else if (it.expr->kind != ExprKind::Column) r += " AS \"\"";
    else if (keep) r += " AS " + quoteId(it.expr->parts.back());
  }
  if (!from.empty()) r += " FROM " + from;
  if (q.where && !groupAll) r += " WHERE " + expr(*q.where, &scope);
  std::string groupBy;
  for (size_t i = 0; i < groups.size(); ++i)
    if (!keep || (*keep)[i]) groupBy += (groupBy.empty() ? "" : ", ") + groups[i];
  // The empty grouping set writes no GROUP BY, which makes SQLite return the single grand-total
  // row.
  if (!groupBy.empty()) r += " GROUP BY " + groupBy;
  if (q.having) r += " HAVING " + expr(*q.having, &scope);
  return r;
}

namespace {

// An ORDER BY name of a UNION: the position of the first branch's column of that name or alias.
std::string unionOrderColumn(const QuerySpec &first, const std::string &name) {
  // The match ignores case, and an alias replaces the column's own name. For SELECT id, total AS t
  // in the first branch, ORDER BY T returns 2.
  const std::string want = lowerAscii(name);
  for (size_t i = 0; i < first.items.size(); ++i) {
    const auto &it = first.items[i];
    if (it.star) return quoteId(name); // positions unknown until the tables are read
    const std::string has = it.hasAlias ? it.alias : it.expr->kind == ExprKind::Column ? it.expr->parts.back() : std::string();
    if (!has.empty() && lowerAscii(has) == want) return std::to_string(i + 1);
  }
  throw SqlError(104, "ORDER BY items must appear in the select list if the statement contains a UNION operator.", 15, true);
}

} // namespace

Translated Translator::select(const SelectStmt &q, const Scope *outer) {
  Translated t;
  Scope scope;
  scope.outer = outer;
  std::string limit;
  if (q.spec.top) {
    if (q.spec.topPercent) {
      // A marker and not SQL: a percentage needs the number of rows, so the body is wrapped at the
      // end and the TOP expression translated there.
      limit = "__PERCENT__";
    } else {
      limit = expr(*q.spec.top, outer);
    }
  }
  // This call also fills scope with the tables of the FROM list, which the ORDER BY part below
  // depends on for types.
  std::string body = querySpec(q.spec, scope, &t.itemTypes, limit);
  // a literal is never NULL: the wire describes it with a fixed-length type
  const auto literal = [](const Expr *x) {
    while (x && x->kind == ExprKind::Unary) x = x->args[0].get();
    return x && (x->kind == ExprKind::Number || x->kind == ExprKind::String || x->kind == ExprKind::NString ||
                 x->kind == ExprKind::Binary);
  };
  for (const auto &it : q.spec.items) t.itemNotNull.push_back(!it.star && literal(it.expr.get()));
  for (const auto &u : q.unions)
    for (size_t i = 0; i < u.spec.items.size() && i < t.itemNotNull.size(); ++i)
      t.itemNotNull[i] = t.itemNotNull[i] && literal(u.spec.items[i].expr.get());
  for (const auto &u : q.unions) {
    // A fresh scope per branch keeps one branch's tables from being found while another is
    // translated; the enclosing query stays visible to both.
    Scope us;
    us.outer = outer;
    body += u.all ? " UNION ALL " : " UNION ";
    std::vector<std::optional<TypeDesc>> branch;
    std::string part = querySpec(u.spec, us, &branch, {});
    // SQLite resolves a collated ORDER BY of a UNION inside a later grouped branch and loses
    // that branch's columns; as a subquery the branch only hands over its rows
    if (!q.orderBy.empty() && !u.spec.groupBy.empty() && !(u.spec.withCube || u.spec.withRollup))
      part = "SELECT * FROM (" + part + ")";
    body += part;
    // every branch shapes the result's types, so no later value is cut to the first branch's length
    if (branch.size() != t.itemTypes.size()) continue;
    for (size_t i = 0; i < branch.size(); ++i) {
      // Branches are merged one after the other, so the type grows with each. The merge is skipped
      // above if the item counts differ, as entries could not be paired.
      auto &mine = t.itemTypes[i];
      const auto &other = branch[i];
      if (mine && other) mine = commonType(*mine, *other);
      else if (mine || other) {
        // one side unknown: a text or binary result takes the longest its kind allows
        TypeDesc k = mine ? *mine : *other;
        const bool national = k.type == SqlType::NChar || k.type == SqlType::NVarChar;
        if (k.isText() && k.type != SqlType::Text && k.type != SqlType::NText)
          mine = national ? resolveType("nvarchar", 4000, -1, -1) : resolveType("varchar", 8000, -1, -1);
        else if (k.type == SqlType::Binary || k.type == SqlType::VarBinary)
          mine = resolveType("varbinary", 8000, -1, -1);
        else
          mine = std::nullopt;
      }
    }
  }
  if (!q.orderBy.empty()) {
    body += " ORDER BY ";
    for (size_t i = 0; i < q.orderBy.size(); ++i) {
      const auto &o = *q.orderBy[i].expr;
      body += i ? ", " : "";
      // ORDER BY 2 is a position, while 0 here stands for an ordering that is not a number. Only
      // without a UNION can a position be traced back to its select item.
      const size_t pos = o.kind == ExprKind::Number ? size_t(std::atoi(o.text.c_str())) : 0;
      int scale = 0;
      const sql::Expr *item = pos >= 1 && pos <= q.spec.items.size() && q.unions.empty() ? q.spec.items[pos - 1].expr.get() : nullptr;
      bool stars = false;
      // With a * in the list, positions count its unseen columns and no longer agree with the
      // items, so the number is then passed to SQLite as written.
      for (const auto &it : q.spec.items) stars = stars || it.star;
      if (o.kind == ExprKind::Number && item && !stars && exactOperand(*item, &scope, scale))
        body += "tsql_deckey(" + expr(*item, &scope) + ", " + std::to_string(scale) + ")";
      else if (o.kind == ExprKind::Number) body += o.text;
      else if (!q.unions.empty() && o.kind == ExprKind::Column) body += unionOrderColumn(q.spec, o.parts.back()) + " COLLATE TSQL";
      else {
        // Exact values are sorted through tsql_deckey because text order would put 10.00 before
        // 9.00. Plain numbers go without a collation, and the rest are sorted by the same one that
        // comparisons use.
        int scale = 0;
        if (exactOperand(o, &scope, scale)) body += "tsql_deckey(" + expr(o, &scope) + ", " + std::to_string(scale) + ")";
        else body += expr(o, &scope) + (plainNumber(typeOf(o, &scope)) ? "" : " COLLATE TSQL");
      }
      if (q.orderBy[i].desc) body += " DESC";
    }
  }
  if (limit == "__PERCENT__") {
    std::string pct = expr(*q.spec.top, outer);
    // The count is taken over the finished query and rounded up: 10 percent of 25 rows is 2.5, so
    // 3 rows are returned. Dividing by 100.0 keeps the fraction that whole-number division would
    // drop.
    body = "WITH \"__q\" AS (" + body + ") SELECT * FROM \"__q\" LIMIT (SELECT CAST(ceil(count(*) * (" + pct +
           ") / 100.0) AS INTEGER) FROM \"__q\")";
  } else if (!limit.empty()) {
    body += " LIMIT " + limit;
  }
  t.sql = body;
  // This copies the translator's whole list so far, including what surrounding expressions added.
  // Nested calls use just the text and types of their result; the copy from the outermost call is
  // the complete one to bind.
  t.params = params;
  t.needsProcesses = needsProcesses;
  t.needsLocks = needsLocks;
  t.needsPerf = needsPerf;
  return t;
}

} // namespace septima::srv
