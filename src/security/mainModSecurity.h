#pragma once
// The entry the explorer and the table designer use to open the permissions
// window of an object, a user or a role.

#include <QString>

class QWidget;

namespace mainMod {

// lKind: 200 user, 300 table, 600 procedure, 800 view, 900 role. Errors end
// in an information box; nothing is read back.
void ShowObjectPermissions(const QString &sDbName, const QString &sName, qint32 lKind, QWidget *owner = nullptr);

} // namespace mainMod
