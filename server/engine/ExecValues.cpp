// Values on their way in and out of SQLite: variables and @@functions bound
// as parameters, stored values read back, wire values sent to the client,
// and the expressions a statement evaluates on its own.

#include "Convert.h"
#include "DatabaseAccess.h"
#include "ExecContext.h"
#include "ProcContextImpl.h"
#include "Translator.h"

#include <cmath>
#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

// Carries values between the session and SQLite in both directions. Names the translator left as
// parameters are looked up among literals, @@functions and session variables and bound by
// bindParams. Results come back through storedValue, which keeps SQLite's own form, or wireValue,
// which shapes them for a column type. sendQuery streams a whole result set this way, while scalar
// and condition evaluate one expression through evaluate. Queries on live system tables need
// fillLive first, since it rebuilds those temporary tables from the engine's present state.
// Failing SQLite steps are turned into dialect errors before the statement is reset.
Value ExecContext::globalValue(const std::string &nameIn) {
  // Names match in any case, but the error at the end quotes the name as the caller wrote it.
  std::string n = lowerAscii(nameIn);
  const auto &o = s_.engine().options();
  if (n == "@@rowcount") return int64_t(s_.outcome().rowCount);
  if (n == "@@error") return int64_t(s_.outcome().lastError);
  // NULL until the session has an identity value to report, so that it can be told apart from an
  // identity of 0.
  if (n == "@@identity") return s_.outcome().hasIdentity ? Value(int64_t(s_.outcome().lastIdentity)) : Value(Null{});
  if (n == "@@spid") return int64_t(s_.spid());
  if (n == "@@trancount") return int64_t(s_.tranCount.load());
  if (n == "@@version") return s_.engine().version();
  if (n == "@@servername") return o.serverName;
  if (n == "@@servicename") return std::string("MSSQLServer");
  if (n == "@@language") return s_.options().language;
  if (n == "@@langid") return int64_t(0);
  if (n == "@@datefirst") return int64_t(s_.options().dateFirst);
  if (n == "@@textsize") return int64_t(s_.options().textSize);
  if (n == "@@max_connections") return int64_t(32767);
  if (n == "@@max_precision") return int64_t(28);
  if (n == "@@nestlevel") return int64_t(s_.calls().nestLevel);
  if (n == "@@procid") return int64_t(s_.calls().procId);
  if (n == "@@fetch_status") return int64_t(s_.outcome().fetchStatus);
  if (n == "@@cursor_rows") return s_.cursorRows();
  if (n == "@@options") return sessionOptionBits();
  // Counters that are not kept here answer 0 instead of error 137, so scripts that read them still
  // run.
  if ( n == "@@cpu_busy" ||
      n == "@@idle" || n == "@@io_busy" || n == "@@packet_errors" || n == "@@pack_received" || n == "@@pack_sent" ||
      n == "@@total_errors" || n == "@@total_read" || n == "@@total_write" || n == "@@connections")
    return int64_t(0);
  if (n == "@@lock_timeout") {
    auto it = s_.options().other.find("LOCK_TIMEOUT");
    // With no LOCK_TIMEOUT set the answer is -1; otherwise the option's kept text is read as a
    // number.
    return int64_t(it == s_.options().other.end() ? -1 : std::atoll(it->second.c_str()));
  }
  if (n == "@@remserver") return Null{};
  if (n == "@@timeticks") return int64_t(31250);
  if (n == "@@dbts") {
    int64_t v = s_.engine().nextTimestamp();
    Bytes b(8);
    // Most significant byte first, so that the binary values compare in the same order as the
    // numbers: 258 gives 00 00 00 00 00 00 01 02.
    for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(uint64_t(v) >> ((7 - i) * 8));
    return b;
  }
  throw SqlError(137, "Must declare the variable '" + nameIn + "'.", 15, true);
}

// @@OPTIONS: the SET options of the session as the 'user options' bits
int64_t ExecContext::sessionOptionBits() {
  // These options are looked up by name; the four tested below the loop are fields of their own.
  // The bits are combined by OR, so IMPLICIT_TRANSACTIONS (2) together with NOCOUNT (512) gives
  // 514.
  static const std::pair<const char *, int> bits[] = {
      {"DISABLE_DEF_CNST_CHK", 1}, {"IMPLICIT_TRANSACTIONS", 2}, {"CURSOR_CLOSE_ON_COMMIT", 4}, {"ANSI_WARNINGS", 8},
      {"ARITHABORT", 64},           {"ARITHIGNORE", 128},           {"ANSI_NULL_DFLT_ON", 1024},
      {"ANSI_NULL_DFLT_OFF", 2048}};
  int64_t v = 0;
  for (auto &[name, bit] : bits)
    if (s_.options().on(name)) v |= bit;
  if (s_.options().ansiPadding) v |= 16;
  if (s_.options().ansiNulls) v |= 32;
  if (s_.options().quotedIdentifier) v |= 256;
  if (s_.options().nocount) v |= 512;
  return v;
}

