#pragma once
// The database role window: creates a standard or application role, and shows
// an existing role with its members, added and removed on the server at once.

#include <QDialog>
#include <QStringList>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace SQLDMO {
class Database;
}

// The member picker: a list with a check box on every entry.
class fAddR : public QDialog {
  Q_OBJECT
public:
  explicit fAddR(QWidget *parent = nullptr);
  QListWidget *List() const { return lst_; }
  bool Cancelled() const { return cancelled_; }

private:
  QListWidget *lst_;
  bool cancelled_ = true;
};

class fRoles : public QDialog {
  Q_OBJECT
public:
  explicit fRoles(QWidget *parent = nullptr);
  // sName: the database; sRole: the role, empty for a new one.
  void LoadRole(const QString &sName, const QString &sRole);
  // The error of reading the members in the last LoadRole (0 = none).
  qint32 ErrStat(QString &sErr) const {
    sErr = errText_;
    return errNumber_;
  }
  const QStringList &Members() const { return members_; }
  void Save();
  void RemoveCurrent();
  void AddMembers();

public slots:
  // Closing tells the explorer to show the roles of the database afresh.
  void done(int r) override;

private:
  void fillGrid();
  void options();
  std::shared_ptr<SQLDMO::Database> database();

  QLineEdit *tDati_[2];
  QLabel *lbl_[2];
  QRadioButton *opt_[2];
  QTableWidget *grid_;
  QPushButton *cmd_[5];
  QString dbName_, role_;
  bool isNew_ = false, isPublic_ = false, loading_ = false, closed_ = false;
  std::shared_ptr<SQLDMO::Database> db_;
  QStringList members_;
  qint32 errNumber_ = 0;
  QString errText_;
};
