#pragma once
// What the administration windows share: the hourglass, the error line of
// their logs and boxes, toolbar buttons by key, the property grids' set-up
// and the database options by name.

#include <QString>
#include <QStyle>

#include <functional>

class QAction;
class QTableWidget;
class QToolBar;
class QWidget;

namespace SQLDMO {
class DBOption;
class Error;
} // namespace SQLDMO

namespace admin {

void BusyCursor();
// Takes back every hourglass the window set, also after an error.
void NormalCursor();

// Text 1986 "Error", ": ", the number, " - " and the description.
QString ErrorLine(const SQLDMO::Error &e);
QString ErrorLine(qint32 number, const QString &description);

// A toolbar button named `key` with its tooltip text; `act` runs on a click.
QAction *AddToolButton(QToolBar *bar, const char *key, QStyle::StandardPixmap icon, int tipTextId,
                       std::function<void()> act = {});
QAction *ToolButton(const QToolBar *bar, const char *key);

// A read-only grid of cells with pictures, no row numbers, no wrapped text.
void PrepareGrid(QTableWidget *grid, const QString &objectName);

// A log in the text window, read-only and without its word-wrap box, modal
// over `owner`.
void ShowLog(QWidget *owner, const QString &caption, const QString &text);

// A caption and value row of a header grid: the value with a check picture,
// in the highlight colours, aligned as asked.
void AddHeaderRow(QTableWidget *t, const QString &caption, const QString &value, int picture = 0,
                  bool highlight = false, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// The database options by their names ("AutoClose", "ReadOnly", ...).
bool DatabaseOption(SQLDMO::DBOption &options, const QString &name);
void SetDatabaseOption(SQLDMO::DBOption &options, const QString &name, bool value);

} // namespace admin
