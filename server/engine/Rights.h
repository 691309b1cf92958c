#pragma once
// The one place that says what the caller of a session may do. For a
// session it answers who the login is at the server (sysadmin, its fixed
// server roles) and, in each database, which user it is (dbo for sysadmin,
// its own user, else guest where guest may come in), the closure of that
// user's roles (roles of roles included, and public), whether it is dbo or
// db_owner, whether it owns the database, and what sysprotects grants and
// denies it. Every check of a right asks here: statement and object
// permissions, GRANT/DENY/REVOKE, RECONFIGURE, BACKUP, DBCC, the procedures'
// declared rights, PERMISSIONS(), IS_MEMBER() and IS_SRVROLEMEMBER().
//
// Answers are kept for the statement under way: the execution context
// forgets them when the next statement starts (a procedure's body is
// statements too, so a role granted by one is seen by the next).

#include "Internal.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

class SessionImpl;

// A set of colids; 0 stands for every column.
using ColSet = std::set<int>;

// An object permissions are checked on.
struct PermTarget {
  int id = 0, ownerUid = 0;
  std::string xtype;   // U, S, V, P, X (trimmed)
  ColSet columns;      // every colid of a table or view (column actions)
};

class Rights {
public:
  explicit Rights(SessionImpl &s) : s_(s) {}
  void forget();

  // ---- the server
  bool sysadmin() const;
  // A fixed server role (by its sysxlogins.xstatus bit or its name); sysadmin holds every one.
  bool serverRole(int bit);
  bool serverRole(std::string_view name);
  // The role bits of a login's xstatus (sysadmin: all of them); nullopt when there is no such login.
  std::optional<int> serverRolesOf(std::string_view login);

  // ---- one database, by dbid
  // The caller's user: dbo for sysadmin, its own user with access, else
  // guest where guest has access; -1 when it has none.
  int userId(int dbid);
  bool hasAccess(int dbid) { return userId(dbid) >= 0; }
  // The user, every role it belongs to (through roles too) and public; empty without access.
  const std::set<int> &principals(int dbid);
  // The same for any user or role of the database (a grantor named by AS).
  std::set<int> principalsOf(int dbid, int uid);
  // Membership of a role (sysadmin: of every role).
  bool inRole(int dbid, int roleUid);
  // By name: nullopt when the database has no such role.
  std::optional<bool> inRole(int dbid, std::string_view role);
  // sysadmin, dbo or a member of db_owner: every right in the database.
  bool dbOwner(int dbid);
  // dbOwner, or the login the database belongs to (sysdatabases.sid).
  bool ownsDatabase(int dbid);

  // ---- permissions (sysprotects)
  // A statement permission (roles::kCreateTable, kBackupLog, ...): held by
  // db_owner, by db_ddladmin for the CREATE ones and db_backupoperator for
  // the BACKUP ones; CREATE DATABASE by dbcreator; else granted and not
  // denied to the caller's principals.
  bool statementPermitted(int dbid, int action);
  // A permission on an object; need: the colids of a column action ({0}:
  // every column). Deny wins over every grant.
  bool objectPermitted(int dbid, const PermTarget &o, int action, const ColSet &need);
  // Whether the caller may pass that permission on (GRANT, WITH GRANT OPTION).
  bool grantable(int dbid, const PermTarget &o, int action, const ColSet &need);
  // db_securityadmin, db_owner and above: may grant and revoke anything.
  bool securityAdmin(int dbid);
  // The sysprotects rows of a set of principals for (id, action): (protecttype, columns).
  std::vector<std::pair<int, ColSet>> protects(int dbid, const std::set<int> &who, int id, int action);

  static bool columnAction(int action);
  static ColSet bitmapSet(const std::string &hex);
  static bool coversAll(const ColSet &have, const ColSet &need, const ColSet &all);
  static bool touches(const ColSet &have, const ColSet &need);

private:
  struct InDatabase {
    int uid = -1;
    std::set<int> who;
  };
  InDatabase &in(int dbid);
  SessionImpl &s_;
  std::optional<int> serverBits_;
  std::map<int, InDatabase> databases_;
  std::map<int, bool> owns_;
};

} // namespace septima::srv
