#pragma once
// Prompt for one value: an object name (optionally with a filegroup), the
// confirmation of a new password, or a two-digit number.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

enum class PromptMode : qint32 { NameWithFileGroup = 300, Password = 500, Name = 800, Number = 1916 };

class fPwd : public QDialog {
  Q_OBJECT
public:
  explicit fPwd(QWidget *parent = nullptr);

  // Set before Action, with at least one name.
  void SetCollFileGroups(const QStringList &names);
  void SetAction(qint32 val);
  qint32 Action() const { return action_; }
  // Set after Action. In password mode the text the user must type again.
  void SetStuff(const QString &sVal);
  QString Stuff() const { return stuff_; }
  QString FileGroup() const;
  bool Confirm() const { return confirm_; }

  QLineEdit *EntryBox() const { return entry_; }

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void okClicked();
  bool keyPress(QKeyEvent *ke);

  QLabel *fileGroupLabel_;
  QComboBox *fileGroups_;
  QLineEdit *entry_;
  QPushButton *ok_;
  QPushButton *cancel_;
  QString stuff_;
  qint32 action_ = 0;
  bool confirm_ = false;
};
