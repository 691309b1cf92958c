#pragma once
// The relationship diagram of one table: the tables whose foreign keys
// reference it, then the tables that reference those, and so on, as boxes
// joined by lines in a scrollable pane. Run reads the database's tables,
// columns and keys in one catalog batch (off the user-interface thread) and
// draws; a box can be selected (the key columns are marked in it and in its
// parent), dragged, expanded and asked for the index and key manager.

#include "fRelViewModel.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QScrollBar;
class QToolBar;
class objRel;

namespace work {
class LongWork;
}

// The drawing pane: the boxes are its children; it draws the lines.
class fRelViewPane : public QWidget {
  Q_OBJECT
public:
  explicit fRelViewPane(QWidget *parent = nullptr);
  // From the right edge of each parent box to the left edge of its child.
  std::vector<QLine> links;

protected:
  void paintEvent(QPaintEvent *event) override;
};

class fRelView : public QDialog {
  Q_OBJECT
public:
  explicit fRelView(QWidget *parent = nullptr);
  ~fRelView() override;

  // sVal the database, sTable the table ("owner.name"). 0, or the error
  // number with its description in sErr when the database cannot be reached.
  qint32 ErrSetDBName(const QString &sVal, const QString &sTable, QString &sErr);

  // What is drawn.
  int BoxCount() const { return int(boxes_.size()) - 1; }
  objRel *Box(int k) const { return k > 0 && k < int(boxes_.size()) ? boxes_[k] : nullptr; }
  const cRelDep *Root() const { return walk_.root.get(); }
  const std::vector<QLine> &Links() const;
  int RecursionLevel() const { return level_; }
  bool Busy() const { return busy_; }

  // Controls, by their names.
  QToolBar *tBar() const { return bar_; }
  QAction *Button(const char *key) const;
  QLineEdit *tObject() const { return tObject_; }
  QScrollArea *picCont() const { return cont_; }
  fRelViewPane *picPane() const { return pane_; }
  QScrollBar *HScr() const;
  QScrollBar *VScr() const;

protected:
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  void run();
  void refresh();
  void indexClicked();
  void recursionClicked();
  void tableClicked();
  void setRecursionTip();
  void setIndexTip();
  bool canManageIndexes() const;
  void openIndexWindow(const QString &ownerDotName);

  void unloadBoxes();
  void loadBoxes();
  void placeBoxes();
  void drawLinks();
  void drawLinksOf(int k);
  QLine link(int k) const;
  void fitPane();
  void growPane(const QRect &box);

  // Box signals, by box number.
  void boxSelected(int k);
  void boxClicked(int k);
  void boxBeginMove(int k, int x, int y);
  void boxMoving(int k, int x, int y);
  void boxEndMoving(int k);
  void boxRequestMenu(int k);

  QString db_;
  QString owner_, table_;  // the chosen table; empty name: none
  int level_ = 0;
  bool canDdl_ = false;
  bool busy_ = false;
  QPoint dragFrom_;
  bool dragging_ = false;
  std::vector<int> markedBoxes_;

  schema::reldiagram::Catalog catalog_;
  schema::reldiagram::Walk walk_;
  std::vector<objRel *> boxes_;  // [0] unused
  std::vector<std::vector<int>> childBoxes_;

  QToolBar *bar_;
  QLabel *lbl0_;
  QLineEdit *tObject_;
  QScrollArea *cont_;
  fRelViewPane *pane_;
  QPointer<work::LongWork> work_;
};
