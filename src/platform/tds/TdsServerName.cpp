#include "TdsServerName.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QRegularExpression>

namespace tds {

QString ServerAddress::openName() const {
  if (!configName.isEmpty())
    return configName;
  return host + QLatin1Char(':') + QString::number(port);
}

static QString thisHostName() {
  return QSysInfo::machineHostName();
}

bool isLocalServerName(const QString &name, const QString &hostName) {
  const QString n = name.trimmed();
  if (n.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0 || n == QLatin1String(".") ||
      n.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  const QString host = hostName.isEmpty() ? thisHostName() : hostName;
  if (host.isEmpty())
    return false;
  if (n.compare(host, Qt::CaseInsensitive) == 0)
    return true;
  // The short form of a dotted host name counts too.
  const QString shortHost = host.section(QLatin1Char('.'), 0, 0);
  return n.compare(shortHost, Qt::CaseInsensitive) == 0;
}

QList<ConfiguredServer> parseFreetdsConfigServers(const QString &text) {
  static const QRegularExpression section(QStringLiteral("^\\s*\\[([^\\]]+)\\]"));
  static const QRegularExpression setting(QStringLiteral("^\\s*([^=;#]+?)\\s*=\\s*(.*?)\\s*$"));
  QList<ConfiguredServer> out;
  QList<bool> portGiven;
  int globalPort = 0;
  bool inGlobal = false;
  const auto lines = text.split(QLatin1Char('\n'));
  for (const QString &line : lines) {
    if (const auto m = section.match(line); m.hasMatch()) {
      const QString name = m.captured(1).trimmed();
      inGlobal = name.compare(QLatin1String("global"), Qt::CaseInsensitive) == 0;
      if (!inGlobal) {
        out.append({name, name, 1433});
        portGiven.append(false);
      }
      continue;
    }
    const auto m = setting.match(line);
    if (!m.hasMatch())
      continue;
    const QString key = m.captured(1).toLower();
    const QString value = m.captured(2);
    bool ok = false;
    const int port = value.toInt(&ok);
    const bool validPort = ok && port > 0 && port < 65536;
    if (inGlobal) {
      if (key == QLatin1String("port") && validPort)
        globalPort = port;
    } else if (!out.isEmpty()) {
      if (key == QLatin1String("host") && !value.isEmpty())
        out.last().host = value;
      else if (key == QLatin1String("port") && validPort) {
        out.last().port = port;
        portGiven.last() = true;
      }
    }
  }
  for (qsizetype i = 0; i < out.size(); ++i)
    if (!portGiven.at(i) && globalPort > 0)
      out[i].port = globalPort;
  return out;
}

QStringList parseFreetdsConfigSections(const QString &text) {
  QStringList out;
  for (const ConfiguredServer &s : parseFreetdsConfigServers(text))
    out << s.name;
  return out;
}

QList<ConfiguredServer> freetdsConfigServers() {
  QStringList files;
  const QByteArray env = qgetenv("FREETDSCONF");
  if (!env.isEmpty())
    files << QString::fromLocal8Bit(env);
  files << QDir::homePath() + QStringLiteral("/.freetds.conf")
        << QStringLiteral("/etc/freetds/freetds.conf");
  QList<ConfiguredServer> out;
  for (const QString &f : files) {
    QFile file(f);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
      out << parseFreetdsConfigServers(QString::fromUtf8(file.readAll()));
  }
  return out;
}

QStringList freetdsConfigSections() {
  QStringList out;
  for (const ConfiguredServer &s : freetdsConfigServers())
    out << s.name;
  return out;
}

ServerAddress resolveServerName(const QString &name, const QString &hostName,
                                const std::function<bool(const QString &)> &configured) {
  ServerAddress a;
  QString n = name.trimmed();
  const int comma = n.lastIndexOf(QLatin1Char(','));
  bool explicitPort = false;
  if (comma >= 0) {
    bool ok = false;
    const int port = n.mid(comma + 1).trimmed().toInt(&ok);
    if (ok && port > 0 && port < 65536) {
      a.port = port;
      explicitPort = true;
    }
    n = n.left(comma).trimmed();
  }
  if (n.isEmpty() || isLocalServerName(n, hostName)) {
    a.host = QStringLiteral("127.0.0.1");
    a.local = true;
    return a;
  }
  if (!explicitPort) {
    const bool inConfig = configured ? configured(n)
                                     : freetdsConfigSections().contains(n, Qt::CaseInsensitive);
    if (inConfig) {
      a.configName = n;
      return a;
    }
  }
  a.host = n;
  return a;
}

} // namespace tds
