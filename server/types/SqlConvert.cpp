#include "SqlConvert.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace septima::srv::conv {
namespace {

using u128 = unsigned __int128;

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                        s.back() == '\0'))
    s.remove_suffix(1);
  return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string pad2(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}
std::string pad3(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%03d", v);
  return b;
}
std::string pad4(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04d", v);
  return b;
}

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kMonthsLong[12] = {"january", "february", "march",     "april",   "may",      "june",
                                     "july",    "august",   "september", "october", "november", "december"};

std::string u128ToString(u128 v) {
  if (v == 0)
    return "0";
  std::string s;
  while (v) {
    s += char('0' + int(v % 10));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

u128 absU(__int128 v) { return v < 0 ? u128(0) - u128(v) : u128(v); }

// 256-bit unsigned, enough for the product of two 38-digit numbers.
struct U256 {
  u128 hi = 0, lo = 0;
};

U256 mul128(u128 a, u128 b) {
  const uint64_t a0 = uint64_t(a), a1 = uint64_t(a >> 64), b0 = uint64_t(b), b1 = uint64_t(b >> 64);
  const u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0, p11 = u128(a1) * b1;
  const u128 mid = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
  U256 r;
  r.lo = (mid << 64) | uint64_t(p00);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

// a * m; false on overflow past 256 bits.
bool mul256(const U256 &a, u128 m, U256 &out) {
  const U256 lo = mul128(a.lo, m);
  const U256 hi = mul128(a.hi, m);
  if (hi.hi != 0)
    return false;
  out.lo = lo.lo;
  out.hi = lo.hi + hi.lo;
  return out.hi >= hi.lo;
}

int cmp256(const U256 &a, const U256 &b) {
  if (a.hi != b.hi)
    return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo)
    return a.lo < b.lo ? -1 : 1;
  return 0;
}

// q = a / d, r = a % d (bitwise long division).
void divmod256(const U256 &a, u128 d, U256 &q, u128 &r) {
  q = U256{};
  r = 0;
  for (int i = 255; i >= 0; --i) {
    const bool top = (r >> 127) != 0;
    const u128 bit = i >= 128 ? (a.hi >> (i - 128)) & 1 : (a.lo >> i) & 1;
    r = (r << 1) | bit;
    if (top || r >= d) {
      r -= d;
      if (i >= 128)
        q.hi |= u128(1) << (i - 128);
      else
        q.lo |= u128(1) << i;
    }
  }
}

// Divides by d rounding half away from zero (on magnitudes).
U256 divRound(const U256 &a, u128 d) {
  U256 q;
  u128 r;
  divmod256(a, d, q, r);
  if (r >= d - r) { // r*2 >= d without overflow
    if (++q.lo == 0)
      ++q.hi;
  }
  return q;
}

const u128 kMaxMagnitude = u128(pow10i(38)) - 1;

SqlError overflow(std::string_view from, std::string_view to) {
  return {8115, 16, "Arithmetic overflow error converting " + std::string(from) + " to data type " +
                        std::string(to) + "."};
}

// Builds a decimal from a sign and a 256-bit magnitude at the given scale.
Conv<DecimalValue> fromMagnitude(bool negative, const U256 &m, int scale, DecimalType t, std::string_view from) {
  if (m.hi != 0 || m.lo > kMaxMagnitude || m.lo >= u128(pow10i(t.precision)))
    return overflow(from, "numeric");
  DecimalValue v;
  v.unscaled = negative ? -__int128(m.lo) : __int128(m.lo);
  v.scale = uint8_t(scale);
  return v;
}

// Magnitude of v scaled up by 10^k (k may exceed 38).
bool scaleUp(u128 mag, int k, U256 &out) {
  out = U256{0, mag};
  while (k > 0) {
    const int step = std::min(k, 38);
    if (!mul256(out, u128(pow10i(step)), out))
      return false;
    k -= step;
  }
  return true;
}

std::string threeDigitExponent(std::string s) {
  const auto e = s.find_first_of("eE");
  if (e == std::string::npos)
    return s;
  size_t p = e + 1;
  std::string sign = "+";
  if (p < s.size() && (s[p] == '+' || s[p] == '-'))
    sign = s[p++];
  std::string digits = s.substr(p);
  while (digits.size() < 3)
    digits.insert(digits.begin(), '0');
  return s.substr(0, e) + "e" + sign + digits;
}

} // namespace

const char *typeName(SqlType t) {
  switch (t) {
  case SqlType::Bit: return "bit";
  case SqlType::TinyInt: return "tinyint";
  case SqlType::SmallInt: return "smallint";
  case SqlType::Int: return "int";
  case SqlType::Real: return "real";
  case SqlType::Float: return "float";
  case SqlType::SmallMoney: return "smallmoney";
  case SqlType::Money: return "money";
  case SqlType::SmallDateTime: return "smalldatetime";
  case SqlType::DateTime: return "datetime";
  case SqlType::Decimal: return "decimal";
  case SqlType::Numeric: return "numeric";
  case SqlType::Char: return "char";
  case SqlType::VarChar: return "varchar";
  case SqlType::NChar: return "nchar";
  case SqlType::NVarChar: return "nvarchar";
  case SqlType::Text: return "text";
  case SqlType::NText: return "ntext";
  case SqlType::Binary: return "binary";
  case SqlType::VarBinary: return "varbinary";
  case SqlType::Image: return "image";
  case SqlType::UniqueIdentifier: return "uniqueidentifier";
  case SqlType::Timestamp: return "timestamp";
  }
  return "?";
}

// ---- datetime --------------------------------------------------------------

int32_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int32_t unixDays = era * 146097 + doe - 719468;
  return unixDays + 25567; // 1900-01-01 is 25567 days before 1970-01-01
}

