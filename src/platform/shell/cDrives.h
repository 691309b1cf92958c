#pragma once
// The mounted file systems of this computer with their kinds, the stand-in
// for the logical drives.

#include <QList>
#include <QString>

#include "MountTable.h"

enum class DriveKind : qint32 {
  Unknown = 0,
  NoRootDir = 1,
  Floppy = 2,
  Removable = 3,
  Fixed = 4,
  Network = 5,
  CdRom = 6,
  RamDisk = 7,
};

struct cDrvType {
  QString Name; // the mount point, ending with "/"
  qint32 TypeOfDrv = 0;
};

class cDrives {
public:
  QString MountsFile = MountTable::DefaultPath();

  // iType 0: every drive of kind 2 or more; 1: fixed drives and RAM disks;
  // other values: none. The drives are appended to oColl when given.
  QList<cDrvType> CollectAvailableDrives(QList<cDrvType> *oColl, qint32 iType) const;

  static DriveKind KindOf(const MountEntry &mount);
};
