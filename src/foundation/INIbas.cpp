/*
 * Maps numeric setting ids to section and key pairs and reads or writes them as text in one INI
 * file in the program folder. The id overloads look the pair up in a table and pass it to the
 * generic section and key routines, which hand it to PrivateProfile together with a file path. The
 * getters further down build on these and supply a fallback when the stored value is empty or
 * unusable. No value is cached here, and the font getters and GetNotifyKillSpid can also write to
 * the file while reading.
 */
#include "INIbas.h"

#include "PrivateProfile.h"
#include "bMask.h"
#include "mainMod.h"

#include <QLocale>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace INIbas {
namespace {

struct SettingKey {
  const char *section;
  const char *key;
};

// Section and key of each AppSettingId, in id order.
constexpr SettingKey kSettings[] = {
    {"CONNECT", "SYSOBJ"},
    {"CONNECT", "LCID"},
    {"CONNECT", "WELCOME"},
    {"CONNECT", "AUTORECONNECT"},
    {"CONNECT", "LastServerName"},
    {"POSITION", "MAXIMIZED"},
    {"POSITION", "LEFT"},
    {"POSITION", "TOP"},
    {"POSITION", "WIDTH"},
    {"POSITION", "HEIGHT"},
    {"POSITION", "QBMAXIMIZED"},
    {"POSITION", "QBLEFT"},
    {"POSITION", "QBTOP"},
    {"POSITION", "QBWIDTH"},
    {"POSITION", "QBHEIGHT"},
    {"DEFAULT", "DETACHMODE"},
    {"DEFAULT", "QRY_MAX_ROWS"},
    {"DEFAULT", "SLEEP"},
    {"DEFAULT", "BOL"},
    {"DEFAULT", "SHOWALL"},
    {"DEFAULT", "QRY_MAX_ROWS_TBL"},
    {"DEFAULT", "QRY_MAX_ROWS_VIEW"},
    {"DEFAULT", "TBL_OPEN_ALL"},
    {"DEFAULT", "VIEW_OPEN_ALL"},
    {"DEFAULT", "SHOW_USER_INFO"},
    {"DEFAULT", "SHOW_USER_DB_MEMBERSHIP"},
    {"DEFAULT", "AUTO_SEARCH_ATTACH"},
    {"DEFAULT", "OBR_VISIBLE"},
    {"DEFAULT", "OBR_PREFILLED"},
    {"DEFAULT", "FONT_T-SQL"},
    {"DEFAULT", "QRY_DEFAULT_USER_DB"},
    {"DEFAULT", "TEXT_WINDOW"},
    {"DEFAULT", "KILLSPID"},
    {"DEFAULT", "NOTIFYKILLSPID"},
    {"DEFAULT", "RELVIEWRECURSION"},
    {"DEFAULT", "CHM_COMP"},
    {"DEFAULT_ON_DBLCLICK", "DB_DATABASES"},
    {"DEFAULT_ON_DBLCLICK", "DB_USERS"},
    {"DEFAULT_ON_DBLCLICK", "DB_TABLES"},
    {"DEFAULT_ON_DBLCLICK", "DB_VIEWS"},
    {"DEFAULT_ON_DBLCLICK", "DB_SP"},
    {"DEFAULT_ON_DBLCLICK", "DB_UDF"},
    {"DEFAULT_ON_DBLCLICK", "DB_ROLES"},
    {"DEFAULT_ON_DBLCLICK", "DB_RULE"},
    {"DEFAULT_ON_DBLCLICK", "DB_DEFAULT"},
    {"DEFAULT_ON_DBLCLICK", "DB_UDT"},
    {"DEFAULT_ON_DBLCLICK", "SVR_LOGIN"},
    {"DEFAULT_ON_DBLCLICK", "SVR_BCK_DEVICES"},
    {"DEFAULT_ON_DBLCLICK", "AGENT_ALERTS"},
    {"DEFAULT_ON_DBLCLICK", "AGENT_OPERATORS"},
    {"DEFAULT_ON_DBLCLICK", "AGENT_JOBS"},
    {"EXTERNAL", "\xC2\xA7"}, // the section sign
    {"EXTERNAL", "[SRV]"},
    {"EXTERNAL", "[DBN]"},
    {"EXTERNAL", "[UserID]"},
    {"QUERY", "FONT-GRD"},
    {"QUERY", "FONT-RES"},
    {"QUERY", "TERM"},
    {"QUERY", "GRD"},
    {"OBJ_DEFAULT", "USE_DB"},
    {"OBJ_DEFAULT", "USE_DB_SCRIPT"},
    {"OBJ_DEFAULT", "MDF_EXT"},
    {"DATA", "USER_SQL"},
    {"BCP", "DB"},
    {"BCP", "OBJ"},
    {"BCP", "FILE"},
    {"BCP", "ERRFILE"},
    {"BCP", "FMTFILE"},
};
// Checks the count only: ids run from 0 to 67. Two entries in swapped order would still compile
// and then read each other's keys.
static_assert(std::size(kSettings) == 68);

constexpr int kKeyListBuffer = 2048;
const QString kSeparator = QStringLiteral("\u00A7");
const QString kFallbackFace = QStringLiteral("Courier New");
constexpr double kFallbackSize = 9;
// Largest point size the platform's font object takes.
constexpr double kMaxFontSize = 1638;

// An id outside 0 to 67 gives null, which ReadSetting turns into a null string and WriteSetting
// into 0.
const SettingKey *settingKey(int id) {
  if (id < 0 || id >= int(std::size(kSettings)))
    return nullptr;
  return &kSettings[id];
}

// The font value "face\size" validated as the font object would take it.
// Returns false when the value cannot make a font.
bool parseFont(const QString &value, QString *face, double *size) {
  // The first backslash divides the value, so a face name cannot contain one. Both outputs stay
  // untouched on failure, which leaves the fallback to the caller.
  const qsizetype slash = value.indexOf(u'\\');
  if (value.isEmpty() || slash < 0)
    return false;
  const QString f = value.left(slash).trimmed();
  if (f.isEmpty())
    return false;
  // The size: leading blanks, then digits with "." as the decimal point.
  const QString rest = value.mid(slash + 1);
  qsizetype i = 0;
  while (i < rest.size() && (rest[i] == u' ' || rest[i] == u'\t'))
    ++i;
  QString number;
  bool point = false;
  for (; i < rest.size(); ++i) {
    const QChar c = rest[i];
    // isDigit also accepts digits of other scripts, so the range test keeps the number to ASCII.
    // The scan stops at the first character that does not fit: "10.5pt" gives 10.5, "9,5" gives 9
    // and "1.2.3" gives 1.2.
    if (c.isDigit() && c.unicode() < 128)
      number += c;
    else if (c == u'.' && !point) {
      number += c;
      point = true;
    } else
      break;
  }
  bool ok = false;
  const double s = number.toDouble(&ok);
  // An empty number or a lone point fails the conversion. The negated comparison rejects zero.
  if (!ok || !(s > 0) || s > kMaxFontSize)
    return false;
  *face = f;
  // The font object keeps sizes to a hundredth of a point.
  *size = std::round(s * 100) / 100;
  return true;
}

// The C locale writes a point as the decimal sign whatever the user's locale, and parseFont
// accepts no other. Seven digits hold the largest size with its hundredths.
QString fontText(const QString &face, double size) { return face + u'\\' + QLocale::c().toString(size, 'g', 7); }

// Reads, validates and writes back one font setting.
QString validatedFont(AppSettingId id, QString *face, double *size) {
  if (!parseFont(ReadSetting(id), face, size)) {
    *face = kFallbackFace;
    *size = kFallbackSize;
  }
  const QString text = fontText(*face, *size);
  // The normalised text is stored even when the value was valid, so "Arial \10.50pt" becomes
  // "Arial\10.5". The result of the write is ignored, and the caller gets the text either way.
  WriteSetting(id, text);
  return text;
}

} // namespace

