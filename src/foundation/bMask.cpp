/*
 * Turns keystrokes in a line edit into edits of a masked text and converts such texts to and from
 * numbers. MaskFilter gives each key first to the key-down routine of its kind and, unless that
 * zeroes the key, the typed character to the key-press routine. The numeric routines change one
 * character, then parse and format the whole text again, which regroups it. Carets count from 0
 * but at() and put() from 1, so at(t, c) is left of caret c and at(t, c + 1) right of it.
 * InitSeparators has to run before texts with locale separators can be parsed.
 */
#include "bMask.h"

#include "mainModUtil.h"

#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <cmath>
#include <limits>

namespace bMask {

qint16 gThousandsSep = 0;
qint16 gDecimalSep = 0;

// Keeps the first character of each locale separator as its code; an empty separator is stored as
// 0, which the parsers take as nothing to replace.
void InitSeparators() {
  const QLocale loc = QLocale::system();
  const QString group = loc.groupSeparator();
  const QString dec = loc.decimalPoint();
  gThousandsSep = group.isEmpty() ? 0 : static_cast<qint16>(group.at(0).unicode());
  gDecimalSep = dec.isEmpty() ? 0 : static_cast<qint16>(dec.at(0).unicode());
}

namespace {

// A null character stands for a separator that is not set. Since at() also returns null outside
// the text, callers test for null before they compare.
QChar thSep() { return gThousandsSep ? QChar(static_cast<char16_t>(gThousandsSep)) : QChar(); }
QChar decSep() { return gDecimalSep ? QChar(static_cast<char16_t>(gDecimalSep)) : QChar(); }
// Formatting always uses the locale, also before the codes have been read.
QString fmtTh() { return gThousandsSep ? QString(thSep()) : QLocale::system().groupSeparator(); }
QString fmtDec() { return gDecimalSep ? QString(decSep()) : QLocale::system().decimalPoint(); }

// Reads a number the forgiving way: blanks anywhere are skipped, an optional
// sign, digits, "." and decimals, an optional exponent; reading stops at the
// first character that cannot continue the number.
double readNumber(const QString &text) {
  QString s;
  for (QChar ch : text)
    if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t') && ch != QLatin1Char('\n') && ch != QLatin1Char('\r'))
      s += ch;
  int i = 0;
  QString num;
  if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
    num += s[i++];
  bool digits = false;
  while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
    num += s[i++];
    digits = true;
  }
  if (i < s.size() && s[i] == QLatin1Char('.')) {
    num += s[i++];
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
      num += s[i++];
      digits = true;
    }
  }
  // A lone sign or point has no digits and counts as 0.
  if (!digits)
    return 0.0;
  // The marker d works like e. The exponent is added only when digits follow it, so "5e" still
  // reads as 5 instead of failing the conversion below.
  if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E') || s[i] == QLatin1Char('d') ||
                       s[i] == QLatin1Char('D'))) {
    QString exp = QStringLiteral("e");
    int j = i + 1;
    if (j < s.size() && (s[j] == QLatin1Char('-') || s[j] == QLatin1Char('+')))
      exp += s[j++];
    bool expDigits = false;
    while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128) {
      exp += s[j++];
      expDigits = true;
    }
    if (expDigits)
      num += exp;
  }
  bool ok = false;
  const double d = num.toDouble(&ok);
  // A number too large for a double fails the conversion and gives 0.
  return ok ? d : 0.0;
}

// Expects bare digits. A separator goes before a digit when the count from it to the end is a
// multiple of three: in "1234567" that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
QString groupDigits(const QString &digits) {
  QString out;
  const QString sep = fmtTh();
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0)
      out += sep;
    out += digits[i];
  }
  return out;
}

