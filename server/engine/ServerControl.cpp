/*
 * Runs KILL and RECONFIGURE by flushing pending output, handing the work to a shared procedure
 * through a WatchSink, and copying the last error seen there into the session's outcome and the
 * done token.
 */
#include "ServerControl.h"

#include "Calls.h"

namespace septima::srv {

using namespace sql;

// RECONFIGURE [WITH OVERRIDE]: the dynamic options take their configured values.
void ServerControl::reconfigure(SimpleStmt &st) {
  SessionProcContext ctx(s_);
  x_.flushPending();
  WatchSink watch(x_.sink());
  septima::srv::reconfigure(ctx, *ctx.configStore(), st.withOverride, watch);
  s_.outcome().lastError = watch.lastError;
  DoneInfo d;
  d.error = watch.lastError != 0;
  x_.pushDone(d);
}

void ServerControl::kill(KillStmt &k) {
  Value v = x_.scalar(*k.spid, std::nullopt);
  const int64_t *n = std::get_if<int64_t>(&v);
  // NULL or a value of another type stops here, before anything is flushed.
  if (!n) throw SqlError(6112, "Process ID must be a number between 1 and 32767.");
  SessionProcContext ctx(s_);
  x_.flushPending();
  WatchSink watch(x_.sink());
  killProcess(ctx, *n, watch);
  s_.outcome().lastError = watch.lastError;
  DoneInfo done;
  done.error = watch.lastError != 0;
  x_.pushDone(done);
}

} // namespace septima::srv