QString SettingsFilePath() { return mainMod::ProgramFolder() + u'/' + mainMod::ExeBaseName() + QStringLiteral(".INI"); }

QString ReadSetting(int id) {
  const SettingKey *k = settingKey(id);
  if (!k)
    return QString();
  // The table holds the section sign as its two UTF-8 bytes, so a Latin-1 conversion would look
  // for a key of two characters.
  return ReadIniValue(QString::fromUtf8(k->section), QString::fromUtf8(k->key), SettingsFilePath());
}

QString ReadSetting(AppSettingId id) { return ReadSetting(int(id)); }

// Returns 1 when the value was written and 0 for both an unknown id and a failed write.
int WriteSetting(int id, const QString &value) {
  const SettingKey *k = settingKey(id);
  if (!k)
    return 0;
  return WriteIniValue(QString::fromUtf8(k->section), QString::fromUtf8(k->key), value, SettingsFilePath());
}

int WriteSetting(AppSettingId id, const QString &value) { return WriteSetting(int(id), value); }

QString ReadIniValue(const QString &section, const QString &key, const QString &filePath) {
  return PrivateProfile::readString(filePath, section, key, QString(), PrivateProfile::DefaultBufferSize);
}

int WriteIniValue(const QString &section, const QString &key, const QString &value, const QString &filePath) {
  return PrivateProfile::writeString(filePath, section, key, value) ? 1 : 0;
}