// 1-based character access; a null character outside the text.
QChar at(const QString &t, int p) { return (p >= 1 && p <= t.size()) ? t[p - 1] : QChar(); }
// Positions outside the text are ignored, so callers may pass 0 or a place behind the end without
// a check; the text never grows here.
void put(QString &t, int p, QChar ch) {
  if (p >= 1 && p <= t.size())
    t[p - 1] = ch;
}
bool isDigitCode(int k) { return k >= '0' && k <= '9'; }
bool isAlnum(QChar ch) {
  const char16_t u = ch.unicode();
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// selectionStart is -1 without a selection, hence the switch to the cursor position.
int selStart(const QLineEdit *box) { return box->hasSelectedText() ? box->selectionStart() : box->cursorPosition(); }
int selLength(const QLineEdit *box) { return static_cast<int>(box->selectedText().size()); }
void setCaret(QLineEdit *box, int c) { box->setCursorPosition(qBound(0, c, static_cast<int>(box->text().size()))); }
// Setting a new text puts the caret at the start, as the original edit boxes do.
void setText(QLineEdit *box, const QString &t) {
  box->setText(t);
  box->setCursorPosition(0);
}
// Shrinks a longer selection to its first character. The cursor then stands behind that character,
// but selStart still reports the place before it.
void cutSelectionToOne(QLineEdit *box) {
  if (selLength(box) > 1)
    box->setSelection(selStart(box), 1);
}
void dropSelection(QLineEdit *box) {
  if (box->hasSelectedText())
    setCaret(box, selStart(box));
}

// The null test matters: with a separator unset, a null from at() would otherwise equal it.
bool isSep(QChar ch) { return !ch.isNull() && (ch == thSep() || ch == decSep()); }

// Matches the pattern from pi on against the text from ti on. Each step uses up one text character
// and one pattern element; "*" alone recurses. When the pattern is used up, the text must be too.
bool likeAt(const QString &t, int ti, const QString &p, int pi) {
  while (pi < p.size()) {
    const QChar pc = p[pi];
    if (pc == QLatin1Char('*')) {
      while (pi < p.size() && p[pi] == QLatin1Char('*'))
        ++pi;
      if (pi == p.size())
        return true;
      // The rest of the pattern is tried at each remaining position. "abcb" against "*b" fails at
      // the first b, because text is left over, and succeeds at the last.
      for (int k = ti; k <= t.size(); ++k)
        if (likeAt(t, k, p, pi))
          return true;
      return false;
    }
    if (ti >= t.size())
      return false;
    const QChar tc = t[ti];
    if (pc == QLatin1Char('?')) {
      ++ti;
      ++pi;
    } else if (pc == QLatin1Char('#')) {
      if (!(tc.unicode() >= '0' && tc.unicode() <= '9'))
        return false;
      ++ti;
      ++pi;
    } else if (pc == QLatin1Char('[')) {
      const int close = static_cast<int>(p.indexOf(QLatin1Char(']'), pi + 1));
      if (close < 0)
        return false; // an unclosed list matches nothing
      int k = pi + 1;
      bool negate = false;
      if (k < close && p[k] == QLatin1Char('!')) {
        negate = true;
        ++k;
      }
      bool found = false;
      while (k < close) {
        // A range needs a character on both sides of the "-" within the list, so in "[a-]" the "-"
        // is an ordinary character.
        if (k + 2 < close && p[k + 1] == QLatin1Char('-')) {
          if (tc >= p[k] && tc <= p[k + 2])
            found = true;
          k += 3;
        } else {
          if (tc == p[k])
            found = true;
          ++k;
        }
      }
      if (close == pi + 1)
        found = true; // "[]" matches the empty string in place of a character
      // One comparison rejects both failures: not listed in a plain list, and listed in a negated
      // one.
      if (found == negate)
        return false;
      ++ti;
      pi = close + 1;
    } else {
      if (tc != pc)
        return false;
      ++ti;
      ++pi;
    }
  }
  return ti == t.size();
}

} // namespace

qint32 TextToLong(const QString &text, bool *ok) {
  QString s = text;
  if (gThousandsSep)
    s.remove(thSep());
  // The locale's decimal separator is not translated here. Where it is a comma, reading stops at
  // it and "12,7" gives 12.
  const double d = std::nearbyint(readNumber(s));
  if (ok)
    *ok = true;
  // The range is checked before the cast, because casting a double that does not fit in 32 bits is
  // undefined.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) {
    if (ok)
      *ok = false;
    return 0;
  }
  return static_cast<qint32>(d);
}

