#pragma once
// The login properties window: a login's authentication, defaults, server
// roles, database access and database roles, edited in memory and written in
// order by Save.

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTableWidget;

// One database role of a login's database.
struct cDBItem {
  QString Role;
  bool IsMember = false;
};

// One database: access and the roles the login's user has there.
struct cDBLog {
  QString DBName;
  bool CanDB = false;
  QList<cDBItem> Roles;
  cDBItem *GetRole(const QString &role);
};

// The database-access tree of a login, in the order added.
class cLogin {
public:
  // Adds the database with its fixed roles (public ticked) and then its user
  // roles; false when its roles cannot be read.
  bool AddDB(const QString &sDb, bool bCan);
  int DBCount() const { return int(dbs_.size()); }
  cDBLog *DbRole(const QString &sDb);
  cDBLog *DbRole(int position) { return position >= 1 && position <= dbs_.size() ? &dbs_[position - 1] : nullptr; }
  void Clear() { dbs_.clear(); }

private:
  QList<cDBLog> dbs_;
};

struct LoginSettings {
  QString DefaultDatabase;
  QString Language;
  QList<bool> ServerRoleMember;
  cLogin DatabaseAccess;
};

class frmLogin : public QDialog {
  Q_OBJECT
public:
  explicit frmLogin(QWidget *parent = nullptr);

  // The login to edit; empty for a new one. Set before Load_Data.
  void SetLogName(const QString &sVal);
  QString LogName() const { return logName_; }
  void Load_Data();

  // For the tests: the in-memory state.
  const LoginSettings &Current() const { return current_; }
  QTableWidget *Grid(int i) const { return grid_[i]; }
  void ToggleCurrent(int gridIndex);
  void SaveLogin();
  // The browse button: picks a Windows NT group or user of the domain as the
  // new login's name.
  void BrowseNtAccounts();

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void buildDomainList();
  qint32 readLogin(QString &description);
  void fillGrid(int n);
  void fitColumns(int n);
  void showTab(int i);
  void lock();
  void enableForName();
  void ntToggled();
  void domainChanged();
  QString languageToSave() const;
  void setChecks(QTableWidget *g, int row, int col, bool on, bool locked);

  QLineEdit *name_, *password_;
  QPushButton *browse_, *close_, *save_;
  QTabBar *tabs_;
  QGroupBox *authFrame_, *defaultsFrame_, *rolesFrame_, *accessFrame_;
  QCheckBox *nt_, *deny_;
  QLabel *domainLabel_, *passwordLabel_, *rolesFor_;
  QComboBox *domain_, *database_, *language_;
  QTableWidget *grid_[3];

  QString logName_;
  bool isNtServer_ = true;
  bool isNtLogin_ = false;
  bool passwordChanged_ = false;
  bool loading_ = false;
  bool gridsReady_ = false;
  QStringList databaseNames_;
  QStringList serverRoleNames_;
  QStringList serverRoleCaptions_;
  LoginSettings current_, loaded_;
};
