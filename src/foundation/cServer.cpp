#include "cServer.h"

#include "PrivateProfile.h"
#include "bSvrIni.h"
#include "cCrypt.h"

#include <QFile>

namespace {
QString flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
} // namespace

void cServer::setPublicName(const QString &value) {
  m_publicName = value;
  if (m_keyName.isEmpty())
    m_keyName = value;
}

QString cServer::PublicName() {
  if (m_publicName.trimmed().isEmpty())
    m_publicName = QStringLiteral("(Local)");
  return m_publicName;
}

QString cServer::SQLName() {
  if (m_sqlName.trimmed().isEmpty())
    m_sqlName = QStringLiteral("(Local)");
  return m_sqlName;
}

QString cServer::User() {
  if (m_trusted)
    m_user.clear();
  else if (m_user.trimmed().isEmpty())
    m_user = QStringLiteral("sa");
  return m_user;
}

QString cServer::Password() {
  if (m_trusted)
    m_password.clear();
  return m_password;
}

void cServer::SaveData(const QString &sSvrName) {
  // A section needs a name; moving the entry to none would lose it.
  if (sSvrName.isEmpty())
    return;
  // The per-server folders and the last-database memory follow a renamed entry.
  constexpr int kFirstKept = int(ServerSettingId::DefDir);
  constexpr int kLastKept = int(ServerSettingId::MruLastDb);
  PrivateProfile::Batch batch(bSvrIni::ServersFilePath());
  QStringList kept;
  // An entry never saved has nothing to move.
  const bool moved = !m_keyName.isEmpty() && m_keyName.compare(sSvrName, Qt::CaseInsensitive) != 0;
  if (m_keyName.isEmpty())
    m_keyName = sSvrName;
  if (moved) {
    for (int id = kFirstKept; id <= kLastKept; ++id)
      kept.append(bSvrIni::ReadServerSetting(m_keyName, id));
    bSvrIni::DeleteServerSection(m_keyName);
    m_keyName = sSvrName;
  }

  QString stored;
  if (m_savePassword) {
    // Without the installation's secret nothing is stored rather than a
    // password protected by a guessable key.
    const QString phrase = cCrypt::InstallationPassPhrase();
    if (!phrase.isEmpty())
      stored = cCrypt().Encrypt(Password(), phrase, true);
  }

  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::PublicName, PublicName());
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::SqlName, SQLName());
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::UserName, User());
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::Password, stored);
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::SavePassword, flag(m_savePassword));
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::AutoStart, flag(m_autoStart));
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::TimeOut, QString::number(m_timeOut));
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::Trusted, flag(m_trusted));
  bSvrIni::WriteServerSetting(sSvrName, ServerSettingId::DefServer, flag(m_defaultServer));
  if (moved) {
    for (int id = kFirstKept; id <= kLastKept; ++id)
      bSvrIni::WriteServerSetting(sSvrName, id, kept[id - kFirstKept]);
  }
  batch.commit();
  if (!stored.isEmpty()) {
    // The file now holds a protected password: keep it to its owner.
    const QString path = bSvrIni::ServersFilePath();
    const auto perms = QFile::permissions(path);
    if (perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther))
      QFile::setPermissions(path, perms & ~(QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
  }
}