void civilFromDays(int32_t days, int &year, int &month, int &day) {
  int32_t z = days - 25567 + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2);
}

bool isValidDate(int y, int m, int d) {
  static const int dim[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
    return false;
  int n = dim[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
    n = 29;
  return d <= n;
}

int dayOfWeek(DateTimeValue v) {
  // 1900-01-01 was a Monday.
  int r = int((int64_t(v.days) + 1) % 7);
  return r < 0 ? r + 7 : r;
}

bool inDateTimeRange(DateTimeValue v) {
  return v.days >= daysFromCivil(1753, 1, 1) && v.days <= daysFromCivil(9999, 12, 31) && v.ticks < kTicksPerDay;
}

DateTimeValue makeDateTime(const DateParts &p) {
  DateTimeValue v;
  v.days = daysFromCivil(p.year, p.month, p.day);
  int64_t ticks = (int64_t(p.hour) * 3600 + p.minute * 60 + p.second) * 300 + (int64_t(p.millisecond) * 3 + 5) / 10;
  v.days += int32_t(ticks / kTicksPerDay);
  v.ticks = uint32_t(ticks % kTicksPerDay);
  return v;
}

DateParts splitDateTime(DateTimeValue v) {
  DateParts p;
  civilFromDays(v.days, p.year, p.month, p.day);
  const uint32_t t = v.ticks % kTicksPerDay;
  const uint32_t secs = t / 300;
  p.hour = int(secs / 3600);
  p.minute = int(secs / 60 % 60);
  p.second = int(secs % 60);
  p.millisecond = int(((t % 300) * 10 + 1) / 3);
  return p;
}

namespace {

struct Tok {
  enum Kind { Num, Word, Sep } kind;
  std::string text;
  char sep = 0;
};

int monthFromWord(const std::string &w) {
  std::string l;
  for (char c : w)
    l += lower(c);
  for (int i = 0; i < 12; ++i) {
    const std::string full = kMonthsLong[i];
    if (l == full || (l.size() == 3 && full.compare(0, 3, l) == 0))
      return i + 1;
  }
  return 0;
}

int expandYear(const std::string &digits) {
  const int v = std::atoi(digits.c_str());
  if (digits.size() <= 2)
    return v < 50 ? 2000 + v : 1900 + v;
  return v;
}

} // namespace

Conv<DateTimeValue> parseDateTime(std::string_view text, DateOrder order, bool smallDateTime) {
  const auto syntax = [] {
    return Conv<DateTimeValue>::fail(241, "Syntax error converting datetime from character string.");
  };
  const std::string_view s = trimBlanks(text);
  std::vector<Tok> toks;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (std::isdigit(uint8_t(c))) {
      size_t j = i;
      while (j < s.size() && std::isdigit(uint8_t(s[j])))
        ++j;
      toks.push_back({Tok::Num, std::string(s.substr(i, j - i))});
      i = j;
    } else if (std::isalpha(uint8_t(c))) {
      size_t j = i;
      while (j < s.size() && std::isalpha(uint8_t(s[j])))
        ++j;
      toks.push_back({Tok::Word, std::string(s.substr(i, j - i))});
      i = j;
    } else if (c == ' ' || c == '\t') {
      ++i; // blanks only separate
      if (!toks.empty() && !(toks.back().kind == Tok::Sep && toks.back().sep == ' '))
        toks.push_back({Tok::Sep, "", ' '});
    } else if (c == '/' || c == '-' || c == '.' || c == ':' || c == ',') {
      toks.push_back({Tok::Sep, "", c});
      ++i;
    } else {
      return syntax();
    }
  }
  if (!toks.empty() && toks.back().kind == Tok::Sep && toks.back().sep == ' ')
    toks.pop_back();

  // Find the time: a number followed by ':' or by AM/PM.
  int hour = 0, minute = 0, second = 0;
  double fraction = 0; // of a second
  bool haveTime = false;
  auto isAmPm = [](const Tok &t) {
    if (t.kind != Tok::Word || t.text.size() != 2)
      return 0;
    const char a = lower(t.text[0]), b = lower(t.text[1]);
    if (b != 'm')
      return 0;
    return a == 'a' ? 1 : a == 'p' ? 2 : 0;
  };
  for (size_t i = 0; i < toks.size() && !haveTime; ++i) {
    if (toks[i].kind != Tok::Num)
      continue;
    size_t j = i + 1;
    const bool colon = j < toks.size() && toks[j].kind == Tok::Sep && toks[j].sep == ':';
    size_t ampmAt = j;
    if (ampmAt < toks.size() && toks[ampmAt].kind == Tok::Sep && toks[ampmAt].sep == ' ')
      ++ampmAt;
    const bool ampmOnly = !colon && ampmAt < toks.size() && isAmPm(toks[ampmAt]);
    if (!colon && !ampmOnly)
      continue;
    if (toks[i].text.size() > 2)
      return syntax();
    hour = std::atoi(toks[i].text.c_str());
    size_t end = j;
    if (colon) {
      if (j + 1 >= toks.size() || toks[j + 1].kind != Tok::Num || toks[j + 1].text.size() > 2)
        return syntax();
      minute = std::atoi(toks[j + 1].text.c_str());
      end = j + 2;
      if (end + 1 < toks.size() && toks[end].kind == Tok::Sep && toks[end].sep == ':' &&
          toks[end + 1].kind == Tok::Num) {
        if (toks[end + 1].text.size() > 2)
          return syntax();
        second = std::atoi(toks[end + 1].text.c_str());
        end += 2;
        if (end + 1 < toks.size() && toks[end].kind == Tok::Sep && (toks[end].sep == ':' || toks[end].sep == '.') &&
            toks[end + 1].kind == Tok::Num) {
          const std::string &f = toks[end + 1].text;
          if (toks[end].sep == ':') {
            if (f.size() > 3)
              return syntax();
            fraction = std::atoi(f.c_str()) / 1000.0;
          } else {
            fraction = std::atof(("0." + f.substr(0, 9)).c_str());
          }
          end += 2;
        }
      }
    }
    size_t k = end;
    if (k < toks.size() && toks[k].kind == Tok::Sep && toks[k].sep == ' ')
      ++k;
    if (k < toks.size() && isAmPm(toks[k])) {
      const int ap = isAmPm(toks[k]);
      if (hour > 12)
        return syntax();
      if (ap == 1 && hour == 12)
        hour = 0;
      else if (ap == 2 && hour < 12)
        hour += 12;
      end = k + 1;
    }
    if (hour > 23 || minute > 59 || second > 59)
      return syntax();
    // Cut the time out, with the blank before it and an ISO 'T'.
    size_t from = i;
    if (from > 0 && toks[from - 1].kind == Tok::Word && (toks[from - 1].text == "T" || toks[from - 1].text == "t"))
      --from;
    toks.erase(toks.begin() + long(from), toks.begin() + long(end));
    haveTime = true;
  }
  // Drop blanks and commas around the date part.
  std::vector<Tok> date;
  for (auto &t : toks)
    if (!(t.kind == Tok::Sep && (t.sep == ' ' || t.sep == ',')))
      date.push_back(t);

  int year = 1900, month = 1, day = 1;
  std::vector<std::string> nums;
  int wordMonth = 0;
  int monthPos = -1;
  char sep = 0;
  bool mixedSeps = false;
  for (auto &t : date) {
    if (t.kind == Tok::Num) {
      nums.push_back(t.text);
    } else if (t.kind == Tok::Word) {
      const int m = monthFromWord(t.text);
      if (!m || wordMonth)
        return syntax();
      wordMonth = m;
      monthPos = int(nums.size());
    } else {
      if (sep && sep != t.sep)
        mixedSeps = true;
      sep = t.sep;
    }
  }
  if (wordMonth) {
    if (sep == ':' || nums.empty() || nums.size() > 2)
      return syntax();
    month = wordMonth;
    if (nums.size() == 1) {
      if (nums[0].size() != 4)
        return syntax();
      year = expandYear(nums[0]);
    } else {
      int yi = 1;
      if (nums[0].size() == 4 || (monthPos == 0 && nums[1].size() != 4 && nums[0].size() > 2))
        yi = 0;
      const std::string &dy = nums[1 - yi];
      if (dy.size() > 2 || (nums[yi].size() != 4 && nums[yi].size() > 2))
        return syntax();
      year = expandYear(nums[yi]);
      day = std::atoi(dy.c_str());
    }
  } else if (nums.size() == 1) {
    const std::string &n = nums[0];
    if (n.size() == 8) {
      year = std::atoi(n.substr(0, 4).c_str());
      month = std::atoi(n.substr(4, 2).c_str());
      day = std::atoi(n.substr(6, 2).c_str());
    } else if (n.size() == 6) {
      year = expandYear(n.substr(0, 2));
      month = std::atoi(n.substr(2, 2).c_str());
      day = std::atoi(n.substr(4, 2).c_str());
    } else if (n.size() == 4) {
      year = std::atoi(n.c_str());
    } else {
      return syntax();
    }
  } else if (nums.size() == 3) {
    if (mixedSeps || sep == ':' || sep == 0)
      return syntax();
    int yi, mi, di;
    if (nums[0].size() == 4) {
      yi = 0, mi = 1, di = 2;
    } else {
      switch (order) {
      case DateOrder::mdy: mi = 0, di = 1, yi = 2; break;
      case DateOrder::dmy: di = 0, mi = 1, yi = 2; break;
      case DateOrder::ymd: yi = 0, mi = 1, di = 2; break;
      case DateOrder::ydm: yi = 0, di = 1, mi = 2; break;
      case DateOrder::myd: mi = 0, yi = 1, di = 2; break;
      default: di = 0, yi = 1, mi = 2; break;
      }
    }
    if (nums[mi].size() > 2 || nums[di].size() > 2 || (nums[yi].size() != 4 && nums[yi].size() > 2))
      return syntax();
    year = expandYear(nums[yi]);
    month = std::atoi(nums[mi].c_str());
    day = std::atoi(nums[di].c_str());
  } else if (!nums.empty()) {
    return syntax();
  }
  if (!isValidDate(year, month, day)) {
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year <= 9999)
      return syntax(); // e.g. February 30
    return syntax();
  }
  const int64_t ticks = (int64_t(hour) * 3600 + minute * 60 + second) * 300 + std::llround(fraction * 300.0);
  DateTimeValue v;
  v.days = daysFromCivil(year, month, day) + int32_t(ticks / kTicksPerDay);
  v.ticks = uint32_t(ticks % kTicksPerDay);
  if (smallDateTime) {
    auto r = toSmallDateTime(v);
    if (!r)
      return Conv<DateTimeValue>::fail(
          296, "The conversion of char data type to smalldatetime data type resulted in an out-of-range "
               "smalldatetime value.");
    return r;
  }
  if (!inDateTimeRange(v))
    return Conv<DateTimeValue>::fail(
        242, "The conversion of a char data type to a datetime data type resulted in an out-of-range datetime "
             "value.");
  return v;
}

