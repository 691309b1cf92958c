// Text <-> datetime as the dialect reads and writes it.
#include "SqlConvert.h"

#include <gtest/gtest.h>

using namespace septima::srv;
using namespace septima::srv::conv;

namespace {

// Turns a failed conversion into text such as "error 241", so a parse that should have worked
// shows up as a readable mismatch in the comparison. Style 121 prints milliseconds, so no part of
// the value goes unchecked.
std::string iso(const Conv<DateTimeValue> &v) { return v ? *formatDateTime(*v, 121) : "error " + std::to_string(v.error().number); }

// The order argument matters where the date is all numbers with separators and no leading
// four-digit year: "15/04/1998" needs dmy, while "1998-04-15" reads year first even under dmy.
// Two-digit years split between 49 and 50, so "15.4.49" is 2049 and "4.15.50" is 1950. Missing
// parts fall back to 1900-01-01, midnight, or the first of the month.
TEST(DateTimeParse, AcceptedForms) {
  struct Case {
    const char *text;
    DateOrder order;
    const char *expected;
  } cases[] = {
      {"19980415", DateOrder::mdy, "1998-04-15 00:00:00.000"},
      {"980415", DateOrder::mdy, "1998-04-15 00:00:00.000"},
      {"1998-04-15 13:05:09.123", DateOrder::dmy, "1998-04-15 13:05:09.123"},
      {"1998-04-15T13:05:09", DateOrder::mdy, "1998-04-15 13:05:09.000"},
      {"04/15/1998", DateOrder::mdy, "1998-04-15 00:00:00.000"},
      {"15/04/1998", DateOrder::dmy, "1998-04-15 00:00:00.000"},
      {"4-15-98", DateOrder::mdy, "1998-04-15 00:00:00.000"},
      {"15.4.49", DateOrder::dmy, "2049-04-15 00:00:00.000"},
      {"4.15.50", DateOrder::mdy, "1950-04-15 00:00:00.000"},
      {"98/04/15", DateOrder::ymd, "1998-04-15 00:00:00.000"},
      {"Apr 15 1998", DateOrder::mdy, "1998-04-15 00:00:00.000"},
      {"April 15, 1998 10:30PM", DateOrder::mdy, "1998-04-15 22:30:00.000"},
      {"15 apr 1998", DateOrder::mdy, "1998-04-15 00:00:00.000"},
      {"1998 April 15", DateOrder::mdy, "1998-04-15 00:00:00.000"},
      {"Apr 1998", DateOrder::mdy, "1998-04-01 00:00:00.000"},
      {"Jan  1 2000 12:00AM", DateOrder::mdy, "2000-01-01 00:00:00.000"},
      {"Jan 1 2000 12:00PM", DateOrder::mdy, "2000-01-01 12:00:00.000"},
      {"14:30", DateOrder::mdy, "1900-01-01 14:30:00.000"},
      {"2pm", DateOrder::mdy, "1900-01-01 14:00:00.000"},
      {"10:00:00:5", DateOrder::mdy, "1900-01-01 10:00:00.007"}, // ':' -> milliseconds
      {"10:00:00.5", DateOrder::mdy, "1900-01-01 10:00:00.500"}, // '.' -> fraction
      {"", DateOrder::mdy, "1900-01-01 00:00:00.000"},
      {"  2000-02-29  ", DateOrder::mdy, "2000-02-29 00:00:00.000"},
      {"1753-01-01", DateOrder::mdy, "1753-01-01 00:00:00.000"},
      {"9999-12-31 23:59:59.997", DateOrder::mdy, "9999-12-31 23:59:59.997"},
  };
  // The input text is added to the message because the loop shares one source line between the
  // cases.
  for (const auto &c : cases)
    EXPECT_EQ(iso(parseDateTime(c.text, c.order)), c.expected) << c.text;
}

// A datetime counts 300 ticks a second, so the last printed digit is 0, 3 or 7. For .992 that is
// 297.6 ticks, rounded to 298 and printed as .993; .991 is 297.3 ticks and falls back to 297,
// which is .990.
TEST(DateTimeParse, RoundsToThreeHundredthsOfASecond) {
  const std::pair<const char *, const char *> cases[] = {
      {"23:59:59.990", "23:59:59.990"}, {"23:59:59.991", "23:59:59.990"}, {"23:59:59.992", "23:59:59.993"},
      {"23:59:59.994", "23:59:59.993"}, {"23:59:59.995", "23:59:59.997"}, {"23:59:59.998", "23:59:59.997"},
  };
  // The prefix "2000-01-01 " is eleven characters long, so substr(11) leaves just the time.
  for (const auto &[in, out] : cases)
    EXPECT_EQ(formatDateTime(*parseDateTime(std::string("2000-01-01 ") + in), 121)->substr(11), out) << in;
  // .999 carries into the next day
  EXPECT_EQ(iso(parseDateTime("1999-12-31 23:59:59.999")), "2000-01-01 00:00:00.000");
}

// Error 241 covers text that is no date as well as fields out of range, such as hour 25 or 30
// February. Error 242 is for a real calendar date before 1753, where datetime begins.
TEST(DateTimeParse, Errors) {
  // "13/01/2000" fails because no order is passed and 13 is then read as the month.
  const std::pair<const char *, int> cases[] = {
      {"2000-02-30", 241}, {"13/01/2000", 241}, {"hello", 241}, {"2000-01-01 25:00", 241},
      {"1752-12-31", 242}, {"Foo 1 2000", 241}, {"1/2", 241},    {"10:61", 241},
  };
  for (const auto &[text, number] : cases) {
    const auto r = parseDateTime(text);
    // The assertion leaves the test here if the parse succeeded, so error() is read only on a
    // failed result.
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().number, number) << text;
  }
  // The third argument asks for the smalldatetime range, which ends on 2079-06-06. The text is one
  // day past it and gives 296, though it is a valid datetime.
  const auto small = parseDateTime("2079-06-07", DateOrder::mdy, true);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().number, 296);
}

