#pragma once
// The Windows NT accounts of a domain, for the account picker of the login
// window: the domain's local groups and their members as the host lists them,
// or, when the host cannot list them, the groups the server enumerates.

#include <QList>
#include <QString>
#include <QStringList>

// One account.
struct cNTuser {
  QString Name;        // a group's name, or a member's "DOMAIN\name"
  QString Description; // the group's comment; empty for members
  bool IsGroup = false;
  bool IsUsed = false; // a login of that name exists
};

// The host's local groups, as the network management functions give them. A
// call answers 0 or the failing status; `server` is "\\name".
struct HostGroupSource {
  struct Group {
    QString name, comment;
  };
  virtual ~HostGroupSource() = default;
  virtual quint32 LocalGroupEnum(const QString &server, QList<Group> &groups) = 0;
  virtual quint32 LocalGroupGetMembers(const QString &server, const QString &group, QStringList &members) = 0;
};

class cGrp_Usr {
public:
  // Without a source, this machine's groups (the only host reachable here).
  explicit cGrp_Usr(HostGroupSource *source = nullptr);
  ~cGrp_Usr();

  void SetDomain(const QString &sVal) { domain_ = sVal; }
  QString Domain() const { return domain_; }
  // One entry per failure, in the order met.
  const QStringList &Errors() const { return errors_; }
  // The accounts, each name once (the first entry wins), in the order found.
  // bACL: true when they came from the host, false when from the server.
  QList<cNTuser> EnumObjects(bool &bACL);

  // The text of a status, as the system words it; empty when it has none.
  static QString StatusText(quint32 status);

private:
  void add(QList<cNTuser> &list, const cNTuser &u) const;
  void apiError(const char *api, quint32 status);
  void enumFromServer(QList<cNTuser> &list);

  HostGroupSource *source_;
  HostGroupSource *own_ = nullptr;
  QString domain_;
  QStringList errors_;
};