// The separator follows the last key too: keys A and B give "A§B§", and no keys give an empty
// string.
QString ListSectionKeys(const QString &section) {
  const QStringList keys = PrivateProfile::keyNames(SettingsFilePath(), section, kKeyListBuffer);
  QString out;
  for (const QString &k : keys)
    out += k + kSeparator;
  return out;
}

QString GetFontSetting(FontSettingId id) {
  AppSettingId setting = AppSettingId::DefaultFontTSql;
  switch (id) {
  case FontSettingId::TSql:
    setting = AppSettingId::DefaultFontTSql;
    break;
  case FontSettingId::Grid:
    setting = AppSettingId::QueryFontGrd;
    break;
  case FontSettingId::Results:
    setting = AppSettingId::QueryFontRes;
    break;
  }
  QString face;
  double size = 0;
  return validatedFont(setting, &face, &size);
}

// Going through validatedFont means that an unusable setting yields Courier New at 9 points and is
// repaired in the file as well.
QFont GetTSqlFont() {
  QString face;
  double size = 0;
  validatedFont(AppSettingId::DefaultFontTSql, &face, &size);
  QFont font(face);
  font.setPointSizeF(size);
  return font;
}

QString GetBatchTerminator() {
  const QString v = ReadSetting(AppSettingId::QueryTerm);
  return v.isEmpty() ? QStringLiteral("GO") : v;
}

QString GetMdfExtension() {
  const QString v = ReadSetting(AppSettingId::ObjDefaultMdfExt);
  return v.isEmpty() ? QStringLiteral("Mdf") : v;
}

// The Documents folder is only returned, not stored, so it is looked up again while the setting
// stays empty.
QString GetUserSqlFolder() {
  const QString v = ReadSetting(AppSettingId::DataUserSql);
  if (!v.isEmpty())
    return v;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The kill setting governs the notify setting. While it is zero, the stored notify value is
// overwritten with "0" and lost, so turning the kill setting on again does not bring it back.
int GetNotifyKillSpid() {
  if (bMask::TextToLong(ReadSetting(AppSettingId::DefaultKillSpid)) != 0)
    return bMask::TextToLong(ReadSetting(AppSettingId::DefaultNotifyKillSpid));
  WriteSetting(AppSettingId::DefaultNotifyKillSpid, QStringLiteral("0"));
  return 0;
}

} // namespace INIbas