// Thousands separators must go before the decimal separator becomes ".". With "." as thousands and
// "," as decimal separator, "1.234,56" turns into "1 234,56", then "1 234.56", and reads as
// 1234.56; in the other order the new point would be blanked as well.
double TextToDouble(const QString &text) {
  QString s = text;
  if (gThousandsSep)
    s.replace(thSep(), QLatin1Char(' '));
  if (gDecimalSep)
    s.replace(decSep(), QLatin1Char('.'));
  return readNumber(s);
}

// Scaling by 10000 and rounding cuts to four decimals: 1.23456 becomes 12345.6, then 12346, then
// 1.2346.
double TextToCurrency(const QString &text) { return std::nearbyint(TextToDouble(text) * 10000.0) / 10000.0; }

QString FormatLong(qint64 value) {
  const QString digits = QString::number(value < 0 ? -value : value);
  // The sign stays out of the grouping; counted as a digit, it would turn -123456 into
  // "-,123,456".
  return (value < 0 ? QStringLiteral("-") : QString()) + groupDigits(digits);
}

QString FormatCurrency(double value) {
  // Through four decimals first, then to cents, halves away from zero.
  const qint64 v4 = static_cast<qint64>(std::nearbyint(value * 10000.0));
  const qint64 a = v4 < 0 ? -v4 : v4;
  // Works on the magnitude in ten-thousandths: 0.125 is 1250, and (1250 + 50) / 100 gives 13
  // cents.
  const qint64 cents = (a + 50) / 100;
  const QString whole = groupDigits(QString::number(cents / 100));
  const QString frac = QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
  // A negative value that rounds to no cents loses its sign: -0.004 is 40 ten-thousandths, 0
  // cents, and shows as zero.
  return (v4 < 0 && cents != 0 ? QStringLiteral("-") : QString()) + whole + fmtDec() + frac;
}

QString FormatLongText(const QString &text) { return FormatLong(TextToLong(text)); }
QString FormatCurrencyText(const QString &text) { return FormatCurrency(TextToCurrency(text)); }

// The mask length picks the form: 5 is day and month, 7 is month and year, anything else a full
// date ending in a four-digit year. The separator characters are not compared. The parts go
// through readNumber, which skips blanks, so a day typed as " 5" counts as 5.
bool IsValidDateText(const QString &text, int maskLength) {
  const auto num = [&](int from, int count) { return readNumber(text.mid(from - 1, count)); };
  const auto year = [&]() { return readNumber(text.right(4)); };
  if (maskLength == 5) {
    if (text.size() != 5)
      return false;
    const double d = num(1, 2), m = num(4, 2);
    // Without a year only the ranges are tested, so 31/02 passes here.
    return d >= 1 && d <= 31 && m >= 1 && m <= 12;
  }
  if (maskLength == 7) {
    const double m = num(1, 2), y = year();
    return m >= 1 && m <= 12 && y >= 1801 && y <= 2098;
  }
  if (text.size() != maskLength)
    return false;
  const double d = num(1, 2), m = num(4, 2), y = year();
  if (!(d >= 1 && d <= 31 && m >= 1 && m <= 12 && y >= 1800 && y <= 2098))
    return false;
  // QDate refuses days the month does not have, such as 31/04, or 29/02 outside a leap year.
  return QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)).isValid() &&
         d == std::floor(d) && m == std::floor(m) && y == std::floor(y);
}

// Picks by fixed position without checking: "05/03/2024" gives "20240305", and a shorter text
// gives a shorter result.
QString DmyToYmdText(const QString &text) { return text.mid(6, 4) + text.mid(3, 2) + text.mid(0, 2); }

int FirstCharCode(const QString &text) { return text.isEmpty() ? 0 : text.at(0).unicode(); }

bool IsAlphaNumChar(const QString &text) { return !text.isEmpty() && isAlnum(text.at(0)); }

// Gives the caret position of the first place to fill: "(00" yields 1. A template made of symbols
// alone yields its whole length.
int LeadingSymbolCount(const QString &templ) {
  for (int i = 0; i < templ.size(); ++i)
    if (isAlnum(templ[i]))
      return i;
  return static_cast<int>(templ.size());
}

