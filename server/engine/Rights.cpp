#include "Rights.h"

#include "Roles.h"
#include "SessionImpl.h"

#include <sqlite3.h>

namespace septima::srv {

namespace {

constexpr int kAllServerRoles = roles::kSysadmin | roles::kSecurityAdmin | roles::kServerAdmin | roles::kSetupAdmin |
                                roles::kProcessAdmin | roles::kDiskAdmin | roles::kDbCreator;

std::string loginSid(SessionImpl &s) {
  return "(SELECT sid FROM " + s.schemaOf(1) + ".sysxlogins WHERE name = " + quoteLit(s.identity().login) +
         " COLLATE TSQL AND srvid IS NULL)";
}

std::string uidList(const std::set<int> &uids) {
  std::string out;
  for (int u : uids) out += (out.empty() ? "" : ", ") + std::to_string(u);
  return out;
}

} // namespace

void Rights::forget() {
  serverBits_.reset();
  databases_.clear();
  owns_.clear();
}

bool Rights::sysadmin() const { return s_.identity().sysadmin; }

std::optional<int> Rights::serverRolesOf(std::string_view login) {
  auto x = s_.queryText("SELECT xstatus FROM " + s_.schemaOf(1) + ".sysxlogins WHERE name = " + quoteLit(login) +
                        " COLLATE TSQL AND srvid IS NULL");
  if (!x) return std::nullopt;
  const int bits = std::atoi(x->c_str());
  return (bits & roles::kSysadmin) ? kAllServerRoles : bits & kAllServerRoles;
}

bool Rights::serverRole(int bit) {
  if (sysadmin()) return true;
  if (!serverBits_) serverBits_ = serverRolesOf(s_.identity().login).value_or(0);
  return (*serverBits_ & bit) != 0;
}

bool Rights::serverRole(std::string_view name) {
  const int bit = roles::serverRoleBit(name);
  return bit != 0 && serverRole(bit);
}

Rights::InDatabase &Rights::in(int dbid) {
  auto it = databases_.find(dbid);
  if (it != databases_.end()) return it->second;
  InDatabase d;
  if (auto app = s_.identity().appRoles.find(dbid); app != s_.identity().appRoles.end()) {
    // an application role replaces the login's own rights in its database
    d.uid = app->second;
    d.who = {roles::kPublic, app->second};
    return databases_.emplace(dbid, std::move(d)).first->second;
  }
  if (sysadmin()) {
    d.uid = roles::kDbo;
  } else {
    const std::string schema = s_.schemaOf(dbid);
    if (auto u = s_.queryText("SELECT uid FROM " + schema + ".sysusers WHERE hasdbaccess = 1 AND sid = " + loginSid(s_)))
      d.uid = std::atoi(u->c_str());
    else if (s_.queryText("SELECT 1 FROM " + schema + ".sysusers WHERE uid = " + std::to_string(roles::kGuest) +
                          " AND hasdbaccess = 1"))
      d.uid = roles::kGuest;
  }
  if (d.uid >= 0) d.who = principalsOf(dbid, d.uid);
  return databases_.emplace(dbid, std::move(d)).first->second;
}

int Rights::userId(int dbid) { return in(dbid).uid; }

const std::set<int> &Rights::principals(int dbid) { return in(dbid).who; }

std::set<int> Rights::principalsOf(int dbid, int uid) {
  const std::string schema = s_.schemaOf(dbid);
  std::set<int> out{roles::kPublic, uid};
  std::vector<int> todo{uid};
  while (!todo.empty()) {
    const int u = todo.back();
    todo.pop_back();
    sqlite3_stmt *st = nullptr;
    const std::string sql = "SELECT groupuid FROM " + schema + ".sysmembers WHERE memberuid = " + std::to_string(u);
    if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        if (out.insert(sqlite3_column_int(st, 0)).second) todo.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
  }
  return out;
}

bool Rights::inRole(int dbid, int roleUid) {
  if (sysadmin() || roleUid == roles::kPublic) return true;
  return principals(dbid).count(roleUid) > 0;
}

std::optional<bool> Rights::inRole(int dbid, std::string_view role) {
  auto rid = s_.queryText("SELECT uid FROM " + s_.schemaOf(dbid) + ".sysusers WHERE name = " + quoteLit(role) +
                          " COLLATE TSQL AND (issqlrole = 1 OR isapprole = 1 OR uid = 0)");
  if (!rid) return std::nullopt;
  return inRole(dbid, std::atoi(rid->c_str()));
}

bool Rights::dbOwner(int dbid) {
  if (sysadmin()) return true;
  const auto &d = in(dbid);
  return d.uid == roles::kDbo || d.who.count(roles::kDbOwner) > 0;
}

bool Rights::securityAdmin(int dbid) { return dbOwner(dbid) || principals(dbid).count(roles::kDbSecurityAdmin) > 0; }

bool Rights::ownsDatabase(int dbid) {
  auto it = owns_.find(dbid);
  if (it != owns_.end()) return it->second;
  bool owns = sysadmin() || s_.queryText("SELECT 1 FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = " +
                                         std::to_string(dbid) + " AND sid = " + loginSid(s_));
  if (!owns) {
    try {
      owns = dbOwner(dbid);
    } catch (const SqlError &) {
      owns = false; // a database that cannot be opened
    }
  }
  return owns_[dbid] = owns;
}

std::vector<std::pair<int, ColSet>> Rights::protects(int dbid, const std::set<int> &who, int id, int action) {
  std::vector<std::pair<int, ColSet>> out;
  if (who.empty()) return out;
  sqlite3_stmt *st = nullptr;
  const std::string sql = "SELECT protecttype, hex(columns) FROM " + s_.schemaOf(dbid) + ".sysprotects WHERE id = " +
                          std::to_string(id) + " AND action = " + std::to_string(action) + " AND uid IN (" + uidList(who) + ")";
  if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    throw SqlError(0, "Could not read the permissions of the database.");
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char *h = sqlite3_column_text(st, 1);
    const std::string hex = h ? reinterpret_cast<const char *>(h) : "";
    out.emplace_back(sqlite3_column_int(st, 0), hex.empty() ? ColSet{0} : bitmapSet(hex));
  }
  sqlite3_finalize(st);
  return out;
}

