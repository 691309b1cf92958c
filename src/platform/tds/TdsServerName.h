#pragma once
// How a server name typed by the user becomes an address.

#include <QString>
#include <QStringList>
#include <functional>

namespace tds {

struct ServerAddress {
  QString host;         // empty when FreeTDS resolves a configured name itself
  int port = 1433;
  QString configName;   // the freetds.conf section, when the name is one
  bool local = false;   // the bundled local server

  // What to hand to dbopen: a configured name as it stands, else host:port.
  QString openName() const;
};

// The names that mean this computer: "(Local)", ".", "localhost", the host name.
bool isLocalServerName(const QString &name, const QString &hostName = QString());

// "(Local)", ".", "localhost" and this computer's name -> 127.0.0.1:1433;
// "host,port" -> that port; a section of freetds.conf -> that section;
// anything else -> host:1433. `configured` answers whether a name is a
// freetds.conf section (defaults to reading the usual files).
ServerAddress resolveServerName(const QString &name, const QString &hostName = QString(),
                                const std::function<bool(const QString &)> &configured = {});

// A server that a freetds.conf section names, and where it listens.
struct ConfiguredServer {
  QString name;
  QString host;
  int port = 1433;
};

// Section names of the freetds.conf files in effect ($FREETDSCONF,
// ~/.freetds.conf, /etc/freetds/freetds.conf), "global" left out.
QStringList freetdsConfigSections();
QStringList parseFreetdsConfigSections(const QString &text);
// The same sections with their host and port: a section without a host is
// the host of its name; one without a port takes the file's global port,
// else 1433.
QList<ConfiguredServer> freetdsConfigServers();
QList<ConfiguredServer> parseFreetdsConfigServers(const QString &text);

} // namespace tds
