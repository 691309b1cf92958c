#include "cFileVer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

void cFileVer::SetFullPathName(const QString &newVal) {
  if (newVal.trimmed().isEmpty())
    return;
  fullPathName_ = QFileInfo(newVal).absoluteFilePath();
  Refresh();
}

QString cFileVer::FormatVersion(quint16 major, quint16 minor, quint16 build, quint16 revision) {
  const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  QString out = QString::number(major) + QLatin1Char('.') + two(minor) + QLatin1Char('.');
  if (static_cast<qint16>(build) > 0)
    out += two(build) + two(revision);
  else
    out += QStringLiteral("%1").arg(revision, 4, 10, QLatin1Char('0'));
  return out;
}

QString cFileVer::FlagsText(quint32 flags) {
  static const char *words[] = {"Debug", "PreRel", "Patched", "Private", "Info", "Special"};
  QStringList out;
  for (int i = 0; i < 6; ++i)
    if (flags & (1u << i))
      out << QString::fromLatin1(words[i]);
  return out.join(QLatin1Char(' '));
}

QString cFileVer::OsText(quint32 os) {
  switch (os) {
  case 65537: return QStringLiteral("DOS-Win16");
  case 65540: return QStringLiteral("DOS-Win32");
  case 131074: return QStringLiteral("OS/2-16 PM-16");
  case 196611: return QStringLiteral("OS/2-16 PM-32");
  case 262148: return QStringLiteral("NT-Win32");
  default: return QStringLiteral("Unknown");
  }
}

QString cFileVer::TypeText(quint32 type) {
  switch (type) {
  case 1: return QStringLiteral("Application");
  case 2: return QStringLiteral("DLL");
  case 3: return QStringLiteral("Driver");
  case 4: return QStringLiteral("Font");
  case 5: return QStringLiteral("VxD");
  case 7: return QStringLiteral("Lib");
  default: return QStringLiteral("Unknown");
  }
}

QString cFileVer::SubTypeText(quint32 type, quint32 subType, const QString &current) {
  if (type == 3) {
    static const char *drivers[] = {"Unknown",     "Printer drv", "Keyboard drv", "Language drv",
                                    "Display drv", "Mouse drv",   "Network drv",  "System drv",
                                    "Installable", "Sound drv",   "Comm drv"};
    return subType <= 10 ? QString::fromLatin1(drivers[subType]) : current;
  }
  if (type == 4) {
    static const char *fonts[] = {nullptr, "Raster Font", "Vector Font", "TrueType Font"};
    return subType >= 1 && subType <= 3 ? QString::fromLatin1(fonts[subType]) : current;
  }
  return current;
}

QString cFileVer::BuildVersion() { return QStringLiteral(SEPTIMA_VERSION); }

void cFileVer::Refresh() {
  // Only this program's own executable has version information: its build's.
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  const QString target = QFileInfo(fullPathName_).canonicalFilePath();
  if (self.isEmpty() || target != self) {
    available_ = false;
    return;
  }
  available_ = true;
  const quint16 major = SEPTIMA_VERSION_MAJOR, minor = SEPTIMA_VERSION_MINOR, patch = SEPTIMA_VERSION_PATCH;
  verStructure_ = QStringLiteral("1.0");
  verFile_ = FormatVersion(major, minor, patch, 0);
  verProduct_ = verFile_;
  fileFlags_ = FlagsText(0);
  fileOS_ = OsText(0);
  fileType_ = TypeText(1);
  fileSubType_ = SubTypeText(1, 0, fileSubType_);
  strings_[0] = QStringLiteral("English (United States)");
  strings_[3] = QStringLiteral("Septima administration console");
  strings_[4] = QStringLiteral(SEPTIMA_VERSION);
  strings_[5] = QFileInfo(self).completeBaseName();
  strings_[8] = QFileInfo(self).fileName();
  strings_[9] = QStringLiteral("Septima");
  strings_[10] = QStringLiteral(SEPTIMA_VERSION);
}

QString cFileVer::PredefinedName(qint32 which) const {
  static const char *names[] = {"Language",       "Comments",          "Company Name",     "File Description",
                                "File Version",   "Internal Name",     "Legal Copyright",  "Legal Trademarks",
                                "Original Filename", "Product Name",   "Product Version",  "Private Build",
                                "Special Build",  "LegalTrademarks1",  "LegalTrademarks2"};
  return which >= 0 && which < 15 ? QString::fromLatin1(names[which]) : QString();
}

QString cFileVer::PredefinedValue(qint32 which) const {
  return which >= 0 && which < 15 ? strings_[which] : QString();
}
