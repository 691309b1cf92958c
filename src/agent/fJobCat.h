/*
 * Both dialogs stay empty until their load method is called, so a caller loads first, then runs
 * exec() and asks Changed() afterwards whether to read the categories again. In each, filling_
 * mutes signal handlers while the controls are filled by code.
 */
#pragma once
// The job categories: a tree of categories with their jobs (fJobCat), and
// the window of one category, new or existing, with its member jobs
// (fAddCat).

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace agent {

class fJobCat : public QDialog {
  Q_OBJECT
public:
  explicit fJobCat(QWidget *parent = nullptr);
  void LoadCategories(const QString &preSelected);
  bool Changed() const { return changed_; }

  QTreeWidget *tree() const { return tree_; }
  QPushButton *cmd(int i) const { return cmd_[i]; } // 0 Exit, 1 Add, 2 Drop, 3 Edit

private:
  void updateButtons();
  void openCategory(const QString &name);
  void dropCategory();

  bool changed_ = false;
  bool filling_ = false;
  // Name of the category with ID 0, as found by the last load; it can't be dropped.
  QString defaultCategory_;
  QTreeWidget *tree_ = nullptr;
  QPushButton *cmd_[4] = {};
};

class fAddCat : public QDialog {
  Q_OBJECT
public:
  explicit fAddCat(QWidget *parent = nullptr);
  void LoadCategory(const QString &category);
  bool Changed() const { return changed_; }

  QLineEdit *txtName() const { return txtName_; }
  QCheckBox *chkAll() const { return chkAll_; }
  QTableWidget *Flex() const { return flex_; }
  QPushButton *cmdOk() const { return cmdOk_; }

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  // One row of the editable grid, at the same index in members_. original is the membership on the
  // server, current the tick; save sends the rows where they differ.
  struct Member {
    QString job;
    bool original = false, current = false;
  };
  void toggleCurrent();
  void save();

  QString category_;
  bool isDefault_ = false;
  bool changed_ = false;
  bool filling_ = false;
  QList<Member> members_;
  QLineEdit *txtName_ = nullptr;
  QLabel *lblJobs_ = nullptr;
  QCheckBox *chkAll_ = nullptr;
  QTableWidget *flex_ = nullptr;
  QPushButton *cmdClose_ = nullptr, *cmdOk_ = nullptr;
};

} // namespace agent