Conv<DateTimeValue> toSmallDateTime(DateTimeValue v) {
  constexpr uint32_t perMinute = 300 * 60;
  int64_t minutes = v.ticks / perMinute;
  if (v.ticks % perMinute >= perMinute / 2)
    ++minutes;
  DateTimeValue r;
  r.days = v.days + int32_t(minutes / 1440);
  r.ticks = uint32_t(minutes % 1440) * perMinute;
  if (r.days < 0 || r.days > daysFromCivil(2079, 6, 6))
    return Conv<DateTimeValue>::fail(298, "The conversion from datetime data type to smalldatetime data type "
                                          "resulted in a smalldatetime overflow error.");
  return r;
}

Conv<std::string> formatDateTime(DateTimeValue v, int style) {
  const DateParts p = splitDateTime(v);
  const bool century = style >= 100;
  const int base = century ? style - 100 : style;
  const std::string yy = century ? pad4(p.year) : pad2(p.year % 100);
  const std::string mm = pad2(p.month), dd = pad2(p.day);
  const std::string mon = kMonths[p.month - 1];
  const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  const char *ampm = p.hour < 12 ? "AM" : "PM";
  char dayBlank[4], hourBlank[4];
  std::snprintf(dayBlank, sizeof dayBlank, "%2d", p.day);
  std::snprintf(hourBlank, sizeof hourBlank, "%2d", h12);
  const std::string hms = pad2(p.hour) + ":" + pad2(p.minute) + ":" + pad2(p.second);
  switch (style) {
  case 0:
  case 100: return mon + " " + dayBlank + " " + pad4(p.year) + " " + hourBlank + ":" + pad2(p.minute) + ampm;
  case 9:
  case 109:
    return mon + " " + dayBlank + " " + pad4(p.year) + " " + hourBlank + ":" + pad2(p.minute) + ":" +
           pad2(p.second) + ":" + pad3(p.millisecond) + ampm;
  case 13:
  case 113: return dd + " " + mon + " " + pad4(p.year) + " " + hms + ":" + pad3(p.millisecond);
  case 20:
  case 120: return pad4(p.year) + "-" + mm + "-" + dd + " " + hms;
  case 21:
  case 121: return pad4(p.year) + "-" + mm + "-" + dd + " " + hms + "." + pad3(p.millisecond);
  case 126: return pad4(p.year) + "-" + mm + "-" + dd + "T" + hms + "." + pad3(p.millisecond);
  default: break;
  }
  switch (base) {
  case 1: return mm + "/" + dd + "/" + yy;
  case 2: return yy + "." + mm + "." + dd;
  case 3: return dd + "/" + mm + "/" + yy;
  case 4: return dd + "." + mm + "." + yy;
  case 5: return dd + "-" + mm + "-" + yy;
  case 6: return dd + " " + mon + " " + yy;
  case 7: return mon + " " + dd + ", " + yy;
  case 8: return hms;
  case 10: return mm + "-" + dd + "-" + yy;
  case 11: return yy + "/" + mm + "/" + dd;
  case 12: return yy + mm + dd;
  case 14: return hms + ":" + pad3(p.millisecond);
  default: break;
  }
  return Conv<std::string>::fail(
      281, std::to_string(style) + " is not a valid style number when converting from datetime to a character string.");
}

