/*
 * Turns the text of a T-SQL batch into a flat list of tokens for the parser. One loop in tokenize
 * walks the text by offset, skips white space and comments, picks a branch by the first character
 * and stores the token's value next to a view of its source. Words are checked against a reserved
 * list so that the parser can tell a keyword from a plain name. The list ends with an End token,
 * or with an Error token at the point where scanning stopped.
 */
#include "Lexer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

namespace septima::sql {

namespace {

// Entries must be upper case, since the lookup is exact, and no longer than 20 characters, since
// tokenize looks up no longer words. Their order does not matter because they are loaded into a
// hash set.
constexpr std::array kReserved = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN",
    "BREAK", "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED",
    "COALESCE", "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS", "CONTAINSTABLE", "CONTINUE",
    "CONVERT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR", "DATABASE", "DBCC", "DEALLOCATE", "DECLARE", "DEFAULT", "DELETE", "DENY",
    "DESC", "DISK", "DISTINCT", "DISTRIBUTED", "DOUBLE", "DROP", "DUMMY", "DUMP", "ELSE", "END",
    "ERRLVL", "ESCAPE", "EXCEPT", "EXEC", "EXECUTE", "EXISTS", "EXIT", "FETCH", "FILE", "FILLFACTOR",
    "FOR", "FOREIGN", "FREETEXT", "FREETEXTTABLE", "FROM", "FULL", "FUNCTION", "GOTO", "GRANT", "GROUP",
    "HAVING", "HOLDLOCK", "IDENTITY", "IDENTITY_INSERT", "IDENTITYCOL", "IF", "IN", "INDEX", "INNER",
    "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "KILL", "LEFT", "LIKE", "LINENO", "LOAD",
    "NATIONAL", "NOCHECK", "NONCLUSTERED", "NOT", "NULL", "NULLIF", "OF", "OFF", "OFFSETS", "ON",
    "OPEN", "OPENDATASOURCE", "OPENQUERY", "OPENROWSET", "OPTION", "OR", "ORDER", "OUTER", "OVER",
    "PERCENT", "PLAN", "PRECISION", "PRIMARY", "PRINT", "PROC", "PROCEDURE", "PUBLIC", "RAISERROR",
    "READ", "READTEXT", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE", "RESTRICT", "RETURN",
    "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWGUIDCOL", "RULE", "SAVE", "SCHEMA", "SELECT",
    "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SOME", "STATISTICS", "SYSTEM_USER", "TABLE",
    "TEXTSIZE", "THEN", "TO", "TOP", "TRAN", "TRANSACTION", "TRIGGER", "TRUNCATE", "TSEQUAL", "UNION",
    "UNIQUE", "UPDATE", "UPDATETEXT", "USE", "USER", "VALUES", "VARYING", "VIEW", "WAITFOR", "WHEN",
    "WHERE", "WHILE", "WITH", "WRITETEXT",
};

// Bytes from 0x80 up count as name characters, so a name with multi-byte letters stays one token.
// The digits, @ and $ may continue a name but not begin one.
bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool isNameChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '#' || c == '@' || c == '$' || c >= 0x80;
}

} // namespace

// The argument must already be upper case. The set is built on the first call and holds views of
// string literals, which live as long as the program.
bool isReservedWord(std::string_view upper) {
  static const std::unordered_set<std::string_view> words(kReserved.begin(), kReserved.end());
  return words.count(upper) != 0;
}

