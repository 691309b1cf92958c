#include "Names.h"
#include "Alerts.h"

#include "TextCodec.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace septima::srv::agent {
namespace {

bool containsNoCase(std::string_view text, std::string_view part) {
  if (part.empty())
    return true;
  auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

} // namespace

bool eventMatches(const Alert &alert, const LoggedError &e) {
  if (!alert.enabled || alert.isPerformanceAlert())
    return false;
  if (alert.messageId != 0) {
    if (alert.messageId != e.number)
      return false;
  } else if (alert.severity == 0 || alert.severity != e.severity) {
    return false;
  }
  if (!alert.databaseName.empty() && !iequals(alert.databaseName, e.database))
    return false;
  return containsNoCase(e.text, alert.eventDescriptionKeyword);
}

std::optional<PerfCondition> parsePerfCondition(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos)
      break;
    start = bar + 1;
  }
  if (parts.size() != 5)
    return std::nullopt;
  PerfCondition c;
  c.object = std::string(trimmed(parts[0]));
  c.counter = std::string(trimmed(parts[1]));
  c.instance = std::string(trimmed(parts[2]));
  const std::string_view cmp = trimmed(parts[3]);
  if (c.object.empty() || c.counter.empty() || cmp.size() != 1 || (cmp[0] != '<' && cmp[0] != '=' && cmp[0] != '>'))
    return std::nullopt;
  c.comparator = cmp[0];
  const std::string value(trimmed(parts[4]));
  char *end = nullptr;
  c.value = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0')
    return std::nullopt;
  return c;
}

std::optional<double> conditionHolds(const PerfCondition &c, const std::vector<PerfCounter> &counters) {
  for (const auto &k : counters) {
    if (!iequals(trimmed(k.object), c.object) || !iequals(trimmed(k.counter), c.counter) ||
        !iequals(trimmed(k.instance), c.instance))
      continue;
    const bool holds = c.comparator == '<' ? k.value < c.value : c.comparator == '>' ? k.value > c.value
                                                                                     : k.value == c.value;
    return holds ? std::optional<double>(k.value) : std::nullopt;
  }
  return std::nullopt;
}

bool namesJob(const std::string &jobId) {
  return std::any_of(jobId.begin(), jobId.end(), [](char ch) { return ch != '0' && ch != '-' && ch != ' '; });
}

} // namespace septima::srv::agent
