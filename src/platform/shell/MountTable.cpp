/*
 * Parses a mount table into entries and answers which mount holds a path and whether a type is a
 * network one. Read() splits each line at blanks before decoding the fields, so an escaped blank
 * in a mount point cannot shift the columns. Containing() returns a pointer into the list it was
 * given, so that list must outlive the pointer and stay unchanged. A table that cannot be opened
 * gives an empty list, for which Containing() returns null.
 */
#include "MountTable.h"

#include <QFile>
#include <QStringList>

namespace MountTable {

namespace {
// Blanks and a few other characters are written as \ooo octal escapes.
QString unescape(const QByteArray &field) {
  QByteArray out;
  for (int i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash: "\040" is octal 40, so byte 32, a
    // blank. Anything else is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(static_cast<char>(code));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QString::fromUtf8(out);
}
} // namespace

QString DefaultPath() { return QStringLiteral("/proc/mounts"); }

QList<MountEntry> Read(const QString &path) {
  QList<MountEntry> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return out;
  // /proc files report no size: read line by line.
  while (!f.atEnd()) {
    const QByteArray line = f.readLine().trimmed();
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 3)
      continue;
    MountEntry e{unescape(fields[0]), unescape(fields[1]), unescape(fields[2])};
    if (e.mountPoint.size() > 1 && e.mountPoint.endsWith(QLatin1Char('/')))
      e.mountPoint.chop(1);
    out.append(e);
  }
  return out;
}

const MountEntry *Containing(const QList<MountEntry> &mounts, const QString &absolutePath) {
  const MountEntry *best = nullptr;
  for (const MountEntry &m : mounts) {
    const bool root = m.mountPoint == QLatin1String("/");
    // The added "/" keeps a mount at "/mnt/data" from claiming "/mnt/database".
    const bool inside = root || absolutePath == m.mountPoint ||
                        absolutePath.startsWith(m.mountPoint + QLatin1Char('/'));
    if (inside && (!best || m.mountPoint.size() >= best->mountPoint.size()))
      best = &m; // later entries of the same point hide earlier ones
  }
  return best;
}

bool IsNetworkFs(const QString &fsType) {
  static const QStringList network = {
      QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("nfs"),
      QStringLiteral("nfs4"), QStringLiteral("afs"),  QStringLiteral("ncpfs"), QStringLiteral("fuse.sshfs"),
      QStringLiteral("9p")};
  return network.contains(fsType);
}

} // namespace MountTable
