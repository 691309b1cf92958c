/*
 * Prompts for one value and lets the dialog close with OK only when the text passes the checks of
 * the current mode. Two line edits share one place, one aligned left for texts and dates and one
 * aligned right for numbers; ValueBox picks between them by mode, so SetMode has to come before
 * ShowValue. Typing is filtered in keyPress, while okClicked runs isValid over the whole text
 * (date form, bounds, then pattern) and converts it into the return value. Leaving through reject
 * sets the cancelled flag instead.
 */
#include "fRequest.h"
#include "Twips.h"

#include <QDate>
#include <QMetaType>

#include <cmath>
#include <optional>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "FlexEdit.h"
#include "bMask.h"
#include "mainMod.h"
#include "mainModUtil.h"

namespace {
constexpr int kRequestWidth = Twips::ToPixels(4800);
constexpr int kRequestHeight = Twips::ToPixels(2100);

// Day, month and year of "DD/MM/YYYY" (or a two-digit year); invalid when the
// text is no date.
QDate dmy(const QString &text) {
  // Blanks around the parts are tolerated, but there must be exactly three parts, so "03/2024" is
  // no date until the caller puts "01/" in front.
  const QStringList parts = text.trimmed().split(QLatin1Char('/'));
  if (parts.size() != 3)
    return QDate();
  bool okD = false, okM = false, okY = false;
  const int d = parts[0].trimmed().toInt(&okD);
  const int m = parts[1].trimmed().toInt(&okM);
  int y = parts[2].trimmed().toInt(&okY);
  if (!okD || !okM || !okY)
    return QDate();
  // Years of one or two digits pivot at 30: "29" becomes 2029 and "30" becomes 1930.
  if (parts[2].trimmed().size() <= 2)
    y += y < 30 ? 2000 : 1900;
  // QDate is itself invalid for an impossible day such as 31/02, so callers have to test
  // isValid().
  return QDate(y, m, d);
}

QDate boundDate(const QVariant &bound, bool monthYear) {
  if (bound.metaType().id() == QMetaType::QDate)
    return bound.toDate();
  if (bound.metaType().id() == QMetaType::QDateTime)
    return bound.toDateTime().date();
  // A text bound has the same form as the entry. For month and year, "03/2024" is read as
  // 01/03/2024, which makes two months comparable as dates.
  return dmy((monthYear ? QStringLiteral("01/") : QString()) + bound.toString());
}

double boundNumber(const QVariant &bound) {
  // Text bounds go through the same parser as the typed value, so both sides are read alike;
  // numeric variants are converted directly.
  if (bound.metaType().id() == QMetaType::QString)
    return bMask::TextToDouble(bound.toString());
  return bound.toDouble();
}
} // namespace

fRequest::fRequest(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fRequest"));
  // No close box: the dialog is left through its two buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(kRequestWidth, kRequestHeight);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("Label1"));
  label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label_->setWordWrap(true);
  label_->setGeometry(8, 8, kRequestWidth - 16, 50);
  left_ = new QLineEdit(this);
  left_->setObjectName(QStringLiteral("txtValue(0)"));
  left_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  right_ = new QLineEdit(this);
  right_->setObjectName(QStringLiteral("txtValue(1)"));
  right_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  right_->setText(QStringLiteral("0"));
  for (QLineEdit *box : {left_, right_}) {
    box->setGeometry(8, 64, kRequestWidth - 16, 22);
    box->installEventFilter(this);
    mainMod::InstallContextMenuBlock(box);
  }
  right_->hide();
  ok_ = new QPushButton(mainMod::GetText(80), this);
  ok_->setObjectName(QStringLiteral("cmdOk"));
  ok_->setDefault(true);
  ok_->setAutoDefault(false);
  cancel_ = new QPushButton(mainMod::GetText(1), this);
  cancel_->setObjectName(QStringLiteral("cmdCancel"));
  cancel_->setAutoDefault(false);
  ok_->setGeometry(kRequestWidth / 2 - 100, kRequestHeight - 36, 90, 26);
  cancel_->setGeometry(kRequestWidth / 2 + 10, kRequestHeight - 36, 90, 26);
  connect(ok_, &QPushButton::clicked, this, &fRequest::okClicked);
  connect(cancel_, &QPushButton::clicked, this, &fRequest::reject);
  mainMod::TrackInsertKey();
  mainMod::PrepareForm(this);
}