// Two roundings follow each other. 29.999 seconds already becomes 30.000 when parsed to ticks, and
// so goes up to the next minute, while 29.997 stays below the half and goes down. A carry can also
// move the date, as 23:59:30 shows.
TEST(SmallDateTime, RoundsToTheMinute) {
  const std::pair<const char *, const char *> cases[] = {
      {"2000-01-01 10:00:29.997", "2000-01-01 10:00:00"},
      {"2000-01-01 10:00:29.999", "2000-01-01 10:01:00"},
      {"2000-01-01 23:59:30", "2000-01-02 00:00:00"},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(*formatDateTime(*toSmallDateTime(*parseDateTime(in)), 120), out) << in;
  // The parse succeeds, since datetime reaches back to 1753. The narrowing fails with 298 because
  // smalldatetime starts in 1900.
  EXPECT_EQ(toSmallDateTime(*parseDateTime("1899-12-31")).error().number, 298);
}

// Where a style has a two-digit year, adding 100 gives the four-digit one: 1 prints "02/03/01" and
// 101 prints "02/03/2001". Others, such as 0 and 100 or 9 and 109, share a layout.
TEST(DateTimeFormat, EveryStyle) {
  // Single-digit month, day and hour bring out the padding: a space in "Feb  3", a zero in
  // "02/03". The second value has an afternoon hour, to tell 4PM from 16.
  const DateTimeValue v = *parseDateTime("2001-02-03 04:05:06.007");
  const DateTimeValue pm = *parseDateTime("2001-12-25 16:07:08.990");
  const std::tuple<int, DateTimeValue, const char *> cases[] = {
      {0, v, "Feb  3 2001  4:05AM"},      {100, pm, "Dec 25 2001  4:07PM"},
      {1, v, "02/03/01"},                 {101, v, "02/03/2001"},
      {2, v, "01.02.03"},                 {102, v, "2001.02.03"},
      {3, v, "03/02/01"},                 {103, v, "03/02/2001"},
      {4, v, "03.02.01"},                 {104, v, "03.02.2001"},
      {5, v, "03-02-01"},                 {105, v, "03-02-2001"},
      {6, v, "03 Feb 01"},                {106, v, "03 Feb 2001"},
      {7, v, "Feb 03, 01"},               {107, v, "Feb 03, 2001"},
      {8, v, "04:05:06"},                 {108, pm, "16:07:08"},
      {9, v, "Feb  3 2001  4:05:06:007AM"}, {109, pm, "Dec 25 2001  4:07:08:990PM"},
      {10, v, "02-03-01"},                {110, v, "02-03-2001"},
      {11, v, "01/02/03"},                {111, v, "2001/02/03"},
      {12, v, "010203"},                  {112, v, "20010203"},
      {13, v, "03 Feb 2001 04:05:06:007"}, {113, pm, "25 Dec 2001 16:07:08:990"},
      {14, v, "04:05:06:007"},            {114, pm, "16:07:08:990"},
      {20, v, "2001-02-03 04:05:06"},     {120, pm, "2001-12-25 16:07:08"},
      {21, v, "2001-02-03 04:05:06.007"}, {121, pm, "2001-12-25 16:07:08.990"},
      {126, v, "2001-02-03T04:05:06.007"},
  };
  for (const auto &[style, value, text] : cases)
    EXPECT_EQ(*formatDateTime(value, style), text) << style;
  // On the 12-hour clock both noon and half past midnight print hour 12, not 0.
  EXPECT_EQ(*formatDateTime(*parseDateTime("2000-01-01 12:00"), 0), "Jan  1 2000 12:00PM");
  EXPECT_EQ(*formatDateTime(*parseDateTime("2000-01-01 00:30"), 0), "Jan  1 2000 12:30AM");
  const auto bad = formatDateTime(v, 99);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().number, 281);
}

// Day-first styles such as 103 cannot join this list while the order is left at its default:
// "03/02/2001" would be read month first, as 2 March.
TEST(DateTimeFormat, ParseOfEachStyleGivesTheValueBack) {
  const DateTimeValue v = *parseDateTime("2001-02-03 04:05:06.007");
  for (int style : {0, 100, 101, 102, 106, 107, 109, 112, 113, 120, 121, 126}) {
    const std::string text = *formatDateTime(v, style);
    auto back = parseDateTime(text);
    ASSERT_TRUE(back) << text;
    // Styles without seconds or time lose them; what they print must come back the same.
    EXPECT_EQ(*formatDateTime(*back, style), text) << style;
  }
}

// Day 0 is 1900-01-01 and earlier dates are negative. 2079-06-06 is day 65535, the largest
// unsigned 16-bit number, which is why smalldatetime ends there.
TEST(Calendar, DaysAndWeekdays) {
  EXPECT_EQ(daysFromCivil(1900, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(1753, 1, 1), -53690);
  EXPECT_EQ(daysFromCivil(9999, 12, 31), 2958463);
  EXPECT_EQ(daysFromCivil(2079, 6, 6), 65535);
  int y, m, d;
  civilFromDays(-53690, y, m, d);
  // Packs the three parts into one number, so 1753, 1, 1 becomes 17530101 and one comparison
  // checks them together.
  EXPECT_EQ(y * 10000 + m * 100 + d, 17530101);
  EXPECT_EQ(dayOfWeek(*parseDateTime("2000-01-01")), 6); // a Saturday
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has one.
  EXPECT_FALSE(isValidDate(1900, 2, 29));
  EXPECT_TRUE(isValidDate(2000, 2, 29));
}

} // namespace
