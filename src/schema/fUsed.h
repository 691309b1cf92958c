#pragma once
// The columns that use a user type, one "[owner].[table].[column]" a line.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

class fUsed : public QDialog {
  Q_OBJECT
public:
  explicit fUsed(QWidget *parent = nullptr);
  QLabel *lbl() const { return lbl_; }
  QListWidget *lst() const { return lst_; }
  QPushButton *cmd(int i) const { return i == 0 ? cmd_ : nullptr; }

private:
  QLabel *lbl_;
  QListWidget *lst_;
  QPushButton *cmd_;
};
