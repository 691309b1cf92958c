/*
 * Rewrites a path on an SMB mount as a UNC path by putting the mount's device in place of its
 * mount point.
 */
#include "cNetMap.h"

#include <QDir>
#include <QFileInfo>

QString cNetMap::GetNetworkMappedFileName(const QString &sFileName) const {
  if (sFileName.isEmpty() || !QDir::isAbsolutePath(sFileName))
    return sFileName;
  // Cleaning resolves ".." first, so the prefix match sees the real mount; the early returns still
  // give back the caller's own text.
  const QString path = QDir::cleanPath(sFileName);
  const QList<MountEntry> mounts = MountTable::Read(MountsFile);
  const MountEntry *m = MountTable::Containing(mounts, path);
  if (!m || !MountTable::IsNetworkFs(m->fsType))
    return sFileName;
  // Only SMB shares have a UNC name; their source reads //server/share[/sub].
  static const QStringList smb = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs")};
  if (!smb.contains(m->fsType) || !m->device.startsWith(QLatin1String("//")) || m->device.size() < 5)
    return sFileName;
  QString remote = m->device;
  while (remote.endsWith(QLatin1Char('/')))
    remote.chop(1);
  const QStringList parts = remote.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() < 2)
    return sFileName;
  // With //srv/data on /mnt/d, /mnt/d/a/b.txt leaves "/a/b.txt" and becomes \\srv\data\a\b.txt.
  // For a root mount the whole path is kept, as its "/" is the separator.
  QString rest = path.mid(m->mountPoint == QLatin1String("/") ? 0 : m->mountPoint.size());
  QString unc = QStringLiteral("\\\\") + parts.join(QLatin1Char('\\')) + rest;
  unc.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return unc;
}
