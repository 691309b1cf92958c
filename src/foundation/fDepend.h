#pragma once
// The dependencies viewer: on the left what depends on an object, on the
// right what the object depends on.

#include <QDialog>

class DependencyList;
class QLabel;
class QPushButton;
class QTableWidget;

class fDepend : public QDialog {
  Q_OBJECT
public:
  explicit fDepend(QWidget *parent = nullptr);

  // sVal: the object's name as shown.
  void Stuff_Exec(const QString &sVal, const DependencyList &oCollChild, const DependencyList &oCollParent);

  QTableWidget *Flex(int i) const { return flex_[i]; }
  QLabel *lbl(int i) const { return lbl_[i]; }
  QPushButton *cmd(int i) const { return i == 0 ? close_ : nullptr; }
  int HelpContextID() const { return 1015; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void fill(QTableWidget *grid, const DependencyList &rows);
  void fit(QTableWidget *grid);
  QTableWidget *flex_[2] = {nullptr, nullptr};
  QLabel *lbl_[2] = {nullptr, nullptr};
  QPushButton *close_ = nullptr;
};
