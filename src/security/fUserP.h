#pragma once
// The users of one database with the logins they map to: orphaned users
// (whose login is gone) are flagged, can be dropped, and are mapped onto an
// existing login in the fixing window fChgUser.

#include "mainModServer.h"

#include <QDialog>
#include <QList>

class QAction;
class QComboBox;
class QTableWidget;
class QToolBar;

class fUserP : public QDialog {
  Q_OBJECT
public:
  explicit fUserP(QWidget *parent = nullptr);

  // Keeps the users and the database, captions the window and fills the grid.
  void UsersData(const QList<mainMod::DbUserEntry> &colDB, const QString &szDBName);
  const QList<mainMod::DbUserEntry> &Users() const { return users_; }

  // The toolbar's buttons by key: End, FitGrid, Refresh, Delete, Property.
  QAction *Button(const char *key) const;
  QTableWidget *Grid() const { return grid_; }

  void FillGrid();
  void RefreshUsers();
  // Drops the orphaned user of the current row after a confirmation.
  void DropCurrent();
  // Opens the fixing window on the orphaned users, then reads the users again.
  void FixOrphans();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void currentRow();
  void fitColumns();
  bool currentIsOrphan() const;

  QToolBar *bar_;
  QTableWidget *grid_;
  QList<mainMod::DbUserEntry> users_;
  QString dbName_;
  int markedRow_ = -1;
  bool filling_ = false;
  bool warned_ = false;
};

// Maps orphaned users onto SQL Server logins that have no user in the database.
class fChgUser : public QDialog {
  Q_OBJECT
public:
  explicit fChgUser(QWidget *parent = nullptr);

  // The orphaned users and the database; captions the window.
  void UsersData(const QList<mainMod::DbUserEntry> &colDB, const QString &szDBName);
  void FillLists();
  void RefreshOrphans();
  // Maps the chosen orphaned user onto the chosen login.
  void Run();

  QAction *Button(const char *key) const;
  QComboBox *Orphans() const { return cbo_[0]; }
  QComboBox *Logins() const { return cbo_[1]; }

private:
  void choiceChanged();

  QToolBar *bar_;
  QComboBox *cbo_[2];
  QList<mainMod::DbUserEntry> orphans_;
  QString dbName_;
  bool filling_ = false;
};

namespace security {

// The explorer's orphaned-users command of a database: reads its users and
// shows them in fUserP, modal over `owner`; a failure is shown instead.
void SearchOrphanedUsers(const QString &sDbName, QWidget *owner);

} // namespace security