// Every token's raw field is a view into s, so the text must outlive the tokens. Lexical errors
// are not thrown here; they come back as the last token.
std::vector<Token> tokenize(std::string_view s, bool quotedIdentifier) {
  std::vector<Token> out;
  out.reserve(s.size() / 4 + 2);
  size_t i = 0;
  int line = 1;
  const size_t n = s.size();
  auto countLines = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k)
      if (s[k] == '\n') ++line;
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      if (c == '\n') ++line;
      ++i;
      continue;
    }
    // The newline is left in place, so the white space branch counts it.
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      int depth = 0;
      size_t j = i;
      while (j < n) {
        if (s[j] == '/' && j + 1 < n && s[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (s[j] == '*' && j + 1 < n && s[j + 1] == '/') {
          --depth;
          j += 2;
          if (depth == 0) break;
        } else {
          ++j;
        }
      }
      countLines(i, j);
      if (depth != 0) {
        Token t;
        t.type = TokType::Error;
        t.text = "Missing end comment mark '*/'.";
        t.pos = i;
        t.line = line;
        out.push_back(t);
        return out;
      }
      i = j;
      continue;
    }
    Token t;
    t.pos = i;
    t.line = line;
    const size_t start = i;
    // Reads up to the closing character, starting after the opening one. A doubled closing
    // character stands for itself: 'it''s' gives it's and [a]]b] gives a]b. The token's line was
    // set before the call, so it is the line where the quote opens even when the text spans
    // several.
    auto quoted = [&](char close, TokType type, size_t from) {
      std::string val;
      size_t j = from;
      bool closed = false;
      while (j < n) {
        // up to the next closing character in one step
        const size_t k = std::min(s.find(close, j), n);
        val.append(s.data() + j, k - j);
        j = k;
        if (j == n)
          break;
        if (j + 1 < n && s[j + 1] == close) {
          val += close;
          j += 2;
          continue;
        }
        closed = true;
        ++j;
        break;
      }
      countLines(from, j);
      t.type = closed ? type : TokType::Error;
      t.text = closed ? val
                      : (close == '\'' ? "Unclosed quotation mark before the character string '" + val + "'."
                                       : "Unclosed quotation mark before the character string '" + val + "'.");
      i = j;
    };
    // The N must touch the quote; otherwise it begins an ordinary name.
    if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
      quoted('\'', TokType::NString, i + 2);
    } else if (c == '\'') {
      quoted('\'', TokType::String, i + 1);
    } else if (c == '[') {
      quoted(']', TokType::QuotedName, i + 1);
    } else if (c == '"') {
      quoted('"', quotedIdentifier ? TokType::QuotedName : TokType::String, i + 1);
    } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      // The text holds the digits without the 0x prefix, and is empty for a bare 0x.
      size_t j = i + 2;
      while (j < n && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
      t.type = TokType::Binary;
      t.text = std::string(s.substr(i + 2, j - i - 2));
      i = j;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < n && s[j] == '.') {
        ++j;
        while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      // An exponent is taken only when a digit follows it. "1e5" is one number, while "2eggs"
      // gives the number 2 and the word eggs.
      if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
          while (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
          j = k;
        }
      }
      t.type = TokType::Number;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '$' && i + 1 < n && (std::isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '.')) {
      // money literal: $12.50
      size_t j = i + 1;
      while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      // The currency sign is left out of the value but stays in raw.
      t.type = TokType::Number;
      t.text = std::string(s.substr(i + 1, j - i - 1));
      i = j;
    } else if (c == '@') {
      size_t j = i + 1;
      // The value keeps its @ or @@ prefix, unlike quoted names, which lose their marks.
      const bool global = j < n && s[j] == '@';
      if (global) ++j;
      while (j < n && isNameChar(static_cast<unsigned char>(s[j]))) ++j;
      t.type = global ? TokType::GlobalVar : TokType::Variable;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (isNameStart(c)) {
      size_t j = i + 1;
      while (j < n && isNameChar(static_cast<unsigned char>(s[j]))) ++j;
      t.type = TokType::Word;
      t.text = std::string(s.substr(i, j - i));
      // no reserved word is longer than 20 letters
      if (j - i <= 20) {
        // The word is folded in a stack buffer, which spares an allocation for each word; the
        // token's text keeps the case as written.
        char up[20];
        for (size_t k = i; k < j; ++k) up[k - i] = s[k] >= 'a' && s[k] <= 'z' ? char(s[k] - 'a' + 'A') : s[k];
        t.keyword = isReservedWord(std::string_view(up, j - i));
      }
      i = j;
    } else {
      static const char *two[] = {"<>", "!=", "<=", ">=", "!<", "!>", "*=", "=*"};
      // An operator is one character unless it and the next match a pair in the table. Any
      // character no other branch takes also ends up here, and the parser turns it down.
      t.type = TokType::Op;
      t.text = std::string(1, char(c));
      for (auto op : two) {
        if (i + 1 < n && s[i] == op[0] && s[i + 1] == op[1]) {
          t.text = op;
          break;
        }
      }
      // "*=" inside "SELECT *=..." is rare; "= *" never happens in valid text.
      i += t.text.size();
    }
    t.raw = s.substr(start, i - start);
    out.push_back(std::move(t));
    // Nothing follows an Error token, not even End, so a caller need only look at the last token.
    if (out.back().type == TokType::Error) return out;
  }
  // The parser relies on this token: reads beyond the list are clamped to it.
  Token end;
  end.type = TokType::End;
  end.pos = n;
  end.line = line;
  out.push_back(end);
  return out;
}

} // namespace septima::sql
