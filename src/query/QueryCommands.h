#pragma once
// The query tools' entries in the command table and File > Query.

#include <QString>

class QWidget;

namespace query {

void RegisterCommands();

// The view designer (new view, design view) and the data grids (open
// table, result set), each in its own file.
void RegisterDesignerCommands();
void RegisterGridCommands();

// A new query window over `parent` (the main window), modeless: `database`
// selected, or (empty) the choice LoadDB makes with `selectedDb` as the
// explorer's.
void OpenQueryWindow(QWidget *parent, const QString &database, const QString &selectedDb = QString());

} // namespace query
