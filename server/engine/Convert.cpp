#include "Convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace septima::srv {

namespace {
const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int monthFromName(std::string_view w) {
  if (w.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    bool eq = true;
    for (int k = 0; k < 3; ++k)
      if (std::tolower(static_cast<unsigned char>(w[k])) != std::tolower(static_cast<unsigned char>(kMonths[i][k])))
        eq = false;
    if (eq) return i + 1;
  }
  return 0;
}

bool validDate(int y, int m, int d) {
  static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  int lim = dim[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) lim = 29;
  return d <= lim;
}

// Parses "hh:mm[:ss[.fff]][AM|PM]" or "hhAM".
bool parseTime(std::string_view t, DateParts &p) {
  size_t i = 0;
  auto num = [&](int &out, int maxDigits) {
    size_t s = i;
    int v = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && int(i - s) < maxDigits) v = v * 10 + (t[i++] - '0');
    out = v;
    return i > s;
  };
  while (i < t.size() && t[i] == ' ') ++i;
  if (!num(p.hour, 2)) return false;
  bool colon = false;
  if (i < t.size() && t[i] == ':') {
    colon = true;
    ++i;
    if (!num(p.minute, 2)) return false;
    if (i < t.size() && t[i] == ':') {
      ++i;
      if (!num(p.second, 2)) return false;
      if (i < t.size() && (t[i] == '.' || t[i] == ':')) {
        ++i;
        size_t s = i;
        int v = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
          if (i - s < 3) v = v * 10 + (t[i] - '0');
          ++i;
        }
        size_t digits = std::min<size_t>(i - s, 3);
        while (digits < 3) {
          v *= 10;
          ++digits;
        }
        p.millis = v;
      }
    }
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (i + 1 < t.size() + 1 && i < t.size()) {
    std::string_view ap = t.substr(i);
    if (ap.size() >= 2 && (ap[0] == 'A' || ap[0] == 'a' || ap[0] == 'P' || ap[0] == 'p') && (ap[1] == 'M' || ap[1] == 'm')) {
      if (p.hour < 1 || p.hour > 12) return false;
      if (ap[0] == 'P' || ap[0] == 'p') {
        if (p.hour != 12) p.hour += 12;
      } else if (p.hour == 12) {
        p.hour = 0;
      }
      i += 2;
    } else {
      return false;
    }
  } else if (!colon) {
    return false;
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (i != t.size()) return false;
  return p.hour < 24 && p.minute < 60 && p.second < 60;
}

std::vector<std::string_view> splitDatePart(std::string_view s, char &sep) {
  std::vector<std::string_view> parts;
  size_t i = 0, start = 0;
  sep = 0;
  for (; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/' || s[i] == '-' || s[i] == '.') {
      if (i < s.size()) {
        if (sep && s[i] != sep) return {};
        sep = s[i];
      }
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

int toInt(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    v = v * 10 + (c - '0');
  }
  return s.empty() ? -1 : v;
}

} // namespace

std::optional<DateParts> parseDateTime(std::string_view text, std::string_view dateFormat) {
  // the form values are stored in, "yyyy-mm-dd hh:mm:ss[.fff]", read directly
  if ((text.size() == 23 || text.size() == 19) && dateFormat != "ydm") {
    static const char pat[] = "dddd-dd-dd dd:dd:dd.ddd";
    bool plain = true;
    for (size_t i = 0; i < text.size() && plain; ++i)
      plain = pat[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == pat[i];
    if (plain) {
      auto num = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
        return v;
      };
      DateParts p;
      p.year = num(0, 4);
      p.month = num(5, 2);
      p.day = num(8, 2);
      p.hour = num(11, 2);
      p.minute = num(14, 2);
      p.second = num(17, 2);
      p.millis = text.size() == 23 ? num(20, 3) : 0;
      if (!validDate(p.year, p.month, p.day) || p.hour >= 24 || p.minute >= 60 || p.second >= 60) return std::nullopt;
      return p;
    }
  }
  // trim
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  DateParts p;
  if (text.empty()) return p;
  // ISO 8601 with T
  std::string buf(text);
  if (buf.size() > 10 && buf[10] == 'T') buf[10] = ' ';
  std::string_view s = buf;
  // time only?
  if (s.find(':') != std::string_view::npos && s.find(' ') == std::string_view::npos &&
      s.find('/') == std::string_view::npos && s.find('-') == std::string_view::npos) {
    DateParts t;
    if (parseTime(s, t)) return t;
    return std::nullopt;
  }
  // split date and time at the first blank that follows the date
  std::string_view datePart = s, timePart;
  // alphabetic month forms: "Jan 31 2000 1:45PM", "31 Jan 2000", "January 31, 2000"
  std::vector<std::string_view> words;
  {
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
      size_t st = i;
      while (i < s.size() && s[i] != ' ' && s[i] != ',') ++i;
      if (i > st) words.push_back(s.substr(st, i - st));
    }
  }
  if (!words.empty() && (std::isalpha(static_cast<unsigned char>(words[0][0])) ||
                         (words.size() > 1 && std::isalpha(static_cast<unsigned char>(words[1][0]))))) {
    int mon = 0, day = -1, year = -1;
    size_t k = 0;
    if (std::isalpha(static_cast<unsigned char>(words[0][0]))) {
      mon = monthFromName(words[0]);
      if (words.size() < 3) return std::nullopt;
      day = toInt(words[1]);
      year = toInt(words[2]);
      k = 3;
    } else {
      if (words.size() < 3) return std::nullopt;
      day = toInt(words[0]);
      mon = monthFromName(words[1]);
      year = toInt(words[2]);
      k = 3;
    }
    if (mon == 0 || day < 0 || year < 0) return std::nullopt;
    if (year < 100) year += year < 50 ? 2000 : 1900;
    if (!validDate(year, mon, day)) return std::nullopt;
    p.year = year;
    p.month = mon;
    p.day = day;
    if (k < words.size()) {
      std::string rest;
      for (size_t j = k; j < words.size(); ++j) rest += std::string(words[j]);
      DateParts t;
      if (!parseTime(rest, t)) return std::nullopt;
      p.hour = t.hour;
      p.minute = t.minute;
      p.second = t.second;
      p.millis = t.millis;
    }
    return p;
  }
  auto sp = s.find(' ');
  if (sp != std::string_view::npos) {
    datePart = s.substr(0, sp);
    timePart = s.substr(sp + 1);
  }
  int y = -1, m = -1, d = -1;
  if (datePart.size() == 8 && toInt(datePart) >= 0) {
    y = toInt(datePart.substr(0, 4));
    m = toInt(datePart.substr(4, 2));
    d = toInt(datePart.substr(6, 2));
  } else {
    char sep = 0;
    auto parts = splitDatePart(datePart, sep);
    if (parts.size() != 3) return std::nullopt;
    int a = toInt(parts[0]), b = toInt(parts[1]), c = toInt(parts[2]);
    if (a < 0 || b < 0 || c < 0) return std::nullopt;
    if (parts[0].size() == 4) {
      // yyyy-mm-dd (ydm when asked)
      y = a;
      if (dateFormat == "ydm") {
        d = b;
        m = c;
      } else {
        m = b;
        d = c;
      }
    } else if (dateFormat == "dmy") {
      d = a; m = b; y = c;
    } else if (dateFormat == "ymd") {
      y = a; m = b; d = c;
    } else if (dateFormat == "ydm") {
      y = a; d = b; m = c;
    } else if (dateFormat == "myd") {
      m = a; y = b; d = c;
    } else if (dateFormat == "dym") {
      d = a; y = b; m = c;
    } else {
      m = a; d = b; y = c;
    }
    if (y < 100 && parts[0].size() != 4) y += y < 50 ? 2000 : 1900;
  }
  if (!validDate(y, m, d)) return std::nullopt;
  p.year = y;
  p.month = m;
  p.day = d;
  if (!timePart.empty()) {
    DateParts t;
    if (!parseTime(timePart, t)) return std::nullopt;
    p.hour = t.hour;
    p.minute = t.minute;
    p.second = t.second;
    p.millis = t.millis;
  }
  return p;
}