bool IsLike(const QString &text, const QString &pattern) { return likeAt(text, 0, pattern, 0); }

int MaxLength(const QLineEdit *box) {
  // The property set by SetMaxLength wins over the box's own limit, since it can hold 0 for
  // "none"; otherwise Qt's default limit of 32767 is read as none.
  const QVariant v = box->property("maskMaxLength");
  if (v.isValid())
    return v.toInt();
  return box->maxLength() >= 32767 ? 0 : box->maxLength();
}

void SetMaxLength(QLineEdit *box, int length) {
  box->setProperty("maskMaxLength", length);
  // QLineEdit takes a maximum of 0 literally and would accept no text, so "none" is passed on as
  // its default limit.
  box->setMaxLength(length > 0 ? length : 32767);
}

// ---- Integer mask --------------------------------------------------------

void IntegerKeyPress(QLineEdit *box, int &keyAscii) {
  QString t = box->text();
  const int c = selStart(box);
  const int len = static_cast<int>(t.size());
  const int key = keyAscii;
  // Zeroed before any branch, so the key counts as swallowed on each return below.
  keyAscii = 0;
  if (key == 8) {
    if (c == 0) {
      mainMod::Beep();
    } else if (c >= len) {
      // The reader skips the blank, so the last digit disappears: "1,234" becomes "1,23 ", reads
      // as 123, and setCaret pulls the caret back to the new end.
      put(t, len, QLatin1Char(' '));
      setText(box, FormatLongText(t));
      setCaret(box, c - 1);
    } else {
      // Inside the text the digit left of the caret becomes 0, reaching past a separator. In
      // "1,234" with caret 2 the 1 is hit; "0,234" is then formatted as "234".
      const int p = at(t, c) == thSep() && !thSep().isNull() ? c - 1 : c;
      put(t, p, QLatin1Char('0'));
      setText(box, FormatLongText(t));
      setCaret(box, p - 1);
    }
    return;
  }
  if (!isDigitCode(key)) {
    mainMod::Beep();
    return;
  }
  const QChar digit(static_cast<char16_t>(key));
  // Inside the text a digit overwrites the one to its right and the caret also passes a following
  // separator: 9 typed at the start of "1,234" gives "9,234" with caret 2.
  if (c < len) {
    put(t, c + 1, digit);
    box->setText(t);
    setCaret(box, (!thSep().isNull() && at(t, c + 2) == thSep()) ? c + 2 : c + 1);
  } else {
    if (len + 1 > MaxLength(box))
      return;
    // At the end the digit is appended and the whole regrouped: "1,2345" becomes "12,345".
    setText(box, FormatLongText(t + digit));
    setCaret(box, static_cast<int>(box->text().size()));
  }
  // A 0 typed over the first digit would stay in front, so the text is formatted again: "0,234"
  // becomes "234".
  if (key == '0' && box->text().startsWith(QLatin1Char('0')))
    setText(box, FormatLongText(box->text()));
}

void IntegerKeyDown(QLineEdit *box, int &keyCode) {
  cutSelectionToOne(box);
  const QString t = box->text();
  const int c = selStart(box);
  const int len = static_cast<int>(t.size());
  const QChar th = thSep();
  switch (keyCode) {
  case VkLeft:
    // The key code stays set, so the box adds its own step to this one. From caret 2 in "1,234"
    // the caret goes to 1 here and the box moves it to 0.
    if (c > 0 && !th.isNull() && at(t, c) == th)
      setCaret(box, c - 1);
    break;
  case VkRight:
    if (!th.isNull() && at(t, c + 2) == th)
      setCaret(box, c + 1);
    break;
  case VkDelete: {
    keyCode = 0;
    if (selLength(box) >= len) {
      setText(box, QStringLiteral("0"));
      return;
    }
    // The character right of the caret goes, or the last one when the caret is at the end.
    const int p = c >= len ? len : c + 1;
    QString n = t;
    put(n, p, QLatin1Char(' '));
    const QString f = FormatLongText(n);
    setText(box, f);
    int q = p - 1;
    // d counts the characters lost beyond the deleted digit, such as a separator. "1,234" with
    // caret 2 loses the 2 and becomes "134": d is 5 - 3 - 1 = 1, so the caret moves from 2 to 1
    // and stays in front of the 3.
    const int d = len - static_cast<int>(f.size()) - 1;
    if (q >= d)
      q -= d;
    setCaret(box, (!th.isNull() && at(f, q + 1) == th) ? q + 1 : q);
    break;
  }
  case VkUp:
  case VkDown:
    keyCode = 0;
    break;
  default:
    break;
  }
}