QLineEdit *fRequest::ValueBox() const {
  // Any mode other than Integer and Decimal uses the left box, including the initial mode 0.
  return (mode_ == static_cast<qint32>(RequestMode::Integer) || mode_ == static_cast<qint32>(RequestMode::Decimal))
             ? right_
             : left_;
}

void fRequest::SetMode(qint32 iVal) {
  mode_ = iVal;
  // mode_ is already the new one here, since ValueBox() reads it.
  QLineEdit *shown = ValueBox();
  QLineEdit *hidden = shown == right_ ? left_ : right_;
  hidden->hide();
  shown->show();
  shown->raise();
  shown->setFocus();
}

void fRequest::Messages(const QString &sLabel, const QString &sForm) {
  label_->setText(sLabel);
  setWindowTitle(sForm);
}

void fRequest::ShowValue(const QVariant &vValue, qint16 iMaxLenght) {
  QLineEdit *box = ValueBox();
  bMask::SetMaxLength(box, iMaxLenght);
  box->setText(vValue.toString());
  const int inner = width() - Twips::ToPixels(50);
  // The box is made as wide as its limit suggests: 10 characters ask for 10 * 120 + 150 = 1350
  // twips. It never exceeds the dialog's width less 50 twips, and is then centred.
  const int w = qMin((iMaxLenght * 120 + 150) / Twips::PerPixel, inner);
  box->setGeometry((width() - w) / 2, box->y(), w, box->height());
}

void fRequest::Pattern(const QString &sVal, const QString &sDefPattern) {
  pattern_ = sVal;
  patternTemplate_ = sDefPattern;
  // Calling Pattern at all switches the pattern check on, even with an empty pattern.
  patternSet_ = true;
}

QString fRequest::dateTemplate() const { return QStringLiteral("  /  /    ").left(bMask::MaxLength(left_)); }

bool fRequest::isValid(const QString &text) const {
  const QLineEdit *box = ValueBox();
  const int maxLen = bMask::MaxLength(box);
  bool valid = true;
  if (mode_ == static_cast<qint32>(RequestMode::Date))
    valid = bMask::IsValidDateText(text, maxLen);
  // FreeText skips the bounds, but a pattern set by the caller still applies to it further down.
  if (valid && mode_ != static_cast<qint32>(RequestMode::FreeText)) {
    // Sign of (value - bound): < 0 below, > 0 above; nullopt when no bound applies.
    const auto compare = [&](const QVariant &bound) -> std::optional<int> {
      if (!bound.isValid() || bound.isNull())
        return std::nullopt;
      switch (static_cast<RequestMode>(mode_)) {
      case RequestMode::Integer: {
        const qint32 v = bMask::TextToLong(text);
        // The bound is rounded to a whole number before the comparison. In the default rounding
        // mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
        const double b = std::nearbyint(boundNumber(bound));
        return v < b ? -1 : (v > b ? 1 : 0);
      }
      case RequestMode::Decimal: {
        const double v = bMask::TextToDouble(text);
        const double b = boundNumber(bound);
        return v < b ? -1 : (v > b ? 1 : 0);
      }
      case RequestMode::Date: {
        // Bounds are compared for the lengths 10 (four-digit year), 8 (two-digit year) and 7
        // (month and year). With another length no bound applies.
        if (maxLen != 10 && maxLen != 8 && maxLen != 7)
          return std::nullopt;
        const bool monthYear = maxLen == 7;
        const QDate v = dmy((monthYear ? QStringLiteral("01/") : QString()) + text);
        const QDate b = boundDate(bound, monthYear);
        // The result has to fail whichever check asked: for the lower bound it is 1 - 2 = -1, for
        // the upper one 1 - 0 = 1. If both bounds are equal, the lower check runs first and has
        // already refused.
        if (!v.isValid() || !b.isValid())
          return 1 - 2 * (bound == minVal_); // unreadable: refused either way
        return v < b ? -1 : (v > b ? 1 : 0);
      }
      default:
        return std::nullopt;
      }
    };
    const auto lo = compare(minVal_);
    if (lo && *lo < 0)
      valid = false;
    if (valid) {
      const auto hi = compare(maxVal_);
      if (hi && *hi > 0)
        valid = false;
    }
  }
  // The pattern is tested last and on the raw text, so blanks count.
  if (valid && patternSet_)
    valid = bMask::IsLike(text, pattern_);
  return valid;
}