double dateToDouble(const DateParts &d) {
  const double days = double(daysFromCivil(d.year, d.month, d.day));
  return days + (d.hour * 3600000.0 + d.minute * 60000.0 + d.second * 1000.0 + d.millis) / 86400000.0;
}

DateParts datePartsFromDouble(double v) {
  double dayPart = std::floor(v);
  double ms = std::round((v - dayPart) * 86400000.0);
  if (ms >= 86400000.0) {
    dayPart += 1;
    ms -= 86400000.0;
  }
  DateParts p;
  civilFromDays(int64_t(dayPart), p.year, p.month, p.day);
  int64_t t = int64_t(ms);
  p.hour = int(t / 3600000);
  p.minute = int(t / 60000 % 60);
  p.second = int(t / 1000 % 60);
  p.millis = int(t % 1000);
  return p;
}

DateParts roundDateTime(const DateParts &d, bool small) {
  int64_t days = daysFromCivil(d.year, d.month, d.day);
  int64_t ms = ((int64_t(d.hour) * 60 + d.minute) * 60 + d.second) * 1000 + d.millis;
  if (small) {
    int64_t minutes = (ms + 30001) / 60000; // 29.998 seconds and less round down, 29.999 up
    ms = minutes * 60000;
  } else {
    int64_t ticks = (ms * 3 + 5) / 10; // 1/300 s
    ms = (ticks * 10 + 1) / 3;
  }
  if (ms >= 86400000) {
    ms -= 86400000;
    days += 1;
  }
  DateParts r;
  civilFromDays(days, r.year, r.month, r.day);
  r.hour = int(ms / 3600000);
  r.minute = int(ms / 60000 % 60);
  r.second = int(ms / 1000 % 60);
  r.millis = int(ms % 1000);
  return r;
}

