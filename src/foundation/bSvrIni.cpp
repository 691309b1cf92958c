#include "bSvrIni.h"

#include "PrivateProfile.h"
#include "mainMod.h"

namespace bSvrIni {
namespace {

constexpr const char *kKeys[] = {"PublicName", "SQLName",  "UserName", "Password",       "SavePassword",
                                 "AutoStart",  "TimeOut",  "Trusted",  "DefServer",      "DEFDIR",
                                 "USER_DATA",  "USER_LOG", "USER_BCK", "MRU_SET_LASTDB", "MRU_LASTDB"};
static_assert(std::size(kKeys) == 15);

constexpr int kSectionListBuffer = 8192;

bool isTrue(const QString &v) { return v.trimmed().toDouble() != 0; }

} // namespace

QString ServersFilePath() { return mainMod::ProgramFolder() + u'/' + mainMod::ExeBaseName() + QStringLiteral(".Svr"); }

QString ServerSettingKey(ServerSettingId id) {
  const int i = int(id);
  if (i < 0 || i >= int(std::size(kKeys)))
    return QString();
  return QString::fromLatin1(kKeys[i]);
}

QString ReadServerSetting(const QString &section, ServerSettingId id) {
  const QString key = ServerSettingKey(id);
  if (key.isEmpty() || section.isEmpty())
    return QString();
  return PrivateProfile::readString(ServersFilePath(), section, key);
}

QString ReadServerSetting(const QString &section, int id) { return ReadServerSetting(section, ServerSettingId(id)); }

int WriteServerSetting(const QString &section, ServerSettingId id, const QString &value) {
  const QString key = ServerSettingKey(id);
  if (key.isEmpty() || section.isEmpty())
    return 0;
  return PrivateProfile::writeString(ServersFilePath(), section, key, value) ? 1 : 0;
}

int WriteServerSetting(const QString &section, int id, const QString &value) {
  return WriteServerSetting(section, ServerSettingId(id), value);
}

QString ListServerSections() {
  QString out;
  for (const QString &name : PrivateProfile::sectionNames(ServersFilePath(), kSectionListBuffer))
    out += name + QStringLiteral("\u00A7");
  return out;
}

void DeleteServerSection(const QString &section) { PrivateProfile::deleteSection(ServersFilePath(), section); }

void WriteDefaultServer() {
  const QString local = QStringLiteral("(Local)");
  const QString path = ServersFilePath();
  PrivateProfile::Batch batch(path);
  WriteServerSetting(local, ServerSettingId::PublicName, local);
  WriteServerSetting(local, ServerSettingId::SqlName, local);
  WriteServerSetting(local, ServerSettingId::UserName, QStringLiteral("sa"));
  WriteServerSetting(local, ServerSettingId::Password, QString());
  WriteServerSetting(local, ServerSettingId::SavePassword, QStringLiteral("0"));
  WriteServerSetting(local, ServerSettingId::AutoStart, QStringLiteral("0"));
  WriteServerSetting(local, ServerSettingId::TimeOut, QStringLiteral("30"));
  WriteServerSetting(local, ServerSettingId::Trusted, QStringLiteral("0"));
  WriteServerSetting(local, ServerSettingId::DefServer, QStringLiteral("1"));
  batch.commit();
}

void RememberLastDatabase(const QString &name) {
  if (name.isEmpty() || !isTrue(ReadServerSetting(mainMod::gCurServer, ServerSettingId::MruSetLastDb)))
    return;
  WriteServerSetting(mainMod::gCurServer, ServerSettingId::MruLastDb, name);
}

QString GetLastDatabase() {
  if (!isTrue(ReadServerSetting(mainMod::gCurServer, ServerSettingId::MruSetLastDb)))
    return QString();
  return ReadServerSetting(mainMod::gCurServer, ServerSettingId::MruLastDb);
}

void ClearLastDatabase() {
  if (isTrue(ReadServerSetting(mainMod::gCurServer, ServerSettingId::MruSetLastDb)))
    WriteServerSetting(mainMod::gCurServer, ServerSettingId::MruLastDb, QString());
}

} // namespace bSvrIni
