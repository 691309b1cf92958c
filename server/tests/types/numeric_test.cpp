// Integers, decimals, money, float text, GUIDs and binary as the dialect converts them.
#include "SqlConvert.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace septima::srv;
using namespace septima::srv::conv;

namespace {

// Reads the result without checking it, so it is meant for literals that parse. Texts expected to
// fail go to parseDecimal directly.
DecimalValue dec(const char *text) { return parseDecimal(text)->value; }
DecimalType typeOf(const char *text) { return parseDecimal(text)->type; }

// Text that is no whole number gives 245, while a number too large gives 248 for int and 244 for
// tinyint. Even 23 digits, far beyond 64 bits, must still count as overflow and not as bad text.
TEST(Integers, TextAndRanges) {
  EXPECT_EQ(*parseInteger("123 ", SqlType::Int), 123);
  EXPECT_EQ(*parseInteger("  -7", SqlType::SmallInt), -7);
  EXPECT_EQ(*parseInteger("+255", SqlType::TinyInt), 255);
  EXPECT_EQ(parseInteger("12a", SqlType::Int).error().number, 245);
  EXPECT_EQ(parseInteger("1.5", SqlType::Int).error().number, 245);
  EXPECT_EQ(parseInteger("2147483648", SqlType::Int).error().number, 248);
  EXPECT_EQ(parseInteger("99999999999999999999999", SqlType::Int).error().number, 248);
  EXPECT_EQ(parseInteger("256", SqlType::TinyInt).error().number, 244);
  // Range checks on a number use other codes than those on text: 8115 for int, and 220 for
  // smallint with the value in the message.
  EXPECT_EQ(*checkIntRange(-2147483648LL, SqlType::Int), INT32_MIN);
  EXPECT_EQ(checkIntRange(2147483648LL, SqlType::Int).error().number, 8115);
  const auto small = checkIntRange(40000, SqlType::SmallInt);
  EXPECT_EQ(small.error().number, 220);
  EXPECT_EQ(small.error().text, "Arithmetic overflow error for data type smallint, value = 40000.");
  // A bit does not overflow: 5 is stored as 1.
  EXPECT_EQ(*checkIntRange(5, SqlType::Bit), 1);
}

TEST(Integers, CheckedArithmetic) {
  EXPECT_EQ(checkedAdd(INT32_MAX, 1).error().number, 8115);
  EXPECT_EQ(*checkedAdd(INT32_MAX, -1), INT32_MAX - 1);
  EXPECT_EQ(checkedSub(INT32_MIN, 1).error().number, 8115);
  EXPECT_EQ(checkedMul(65536, 65536).error().number, 8115);
  EXPECT_EQ(checkedDiv(1, 0).error().number, 8134);
  // The quotient would be 2147483648, one more than an int holds. Plain int division is undefined
  // for this pair in C++, so it has to be caught like division by zero.
  EXPECT_EQ(checkedDiv(INT32_MIN, -1).error().number, 8115);
  // Division drops the fraction towards zero, and the remainder keeps the sign of the dividend: -7
  // = 2 * -3 + -1.
  EXPECT_EQ(*checkedDiv(-7, 2), -3);
  EXPECT_EQ(*checkedMod(-7, 2), -1);
  EXPECT_EQ(checkedAdd(200, 100, SqlType::TinyInt).error().number, 8115);
}

TEST(Decimal, ParseAndFormat) {
  const std::pair<const char *, const char *> cases[] = {
      {"0", "0"},         {"-12.50", "-12.50"}, {" 007.25 ", "7.25"}, {".5", "0.5"},
      {"+1", "1"},        {"-0.001", "-0.001"},
      {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(formatDecimal(dec(in)), out) << in;
  // The type comes from the digits as written. The trailing zero counts in "-12.50", giving 4
  // digits with 2 decimals, but the zero before the point does not count in "0.001".
  EXPECT_EQ(typeOf("-12.50"), (DecimalType{4, 2}));
  EXPECT_EQ(typeOf("0.001"), (DecimalType{3, 3}));
  EXPECT_EQ(parseDecimal("1e5").error().number, 8114);
  EXPECT_EQ(parseDecimal("").error().number, 8114);
  // 39 digits are one more than a decimal can hold, so this is an overflow and not a syntax error
  // like the two above.
  EXPECT_EQ(parseDecimal("123456789012345678901234567890123456789").error().number, 8115);
}

// Halves round away from zero on both sides, so 2.345 becomes 2.35 and -2.345 becomes -2.35.
TEST(Decimal, RoundingAndPrecision) {
  EXPECT_EQ(formatDecimal(*toDecimal(dec("2.345"), {5, 2})), "2.35");
  EXPECT_EQ(formatDecimal(*toDecimal(dec("-2.345"), {5, 2})), "-2.35");
  EXPECT_EQ(formatDecimal(*toDecimal(dec("2.344"), {5, 2})), "2.34");
  EXPECT_EQ(formatDecimal(*toDecimal(dec("2"), {5, 3})), "2.000");
  EXPECT_EQ(formatDecimal(*toDecimal(dec("999.995"), {6, 2})), "1000.00");
  // Precision is checked after rounding: 999.995 has three integer digits, but 1000.00 needs six
  // digits in all and no longer fits into five.
  EXPECT_EQ(toDecimal(dec("999.995"), {5, 2}).error().number, 8115);
  EXPECT_EQ(toDecimal(dec("1000"), {3, 0}).error().number, 8115);
}

// The result type follows from the operand types, not their values. For (5,1) + (5,2) the scale is
// 2 and the precision 4 + 2 + 1 = 7. For (10,0) / (10,0) the scale is 0 + 10 + 1 = 11 and the
// precision 10 + 11 = 21. A quotient has at least six decimals, hence 0.666667 for one-digit
// operands.
TEST(Decimal, ArithmeticWithResultTypes) {
  struct Case {
    char op;
    const char *a, *b;
    DecimalType ta, tb;
    const char *result;
    DecimalType rt;
  } cases[] = {
      {'+', "1.5", "2.25", {5, 1}, {5, 2}, "3.75", {7, 2}},
      {'-', "1.5", "2.25", {5, 1}, {5, 2}, "-0.75", {7, 2}},
      {'*', "1.5", "-2.25", {5, 1}, {5, 2}, "-3.375", {11, 3}},
      {'/', "1", "3", {10, 0}, {10, 0}, "0.33333333333", {21, 11}},
      {'/', "2", "3", {1, 0}, {1, 0}, "0.666667", {7, 6}},
      {'%', "7.5", "2", {5, 1}, {5, 0}, "1.5", {5, 1}},
  };
  for (const auto &c : cases) {
    DecimalType rt;
    const auto r = decimalArith(c.op, dec(c.a), c.ta, dec(c.b), c.tb, &rt);
    ASSERT_TRUE(r) << c.a << c.op << c.b;
    EXPECT_EQ(formatDecimal(*r), c.result) << c.a << c.op << c.b;
    if (c.op != '%')
      EXPECT_EQ(rt, c.rt) << c.a << c.op << c.b;
  }
  // Products wider than 128 bits are still exact before rounding to the result type.
  const auto big = decimalArith('*', dec("99999999999999999999.99"), {22, 2}, dec("99999999999999999999.99"),
                                {22, 2});
  // The product is just under 10 to the 40th and has 40 integer digits, more than the 38 allowed.
  EXPECT_EQ(big.error().number, 8115);
  const auto wide = decimalArith('*', dec("12345678901234567.123456"), {23, 6}, dec("0.000001"), {7, 6});
  ASSERT_TRUE(wide);
  // The scales add up to 12 and the precision is 23 + 7 + 1 = 31, so the product fits without
  // losing a digit.
  EXPECT_EQ(formatDecimal(*wide), "12345678901.234567123456");
  EXPECT_EQ(decimalArith('/', dec("1"), {1, 0}, dec("0"), {1, 0}).error().number, 8134);
  // Uncapped this would be (77,20). The precision is cut to 38 and the scale gives way to the
  // integer digits, but not below 6.
  EXPECT_EQ(decimalResultType('*', {38, 10}, {38, 10}), (DecimalType{38, 6}));
}

TEST(Decimal, Comparison) {
  EXPECT_EQ(compareDecimal(dec("1.50"), dec("1.5")), 0);
  EXPECT_EQ(compareDecimal(dec("-1"), dec("0.1")), -1);
  // Scales must be aligned first. The bare digits -101 and -1001 would compare the wrong way
  // round; as -1010 and -1001 they are right.
  EXPECT_EQ(compareDecimal(dec("-1.01"), dec("-1.001")), -1);
  EXPECT_EQ(compareDecimal(dec("10"), dec("9.9999")), 1);
}

// Styles 0 and 1 round to two decimals, and 1 adds thousands separators; style 2 keeps four
// decimals.
TEST(Money, RangeAndStyles) {
  EXPECT_EQ(formatMoney(dec("1234567.125"), 0), "1234567.13");
  EXPECT_EQ(formatMoney(dec("1234567.125"), 1), "1,234,567.13");
  EXPECT_EQ(formatMoney(dec("-1234.5"), 1), "-1,234.50");
  EXPECT_EQ(formatMoney(dec("1234567.125"), 2), "1234567.1250");
  EXPECT_EQ(formatMoney(dec("0.5"), 0), "0.50");
  // Money is a 64-bit count of ten-thousandths, so its maximum is 9223372036854775807 / 10000. One
  // step more overflows. The flag below selects smallmoney, which counts in 32 bits and ends at
  // 214748.3647.
  EXPECT_EQ(formatDecimal(*toMoney(dec("922337203685477.5807"))), "922337203685477.5807");
  EXPECT_EQ(toMoney(dec("922337203685477.5808")).error().number, 8115);
  EXPECT_EQ(toMoney(dec("214748.3648"), true).error().number, 8115);
  EXPECT_EQ(formatDecimal(*toMoney(dec("1.23456"))), "1.2346");
}

// Style 0 prints up to 6 significant digits, style 1 has 8 and style 2 has 16. The exponent takes
// at least three digits, "e+006", where the usual C library on Linux would print "e+06".
TEST(Float, TextLikeTheServerPrintsIt) {
  const std::tuple<double, int, const char *> cases[] = {
      {1.0, 0, "1"},          {0.1, 0, "0.1"},          {123456.7, 0, "123457"},
      {1234567.0, 0, "1.23457e+006"}, {-0.00001234, 0, "-1.234e-005"},
      {123456789.0, 1, "1.2345679e+008"}, {123456789.0, 2, "1.234567890000000e+008"},
      {1.79e308, 2, "1.790000000000000e+308"},
  };
  for (const auto &[d, style, text] : cases)
    EXPECT_EQ(formatFloat(d, style), text) << d << " style " << style;
}

TEST(Float, StrFunction) {
  // Without further arguments the text is ten characters wide, aligned right and without decimals.
  EXPECT_EQ(*strFunction(123.45), "       123");
  EXPECT_EQ(*strFunction(123.45, 8, 2), "  123.45");
  // Decimals give way to the width: five characters leave room for one, so 123.45 is rounded to
  // 123.5. If even the integer part does not fit, as with 12345 in three characters, the field is
  // filled with asterisks.
  EXPECT_EQ(*strFunction(123.45, 5, 2), "123.5");
  // A half rounds away from zero here, unlike printf, which would give -2.
  EXPECT_EQ(*strFunction(-2.5, 3, 0), " -3");
  EXPECT_EQ(*strFunction(12345, 3), "***");
  EXPECT_FALSE(strFunction(1, 0));
  EXPECT_EQ(*parseFloat(" 1.5e3 "), 1500.0);
  EXPECT_EQ(parseFloat("abc").error().number, 8114);
}

TEST(Guid, TextAndBytes) {
  const auto g = parseGuid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  ASSERT_TRUE(g);
  // The first three groups are stored with their bytes reversed and the last two as written. So
  // 6F9619FF starts with FF and has 6F at index 3, while B4 opens the fourth group at index 8.
  EXPECT_EQ((*g)[0], 0xFF); // first group little-endian in storage
  EXPECT_EQ((*g)[3], 0x6F);
  EXPECT_EQ((*g)[8], 0xB4);
  EXPECT_EQ(formatGuid(*g), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  // Braces and lower case are accepted on input; output is upper case without braces.
  EXPECT_EQ(formatGuid(*parseGuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}")), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(parseGuid("6F9619FF-8B86-D011-B42D-00C04FC964F").error().number, 8169);
  EXPECT_EQ(parseGuid("6F9619FF-8B86-D011-B42D-00C04FC964FG").error().number, 8169);
  EXPECT_NE(newGuid(), newGuid());
  EXPECT_EQ(formatGuid(newGuid()).size(), 36u);
}

TEST(Binary, HexText) {
  EXPECT_EQ(formatBinary({0x0A, 0xFF, 0x00}), "0x0AFF00");
  EXPECT_EQ(formatBinary({}), "0x");
  // An odd number of digits is filled with a zero on the left, so ABC becomes 0A BC and not AB C0.
  EXPECT_EQ(*parseBinaryLiteral("0xABC"), (Bytes{0x0A, 0xBC}));
  EXPECT_FALSE(parseBinaryLiteral("0xZZ"));
}

TEST(ValueText, DefaultStyles) {
  EXPECT_EQ(valueToText(int64_t(-5), SqlType::Int), "-5");
  // The same value, 12345 with scale 4, prints differently by type: money is rounded to two
  // decimals, decimal shows its full scale.
  EXPECT_EQ(valueToText(DecimalValue{12345, 4}, SqlType::Money), "1.23");
  EXPECT_EQ(valueToText(DecimalValue{12345, 4}, SqlType::Decimal), "1.2345");
  EXPECT_EQ(valueToText(*parseDateTime("2000-01-01 13:00"), SqlType::DateTime), "Jan  1 2000  1:00PM");
  EXPECT_EQ(valueToText(Bytes{1, 2}, SqlType::VarBinary), "0x0102");
  EXPECT_EQ(valueToText(Null{}, SqlType::Int), "");
}

} // namespace
