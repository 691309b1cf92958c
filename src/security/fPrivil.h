#pragma once
// The permissions window: the object permissions of a table, view or
// procedure by grantee, of a user or role by object, or the statement
// permissions of a database by grantee, as a grid of cells that step none,
// granted, denied and are applied with the library's Grant, Deny and Revoke.

#include "cPrivil.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

class QPushButton;
class QRadioButton;
class QTableWidget;

namespace SQLDMO {
class Database;
class SchemaObject;
} // namespace SQLDMO

class fPrivil : public QDialog {
  Q_OBJECT
public:
  explicit fPrivil(QWidget *parent = nullptr);
  ~fPrivil() override;

  // kind: 100 database (statement permissions), 200 user, 300 table,
  // 600 procedure, 800 view, 900 role. oObj: the table, view or procedure
  // (null for the other kinds). sName: owner.name of an object, the user's or
  // role's name, or the database's name.
  void SetObj(std::shared_ptr<SQLDMO::Database> oDb, std::shared_ptr<SQLDMO::SchemaObject> oObj, const QString &sName,
              qint32 iType);

  QTableWidget *Grid() const { return grid_; }
  const QList<cPrivil> &Rows() const { return rows_; }
  // The row shown on grid row r (-1 for none).
  int RowIndexOfGridRow(int r) const { return (r >= 0 && r < shown_.size()) ? shown_[r] : -1; }
  bool HasPendingChanges() const { return changed_; }
  // Steps the cell as Space, F2 or a double click does.
  // `click`: a single click's toggle instead of the keys' three-state step.
  void StepCell(int gridRow, int column, bool click = false);

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  // Esc is the Close button: unsaved changes are asked about.
  void keyPressEvent(QKeyEvent *event) override;
  void reject() override;

private:
  bool isStatementMode() const { return kind_ == 100; }
  bool isGranteeSubject() const { return kind_ == 200 || kind_ == 900; }
  int firstPermColumn() const { return isStatementMode() ? 2 : 3; }
  void load();
  void fill();
  void apply();
  void refresh();
  void columnsClicked();
  void closeClicked();
  // errors: where a failure goes instead of a message box.
  bool fetchSubject(QStringList *errors = nullptr);
  void currentChanged();
  QString rowKey(const cPrivil &r) const;

  QTableWidget *grid_;
  QRadioButton *opt_[2];
  QPushButton *cmd_[4];
  std::shared_ptr<SQLDMO::Database> db_;
  std::shared_ptr<SQLDMO::SchemaObject> obj_;
  QString dbName_, name_;
  qint32 kind_ = 0;
  QList<cPrivil> rows_, loaded_;
  QList<int> shown_;
  bool changed_ = false;
  bool loading_ = false;
};
