#pragma once
// Pieces the Agent's dialogs share.

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace agent {

// The bottom row of a dialog: Close and one more button at the right, each
// named for tests. Enter goes to the second button only when `secondTakesEnter`.
QHBoxLayout *CloseAndButtonRow(QWidget *parent, QPushButton *&close, QPushButton *&second, int secondText,
                               const QString &secondName, bool secondTakesEnter);

} // namespace agent
