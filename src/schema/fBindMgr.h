#pragma once
// The rule and default editor: a new rule (name, owner, condition) or default
// (name, owner, value) is created here; an existing one is shown read-only.
// Either way the binding window binds it to user types or to table columns.

#include <QDialog>
#include <QString>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class fBindMgr : public QDialog {
  Q_OBJECT
public:
  explicit fBindMgr(QWidget *parent = nullptr);

  // A rule or default saved in this window.
  bool Changed() const { return changed_; }
  // sName: "owner.name", or empty for a new one.
  void StuffRule(const QString &sDbName, const QString &sName) { stuff(sDbName, sName, false); }
  void StuffDefault(const QString &sDbName, const QString &sName) { stuff(sDbName, sName, true); }

  bool IsDefault() const { return isDefault_; }
  QString ObjectOwner() const { return owner_; }
  QString ObjectName() const { return name_; }

  QLineEdit *tOwner() const { return tOwner_; }
  QToolButton *cmdOwner() const { return cmdOwner_; }
  // 0 name, 1 value (defaults), 2 condition (rules).
  QWidget *tDati(int i) const;
  QLineEdit *tName() const { return tName_; }
  QLineEdit *tValue() const { return tValue_; }
  QPlainTextEdit *tCondition() const { return tCondition_; }
  QLabel *lblValue() const { return lblValue_; }
  QPushButton *cmd(int i) const { return cmd_[i]; }

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void done(int r) override;

private:
  void stuff(const QString &db, const QString &name, bool isDefault);
  void showOwner();
  void lockExisting(const QString &text);
  void edited();
  void chooseOwner();
  void save();
  void bind(bool toTypes);
  QString valueText() const;
  void announce();

  QString db_, owner_, name_;
  bool isDefault_ = false;
  bool changed_ = false;
  bool suspend_ = false;
  bool exists_ = false;
  bool announced_ = false;

  QGridLayout *grid_;
  QLineEdit *tOwner_;
  QToolButton *cmdOwner_;
  QLineEdit *tName_;
  QLineEdit *tValue_;
  QPlainTextEdit *tCondition_;
  QLabel *lblValue_;
  QPushButton *cmd_[4];
};
