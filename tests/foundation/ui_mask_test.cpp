// Edit masks and number/date conversions, driven key by key.

#include <QLineEdit>
#include <gtest/gtest.h>

#include "bMask.h"
#include "mainModUtil.h"
#include "ui_keys.h"

namespace {

struct Separators {
  Separators(char16_t th, char16_t dec) {
    bMask::gThousandsSep = static_cast<qint16>(th);
    bMask::gDecimalSep = static_cast<qint16>(dec);
  }
  ~Separators() {
    bMask::gThousandsSep = ',';
    bMask::gDecimalSep = '.';
  }
};

// A box in the state "text with the caret at |", e.g. "1,2|34".
void setBox(QLineEdit &box, const QString &withCaret, int maxLength) {
  const int c = static_cast<int>(withCaret.indexOf(QLatin1Char('|')));
  QString t = withCaret;
  if (c >= 0)
    t.remove(c, 1);
  bMask::SetMaxLength(&box, maxLength);
  box.setText(t);
  box.setCursorPosition(c >= 0 ? c : static_cast<int>(t.size()));
}

QString boxState(const QLineEdit &box) {
  QString t = box.text();
  t.insert(box.cursorPosition(), QLatin1Char('|'));
  return t;
}

// Keys: a character types it; "<" Backspace, "L"/"R" arrows, "D" Delete.
void typeKeys(QLineEdit &box, bMask::MaskKind kind, const QString &keys, const QString &templ = QString(),
              const QString &pattern = QString()) {
  bMask::MaskFilter filter(&box, kind, templ, pattern);
  for (QChar k : keys) {
    switch (k.unicode()) {
    case '<': uikeys::key(&box, Qt::Key_Backspace); break;
    case 'L': uikeys::key(&box, Qt::Key_Left); break;
    case 'R': uikeys::key(&box, Qt::Key_Right); break;
    case 'D': uikeys::key(&box, Qt::Key_Delete); break;
    default: uikeys::type(&box, QString(k));
    }
  }
  box.removeEventFilter(&filter);
}

struct KeyCase {
  const char *name;
  bMask::MaskKind kind;
  const char *start; // text with | for the caret
  int maxLength;
  const char *keys;
  const char *expected; // text with | for the caret
  int beeps;
};

class UiMaskKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UiMaskKeys, TypedKeysGiveTextAndCaret) {
  Separators seps(',', '.');
  const KeyCase &k = GetParam();
  QLineEdit box;
  setBox(box, QString::fromUtf8(k.start), k.maxLength);
  const int before = mainMod::BeepCount();
  QString templ, pattern;
  if (k.kind == bMask::MaskKind::Date)
    templ = QStringLiteral("  /  /    ").left(k.maxLength);
  if (k.kind == bMask::MaskKind::Pattern) {
    templ = QStringLiteral("00:00:00");
    pattern = QStringLiteral("##:##:##");
  }
  typeKeys(box, k.kind, QString::fromUtf8(k.keys), templ, pattern);
  EXPECT_EQ(boxState(box), QString::fromUtf8(k.expected)) << k.name;
  EXPECT_EQ(mainMod::BeepCount() - before, k.beeps) << k.name;
}

