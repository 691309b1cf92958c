#pragma once
// Before a database is detached: the script that attaches it again, to
// confirm the detach and to save for later.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class fDet_MSG : public QDialog {
  Q_OBJECT
public:
  explicit fDet_MSG(QWidget *parent = nullptr);

  void SetDBName(const QString &name) { m_dbName = name; }
  bool Confirm() const { return m_confirm; }
  QPlainTextEdit *tRes() const { return m_text; }
  QPushButton *Button(int i) const { return m_cmd[i]; }

  // Writes the script to path with its extension made ".Sql"; the path
  // written, or "" after an error (shown).
  QString SaveScript(const QString &path);
  // The name a chosen path is saved under: its extension replaced by ".Sql".
  static QString ScriptPath(const QString &chosen);

private:
  void save();
  QString m_dbName;
  bool m_confirm = false;
  QPlainTextEdit *m_text = nullptr;
  QPushButton *m_cmd[3] = {nullptr, nullptr, nullptr};
};
