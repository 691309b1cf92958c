/*
 * Builds the dialogs' shared bottom row and hands both new buttons back through the caller's
 * pointers.
 */
#include "AgentDialogs.h"

#include "mainMod.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace agent {

QHBoxLayout *CloseAndButtonRow(QWidget *parent, QPushButton *&close, QPushButton *&second, int secondText,
                               const QString &secondName, bool secondTakesEnter) {
  // Created without a parent: the caller must add it to a layout, which then owns it.
  auto *row = new QHBoxLayout;
  row->addStretch();
  close = new QPushButton(mainMod::GetText(997), parent);
  close->setObjectName(QStringLiteral("cmdClose"));
  close->setAutoDefault(false);
  second = new QPushButton(mainMod::GetText(secondText), parent);
  second->setObjectName(secondName);
  if (!secondTakesEnter)
    second->setAutoDefault(false);
  row->addWidget(close);
  row->addWidget(second);
  return row;
}

} // namespace agent
