/*
 * Shared helpers for windows with permission grids: cursor handling, messages, and mouse and key
 * handling for table cells. The grid helpers work through event filters that are children of the
 * grid, so they live as long as it does and callers keep nothing. What a click or a resize does is
 * left to the function the caller passes in.
 */
#include "SecurityUtil.h"

#include "FlexEdit.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "fResult.h"

#include <QApplication>

#include <QEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidget>

namespace security {

// Override cursors form a stack in Qt, so these objects can be nested; each takes off the one it
// put on.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

void ShowTextWindow(QWidget *parent, const QString &caption, const QString &text, int helpTopic, bool wrapOption) {
  fResult w(parent);
  w.WWrapVisible(wrapOption);
  w.setWindowTitle(caption);
  w.SetText(text);
  w.Action(fResult::TextView);
  w.setHelpContextID(helpTopic);
  // Takes one override cursor off before the modal window opens, so a caller may arrive with its
  // wait cursor set. With none set, this does nothing.
  QApplication::restoreOverrideCursor();
  w.exec();
}

void ShowErrorLine(QWidget *parent, qint32 number, const QString &description) {
  mainMod::ShowInfo(parent, mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") + description);
}

namespace {
class FitOnResize : public QObject {
public:
  FitOnResize(QObject *parent, std::function<void()> fit) : QObject(parent), fit_(std::move(fit)) {}
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
      fit_();
    // Only watches: the grid still has to handle the event itself.
    return false;
  }
private:
  std::function<void()> fit_;
};
} // namespace

void KeepFitted(QTableWidget *grid, std::function<void()> fit) {
  grid->installEventFilter(new FitOnResize(grid, std::move(fit)));
}

bool ConfirmDiscard(QWidget *parent) {
  QString text = mainMod::GetText(78);
  text.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
  // Closing the box without an answer counts as Cancel and gives false.
  return QMessageBox::question(parent, mainMod::ExeBaseName(), text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

namespace {
// Reports a click only when the left button goes down and up on the same cell, so dragging to
// another cell does nothing.
class CellClicks : public QObject {
public:
  CellClicks(QTableWidget *grid, std::function<void(int, int)> click)
      : QObject(grid), grid_(grid), click_(std::move(click)) {}
  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto *me = static_cast<QMouseEvent *>(event);
      pressed_ = me->button() == Qt::LeftButton ? grid_->indexAt(me->position().toPoint()) : QModelIndex();
      return false;
    }
    case QEvent::MouseButtonDblClick:
      // The first click has acted already.
      pressed_ = QModelIndex();
      // The press was forgotten above, so the release that follows finds no valid cell: a double
      // click calls click_ once, not twice.
      return true;
    case QEvent::MouseButtonRelease: {
      auto *me = static_cast<QMouseEvent *>(event);
      const QModelIndex at = grid_->indexAt(me->position().toPoint());
      const bool click = me->button() == Qt::LeftButton && pressed_.isValid() && at == pressed_ &&
                         grid_->currentIndex() == at && grid_->isEnabled();
      pressed_ = QModelIndex();
      if (click)
        click_(at.row(), at.column());
      return false;
    }
    default:
      return false;
    }
  }

private:
  QTableWidget *grid_;
  std::function<void(int, int)> click_;
  // Persistent, so it becomes invalid if its row is removed between press and release.
  QPersistentModelIndex pressed_;
};
} // namespace

void OnCellClick(QTableWidget *grid, std::function<void(int, int)> click) {
  grid->viewport()->installEventFilter(new CellClicks(grid, std::move(click)));
}

// Switches between 0 and 1; a state other than these also goes back to 0.
qint32 ClickedPermission(qint32 state) { return state == 0 ? 1 : 0; }

bool IsStepKey(const QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return false;
  const int key = static_cast<const QKeyEvent *>(event)->key();
  return key == Qt::Key_Space || key == Qt::Key_F2;
}

void PrepareGrid(QTableWidget *grid) {
  // The delegate belongs to the grid, because a view doesn't take ownership of the one it is
  // given.
  grid->setItemDelegate(new FlexEdit::PictureDelegate(grid));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(18);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->horizontalHeader()->setHighlightSections(false);
}

} // namespace security