// idx counts from 1, as SQLite's parameters do. SQLITE_TRANSIENT makes SQLite copy text and blobs,
// so the caller's value may go away before the statement is stepped. Strings are bound with their
// length and not up to a zero byte. Dates are bound as ISO text, with ticks of 1/300 second turned
// into a fraction of a day: 12960000 ticks / 300 / 86400 = 0.5, which is noon.
void ExecContext::bindValue(sqlite3_stmt *st, int idx, const Value &v) {
  if (std::holds_alternative<Null>(v)) sqlite3_bind_null(st, idx);
  else if (auto i = std::get_if<int64_t>(&v)) sqlite3_bind_int64(st, idx, *i);
  else if (auto d = std::get_if<double>(&v)) sqlite3_bind_double(st, idx, *d);
  else if (auto s = std::get_if<std::string>(&v)) sqlite3_bind_text(st, idx, s->data(), int(s->size()), SQLITE_TRANSIENT);
  else if (auto b = std::get_if<Bytes>(&v)) {
    // a null pointer would bind NULL
    if (b->empty()) sqlite3_bind_zeroblob(st, idx, 0);
    else sqlite3_bind_blob(st, idx, b->data(), int(b->size()), SQLITE_TRANSIENT);
  }
  else if (auto dt = std::get_if<DateTimeValue>(&v))
    sqlite3_bind_text(st, idx, formatIso(datePartsFromDouble(dt->days + dt->ticks / 300.0 / 86400.0)).c_str(), -1, SQLITE_TRANSIENT);
  else if (auto dv = std::get_if<DecimalValue>(&v)) {
    // the form a column of the value's scale keeps, so that it compares with one
    const ExactStored e = exactStored(*dv);
    // exactStored picks one of three forms for the decimal. The last one, decimal text, is bound
    // as a BLOB and not as TEXT, which is the form wireValue expects for long values.
    if (e.kind == ExactStored::Integer) sqlite3_bind_int64(st, idx, e.integer);
    else if (e.kind == ExactStored::Real) sqlite3_bind_double(st, idx, e.real);
    else sqlite3_bind_blob(st, idx, e.text.data(), int(e.text.size()), SQLITE_TRANSIENT);
  }
}

// The entry at position i goes to parameter i + 1. The order of the tests matters: a literal is
// recognised first, then the @@ prefix, and only what is left is looked up as a variable.
// paramValues resolves names by the same steps, so a change to one belongs in the other too.
void ExecContext::bindParams(sqlite3_stmt *st, const std::vector<std::string> &params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const auto &p = params[i];
    if (auto literal = literalParamValue(p)) bindValue(st, int(i + 1), *literal);
    else if (p.rfind("@@", 0) == 0) bindValue(st, int(i + 1), globalValue(p));
    else {
      auto it = s_.variables().find(lowerAscii(p));
      // A variable is reported as undeclared only here, when the statement is about to run, not
      // when its text was translated.
      if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + p + "'.", 15, true);
      bindValue(st, int(i + 1), it->second.value);
    }
  }
}

// Gives copies of the values in parameter order for callers that need them outside a statement.
// Each is resolved at the time of the call, so a variable changed later does not change the list.
std::vector<Value> ExecContext::paramValues(const std::vector<std::string> &params) {
  std::vector<Value> out;
  for (auto &p : params) {
    if (auto literal = literalParamValue(p)) {
      out.push_back(std::move(*literal));
      continue;
    }
    if (p.rfind("@@", 0) == 0) {
      out.push_back(globalValue(p));
      continue;
    }
    auto it = s_.variables().find(lowerAscii(p));
    if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + p + "'.", 15, true);
    out.push_back(it->second.value);
  }
  return out;
}

// Follows the storage class of the value at hand and ignores the declared type, so a decimal kept
// as a BLOB comes back as bytes. Callers that know an exact numeric type use wireValue instead.
// The class is read before any accessor that could convert the value.
Value ExecContext::storedValue(sqlite3_stmt *st, int i) {
  switch (sqlite3_column_type(st, i)) {
  case SQLITE_INTEGER: return int64_t(sqlite3_column_int64(st, i));
  case SQLITE_FLOAT: return sqlite3_column_double(st, i);
  case SQLITE_TEXT: return std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), size_t(sqlite3_column_bytes(st, i)));
  case SQLITE_BLOB: {
    auto p = static_cast<const uint8_t *>(sqlite3_column_blob(st, i));
    return Bytes(p, p + sqlite3_column_bytes(st, i));
  }
  default: return Null{};
  }
}

