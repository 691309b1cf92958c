#pragma once
// One table of the relationship diagram as a box: a title with the table,
// a second line with the relation that links it to its parent box, a "..."
// button that shows or hides the columns, and a check-box list of the
// columns in which the window marks the columns of the selected relation.
// The box keeps the relation's key columns and the parent's referenced
// columns; it reports clicks, drags and right clicks as signals and leaves
// moving to the window. Marks are the box's own: the user cannot change them.
//
// The column list is made the first time the box is expanded, so that a
// diagram of hundreds of collapsed boxes costs a label pair each.

#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

class objRel : public QWidget {
  Q_OBJECT
public:
  explicit objRel(QWidget *parent = nullptr);
  ~objRel() override;

  qint16 ReferencedCtrl() const { return referencedCtrl_; }
  void SetReferencedCtrl(qint16 v) { referencedCtrl_ = v; }
  bool IsSecondary() const { return secondary_; }
  void SetIsSecondary(bool v);
  void SetToolTipToggle(const QString &text);
  void SetToolTipCaption(const QString &text);
  void SetToolTipFields(const QString &text);
  void SetToolTipOwner(const QString &text);
  // The title shows the table, the second line the relation (both trimmed).
  void ObjName(const QString &objOwner, const QString &objName);

  // Checks the first entry equal to sItem, ignoring case.
  void CheckThis(const QString &sItem);
  void AddKeyReferences(const QString &sField);
  void AddKeyColItem(const QString &sField);
  void AddItem(const QString &sField);
  // Unchecks every entry.
  void Clear();

  QString RelName() const { return relName_; }
  QString TableName() const { return tableName_; }
  const QStringList &ReferencedCollection() const { return referenced_; }
  const QStringList &KeysCollection() const { return keys_; }

  // What the box holds and shows.
  bool Expanded() const { return expanded_; }
  const QStringList &Items() const { return items_; }
  QStringList CheckedItems() const;
  QString ToolTipFields() const { return fieldsTip_; }
  // Controls, by their names; lstField is null until the box is first expanded.
  QLabel *lblName(int i) const { return lbl_[i]; }
  QToolButton *cmd() const { return cmd_; }
  QListWidget *lstField() const { return list_; }

  // Width and collapsed height in pixels (the title row).
  static int BoxWidth();
  int TitleHeight() const;

signals:
  void Selected();
  void Click();
  void BeginMove(int x, int y);
  void Moving(int x, int y);
  void EndMoving(int x, int y);
  void RequestMenu(int x, int y);

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void toggle();
  void resizeBox();
  void makeList();
  void listItemChanged(QListWidgetItem *item);
  void setMark(int row, bool on);

  QString tableName_, relName_;
  QStringList keys_, referenced_;
  QStringList items_;
  std::vector<bool> marks_;
  std::vector<int> marked_;  // rows checked, so that Clear touches only them
  qint16 referencedCtrl_ = 0;
  bool secondary_ = false;
  bool expanded_ = false;
  bool dragging_ = false;
  bool settingMarks_ = false;
  bool resizing_ = false;
  QString fieldsTip_;
  int title_ = 0;

  QLabel *lbl_[2];
  QToolButton *cmd_;
  QListWidget *list_ = nullptr;
};
