#include "PermissionStatements.h"

#include "Roles.h"

namespace septima::srv {

using namespace sql;

std::string PermissionStatements::bitmapLiteral(const ColSet &cols) {
  int top = cols.empty() ? 0 : *cols.rbegin();
  std::vector<uint8_t> bytes(size_t(top / 8 + 1), 0);
  for (int c : cols) bytes[size_t(c / 8)] |= uint8_t(1u << (c % 8));
  static const char *hex = "0123456789ABCDEF";
  std::string out = "X'";
  for (uint8_t b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out + "'";
}

void PermissionStatements::run(PermissionStmt &p) {
  const std::string schema = s_.currentSchema();
  const std::string dbName = s_.currentDbName();
  const int dbid = s_.currentDbId;
  Rights &rights = x_.rights();
  const int myUid = rights.userId(dbid);
  if (myUid < 0) throw SqlError(916, "Server user '" + s_.identity().login + "' is not a valid user in database '" + dbName + "'.", 14);
  const std::set<int> mine = rights.principals(dbid);
  const bool fullRights = rights.dbOwner(dbid);
  const bool securityAdmin = rights.securityAdmin(dbid);

  std::optional<PermObject> obj;
  std::vector<int> actions;
  ColSet cols;
  if (p.onObject) {
    obj = ObjectChecks(x_).permObject(p.object);
    if (!obj || obj->schema != schema) throw SqlError(208, "Invalid object name '" + p.object.text() + "'.");
    const bool table = obj->xtype == "U" || obj->xtype == "S";
    const bool view = obj->xtype == "V";
    std::vector<std::string> words = p.privileges;
    if (p.all) {
      if (table) words = {"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES"};
      else if (view) words = {"SELECT", "INSERT", "UPDATE", "DELETE"};
      else words = {"EXECUTE"};
    }
    for (auto &w : words) {
      int a = roles::actionCode(w);
      bool ok = a != 0 && ((table && a != roles::kExecute && a < 198) || (view && a != roles::kExecute && a != roles::kReferences && a < 198) ||
                           (!table && !view && a == roles::kExecute));
      if (!ok) throw SqlError(4606, "Granted or revoked privilege " + w + " is not compatible with object.");
      if (!p.columns.empty() && !Rights::columnAction(a)) {
        if (p.all) continue;
        throw SqlError(4606, "Granted or revoked privilege " + w + " is not compatible with object.");
      }
      actions.push_back(a);
    }
    for (auto &c : p.columns) {
      auto id = s_.queryText("SELECT colid FROM " + schema + ".syscolumns WHERE id = " + std::to_string(obj->id) +
                             " AND name = " + quoteLit(c) + " COLLATE TSQL");
      if (!id) throw SqlError(207, "Invalid column name '" + c + "'.");
      cols.insert(std::atoi(id->c_str()));
    }
  } else {
    if (!p.columns.empty()) throw SqlError(156, "Incorrect syntax near the keyword 'TO'.", 15);
    const bool master = s_.currentDbId.load() == 1;
    std::vector<std::string> words = p.privileges;
    if (p.all) {
      words = {"CREATE TABLE", "CREATE VIEW", "CREATE PROCEDURE", "CREATE DEFAULT", "CREATE RULE", "BACKUP DATABASE", "BACKUP LOG"};
      if (master) words.insert(words.begin(), "CREATE DATABASE");
    }
    for (auto &w : words) {
      int a = roles::actionCode(w);
      if (a == 0 || a == roles::kExecute || a < 198)
        throw SqlError(4606, "Granted or revoked privilege " + w + " is not compatible with object.");
      if (a == roles::kCreateDatabase && !master)
        throw SqlError(4606, "Granted or revoked privilege " + w + " is not compatible with object.");
      actions.push_back(a);
    }
  }
  if (cols.empty()) cols.insert(0);

  // The grantor: the session's user, or the principal named by AS.
  int grantor = myUid;
  if (!p.asRole.empty()) {
    auto g = s_.queryText("SELECT uid FROM " + schema + ".sysusers WHERE name = " + quoteLit(p.asRole) + " COLLATE TSQL");
    if (!g) throw SqlError(4604, "There is no such user or group '" + p.asRole + "'.");
    int gu = std::atoi(g->c_str());
    if (!fullRights && !mine.count(gu)) throw SqlError(4613, "Grantor does not have GRANT permission.");
    grantor = gu;
  }

  // Who may do it: the object's owner, db_owner, db_securityadmin, sysadmin,
  // or a holder of the permission WITH GRANT OPTION.
  if (!securityAdmin && !(obj && (obj->ownerUid == myUid || obj->ownerUid == grantor))) {
    if (!obj) throw SqlError(4613, "Grantor does not have GRANT permission.");
    std::set<int> asWho = mine;
    if (grantor != myUid) asWho = rights.principalsOf(dbid, grantor);
    for (int a : actions) {
      ColSet withGrant;
      for (auto &[type, c] : rights.protects(dbid, asWho, obj->id, a))
        if (type == roles::kGrantWithGrant) withGrant.insert(c.begin(), c.end());
      if (!Rights::coversAll(withGrant, cols, ObjectChecks(x_).tableColids(schema, obj->id)))
        throw SqlError(4613, "Grantor does not have GRANT permission.");
    }
  }

  std::vector<int> grantees;
  for (auto &g : p.grantees) {
    auto u = s_.queryText("SELECT uid FROM " + schema + ".sysusers WHERE name = " + quoteLit(g) +
                          " COLLATE TSQL AND (uid = 0 OR hasdbaccess = 1 OR issqlrole = 1 OR isapprole = 1)");
    if (!u) throw SqlError(4604, "There is no such user or group '" + g + "'.");
    int uid = std::atoi(u->c_str());
    if (uid >= roles::kDbOwner && uid <= roles::kDbDenyDataWriter)
      throw SqlError(4617, "Cannot grant, deny or revoke permissions to or from special roles.");
    grantees.push_back(uid);
  }

  ExecContext::StmtTxn txn(x_);
  const int id = obj ? obj->id : 0;
  const ColSet all = obj ? ObjectChecks(x_).tableColids(schema, obj->id) : ColSet{0};
  for (int uid : grantees) {
    if (uid == roles::kDbo) continue; // dbo holds every permission already
    for (int a : actions) {
      auto rowOfUid = [&](int type) {
        ColSet out;
        auto t = s_.queryText("SELECT coalesce(hex(columns), '') || '#' FROM " + schema + ".sysprotects WHERE id = " +
                              std::to_string(id) + " AND uid = " + std::to_string(uid) + " AND action = " +
                              std::to_string(a) + " AND protecttype = " + std::to_string(type));
        if (!t) return out;
        std::string hex = t->substr(0, t->size() - 1);
        return hex.empty() ? ColSet{0} : Rights::bitmapSet(hex);
      };
      auto store = [&](int type, const ColSet &c) {
        x_.raw("DELETE FROM " + schema + ".sysprotects WHERE id = " + std::to_string(id) + " AND uid = " + std::to_string(uid) +
            " AND action = " + std::to_string(a) + " AND protecttype = " + std::to_string(type));
        if (c.empty()) return;
        x_.raw("INSERT INTO " + schema + ".sysprotects (id, uid, action, protecttype, columns, grantor) VALUES (" +
            std::to_string(id) + ", " + std::to_string(uid) + ", " + std::to_string(a) + ", " + std::to_string(type) + ", " +
            (Rights::columnAction(a) ? bitmapLiteral(c) : std::string("NULL")) + ", " + std::to_string(grantor) + ")");
      };
      auto minus = [&](ColSet have, const ColSet &take) {
        if (take.count(0)) return ColSet{};
        if (have.count(0)) have = all, have.erase(0);
        for (int c : take) have.erase(c);
        return have;
      };
      auto plus = [&](ColSet have, const ColSet &add) {
        if (add.count(0) || have.count(0)) return ColSet{0};
        have.insert(add.begin(), add.end());
        if (!all.count(0) && !all.empty() && std::includes(have.begin(), have.end(), all.begin(), all.end())) return ColSet{0};
        return have;
      };
      ColSet wgo = rowOfUid(roles::kGrantWithGrant), grant = rowOfUid(roles::kGrant), deny = rowOfUid(roles::kDeny);
      if (p.kind == StmtKind::Grant) {
        store(roles::kDeny, minus(deny, cols));
        if (p.withGrantOption) {
          store(roles::kGrantWithGrant, plus(wgo, cols));
          store(roles::kGrant, minus(grant, cols));
        } else {
          ColSet add = cols;
          if (!wgo.empty()) add = cols.count(0) && wgo.count(0) ? ColSet{} : minus(cols.count(0) ? all : cols, wgo);
          if (!add.empty()) store(roles::kGrant, plus(grant, add));
        }
      } else {
        const bool grantable = Rights::touches(wgo, cols);
        if (grantable && !p.cascade && (p.kind == StmtKind::Deny || !p.grantOptionFor))
          throw SqlError(4611, "To revoke grantable privileges, specify the CASCADE option.");
        if (p.kind == StmtKind::Revoke && p.grantOptionFor) {
          // the permission stays; only the right to pass it on goes
          ColSet moved;
          for (int c : (cols.count(0) ? wgo : cols))
            if (wgo.count(0) || wgo.count(c)) moved.insert(c);
          store(roles::kGrantWithGrant, minus(wgo, cols));
          if (!moved.empty()) store(roles::kGrant, plus(grant, moved));
          continue;
        }
        store(roles::kGrantWithGrant, minus(wgo, cols));
        store(roles::kGrant, minus(grant, cols));
        if (p.kind == StmtKind::Deny) store(roles::kDeny, plus(deny, cols));
        else store(roles::kDeny, minus(deny, cols));
      }
    }
  }
  txn.commit();
  x_.pushDone({});
}

} // namespace septima::srv
