/*
 * Passes an address or an existing file to the desktop's handler and returns whether that request
 * was accepted.
 */
#include "shellW.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace shellW {

bool RunShellExecute(const QString &sOperation, const QString &sFile, const QString &sParameters,
                     const QString &sFolder, qint32 iShowCmd, bool bWait) {
  Q_UNUSED(sOperation);
  Q_UNUSED(iShowCmd);
  Q_UNUSED(sParameters);
  const QString file = sFile.trimmed();
  if (file.isEmpty())
    return false;
  bool started = false;
  const QUrl asUrl(file, QUrl::StrictMode);
  // A name like "notes:1.txt" parses with the scheme "notes", so "://" or mailto is also required;
  // a one-letter scheme counts as a file.
  const bool isAddress = asUrl.isValid() && asUrl.scheme().size() > 1 &&
                         (file.contains(QLatin1String("://")) || asUrl.scheme() == QLatin1String("mailto"));
  if (isAddress) {
    started = QDesktopServices::openUrl(asUrl);
  } else {
    const QFileInfo fi(QDir::isAbsolutePath(file) || sFolder.isEmpty() ? file : QDir(sFolder).filePath(file));
    if (fi.exists()) {
      started = QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
    }
  }
  if (bWait) {
    // The wait runs in full even when nothing was started, and events handled meanwhile can
    // re-enter the caller's code.
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return started;
}

} // namespace shellW