// ---- Decimal mask --------------------------------------------------------

void CurrencyKeyPress(QLineEdit *box, int &keyAscii) {
  QString t = box->text();
  const int c = selStart(box);
  const int len = static_cast<int>(t.size());
  const int key = keyAscii;
  keyAscii = 0;
  const QChar dec = decSep();
  const QChar th = thSep();
  if (key == 8) {
    if (c == 0) {
      mainMod::Beep();
    } else if (c >= len) {
      // The blanked decimal is filled up again by the formatting: "12.34" becomes "12.30", and the
      // caret steps left.
      put(t, len, QLatin1Char(' '));
      setText(box, FormatCurrencyText(t));
      setCaret(box, c - 1);
    } else {
      // Steps over either separator: in "12.34" with caret 3 the 2 is zeroed, giving "10.34" with
      // caret 1.
      const int p = isSep(at(t, c)) ? c - 1 : c;
      put(t, p, QLatin1Char('0'));
      setText(box, FormatCurrencyText(t));
      setCaret(box, p - 1);
    }
    return;
  }
  // The decimal separator is already in the text, so typing it only moves the caret behind it.
  if (!dec.isNull() && key == dec.unicode()) {
    const int i = static_cast<int>(t.indexOf(dec));
    if (i >= 0)
      setCaret(box, i + 1);
    return;
  }
  if (!isDigitCode(key)) {
    mainMod::Beep();
    return;
  }
  const QChar digit(static_cast<char16_t>(key));
  int s = c;
  // Directly before the decimal separator digits are inserted, which is how the whole part grows;
  // elsewhere they overwrite.
  if (!dec.isNull() && at(t, c + 1) == dec) {
    const int maxLen = MaxLength(box);
    if (len < maxLen || maxLen == 0) {
      t.insert(c, digit);
      s = c + 1;
      // At these lengths the formatting adds a thousands separator left of the caret. "123.45"
      // with a 4 inserted is 7 long and becomes "1,234.45", so the caret needs 5, not 4. Length 11
      // is the same step to the second separator.
      if (t.size() == 7 || t.size() == 11)
        ++s;
    } else {
      mainMod::Beep();
      s = c;
    }
  } else if (c < len) {
    put(t, c + 1, digit);
    s = c + 1;
    if (!th.isNull() && at(t, c + 2) == th)
      ++s;
  } else {
    // Behind the last decimal the digit is dropped; the text is only formatted again.
    s = c + 1;
  }
  const QString f = FormatCurrencyText(t);
  setText(box, f);
  // A dropped leading zero leaves the caret one too far. 5 typed at caret 1 of "0.00" makes
  // "05.00", then "5.00"; position 2 is now behind the separator, so it returns to 1, where the
  // next digit is inserted again.
  if (!dec.isNull() && at(f, s) == dec)
    --s;
  setCaret(box, s);
}

