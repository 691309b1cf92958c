/*
 * Turns the mount table into a list of drives with their kinds. CollectAvailableDrives() reads the
 * table anew on each call, has KindOf() classify each entry and keeps the kinds that iType asks
 * for. KindOf() runs its tests in order and the first match wins, so moving a test can change
 * results.
 */
#include "cDrives.h"

#include <QStringList>

DriveKind cDrives::KindOf(const MountEntry &m) {
  const QString &fs = m.fsType;
  if (MountTable::IsNetworkFs(fs))
    return DriveKind::Network;
  if (fs == QLatin1String("iso9660") || fs == QLatin1String("udf"))
    return DriveKind::CdRom;
  if (fs == QLatin1String("tmpfs") || fs == QLatin1String("ramfs"))
    return DriveKind::RamDisk;
  if (m.device.startsWith(QLatin1String("/dev/fd")))
    return DriveKind::Floppy;
  const bool blockDevice = m.device.startsWith(QLatin1String("/dev/")) && !m.device.startsWith(QLatin1String("/dev/loop"));
  // Must precede the disk types: /dev/sdb1 with vfat on /media/usb is Removable here but would be
  // Fixed below.
  if (blockDevice && (m.mountPoint.startsWith(QLatin1String("/media/")) ||
                      m.mountPoint.startsWith(QLatin1String("/run/media/"))))
    return DriveKind::Removable;
  static const QStringList disks = {QStringLiteral("ext2"),  QStringLiteral("ext3"),     QStringLiteral("ext4"),
                                    QStringLiteral("xfs"),   QStringLiteral("btrfs"),    QStringLiteral("zfs"),
                                    QStringLiteral("vfat"),  QStringLiteral("exfat"),    QStringLiteral("ntfs"),
                                    QStringLiteral("ntfs3"), QStringLiteral("fuseblk"),  QStringLiteral("f2fs"),
                                    QStringLiteral("jfs"),   QStringLiteral("reiserfs"), QStringLiteral("overlay")};
  if (disks.contains(fs))
    return DriveKind::Fixed;
  // proc, sysfs, cgroup and the other kernel file systems are no drives.
  return DriveKind::Unknown;
}

QList<cDrvType> cDrives::CollectAvailableDrives(QList<cDrvType> *oColl, qint32 iType) const {
  QList<cDrvType> local;
  // With oColl given, the returned list also holds the entries that were in it before the call.
  QList<cDrvType> &out = oColl ? *oColl : local;
  for (const MountEntry &m : MountTable::Read(MountsFile)) {
    const auto kind = static_cast<qint32>(KindOf(m));
    bool take = false;
    if (iType == 0)
      take = kind >= 2;
    else if (iType == 1)
      take = kind == static_cast<qint32>(DriveKind::Fixed) || kind == static_cast<qint32>(DriveKind::RamDisk);
    if (!take)
      continue;
    cDrvType d;
    // The root is already "/" and stays so; "/home" becomes "/home/".
    d.Name = m.mountPoint.endsWith(QLatin1Char('/')) ? m.mountPoint : m.mountPoint + QLatin1Char('/');
    d.TypeOfDrv = kind;
    out.append(d);
  }
  return out;
}