// Converts a stored value to what the wire sends for the column type.
Value ExecContext::wireValue(sqlite3_stmt *st, int i, const TypeDesc &t) {
  // SQLite lets a row hold another storage class than its column's type suggests, so both the
  // class and the target type decide the conversion below. NULL is settled first, and the cases
  // can then rely on having a value.
  const int ct = sqlite3_column_type(st, i);
  if (ct == SQLITE_NULL) return Null{};
  switch (t.type) {
  case SqlType::Bit: case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int:
    if (ct == SQLITE_TEXT) {
      // The leading digits of the text count and the rest is dropped, as atoll does: '12abc' gives
      // 12.
      std::string tx = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
      return int64_t(std::atoll(tx.c_str()));
    }
    return int64_t(sqlite3_column_int64(st, i));
  case SqlType::Real: case SqlType::Float:
    return sqlite3_column_double(st, i);
  case SqlType::Decimal: case SqlType::Numeric: case SqlType::Money: case SqlType::SmallMoney: {
    const int scale = t.scale;
    if (ct == SQLITE_FLOAT) return exactFromStoredDouble(sqlite3_column_double(st, i), t);
    std::optional<DecimalValue> d;
    if (ct == SQLITE_INTEGER) {
      // A stored integer is a whole number with scale 0, brought to the column's scale: 5 for a
      // column of scale 2 becomes 500 unscaled, that is 5.00.
      d = exactRescale(DecimalValue{__int128(sqlite3_column_int64(st, i)), 0}, scale);
    } else {
      // long values are kept as their decimal text in a BLOB
      const void *p = ct == SQLITE_BLOB ? sqlite3_column_blob(st, i) : static_cast<const void *>(sqlite3_column_text(st, i));
      // The same parser takes ordinary TEXT and the BLOB form; the length comes from SQLite
      // because a BLOB has no terminating zero.
      d = exactFromText(std::string_view(static_cast<const char *>(p), size_t(sqlite3_column_bytes(st, i))), scale);
    }
    // Only the money types are clamped. The sign of the value picks which infinity is passed on,
    // so that the conversion ends at the matching limit of the type.
    if (d && !exactFits(*d, t) && (t.type == SqlType::Money || t.type == SqlType::SmallMoney))
      d = exactFromStoredDouble(d->unscaled < 0 ? -HUGE_VAL : HUGE_VAL, t); // the wire cannot carry more
    return d ? Value(*d) : Value(Null{});
  }
  case SqlType::DateTime: case SqlType::SmallDateTime: {
    // A number is taken as a count of days with the time as its fraction, the same scale that
    // bindValue computes before it formats a date.
    if (ct == SQLITE_INTEGER || ct == SQLITE_FLOAT)
      return toDateTimeValue(datePartsFromDouble(sqlite3_column_double(st, i)));
    // Text is read in the session's date format, so the same string may give another date after
    // that setting changes. The value is rounded to the precision of the target type, and text
    // that is no date becomes NULL.
    auto d = parseDateTime(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), s_.options().dateFormat);
    return d ? Value(toDateTimeValue(roundDateTime(*d, t.type == SqlType::SmallDateTime))) : Value(Null{});
  }
  case SqlType::UniqueIdentifier: {
    // A BLOB of exactly 16 bytes is already in wire form. Anything else is read as the textual
    // form, and becomes NULL when it does not parse.
    if (ct == SQLITE_BLOB && sqlite3_column_bytes(st, i) == 16) {
      auto p = static_cast<const uint8_t *>(sqlite3_column_blob(st, i));
      return Bytes(p, p + 16);
    }
    auto g = conv::parseGuid(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
    return g ? Value(*g) : Value(Null{});
  }
  case SqlType::Binary: case SqlType::VarBinary: case SqlType::Image: case SqlType::Timestamp: {
    const uint8_t *p = ct == SQLITE_BLOB ? static_cast<const uint8_t *>(sqlite3_column_blob(st, i))
                                         : reinterpret_cast<const uint8_t *>(sqlite3_column_text(st, i));
    Bytes b(p, p + sqlite3_column_bytes(st, i));
    // TEXTSIZE limits only image here; binary, varbinary and timestamp go out whole. The limit
    // counts bytes.
    if (t.type == SqlType::Image && int64_t(b.size()) > s_.options().textSize) b.resize(size_t(s_.options().textSize));
    return b;
  }
  default: {
    std::string s;
    if (ct == SQLITE_FLOAT) {
      // Floats are formatted here with 15 digits and not left to SQLite's own conversion to text.
      // Integers do go through sqlite3_column_text below.
      s = formatFloat(sqlite3_column_double(st, i), 15);
    } else {
      const char *p = ct == SQLITE_BLOB ? static_cast<const char *>(sqlite3_column_blob(st, i))
                                        : reinterpret_cast<const char *>(sqlite3_column_text(st, i));
      s.assign(p, p + sqlite3_column_bytes(st, i));
    }
    if ((t.type == SqlType::Text || t.type == SqlType::NText) && int64_t(s.size()) > s_.options().textSize)
      s.resize(size_t(s_.options().textSize));
    return s;
  }
  }
}