void CurrencyKeyDown(QLineEdit *box, int &keyCode) {
  cutSelectionToOne(box);
  const QString t = box->text();
  const int c = selStart(box);
  const int len = static_cast<int>(t.size());
  const QChar th = thSep();
  const QChar dec = decSep();
  switch (keyCode) {
  case VkLeft:
    // Left steps over both separators, while Right below steps over the thousands separator alone.
    if (c > 0 && isSep(at(t, c)))
      setCaret(box, c - 1);
    break;
  case VkRight:
    if (!th.isNull() && at(t, c + 2) == th)
      setCaret(box, c + 1);
    break;
  case VkDelete: {
    keyCode = 0;
    if (selLength(box) >= len) {
      setText(box, FormatCurrency(0));
      return;
    }
    const int p = c >= len ? len : c + 1;
    QString n = t;
    // The decimal separator is never overwritten, as losing it would multiply the amount.
    if (dec.isNull() || at(n, p) != dec)
      put(n, p, QLatin1Char('0'));
    const QString f = FormatCurrencyText(n);
    setText(box, f);
    int q = p - 1;
    // An unchanged length makes d -1 and so moves the caret one to the right, then past a
    // separator: "12.34" with caret 1 becomes "10.34" with caret 3.
    const int d = len - static_cast<int>(f.size()) - 1;
    if (q >= d)
      q -= d;
    setCaret(box, isSep(at(f, q + 1)) ? q + 1 : q);
    break;
  }
  case VkUp:
  case VkDown:
    keyCode = 0;
    break;
  default:
    break;
  }
}

// ---- Date mask -----------------------------------------------------------

void DateKeyPress(QLineEdit *box, int &keyAscii, const QString &templ) {
  QString t = box->text();
  const int c = selStart(box);
  const int len = static_cast<int>(t.size());
  const int key = keyAscii;
  keyAscii = 0;
  const QChar slash = QLatin1Char('/');
  if (key == 8) {
    if (c == 0)
      return;
    if (selLength(box) >= len && len > 0) {
      setText(box, templ);
      return;
    }
    // Backspace passes a slash and zeroes the digit before it: "25/12/2024" with caret 3 becomes
    // "20/12/2024" with caret 1.
    const int p = at(t, c) == slash ? c - 1 : c;
    put(t, p, QLatin1Char('0'));
    box->setText(t);
    setCaret(box, p - 1);
    return;
  }
  if (!isDigitCode(key)) {
    mainMod::Beep();
    return;
  }
  const int tlen = static_cast<int>(templ.size());
  // Capped at the template's length, so typing at the very end replaces the last character.
  const int p = qMin(c + 1, tlen);
  if (p < 1)
    return;
  // A short or empty text is first filled up from the template, so that the digit has a place to
  // go.
  if (t.size() < tlen)
    t += templ.mid(t.size());
  if (selLength(box) > 0)
    t = t.left(p - 1) + templ.mid(p - 1);
  put(t, p, QChar(static_cast<char16_t>(key)));
  box->setText(t);
  setCaret(box, at(t, p + 1) == slash ? p + 1 : p);
}

void DateKeyDown(QLineEdit *box, int &keyCode, const QString &templ) {
  // Delete alone needs the selection, to tell what to reset; the other keys work from its start.
  if (keyCode != VkDelete)
    dropSelection(box);
  QString t = box->text();
  const int c = selStart(box);
  const int tlen = static_cast<int>(templ.size());
  const QChar slash = QLatin1Char('/');
  switch (keyCode) {
  case VkLeft:
  case VkRight: {
    const int dir = keyCode == VkLeft ? -1 : 1;
    int n = c + dir;
    // Near either end the key code stays set and the box moves the caret itself.
    if (n <= 0 || n >= tlen)
      return; // the box's own step
    keyCode = 0;
    if (at(t, n) == QLatin1Char(' ')) {
      int first = -1;
      // Digits and the slash are not below "/", but a blank is, so this goes to the first place
      // not yet filled.
      for (int i = 0; i < t.size(); ++i)
        if (t[i].unicode() < '/') {
          first = i;
          break;
        }
      setCaret(box, first >= 0 ? first : n);
      return;
    }
    // A caret in front of a slash goes one further in the same direction: in "25/12/2024" Right
    // leads from 1 to 3 and Left from 3 to 1.
    if (at(t, n + 1) == slash)
      n += dir;
    setCaret(box, n);
    return;
  }
  case VkUp:
  case VkDown:
    keyCode = 0;
    return;
  case VkDelete: {
    keyCode = 0;
    if (selLength(box) >= tlen) {
      setText(box, templ);
      return;
    }
    int p = c + 1;
    if (p > tlen)
      return;
    if (t.size() < tlen)
      t += templ.mid(t.size());
    // With a selection the template is put back from its start to the end of the text, not just
    // over the selected part. Without one the digit becomes 0 and the caret stays; in front of a
    // slash the text is kept and the caret moves one left.
    if (selLength(box) > 0)
      t = t.left(p - 1) + templ.mid(p - 1);
    else if (at(t, p) == slash)
      p = p - 1;
    else
      put(t, p, QLatin1Char('0'));
    box->setText(t);
    setCaret(box, p - 1);
    return;
  }
  default:
    return;
  }
}