// ---- integers --------------------------------------------------------------

bool intRange(SqlType t, int64_t &min, int64_t &max) {
  switch (t) {
  case SqlType::Bit: min = 0, max = 1; return true;
  case SqlType::TinyInt: min = 0, max = 255; return true;
  case SqlType::SmallInt: min = -32768, max = 32767; return true;
  case SqlType::Int: min = INT32_MIN, max = INT32_MAX; return true;
  default: return false;
  }
}

Conv<int64_t> checkIntRange(int64_t v, SqlType t) {
  if (t == SqlType::Bit)
    return int64_t(v != 0);
  int64_t lo, hi;
  if (!intRange(t, lo, hi) || (v >= lo && v <= hi))
    return v;
  if (t == SqlType::Int)
    return Conv<int64_t>::fail(8115, "Arithmetic overflow error converting expression to data type int.");
  return Conv<int64_t>::fail(220, std::string("Arithmetic overflow error for data type ") + typeName(t) +
                                      ", value = " + std::to_string(v) + ".");
}

Conv<int64_t> parseInteger(std::string_view text, SqlType t, std::string_view fromType) {
  const std::string_view s = trimBlanks(text);
  const auto bad = [&] {
    return Conv<int64_t>::fail(245, "Syntax error converting the " + std::string(fromType) + " value '" +
                                        std::string(text) + "' to a column of data type " + typeName(t) + ".");
  };
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    neg = s[i++] == '-';
  if (i >= s.size())
    return s.empty() ? Conv<int64_t>(int64_t(0)) : bad(); // '' converts to 0
  int64_t v = 0;
  bool big = false;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(uint8_t(s[i])))
      return bad();
    if (v > (INT64_MAX - 9) / 10)
      big = true;
    else
      v = v * 10 + (s[i] - '0');
  }
  if (neg)
    v = -v;
  int64_t lo, hi;
  if (t == SqlType::Bit)
    return int64_t(v != 0 || big);
  if (intRange(t, lo, hi) && (big || v < lo || v > hi)) {
    if (t == SqlType::Int)
      return Conv<int64_t>::fail(248, "The conversion of the " + std::string(fromType) + " value '" +
                                          std::string(text) +
                                          "' overflowed an int column. Maximum integer value exceeded.");
    return Conv<int64_t>::fail(244, "The conversion of the " + std::string(fromType) + " value '" +
                                        std::string(text) + "' overflowed an " +
                                        (t == SqlType::TinyInt ? "INT1" : "INT2") +
                                        " column. Use a larger integer column.");
  }
  return v;
}