using MK = bMask::MaskKind;
INSTANTIATE_TEST_SUITE_P(
    UiTable, UiMaskKeys,
    ::testing::Values(
        KeyCase{"integer digits group; a fifth needs six characters", MK::Integer, "|0", 5, "12345", "1,234|", 0},
        KeyCase{"integer backspace at the end", MK::Integer, "1,234|", 10, "<", "123|", 0},
        KeyCase{"integer backspace inside", MK::Integer, "1,2|34", 10, "<", "1,|034", 0},
        KeyCase{"integer backspace at the start beeps", MK::Integer, "|1,234", 10, "<", "|1,234", 1},
        KeyCase{"integer delete at the start", MK::Integer, "|12,345", 10, "D", "|2,345", 0},
        KeyCase{"integer right jumps the separator", MK::Integer, "|1,234", 10, "R", "1,|234", 0},
        KeyCase{"integer left jumps back", MK::Integer, "1,|234", 10, "L", "|1,234", 0},
        KeyCase{"integer letter beeps", MK::Integer, "12|", 10, "x", "12|", 1},
        KeyCase{"integer digit overwrites in place", MK::Integer, "|1,234", 10, "9", "9,|234", 0},
        KeyCase{"integer no maximum takes no digit at the end", MK::Integer, "12|", 0, "3", "12|", 0},
        KeyCase{"decimal typing with the separator key", MK::Currency, "|0.00", 10, "53.75", "53.75|", 0},
        KeyCase{"decimal digit at the end changes nothing", MK::Currency, "53.75|", 10, "9", "53.75|", 0},
        KeyCase{"decimal grows a thousands separator", MK::Currency, "999|.00", 10, "1", "9,991|.00", 0},
        KeyCase{"decimal backspace at the end zeroes the last decimal", MK::Currency, "53.75|", 10, "<", "53.7|0", 0},
        KeyCase{"decimal full box beeps", MK::Currency, "12|.00", 5, "3", "12|.00", 1},
        KeyCase{"date typed over the blank template", MK::Date, "|  /  /    ", 10, "01022000", "01/02/2000|", 0},
        KeyCase{"date letter beeps", MK::Date, "|  /  /    ", 10, "x", "|  /  /    ", 1},
        KeyCase{"date backspace over the slash", MK::Date, "01/|02/2000", 10, "<", "0|0/02/2000", 0},
        KeyCase{"time typed over the template", MK::Pattern, "|00:00:00", 8, "1230", "12:30:|00", 0},
        KeyCase{"time accepts 7 as a minute digit", MK::Pattern, "12:|00:00", 8, "7", "12:7|0:00", 0},
        KeyCase{"time refuses a letter", MK::Pattern, "|00:00:00", 8, "x", "|00:00:00", 1},
        KeyCase{"time backspace restores the template", MK::Pattern, "12:3|0:00", 8, "<", "12:|00:00", 0}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return "case" + std::to_string(info.index); });

TEST(UiMaskKeys, DecimalSelectAllDeleteZeroesOnlyTheFirstDigit) {
  Separators seps(',', '.');
  QLineEdit box;
  setBox(box, QStringLiteral("12.50"), 10);
  box.selectAll();
  int vk = bMask::VkDelete;
  bMask::CurrencyKeyDown(&box, vk);
  EXPECT_EQ(vk, 0);
  EXPECT_EQ(boxState(box), QStringLiteral("|2.50"));
}

TEST(UiMaskKeys, ItalianSeparatorsGroupWithPoints) {
  Separators seps('.', ',');
  QLineEdit box;
  setBox(box, QStringLiteral("|0,00"), 12);
  typeKeys(box, MK::Currency, QStringLiteral("1234,5"));
  EXPECT_EQ(box.text(), QStringLiteral("1.234,50"));
  EXPECT_DOUBLE_EQ(bMask::TextToDouble(box.text()), 1234.5);
}

struct ConvCase {
  const char *text;
  qint32 asLong;
  double asDouble;
};

