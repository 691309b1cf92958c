#include "mainModStart.h"

#include "AbSplash.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "INIbas.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QFileInfo>
#include <QUrl>
#include <QDir>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

namespace mainMod {
namespace {

QPointer<QWidget> gMainWindow;
QString gHelpFile;

QLockFile *&instanceLock() {
  static QLockFile *lock = nullptr;
  return lock;
}

} // namespace

QString InstanceLockPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty())
    folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QDir(folder).exists())
    folder = QDir::tempPath();
  return folder + u'/' + ExeBaseName() + QStringLiteral(".lock");
}

bool AcquireInstanceLock() {
  QLockFile *&lock = instanceLock();
  if (lock && lock->isLocked())
    return true;
  if (!lock)
    lock = new QLockFile(InstanceLockPath()); // lives until the process ends
  // A running instance keeps its lock however old it is; only a dead owner's
  // lock counts as stale.
  lock->setStaleLockTime(0);
  return lock->tryLock(0);
}

int VersionMajor() { return SEPTIMA_VERSION_MAJOR; }
int VersionMinor() { return SEPTIMA_VERSION_MINOR; }
int VersionRevision() { return SEPTIMA_VERSION_PATCH; }
QString VersionText() {
  return QStringLiteral("%1.%2.%3").arg(QString::number(VersionMajor()), QString::number(VersionMinor()),
                                         QString::number(VersionRevision()));
}

QString HelpFile() {
  if (gHelpFile.isEmpty())
    LoadHelpFileSetting();
  return gHelpFile;
}

void SetHelpFile(const QString &path) {
  const QString p = path.trimmed().isEmpty() ? QStringLiteral("Vantel-Halvern.chm") : path.trimmed();
  gHelpFile = QFileInfo(p).isAbsolute() ? p : QDir(DataFolder()).filePath(p);
}

void LoadHelpFileSetting() { SetHelpFile(INIbas::ReadSetting(AppSettingId::DefaultBol)); }

void ShowHelp(QWidget *parent) {
  const QString file = HelpFile();
  if (QFileInfo(file).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
    return;
  ShowInfo(parent, QStringLiteral("No help file is installed (%1).").arg(QDir::toNativeSeparators(file)));
}

QWidget *StartedMainWindow() { return gMainWindow; }

void InstallFontSubstitutes() {
  QFont::insertSubstitutions(QStringLiteral("Courier New"),
                             {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
  QFont::insertSubstitutions(QStringLiteral("Arial"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                             {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
}

bool Main(const MainWindowFactory &makeMainWindow) {
  // A second instance leaves before it makes a window or touches a file.
  if (!AcquireInstanceLock())
    return false;
  InstallFontSubstitutes();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  QDir::setCurrent(ProgramFolder()); // a failure changes nothing that matters
  // The splash comes first (it writes the language files), then the main
  // window loads completely, then the splash shows over it.
  AbSplash::SplashOn(
      [&]() -> QWidget * {
        if (!gMainWindow)
          gMainWindow = makeMainWindow();
        return gMainWindow;
      },
      3000);
  bMask::InitSeparators();
  bObjDmo::InstallObjectFilterOwners();
  NormalCursor();
  if (gMainWindow)
    gMainWindow->show();
  return true;
}

} // namespace mainMod
