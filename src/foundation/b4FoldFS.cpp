/*
 * Runs a modal dialog that picks one directory, starting in a given folder.
 */
#include "b4FoldFS.h"

#include <QFileDialog>
#include <QFileInfo>

namespace b4FoldFS {

QString BrowseForFolderAt(QWidget *owner, const QString &title, const QString &startPath) {
  QFileDialog dlg(owner, title);
  dlg.setObjectName(QStringLiteral("b4FoldFS"));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  // A start path that is missing or names a file is ignored, leaving the dialog's own default.
  if (!startPath.isEmpty() && QFileInfo(startPath).isDir())
    dlg.setDirectory(startPath);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return QString();
  return dlg.selectedFiles().constFirst();
}

} // namespace b4FoldFS
