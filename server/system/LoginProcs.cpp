// Logins and fixed server roles: rows of master..sysxlogins, whose xstatus
// bits are 1 deny, 2 access, 4 NT name, 8 NT group, 16 sysadmin ... 1024 dbcreator.

#include "Handlers.h"
#include "HostAccounts.h"
#include "ProcSupport.h"
#include "Roles.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace septima::srv::procs {

namespace {

// A login's server user id is never handed out twice: the users of a login
// that went keep its id, and a later login must not take them over. The
// highest id given is kept beside the logins, which may lose their top row.
std::optional<int64_t> nextSuid(Call &c) {
  // ISNULL turns an empty table into 0, so no number here means that the query failed.
  auto top = c.number("SELECT ISNULL(MAX(suid), 0) FROM master..sysxlogins");
  if (!top)
    return std::nullopt;
  int64_t given = 0;
  // A setting that is absent counts as 0, which leaves the top row of the table to decide.
  const auto &settings = c.ctx.settings();
  if (auto it = settings.find("last_login_suid"); it != settings.end())
    given = std::strtoll(it->second.c_str(), nullptr, 10);
  // The larger of the two wins: with 12 as the top row and 15 as the highest id given, the next is
  // 16, although 13 to 15 are no longer in the table.
  int64_t next = std::max(*top, given) + 1;
  if (next > 32767) // the id is a smallint: past it, the old rule
    next = *top + 1;
  // The id is recorded before the caller inserts its row. If that insert fails, the number is
  // skipped, not reused. After the fallback above, the lower number is recorded too, so counting
  // goes on from there.
  c.ctx.writeSetting("last_login_suid", std::to_string(next));
  return next;
}

using roles::ServerRole;

// Role names match without regard to case. The result points into the list serverRoles() returns,
// so that list must outlive the pointer; null means there is no such role.
const ServerRole *findServerRole(std::string_view name) {
  for (const auto &r : roles::serverRoles())
    if (iequals(r.name, name))
      return &r;
  return nullptr;
}

// The part of a sysxlogins row that the procedures here need to decide and to address their
// updates.
struct Login {
  std::string name;
  // Ties the login to database owners and database users, which carry the same sid. It stays empty
  // when the column holds no binary value.
  Bytes sid;
  int64_t xstatus = 0;
  // The stored hash, not the password itself; it is only handed to checkPassword.
  std::string password;
};

// Looks at rows whose srvid is NULL and ignores the others. A failed query and a missing login
// both come back as nullopt. The name returned is the stored one, and callers use it in their
// updates and messages in place of what was typed.
std::optional<Login> findLogin(Call &c, const std::string &name) {
  auto r = c.run("SELECT name, sid, xstatus, password FROM master..sysxlogins WHERE srvid IS NULL AND name = @l",
                 {{"@l", name}});
  if (!r || r->rows.empty())
    return std::nullopt;
  Login l;
  l.name = valueText(r->rows[0][0]);
  if (auto b = std::get_if<Bytes>(&r->rows[0][1]))
    l.sid = *b;
  l.xstatus = valueInt(r->rows[0][2]);
  l.password = valueText(r->rows[0][3]);
  return l;
}

// Makes 16 random bytes, the same length spAddLogin demands of a supplied @sid. Each byte keeps
// the low 8 bits of one draw.
Bytes newSid() {
  std::random_device rd;
  Bytes b(16);
  for (auto &x : b)
    x = uint8_t(rd());
  return b;
}

bool validNtName(std::string_view n) {
  auto slash = n.find('\\');
  return slash != std::string_view::npos && slash > 0 && slash + 1 < n.size() &&
         n.find('\\', slash + 1) == std::string_view::npos;
}

// Compares with the caller's login name without regard to case. It looks at the typed name only,
// so it works before the login has been looked up.
bool isSelf(Call &c, const std::string &login) { return iequals(c.ctx.loginName(), login); }

int badLogin(Call &c, const std::string &name) { return c.fail(15007, "The login '" + name + "' does not exist."); }

// Gives nullopt when no database has the name, which callers report as error 15010.
std::optional<int64_t> databaseId(Call &c, const std::string &name) {
  return c.number("SELECT dbid FROM master..sysdatabases WHERE name = @d", {{"@d", name}});
}

// Accepts a language's name or its alias but returns the name, so that is what gets stored with
// the login.
std::optional<std::string> languageName(Call &c, const std::string &name) {
  return c.text("SELECT name FROM master..syslanguages WHERE name = @n OR alias = @n", {{"@n", name}});
}

} // namespace