// The last resort for a column with neither a translated nor a declared type: the value in the
// current row decides. The type then holds for the whole result set, although later rows may store
// something else, which wireValue converts to it. Without a row, or with NULL in it, the type is
// int.
TypeDesc ExecContext::dynamicType(sqlite3_stmt *st, int i, bool haveRow) {
  if (haveRow) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(st, i);
      // 2147483647 is still int, while 2147483648 becomes numeric(19,0), whose 19 digits hold the
      // largest 64-bit integer.
      if (v >= INT32_MIN && v <= INT32_MAX) return *resolveType("int", -1, -1, -1);
      return *resolveType("numeric", -1, 19, 0);
    }
    case SQLITE_FLOAT: return *resolveType("float", -1, -1, -1);
    case SQLITE_BLOB: return *resolveType("varbinary", 8000, -1, -1);
    case SQLITE_TEXT: {
      auto tx = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
      // Dates are kept as ISO text, so text of that shape is described as datetime. This has to be
      // tested before the choice between varchar and nvarchar.
      if (isIsoDateText(tx)) return *resolveType("datetime", -1, -1, -1);
      bool ascii = true;
      for (const char *p = tx; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
      return ascii ? *resolveType("varchar", 8000, -1, -1) : *resolveType("nvarchar", 4000, -1, -1);
    }
    default: break;
    }
  }
  return *resolveType("int", -1, -1, -1);
}

// Runs a translated query and sends its result set.
int64_t ExecContext::sendQuery(const Translated &t, bool fmtOnly) {
  // Must come before the prepare, because it drops and refills the temporary tables that the
  // statement reads.
  fillLive(t);
  if (fmtOnly) s_.storage().forgetStatement(t.sql); // its columns as the tables are now
  sqlite3_stmt *st = s_.prepare(t.sql);
  bindParams(st, t.params);
  // Under FMTONLY the statement is never stepped. Starting from SQLITE_DONE passes the error check
  // and skips the row loop, so only the column description is sent. Otherwise the first step runs
  // before anything is sent: an early error then leaves no half-open result set, and dynamicType
  // has a row to look at.
  int rc = fmtOnly ? SQLITE_DONE : sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    // The message is read before the reset, since later calls on the connection may replace it.
    auto e = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
    sqlite3_reset(st);
    throw e;
  }
  const int n = sqlite3_column_count(st);
  std::vector<TypeDesc> types;
  std::vector<ColumnInfo> cols;
  // star items make positions differ from the item list; only trust static types when counts match
  const bool aligned = int(t.itemTypes.size()) == n;
  // Nullability found on an earlier run of this statement, if there was one; it saves asking
  // SQLite for the metadata of every column again.
  const std::vector<signed char> *known = s_.storage().columnsNotNull(st);
  std::vector<signed char> notNulls(size_t(n), -1); // -1: no table column behind it
  for (int i = 0; i < n; ++i) {
    std::optional<TypeDesc> td;
    const char *decl = sqlite3_column_decltype(st, i);
    // The sources are tried from the most to the least certain: the translator's type, the
    // declaration of the table column behind the result, then the value in the first row.
    if (aligned && t.itemTypes[size_t(i)]) td = t.itemTypes[size_t(i)];
    if (!td && decl) td = typeFromDeclaration(decl);
    if (!td) td = dynamicType(st, i, rc == SQLITE_ROW);
    types.push_back(*td);
    const char *name = sqlite3_column_name(st, i);
    // The translator's answer is only the starting point. When a table column stands behind the
    // result, its NOT NULL setting overrides it below; -1 leaves the starting point as it is.
    bool nullable = !(aligned && size_t(i) < t.itemNotNull.size() && t.itemNotNull[size_t(i)]);
    if (known && size_t(i) < known->size()) {
      notNulls[size_t(i)] = (*known)[size_t(i)];
    } else {
      const char *tab = sqlite3_column_table_name(st, i);
      const char *orig = sqlite3_column_origin_name(st, i);
      const char *dbn = sqlite3_column_database_name(st, i);
      if (tab && orig && dbn) {
        int notNull = 0, pk = 0, autoinc = 0;
        sqlite3_table_column_metadata(s_.db(), dbn, tab, orig, nullptr, nullptr, &notNull, &pk, &autoinc);
        notNulls[size_t(i)] = notNull ? 1 : 0;
      }
    }
    if (notNulls[size_t(i)] >= 0) nullable = notNulls[size_t(i)] == 0;
    cols.push_back(td->columnInfo(name ? name : "", nullable));
  }
  // Stored only when nothing was known yet. The list is moved away, so it must not be read after
  // this.
  if (!known) s_.storage().rememberColumnsNotNull(st, std::move(notNulls));
  // The previous statement's DONE is still held back and has to reach the client before this
  // result set's columns.
  flushPending();
  sink_.columns(cols);
  int64_t count = 0;
  // One row object serves the whole result, so its strings keep their buffers from row to row.
  // Every cell is overwritten or set to NULL in each pass, otherwise a value of the previous row
  // would show through.
  std::vector<Value> row(static_cast<size_t>(n));
  while (rc == SQLITE_ROW) {
    // Leaves with rc still SQLITE_ROW, so the check after the loop raises no error, and the count
    // covers the rows already sent.
    if (s_.cancelled()) break;
    for (int i = 0; i < n; ++i) {
      // the common stored forms straight into the row, as wireValue would make them
      const SqlType ty = types[size_t(i)].type;
      const int ct = sqlite3_column_type(st, i);
      Value &out = row[size_t(i)];
      if ((ty == SqlType::VarChar || ty == SqlType::Char || ty == SqlType::NVarChar || ty == SqlType::NChar) &&
          ct == SQLITE_TEXT) {
        // into the string the row had there, keeping its storage
        auto *text = std::get_if<std::string>(&out);
        // Needed for the first row and whenever the cell last held something else, such as NULL.
        if (!text) text = &out.emplace<std::string>();
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        text->assign(p, size_t(sqlite3_column_bytes(st, i)));
      } else if ((ty == SqlType::Int || ty == SqlType::SmallInt || ty == SqlType::TinyInt || ty == SqlType::Bit) &&
                 ct == SQLITE_INTEGER) {
        out = int64_t(sqlite3_column_int64(st, i));
      } else if ((ty == SqlType::Float || ty == SqlType::Real) && (ct == SQLITE_FLOAT || ct == SQLITE_INTEGER)) {
        out = sqlite3_column_double(st, i);
      } else if (ct == SQLITE_NULL) {
        out = Null{};
      } else {
        out = wireValue(st, i, types[size_t(i)]);
      }
    }
    sink_.row(row);
    ++count;
    // Tested after the row is sent and before the next step: with a limit of 3 the third row goes
    // out and a fourth is never computed. A limit of 0 means none.
    if (s_.options().rowCountLimit > 0 && count >= s_.options().rowCountLimit) break;
    rc = sqlite3_step(st);
  }
  // Reached with an error code when a later step fails. The rows sent before it stay sent, and the
  // error follows them.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    auto e = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
    sqlite3_reset(st);
    throw e;
  }
  // The statement belongs to the session's storage, so it is reset and not finalized. The reset
  // also ends its read, which would otherwise stay open after a cancel or a row limit.
  sqlite3_reset(st);
  return count;
}

