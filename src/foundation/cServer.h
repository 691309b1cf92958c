#pragma once
// One entry of the registered-servers file.

#include <QString>

class cServer {
public:
  // The section under which the entry was loaded or last saved.
  QString KeyName() const { return m_keyName; }

  // Setting the public name also sets KeyName while that is still empty.
  void setPublicName(const QString &value);
  // A blank name reads (and is stored) as "(Local)".
  QString PublicName();

  void setSQLName(const QString &value) { m_sqlName = value; }
  QString SQLName();

  void setUser(const QString &value) { m_user = value; }
  // Empty for a trusted entry; otherwise a blank login reads as "sa".
  QString User();

  // The clear password, in memory only.
  void setPassword(const QString &value) { m_password = value; }
  QString Password();

  void setSavePassword(bool value) { m_savePassword = value; }
  bool SavePassword() const { return m_savePassword; }
  void setTrusted(bool value) { m_trusted = value; }
  bool Trusted() const { return m_trusted; }
  void setDefaultServer(bool value) { m_defaultServer = value; }
  bool DefaultServer() const { return m_defaultServer; }
  void setAutoStart(bool value) { m_autoStart = value; }
  bool AutoStart() const { return m_autoStart; }
  void setTimeOut(qint16 value) { m_timeOut = value; }
  qint16 TimeOut() const { return m_timeOut; }

  // Writes the entry under section sSvrName. Saving under another name (not
  // only another letter case) moves the entry and keeps its per-server folders
  // and last-database memory.
  void SaveData(const QString &sSvrName);

private:
  QString m_keyName;
  QString m_publicName;
  QString m_sqlName;
  QString m_user;
  QString m_password;
  bool m_savePassword = false;
  bool m_trusted = false;
  bool m_defaultServer = false;
  bool m_autoStart = false;
  qint16 m_timeOut = 0;
};
