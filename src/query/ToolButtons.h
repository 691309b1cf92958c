#pragma once
// Toolbar buttons found by their key, as the query tools' windows name them.

#include <QList>
#include <QString>

class QToolBar;
class QToolButton;

namespace query {

QToolButton *AddToolButton(QToolBar *bar, const QString &key, const QString &caption, const QString &tip);
QToolButton *FindToolButton(const QList<QToolButton *> &buttons, const QString &key);

} // namespace query