// Creates a login that signs in with a password. All arguments are checked before an id is taken,
// so a refused call does not use one up.
int spAddLogin(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_addlogin"};
  // A backslash marks an NT name, and those logins come in through sp_grantlogin. Refusing it here
  // keeps the two kinds of name apart.
  auto name = argText(a, 0);
  if (!name || name->empty() || name->find('\\') != std::string::npos)
    return c.fail(15006, "'" + name.value_or("") + "' is not a valid name because it contains invalid characters.");
  if (name->size() > 128)
    return c.fail(15043, "You must specify a login name of at most 128 characters.");
  const std::string pwd = argText(a, 1).value_or("");
  const std::string db = argText(a, 2).value_or("master");
  auto lang = argText(a, 3);
  if (findLogin(c, *name))
    return c.fail(15025, "The login '" + *name + "' already exists.");
  // The table stores the database's id, so the name is resolved now and an unknown one stops the
  // call.
  auto dbid = databaseId(c, db);
  if (!dbid)
    return c.fail(15010, "The database '" + db + "' does not exist.");
  std::string language = "us_english";
  if (lang) {
    auto l = languageName(c, *lang);
    if (!l)
      return c.fail(15033, "'" + *lang + "' is not a valid official language name.");
    language = *l;
  }
  // The random sid stands unless the caller supplies one. A default or NULL @sid counts as not
  // supplied.
  Bytes sid = newSid();
  if (a.size() > 4 && !a[4].isDefault && !isNull(a[4].value)) {
    // A value of another type or length is refused before it is used as a key.
    auto b = std::get_if<Bytes>(&a[4].value);
    if (!b || b->size() != 16)
      return c.fail(15419, "Supplied parameter @sid should be binary(16).");
    sid = *b;
    // Two logins with one sid would share database ownership and database users, since both are
    // matched by sid.
    if (c.number("SELECT 1 FROM master..sysxlogins WHERE sid = @s", {{"@s", sid}}))
      return c.fail(15433, "Supplied parameter @sid is in use.");
  }
  // A scripted login brings its stored hash; anything else is hashed here.
  const bool skip = iequals(argText(a, 5).value_or(""), "skip_encryption");
  // Both conditions must hold for the text to be stored as it is. With skip_encryption but without
  // the hash prefix, the text is hashed like any other password, so plain text is not stored.
  std::string stored = skip && pwd.rfind("pbkdf2-sha256$", 0) == 0 ? pwd : ctx.hashPassword(pwd);
  // An empty result from hashPassword is taken as a refusal, and nothing is stored.
  if (stored.empty())
    return c.fail(15247, "User does not have permission to perform this action.");
  const auto suid = nextSuid(c);
  if (!suid)
    return 1;
  // An xstatus of 2 means access only: no NT bits and no server role. The hash goes in as bytes,
  // not as text.
  if (!c.run("INSERT INTO master..sysxlogins (srvid, sid, xstatus, xdate1, xdate2, name, password, dbid, language, suid) "
             "VALUES (NULL, @sid, 2, GETDATE(), GETDATE(), @l, @pw, @db, @lang, @suid)",
             {{"@sid", sid}, {"@l", *name}, {"@pw", Bytes(stored.begin(), stored.end())}, {"@db", *dbid},
              {"@lang", language}, {"@suid", *suid}}))
    return 1;
  c.note("New login created.");
  return 0;
}

