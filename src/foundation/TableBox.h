#pragma once
// A table or view drawn as a box on a diagram: a title bar (dragged to move
// the box), a type mark, a grouping mark, a close button and a check-box
// list of the columns. The box only reports what the user does (ticks,
// title drags, right-button drags from one column to another box, the close
// button); the window moves it and keeps the model. Diagrams of tables use it.

#include <QFrame>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

class TableBox : public QFrame {
  Q_OBJECT
public:
  explicit TableBox(QWidget *parent = nullptr);

  // The title, also its tooltip.
  void setCaption(const QString &caption);
  QString caption() const { return caption_; }
  // -1 no type mark, 0 table, 1 view.
  void setTType(int type);
  int tType() const { return type_; }
  // The grouping mark beside the type mark.
  void setGrouped(bool grouped);
  bool isGrouped() const { return grouped_; }
  void setClosable(bool closable);

  // A key column shows "(*) " before its name.
  void addItem(const QString &name, bool checked = false, bool isKey = false);
  // The name without the key mark; empty beyond the list.
  QString item(int index) const;
  int count() const;
  bool isChecked(int index) const;
  // Sets the mark without reporting it.
  void setChecked(int index, bool on);
  int indexOf(const QString &name) const;  // exact; -1 when missing
  void clear();
  // The column being dragged, -1 when none.
  int dragItem() const { return dragItem_; }
  // The column under a point of the box; -1 when none.
  int itemAt(const QPoint &inBox) const;

  QListWidget *list() const { return list_; }
  QLabel *title() const { return title_; }
  QToolButton *closeButton() const { return close_; }

signals:
  void ColumnCheck(int item, bool checked);
  void CloseClick();
  // Global positions of the pointer.
  void TitleMouseDown(const QPoint &global);
  void TitleMouseMove(const QPoint &global);
  void TitleMouseUp(const QPoint &global);
  void ColumnDragStart(int item);
  // The right button let go at this global point after ColumnDragStart.
  void ColumnDragEnd(const QPoint &global);

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;

private:
  void layoutBox();
  void itemChanged(QListWidgetItem *item);
  void paintTitle(bool active);

  QString caption_;
  int type_ = -1;
  bool grouped_ = false;
  bool titleHeld_ = false;
  bool settingMark_ = false;
  int dragItem_ = -1;
  QLabel *typeMark_;
  QLabel *groupMark_;
  QLabel *title_;
  QToolButton *close_;
  QListWidget *list_;
};
