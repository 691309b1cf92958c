#include "cLang.h"

#include "PrivateProfile.h"
#include "fPercent.h"
#include "mainMod.h"

#include <QFile>
#include <QFileInfo>

void cLang::WriteRes2Ini(bool bItalian, bool bForce) {
  const QString path =
      mainMod::ProgramFolder() + (bItalian ? QStringLiteral("/Italiano.lng") : QStringLiteral("/English.lng"));
  if (QFileInfo::exists(path) && !bForce)
    return;

  const QString section = QStringLiteral("LANGUAGE");
  QFile::remove(path);
  if (bForce)
    PrivateProfile::deleteSection(path, section); // empties a file that could not be deleted

  fPercent progress;
  progress.InitializeLanguage(this);
  progress.show();
  emit Init(path);
  emit Status(0);
  progress.repaint();

  // Thousands of single writes: the file is replaced once at the end.
  PrivateProfile::Batch batch(path);
  const int first = bItalian ? 0 : 3000;
  int shown = 0;
  for (int entry = first; entry < first + 3000; ++entry) {
    const int keyId = entry - first;
    const int percent = keyId / 30;
    emit Status(percent);
    if (percent != shown) {
      shown = percent;
      progress.repaint(); // painted now: no user input is taken while the file is written
    }
    const QString text = mainMod::BuiltInText(entry);
    if (text.isEmpty())
      continue;
    PrivateProfile::writeString(path, section, QString::number(keyId), text);
  }
  batch.commit();
  progress.close();
}
