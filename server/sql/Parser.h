#pragma once
// Recursive-descent parser of T-SQL batches.

#include "Ast.h"
#include "Lexer.h"

#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace septima::sql {

// A syntax error as the server reports it: 102 "Incorrect syntax near 'x'.",
// 156 "Incorrect syntax near the keyword 'x'." and a few others (105, 170).
struct SyntaxError : std::runtime_error {
  int number;
  int line;
  SyntaxError(int num, const std::string &text, int ln) : std::runtime_error(text), number(num), line(ln) {}
};

// Single-row INSERT ... VALUES statements of plain literals met before, by
// their tokens with the literals taken out: one of a shape met before is made
// from the kept statement with its own literals put in instead of parsed
// again (a batch of INSERTs that differ only in their values). The least
// recently used shape goes first.
class StatementShapes {
public:
  const InsertStmt *find(const std::string &key);
  // the shape's number (InsertStmt::shape)
  uint64_t keep(std::string key, std::unique_ptr<InsertStmt> stmt);
  size_t size() const { return recent_.size(); }

private:
  static constexpr size_t kKept = 64;
  struct Shape {
    std::string key;
    std::unique_ptr<InsertStmt> stmt;
  };
  std::list<Shape> recent_;
  std::unordered_map<std::string_view, std::list<Shape>::iterator> byKey_;
  uint64_t lastId_ = 0; // each kept shape's number, never used again
};

struct ParseOptions {
  bool quotedIdentifier = true;
  StatementShapes *shapes = nullptr; // shapes kept between batches, when given
};

// Throws SyntaxError.
Batch parseBatch(std::string_view text, const ParseOptions &options = {});

// Parses one expression (used for stored defaults and checks), read with the
// QUOTED_IDENTIFIER setting it was made under.
ExprPtr parseExpression(std::string_view text, bool quotedIdentifier = true);

} // namespace septima::sql
