// SQLite's errors as the dialect reports them.

#include "ExecContext.h"

#include <sqlite3.h>

namespace septima::srv {

namespace {
// The last part of "schema.table" or "table.column".
std::string colOfQualified(const std::string &q) {
  // rfind takes the last dot, so "main.orders.id" gives "id"; text without a dot comes back whole.
  auto dot = q.rfind('.');
  return dot == std::string::npos ? q : q.substr(dot + 1);
}

// Whether SQLite's message ends with a name the statement's metadata knows
// (SQLite names what failed last: "t.c", "t.a, t.b", a constraint's name).
bool endsWithName(std::string_view msg, std::string_view name) {
  // An empty name would match any message, and a name longer than the message would make the
  // subtraction below wrap around.
  if (name.empty() || msg.size() < name.size()) return false;
  const size_t at = msg.size() - name.size();
  if (!iequals(msg.substr(at), name)) return false;
  // The name must start the message or follow a space, dot or colon. A constraint "ck" is thus not
  // found in a message ending in "myck", where a 'y' stands before the match.
  return at == 0 || msg[at - 1] == ' ' || msg[at - 1] == '.' || msg[at - 1] == ':';
}

// Whatever is neither UPDATE nor DELETE reads as INSERT, CmdOther included.
const char *verbOf(uint16_t cmd) {
  return cmd == CmdUpdate ? "UPDATE" : cmd == CmdDelete ? "DELETE" : "INSERT";
}

// Gives an empty string when no column has this colid. checkError relies on that to tell a table
// constraint from a column constraint.
std::string columnNamed(const TableMeta &t, int colid) {
  for (const auto &c : t.columns)
    if (c.colid == colid) return c.name;
  return {};
}

// What is left of SQLite's message after its last ": " (used only when no table is known).
std::string subjectOf(const std::string &msg) {
  // "UNIQUE constraint failed: t.a" gives "t.a": the 2 skips the colon and the space. Without ": "
  // the whole message is returned.
  auto colon = msg.rfind(": ");
  return colon == std::string::npos ? msg : msg.substr(colon + 2);
}

// Builds error 515. The column is looked for in three steps: the NOT NULL column whose
// "table.column" ends the message, then the table's sole NOT NULL column, then the text after the
// message's last dot.
SqlError notNullError(const std::string &msg, const TableMeta *t, const std::string &db, uint16_t cmd) {
  std::string column;
  if (t) {
    const ColumnMeta *only = nullptr;
    int notNull = 0;
    for (const auto &c : t->columns) {
      if (c.nullable) continue;
      ++notNull;
      // Holds the last NOT NULL column seen. It says something about the failure only if the
      // finished count is 1.
      only = &c;
      if (endsWithName(msg, t->name + "." + c.name)) {
        column = c.name;
        break;
      }
    }
    // A match breaks the loop early and leaves the count partial, but then column is already set
    // and this test fails.
    if (column.empty() && notNull == 1) column = only->name;
  }
  // Reached without metadata, or when several NOT NULL columns exist and none matched the message.
  if (column.empty()) column = colOfQualified(subjectOf(msg));
  return SqlError(515, "Cannot insert the value NULL into column '" + column + "', table '" + db + "." +
                           (t ? t->owner + "." + t->name : std::string("dbo.?")) + "'; column does not allow nulls. " +
                           verbOf(cmd) + " fails.");
}

// Chooses between 2627 for a key declared as a constraint and 2601 for a plain unique index, by
// rebuilding from the metadata the column list SQLite prints.
SqlError duplicateKeyError(const std::string &msg, const TableMeta *t) {
  if (t) {
    // the key whose columns SQLite lists, in the key's order
    const KeyMeta *hit = nullptr;
    for (const auto &k : t->keys) {
      std::string listed;
      // Rebuilds the list as SQLite writes it: for table t with colids 2 and 1 named b and a, the
      // result is "t.b, t.a". Order and separator must stay like this or the comparison below
      // fails.
      for (int colid : k.colids) listed += (listed.empty() ? "" : ", ") + t->name + "." + columnNamed(*t, colid);
      if (!k.colids.empty() && endsWithName(msg, listed)) {
        hit = &k;
        break;
      }
    }
    if (hit && hit->constraint)
      return SqlError(2627, "Violation of " + std::string(hit->primary ? "PRIMARY KEY" : "UNIQUE KEY") + " constraint '" +
                                hit->name + "'. Cannot insert duplicate key in object '" + t->name + "'.", 14);
    if (hit)
      return SqlError(2601, "Cannot insert duplicate key row in object '" + t->name + "' with unique index '" + hit->name +
                                "'.", 14);
  }
  // No table or no matching key: the message goes out without a constraint name, and with "?" for
  // an unknown table.
  return SqlError(2627, "Violation of UNIQUE KEY constraint. Cannot insert duplicate key in object '" +
                            (t ? t->name : std::string("?")) + "'.", 14);
}

// Matches the end of the message against the table's check constraints and words error 547 for a
// column or for a table, depending on whether the constraint's colid leads to a column.
SqlError checkError(const std::string &msg, const TableMeta *t, const std::string &db, uint16_t cmd) {
  const std::string verb = verbOf(cmd);
  if (t) {
    for (const auto &k : t->checks) {
      if (!endsWithName(msg, k.name)) continue;
      const std::string col = columnNamed(*t, k.colid);
      if (!col.empty())
        return SqlError(547, verb + " statement conflicted with COLUMN CHECK constraint '" + k.name +
                                 "'. The conflict occurred in database '" + db + "', table '" + t->name + "', column '" +
                                 col + "'.");
      return SqlError(547, verb + " statement conflicted with TABLE CHECK constraint '" + k.name +
                               "'. The conflict occurred in database '" + db + "', table '" + t->name + "'.");
    }
  }
  return SqlError(547, verb + " statement conflicted with CHECK constraint '" + subjectOf(msg) + "'.");
}
} // namespace

// The order of the tests matters: a cancel outranks everything, then an error raised by a dialect
// function, then SQLite's own code, and last the wording of its message. The caller should pass
// the extended code, since the constraint cases compare against it.
SqlError ExecContext::mapError(const std::string &msg, int code, const TableMeta *t, uint16_t cmd) {
  // a cancel stopped the statement: it is rolled back and the request ends without a message
  if (s_.cancelled()) {
    // The result is dropped on purpose: an error left waiting could otherwise be reported for a
    // later statement.
    s_.takeFunctionError();
    return cancelledError();
  }
  // a function of the dialect failed: its error waits in the session
  if ((code & 0xff) == SQLITE_ERROR || code == 0)
    if (auto raised = s_.takeFunctionError()) return *raised;
  // The table's own database goes first, since a statement may work on a table outside the
  // session's current one.
  const std::string db = t ? t->dbName : s_.currentDbName();
  switch (code) {
  case SQLITE_CONSTRAINT_NOTNULL: return notNullError(msg, t, db, cmd);
  case SQLITE_CONSTRAINT_UNIQUE:
  case SQLITE_CONSTRAINT_PRIMARYKEY: return duplicateKeyError(msg, t);
  case SQLITE_CONSTRAINT_CHECK: return checkError(msg, t, db, cmd);
  case SQLITE_CONSTRAINT_FOREIGNKEY: return fkError(t, cmd);
  default: break;
  }
  // The low byte holds the primary code, so extended variants match too: SQLITE_BUSY_SNAPSHOT is
  // 517, and 517 & 0xff is 5, SQLITE_BUSY.
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
    return SqlError(1222, "Lock request time out period exceeded.");
  if ((code & 0xff) == SQLITE_INTERRUPT) return cancelledError();
  // what SQLite found wrong with a translated statement: its names, its shape
  auto starts = [&](const char *p) { return msg.rfind(p, 0) == 0; };
  if (starts("no such table: ")) {
    // 15 is the length of "no such table: "; "no such table: main.orders" becomes "orders". The
    // offsets 16 and 23 below are prefix lengths in the same way.
    std::string n = colOfQualified(msg.substr(15));
    return SqlError(208, "Invalid object name '" + n + "'.", 16, true);
  }
  if (starts("no such column: ")) {
    std::string n = colOfQualified(msg.substr(16));
    return SqlError(207, "Invalid column name '" + n + "'.", 16, true);
  }
  if (starts("ambiguous column name: "))
    return SqlError(209, "Ambiguous column name '" + colOfQualified(msg.substr(23)) + "'.", 16, true);
  // For "table t1 already exists", " already" is found at 8, so 8 - 6 = 2 characters from offset 6
  // give "t1".
  if (starts("table ") && msg.find("already exists") != std::string::npos)
    return SqlError(2714, "There is already an object named '" + colOfQualified(msg.substr(6, msg.find(" already") - 6)) + "' in the database.");
  if (starts("SELECTs to the left and right of UNION do not have the same number"))
    return SqlError(205, "All queries in an SQL statement containing a UNION operator must have an equal number of expressions in their target lists.", 16, true);
  if (msg.find("misuse of aggregate") != std::string::npos || msg.find("aggregate functions are not allowed") != std::string::npos)
    return SqlError(147, "An aggregate may not appear in the WHERE clause unless it is in a subquery contained in a HAVING clause or a select list, and the column being aggregated is an outer reference.", 15, true);
  if (msg.find("sub-select returns") != std::string::npos || msg.find("only a single result allowed") != std::string::npos)
    return SqlError(116, "Only one expression can be specified in the select list when the subquery is not introduced with EXISTS.", 16, true);
  // Whatever was not recognised keeps SQLite's own wording under number 8180.
  return SqlError(8180, msg, 16, true);
}

// SQLite's foreign key message names neither constraint nor table, so the names are read from the
// system tables. The command and the table's own keys decide which side of the reference is
// described.
SqlError ExecContext::fkError(const TableMeta *t, uint16_t cmd) {
  std::string db = t ? t->dbName : s_.currentDbName();
  // A DELETE can break only references to its rows. An UPDATE is taken the same way when its table
  // has no foreign keys of its own.
  if (cmd == CmdDelete || (cmd == CmdUpdate && t && t->foreignKeys.empty())) {
    // a row others refer to
    if (t) {
      // The three names come back as one text joined with '|', because queryText hands over a
      // single string.
      auto r = s_.queryText("SELECT o.name || '|' || f.name || '|' || c.name FROM " + t->schema + ".sysreferences r JOIN " +
                            t->schema + ".sysobjects o ON o.id = r.constid JOIN " + t->schema +
                            ".sysobjects f ON f.id = r.fkeyid JOIN " + t->schema +
                            ".syscolumns c ON c.id = r.fkeyid AND c.colid = r.fkey1 WHERE r.rkeyid = " + std::to_string(t->id));
      if (r) {
        // For "fk_o|orders|cust", a is 4 and b is 11, so the table name starts at 5 and is 11 - 4
        // - 1 = 6 characters long.
        auto a = r->find('|'), b = r->find('|', a + 1);
        return SqlError(547, std::string(cmd == CmdDelete ? "DELETE" : "UPDATE") +
                                 " statement conflicted with COLUMN REFERENCE constraint '" + r->substr(0, a) +
                                 "'. The conflict occurred in database '" + db + "', table '" + r->substr(a + 1, b - a - 1) +
                                 "', column '" + r->substr(b + 1) + "'.");
      }
    }
    return SqlError(547, "DELETE statement conflicted with COLUMN REFERENCE constraint.");
  }
  if (t && !t->foreignKeys.empty()) {
    const auto &f = t->foreignKeys.front();
    // Finds the referenced table and its first referenced column; colid 1 stands in when the key
    // lists no referenced columns.
    auto r = s_.queryText("SELECT o.name || '|' || c.name FROM " + t->schema + ".sysobjects o JOIN " + t->schema +
                          ".syscolumns c ON c.id = o.id AND c.colid = " + std::to_string(f.rcols.empty() ? 1 : f.rcols[0]) +
                          " WHERE o.id = " + std::to_string(f.rkeyid));
    // When the lookup finds nothing, "?" keeps the message complete.
    std::string rt = r ? r->substr(0, r->find('|')) : "?", rc = r ? r->substr(r->find('|') + 1) : "?";
    return SqlError(547, std::string(cmd == CmdUpdate ? "UPDATE" : "INSERT") +
                             " statement conflicted with COLUMN FOREIGN KEY constraint '" + f.name +
                             "'. The conflict occurred in database '" + db + "', table '" + rt + "', column '" + rc + "'.");
  }
  return SqlError(547, "INSERT statement conflicted with COLUMN FOREIGN KEY constraint.");
}

} // namespace septima::srv
