#pragma once
// Input box: asks for a text, a whole number, a decimal number or a date, with
// optional bounds and an optional wildcard pattern, and hands back the value.
// The caller sets Mode, Messages, ShowValue, the bounds, Pattern and UpperCase
// in this order, runs it modal and reads Cancelled and ReturnValue.

#include <QDialog>
#include <QVariant>

class QLabel;
class QLineEdit;
class QPushButton;

enum class RequestMode : qint32 { Text = 0, Integer = 2, Decimal = 4, Date = 8, FreeText = 16 };

class fRequest : public QDialog {
  Q_OBJECT
public:
  explicit fRequest(QWidget *parent = nullptr);

  void SetMode(qint32 iVal);
  qint32 Mode() const { return mode_; }
  void Messages(const QString &sLabel, const QString &sForm);
  void ShowValue(const QVariant &vValue, qint16 iMaxLenght);
  // An invalid (unset) bound means no bound. Dates may be given as QDate or as
  // "DD/MM/YYYY" text.
  void SetMinVal(const QVariant &v) { minVal_ = v; }
  void SetMaxVal(const QVariant &v) { maxVal_ = v; }
  void Pattern(const QString &sVal, const QString &sDefPattern);
  void SetUpperCase(bool bVal) { upperCase_ = bVal; }

  bool Cancelled() const { return cancelled_; }
  QVariant ReturnValue() const { return returnValue_; }

  // The visible edit box.
  QLineEdit *ValueBox() const;

public slots:
  void reject() override; // Esc and the cancel button

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void okClicked();
  bool isValid(const QString &text) const;
  bool keyPress(QLineEdit *box, QKeyEvent *ke);
  QString dateTemplate() const;

  QLabel *label_;
  QLineEdit *left_;
  QLineEdit *right_;
  QPushButton *ok_;
  QPushButton *cancel_;
  qint32 mode_ = 0;
  QVariant minVal_, maxVal_, returnValue_;
  QString pattern_, patternTemplate_;
  bool patternSet_ = false;
  bool upperCase_ = false;
  bool cancelled_ = false;
};
