#pragma once
// The query tools' entries in the command table and File > Query.

#include <QString>

class QWidget;

namespace query {

void RegisterCommands();

// A new query window over `parent` (the main window), modeless: `database`
// selected, or (empty) the choice LoadDB makes with `selectedDb` as the
// explorer's.
void OpenQueryWindow(QWidget *parent, const QString &database, const QString &selectedDb = QString());

} // namespace query
