#pragma once
// The list of a domain's Windows NT groups and users from which the login
// window picks the account of a new login, filtered by whether a login of the
// account exists already; a typed prefix finds a row.

#include "cGrp_Usr.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QTableWidget;

class fNtG_U : public QDialog {
  Q_OBJECT
public:
  explicit fNtG_U(QWidget *parent = nullptr);

  // The accounts; bACL chooses the caption (groups and users, or groups only).
  void CollGrpUser(const QList<cNTuser> &oColl, bool bACL);
  bool Cancelled() const { return !chosen_; }
  // The name of the current account row; empty when there is none.
  QString SelectedItem() const;

  // Lists the accounts the filter keeps: groups first, then users.
  void FillGrid();
  QTableWidget *Grid() const { return grid_; }
  QComboBox *Filter() const { return filter_; }

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void currentRow();
  bool typeAhead(int key, const QString &text);

  QComboBox *filter_;
  QTableWidget *grid_;
  QPushButton *cmd_[2];
  QList<cNTuser> accounts_;
  QList<int> rowAccount_; // grid row -> index in accounts_
  int captionId_ = 1590;
  bool chosen_ = false;
  bool filled_ = false;
  int markedRow_ = -1;
  QString search_;
  int searchCol_ = -1;
};