// ---- Pattern mask --------------------------------------------------------

void PatternKeyPress(QLineEdit *box, int &keyAscii, const QString &pattern, const QString &templ) {
  QString t = box->text();
  const int c = selStart(box);
  const int len = static_cast<int>(t.size());
  const int tlen = static_cast<int>(templ.size());
  const int key = keyAscii;
  keyAscii = 0;
  // Letters and digits in the template mark places to fill; its other characters are fixed symbols
  // that the caret passes over.
  const auto tm = [&](int p) { return at(templ, p); };
  if (key == 8) {
    if (c == 0)
      return;
    if (selLength(box) >= len && len > 0) {
      setText(box, templ);
      return;
    }
    // Goes left over fixed symbols and restores the template's character there. With template
    // "00:00", Backspace at caret 3 of "12:34" gives "10:34" with caret 1.
    int p = qMax(c, 1);
    while (p > 1 && p < tlen && !isAlnum(tm(p)))
      --p;
    if (p <= t.size() && !tm(p).isNull())
      put(t, p, tm(p));
    box->setText(t);
    int q = p - 1;
    while (q > 1 && q < tlen && !isAlnum(tm(q + 1)))
      --q;
    // The caret must not stop before a fixed prefix.
    if (q == 0)
      q = LeadingSymbolCount(templ);
    setCaret(box, q);
    return;
  }
  if (selLength(box) > 0)
    return;
  const int maxLen = MaxLength(box);
  int p = qMin(c + 1, maxLen);
  if (p < 1) {
    mainMod::Beep();
    return;
  }
  const QChar ch(static_cast<char16_t>(key));
  // The changed text is tried on a copy first: the character is appended while there is room, else
  // it replaces the one at the caret. The box changes only if the whole result fits the pattern,
  // which therefore has to accept partly filled texts too.
  QString n = t;
  if (len < maxLen)
    n += ch;
  else
    put(n, p, ch);
  if (!IsLike(n, pattern)) {
    mainMod::Beep();
    return;
  }
  box->setText(n);
  // Moves on to the next place to fill: with template "00:00" a character typed at caret 1 leaves
  // the caret at 3.
  while (p + 1 < tlen && !isAlnum(tm(p + 1)))
    ++p;
  setCaret(box, p);
}

void PatternKeyDown(QLineEdit *box, int &keyCode, const QString &pattern, const QString &templ) {
  Q_UNUSED(pattern);
  dropSelection(box);
  QString t = box->text();
  const int c = selStart(box);
  const int tlen = static_cast<int>(templ.size());
  const auto home = [&]() { setCaret(box, LeadingSymbolCount(templ)); };
  switch (keyCode) {
  case VkEnd: {
    keyCode = 0;
    // End stops behind the last place to fill, before any trailing symbols.
    int i = tlen;
    while (i > 1 && !isAlnum(at(templ, i)))
      --i;
    setCaret(box, i);
    return;
  }
  case VkHome:
    keyCode = 0;
    home();
    return;
  case VkLeft:
  case VkRight: {
    const int dir = keyCode == VkLeft ? -1 : 1;
    int n = c + dir;
    if (n < 1 || n >= tlen) {
      // Left at the edge goes to the first place to fill, while Right at the end is left to the
      // box.
      if (keyCode == VkLeft) {
        keyCode = 0;
        home();
      }
      return;
    }
    // Here the text itself, not the template, tells symbols from filled places.
    while (n > 1 && n < tlen && !isAlnum(at(t, n + 1)))
      n += dir;
    keyCode = 0;
    setCaret(box, n);
    return;
  }
  case VkUp:
  case VkDown:
    keyCode = 0;
    return;
  case VkDelete: {
    keyCode = 0;
    const int maxLen = MaxLength(box);
    if (maxLen == 0)
      return;
    // Delete puts the template's character back at the caret, so the text keeps its length and the
    // caret its place.
    if (c + 1 <= maxLen && c + 1 <= t.size() && c + 1 <= tlen) {
      put(t, c + 1, at(templ, c + 1));
      box->setText(t);
      setCaret(box, c);
    }
    return;
  }
  default:
    return;
  }
}

