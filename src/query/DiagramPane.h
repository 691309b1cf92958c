#pragma once
// The diagram pane of a visual designer: one box per table or view, moved
// by its title; columns ticked in the boxes; a join made by dragging a column
// with the right button onto a column of another box, shown as an icon with
// a line, dropped or edited from the icon's menu. The floating picker of
// tables and views adds boxes. The pane changes the model and reports it.

#include "QueryDesign.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <map>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabBar;
class QToolButton;
class TableBox;

namespace query {

// The floating list of the database's tables and views.
class TblView : public QFrame {
  Q_OBJECT
public:
  explicit TblView(QWidget *parent = nullptr);
  void InitString(const QString &tab0, const QString &tab1, const QString &cmd0, const QString &cmd1);
  void setCaption(const QString &caption);
  void AddItem(const QString &value, int list);
  void Clear(int list);
  int ListCount(int list) const;
  QString GetItem(int index, int list) const;
  int CurrentItem() const;
  void setCurrentItem(int tab);
  QListWidget *lst(int i) const { return lst_[i]; }
  QPushButton *cmd(int i) const { return cmd_[i]; }
  QTabBar *tStrip() const { return tStrip_; }

signals:
  void ItemSelected(int item, int list);
  void CloseClick();

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void tabChanged(int tab);
  void addChosen();
  QLabel *lblCaption_;
  QToolButton *img_;
  QTabBar *tStrip_;
  QListWidget *lst_[2];
  QPushButton *cmd_[2];
  QPoint held_;
  bool holding_ = false;
};

class DiagramPane : public QWidget {
  Q_OBJECT
public:
  struct Column {
    QString name;
    bool key = false;
  };
  // The columns of a table or view by its bracketed owner and name; false
  // when the object is not there any more.
  using ColumnSource = std::function<bool(const QString &object, bool isTable, QList<Column> &out)>;

  DiagramPane(QueryDesign &design, QWidget *parent = nullptr);

  void setColumnSource(ColumnSource source) { source_ = std::move(source); }
  // A box for the object; false (nothing added) when its columns cannot be read.
  bool AddObject(const QString &objectName, bool isTable);
  // Boxes and join icons for a design read from a saved view.
  bool BuildFromDesign(QString &missing);
  // The boxes' ticks follow the design rows.
  void SyncChecks();
  void SetGrouped(bool grouped);
  void DrawJoins();
  void AutoArrange();
  // Whether a box has the keyboard focus (its title or its list).
  qint16 FocusedBox() const;
  void setLocked(bool locked);

  TableBox *Box(qint16 control) const;
  QToolButton *JoinIcon(qint16 control) const;
  QWidget *canvas() const { return canvas_; }
  QScrollArea *viewport() const { return area_; }
  // A join dragged from `from` column onto `to` column (list positions).
  bool DragJoin(qint16 fromBox, int fromItem, qint16 toBox, int toItem);
  // The join icon's menu: 1 drop, 3 properties.
  void JoinCommand(qint16 control, int item);

  // The lines between join icons and boxes, for painting and tests.
  struct Line {
    QPoint from, to;
  };
  const std::vector<Line> &lines() const { return lines_; }

signals:
  // The model changed: compose again.
  void designChanged();
  // Rows were added or removed: the grid is filled again.
  void rowsChanged();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  friend class DiagramCanvas;
  TableBox *makeBox(const cViewIt &box, const QList<Column> &columns);
  void makeIcon(const clsJoin &join);
  void boxTitleDown(qint16 control, const QPoint &global);
  void boxTitleMove(qint16 control, const QPoint &global);
  void boxClosed(qint16 control);
  void columnDropped(qint16 source, const QPoint &global);
  void removeIcon(qint16 control);

  QueryDesign &design_;
  ColumnSource source_;
  QScrollArea *area_;
  QWidget *canvas_;
  std::map<qint16, QPointer<TableBox>> boxes_;
  std::map<qint16, QPointer<QToolButton>> icons_;
  std::vector<Line> lines_;
  QPoint held_;
  QPoint heldBoxAt_;
  qint16 dragSource_ = 0;
  int dragItem_ = -1;
  bool locked_ = false;
};

} // namespace query
