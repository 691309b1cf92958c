#pragma once
// What the security windows share: long error lists and warnings in the text
// window, the error box of a library failure, and the grid set-up.

#include <QString>

#include <functional>

class QEvent;
class QTableWidget;
class QWidget;

namespace security {

// The hourglass while it lives.
struct BusyCursor {
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
};

// The shared text window in its text view, modal over `parent`; its word-wrap
// option shows only when asked for.
void ShowTextWindow(QWidget *parent, const QString &caption, const QString &text, int helpTopic, bool wrapOption = false);
// Text 1986 "Error", ": ", the number, " - " and the description, on one line.
void ShowErrorLine(QWidget *parent, qint32 number, const QString &description);
// A check/permission grid: pictures painted centred, no editing, one selection.
void PrepareGrid(QTableWidget *grid);
// Text 78 (uncommitted changes) asked with OK and Cancel; true on OK.
bool ConfirmDiscard(QWidget *parent);
// Space or F2 on a grid: the keys that step a cell.
bool IsStepKey(const QEvent *event);
// A single left click on a grid cell runs `click` (row, column) once the
// cell is current; the second click of a double click does nothing more, so
// a double click acts as one click.
void OnCellClick(QTableWidget *grid, std::function<void(int, int)> click);
// The state a single click gives a permission cell: none and granted
// toggle, a denied cell is cleared; other states step to none. A DENY comes
// only from the keys' cycle.
qint32 ClickedPermission(qint32 state);
// Runs `fit` (column widths from the grid's width) whenever the grid is resized,
// so that widths set before the window shows follow its real size.
void KeepFitted(QTableWidget *grid, std::function<void()> fit);

} // namespace security
