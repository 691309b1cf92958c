#include "ToolButtons.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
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
  // The open editors are the viewport's visible children.
  QList<QPointer<QWidget>> editors;
  for (QObject *o : view->viewport()->children())
    if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible())
      editors << w;
  QAbstractItemDelegate *delegate = view->itemDelegateForIndex(view->currentIndex());
  for (const QPointer<QWidget> &editor : editors) {
    if (!editor || !delegate)
      continue;
    emit delegate->commitData(editor);
    if (editor)
      emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

} // namespace query