// Removes a password login once nothing refers to its sid. The checks run before the delete,
// because owners and users are tied to the login by sid alone.
int spDropLogin(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_droplogin"};
  const std::string name = argText(a, 0).value_or("");
  // NT logins have bit 4 set and are answered as if they did not exist; sp_revokelogin removes
  // those.
  auto l = findLogin(c, name);
  if (!l || (l->xstatus & 4))
    return badLogin(c, name);
  if (iequals(l->name, "sa"))
    return c.fail(15405, "Cannot use the reserved user or role name 'sa'.");
  // A database owned by the login would be left with a sid that no login has.
  if (c.number("SELECT 1 FROM master..sysdatabases WHERE sid = @s", {{"@s", l->sid}}))
    return c.fail(15174, "Login '" + l->name +
                             "' owns one or more database(s). Change the owner of the database(s) before dropping the login.");
  // Users live in each database's own sysusers, so the databases are searched one by one.
  auto dbs = c.run("SELECT name FROM master..sysdatabases ORDER BY dbid");
  if (!dbs)
    return 1;
  for (const auto &row : dbs->rows) {
    // The database name becomes part of the statement and cannot be a parameter, hence quoteName.
    // An error in one database is passed over and the search goes on with the next.
    auto q = ctx.query("SELECT 1 FROM " + quoteName(valueText(row[0])) + "..sysusers WHERE sid = @s", {{"@s", l->sid}});
    if (!q.error && !q.rows.empty())
      return c.fail(15175, "Login '" + l->name +
                               "' is aliased or mapped to a user in one or more database(s). Drop the user or alias before "
                               "dropping the login.");
  }
  if (!c.run("DELETE FROM master..sysxlogins WHERE srvid IS NULL AND name = @l", {{"@l", l->name}}))
    return 1;
  c.note("Login dropped.");
  return 0;
}

// Changes the password of the caller or, for a sysadmin, of another login. Rights are checked
// before the lookup, so a caller without them gets the same answer whether or not the login
// exists.
int spPassword(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_password"};
  // Kept optional, because the check further down treats a NULL old password differently from an
  // empty one.
  auto oldPwd = argText(a, 0);
  const std::string newPwd = argText(a, 1).value_or("");
  const std::string name = argText(a, 2).value_or(ctx.loginName());
  const bool self = isSelf(c, name);
  // Another login's password is a sysadmin's to set.
  if (!self && !ctx.isSysadmin())
    return c.denied();
  // An NT login has no password stored here, so it is answered as unknown.
  auto l = findLogin(c, name);
  if (!l || (l->xstatus & 4))
    return badLogin(c, name);
  // Only a sysadmin may set a password without knowing the old one (a NULL
  // old password); an old password given must be right, whoever gives it.
  if ((oldPwd || !ctx.isSysadmin()) && !ctx.checkPassword(oldPwd.value_or(""), l->password))
    return c.fail(15211, "Old (current) password incorrect for user. The password was not changed.");
  // The new hash is made only after the old password has been accepted. An empty hash counts as a
  // refusal and leaves the row as it was.
  const std::string stored = ctx.hashPassword(newPwd);
  if (stored.empty())
    return c.denied();
  if (!c.run("UPDATE master..sysxlogins SET password = @pw, xdate2 = GETDATE() WHERE srvid IS NULL AND name = @l",
             {{"@pw", Bytes(stored.begin(), stored.end())}, {"@l", l->name}}))
    return 1;
  c.note("Password changed.");
  return 0;
}

// Sets the database recorded for a login. Callers may change their own; for another login they
// must be in securityadmin. NT logins are accepted here, unlike in spPassword.
int spDefaultDb(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_defaultdb"};
  const std::string name = argText(a, 0).value_or("");
  const std::string db = argText(a, 1).value_or("");
  if (!isSelf(c, name) && !ctx.isServerRoleMember("securityadmin"))
    return c.denied();
  auto l = findLogin(c, name);
  if (!l)
    return badLogin(c, name);
  // A missing database argument becomes an empty name, which goes through the same lookup as any
  // other.
  auto dbid = databaseId(c, db);
  if (!dbid)
    return c.fail(15010, "The database '" + db + "' does not exist.");
  if (!c.run("UPDATE master..sysxlogins SET dbid = @db, xdate2 = GETDATE() WHERE srvid IS NULL AND name = @l",
             {{"@db", *dbid}, {"@l", l->name}}))
    return 1;
  c.note("Default database changed.");
  return 0;
}

