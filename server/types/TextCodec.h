#pragma once
// Text encodings of the wire and of the host: UTF-8 inside the server,
// UCS-2 (UTF-16LE) for n-types and batches, Windows-1252 for char types.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::conv {

// UTF-16LE bytes -> UTF-8. Unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(const uint8_t *data, size_t bytes);
// UTF-8 -> UTF-16LE bytes. Invalid sequences become U+FFFD.
std::string utf8ToUtf16le(std::string_view utf8);
// Number of UTF-16 code units of a UTF-8 string.
size_t utf16Length(std::string_view utf8);

// Cuts a UTF-8 text into pieces of at most `chars` characters, never inside
// a character (at least one piece, empty for an empty text).
std::vector<std::string> splitUtf8(std::string_view text, size_t chars);

// Windows-1252 bytes -> UTF-8 (undefined bytes map to the C1 control of the same value).
std::string cp1252ToUtf8(std::string_view bytes);
// UTF-8 -> Windows-1252; characters that have no place in it become '?'.
std::string utf8ToCp1252(std::string_view utf8);


} // namespace septima::srv::conv
