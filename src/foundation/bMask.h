#pragma once
// Edit masks of the numeric, date and time fields and the conversions between
// their texts and numbers. A field's key-down routine runs first for every key,
// then its key-press routine for a typed character; both edit the box's text
// and caret themselves and set the key code to 0 when the key is swallowed.
//
// Key codes: key-down routines take the virtual-key numbers below, key-press
// routines the character's code (8 Backspace, 13 Enter, 27 Esc).

#include <QObject>
#include <QString>

class QKeyEvent;
class QLineEdit;

namespace bMask {

enum VirtualKey : int {
  VkBack = 8, VkTab = 9, VkReturn = 13, VkEscape = 27, VkSpace = 32, VkEnd = 35, VkHome = 36,
  VkLeft = 37, VkUp = 38, VkRight = 39, VkDown = 40, VkInsert = 45, VkDelete = 46, VkF2 = 113,
};

// The locale's separators (character codes), read once at start; 0 until then.
extern qint16 gThousandsSep;
extern qint16 gDecimalSep;
void InitSeparators();

// Whole number of the text without thousands separators, "." as the decimal
// point, rounded half to even. A value outside 32 bits sets *ok false and
// returns 0.
qint32 TextToLong(const QString &text, bool *ok = nullptr);
double TextToDouble(const QString &text);
// Fixed point with four decimals.
double TextToCurrency(const QString &text);
QString FormatLongText(const QString &text);
QString FormatCurrencyText(const QString &text);
// "##,###,##0" and "#,0.00" with the locale's separators.
QString FormatLong(qint64 value);
QString FormatCurrency(double value);

bool IsValidDateText(const QString &text, int maskLength);
QString DmyToYmdText(const QString &text);
int FirstCharCode(const QString &text);
bool IsAlphaNumChar(const QString &text);
int LeadingSymbolCount(const QString &templ);
// The wildcard pattern language: # digit, ? any character, * any run, [list]
// with ranges and ! negation; letters case-sensitive; the whole text matches.
bool IsLike(const QString &text, const QString &pattern);

void IntegerKeyPress(QLineEdit *box, int &keyAscii);
void CurrencyKeyPress(QLineEdit *box, int &keyAscii);
void DateKeyPress(QLineEdit *box, int &keyAscii, const QString &templ);
void PatternKeyPress(QLineEdit *box, int &keyAscii, const QString &pattern, const QString &templ);
void IntegerKeyDown(QLineEdit *box, int &keyCode);
void CurrencyKeyDown(QLineEdit *box, int &keyCode);
void DateKeyDown(QLineEdit *box, int &keyCode, const QString &templ);
void PatternKeyDown(QLineEdit *box, int &keyCode, const QString &pattern, const QString &templ);

// The box's maximum length as the masks see it: 0 means none.
int MaxLength(const QLineEdit *box);
void SetMaxLength(QLineEdit *box, int length);

// The virtual-key number of a key event (0 for keys the masks never look at)
// and its character code (0 when it types nothing).
int VirtualKeyOf(const QKeyEvent *event);
int CharCodeOf(const QKeyEvent *event);

enum class MaskKind { Integer, Currency, Date, Pattern };

// Routes a box's keys through one mask.
class MaskFilter : public QObject {
  Q_OBJECT
public:
  MaskFilter(QLineEdit *box, MaskKind kind, const QString &templ = QString(), const QString &pattern = QString());
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  MaskKind kind_;
  QString templ_;
  QString pattern_;
};

} // namespace bMask