bool Rights::statementPermitted(int dbid, int action) {
  if (sysadmin() || s_.calls().trustedBatch > 0) return true;
  const bool backup = action == roles::kBackupDatabase || action == roles::kBackupLog;
  if (action == roles::kCreateDatabase) {
    if (serverRole(roles::kDbCreator)) return true;
  } else {
    if (userId(dbid) < 0) return false;
    if (dbOwner(dbid)) return true;
    if (principals(dbid).count(backup ? roles::kDbBackupOperator : roles::kDbDdlAdmin)) return true;
  }
  if (userId(dbid) < 0) return false;
  bool granted = false;
  for (auto &[type, cols] : protects(dbid, principals(dbid), 0, action)) {
    (void)cols;
    if (type == roles::kDeny) return false;
    granted = true;
  }
  return granted;
}

bool Rights::objectPermitted(int dbid, const PermTarget &o, int action, const ColSet &need) {
  if (sysadmin()) return true;
  const int uid = userId(dbid);
  if (uid < 0) return false;
  if (dbOwner(dbid) || uid == o.ownerUid) return true;
  const auto &who = principals(dbid);
  const bool table = o.xtype == "U" || o.xtype == "S" || o.xtype == "V";
  const bool write = action == roles::kInsert || action == roles::kUpdate || action == roles::kDelete;
  if (table && ((action == roles::kSelect && who.count(roles::kDbDenyDataReader)) ||
                (write && who.count(roles::kDbDenyDataWriter))))
    return false;
  const bool granted =
      table && ((action == roles::kSelect && who.count(roles::kDbDataReader)) || (write && who.count(roles::kDbDataWriter)));
  ColSet grantedCols;
  for (auto &[type, cols] : protects(dbid, who, o.id, action)) {
    if (type == roles::kDeny) {
      if (touches(cols, need)) return false;
    } else {
      grantedCols.insert(cols.begin(), cols.end());
    }
  }
  return granted || coversAll(grantedCols, need, columnAction(action) ? o.columns : ColSet{0});
}

bool Rights::grantable(int dbid, const PermTarget &o, int action, const ColSet &need) {
  if (securityAdmin(dbid) || userId(dbid) == o.ownerUid) return true;
  ColSet withGrant;
  for (auto &[type, cols] : protects(dbid, principals(dbid), o.id, action))
    if (type == roles::kGrantWithGrant) withGrant.insert(cols.begin(), cols.end());
  return coversAll(withGrant, need, columnAction(action) ? o.columns : ColSet{0});
}

bool Rights::columnAction(int action) {
  return action == roles::kSelect || action == roles::kUpdate || action == roles::kReferences;
}

ColSet Rights::bitmapSet(const std::string &hex) {
  ColSet out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int b = std::stoi(hex.substr(i, 2), nullptr, 16);
    for (int k = 0; k < 8; ++k)
      if (b & (1 << k)) out.insert(int(i / 2) * 8 + k);
  }
  return out;
}

bool Rights::coversAll(const ColSet &have, const ColSet &need, const ColSet &all) {
  if (have.count(0)) return true;
  const ColSet &n = need.count(0) ? all : need;
  if (n.empty()) return false;
  for (int c : n)
    if (!have.count(c)) return false;
  return true;
}

bool Rights::touches(const ColSet &have, const ColSet &need) {
  if (have.count(0) || need.count(0)) return !have.empty();
  for (int c : need)
    if (have.count(c)) return true;
  return false;
}

} // namespace septima::srv
