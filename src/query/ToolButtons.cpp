/*
 * Adds toolbar buttons under a key stored as their object name, finds them again by that key, and
 * ends a cell edit still open in an item view.
 */
#include "ToolButtons.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace query {

QToolButton *AddToolButton(QToolBar *bar, const QString &key, const QString &caption, const QString &tip) {
  auto *b = new QToolButton(bar);
  b->setObjectName(key);
  b->setText(caption);
  if (!tip.isEmpty())
    b->setToolTip(tip);
  bar->addWidget(b);
  return b;
}

QToolButton *FindToolButton(const QList<QToolButton *> &buttons, const QString &key) {
  for (QToolButton *b : buttons)
    if (b->objectName() == key)
      return b;
  return nullptr;
}

void CommitEdit(QAbstractItemView *view) {
  if (!view)
    return;
  // The open editor holds the focus, as a child of the viewport.
  QWidget *editor = QApplication::focusWidget();
  // Climbs from the focused widget to the viewport's direct child; when the focus lies outside
  // this view the climb ends at null.
  while (editor && editor->parentWidget() != view->viewport())
    editor = editor->parentWidget();
  // A closed editor is hidden until it goes.
  if (!editor || !editor->isVisible())
    return;
  QAbstractItemDelegate *delegate = view->itemDelegateForIndex(view->currentIndex());
  if (!delegate)
    return;
  // Writing the value can make the view drop its editor, so the guarded pointer is tested before
  // closeEditor gets it.
  QPointer<QWidget> open(editor);
  emit delegate->commitData(editor);
  if (open)
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

} // namespace query
