// SQLite's errors as the dialect reports them.

#include "ExecContext.h"

#include <sqlite3.h>

namespace septima::srv {

namespace {
// The last part of "schema.table" or "table.column".
std::string colOfQualified(const std::string &q) {
  auto dot = q.rfind('.');
  return dot == std::string::npos ? q : q.substr(dot + 1);
}
} // namespace

SqlError ExecContext::mapError(const std::string &msgIn, int code, const TableMeta *t, uint16_t cmd) {
  std::string msg = msgIn;
  if (!msg.empty() && msg[0] == '#') {
    // raised by one of our functions: #number#severity#abort#text
    size_t a = msg.find('#', 1), b = msg.find('#', a + 1), c = msg.find('#', b + 1);
    if (a != std::string::npos && b != std::string::npos && c != std::string::npos)
      return SqlError(std::atoi(msg.substr(1, a - 1).c_str()), msg.substr(c + 1), std::atoi(msg.substr(a + 1, b - a - 1).c_str()),
                      msg.substr(b + 1, c - b - 1) == "1");
  }
  const char *verb = cmd == CmdInsert ? "INSERT" : cmd == CmdUpdate ? "UPDATE" : cmd == CmdDelete ? "DELETE" : "INSERT";
  std::string db = t ? t->dbName : s_.currentDbName();
  auto starts = [&](const char *p) { return msg.rfind(p, 0) == 0; };
  if (starts("no such table: ")) {
    std::string n = colOfQualified(msg.substr(15));
    return SqlError(208, "Invalid object name '" + n + "'.", 16, true);
  }
  if (starts("no such column: ")) {
    std::string n = colOfQualified(msg.substr(16));
    return SqlError(207, "Invalid column name '" + n + "'.", 16, true);
  }
  if (starts("ambiguous column name: "))
    return SqlError(209, "Ambiguous column name '" + colOfQualified(msg.substr(23)) + "'.", 16, true);
  if (starts("NOT NULL constraint failed: ")) {
    std::string c = colOfQualified(msg.substr(28));
    return SqlError(515, "Cannot insert the value NULL into column '" + c + "', table '" + db + ".dbo." +
                             (t ? t->name : std::string("?")) + "'; column does not allow nulls. " + verb + " fails.");
  }
  if (starts("UNIQUE constraint failed: ")) {
    std::vector<std::string> cols;
    std::string rest = msg.substr(26);
    size_t i = 0;
    while (i < rest.size()) {
      size_t j = rest.find(", ", i);
      if (j == std::string::npos) j = rest.size();
      cols.push_back(colOfQualified(rest.substr(i, j - i)));
      i = j + 2;
    }
    if (t) {
      for (const auto &k : t->keys) {
        if (k.colids.size() != cols.size()) continue;
        bool same = true;
        for (size_t x = 0; x < cols.size() && same; ++x) {
          bool found = false;
          for (int cid : k.colids)
            for (const auto &c : t->columns)
              if (c.colid == cid && iequals(c.name, cols[x])) found = true;
          same = found;
        }
        if (!same) continue;
        if (k.constraint)
          return SqlError(2627, "Violation of " + std::string(k.primary ? "PRIMARY KEY" : "UNIQUE KEY") +
                                    " constraint '" + k.name + "'. Cannot insert duplicate key in object '" + t->name + "'.", 14);
        return SqlError(2601, "Cannot insert duplicate key row in object '" + t->name + "' with unique index '" +
                                  k.name + "'.", 14);
      }
    }
    return SqlError(2627, "Violation of UNIQUE KEY constraint. Cannot insert duplicate key in object '" +
                              (t ? t->name : std::string("?")) + "'.", 14);
  }
  if (starts("CHECK constraint failed: ")) {
    std::string name = msg.substr(25);
    if (t) {
      for (const auto &k : t->checks) {
        if (!iequals(k.name, name)) continue;
        std::string col;
        for (const auto &c : t->columns)
          if (c.colid == k.colid) col = c.name;
        if (!col.empty())
          return SqlError(547, std::string(verb) + " statement conflicted with COLUMN CHECK constraint '" + k.name +
                                   "'. The conflict occurred in database '" + db + "', table '" + t->name +
                                   "', column '" + col + "'.");
        return SqlError(547, std::string(verb) + " statement conflicted with TABLE CHECK constraint '" + k.name +
                                 "'. The conflict occurred in database '" + db + "', table '" + t->name + "'.");
      }
    }
    return SqlError(547, std::string(verb) + " statement conflicted with CHECK constraint '" + name + "'.");
  }
  if (msg.find("FOREIGN KEY constraint failed") != std::string::npos) return fkError(t, cmd);
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
    return SqlError(1222, "Lock request time out period exceeded.");
  if ((code & 0xff) == SQLITE_INTERRUPT) return SqlError(0, "Query cancelled.", 0, true);
  if (starts("table ") && msg.find("already exists") != std::string::npos)
    return SqlError(2714, "There is already an object named '" + colOfQualified(msg.substr(6, msg.find(" already") - 6)) + "' in the database.");
  if (starts("SELECTs to the left and right of UNION do not have the same number"))
    return SqlError(205, "All queries in an SQL statement containing a UNION operator must have an equal number of expressions in their target lists.", 16, true);
  if (msg.find("misuse of aggregate") != std::string::npos || msg.find("aggregate functions are not allowed") != std::string::npos)
    return SqlError(147, "An aggregate may not appear in the WHERE clause unless it is in a subquery contained in a HAVING clause or a select list, and the column being aggregated is an outer reference.", 15, true);
  if (msg.find("sub-select returns") != std::string::npos || msg.find("only a single result allowed") != std::string::npos)
    return SqlError(116, "Only one expression can be specified in the select list when the subquery is not introduced with EXISTS.", 16, true);
  return SqlError(8180, msg, 16, true);
}

SqlError ExecContext::fkError(const TableMeta *t, uint16_t cmd) {
  std::string db = t ? t->dbName : s_.currentDbName();
  if (cmd == CmdDelete || (cmd == CmdUpdate && t && t->foreignKeys.empty())) {
    // a row others refer to
    if (t) {
      auto r = s_.queryText("SELECT o.name || '|' || f.name || '|' || c.name FROM " + t->schema + ".sysreferences r JOIN " +
                            t->schema + ".sysobjects o ON o.id = r.constid JOIN " + t->schema +
                            ".sysobjects f ON f.id = r.fkeyid JOIN " + t->schema +
                            ".syscolumns c ON c.id = r.fkeyid AND c.colid = r.fkey1 WHERE r.rkeyid = " + std::to_string(t->id));
      if (r) {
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
    auto r = s_.queryText("SELECT o.name || '|' || c.name FROM " + t->schema + ".sysobjects o JOIN " + t->schema +
                          ".syscolumns c ON c.id = o.id AND c.colid = " + std::to_string(f.rcols.empty() ? 1 : f.rcols[0]) +
                          " WHERE o.id = " + std::to_string(f.rkeyid));
    std::string rt = r ? r->substr(0, r->find('|')) : "?", rc = r ? r->substr(r->find('|') + 1) : "?";
    return SqlError(547, std::string(cmd == CmdUpdate ? "UPDATE" : "INSERT") +
                             " statement conflicted with COLUMN FOREIGN KEY constraint '" + f.name +
                             "'. The conflict occurred in database '" + db + "', table '" + rt + "', column '" + rc + "'.");
  }
  return SqlError(547, "INSERT statement conflicted with COLUMN FOREIGN KEY constraint.");
}

} // namespace septima::srv
