#pragma once
// A login's password, default database and language in one small window.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

class fEditPWD : public QDialog {
  Q_OBJECT
public:
  explicit fEditPWD(QWidget *parent = nullptr);
  // Sets the login and fills the window.
  void SetLoginName(const QString &sVal);
  bool Changed() const { return changed_; }
  void Save();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  QLineEdit *old_, *new_;
  QComboBox *database_, *language_;
  QPushButton *close_, *save_;
  QString loginName_, loadedDatabase_, loadedLanguage_;
  bool passwordChanged_ = false, loading_ = false, busy_ = false, changed_ = false;
};
