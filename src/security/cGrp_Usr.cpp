#include "cGrp_Usr.h"

#include "SqlQuote.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"

#include <QMultiHash>
#include <QSysInfo>

#include <grp.h>
#include <pwd.h>

#include <algorithm>

using mainMod::GetText;

namespace {

constexpr quint32 kBadNetPath = 53;       // the host named is not this one
constexpr quint32 kGroupNotFound = 2220;

// This machine as the local server names it: the host name's first label in
// upper case.
QString machineName() {
  const QString host = QSysInfo::machineHostName();
  const QString first = host.section(QLatin1Char('.'), 0, 0).toUpper();
  return first.isEmpty() ? QStringLiteral("LOCALHOST") : first;
}

bool isThisMachine(QString server) {
  while (server.startsWith(QLatin1Char('\\')))
    server.remove(0, 1);
  return server.compare(machineName(), Qt::CaseInsensitive) == 0 ||
         server.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// The groups of this machine and their members: the names of a group's entry
// and the accounts whose primary group it is.
class LocalHostGroups : public HostGroupSource {
public:
  quint32 LocalGroupEnum(const QString &server, QList<Group> &groups) override {
    groups.clear();
    if (!isThisMachine(server))
      return kBadNetPath;
    QStringList names;
    setgrent();
    while (const struct group *g = getgrent())
      names << QString::fromLocal8Bit(g->gr_name);
    endgrent();
    names.sort();
    names.removeDuplicates();
    for (const QString &n : names)
      groups.append({n, QString()});
    return 0;
  }

  quint32 LocalGroupGetMembers(const QString &server, const QString &group, QStringList &members) override {
    members.clear();
    if (!isThisMachine(server))
      return kBadNetPath;
    const QByteArray name = group.toLocal8Bit();
    const struct group *g = getgrnam(name.constData());
    if (!g)
      return kGroupNotFound;
    const gid_t gid = g->gr_gid;
    QStringList bare;
    for (char **m = g->gr_mem; m && *m; ++m)
      bare << QString::fromLocal8Bit(*m);
    if (!primaryRead_) {
      // One pass over the accounts serves every group of the enumeration.
      primaryRead_ = true;
      setpwent();
      while (const struct passwd *p = getpwent())
        primary_.insert(p->pw_gid, QString::fromLocal8Bit(p->pw_name));
      endpwent();
    }
    const QStringList own = primary_.values(gid);
    for (auto it = own.crbegin(); it != own.crend(); ++it)
      bare << *it;
    const QString domain = machineName();
    for (const QString &b : bare)
      members << domain + QLatin1Char('\\') + b;
    return 0;
  }

private:
  QMultiHash<gid_t, QString> primary_;
  bool primaryRead_ = false;
};

} // namespace

cGrp_Usr::cGrp_Usr(HostGroupSource *source) : source_(source) {
  if (!source_)
    source_ = own_ = new LocalHostGroups;
}

cGrp_Usr::~cGrp_Usr() { delete own_; }

QString cGrp_Usr::StatusText(quint32 status) {
  switch (status) {
  case kBadNetPath:
    return QStringLiteral("The network path was not found.");
  case kGroupNotFound:
    return QStringLiteral("The group name could not be found.");
  case 5:
    return QStringLiteral("Access is denied.");
  default:
    return QString();
  }
}

void cGrp_Usr::add(QList<cNTuser> &list, const cNTuser &u) const {
  for (const cNTuser &e : list)
    if (e.Name == u.Name)
      return;
  list.append(u);
}

void cGrp_Usr::apiError(const char *api, quint32 status) {
  const QString text = StatusText(status);
  errors_ << QStringLiteral("Error calling %1 API: RetCode = %2\r\n").arg(QLatin1String(api), QString::number(status)) +
                 GetText(1986) + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("(No such error)") : text) +
                 QStringLiteral("\r\n") + QString(10, QLatin1Char('-'));
}

QList<cNTuser> cGrp_Usr::EnumObjects(bool &bACL) {
  bACL = true;
  QList<cNTuser> list;
  const QString server = domain_.startsWith(QLatin1String("\\\\")) ? domain_ : QStringLiteral("\\\\") + domain_;
  QList<HostGroupSource::Group> groups;
  if (const quint32 rc = source_->LocalGroupEnum(server, groups)) {
    apiError("NetLocalGroupEnum", rc);
  } else {
    for (const auto &g : groups) {
      add(list, cNTuser{g.name, g.comment, true, false});
      QStringList members;
      if (const quint32 mrc = source_->LocalGroupGetMembers(server, g.name, members)) {
        apiError("NetLocalGroupGetMembers", mrc);
        continue;
      }
      for (const QString &m : members)
        add(list, cNTuser{m, QString(), false, false});
    }
  }
  if (list.isEmpty()) {
    enumFromServer(list);
    bACL = false;
  }
  return list;
}

void cGrp_Usr::enumFromServer(QList<cNTuser> &list) {
  errors_ << mainMod::ReplaceTokens(GetText(1596), {QStringLiteral("1%"), QStringLiteral("|")}, {domain_, QStringLiteral("\r\n")});
  const tds::Sql sql = "EXEC master..xp_enumgroups "_sql + mainMod::QuoteText(mainMod::EscapeQuotes(domain_));
  mainMod::ResultArray a;
  try {
    if (!mainMod::gSQLServer)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, GetText(64));
    a = mainMod::ResultsToArray(mainMod::gSQLServer->ExecuteWithResults(sql, int(sql.size())).get(), false);
  } catch (const SQLDMO::Error &e) {
    errors_ << QStringLiteral("Error calling ") + sql.text() + QStringLiteral(" - ") + QString::number(e.Number()) +
                   QStringLiteral(" - ") + e.Description();
    return;
  }
  for (int r = 0; a.isArray() && r < a.rows(); ++r)
    add(list, cNTuser{a.at(0, r).toString().trimmed(), a.at(1, r).toString().trimmed(), true, false});
}