namespace {
Conv<int64_t> arithResult(int64_t r, bool ovf, SqlType t) {
  int64_t lo = INT64_MIN, hi = INT64_MAX;
  intRange(t, lo, hi);
  if (ovf || r < lo || r > hi)
    return Conv<int64_t>::fail(8115, std::string("Arithmetic overflow error converting expression to data type ") +
                                         typeName(t) + ".");
  return r;
}
Conv<int64_t> divideByZero() { return Conv<int64_t>::fail(8134, "Divide by zero error encountered."); }
} // namespace

Conv<int64_t> checkedAdd(int64_t a, int64_t b, SqlType t) {
  int64_t r;
  const bool o = __builtin_add_overflow(a, b, &r);
  return arithResult(r, o, t);
}
Conv<int64_t> checkedSub(int64_t a, int64_t b, SqlType t) {
  int64_t r;
  const bool o = __builtin_sub_overflow(a, b, &r);
  return arithResult(r, o, t);
}
Conv<int64_t> checkedMul(int64_t a, int64_t b, SqlType t) {
  int64_t r;
  const bool o = __builtin_mul_overflow(a, b, &r);
  return arithResult(r, o, t);
}
Conv<int64_t> checkedDiv(int64_t a, int64_t b, SqlType t) {
  if (b == 0)
    return divideByZero();
  if (a == INT64_MIN && b == -1)
    return arithResult(0, true, t);
  return arithResult(a / b, false, t);
}
Conv<int64_t> checkedMod(int64_t a, int64_t b, SqlType t) {
  if (b == 0)
    return divideByZero();
  if (b == -1)
    return arithResult(0, false, t);
  return arithResult(a % b, false, t);
}