// Follows the same rights and steps as spDefaultDb, with the language in place of the database.
int spDefaultLanguage(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_defaultlanguage"};
  const std::string name = argText(a, 0).value_or("");
  auto lang = argText(a, 1);
  if (!isSelf(c, name) && !ctx.isServerRoleMember("securityadmin"))
    return c.denied();
  auto l = findLogin(c, name);
  if (!l)
    return badLogin(c, name);
  // Without a language argument the login goes back to us_english; a name that is given must be
  // known.
  std::string language = "us_english";
  if (lang) {
    auto n = languageName(c, *lang);
    if (!n)
      return c.fail(15033, "'" + *lang + "' is not a valid official language name.");
    language = *n;
  }
  if (!c.run("UPDATE master..sysxlogins SET language = @lang, xdate2 = GETDATE() WHERE srvid IS NULL AND name = @l",
             {{"@lang", language}, {"@l", l->name}}))
    return 1;
  c.note("Default language changed.");
  return 0;
}

namespace {

// sp_grantlogin / sp_denylogin: an NT login with access granted or denied.
int setNtAccess(ProcContext &ctx, const Args &a, ResultSink &sink, bool grant) {
  // The name reported with errors follows the direction, since both procedures share this body.
  Call c{ctx, sink, grant ? "sp_grantlogin" : "sp_denylogin"};
  const std::string name = argText(a, 0).value_or("");
  if (!validNtName(name))
    return c.fail(15407, "'" + name + "' is not a valid Windows NT name. Give the complete name: <domain\\username>.");
  // This host's accounts can be checked; another domain's cannot.
  const bool hostUser = hostaccounts::isUser(name), hostGroup = !hostUser && hostaccounts::isGroup(name);
  // localPart gives a text only for names of this host, so HOST\nobody is refused while
  // OTHER\nobody goes through unchecked.
  if (!hostaccounts::localPart(name).empty() && !hostUser && !hostGroup)
    return c.fail(15401, "Windows NT user or group '" + name + "' not found. Check the name again.");
  auto l = findLogin(c, name);
  // The update below may only touch NT logins. A row without bit 4 is a password login and is
  // refused.
  if (l && !(l->xstatus & 4))
    return c.fail(15025, "The login '" + name + "' already exists.");
  const int64_t access = grant ? 2 : 1;
  bool ok;
  if (l) {
    // Only the two lowest bits are replaced, so roles and the group mark survive. A granted
    // sysadmin has 4 + 2 + 16 = 22; denying gives (22 & ~3) | 1 = 21, and granting again brings
    // back 22.
    ok = bool(c.run("UPDATE master..sysxlogins SET xstatus = (xstatus & ~3) | @a, xdate2 = GETDATE() "
                    "WHERE srvid IS NULL AND name = @l",
                    {{"@a", access}, {"@l", l->name}}));
  } else {
    // BUILTIN names count as groups even when the host does not confirm them; the prefix with its
    // backslash is 8 characters long.
    const bool group = hostGroup || iequals(name.substr(0, 8), "BUILTIN\\");
    const auto suid = nextSuid(c);
    // A granted group is stored as 4 | 8 | 2 = 14 and a denied user as 4 | 1 = 5. The test of suid
    // must come first, because the parameters read its value. The password is NULL, as NT logins
    // do not sign in with one kept here.
    ok = suid && c.run("INSERT INTO master..sysxlogins (srvid, sid, xstatus, xdate1, xdate2, name, password, dbid, "
                       "language, suid) VALUES (NULL, @sid, @x, GETDATE(), GETDATE(), @l, NULL, 1, 'us_english', @suid)",
                       {{"@sid", newSid()}, {"@x", int64_t(4 | (group ? 8 : 0)) | access}, {"@l", name}, {"@suid", *suid}});
  }
  if (!ok)
    return 1;
  c.note(grant ? "Granted login access to '" + name + "'." : "Denied login access to '" + name + "'.");
  return 0;
}

} // namespace

