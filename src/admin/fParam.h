#pragma once
// The connected server's start-up parameters: add and drop them.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

class fParam : public QDialog {
  Q_OBJECT
public:
  explicit fParam(QWidget *parent = nullptr);

  void Reload();
  // What Add and Drop do; false after an error (shown).
  bool AddParameter();
  bool DropSelected();

  QLineEdit *txt() const { return m_txt; }
  QListWidget *Lst() const { return m_list; }
  QPushButton *Button(int i) const { return m_cmd[i]; }

private:
  bool fail(const QString &number, const QString &text);
  QLineEdit *m_txt = nullptr;
  QListWidget *m_list = nullptr;
  QPushButton *m_cmd[4] = {nullptr, nullptr, nullptr, nullptr};
};
