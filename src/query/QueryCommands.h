#pragma once
// The query tools' entries in the explorer's command table.

#include <QString>

class frmMain;

namespace query {

void RegisterCommands();

// A new query window over the main window, modeless: `database` selected,
// or (empty) the choice LoadDB makes with `selectedDb` as the explorer's.
void OpenQueryWindow(frmMain &main, const QString &database, const QString &selectedDb = QString());

} // namespace query
