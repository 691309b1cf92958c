#pragma once
// The column permissions window: SELECT and UPDATE of each column of one
// table or view for one grantee, changed with GRANT, DENY and REVOKE
// statements on the column.

#include <QDialog>
#include <QList>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace SQLDMO {
class Database;
}

class fPrivCol : public QDialog {
  Q_OBJECT
public:
  struct ColumnPermission {
    int row = 0; // grid row + 1; 0 when not shown
    QString name;
    qint32 curSelect = 0, curUpdate = 0, loadSelect = 0, loadUpdate = 0;
    bool changed = false;
  };

  explicit fPrivCol(QWidget *parent = nullptr);
  // sObjName: owner.name without brackets; sUserName: the grantee.
  void Stuff(std::shared_ptr<SQLDMO::Database> oDb, const QString &sObjName, bool bIsView, const QString &sUserName);
  bool Cancelled() const { return !saved_; }

  QTableWidget *Grid() const { return grid_; }
  const QList<ColumnPermission> &Columns() const { return columns_; }
  // `click`: a single click's toggle instead of the keys' three-state step.
  void StepCell(int gridRow, int column, bool click = false);
  void Save();

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  // Esc is the Close button: unsaved changes are asked about.
  void keyPressEvent(QKeyEvent *event) override;
  void reject() override;

private:
  void fill();
  void closeClicked();

  QLineEdit *txt_[2];
  QCheckBox *chk_;
  QTableWidget *grid_;
  QPushButton *cmd_[2];
  std::shared_ptr<SQLDMO::Database> db_;
  QString objName_, owner_;
  bool isView_ = false;
  QList<ColumnPermission> columns_;
  bool loading_ = false, changed_ = false, saved_ = false;
};