// Rebuilds a temporary table empty with the given columns, and turns a storage failure into the
// error type that statements report.
void ExecContext::resetLiveTable(const std::string &name, const std::string &columns) {
  try {
    s_.storage().resetTempTable(name, columns);
  } catch (const StorageError &e) {
    throw SqlError::fromStorage(e);
  }
}

// Collects the counters first and inserts them afterwards, one row for each. The log counters are
// left out when logSpace gives no answer.
void ExecContext::fillPerfInfo() {
  resetLiveTable("sysperfinfo", "object_name nchar(128) COLLATE TSQL, counter_name nchar(128) COLLATE TSQL, "
                                "instance_name nchar(128) COLLATE TSQL, cntr_value int, cntr_type int");
  struct Counter {
    const char *object, *counter;
    std::string instance;
    int64_t value;
  };
  std::vector<Counter> counters;
  counters.push_back({"SQLServer:General Statistics", "User Connections", "", int64_t(s_.engine().snapshot().size())});
  SessionProcContext ctx(s_);
  if (auto space = procs::logSpace(ctx)) {
    procs::LogSpace total{"_Total"};
    for (const auto &l : *space) {
      total.sizeBytes += l.sizeBytes;
      total.usedBytes += l.usedBytes;
    }
    // Appended only after the summing loop, so that the total does not count itself. The loop
    // below then gives it the same three counters as a database.
    space->push_back(total);
    for (const auto &l : *space) {
      counters.push_back({"SQLServer:Databases", "Log File(s) Size (KB)", l.database, l.sizeBytes / 1024});
      counters.push_back({"SQLServer:Databases", "Log File(s) Used Size (KB)", l.database, l.usedBytes / 1024});
      // Whole percent, rounded down: 300 of 1024 bytes used gives 30000 / 1024 = 29. The total's
      // figure comes from the summed bytes, not from adding percentages. An empty log counts as 0
      // and avoids a division by zero.
      counters.push_back({"SQLServer:Databases", "Percent Log Used", l.database,
                          l.sizeBytes > 0 ? l.usedBytes * 100 / l.sizeBytes : 0});
    }
  }
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(s_.db(), "INSERT INTO temp.sysperfinfo VALUES (?1, ?2, ?3, ?4, 65536)", -1, &st, nullptr);
  auto pad = [](std::string v) {
    // Fills up to the 128 characters of the nchar columns, as fixed-length values are kept; an
    // empty instance name becomes 128 spaces.
    v.resize(std::max<size_t>(v.size(), 128), ' ');
    return v;
  };
  for (const auto &c : counters) {
    const std::string texts[] = {pad(c.object), pad(c.counter), pad(c.instance)};
    for (int k = 0; k < 3; ++k) sqlite3_bind_text(st, k + 1, texts[k].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, c.value);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// The translator sets a flag for each live table a query names, and only those are rebuilt. The
// contents are a snapshot taken now, so each query that reads them has to pass through here again.
void ExecContext::fillLive(const Translated &t) {
  if (!t.needsProcesses && !t.needsLocks && !t.needsPerf) return;
  if (t.needsPerf) fillPerfInfo();
  if (t.needsProcesses) {
    resetLiveTable("sysprocesses", "spid smallint, kpid smallint, blocked smallint, waittype binary(2), "
        "waittime int, lastwaittype nchar(32) COLLATE TSQL, waitresource nchar(256) COLLATE TSQL, dbid smallint, uid smallint, cpu int, "
        "physical_io int, memusage int, login_time datetime, last_batch datetime, ecid smallint, open_tran smallint, "
        "status nchar(30) COLLATE TSQL, sid binary(85), hostname nchar(128) COLLATE TSQL, program_name nchar(128) COLLATE TSQL, "
        "hostprocess nchar(8) COLLATE TSQL, cmd nchar(16) COLLATE TSQL, nt_domain nchar(128) COLLATE TSQL, "
        "nt_username nchar(128) COLLATE TSQL, net_address nchar(12) COLLATE TSQL, net_library nchar(12) COLLATE TSQL, "
        "loginame nchar(128) COLLATE TSQL");
    auto pad = [](std::string v, size_t n) {
      if (v.size() < n) v.append(n - v.size(), ' ');
      return v.substr(0, std::max(v.size(), n));
    };
    std::vector<SessionSnapshot> snaps;
    // system processes, as a server has them
    static const char *sys[] = {"LAZY WRITER", "LOG WRITER", "SIGNAL HANDLER", "LOCK MONITOR", "TASK MANAGER", "CHECKPOINT SLEEP"};
    for (int i = 0; i < 6; ++i) {
      // Fields not set below keep their empty defaults, so these six rows, spid 1 to 6, show no
      // client and no block.
      SessionSnapshot x{};
      x.spid = i + 1;
      x.dbid = 1;
      x.login = "sa";
      x.status = "background";
      x.cmd = sys[i];
      x.loginTime = s_.identity().loginTime;
      x.lastBatch = s_.identity().loginTime;
      snaps.push_back(x);
    }
    for (auto &x : s_.engine().snapshot()) {
      // the asking session is running the statement that reads the table
      if (x.spid == s_.spid()) {
        x.status = "runnable";
        // curCmd tells which statement is reading the table; anything but INSERT, UPDATE or DELETE
        // is shown as SELECT.
        x.cmd = curCmd == CmdInsert ? "INSERT" : curCmd == CmdUpdate ? "UPDATE" : curCmd == CmdDelete ? "DELETE" : "SELECT";
      }
      snaps.push_back(x);
    }
    sqlite3_stmt *st = nullptr;
    // The parameters are not numbered in column order: ?16 and ?17 fill blocked and waittype near
    // the front. Columns the engine has no figure for get constants. A change to the column list
    // above must be matched here, since the INSERT goes by position.
    sqlite3_prepare_v2(s_.db(),
                       "INSERT INTO temp.sysprocesses VALUES (?1, 0, ?16, ?17, 0, ?2, '', ?3, 1, 0, 0, 0, ?4, ?5, 0, "
                       "?6, ?7, X'01', ?8, ?9, ?10, ?11, '', ?12, ?13, ?14, ?15)",
                       -1, &st, nullptr);
    for (auto &x : snaps) {
      sqlite3_bind_int(st, 1, x.spid);
      std::string wt = pad(x.blocked ? "LCK_M_X" : "MISCELLANEOUS", 32);
      sqlite3_bind_int(st, 16, x.blocked);
      // Static arrays, so SQLITE_STATIC may point at them without a copy for as long as the
      // statement lives.
      static const unsigned char lockWait[2] = {0x00, 0x05}, noWait[2] = {0, 0};
      sqlite3_bind_blob(st, 17, x.blocked ? lockWait : noWait, 2, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, wt.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, x.dbid);
      sqlite3_bind_text(st, 4, x.loginTime.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 5, x.lastBatch.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 6, x.openTran);
      // The order must follow parameters ?7 to ?15. The fixed sid and nt_domain values lie between
      // them in the INSERT and take no parameter.
      std::string vals[] = {pad(x.status, 30), pad(x.host, 128), pad(x.program, 128), pad(std::to_string(x.clientPid), 8),
                            pad(x.cmd, 16), pad(x.ntUser, 128), pad(x.netAddress, 12), pad(x.netLibrary, 12), pad(x.login, 128)};
      for (int k = 0; k < 9; ++k) sqlite3_bind_text(st, 7 + k, vals[k].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  if (t.needsLocks) {
    resetLiveTable("syslockinfo", "rsc_text nchar(32), rsc_bin binary(16), rsc_valblk binary(16), "
        "rsc_dbid smallint, rsc_indid smallint, rsc_objid int, rsc_type tinyint, rsc_flag tinyint, req_mode tinyint, "
        "req_status tinyint, req_refcnt smallint, req_cryrefcnt smallint, req_lifetime int, req_spid int, req_ecid int, "
        "req_ownertype smallint, req_transactionID bigint");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(s_.db(),
                       "INSERT INTO temp.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, rsc_flag, req_mode, "
                       "req_status, req_refcnt, req_cryrefcnt, req_lifetime, req_spid, req_ecid, req_ownertype, "
                       "req_transactionID) VALUES ('', ?1, 0, ?2, ?3, 0, ?4, ?5, 1, 0, 0, ?6, 0, ?7, ?8)",
                       -1, &st, nullptr);
    auto add = [&](const LockRow &r) {
      sqlite3_bind_int(st, 1, r.dbid);
      sqlite3_bind_int(st, 2, r.objid);
      sqlite3_bind_int(st, 3, r.type);
      sqlite3_bind_int(st, 4, r.mode);
      sqlite3_bind_int(st, 5, r.status);
      sqlite3_bind_int(st, 6, r.spid);
      sqlite3_bind_int(st, 7, r.tranId ? 1 : 3); // owned by the transaction or by the session
      sqlite3_bind_int64(st, 8, r.tranId);
      sqlite3_step(st);
      sqlite3_reset(st);
    };
    // every session holds a shared lock on the database it uses
    auto &lt = s_.engine().locks;
    // These rows are made up from the session list, one for each session, and come ahead of the
    // rows the lock table itself holds.
    for (auto &x : s_.engine().snapshot()) {
      LockRow r;
      r.spid = x.spid;
      r.dbid = x.dbid;
      r.type = 2;
      r.mode = LockTable::S;
      add(r);
    }
    for (auto &r : lt.rows()) add(r);
    sqlite3_finalize(st);
  }
}

// One row of one value: a statement's expression evaluated on its own.
sqlite3_stmt *ExecContext::evaluate(const std::string &select, const Translator &tr) {
  // Copies the translator's parameters and live-table flags into the form fillLive and bindParams
  // take. The translator must therefore have translated the expression before this is called.
  Translated t;
  t.sql = select;
  t.params = tr.params;
  t.needsProcesses = tr.needsProcesses;
  t.needsLocks = tr.needsLocks;
  t.needsPerf = tr.needsPerf;
  fillLive(t);
  sqlite3_stmt *st = s_.prepare(select);
  bindParams(st, t.params);
  int rc = sqlite3_step(st);
  // No row counts as a failure too, since callers pass a SELECT without FROM that yields exactly
  // one.
  if (rc != SQLITE_ROW) {
    auto er = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdOther);
    sqlite3_reset(st);
    throw er;
  }
  // Returned standing on its row. The caller reads the value and then has to reset the statement,
  // but must not finalize it.
  return st;
}

Value ExecContext::scalar(const Expr &e, std::optional<TypeDesc> type) {
  Translator tr(s_);
  std::string inner = tr.expr(e, nullptr);
  // With a target type the value goes through tsql_assign, the same function coerceVar uses, so
  // that it is converted as an assignment would be. Without one it keeps the form SQLite computed.
  sqlite3_stmt *st = evaluate(type ? "SELECT tsql_assign(" + inner + ", " + typeDeclLiteral(*type) + ")" : "SELECT " + inner, tr);
  // exact values stay exact in variables
  Value v = type && type->isNumericExact() ? wireValue(st, 0, *type) : storedValue(st, 0);
  // The value has been copied out by now; column pointers are no longer valid after the reset.
  sqlite3_reset(st);
  return v;
}

bool ExecContext::condition(const Expr &e) {
  Translator tr(s_);
  const std::string test = tr.expr(e, nullptr);
  // The CASE turns an unknown result into false: with @x NULL, the test @x > 5 is neither true nor
  // false and falls to ELSE 0.
  sqlite3_stmt *st = evaluate("SELECT CASE WHEN " + test + " THEN 1 ELSE 0 END", tr);
  bool r = sqlite3_column_int(st, 0) != 0;
  sqlite3_reset(st);
  return r;
}

void ExecContext::coerceVar(Variable &v, const std::optional<TypeDesc> &from) {
  // NULL fits every type and needs no cutting or conversion.
  if (isNull(v.value)) return;
  // Has to happen before the cut below, which would otherwise work on the identifier's text
  // instead of its 16 bytes.
  if (from && from->type == SqlType::UniqueIdentifier && v.type.isBinary())
    if (auto str = std::get_if<std::string>(&v.value))
      if (auto g = conv::parseGuid(*str)) v.value = *g;
  // a variable takes as much of a string or binary as fits, without an error
  const bool blob = v.type.type == SqlType::Text || v.type.type == SqlType::NText || v.type.type == SqlType::Image;
  if (!blob && v.type.isText()) {
    if (auto str = std::get_if<std::string>(&v.value)) {
      size_t chars = 0, i = 0;
      // A length below 1 is treated as 1.
      const size_t limit = size_t(std::max(1, v.type.displayLength()));
      // Counts characters, not bytes, and steps over UTF-8 continuation bytes so that no character
      // is split. With a limit of 2, 'éab' (4 bytes) moves i to 2 and then to 3, and is cut to
      // 'éa'.
      while (i < str->size() && chars < limit) {
        ++i;
        while (i < str->size() && (static_cast<unsigned char>((*str)[i]) & 0xC0) == 0x80) ++i;
        ++chars;
      }
      if (i < str->size()) str->resize(i);
    }
  } else if (!blob && v.type.isBinary()) {
    // Binary lengths count bytes, so a plain cut is enough.
    if (auto b = std::get_if<Bytes>(&v.value))
      if (b->size() > size_t(std::max(1, v.type.length))) b->resize(size_t(std::max(1, v.type.length)));
  }
  sqlite3_stmt *st = nullptr;
  std::string sql = "SELECT tsql_assign(?1, " + typeDeclLiteral(v.type) + ")";
  if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return;
  bindValue(st, 1, v.value);
  int rc = sqlite3_step(st);
  // Exact numerics are read back through wireValue to keep their decimal value and scale;
  // storedValue would hand out the raw stored form.
  if (rc == SQLITE_ROW) v.value = v.type.isNumericExact() ? wireValue(st, 0, v.type) : storedValue(st, 0);
  // The text is copied before the finalize, and the statement is finalized before a possible
  // throw, so that the error path does not leak it.
  std::string err = rc == SQLITE_ROW ? "" : sqlite3_errmsg(s_.db());
  sqlite3_finalize(st);
  if (!err.empty()) {
    auto e = mapError(err, rc, nullptr, CmdOther);
    // Error 8152 is swallowed and the variable keeps the value already cut above; other errors go
    // to the caller.
    if (e.number != 8152) throw e;
  }
}

// Sends the value through SQLite and back, so that a variable takes the same path through
// bindValue and wireValue as a column and looks the same on the wire.
Value ExecContext::wireOf(const Variable &v) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(s_.db(), "SELECT ?1", -1, &st, nullptr) != SQLITE_OK) return Null{};
  bindValue(st, 1, v.value);
  Value out = Null{};
  if (sqlite3_step(st) == SQLITE_ROW) out = wireValue(st, 0, v.type);
  sqlite3_finalize(st);
  return out;
}

// Fills r for the caller as well as returning the table's description. Live tables are refused
// before the description is looked up, so they give 259 and not 208.
std::shared_ptr<TableMeta> ExecContext::targetTable(Translator &tr, const ObjectName &n, ResolvedTable &r) {
  r = tr.resolve(n);
  if (r.live) throw SqlError(259, "Ad hoc updates to system catalogs are not allowed. A system administrator can allow them with the 'allow updates' configuration option.");
  auto m = tr.meta(r);
  if (!m) throw SqlError(208, "Invalid object name '" + n.name + "'.", 16, true);
  return m;
}

// Table ids alone are not enough, since different databases or sessions may use the same one.
// Table 7 gives 'tmp52:7' as a temporary table of session 52 and 'sales:7' in the database sales.
std::string ExecContext::identityKey(const TableMeta &m) const {
  return m.schema == "temp" ? "tmp" + std::to_string(s_.spid()) + ":" + std::to_string(m.id)
                            : m.dbName + ":" + std::to_string(m.id);
}

// A name without a database part means the current one, which is returned without a further check.
// A named database must exist, and then the session must be allowed to reach it; the refusal comes
// back as an error to throw.
std::pair<int, std::string> ExecContext::databaseOf(const ObjectName &n) {
  if (n.database.empty()) return {s_.currentDbId.load(), s_.currentDbName()};
  auto db = s_.engine().database(n.database);
  if (!db)
    throw SqlError(911, "Could not locate entry in sysdatabases for database '" + n.database +
                            "'. No entry found with that name. Make sure that the name is entered correctly.");
  if (auto no = databaseReachRefusal(s_, db->dbid)) throw *no;
  return {db->dbid, db->name};
}

// Returns a reference into the session's variables, so a caller can assign through it. Names are
// looked up in lower case, which makes @Total and @total the same variable.
Variable &ExecContext::variable(const std::string &name) {
  auto it = s_.variables().find(lowerAscii(name));
  if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + name + "'.", 15, true);
  return it->second;
}

} // namespace septima::srv