// ---- Key routing ---------------------------------------------------------

int VirtualKeyOf(const QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Backspace: return VkBack;
  case Qt::Key_Tab: return VkTab;
  case Qt::Key_Return:
  case Qt::Key_Enter: return VkReturn;
  case Qt::Key_Escape: return VkEscape;
  case Qt::Key_Space: return VkSpace;
  case Qt::Key_End: return VkEnd;
  case Qt::Key_Home: return VkHome;
  case Qt::Key_Left: return VkLeft;
  case Qt::Key_Up: return VkUp;
  case Qt::Key_Right: return VkRight;
  case Qt::Key_Down: return VkDown;
  case Qt::Key_Insert: return VkInsert;
  case Qt::Key_Delete: return VkDelete;
  case Qt::Key_F2: return VkF2;
  default:
    // Qt's codes for letters and digits equal the virtual-key numbers, so they pass unchanged.
    if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
      return event->key();
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
      return event->key();
    return 0;
  }
}

int CharCodeOf(const QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Backspace: return 8;
  case Qt::Key_Return:
  case Qt::Key_Enter: return 13;
  case Qt::Key_Escape: return 27;
  case Qt::Key_Tab:
  case Qt::Key_Backtab: return 0;
  default: break;
  }
  const QString text = event->text();
  // Arrow keys and the like carry no text and give 0, which leaves them to the box.
  if (text.size() != 1)
    return 0;
  const char16_t u = text.at(0).unicode();
  if (u == 127)
    return 0; // Delete types nothing here
  return u;
}

// The box is the filter's parent, so a filter made with new is deleted together with its box.
MaskFilter::MaskFilter(QLineEdit *box, MaskKind kind, const QString &templ, const QString &pattern)
    : QObject(box), kind_(kind), templ_(templ), pattern_(pattern) {
  box->installEventFilter(this);
}

bool MaskFilter::eventFilter(QObject *obj, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return false;
  auto *box = qobject_cast<QLineEdit *>(obj);
  auto *ke = static_cast<QKeyEvent *>(event);
  // These keys go on untouched, so that moving the focus, confirming and cancelling work as in an
  // unmasked box.
  if (!box || ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab || ke->key() == Qt::Key_Return ||
      ke->key() == Qt::Key_Enter || ke->key() == Qt::Key_Escape)
    return false;
  int vk = VirtualKeyOf(ke);
  if (vk) {
    switch (kind_) {
    case MaskKind::Integer: IntegerKeyDown(box, vk); break;
    case MaskKind::Currency: CurrencyKeyDown(box, vk); break;
    case MaskKind::Date: DateKeyDown(box, vk, templ_); break;
    case MaskKind::Pattern: PatternKeyDown(box, vk, pattern_, templ_); break;
    }
    // A zeroed key is finished; going on would run the key-press routine for it as well.
    if (vk == 0)
      return true;
  }
  int code = CharCodeOf(ke);
  if (code == 0)
    return false;
  switch (kind_) {
  case MaskKind::Integer: IntegerKeyPress(box, code); break;
  case MaskKind::Currency: CurrencyKeyPress(box, code); break;
  case MaskKind::Date: DateKeyPress(box, code, templ_); break;
  case MaskKind::Pattern: PatternKeyPress(box, code, pattern_, templ_); break;
  }
  // Refused characters are swallowed too, as the box would otherwise insert them itself.
  return true;
}

} // namespace bMask