// ---- decimal ---------------------------------------------------------------

__int128 pow10i(int n) {
  __int128 r = 1;
  for (int i = 0; i < n && i < 38; ++i)
    r *= 10;
  return r;
}

int decimalDigits(__int128 unscaled) {
  u128 m = absU(unscaled);
  int n = 1;
  while (m >= 10) {
    m /= 10;
    ++n;
  }
  return n;
}

Conv<ParsedDecimal> parseDecimal(std::string_view text, std::string_view fromType) {
  const std::string_view s = trimBlanks(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    neg = s[i++] == '-';
  U256 mag;
  int digits = 0, scale = 0, intDigits = 0;
  bool seenPoint = false, any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!std::isdigit(uint8_t(c)))
      return Conv<ParsedDecimal>::fail(8114, "Error converting data type " + std::string(fromType) +
                                                 " to numeric.");
    any = true;
    if (seenPoint)
      ++scale;
    if (digits == 0 && c == '0' && !seenPoint)
      continue; // leading zeros
    if (!seenPoint)
      ++intDigits;
    ++digits;
    if (digits > kMaxPrecision)
      return overflow(fromType, "numeric");
    mul256(mag, 10, mag);
    mag.lo += u128(c - '0');
  }
  if (!any)
    return Conv<ParsedDecimal>::fail(8114, "Error converting data type " + std::string(fromType) + " to numeric.");
  ParsedDecimal r;
  r.value.unscaled = neg ? -__int128(mag.lo) : __int128(mag.lo);
  r.value.scale = uint8_t(scale);
  r.type.scale = scale;
  r.type.precision = std::max(1, std::max(intDigits + scale, scale));
  return r;
}

Conv<DecimalValue> toDecimal(DecimalValue v, DecimalType t, std::string_view fromType) {
  const int from = v.scale;
  const bool neg = v.unscaled < 0;
  U256 m{0, absU(v.unscaled)};
  if (t.scale > from) {
    if (!scaleUp(m.lo, t.scale - from, m))
      return overflow(fromType, "numeric");
  } else if (t.scale < from) {
    m = divRound(m, u128(pow10i(from - t.scale)));
  }
  return fromMagnitude(neg, m, t.scale, {std::clamp(t.precision, 1, 38), t.scale}, fromType);
}

DecimalType decimalResultType(char op, DecimalType a, DecimalType b) {
  int p = 0, s = 0;
  switch (op) {
  case '+':
  case '-':
    s = std::max(a.scale, b.scale);
    p = s + std::max(a.precision - a.scale, b.precision - b.scale) + 1;
    break;
  case '*':
    p = a.precision + b.precision + 1;
    s = a.scale + b.scale;
    break;
  default: // '/' and '%'
    s = std::max(6, a.scale + b.precision + 1);
    p = a.precision - a.scale + b.scale + s;
    break;
  }
  if (p > kMaxPrecision) {
    // Keep the integer digits; give up scale (not below 6 unless it was smaller).
    const int integer = p - s;
    s = std::max(std::min(s, 6), kMaxPrecision - integer);
    s = std::min(s, kMaxPrecision);
    p = kMaxPrecision;
  }
  return {p, s};
}

