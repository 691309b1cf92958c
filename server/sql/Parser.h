#pragma once
// Recursive-descent parser of T-SQL batches.

#include "Ast.h"
#include "Lexer.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace septima::sql {

// A syntax error as the server reports it: 102 "Incorrect syntax near 'x'.",
// 156 "Incorrect syntax near the keyword 'x'." and a few others (105, 170).
struct SyntaxError : std::runtime_error {
  int number;
  int line;
  SyntaxError(int num, const std::string &text, int ln) : std::runtime_error(text), number(num), line(ln) {}
};

struct ParseOptions {
  bool quotedIdentifier = true;
};

// Throws SyntaxError.
Batch parseBatch(std::string_view text, const ParseOptions &options = {});

// Parses one expression (used for stored defaults and checks), read with the
// QUOTED_IDENTIFIER setting it was made under.
ExprPtr parseExpression(std::string_view text, bool quotedIdentifier = true);

} // namespace septima::sql
