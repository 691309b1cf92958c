#include "ToolButtons.h"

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

} // namespace query
