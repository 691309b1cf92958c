// What a fresh master holds: logins, system database rows, messages,
// languages, configuration and lookup values.

#include "Catalog.h"
#include "ConfigOptions.h"
#include "Convert.h"
#include "Roles.h"
#include "SystemProcs.h"

#include <openssl/rand.h>

namespace septima::srv {

namespace {

struct Msg {
  int error;
  int severity;
  int dlevel;
  const char *text;
};

// Texts use the server's printf-like placeholders.
const Msg kMessages[] = {
    {102, 15, 0, "Incorrect syntax near '%.*ls'."},
    {103, 15, 0, "The %S_MSG that starts with '%.*ls' is too long. Maximum length is %d."},
    {105, 15, 0, "Unclosed quotation mark before the character string '%.*ls'."},
    {109, 15, 0, "There are more columns in the INSERT statement than values specified in the VALUES clause."},
    {110, 15, 0, "There are fewer columns in the INSERT statement than values specified in the VALUES clause."},
    {116, 15, 0, "Only one expression can be specified in the select list when the subquery is not introduced with EXISTS."},
    {134, 15, 0, "The variable name '%.*ls' has already been declared. Variable names must be unique within a query batch or stored procedure."},
    {137, 15, 0, "Must declare the variable '%.*ls'."},
    {141, 15, 0, "A SELECT statement that assigns a value to a variable must not be combined with data-retrieval operations."},
    {155, 15, 0, "'%.*ls' is not a recognized %ls option."},
    {156, 15, 0, "Incorrect syntax near the keyword '%.*ls'."},
    {174, 15, 0, "The %.*ls function requires %d arguments."},
    {191, 15, 0, "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into smaller queries."},
    {195, 15, 0, "'%.*ls' is not a recognized %S_MSG."},
    {205, 16, 0, "All queries in an SQL statement containing a UNION operator must have an equal number of expressions in their target lists."},
    {207, 16, 0, "Invalid column name '%.*ls'."},
    {208, 16, 0, "Invalid object name '%.*ls'."},
    {209, 16, 0, "Ambiguous column name '%.*ls'."},
    {213, 16, 0, "Insert Error: Column name or number of supplied values does not match table definition."},
    {220, 16, 0, "Arithmetic overflow error for data type %ls, value = %ld."},
    {226, 16, 0, "%ls statement not allowed within multi-statement transaction."},
    {241, 16, 0, "Syntax error converting datetime from character string."},
    {242, 16, 0, "The conversion of a char data type to a datetime data type resulted in an out-of-range datetime value."},
    {243, 16, 0, "Type %.*ls is not a defined system type."},
    {245, 16, 0, "Syntax error converting the %ls value '%.*ls' to a column of data type %ls."},
    {259, 16, 0, "Ad hoc updates to system catalogs are not allowed. A system administrator can allow them with the 'allow updates' configuration option."},
    {262, 14, 0, "%ls permission denied in database '%.*ls'."},
    {271, 16, 0, "Column '%.*ls' cannot be modified because it is a computed column."},
    {515, 16, 0, "Cannot insert the value NULL into column '%.*ls', table '%.*ls'; column does not allow nulls. %ls fails."},
    {544, 16, 0, "Cannot insert explicit value for identity column in table '%.*ls' when IDENTITY_INSERT is set to OFF."},
    {545, 16, 0, "Explicit value must be specified for identity column in table '%.*ls' when IDENTITY_INSERT is set to ON."},
    {547, 16, 0, "%ls statement conflicted with %ls %ls constraint '%.*ls'. The conflict occurred in database '%.*ls', table '%.*ls'%ls%.*ls%ls."},
    {628, 16, 0, "Cannot issue SAVE TRANSACTION when there is no active transaction."},
    {911, 16, 0, "Could not locate entry in sysdatabases for database '%.*ls'. No entry found with that name. Make sure that the name is entered correctly."},
    {916, 14, 0, "Server user '%.*ls' is not a valid user in database '%.*ls'."},
    {1204, 19, 128, "The server has run out of locks. Run the statement again when fewer users are active, or ask the system administrator to raise the 'locks' configuration option."},
    {1222, 16, 0, "Lock request time out period exceeded."},
    {1505, 14, 0, "CREATE UNIQUE INDEX terminated because a duplicate key was found for index ID %d. Most significant primary key is '%S_KEY'."},
    {1750, 16, 0, "Could not create constraint. See previous errors."},
    {1763, 16, 0, "Cross-database foreign key references are not supported. Foreign key '%.*ls'."},
    {1767, 16, 0, "Foreign key '%.*ls' references invalid table '%.*ls'."},
    {1776, 16, 0, "There are no primary or candidate keys in the referenced table '%.*ls' that match the referencing column list in the foreign key '%.*ls'."},
    {1779, 16, 0, "Table '%.*ls' already has a primary key defined on it."},
    {1801, 16, 0, "Database '%.*ls' already exists."},
    {1902, 16, 0, "Cannot create more than one clustered index on table '%.*ls'. Drop the existing clustered index '%.*ls' before creating another."},
    {1911, 16, 0, "Column name '%.*ls' does not exist in the target table."},
    {1913, 16, 0, "There is already an index on table '%.*ls' named '%.*ls'."},
    {1921, 16, 0, "Invalid filegroup '%.*ls' specified."},
    {2601, 14, 0, "Cannot insert duplicate key row in object '%.*ls' with unique index '%.*ls'."},
    {2627, 14, 0, "Violation of %ls constraint '%.*ls'. Cannot insert duplicate key in object '%.*ls'."},
    {2705, 16, 0, "Column names in each table must be unique. Column name '%.*ls' in table '%.*ls' is specified more than once."},
    {2714, 16, 0, "There is already an object named '%.*ls' in the database."},
    {2715, 16, 0, "Column or parameter #%d: Cannot find data type %.*ls."},
    {2744, 16, 0, "Multiple identity columns specified for table '%.*ls'. Only one identity column per table is allowed."},
    {2760, 16, 0, "The specified owner name '%.*ls' either does not exist or you do not have permission to use it."},
    {2812, 16, 0, "Could not find stored procedure '%.*ls'."},
    {3701, 11, 0, "Cannot drop the %S_MSG '%.*ls', because it does not exist in the system catalog."},
    {3702, 16, 0, "Cannot drop the database '%.*ls' because it is currently in use."},
    {3703, 11, 0, "Cannot drop the %S_MSG '%.*ls', because it does not exist in the system catalog."},
    {3704, 14, 0, "User does not have permission to perform this operation on %ls '%.*ls'."},
    {3708, 16, 0, "Cannot drop the database '%.*ls' because it is a system database."},
    {3723, 16, 0, "An explicit DROP INDEX is not allowed on index '%.*ls'. It is being used for %ls constraint enforcement."},
    {3726, 16, 0, "Could not drop object '%.*ls' because it is referenced by a FOREIGN KEY constraint."},
    {3902, 16, 0, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
    {3903, 16, 0, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."},
    {4002, 16, 128, "The incoming tabular data stream (TDS) protocol stream is incorrect."},
    {4060, 11, 0, "Cannot open database requested in login '%.*ls'. Login fails."},
    {5039, 16, 0, "MODIFY FILE failed. Specified size is less than current size."},
    {5170, 16, 0, "Cannot create file '%ls' because it already exists."},
    {5701, 10, 0, "Changed database context to '%.*ls'."},
    {5703, 10, 0, "Changed language setting to %.*ls."},
    {8102, 16, 0, "Cannot update identity column '%.*ls'."},
    {8114, 16, 0, "Error converting data type %ls to %ls."},
    {8115, 16, 0, "Arithmetic overflow error converting %ls to data type %ls."},
    {8134, 16, 0, "Divide by zero error encountered."},
    {8152, 16, 0, "String or binary data would be truncated."},
    {8169, 16, 0, "Syntax error converting from a character string to uniqueidentifier."},
    {15007, 16, 0, "The login '%s' does not exist."},
    {15025, 16, 0, "The login '%s' already exists."},
    {18452, 14, 128, "Login failed for user '%ls'. Reason: the connection is not a trusted connection."},
    {18456, 14, 128, "Login failed for user '%ls'."},
};

} // namespace

bool messageLogged(int number) {
  for (const auto &m : kMessages)
    if (m.error == number)
      return (m.dlevel & 128) != 0;
  return false;
}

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
  // the extended procedures, listed as master's objects of type X, with ids
  // below those of objects users make
  int xpId = 1000;
  for (const std::string &xp : extendedProcedureNames())
    s.exec("INSERT INTO " + m + ".sysobjects (name, id, xtype, uid, info, status, base_schema_ver, replinfo, parent_obj, "
           "crdate, ftcatid, schema_ver, stats_schema_ver, type, userstat, sysstat, indexdel, refdate, version, deltrig, "
           "instrig, updtrig, seltrig, category, cache) VALUES (" +
           quoteLit(xp) + ", " + std::to_string(++xpId) + ", 'X ', 1, 0, 0, 0, 0, 0, " + quoteLit(now) +
           ", 0, 0, 0, 'X ', 0, 4, 0, " + quoteLit(now) + ", 0, 0, 0, 0, 0, 2, 0)");
  for (auto &msg : kMessages)
    s.exec("INSERT INTO " + m + ".sysmessages (error, severity, dlevel, description, msglangid) VALUES (" +
           std::to_string(msg.error) + ", " + std::to_string(msg.severity) + ", " + std::to_string(msg.dlevel) + ", " +
           quoteLit(msg.text) + ", 1033)");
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

} // namespace septima::srv