bool dateInRange(const DateParts &d, bool small) {
  if (small) {
    if (d.year < 1900) return false;
    if (d.year > 2079 || (d.year == 2079 && (d.month > 6 || (d.month == 6 && d.day > 6)))) return false;
    return true;
  }
  return d.year >= 1753 && d.year <= 9999;
}

std::string formatIso(const DateParts &d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
                d.second, d.millis);
  return buf;
}

bool isIsoDateText(std::string_view s) {
  if (s.size() != 23) return false;
  static const char *pat = "dddd-dd-dd dd:dd:dd.ddd";
  for (size_t i = 0; i < 23; ++i) {
    if (pat[i] == 'd') {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    } else if (s[i] != pat[i]) {
      return false;
    }
  }
  return true;
}

std::string formatDateStyle(const DateParts &d, int style) {
  char buf[64];
  const bool century = style >= 100 || style == 0 || style == 9 || style == 13 || style == 20 || style == 21;
  const int yy = century ? d.year : d.year % 100;
  const char *yf = century ? "%04d" : "%02d";
  int h12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
  const char *ampm = d.hour < 12 ? "AM" : "PM";
  std::string y;
  {
    char t[8];
    std::snprintf(t, sizeof t, yf, yy);
    y = t;
  }
  switch (style % 100) {
  case 0:
    std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d%s", kMonths[d.month - 1], d.day, d.year, h12, d.minute, ampm);
    return buf;
  case 1: std::snprintf(buf, sizeof buf, "%02d/%02d/%s", d.month, d.day, y.c_str()); return buf;
  case 2: std::snprintf(buf, sizeof buf, "%s.%02d.%02d", y.c_str(), d.month, d.day); return buf;
  case 3: std::snprintf(buf, sizeof buf, "%02d/%02d/%s", d.day, d.month, y.c_str()); return buf;
  case 4: std::snprintf(buf, sizeof buf, "%02d.%02d.%s", d.day, d.month, y.c_str()); return buf;
  case 5: std::snprintf(buf, sizeof buf, "%02d-%02d-%s", d.day, d.month, y.c_str()); return buf;
  case 6: std::snprintf(buf, sizeof buf, "%02d %s %s", d.day, kMonths[d.month - 1], y.c_str()); return buf;
  case 7: std::snprintf(buf, sizeof buf, "%s %02d, %s", kMonths[d.month - 1], d.day, y.c_str()); return buf;
  case 8: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second); return buf;
  case 9:
    std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d:%02d:%03d%s", kMonths[d.month - 1], d.day, d.year, h12,
                  d.minute, d.second, d.millis, ampm);
    return buf;
  case 10: std::snprintf(buf, sizeof buf, "%02d-%02d-%s", d.month, d.day, y.c_str()); return buf;
  case 11: std::snprintf(buf, sizeof buf, "%s/%02d/%02d", y.c_str(), d.month, d.day); return buf;
  case 12: std::snprintf(buf, sizeof buf, "%s%02d%02d", y.c_str(), d.month, d.day); return buf;
  case 13:
    std::snprintf(buf, sizeof buf, "%02d %s %04d %02d:%02d:%02d:%03d", d.day, kMonths[d.month - 1], d.year, d.hour,
                  d.minute, d.second, d.millis);
    return buf;
  case 14: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", d.hour, d.minute, d.second, d.millis); return buf;
  case 20:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return buf;
  case 21: return formatIso(d);
  case 26:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second, d.millis);
    return buf;
  default:
    return formatDateStyle(d, 0);
  }
}

DateTimeValue toDateTimeValue(const DateParts &d) {
  DateTimeValue v;
  v.days = int32_t(daysFromCivil(d.year, d.month, d.day));
  const int64_t ms = ((int64_t(d.hour) * 60 + d.minute) * 60 + d.second) * 1000 + d.millis;
  v.ticks = uint32_t((ms * 3 + 5) / 10);
  return v;
}

std::string formatFloat(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

} // namespace septima::srv
