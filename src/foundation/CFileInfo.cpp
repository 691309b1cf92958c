/*
 * Keeps a snapshot of one file's names, sizes, times and attributes, and turns sizes and dates
 * into display text. SetFullPathName stores an absolute path and calls Refresh, which does the
 * reading. The setters for times and attributes change the file itself and then call Refresh
 * again, so the fields show what the file system kept rather than what was asked for.
 */
#include "CFileInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

#include <cmath>
#include <sys/stat.h>

#include "bMask.h"

// A blank path is ignored and the object keeps describing the file it had before.
void CFileInfo::SetFullPathName(const QString &newVal) {
  if (newVal.trimmed().isEmpty())
    return;
  fullPathName_ = QFileInfo(newVal).absoluteFilePath();
  Refresh();
}

QString CFileInfo::FileExtension() const {
  const qsizetype dot = fileName_.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : fileName_.mid(dot + 1);
}

// For a missing file just fileExists_ is cleared; names, sizes, times and attributes keep the
// values of the last successful read.
void CFileInfo::Refresh() {
  QFileInfo fi(fullPathName_);
  fi.setCaching(false);
  if (!fi.exists()) {
    fileExists_ = false;
    return;
  }
  fileExists_ = true;
  pathExists_ = true;
  fileName_ = fi.fileName();
  filePath_ = fi.absolutePath();
  // The root directory already ends in "/", so the slash is added only when needed.
  if (!filePath_.endsWith(QLatin1Char('/')))
    filePath_ += QLatin1Char('/');
  fullPathName_ = filePath_ + fileName_;
  fileSize_ = fi.size();
  struct stat st {};
  // st_blocks counts units of 512 bytes, so 8 blocks give 4096. A sparse file can therefore take
  // less than its length. If stat fails, the plain length stands in.
  diskSize_ = ::stat(QFile::encodeName(fullPathName_).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : fileSize_;
  const QDateTime born = fi.birthTime();
  // Where the file system records no birth time, the modification time takes its place.
  created_ = (born.isValid() ? born : fi.lastModified()).toLocalTime();
  accessed_ = fi.lastRead().toLocalTime();
  modified_ = fi.lastModified().toLocalTime();
  for (QDateTime *t : {&created_, &accessed_, &modified_})
    t->setTime(QTime(t->time().hour(), t->time().minute(), t->time().second()));
  qint32 a = 0;
  if (!(fi.permissions() & QFileDevice::WriteOwner))
    a |= AttrReadOnly;
  if (fileName_.startsWith(QLatin1Char('.')))
    a |= AttrHidden;
  if (fi.isDir())
    a |= AttrDirectory;
  // AttrNormal appears only alone: a hidden read-only file gives 1 | 2 = 3, an ordinary one 128.
  if (a == 0)
    a = AttrNormal;
  attributes_ = a;
  // The type by extension only; an unknown one reads "<EXT> File".
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(fi, QMimeDatabase::MatchExtension);
  typeName_ = mime.isDefault() ? QString() : mime.comment();
  if (typeName_.trimmed().isEmpty())
    typeName_ = (FileExtension().toUpper() + QStringLiteral(" File")).trimmed();
}

// The index which picks from kinds below: 0 birth, 1 access, 2 modification. It is not
// range-checked, so callers must stay within 0 to 2.
void CFileInfo::setTime(int which, const QDateTime &value) {
  if (!fileExists_ || !value.isValid())
    return;
  QFile f(fullPathName_);
  // Setting a time needs an open file; ExistingOnly keeps the open from creating one that has
  // vanished meanwhile.
  if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
    return;
  const QFileDevice::FileTime kinds[] = {QFileDevice::FileBirthTime, QFileDevice::FileAccessTime,
                                         QFileDevice::FileModificationTime};
  const bool ok = f.setFileTime(value, kinds[which]);
  f.close();
  if (ok)
    Refresh();
}

void CFileInfo::SetCreationTime(const QDateTime &newVal) { setTime(0, newVal); }
void CFileInfo::SetLastAccessTime(const QDateTime &newVal) { setTime(1, newVal); }
void CFileInfo::SetModifyTime(const QDateTime &newVal) { setTime(2, newVal); }

void CFileInfo::SetAttributes(qint32 newVal) {
  if (!fileExists_ || newVal == attributes_)
    return;
  const bool wantReadOnly = newVal & AttrReadOnly;
  // Requests that change other bits but not the read-only one end here.
  if (wantReadOnly == attrReadOnly())
    return;
  QFile::Permissions p = QFile::permissions(fullPathName_);
  // Read-only takes write permission from everyone, while clearing it gives write back to the
  // owner alone, not to group or others.
  if (wantReadOnly)
    p &= ~(QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther);
  else
    p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
  if (QFile::setPermissions(fullPathName_, p))
    Refresh();
}

void CFileInfo::setBit(qint32 bit, bool on) { SetAttributes(on ? (attributes_ | bit) : (attributes_ & ~bit)); }

namespace {
// A number with `decimals` places, halves away from zero, locale separators.
QString fixed(double v, int decimals) {
  // Works on a scaled integer: 1.05 with 2 places becomes 105, split into 1 and 5, and the 5 is
  // padded to "05".
  const double scale = std::pow(10.0, decimals);
  const qint64 n = static_cast<qint64>(std::round(v * scale));
  const qint64 whole = n / static_cast<qint64>(scale);
  QString out = bMask::FormatLong(whole);
  if (decimals > 0) {
    const QString dec = bMask::gDecimalSep ? QString(QChar(static_cast<char16_t>(bMask::gDecimalSep)))
                                           : QLocale::system().decimalPoint();
    out += dec + QStringLiteral("%1").arg(n % static_cast<qint64>(scale), decimals, 10, QLatin1Char('0'));
  }
  return out;
}
} // namespace

QString CFileInfo::FormatFileSize(qint64 size) {
  const QString bytes = bMask::FormatLong(size) + QStringLiteral(" bytes");
  if (size < 1024)
    return bytes;
  const double k = size / 1024.0;
  const double m = size / 1048576.0;
  const double g = m / 1024.0;
  QString unit;
  // The unit changes at 1000, not 1024, to keep the number short: 1,024,000 bytes are 1000 KB and
  // so read "0.98MB".
  if (k < 10)
    unit = fixed(k, 2) + QStringLiteral("KB");
  else if (k < 100)
    unit = fixed(k, 1) + QStringLiteral("KB");
  else if (k < 1000)
    unit = fixed(k, 0) + QStringLiteral("KB");
  else if (k < 10000)
    unit = fixed(m, 2) + QStringLiteral("MB");
  else if (k < 100000)
    unit = fixed(m, 1) + QStringLiteral("MB");
  else if (k < 1000000)
    unit = fixed(m, 0) + QStringLiteral("MB");
  else if (k < 10000000)
    unit = fixed(g, 2) + QStringLiteral("GB");
  else if (k < 100000000)
    unit = fixed(g, 1) + QStringLiteral("GB");
  else
    unit = fixed(g, 0) + QStringLiteral("GB");
  return unit + QStringLiteral(" (") + bytes + QLatin1Char(')');
}

QString CFileInfo::FormatFileDate(const QDateTime &dt) {
  const QLocale loc = QLocale::system();
  return loc.toString(dt.date(), QLocale::LongFormat) + QLatin1Char(' ') + loc.toString(dt.time(), QLocale::LongFormat);
}
