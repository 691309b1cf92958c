#include "SessionSettings.h"

#include "DatabaseAccess.h"
#include "Translator.h"

namespace septima::srv {

using namespace sql;

void SessionSettings::use(UseStmt &u) {
  // a USE that fails ends the batch: what follows was meant for the other database
  auto db = s_.engine().database(u.database);
  if (!db)
    throw SqlError(911, "Could not locate entry in sysdatabases for database '" + u.database +
                            "'. No entry found with that name. Make sure that the name is entered correctly.", 16, true);
  if (auto no = databaseUseRefusal(s_, db->dbid)) {
    no->abortBatch = true;
    throw *no;
  }
  std::string old = s_.currentDbName();
  s_.useDatabase(*db);
  x_.flushPending();
  x_.sink().envChange(EnvKind::Database, db->name, old);
  x_.info(5701, "Changed database context to '" + db->name + "'.");
  x_.pushDone({});
}

void SessionSettings::set(SetOptionStmt &st) {
  static const char *known[] = {
      "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ANSI_NULL_DFLT_ON", "ANSI_NULL_DFLT_OFF", "ANSI_DEFAULTS",
      "ARITHABORT", "ARITHIGNORE", "CONCAT_NULL_YIELDS_NULL", "CURSOR_CLOSE_ON_COMMIT", "FMTONLY", "FORCEPLAN",
      "IMPLICIT_TRANSACTIONS", "NOCOUNT", "NOEXEC", "NUMERIC_ROUNDABORT", "PARSEONLY", "QUOTED_IDENTIFIER",
      "REMOTE_PROC_TRANSACTIONS", "SHOWPLAN_ALL", "SHOWPLAN_TEXT", "STATISTICS", "XACT_ABORT", "TEXTSIZE", "ROWCOUNT",
      "DATEFORMAT", "DATEFIRST", "LANGUAGE", "LOCK_TIMEOUT", "DEADLOCK_PRIORITY", "QUERY_GOVERNOR_COST_LIMIT",
      "OFFSETS", "NO_BROWSETABLE", "IDENTITY_INSERT", "TRANSACTION ISOLATION LEVEL", "CONTEXT_INFO", "DISABLE_DEF_CNST_CHK",
      "FIPS_FLAGGER", "STATISTICS IO", "STATISTICS TIME", "STATISTICS PROFILE"};
  for (auto &o : st.options) {
    bool ok = false;
    for (auto k : known)
      if (o == k) ok = true;
    if (!ok) throw SqlError(195, "'" + o + "' is not a recognized SET option.", 15);
  }
  const std::string &v = st.value;
  const std::string &o = st.options[0];
  if (o == "IDENTITY_INSERT") {
    Translator tr(s_);
    ResolvedTable r;
    auto m = x_.targetTable(tr, st.table, r);
    if (m->identityIndex() < 0)
      throw SqlError(8106, "Table '" + m->name + "' does not have the identity property. Cannot perform SET operation.");
    std::string key = r.schema + "." + quoteId(m->name);
    if (v == "ON") {
      if (!s_.options().identityInsertKey.empty() && !iequals(s_.options().identityInsertKey, key))
        throw SqlError(8107, "IDENTITY_INSERT is already ON for table '" + s_.options().identityInsertName + "'. Cannot perform SET operation for table '" + m->name + "'.");
      s_.options().identityInsertKey = key;
      s_.options().identityInsertName = r.dbName + "." + m->owner + "." + m->name;
    } else if (iequals(s_.options().identityInsertKey, key)) {
      s_.options().identityInsertKey.clear();
      s_.options().identityInsertName.clear();
      s_.engine().forgetIdentity(x_.identityKey(*m));
    }
  } else if (o == "TEXTSIZE") {
    int64_t n = std::atoll(v.c_str());
    s_.options().textSize = n <= 0 ? 4096 : n;
  } else if (o == "ROWCOUNT") {
    s_.options().rowCountLimit = std::atoll(v.c_str());
  } else if (o == "DATEFORMAT") {
    std::string f = lowerAscii(v);
    if (f != "mdy" && f != "dmy" && f != "ymd" && f != "ydm" && f != "myd" && f != "dym")
      throw SqlError(2741, "SET DATEFORMAT date order '" + v + "' is invalid.");
    s_.options().dateFormat = f;
  } else if (o == "DATEFIRST") {
    int n = std::atoi(v.c_str());
    if (n < 1 || n > 7) throw SqlError(2742, "SET DATEFIRST " + v + " is out of range.");
    s_.options().dateFirst = n;
  } else if (o == "LANGUAGE") {
    if (!iequals(v, "us_english") && !iequals(v, "english") && !iequals(v, "italiano") && !iequals(v, "italian"))
      throw SqlError(2732, "Error number 2732 is invalid: language '" + v + "' is not supported.");
    s_.options().language = iequals(v, "italiano") || iequals(v, "italian") ? "Italiano" : "us_english";
    x_.info(5703, "Changed language setting to " + s_.options().language + ".");
  } else if (o == "TRANSACTION ISOLATION LEVEL") {
    s_.options().isolation = v;
  } else {
    if (v != "ON" && v != "OFF" && o != "LOCK_TIMEOUT" && o != "DEADLOCK_PRIORITY" &&
        o != "QUERY_GOVERNOR_COST_LIMIT" && o != "STATISTICS" && o != "OFFSETS" && o != "CONTEXT_INFO" &&
        !(o == "FIPS_FLAGGER" && (iequals(v, "ENTRY") || iequals(v, "INTERMEDIATE") || iequals(v, "FULL"))))
      throw SqlError(102, "Incorrect syntax near '" + v + "'.", 15);
    std::vector<std::string> opts = st.options;
    for (auto &opt : st.options)
      if (opt == "ANSI_DEFAULTS")
        for (const char *x : {"ANSI_NULLS", "ANSI_NULL_DFLT_ON", "ANSI_PADDING", "ANSI_WARNINGS", "CURSOR_CLOSE_ON_COMMIT",
                              "IMPLICIT_TRANSACTIONS", "QUOTED_IDENTIFIER"})
          opts.push_back(x);
    for (auto &opt : opts) {
      if (opt == "NOCOUNT") s_.options().nocount = v == "ON";
      else if (opt == "QUOTED_IDENTIFIER") s_.options().quotedIdentifier = v == "ON";
      else if (opt == "ANSI_NULLS") s_.options().ansiNulls = v == "ON";
      else if (opt == "ANSI_PADDING") s_.options().ansiPadding = v == "ON";
      else if (opt == "XACT_ABORT") s_.options().xactAbort = v == "ON";
      s_.options().other[opt] = v;
    }
  }
  x_.pushDone({});
}

} // namespace septima::srv
