#pragma once
// Toolbar buttons found by their key, as the query tools' windows name them.

#include <QList>
#include <QString>

class QAbstractItemView;
class QToolBar;
class QToolButton;

namespace query {

QToolButton *AddToolButton(QToolBar *bar, const QString &key, const QString &caption, const QString &tip);
QToolButton *FindToolButton(const QList<QToolButton *> &buttons, const QString &key);

// Ends the cell edit open in `view`, its text written to the model. Toolbar
// buttons never take the focus, so the editor would not commit on its own:
// every command of a grid window calls this first.
void CommitEdit(QAbstractItemView *view);

} // namespace query