// Access is given back to a login that was denied before, with its sid, suid and roles unchanged.
int spGrantLogin(ProcContext &ctx, const Args &a, ResultSink &sink) { return setNtAccess(ctx, a, sink, true); }
// Denying a login that has no row yet creates one, so the refusal is on record.
int spDenyLogin(ProcContext &ctx, const Args &a, ResultSink &sink) { return setNtAccess(ctx, a, sink, false); }

// Deletes the row, where sp_denylogin keeps it with the deny bit. Roles go with it, and a later
// grant creates a new row with a new sid and suid.
int spRevokeLogin(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_revokelogin"};
  const std::string name = argText(a, 0).value_or("");
  if (!validNtName(name))
    return c.fail(15407, "'" + name + "' is not a valid Windows NT name. Give the complete name: <domain\\username>.");
  // The host is not asked whether the account still exists, so the login of an account that has
  // been removed can still be revoked.
  auto l = findLogin(c, name);
  if (!l || !(l->xstatus & 4))
    return c.fail(15401, "Windows NT user or group '" + name + "' not found. Check the name again.");
  if (!c.run("DELETE FROM master..sysxlogins WHERE srvid IS NULL AND name = @l", {{"@l", l->name}}))
    return 1;
  c.note("Revoked login access from '" + name + "'.");
  return 0;
}

namespace {

// Adds a login to a fixed server role or takes it out by switching one bit of xstatus. The role is
// found first, because the rights needed depend on it.
int changeServerRole(ProcContext &ctx, const Args &a, ResultSink &sink, bool add) {
  Call c{ctx, sink, add ? "sp_addsrvrolemember" : "sp_dropsrvrolemember"};
  const std::string name = argText(a, 0).value_or("");
  const std::string roleName = argText(a, 1).value_or("");
  const ServerRole *role = findServerRole(roleName);
  if (!role)
    return c.fail(15402, "'" + roleName + "' is not a fixed server role.");
  // Members of a role may add others to it; sysadmin is sysadmin's alone.
  if (!ctx.isSysadmin() && (role->bit == 16 || !ctx.isServerRoleMember(role->name)))
    return c.denied();
  auto l = findLogin(c, name);
  if (!l)
    return badLogin(c, name);
  // The sa login cannot lose sysadmin, but it can be dropped from the other roles.
  if (!add && role->bit == 16 && iequals(l->name, "sa"))
    return c.fail(15405, "Cannot use the reserved user or role name 'sa'.");
  // Both statements take the same parameters. Adding bit 16 to 2 gives 18 and adding it again
  // still gives 18; dropping it gives 2. Repeating a call is therefore not an error, and the other
  // bits stay as they are.
  if (!c.run(add ? "UPDATE master..sysxlogins SET xstatus = xstatus | @b, xdate2 = GETDATE() WHERE srvid IS NULL AND name = @l"
                 : "UPDATE master..sysxlogins SET xstatus = xstatus & ~@b, xdate2 = GETDATE() WHERE srvid IS NULL AND name = @l",
             {{"@b", int64_t(role->bit)}, {"@l", l->name}}))
    return 1;
  c.note("'" + l->name + (add ? "' added to role '" : "' dropped from role '") + role->name + "'.");
  return 0;
}

} // namespace

int spAddSrvRoleMember(ProcContext &ctx, const Args &a, ResultSink &sink) { return changeServerRole(ctx, a, sink, true); }
int spDropSrvRoleMember(ProcContext &ctx, const Args &a, ResultSink &sink) {
  return changeServerRole(ctx, a, sink, false);
}

int spHelpSrvRole(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpsrvrole"};
  auto only = argText(a, 0);
  // An unknown role is an error, not an empty list.
  if (only && !findServerRole(*only))
    return c.fail(15412, "'" + *only + "' is not a known fixed role.");
  std::vector<std::vector<Value>> rows;
  for (const auto &r : roles::serverRoles())
    if (!only || iequals(*only, r.name))
      rows.push_back({std::string(r.name), std::string(r.description)});
  sendResult(sink, {ncharColumn("ServerRole", 128, false), ncharColumn("Description", 70)}, rows);
  return 0;
}