Conv<DecimalValue> decimalArith(char op, DecimalValue a, DecimalType ta, DecimalValue b, DecimalType tb,
                                DecimalType *resultType) {
  const DecimalType rt = decimalResultType(op, ta, tb);
  if (resultType)
    *resultType = rt;
  const bool na = a.unscaled < 0, nb = b.unscaled < 0;
  const u128 ma = absU(a.unscaled), mb = absU(b.unscaled);
  U256 m;
  bool neg = false;
  switch (op) {
  case '+':
  case '-': {
    const int s = std::max<int>(a.scale, b.scale);
    U256 xa, xb;
    if (!scaleUp(ma, s - a.scale, xa) || !scaleUp(mb, s - b.scale, xb))
      return overflow("expression", "numeric");
    const bool sb = op == '-' ? !nb : nb;
    if (na == sb) {
      m.lo = xa.lo + xb.lo;
      m.hi = xa.hi + xb.hi + (m.lo < xa.lo);
      neg = na;
    } else {
      const int c = cmp256(xa, xb);
      const U256 &big = c >= 0 ? xa : xb, &small = c >= 0 ? xb : xa;
      m.lo = big.lo - small.lo;
      m.hi = big.hi - small.hi - (big.lo < small.lo);
      neg = c >= 0 ? na : sb;
    }
    if (rt.scale < s)
      m = divRound(m, u128(pow10i(s - rt.scale)));
    else if (!mul256(m, u128(pow10i(rt.scale - s)), m))
      return overflow("expression", "numeric");
    break;
  }
  case '*': {
    m = mul128(ma, mb);
    neg = na != nb;
    const int s = a.scale + b.scale;
    if (rt.scale < s)
      m = divRound(m, u128(pow10i(s - rt.scale)));
    break;
  }
  case '/':
  case '%': {
    if (mb == 0)
      return Conv<DecimalValue>::fail(8134, "Divide by zero error encountered.");
    neg = na != nb;
    if (op == '%') {
      // a - trunc(a/b)*b at the larger scale
      const int s = std::max<int>(a.scale, b.scale);
      U256 xa, xb;
      if (!scaleUp(ma, s - a.scale, xa) || !scaleUp(mb, s - b.scale, xb) || xb.hi)
        return overflow("expression", "numeric");
      U256 q;
      u128 r;
      divmod256(xa, xb.lo, q, r);
      DecimalValue out{na ? -__int128(r) : __int128(r), uint8_t(s)};
      if (resultType)
        *resultType = {std::min(38, std::max(ta.precision - ta.scale, tb.precision - tb.scale) + s), s};
      return out;
    }
    // a/b at scale rt.scale: a * 10^(rt.scale - sa + sb) / b
    const int k = rt.scale - a.scale + b.scale;
    U256 num;
    if (k >= 0) {
      if (!scaleUp(ma, k, num))
        return overflow("expression", "numeric");
      m = divRound(num, mb);
    } else {
      const U256 den = mul128(mb, u128(pow10i(-k)));
      if (den.hi)
        return overflow("expression", "numeric");
      m = divRound(U256{0, ma}, den.lo);
    }
    break;
  }
  default: return Conv<DecimalValue>::fail(8115, "Arithmetic overflow error.");
  }
  if (m.hi == 0 && m.lo == 0)
    neg = false;
  return fromMagnitude(neg, m, rt.scale, rt, "expression");
}

int compareDecimal(const DecimalValue &a, const DecimalValue &b) {
  const int sa = a.unscaled < 0 ? -1 : a.unscaled > 0;
  const int sb = b.unscaled < 0 ? -1 : b.unscaled > 0;
  if (sa != sb)
    return sa < sb ? -1 : 1;
  if (sa == 0)
    return 0;
  const int s = std::max(a.scale, b.scale);
  U256 xa, xb;
  scaleUp(absU(a.unscaled), s - a.scale, xa);
  scaleUp(absU(b.unscaled), s - b.scale, xb);
  const int c = cmp256(xa, xb);
  return sa > 0 ? c : -c;
}

std::string formatDecimal(const DecimalValue &v) {
  std::string digits = u128ToString(absU(v.unscaled));
  if (v.scale > 0) {
    if (digits.size() <= v.scale)
      digits.insert(0, v.scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - v.scale, ".");
  }
  return v.unscaled < 0 ? "-" + digits : digits;
}

double decimalToDouble(const DecimalValue &v) {
  return std::strtod(formatDecimal(v).c_str(), nullptr);
}

Conv<DecimalValue> doubleToDecimal(double d, DecimalType t) {
  if (!std::isfinite(d))
    return overflow("float", "numeric");
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(t.scale, 0, 38), d);
  auto p = parseDecimal(buf, "float");
  if (!p)
    return overflow("float", "numeric");
  return toDecimal(p->value, t, "float");
}

// ---- money -----------------------------------------------------------------

Conv<DecimalValue> toMoney(DecimalValue v, bool small) {
  auto r = toDecimal(v, {38, 4}, "expression");
  const __int128 limit = small ? __int128(INT32_MAX) : __int128(INT64_MAX);
  const __int128 lower = small ? __int128(INT32_MIN) : __int128(INT64_MIN);
  if (!r || r->unscaled > limit || r->unscaled < lower)
    return Conv<DecimalValue>::fail(8115, std::string("Arithmetic overflow error converting expression to data type ") +
                                              (small ? "smallmoney." : "money."));
  return r;
}

std::string formatMoney(const DecimalValue &v, int style) {
  auto four = toDecimal(v, {38, 4}, "money");
  DecimalValue m = four ? *four : v;
  if (style == 2)
    return formatDecimal(m);
  auto two = toDecimal(m, {38, 2}, "money");
  std::string s = formatDecimal(two ? *two : m);
  if (style == 1) {
    const bool neg = !s.empty() && s[0] == '-';
    std::string body = neg ? s.substr(1) : s;
    const auto dot = body.find('.');
    std::string ip = body.substr(0, dot), frac = dot == std::string::npos ? "" : body.substr(dot);
    for (int i = int(ip.size()) - 3; i > 0; i -= 3)
      ip.insert(size_t(i), ",");
    s = (neg ? "-" : "") + ip + frac;
  }
  return s;
}

// ---- float -----------------------------------------------------------------

std::string formatFloat(double d, int style) {
  if (std::isnan(d))
    return "NaN";
  if (std::isinf(d))
    return d < 0 ? "-Inf" : "Inf";
  char buf[64];
  if (style == 1)
    std::snprintf(buf, sizeof buf, "%.7e", d);
  else if (style == 2)
    std::snprintf(buf, sizeof buf, "%.15e", d);
  else
    std::snprintf(buf, sizeof buf, "%.6g", d);
  return threeDigitExponent(buf);
}

