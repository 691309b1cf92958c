#pragma once
// T-SQL tokens: names ([bracketed], "quoted" when QUOTED_IDENTIFIER is on),
// strings ('..' and N'..'), numbers, 0x binary, variables and operators.
// Comments (-- and nested /* */) are skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Names.h"

namespace septima::sql {

enum class TokType : uint8_t {
  End, Word, QuotedName, String, NString, Number, Binary, Variable, GlobalVar, Op, Error,
};

struct Token {
  TokType type = TokType::End;
  std::string text;     // value: name without brackets, string without quotes
  std::string_view raw; // as written: a view of the text tokenized
  size_t pos = 0;       // offset in the batch
  int line = 1;
  bool keyword = false; // a reserved word (Word tokens only)
};

// Reserved words of the dialect, upper case.
bool isReservedWord(std::string_view upper);
using srv::upperAscii;

std::vector<Token> tokenize(std::string_view text, bool quotedIdentifier = true);

} // namespace septima::sql
