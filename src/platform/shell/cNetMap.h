#pragma once
// The network (UNC) form of a path on a mounted network share, so that a
// database server elsewhere can reach a file of this computer.

#include <QString>

#include "MountTable.h"

class cNetMap {
public:
  // The mount table to read (tests point it at a file of their own).
  QString MountsFile = MountTable::DefaultPath();

  // "\\server\share\dir\file" for a file on an SMB share mounted from
  // //server/share; every other path, and any path whose share cannot be
  // told, comes back unchanged.
  QString GetNetworkMappedFileName(const QString &sFileName) const;
};
