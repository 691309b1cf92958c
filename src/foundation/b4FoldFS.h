#pragma once
// The folder browser with a preselected start folder.

#include <QString>

class QWidget;

namespace b4FoldFS {

// The chosen folder's path; "" when cancelled.
QString BrowseForFolderAt(QWidget *owner, const QString &title, const QString &startPath);

} // namespace b4FoldFS
