/*
 * Runs statements on the server held in gSQLServer and answers questions about its databases,
 * objects, owners and rights. Several functions turn a SQLDMO::Error into a result, such as an
 * error number with its text, false, or the name "dbo", while DatabaseExactName and
 * FindUserDatatype let it reach the caller. Rights are worked out by going from the login to its
 * user name in the database and comparing that with the owner or asking for a role.
 */
#include "bObjDmo.h"
#include "fFiltObj.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainModServer.h"

namespace bObjDmo {

using mainMod::gSQLServer;

qint32 ExecOnServer(const tds::Sql &sql, QString &description) {
  try {
    // Thrown inside the try, so a missing connection comes back as number and text like any server
    // error.
    if (!gSQLServer)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server is not connected"));
    gSQLServer->ExecuteImmediate(sql, 0, int(sql.size()));
  } catch (const SQLDMO::Error &e) {
    description = e.Description();
    return e.Number();
  }
  description.clear();
  return 0;
}

qint32 ExecOnDatabase(SQLDMO::Database *oDatabase, const tds::Sql &sql, QString &description) {
  // A null database returns 0 and leaves description as it was.
  if (!oDatabase)
    return 0;
  try {
    oDatabase->ExecuteImmediate(sql, 0, int(sql.size()));
  } catch (const SQLDMO::Error &e) {
    description = e.Description();
    return e.Number();
  }
  description.clear();
  return 0;
}

// True means the header could not be read; no connection counts as that too.
bool ReadBackupHeaderFails(SQLDMO::Restore &oRestore) {
  try {
    if (!gSQLServer)
      return true;
    oRestore.ReadBackupHeader(*gSQLServer);
    return false;
  } catch (const SQLDMO::Error &) {
    return true;
  }
}

bool IsDatabaseOnline(const QString &sDbName) {
  try {
    if (!gSQLServer)
      return false;
    auto d = gSQLServer->Databases().Item(sDbName);
    return !d->DBOption().Offline();
  } catch (const SQLDMO::Error &) {
    return false;
  }
}

// The steps have a try each because their errors count differently: a failed lookup or an
// unreadable ReadOnly gives false, an unreadable Offline is passed over.
bool IsDatabaseWritable(const QString &sDbName) {
  std::shared_ptr<SQLDMO::Database> d;
  try {
    if (!gSQLServer)
      return false;
    d = gSQLServer->Databases().Item(sDbName);
  } catch (const SQLDMO::Error &) {
    return false;
  }
  try {
    if (d->DBOption().Offline())
      return false;
  } catch (const SQLDMO::Error &) {
    // An unreadable Offline alone does not decide.
  }
  try {
    return !d->DBOption().ReadOnly();
  } catch (const SQLDMO::Error &) {
    return false;
  }
}

// Finds the database without regard to case and returns the server's own spelling, or "" when
// there is none. It throws when not connected, so callers need a try.
QString DatabaseExactName(const QString &name) {
  if (!gSQLServer)
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server is not connected"));
  for (const auto &d : gSQLServer->Databases())
    if (d->Name().compare(name, Qt::CaseInsensitive) == 0)
      return d->Name();
  return QString();
}

std::shared_ptr<SQLDMO::UserDefinedDatatype> FindUserDatatype(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &name) {
  // Brackets are removed wherever they stand, so "[phone]" finds a type named Phone.
  QString n = name;
  n.remove(QLatin1Char('['));
  n.remove(QLatin1Char(']'));
  if (n.isEmpty() || !oSqlServer)
    return nullptr;
  auto d = oSqlServer->Databases().Item(sDbName);
  for (const auto &t : d->UserDefinedDatatypes())
    if (t->Name().compare(n, Qt::CaseInsensitive) == 0)
      return t;
  return nullptr;
}

QString TableFileGroupText(const SQLDMO::Table &oTable) {
  const QString g = oTable.FileGroup();
  if (g.isEmpty() && oTable.FakeSystemTable())
    return mainMod::GetText(259);
  return g;
}

QString ProcedureTypeText(qint32 type) {
  switch (type) {
  case 1: return mainMod::GetText(1891);
  case 2: return mainMod::GetText(1890);
  case 0: case 3: case 4: return mainMod::GetText(12);
  default: return QString();
  }
}

// The type is a set of bits, and all three together have a text of their own. Otherwise the words
// are joined in the order 4, 1, 2: type 5 gives texts 1884 and 1883 with a blank between, and no
// bit gives text 12.
QString TriggerTypeText(qint32 type) {
  if ((type & 7) == 7)
    return mainMod::GetText(1885);
  QStringList words;
  if (type & 4)
    words << mainMod::GetText(1884);
  if (type & 1)
    words << mainMod::GetText(1883);
  if (type & 2)
    words << mainMod::GetText(1882);
  return words.isEmpty() ? mainMod::GetText(12) : words.join(QLatin1Char(' '));
}

bool HasDatabaseAccess(const QString &sDbName) {
  if (!gSQLServer)
    return false;
  if (gSQLServer->SaLogin())
    return true;
  std::shared_ptr<SQLDMO::Login> login;
  try {
    login = gSQLServer->Logins().Item(gSQLServer->TrueLogin());
  } catch (const SQLDMO::Error &) {
    return false;
  }
  try {
    return !login->GetUserName(sDbName).isEmpty();
  } catch (const SQLDMO::Error &) {
    // Once the login is found, an error counts as access; only an empty user name denies it.
    return true;
  }
}

// kind selects the collection: 0 table, 1 procedure, 2 view, 4 rule, 5 default. Another kind, or
// an object that is not found, gives false before any right is looked at.
bool CanAlterObject(const QString &sDbName, const QString &sName, int kind) {
  if (!gSQLServer)
    return false;
  QString owner;
  switch (kind) {
  case 0: if (auto o = bObjDmo2::GetTable(gSQLServer.get(), sDbName, sName)) owner = o->Owner(); else return false; break;
  case 1: if (auto o = bObjDmo2::GetStoredProcedure(gSQLServer.get(), sDbName, sName)) owner = o->Owner(); else return false; break;
  case 2: if (auto o = bObjDmo2::GetView(gSQLServer.get(), sDbName, sName)) owner = o->Owner(); else return false; break;
  case 4: if (auto o = bObjDmo2::GetRule(gSQLServer.get(), sDbName, sName)) owner = o->Owner(); else return false; break;
  case 5: if (auto o = bObjDmo2::GetDefault(gSQLServer.get(), sDbName, sName)) owner = o->Owner(); else return false; break;
  default: return false;
  }
  try {
    if (gSQLServer->SaLogin() || gSQLServer->Login().compare(owner, Qt::CaseInsensitive) == 0)
      return true;
    // The login may have a different user name in this database, so that user is tested for the
    // db_owner role and compared with the owner.
    auto login = gSQLServer->Logins().Item(gSQLServer->Login());
    auto user = gSQLServer->Databases().Item(sDbName)->Users().Item(login->GetUserName(sDbName));
    return user->IsMember(QStringLiteral("db_owner")) || user->Name().compare(owner, Qt::CaseInsensitive) == 0;
  } catch (const SQLDMO::Error &) {
    return false;
  }
}

QString GetObjectOwner(const QString &sDbName, const QString &sName, int kind) {
  if (!gSQLServer)
    return QString();
  switch (kind) {
  case 0: if (auto o = bObjDmo2::GetTable(gSQLServer.get(), sDbName, sName)) return o->Owner(); break;
  case 1: if (auto o = bObjDmo2::GetStoredProcedure(gSQLServer.get(), sDbName, sName)) return o->Owner(); break;
  case 2: if (auto o = bObjDmo2::GetView(gSQLServer.get(), sDbName, sName)) return o->Owner(); break;
  // Rules and defaults end here as well and give "", unlike in CanAlterObject.
  default: break;
  }
  return QString();
}

// Administrators and database owners create objects as "dbo", others under their login name.
QString GetNewObjectOwner(const QString &sDbName) {
  if (mainMod::LoginHasRole(mainMod::RoleTest::SysAdmin, sDbName) ||
      mainMod::LoginHasRole(mainMod::RoleTest::DbOwner, sDbName))
    return QStringLiteral("dbo");
  return gSQLServer ? gSQLServer->Login() : QString();
}

// No connection, an unknown login and an empty user name all give "dbo", so the result is never
// empty.
QString UserNameOfLogin(const QString &sLogin, const QString &sDbName) {
  try {
    if (!gSQLServer)
      return QStringLiteral("dbo");
    const QString n = gSQLServer->Logins().Item(sLogin)->GetUserName(sDbName);
    return n.isEmpty() ? QStringLiteral("dbo") : n;
  } catch (const SQLDMO::Error &) {
    return QStringLiteral("dbo");
  }
}

bool CheckProcedureType(int test, SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sName) {
  auto p = bObjDmo2::GetStoredProcedure(oSqlServer, sDbName, sName);
  if (!p)
    return false;
  // 64 accepts procedures of type 1, 128 those of type 1 or 2; other tests fail.
  if (test == 64)
    return p->Type() == 1;
  if (test == 128)
    return p->Type() == 1 || p->Type() == 2;
  return false;
}

QStringList DdlAdminUsers(const QString &sDbName) {
  QStringList out;
  try {
    if (!gSQLServer || sDbName.isEmpty())
      return out;
    auto d = gSQLServer->Databases().Item(sDbName);
    // Names found before an error are still returned, since the list lives outside the try.
    for (const auto &u : d->Users()) {
      if (u->Name().compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
        continue;
      if (u->IsMember(QStringLiteral("db_ddladmin")))
        out << u->Name();
    }
  } catch (const SQLDMO::Error &) {
    // The list then offers only "dbo".
  }
  return out;
}

void InstallObjectFilterOwners() {
  // Hands over the function, not a list, so that owners can be read for whichever database is
  // asked about.
  fFiltObj::SetOwnerSource(&DdlAdminUsers);
}

} // namespace bObjDmo
