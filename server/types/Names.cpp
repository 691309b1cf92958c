#include "Names.h"

namespace septima::srv {

namespace {
char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
} // namespace

std::string lowerAscii(std::string_view s) {
  std::string r(s);
  for (auto &c : r)
    c = lowerChar(c);
  return r;
}

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (auto &c : r)
    c = upperChar(c);
  return r;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerChar(a[i]) != lowerChar(b[i]))
      return false;
  return true;
}

std::vector<std::string> splitObjectName(std::string_view s) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      for (++i; i < s.size(); ++i) {
        if (s[i] == close) {
          if (i + 1 < s.size() && s[i + 1] == close) {
            parts.back() += close;
            ++i;
            continue;
          }
          break;
        }
        parts.back() += s[i];
      }
    } else if (c == '.') {
      parts.emplace_back();
    } else if (c != ' ' || !parts.back().empty()) {
      parts.back() += c;
    }
  }
  for (auto &p : parts)
    while (!p.empty() && p.back() == ' ')
      p.pop_back();
  return parts;
}

namespace {

// text after `open` and before `close`, each `close` inside written twice
std::string enclose(std::string_view text, const char *open, char close) {
  std::string out = open;
  for (char c : text) {
    out += c;
    if (c == close)
      out += close;
  }
  return out + close;
}

} // namespace

std::string quoteName(std::string_view name) { return enclose(name, "[", ']'); }

std::string quoteString(std::string_view text) { return enclose(text, "N'", '\''); }

} // namespace septima::srv
