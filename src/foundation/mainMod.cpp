#include "mainMod.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mainMod {

QString gLanguage;

QString ProgramFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty())
    base = QDir::homePath() + QStringLiteral("/.config");
  const QString folder = base + QStringLiteral("/septima");
  QDir().mkpath(folder);
  return folder;
}

QString ExeBaseName() { return QStringLiteral("septima"); }

QString DataFolder() {
  // Installed: <prefix>/share/septima next to <prefix>/bin; in a build tree:
  // the source tree's data folder.
  const QString appDir = QCoreApplication::applicationDirPath();
  const QString installed = QDir::cleanPath(appDir + QStringLiteral("/../share/septima"));
  if (!appDir.isEmpty() && QFileInfo::exists(installed + QStringLiteral("/Readme.txt")))
    return installed;
  if (QFileInfo::exists(QStringLiteral(SEPTIMA_BUILD_DATA_DIR "/Readme.txt")))
    return QStringLiteral(SEPTIMA_BUILD_DATA_DIR);
  return QStringLiteral(SEPTIMA_DATA_DIR);
}

} // namespace mainMod