TEST(UiMaskConversions, TextToNumbers) {
  Separators seps(',', '.');
  const ConvCase cases[] = {
      {"1,234,567", 1234567, 1234567.0}, {"", 0, 0.0},        {"abc", 0, 0.0},       {"1,234.5", 1234, 1234.5},
      {" 1 2 ", 12, 12.0},               {"2.5", 2, 2.5},     {"3.5", 4, 3.5},       {"-7", -7, -7.0},
      {"12abc", 12, 12.0},               {"1e3", 1000, 1000.0}};
  for (const ConvCase &c : cases) {
    EXPECT_EQ(bMask::TextToLong(QString::fromUtf8(c.text)), c.asLong) << c.text;
    EXPECT_DOUBLE_EQ(bMask::TextToDouble(QString::fromUtf8(c.text)), c.asDouble) << c.text;
  }
  bool ok = true;
  EXPECT_EQ(bMask::TextToLong(QStringLiteral("3,000,000,000"), &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(bMask::FormatLongText(QStringLiteral("1234567")), QStringLiteral("1,234,567"));
  EXPECT_EQ(bMask::FormatLongText(QString()), QStringLiteral("0"));
  EXPECT_EQ(bMask::FormatCurrencyText(QStringLiteral("1234.567")), QStringLiteral("1,234.57"));
  EXPECT_EQ(bMask::FormatCurrencyText(QStringLiteral("0")), QStringLiteral("0.00"));
  EXPECT_DOUBLE_EQ(bMask::TextToCurrency(QStringLiteral("1.23456")), 1.2346);
}

TEST(UiMaskConversions, SeparatorsNotYetReadAreNoSeparators) {
  Separators seps(0, 0);
  // Before start-up has read them, "," is no separator: reading stops there.
  EXPECT_EQ(bMask::TextToLong(QStringLiteral("1,234")), 1);
}

TEST(UiMaskConversions, InitSeparatorsReadsTheLocale) {
  Separators seps(0, 0);
  bMask::InitSeparators();
  const QLocale loc = QLocale::system();
  EXPECT_EQ(bMask::gThousandsSep, loc.groupSeparator().at(0).unicode());
  EXPECT_EQ(bMask::gDecimalSep, loc.decimalPoint().at(0).unicode());
}

TEST(UiMaskConversions, DateValidity) {
  const struct {
    const char *text;
    int length;
    bool valid;
  } cases[] = {{"29/02/2000", 10, true},  {"29/02/1900", 10, false}, {"01/13/2000", 10, false},
               {"31/02/2000", 10, false}, {"01/01/1799", 10, false}, {"01/01/2099", 10, false},
               {"01/01/1800", 10, true},  {"31/12", 5, true},        {"32/12", 5, false},
               {"12/1801", 7, true},      {"12/1800", 7, false},     {"13/1900", 7, false},
               {"1/02/2000", 10, false},  {"  /  /    ", 10, false}};
  for (const auto &c : cases)
    EXPECT_EQ(bMask::IsValidDateText(QString::fromUtf8(c.text), c.length), c.valid) << c.text << " " << c.length;
  EXPECT_EQ(bMask::DmyToYmdText(QStringLiteral("07/03/2001")), QStringLiteral("20010307"));
}

TEST(UiMaskConversions, SmallHelpersAndPatterns) {
  EXPECT_EQ(bMask::FirstCharCode(QString()), 0);
  EXPECT_EQ(bMask::FirstCharCode(QStringLiteral("A")), 65);
  EXPECT_TRUE(bMask::IsAlphaNumChar(QStringLiteral("z1")));
  EXPECT_FALSE(bMask::IsAlphaNumChar(QStringLiteral(":")));
  EXPECT_FALSE(bMask::IsAlphaNumChar(QString()));
  EXPECT_EQ(bMask::LeadingSymbolCount(QStringLiteral("(00)")), 1);
  EXPECT_EQ(bMask::LeadingSymbolCount(QStringLiteral("00:00")), 0);
  const struct {
    const char *text, *pattern;
    bool match;
  } like[] = {{"12:30:00", "##:##:##", true}, {"12:3a:00", "##:##:##", false}, {"12:30", "##:##:##", false},
              {"abc", "a*", true},            {"abc", "A*", false},            {"b", "[a-c]", true},
              {"d", "[!a-c]", true},          {"b", "[!a-c]", false},          {"x", "?", true},
              {"", "*", true},                {"ab", "a?b", false}};
  for (const auto &l : like)
    EXPECT_EQ(bMask::IsLike(QString::fromUtf8(l.text), QString::fromUtf8(l.pattern)), l.match)
        << l.text << " like " << l.pattern;
}

} // namespace
