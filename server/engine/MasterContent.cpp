// What master holds: logins, system database rows, messages, extended
// procedures, languages, configuration and lookup values.

#include "Catalog.h"
#include "ConfigOptions.h"
#include "Convert.h"
#include "Roles.h"
#include "ServerMessages.h"
#include "SystemProcs.h"

#include <openssl/rand.h>

namespace septima::srv {

namespace {

// What this build puts into master beyond what its users make: changes to it
// change this number, kept in master's file, so that a master made by an
// earlier build is brought up to date once, at its next start.
int64_t contentVersion() {
  uint32_t h = 2166136261u;
  auto mix = [&h](std::string_view part) {
    for (unsigned char c : part) h = (h ^ c) * 16777619u;
    h = (h ^ 0xFF) * 16777619u;
  };
  for (const auto &m : serverMessages()) {
    mix(std::to_string(m.error) + "|" + std::to_string(m.severity) + "|" + std::to_string(m.dlevel));
    mix(m.text);
  }
  for (const std::string &xp : extendedProcedureNames()) mix(xp);
  return int64_t((h & 0x7FFFFFFF) | 1);
}

} // namespace

void createMasterContent(SessionImpl &s, const EngineOptions &o) {
  const std::string m = s.schemaOf(1);
  const std::string now = nowIsoText();
  s.exec("BEGIN");
  // logins: sa and the local administrators group
  unsigned char sid[16];
  RAND_bytes(sid, sizeof sid);
  s.exec("INSERT INTO " + m + ".sysxlogins (srvid, sid, xstatus, xdate1, xdate2, name, password, dbid, language, suid) VALUES "
         "(NULL, X'01', 18, " + quoteLit(now) + ", " + quoteLit(now) + ", 'sa', " + quoteLit(hashPassword(o.saPassword)) +
         ", 1, 'us_english', 1), (NULL, X'" + conv::formatBinary(Bytes(sid, sid + 16)).substr(2) + "', 30, " + quoteLit(now) + ", " + quoteLit(now) +
         ", 'BUILTIN\\Administrators', NULL, 1, 'us_english', 2)");
  for (auto &d : {std::pair<int, const char *>{1, "master"}, {2, "tempdb"}, {3, "model"}, {4, "msdb"}}) {
    auto db = s.engine().database(d.first);
    s.exec("INSERT INTO " + m + ".sysdatabases (name, dbid, sid, mode, status, status2, crdate, reserved, category, cmptlevel, "
           "filename, version) VALUES (" + quoteLit(d.second) + ", " + std::to_string(d.first) + ", X'01', 0, " +
           (d.first == 2 ? "8" : d.first == 4 ? "24" : "24") + ", 1090519040, " + quoteLit(now) +
           ", '1900-01-01 00:00:00.000', 0, 70, " + quoteLit(db->fileName) + ", 515)");
  }
  s.exec("INSERT INTO " + m + ".syslanguages (langid, dateformat, datefirst, upgrade, name, alias, months, shortmonths, days, lcid, msglangid) VALUES "
         "(0, 'mdy', 7, 0, 'us_english', 'English', 'January,February,March,April,May,June,July,August,September,October,November,December', "
         "'Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec', 'Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday', 1033, 1033), "
         "(6, 'dmy', 1, 0, 'Italiano', 'Italian', 'gennaio,febbraio,marzo,aprile,maggio,giugno,luglio,agosto,settembre,ottobre,novembre,dicembre', "
         "'gen,feb,mar,apr,mag,giu,lug,ago,set,ott,nov,dic', 'lunedì,martedì,mercoledì,giovedì,venerdì,sabato,domenica', 1040, 1040)");
  for (const auto &c : configOptions()) {
    for (const char *t : {"sysconfigures", "syscurconfigs"})
      s.exec("INSERT INTO " + m + "." + t + " (value, config, comment, status) VALUES (" + std::to_string(c.defaultValue) +
             ", " + std::to_string(c.number) + ", " + quoteLit(c.description) + ", " + std::to_string(c.status()) + ")");
    s.exec("INSERT INTO " + m + ".spt_values (name, number, type, low, high, status) VALUES (" + quoteLit(c.name) + ", " +
           std::to_string(c.number) + ", 'C', " + std::to_string(c.minimum) + ", " + std::to_string(c.maximum) + ", " +
           std::to_string(c.status()) + ")");
  }
  // the server roles by name (SRV) and by description (SRD)
  for (const auto &r : roles::serverRoles())
    s.exec("INSERT INTO " + m + ".spt_values (name, number, type, low, high, status) VALUES (" + quoteLit(r.name) + ", " +
           std::to_string(r.bit) + ", 'SRV', NULL, NULL, 0), (" + quoteLit(r.description) + ", " + std::to_string(r.bit) +
           ", 'SRD', NULL, NULL, 0)");
  s.exec("INSERT INTO " + m + ".spt_values (name, number, type, low, high, status) VALUES "
         "('us_english', 1033, 'LNG', NULL, NULL, 0), ('Italiano', 1040, 'LNG', NULL, NULL, 0), "
         "('SELECT', 193, 'T', NULL, NULL, 0), ('INSERT', 195, 'T', NULL, NULL, 0), ('DELETE', 196, 'T', NULL, NULL, 0), "
         "('UPDATE', 197, 'T', NULL, NULL, 0), ('EXECUTE', 224, 'T', NULL, NULL, 0), ('REFERENCES', 26, 'T', NULL, NULL, 0), "
         "('Grant_WGO', 204, 'T', NULL, NULL, 0), ('Grant', 205, 'T', NULL, NULL, 0), ('Deny', 206, 'T', NULL, NULL, 0)");
  s.exec("INSERT INTO " + m + ".sysservers (srvid, srvstatus, srvname, srvproduct, providername, datasource, schemadate, "
         "catalog, srvnetname, isremote, rpc, pub, sub, dist, dpub, rpcout, dataaccess) VALUES (0, 1089, " +
         quoteLit(o.serverName) + ", 'SQL Server', 'SQLOLEDB', " + quoteLit(o.serverName) + ", " + quoteLit(now) + ", NULL, " +
         quoteLit(o.serverName.substr(0, 30)) + ", 1, 1, 0, 0, 0, 0, 1, 0)");
  s.exec("INSERT INTO " + m + ".syscharsets (type, id, csid, status, name, description) VALUES "
         "(1001, 1, 0, 0, 'iso_1', 'ISO 8859-1 (Latin-1) - Western European 8-bit character set.'), "
         "(2001, 52, 1, 0, 'nocase_iso', 'Case-insensitive dictionary sort order for use with several Western-European languages.')");
  s.exec("COMMIT");
}

void syncMasterContent(SessionImpl &s) {
  const std::string m = s.schemaOf(1);
  const int64_t version = contentVersion();
  if (s.queryInt("PRAGMA " + m + ".user_version", 0) == version) return;
  const std::string now = nowIsoText();
  s.exec("BEGIN");
  // the server's own messages as this build words them; those users added
  // (50001 and up) stay as they are
  for (const auto &msg : serverMessages()) {
    const std::string error = std::to_string(msg.error), severity = std::to_string(msg.severity),
                      dlevel = std::to_string(msg.dlevel), text = quoteLit(msg.text);
    s.exec("UPDATE " + m + ".sysmessages SET severity = " + severity + ", dlevel = " + dlevel + ", description = " + text +
           " WHERE error = " + error + " AND msglangid = 1033 AND (severity IS NOT " + severity + " OR dlevel IS NOT " + dlevel +
           " OR description IS NOT " + text + ")");
    s.exec("INSERT INTO " + m + ".sysmessages (error, severity, dlevel, description, msglangid) SELECT " + error + ", " +
           severity + ", " + dlevel + ", " + text + ", 1033 WHERE NOT EXISTS (SELECT 1 FROM " + m +
           ".sysmessages WHERE error = " + error + " AND msglangid = 1033)");
  }
  // the extended procedures, listed as master's objects of type X, with ids
  // below those of objects users make
  int64_t xpId = std::max<int64_t>(1000, s.queryInt("SELECT max(id) FROM " + m + ".sysobjects WHERE rtrim(xtype) = 'X'", 0));
  for (const std::string &xp : extendedProcedureNames()) {
    if (s.queryInt("SELECT count(*) FROM " + m + ".sysobjects WHERE rtrim(xtype) = 'X' AND name = " + quoteLit(xp) +
                   " COLLATE TSQL", 0))
      continue;
    s.exec("INSERT INTO " + m + ".sysobjects (name, id, xtype, uid, info, status, base_schema_ver, replinfo, parent_obj, "
           "crdate, ftcatid, schema_ver, stats_schema_ver, type, userstat, sysstat, indexdel, refdate, version, deltrig, "
           "instrig, updtrig, seltrig, category, cache) VALUES (" +
           quoteLit(xp) + ", " + std::to_string(++xpId) + ", 'X ', 1, 0, 0, 0, 0, 0, " + quoteLit(now) +
           ", 0, 0, 0, 'X ', 0, 4, 0, " + quoteLit(now) + ", 0, 0, 0, 0, 0, 2, 0)");
  }
  s.exec("PRAGMA " + m + ".user_version = " + std::to_string(version));
  s.exec("COMMIT");
}

} // namespace septima::srv
