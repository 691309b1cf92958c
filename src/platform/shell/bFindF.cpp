/*
 * Looks up a file name in any letter case and leaves the result in the caller's FileSearch.
 * FindProgramFile() clears the old result first, takes the first hit in PATH order, and walks the
 * tree below root only when PATH has none. SearchRoot is written only when that second stage
 * begins, so otherwise it keeps its earlier value.
 */
#include "bFindF.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace bFindF {

QString TrimAtNull(const QString &text) {
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  // Text without a NUL comes back whole.
  return nul < 0 ? text : text.left(nul);
}

namespace {
QString findIn(const QString &folder, const QString &name) {
  const QDir dir(folder);
  if (!dir.exists())
    return QString();
  // No CaseSensitive flag: the name matches in any letter case.
  const QStringList hits = dir.entryList({name}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &hit : hits)
    if (hit.compare(name, Qt::CaseInsensitive) == 0)
      return dir.absoluteFilePath(hit);
  return QString();
}
} // namespace

bool FindProgramFile(FileSearch &search, const QString &root) {
  search.FoundPath.clear();
  search.Found = false;
  const QString name = TrimAtNull(search.FileName);
  // Wildcards in the name would match other files.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('*')) ||
      name.contains(QLatin1Char('?')) || name.contains(QLatin1Char('[')))
    return false;
  // QDir takes an empty path as the working directory, so skipping empty parts keeps that folder
  // out of the search.
  const QStringList folders = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
  for (const QString &folder : folders) {
    const QString hit = findIn(folder, name);
    if (!hit.isEmpty()) {
      search.FoundPath = hit;
      search.Found = true;
      return true;
    }
  }
  if (root.isEmpty())
    return false;
  search.SearchRoot = root;
  if (!QFileInfo(root).isDir())
    return false;
  QDirIterator it(root, {name}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The iterator takes the name as a pattern, hence the comparison with the whole name.
    if (it.fileName().compare(name, Qt::CaseInsensitive) == 0) {
      search.FoundPath = path;
      search.Found = true;
      return true;
    }
  }
  return false;
}

} // namespace bFindF
