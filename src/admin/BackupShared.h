#pragma once
// What the backup and restore windows share: the banner of their T-SQL
// previews, breaking a statement over lines, the physical file of a backup
// device, and where a backup file's path lives.

#include <QList>
#include <QPair>
#include <QString>

namespace admin {

// The statement with a line break after each comma that separates its parts;
// a comma inside a string literal ('...') or a bracketed name ([...]) stays.
QString BreakAtCommas(const QString &sql);

// The preview's header: the three banner lines of text 1209, then one line
// per (label, value) pair ("label: value"; an empty label gives the value
// alone), each in "/*   ...   */", then one empty line.
QString ScriptHeader(const QList<QPair<QString, QString>> &lines);

// The physical file of the server's backup device; throws SQLDMO::Error when
// there is no such device.
QString DevicePhysicalLocation(const QString &device);

// "[path]" with every "]" doubled, as the library takes one file.
QString BracketFile(const QString &path);

// Backup files are always paths on the server host: the server speaks its own
// (Windows-like) paths, which are never files of this computer.
inline bool FilesAreOnServerHost() { return true; }

} // namespace admin