void fRequest::okClicked() {
  QLineEdit *box = ValueBox();
  const QString text = box->text();
  // A refused entry keeps the dialog open, with the text unchanged and the caret at its start.
  if (!isValid(text)) {
    mainMod::Beep();
    box->setCursorPosition(0);
    box->setFocus();
    return;
  }
  if (mode_ == static_cast<qint32>(RequestMode::Decimal))
    returnValue_ = bMask::TextToCurrency(text);
  else if (mode_ == static_cast<qint32>(RequestMode::Integer))
    returnValue_ = bMask::TextToLong(text);
  else
    returnValue_ = text;
  // returnValue_ holds a currency value, a long or the text itself, depending on the mode. A date
  // is handed back as typed, not as a QDate.
  accept();
}

void fRequest::reject() {
  // Set before the base call, so that code run by the rejected signal already sees Cancelled() as
  // true.
  cancelled_ = true;
  QDialog::reject();
}

// Handles a key in two stages: first as a virtual key (movement and deletion), then as a
// character. True means the line edit must not see the event.
bool fRequest::keyPress(QLineEdit *box, QKeyEvent *ke) {
  const RequestMode mode = static_cast<RequestMode>(mode_);
  // Key down.
  int vk = bMask::VirtualKeyOf(ke);
  if (vk) {
    const int original = vk;
    if (mode == RequestMode::Date)
      bMask::DateKeyDown(box, vk, dateTemplate());
    else if (mode == RequestMode::Integer)
      bMask::IntegerKeyDown(box, vk);
    else if (mode == RequestMode::Decimal)
      bMask::CurrencyKeyDown(box, vk);
    else if (patternSet_)
      bMask::PatternKeyDown(box, vk, pattern_, patternTemplate_);
    else if (vk == bMask::VkUp || vk == bMask::VkDown)
      vk = 0;
    // The key-down helpers clear vk once they have handled the key; a key left non-zero continues
    // as a character.
    if (vk == 0 && original != 0)
      return true;
  }
  // Key press.
  int code = bMask::CharCodeOf(ke);
  if (code == 0)
    return false;
  if (code == 13 || code == 27)
    return false; // the buttons answer these
  const bool decimalKey = mode == RequestMode::Decimal && code == bMask::gDecimalSep;
  // Lets through backspace, blank, the codes 47 to 58 (slash, digits, colon) and 65 to 122
  // (letters and the signs between Z and a). The decimal separator lies outside these ranges and
  // is admitted separately, in Decimal mode.
  const bool passes = code == 8 || code == 32 || (code >= 47 && code <= 58) || (code >= 65 && code <= 122);
  if (!passes && !decimalKey)
    return true;
  switch (mode) {
  case RequestMode::Date:
    bMask::DateKeyPress(box, code, dateTemplate());
    return true;
  case RequestMode::Integer:
    bMask::IntegerKeyPress(box, code);
    return true;
  case RequestMode::Decimal:
    bMask::CurrencyKeyPress(box, code);
    return true;
  default:
    break;
  }
  QChar ch(static_cast<char16_t>(code));
  if (upperCase_)
    ch = ch.toUpper();
  if (patternSet_) {
    // The pattern helper works on an int code, so it gets the character after any change to upper
    // case.
    int k = ch.unicode();
    bMask::PatternKeyPress(box, k, pattern_, patternTemplate_);
    return true;
  }
  if (code != 8)
    mainMod::ApplyOvertype(box);
  // With upper case on, "a" (97) has become "A" (65): the new character is inserted here and the
  // original event swallowed. An unchanged character is left to the line edit.
  if (code != 8 && ch.unicode() != code) {
    box->insert(QString(ch));
    return true;
  }
  return false;
}

bool fRequest::eventFilter(QObject *obj, QEvent *event) {
  auto *box = qobject_cast<QLineEdit *>(obj);
  if (box && (box == left_ || box == right_)) {
    if (event->type() == QEvent::KeyPress)
      return keyPress(box, static_cast<QKeyEvent *>(event));
    if (event->type() == QEvent::FocusIn)
      box->setCursorPosition(patternSet_ ? bMask::LeadingSymbolCount(patternTemplate_) : 0);
  }
  return QDialog::eventFilter(obj, event);
}
