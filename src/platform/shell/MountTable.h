#pragma once
// The mounted file systems of this computer, read from a mount table in the
// /proc/mounts format; the stand-in for drive letters and mapped network drives.

#include <QList>
#include <QString>

struct MountEntry {
  QString device;
  QString mountPoint; // without trailing "/" except for the root
  QString fsType;
};

namespace MountTable {

// The system's table.
QString DefaultPath();
QList<MountEntry> Read(const QString &path = DefaultPath());
// The entry whose mount point is the longest prefix of the absolute path.
const MountEntry *Containing(const QList<MountEntry> &mounts, const QString &absolutePath);
bool IsNetworkFs(const QString &fsType);

} // namespace MountTable
