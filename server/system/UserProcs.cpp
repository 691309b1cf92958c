// Database users and roles of the current database: rows of sysusers and
// sysmembers. Users have uids from 5, user-defined roles from 16400.

#include "Handlers.h"
#include "ProcSupport.h"
#include "Roles.h"

namespace septima::srv::procs {

namespace {

// A row of sysusers, the one table that holds users, roles and application roles. With isRole and
// isAppRole both false it is a user. hasAccess is kept apart from existence because guest's row
// stays in the table while its access is off.
struct Principal {
  int64_t uid = 0;
  std::string name;
  Value sid;
  bool isRole = false, isAppRole = false, hasAccess = false;
};

// Looks a name up among users, roles and application roles alike. A failed query and an absent
// name both give nullopt, so callers can't tell the two apart here.
std::optional<Principal> findPrincipal(Call &c, const std::string &name) {
  auto r = c.run("SELECT uid, name, sid, issqlrole, isapprole, hasdbaccess FROM sysusers WHERE name = @n", {{"@n", name}});
  if (!r || r->rows.empty())
    return std::nullopt;
  const auto &row = r->rows[0];
  // Filled by position: the SELECT list, the row indexes and the order of Principal's fields must
  // change together. For example issqlrole is row[3] and lands in isRole.
  return Principal{valueInt(row[0]), valueText(row[1]), row[2], valueInt(row[3]) != 0, valueInt(row[4]) != 0,
                   valueInt(row[5]) != 0};
}


int noUser(Call &c, const std::string &name) {
  return c.fail(15008, "User '" + name + "' does not exist in the current database.");
}
int noRole(Call &c, const std::string &name) {
  return c.fail(15014, "The role '" + name + "' does not exist in the current database.");
}

// Does the work of sp_grantdbaccess and sp_adduser. All checks come before the single write, so a
// refusal leaves sysusers untouched. Gives 0 on success, and userName is taken by value because an
// empty one is replaced by the login's name.
int grantAccess(Call &c, const std::string &login, std::string userName) {
  // guest has no login to look up: its row has the fixed uid 2, so granting only switches
  // hasdbaccess on. userName plays no part in this branch.
  if (iequals(login, "guest")) {
    auto g = findPrincipal(c, "guest");
    if (g && g->hasAccess)
      return c.fail(15023, "User or role 'guest' already exists in the current database.");
    if (!c.run("UPDATE sysusers SET hasdbaccess = 1, updatedate = GETDATE() WHERE uid = 2"))
      return 1;
    c.note("Granted database access to 'guest'.");
    return 0;
  }
  // A failed query ends with 1, while a query that ran and found no row is an unknown login,
  // answered with 15007. Rows with a srvid are left out, so only names without a server id count
  // as logins here.
  auto l = c.run("SELECT sid, xstatus, suid FROM master..sysxlogins WHERE srvid IS NULL AND name = @l", {{"@l", login}});
  if (!l)
    return 1;
  if (l->rows.empty())
    return c.fail(15007, "The login '" + login + "' does not exist.");
  const Value sid = l->rows[0][0];
  const int64_t xs = valueInt(l->rows[0][1]);
  const Value suid = l->rows[0][2];
  if (userName.empty())
    userName = login;
  // NT logins keep their DOMAIN\user form; other names have no backslash.
  if (userName.size() > 128 || (userName.find('\\') != std::string::npos && !(iequals(userName, login) && (xs & 4))))
    return c.fail(15006, "'" + userName + "' is not a valid name because it contains invalid characters.");
  // Users and roles share the name column, so a new user may not take a role's name either.
  if (findPrincipal(c, userName))
    return c.fail(15023, "User or role '" + userName + "' already exists in the current database.");
  // The sid ties a user to its login, and one login may have only one user per database. This
  // catches a login that already came in under another name, which the name check above can't see.
  if (c.number("SELECT 1 FROM sysusers WHERE sid = @s", {{"@s", sid}}))
    return c.fail(15063, "The login already has an account under a different user name.");
  // In xstatus, bit 4 marks an NT login and bit 8 a group. A value of 12 sets both, giving status
  // 14, isntgroup 1, isntuser 0 and issqluser 0. A value of 4 gives isntuser 1 instead, and 0
  // gives status 2 with issqluser 1.
  const bool nt = xs & 4, group = xs & 8;
  // The new uid is the highest one below 16384 plus one, so 7 is followed by 8, and roles above
  // that bound don't push user numbers up. The aggregate gives one row even when nothing matches,
  // and ISNULL then makes the uid 5. Since it builds on MAX, the uid of a dropped last user is
  // given out again.
  if (!c.run("INSERT INTO sysusers (uid, status, name, sid, createdate, updatedate, gid, hasdbaccess, islogin, isntname, "
             "isntgroup, isntuser, issqluser, isaliased, issqlrole, isapprole, suid) "
             "SELECT ISNULL(MAX(uid), 4) + 1, @st, @n, @s, GETDATE(), GETDATE(), 0, 1, 1, @nt, @g, @u, @q, 0, 0, 0, @suid "
             "FROM sysusers WHERE uid < 16384",
             {{"@st", int64_t(nt ? 14 : 2)}, {"@n", userName}, {"@s", sid}, {"@nt", int64_t(nt)}, {"@g", int64_t(group)},
              {"@u", int64_t(nt && !group)}, {"@q", int64_t(!nt)}, {"@suid", suid}}))
    return 1;
  c.note("Granted database access to '" + userName + "'.");
  return 0;
}

// Does the work of sp_revokedbaccess and sp_dropuser. Roles and application roles are answered as
// unknown users, so they can only go through their own drop procedures, which make other checks.
int revokeAccess(Call &c, const std::string &name) {
  auto u = findPrincipal(c, name);
  if (!u || u->isRole || u->isAppRole)
    return noUser(c, name);
  if (u->uid == 1)
    return c.fail(15150, "Cannot drop the 'dbo' user.");
  if (u->uid == 3)
    return c.fail(15150, "Cannot drop the user '" + u->name + "'.");
  const QueryParams p{{"@uid", u->uid}};
  // guest is switched off rather than deleted, because grantAccess later turns it on again by
  // updating the row with uid 2. Its role memberships do go.
  if (u->uid == 2) {
    if (!c.run("UPDATE sysusers SET hasdbaccess = 0 WHERE uid = 2; DELETE FROM sysmembers WHERE memberuid = 2"))
      return 1;
  } else {
    // Objects name their owner by uid. Dropping the user would leave them without one, or hand
    // them to the next user who receives the same uid.
    if (c.number("SELECT 1 FROM sysobjects WHERE uid = @uid", p))
      return c.fail(15183, "The user owns objects in the database and cannot be dropped.");
    // altuid is the uid of a role's owner, as sp_addrole writes it, and has to keep pointing at an
    // existing row.
    if (c.number("SELECT 1 FROM sysusers WHERE altuid = @uid AND issqlrole = 1", p))
      return c.fail(15184, "The user owns roles in the database and cannot be dropped.");
    // Memberships and permissions are also keyed by uid and must go with the user. If they stayed,
    // a later user given this uid by grantAccess would inherit them.
    if (!c.run("DELETE FROM sysmembers WHERE memberuid = @uid; DELETE FROM sysprotects WHERE uid = @uid; "
               "DELETE FROM sysusers WHERE uid = @uid",
               p))
      return 1;
  }
  c.note("User has been dropped from current database.");
  return 0;
}

// Adds or drops one membership for sp_addrolemember, sp_droprolemember and sp_adduser. The
// caller's right is settled before the member is looked up, so a refused caller gets the same
// answer whether or not that member exists.
int changeRoleMember(Call &c, const std::string &roleName, const std::string &memberName, bool add) {
  auto role = findPrincipal(c, roleName);
  // Application roles have isRole false and so end here as well: they can't be given members.
  if (!role || !role->isRole)
    return noRole(c, roleName);
  // public has uid 0 and holds everyone without rows in sysmembers, so there is nothing to add or
  // drop.
  if (role->uid == 0)
    return c.fail(15405, "Cannot use the reserved user or role name 'public'.");
  // Fixed roles are db_owner's to fill; user roles also db_securityadmin's and their owner's.
  bool allowed = c.isDbMember("db_owner") || (!roles::isFixedRole(role->uid) && c.isDbMember("db_securityadmin"));
  // The owner is looked up only when the role tests have failed and the role is user-defined.
  // USER_ID() is the caller's, since the batch runs on the caller's session.
  if (!allowed && !roles::isFixedRole(role->uid))
    allowed = c.number("SELECT 1 FROM sysusers WHERE uid = @r AND altuid = USER_ID()", {{"@r", role->uid}}).has_value();
  if (!allowed)
    return c.denied();
  auto m = findPrincipal(c, memberName);
  // A role may be a member of another role. It is exempt from the access test because sp_addrole
  // stores hasdbaccess 0 for roles. A user with its access off, such as a disabled guest, counts
  // as absent.
  if (!m || m->isAppRole || (!m->isRole && !m->hasAccess))
    return c.fail(15410, "User or role '" + memberName + "' does not exist in this database.");
  // uid 1 is dbo and uid 0 is public; neither can be put into a role or taken out of one.
  if (m->uid == 1 || m->uid == 0)
    return c.fail(15405, "Cannot use the reserved user or role name '" + m->name + "'.");
  if (m->uid == role->uid)
    return c.fail(15411, "Cannot make a role a member of itself.");
  const QueryParams p{{"@m", m->uid}, {"@r", role->uid}};
  if (add) {
    // The INSERT runs only when the membership isn't there yet, so adding a member twice succeeds
    // and keeps a single row. Only a failed INSERT leads to the return of 1.
    if (!c.number("SELECT 1 FROM sysmembers WHERE memberuid = @m AND groupuid = @r", p) &&
        !c.run("INSERT INTO sysmembers (memberuid, groupuid) VALUES (@m, @r)", p))
      return 1;
    c.note("'" + m->name + "' added to role '" + role->name + "'.");
  } else {
    if (!c.run("DELETE FROM sysmembers WHERE memberuid = @m AND groupuid = @r", p))
      return 1;
    c.note("'" + m->name + "' dropped from role '" + role->name + "'.");
  }
  return 0;
}

} // namespace

int spGrantDbAccess(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_grantdbaccess"};
  const std::string name = argText(a, 1).value_or("");
  int rc = grantAccess(c, argText(a, 0).value_or(""), name);
  // The OUTPUT argument is set only after success and receives the name the user really got. With
  // login 'anna' and no name given, that is 'anna', matching the fallback in grantAccess.
  if (rc == 0 && a.size() > 1 && a[1].output)
    ctx.setOutput(1, name.empty() ? Value(argText(a, 0).value_or("")) : Value(name));
  return rc;
}

int spRevokeDbAccess(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_revokedbaccess"};
  return revokeAccess(c, argText(a, 0).value_or(""));
}

// Grants access and then, if a group is named, adds the new user to it.
int spAddUser(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_adduser"};
  const std::string login = argText(a, 0).value_or("");
  const std::string user = argText(a, 1).value_or(login);
  auto group = argText(a, 2);
  // The group is checked before anything is written, so a misspelled one doesn't leave a user
  // behind without its role.
  if (group) {
    auto g = findPrincipal(c, *group);
    if (!g || !g->isRole)
      return noRole(c, *group);
  }
  // Access has to come first: changeRoleMember looks the user up in sysusers and accepts it only
  // with hasdbaccess set.
  if (int rc = grantAccess(c, login, user))
    return rc;
  // public needs no membership row, and changeRoleMember would refuse it with 15405, so naming it
  // counts as done.
  if (group && !iequals(*group, "public"))
    return changeRoleMember(c, *group, user, true);
  return 0;
}

int spDropUser(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_dropuser"};
  return revokeAccess(c, argText(a, 0).value_or(""));
}

// Creates a user-defined role owned by dbo unless another owner is named.
int spAddRole(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_addrole"};
  const std::string name = argText(a, 0).value_or("");
  const std::string owner = argText(a, 1).value_or("dbo");
  if (name.empty() || name.size() > 128 || name.find('\\') != std::string::npos)
    return c.fail(15006, "'" + name + "' is not a valid name because it contains invalid characters.");
  if (findPrincipal(c, name))
    return c.fail(15023, "User or role '" + name + "' already exists in the current database.");
  auto o = findPrincipal(c, owner);
  // The owner may be a user with access or another role, but not an application role.
  if (!o || o->isAppRole || (!o->isRole && !o->hasAccess))
    return c.fail(15410, "User or role '" + owner + "' does not exist in this database.");
  // Numbers run from 16400: with no such row yet ISNULL gives 16399 + 1, and after 16402 comes
  // 16403. gid repeats the uid, so both expressions must stay the same. altuid keeps the owner,
  // which changeRoleMember and revokeAccess read.
  if (!c.run("INSERT INTO sysusers (uid, status, name, sid, createdate, updatedate, altuid, gid, hasdbaccess, islogin, "
             "isntname, isntgroup, isntuser, issqluser, isaliased, issqlrole, isapprole) "
             "SELECT ISNULL(MAX(uid), 16399) + 1, 0, @n, NULL, GETDATE(), GETDATE(), @o, ISNULL(MAX(uid), 16399) + 1, "
             "0, 0, 0, 0, 0, 0, 0, 1, 0 FROM sysusers WHERE uid >= 16400",
             {{"@n", name}, {"@o", o->uid}}))
    return 1;
  c.note("New role added.");
  return 0;
}

// Drops a user-defined role, which must be empty and own no objects.
int spDropRole(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_droprole"};
  const std::string name = argText(a, 0).value_or("");
  auto r = findPrincipal(c, name);
  if (!r || !r->isRole)
    return noRole(c, name);
  if (roles::isFixedRole(r->uid))
    return c.fail(15142, "Cannot drop the role '" + r->name + "'.");
  const QueryParams p{{"@r", r->uid}};
  // Members are never removed silently; the caller has to take them out first with
  // sp_droprolemember.
  if (c.number("SELECT 1 FROM sysmembers WHERE groupuid = @r", p))
    return c.fail(15144, "The role has members. It must be empty before it can be dropped.");
  if (c.number("SELECT 1 FROM sysobjects WHERE uid = @r", p))
    return c.fail(15138, "The role owns objects in the database and cannot be dropped.");
  // The memberships removed here are the role's own in other roles, as it has no members left by
  // now. Its uid can be given out again by MAX + 1, so rows that name it must not survive.
  if (!c.run("DELETE FROM sysmembers WHERE memberuid = @r; DELETE FROM sysprotects WHERE uid = @r; "
             "DELETE FROM sysusers WHERE uid = @r",
             p))
    return 1;
  c.note("Role dropped.");
  return 0;
}

// Application roles: a role without members, entered with a password. The
// password is kept hashed, as logins' are.
int spAddAppRole(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_addapprole"};
  const std::string name = argText(a, 0).value_or("");
  auto pwd = argText(a, 1);
  if (name.empty() || name.size() > 128 || name.find('\\') != std::string::npos)
    return c.fail(15006, "'" + name + "' is not a valid name because it contains invalid characters.");
  if (!pwd)
    return c.fail(201, "Procedure 'sp_addapprole' expects parameter '@password', which was not supplied.");
  if (findPrincipal(c, name))
    return c.fail(15023, "User or role '" + name + "' already exists in the current database.");
  // An empty hash means that none could be made. It is refused before the INSERT, so no role is
  // stored without a password hash.
  const std::string stored = ctx.hashPassword(*pwd);
  if (stored.empty())
    return c.denied();
  // The uid comes from the same series as user roles, so the two kinds can't collide. issqlrole 0
  // with isapprole 1 is what keeps the role out of membership changes. The hash is bound as bytes,
  // not as text, and dbo (altuid 1) is the owner.
  if (!c.run("INSERT INTO sysusers (uid, status, name, sid, createdate, updatedate, altuid, password, gid, hasdbaccess, "
             "islogin, isntname, isntgroup, isntuser, issqluser, isaliased, issqlrole, isapprole) "
             "SELECT ISNULL(MAX(uid), 16399) + 1, 0, @n, NULL, GETDATE(), GETDATE(), 1, @pw, ISNULL(MAX(uid), 16399) + 1, "
             "0, 0, 0, 0, 0, 0, 0, 0, 1 FROM sysusers WHERE uid >= 16400",
             {{"@n", name}, {"@pw", Bytes(stored.begin(), stored.end())}}))
    return 1;
  c.note("New application role added.");
  return 0;
}

// Unlike sp_droprole this neither checks nor clears sysmembers: changeRoleMember refuses an
// application role both as the role and as the member.
int spDropAppRole(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_dropapprole"};
  const std::string name = argText(a, 0).value_or("");
  auto r = findPrincipal(c, name);
  if (!r || !r->isAppRole)
    return c.fail(15014, "The role '" + name + "' does not exist in the current database.");
  const QueryParams p{{"@r", r->uid}};
  if (c.number("SELECT 1 FROM sysobjects WHERE uid = @r", p))
    return c.fail(15138, "The role owns objects in the database and cannot be dropped.");
  if (!c.run("DELETE FROM sysprotects WHERE uid = @r; DELETE FROM sysusers WHERE uid = @r", p))
    return 1;
  c.note("Application role dropped.");
  return 0;
}

// Replaces the hash in place, so the role keeps its uid and with it its permissions. Success sends
// no message.
int spSetAppRolePassword(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_setapprolepassword"};
  const std::string name = argText(a, 0).value_or("");
  auto r = findPrincipal(c, name);
  if (!r || !r->isAppRole)
    return c.fail(15014, "The role '" + name + "' does not exist in the current database.");
  const std::string stored = ctx.hashPassword(argText(a, 1).value_or(""));
  if (stored.empty())
    return c.denied();
  if (!c.run("UPDATE sysusers SET password = @pw, updatedate = GETDATE() WHERE uid = @r",
             {{"@pw", Bytes(stored.begin(), stored.end())}, {"@r", r->uid}}))
    return 1;
  return 0;
}

int spSetAppRole(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_setapprole"};
  const std::string name = argText(a, 0).value_or("");
  auto r = findPrincipal(c, name);
  // findPrincipal doesn't fetch the password, so it is read separately, and only for an
  // application role. In every other case stored is empty and so is hash.
  auto stored = r && r->isAppRole ? c.run("SELECT password FROM sysusers WHERE uid = @r", {{"@r", r->uid}}) : std::nullopt;
  const std::string hash = stored && !stored->rows.empty() ? valueText(stored->rows[0][0]) : std::string();
  // one answer for an unknown role and a wrong password
  if (!r || !r->isAppRole || !ctx.checkPassword(argText(a, 1).value_or(""), hash))
    return c.fail(15371, "Could not activate application role '" + name + "'. The password or the role name is not valid.");
  // From here on the session has only the role's permissions in this database. Reads of sysusers
  // therefore belong before this call; the message below uses the name already fetched.
  ctx.activateAppRole(int(r->uid));
  c.note("The application role '" + r->name + "' is now active.");
  return 0;
}

// The role is the first argument and the member the second, as in sp_droprolemember; the checks
// are in changeRoleMember.
int spAddRoleMember(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_addrolemember"};
  return changeRoleMember(c, argText(a, 0).value_or(""), argText(a, 1).value_or(""), true);
}

int spDropRoleMember(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_droprolemember"};
  return changeRoleMember(c, argText(a, 0).value_or(""), argText(a, 1).value_or(""), false);
}

// A role's name lists its members, a user's name lists that user, and no name lists all users with
// access. The result sets for roles and users have different columns.
int spHelpUser(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpuser"};
  auto name = argText(a, 0);
  if (name) {
    auto p = findPrincipal(c, *name);
    if (!p)
      return c.fail(15198, "The name supplied (" + *name + ") is not a user, role, or aliased login.");
    if (p->isRole) {
      // The LEFT JOINs keep a role without members visible as one row with NULL as user. execute
      // gives the first error's number, turned here into the return code 1, or 0 when there was
      // none.
      return ctx.execute("SELECT r.name AS Group_Name, r.uid AS Group_id, u.name AS Users_in_group, u.uid AS Userid "
                         "FROM sysusers r LEFT JOIN sysmembers m ON m.groupuid = r.uid "
                         "LEFT JOIN sysusers u ON u.uid = m.memberuid WHERE r.uid = @r ORDER BY u.name",
                         {{"@r", p->uid}}, sink) ? 1 : 0;
    }
  }
  // One row per user and role held; users in no role show public.
  return ctx.execute(
             "SELECT u.name AS UserName, ISNULL(r.name, 'public') AS GroupName, l.name AS LoginName, "
             "d.name AS DefDBName, u.uid AS UserID, u.sid AS SID "
             "FROM sysusers u LEFT JOIN sysmembers m ON m.memberuid = u.uid "
             "LEFT JOIN sysusers r ON r.uid = m.groupuid "
             "LEFT JOIN master..sysxlogins l ON l.sid = u.sid AND l.srvid IS NULL "
             "LEFT JOIN master..sysdatabases d ON d.dbid = l.dbid "
             "WHERE u.issqlrole = 0 AND u.isapprole = 0 AND (u.hasdbaccess = 1 OR u.isaliased = 1) "
             "AND (@n IS NULL OR u.name = @n) ORDER BY u.name, r.name",
             {{"@n", name ? Value(*name) : Value(Null{})}}, sink)
             ? 1
             : 0;
}

// Lists roles and application roles together, told apart by the IsAppRole column. A name is
// checked first, so that an unknown one gives an error rather than an empty result.
int spHelpRole(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helprole"};
  auto name = argText(a, 0);
  if (name) {
    auto p = findPrincipal(c, *name);
    if (!p || (!p->isRole && !p->isAppRole))
      return c.fail(15409, "'" + *name + "' is not a role.");
  }
  // A NULL @n switches the name filter off, so one statement serves both forms. Ordering by uid
  // puts public, with uid 0, first.
  return ctx.execute("SELECT name AS RoleName, uid AS RoleId, isapprole AS IsAppRole FROM sysusers "
                     "WHERE (issqlrole = 1 OR isapprole = 1) AND (@n IS NULL OR name = @n) ORDER BY uid",
                     {{"@n", name ? Value(*name) : Value(Null{})}}, sink)
             ? 1
             : 0;
}

// Application roles are refused because they can't have members. The inner joins mean that a role
// without members gives no row, unlike in sp_helpuser.
int spHelpRoleMember(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helprolemember"};
  auto name = argText(a, 0);
  if (name) {
    auto p = findPrincipal(c, *name);
    if (!p || !p->isRole)
      return c.fail(15409, "'" + *name + "' is not a role.");
  }
  return ctx.execute("SELECT r.name AS DbRole, u.name AS MemberName, u.sid AS MemberSID FROM sysmembers m "
                     "JOIN sysusers r ON r.uid = m.groupuid JOIN sysusers u ON u.uid = m.memberuid "
                     "WHERE (@n IS NULL OR r.name = @n) ORDER BY r.name, u.name",
                     {{"@n", name ? Value(*name) : Value(Null{})}}, sink)
             ? 1
             : 0;
}

// Report lists users whose login is missing, Update_One ties one user to a named login, and
// Auto_Fix ties orphans to logins of the same name. Only sid, suid and updatedate change, so a
// user keeps its uid, roles and permissions.
int spChangeUsersLogin(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_change_users_login"};
  const std::string action = argText(a, 0).value_or("");
  auto user = argText(a, 1);
  auto login = argText(a, 2);
  // An orphan is an SQL user whose sid belongs to no login of this server, as happens after a
  // database is restored from another one. The uid bounds leave out the built-in users up to 3 and
  // the roles. The text starts at FROM so that Report and Auto_Fix can each add their own columns,
  // filter and order.
  static const char *kOrphans = "FROM sysusers u WHERE u.issqluser = 1 AND u.uid > 3 AND u.uid < 16384 AND u.sid IS NOT NULL "
                                "AND NOT EXISTS (SELECT 1 FROM master..sysxlogins l WHERE l.sid = u.sid AND l.srvid IS NULL)";
  if (iequals(action, "Report"))
    return ctx.execute(std::string("SELECT u.name AS UserName, u.sid AS UserSID ") + kOrphans + " ORDER BY u.name", {},
                       sink)
               ? 1
               : 0;
  if (!iequals(action, "Update_One") && !iequals(action, "Auto_Fix"))
    return c.fail(15286, "Terminating this procedure. The Action '" + action +
                             "' is unknown. Use 'Report', 'Update_One', or 'Auto_Fix'.");
  // Report has already returned by now, so this test applies only to the two actions that write.
  if (!c.isDbMember("db_owner"))
    return c.denied();
  if (iequals(action, "Update_One")) {
    if (!user || !login)
      return c.fail(15290, "Terminating this procedure. The Action 'Update_One' needs a user and a login name.");
    auto u = findPrincipal(c, *user);
    if (!u || u->isRole || u->isAppRole || u->uid <= 3)
      return c.fail(15291, "Terminating this procedure. The User name '" + *user + "' is absent or invalid.");
    // Bit 4 must be clear: only a standard login can be tied to a user this way, not an NT one.
    auto sid = c.run("SELECT sid FROM master..sysxlogins WHERE srvid IS NULL AND name = @l AND (xstatus & 4) = 0",
                     {{"@l", *login}});
    if (!sid)
      return 1;
    if (sid->rows.empty())
      return c.fail(15291, "Terminating this procedure. The Login name '" + *login + "' is absent or invalid.");
    // The user itself is left out of the search, so repeating the call with the same login
    // succeeds instead of failing with 15063.
    if (c.number("SELECT 1 FROM sysusers WHERE sid = @s AND uid <> @u", {{"@s", sid->rows[0][0]}, {"@u", u->uid}}))
      return c.fail(15063, "The login already has an account under a different user name.");
    // sid and suid both identify the login, so they are taken from the same sysxlogins row and
    // written together.
    if (!c.run("UPDATE sysusers SET sid = @s, suid = (SELECT suid FROM master..sysxlogins WHERE sid = @s AND srvid IS NULL), "
               "updatedate = GETDATE() WHERE uid = @u",
               {{"@s", sid->rows[0][0]}, {"@u", u->uid}}))
      return 1;
    return 0;
  }
  // Auto_Fix: orphans whose name is a standard login's (and that login has no user here yet).
  auto orphans = c.run(std::string("SELECT u.uid, u.name ") + kOrphans +
                       " AND (@n IS NULL OR u.name = @n) ORDER BY u.name",
                       {{"@n", user ? Value(*user) : Value(Null{})}});
  if (!orphans)
    return 1;
  int fixed = 0;
  for (const auto &row : orphans->rows) {
    // Asked anew for each orphan, so it sees the updates of earlier rounds. If login 'anna' is
    // already tied to another user here, orphan 'anna' finds no row and is passed over.
    auto sid = c.run("SELECT l.sid FROM master..sysxlogins l WHERE l.srvid IS NULL AND l.name = @n AND (l.xstatus & 4) = 0 "
                     "AND NOT EXISTS (SELECT 1 FROM sysusers u WHERE u.sid = l.sid)",
                     {{"@n", row[1]}});
    if (!sid)
      return 1;
    if (sid->rows.empty())
      continue;
    if (!c.run("UPDATE sysusers SET sid = @s, suid = (SELECT suid FROM master..sysxlogins WHERE sid = @s AND srvid IS NULL), "
               "updatedate = GETDATE() WHERE uid = @u", {{"@s", sid->rows[0][0]}, {"@u", row[0]}}))
      return 1;
    // Counts only users really tied to a login: three orphans of which one has no matching login
    // give 2.
    ++fixed;
  }
  c.note("The number of orphaned users fixed by updating users was " + std::to_string(fixed) + ".");
  return 0;
}

int spChangeDbOwner(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_changedbowner"};
  const std::string db = ctx.currentDatabase();
  // The database is always the current one; there is no argument to name another.
  if (iequals(db, "master") || iequals(db, "model") || iequals(db, "tempdb"))
    return c.fail(15109, "Cannot change the owner of the master, model, or tempdb database.");
  const std::string login = argText(a, 0).value_or("");
  // Bit 8 must be clear, so a group can't own a database; a single NT login can. A group's name is
  // answered like an unknown login.
  auto l = c.run("SELECT sid FROM master..sysxlogins WHERE srvid IS NULL AND name = @l AND (xstatus & 8) = 0", {{"@l", login}});
  if (!l)
    return 1;
  if (l->rows.empty())
    return c.fail(15007, "The login '" + login + "' does not exist.");
  const Value sid = l->rows[0][0];
  // dbo's own row (uid 1) is left out, so naming the present owner again is accepted. Any other
  // user with this sid would leave the login with two users in the database.
  if (c.number("SELECT 1 FROM sysusers WHERE sid = @s AND uid <> 1", {{"@s", sid}}))
    return c.fail(15110, "The proposed new database owner is already a user in the database.");
  // The owner is recorded twice, in master's sysdatabases and in the database's dbo row, and the
  // two must agree. That is why both are updated in one batch.
  if (!c.run("UPDATE master..sysdatabases SET sid = @s WHERE name = @d; "
             "UPDATE sysusers SET sid = @s, suid = (SELECT suid FROM master..sysxlogins WHERE sid = @s AND srvid IS NULL), "
             "updatedate = GETDATE() WHERE uid = 1",
             {{"@s", sid}, {"@d", db}}))
    return 1;
  c.note("Database owner changed.");
  return 0;
}

} // namespace septima::srv::procs
