#pragma once
// septima-server for the server benchmarks: started on first use as a child
// process with a fresh data folder (stopped at exit), db-lib connections to
// it as sa, and a batch run to its end.
#include "LocalServer.h"

#include <sybfront.h>
#include <sybdb.h>

#include <cstdlib>
#include <string>

namespace benchserver {

inline const char *kPassword = "Bench-Pass-1";

// SEPTIMA_BENCH_SERVER names another build's executable to measure instead
// (an earlier one, to compare).
inline septima::test::LocalServer::Options serverOptions() {
  septima::test::LocalServer::Options o{.env = {{"SEPTIMA_SA_PASSWORD", kPassword}}};
  if (const char *exe = std::getenv("SEPTIMA_BENCH_SERVER"))
    o.executable = exe;
  return o;
}

inline septima::test::LocalServer &server() {
  static septima::test::LocalServer s(serverOptions());
  static const bool started = s.start();
  (void)started;
  return s;
}

// Null when the server did not start.
inline DBPROCESS *connectServer() {
  static bool init = dbinit() == SUCCEED;
  if (!init || !server().running())
    return nullptr;
  LOGINREC *l = dblogin();
  DBSETLUSER(l, "sa");
  DBSETLPWD(l, kPassword);
  dbsetlversion(l, DBVERSION_70);
  const std::string name = server().dbLibName();
  DBPROCESS *p = dbopen(l, name.c_str());
  dbloginfree(l);
  return p;
}

// Runs a batch and reads every result; false when a statement failed.
inline bool run(DBPROCESS *db, const std::string &sql) {
  dbcmd(db, sql.c_str());
  if (dbsqlexec(db) != SUCCEED)
    return false;
  RETCODE rc;
  bool ok = true;
  while ((rc = dbresults(db)) != NO_MORE_RESULTS) {
    if (rc == FAIL)
      ok = false;
    while (dbnextrow(db) != NO_MORE_ROWS) {
    }
  }
  return ok;
}

} // namespace benchserver