std::optional<std::string> strFunction(double d, int length, int decimals) {
  if (length <= 0 || length > 8000 || decimals < 0)
    return std::nullopt;
  decimals = std::min(decimals, 16);
  char buf[512];
  const double rounded = std::round(d);
  std::snprintf(buf, sizeof buf, "%.0f", std::fabs(rounded) < 1e300 ? rounded : d);
  const int intLen = int(std::strlen(buf)); // sign included
  if (intLen > length)
    return std::string(size_t(length), '*');
  int dec = decimals;
  if (dec > 0 && intLen + 1 + dec > length)
    dec = std::max(0, length - intLen - 1);
  // Half away from zero, not the C library's half-to-even.
  const double scale = std::pow(10.0, dec);
  const double r = std::fabs(d * scale) < 1e15 ? std::round(d * scale) / scale : d;
  std::snprintf(buf, sizeof buf, "%.*f", dec, r);
  std::string s = buf;
  if (int(s.size()) > length) // rounding added a digit
    return std::string(size_t(length), '*');
  return std::string(size_t(length) - s.size(), ' ') + s;
}

Conv<double> parseFloat(std::string_view text, std::string_view fromType) {
  const std::string s(trimBlanks(text));
  const auto bad = [&] {
    return Conv<double>::fail(8114, "Error converting data type " + std::string(fromType) + " to float.");
  };
  if (s.empty())
    return 0.0;
  for (char c : s)
    if (!(std::isdigit(uint8_t(c)) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
      return bad();
  char *end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(d))
    return bad();
  return d;
}

// ---- guid and binary ---------------------------------------------------------

std::string formatGuid(const Bytes &b) {
  if (b.size() != 16)
    return formatBinary(b);
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string s;
  char h[4];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      s += '-';
    std::snprintf(h, sizeof h, "%02X", b[size_t(order[i])]);
    s += h;
  }
  return s;
}

Conv<Bytes> parseGuid(std::string_view text) {
  std::string_view s = trimBlanks(text);
  const auto bad = [] {
    return Conv<Bytes>::fail(8169, "Syntax error converting from a character string to uniqueidentifier.");
  };
  if (s.size() == 38 && s.front() == '{' && s.back() == '}')
    s = s.substr(1, 36);
  if (s.size() != 36)
    return bad();
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  Bytes out(16);
  int k = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-')
        return bad();
      ++i;
      continue;
    }
    const auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    const int hi = hex(s[i]), lo = hex(s[i + 1]);
    if (hi < 0 || lo < 0)
      return bad();
    out[size_t(order[k++])] = uint8_t(hi * 16 + lo);
    i += 2;
  }
  return out;
}

Bytes newGuid() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  Bytes b(16);
  for (int i = 0; i < 16; i += 8) {
    const uint64_t r = rng();
    std::memcpy(b.data() + i, &r, 8);
  }
  b[7] = uint8_t((b[7] & 0x0F) | 0x40); // version 4 (Data3's high byte)
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  return b;
}

std::string formatBinary(const Bytes &b) {
  static const char *hex = "0123456789ABCDEF";
  std::string s = "0x";
  s.reserve(2 + b.size() * 2);
  for (uint8_t c : b) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

Conv<Bytes> parseBinaryLiteral(std::string_view text) {
  std::string_view s = trimBlanks(text);
  const auto bad = [] { return Conv<Bytes>::fail(8114, "Error converting data type varchar to varbinary."); };
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
    return bad();
  s.remove_prefix(2);
  std::string digits(s);
  if (digits.size() % 2)
    digits.insert(digits.begin(), '0');
  Bytes out;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = digits[i + size_t(k)];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0)
        return bad();
      v = v * 16 + d;
    }
    out.push_back(uint8_t(v));
  }
  return out;
}

// ---- any ---------------------------------------------------------------------

std::string valueToText(const Value &v, SqlType t) {
  return std::visit(
      [t](const auto &x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Null>) {
          return {};
        } else if constexpr (std::is_same_v<X, int64_t>) {
          return std::to_string(x);
        } else if constexpr (std::is_same_v<X, double>) {
          return formatFloat(x, 0);
        } else if constexpr (std::is_same_v<X, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<X, Bytes>) {
          if (t == SqlType::UniqueIdentifier)
            return formatGuid(x);
          return formatBinary(x);
        } else if constexpr (std::is_same_v<X, DateTimeValue>) {
          return *formatDateTime(x, 0);
        } else {
          if (t == SqlType::Money || t == SqlType::SmallMoney)
            return formatMoney(x, 0);
          return formatDecimal(x);
        }
      },
      v);
}

} // namespace septima::srv::conv