// Lists members role by role, in the order of serverRoles(). A login in two roles appears twice,
// and a role without members has no row.
int spHelpSrvRoleMember(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpsrvrolemember"};
  auto only = argText(a, 0);
  if (only && !findServerRole(*only))
    return c.fail(15412, "'" + *only + "' is not a known fixed role.");
  std::vector<std::vector<Value>> rows;
  for (const auto &r : roles::serverRoles()) {
    if (only && !iequals(*only, r.name))
      continue;
    // The role's bit in xstatus is the membership itself. NT logins are listed along with password
    // logins, denied ones included.
    auto q = c.run("SELECT name, sid FROM master..sysxlogins WHERE srvid IS NULL AND (xstatus & @b) <> 0 ORDER BY name",
                   {{"@b", int64_t(r.bit)}});
    if (!q)
      return 1;
    for (auto &row : q->rows)
      rows.push_back({std::string(r.name), row[0], row[1]});
  }
  sendResult(sink, {ncharColumn("ServerRole", 128, false), ncharColumn("MemberName", 128, false), binaryColumn("MemberSID", 85)},
             rows);
  return 0;
}

// Sends two result sets: one row for each login, then one row for each database user or role
// membership found for those logins. The cost is one query for every pair of login and database.
int spHelpLogins(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helplogins"};
  auto pattern = argText(a, 0);
  // The argument is a LIKE pattern, so a% lists the logins that begin with a; without one, all are
  // listed. The database name is a subquery, so a login whose default database is gone still
  // appears, with NULL there.
  auto logins = c.run("SELECT name, sid, (SELECT d.name FROM master..sysdatabases d WHERE d.dbid = x.dbid), language "
                      "FROM master..sysxlogins x WHERE srvid IS NULL AND name LIKE @p ORDER BY name",
                      {{"@p", pattern.value_or("%")}});
  if (!logins)
    return 1;
  // Finding nothing is an error only when a pattern was given.
  if (pattern && logins->rows.empty())
    return c.fail(15007, "The login '" + *pattern + "' does not exist.");
  auto dbs = c.run("SELECT name FROM master..sysdatabases ORDER BY name");
  if (!dbs)
    return 1;
  std::vector<std::vector<Value>> first, second;
  for (const auto &l : logins->rows) {
    bool hasUser = false;
    for (const auto &d : dbs->rows) {
      const std::string db = quoteName(valueText(d[0]));
      // The first half finds the user that carries the login's sid, the second the roles that user
      // belongs to. A login mapped to user ann in one role gives two rows for that database, one
      // marked User and one MemberOf.
      auto u = ctx.query("SELECT u.name, 'User' FROM " + db + "..sysusers u WHERE u.sid = @s AND u.issqlrole = 0 "
                         "UNION ALL SELECT r.name, 'MemberOf' FROM " + db + "..sysusers u JOIN " + db +
                         "..sysmembers m ON m.memberuid = u.uid JOIN " + db +
                         "..sysusers r ON r.uid = m.groupuid WHERE u.sid = @s AND u.issqlrole = 0",
                         {{"@s", l[1]}});
      if (u.error)
        continue; // a database the caller cannot read
      for (const auto &row : u.rows) {
        hasUser = true;
        second.push_back({l[0], d[0], row[0], row[1]});
      }
    }
    // Added only after all databases have been searched, since the yes or no depends on them. The
    // last column is a constant no.
    first.push_back({l[0], l[1], l[2], l[3], std::string(hasUser ? "yes" : "no"), std::string("no")});
  }
  // The order of the two sends is part of the answer: callers read the logins first and their
  // users second.
  sendResult(sink,
             {ncharColumn("LoginName", 128, false), binaryColumn("SID", 85), ncharColumn("DefDBName", 128),
              ncharColumn("DefLangName", 128), fixedCharColumn("AUser", 5), fixedCharColumn("ARemote", 7)},
             first);
  sendResult(sink,
             {ncharColumn("LoginName", 128, false), ncharColumn("DBName", 128), ncharColumn("UserName", 128),
              fixedCharColumn("UserOrAlias", 8)},
             second);
  return 0;
}

} // namespace septima::srv::procs
