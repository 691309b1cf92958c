// Feeds arbitrary text to the parser: it may reject it, never crash.
#include "Parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  try {
    septima::sql::parseBatch(text);
  } catch (const septima::sql::SyntaxError &) {
  }
  return 0;
}
