// Snapshots of the server's activity: sp_MSset_current_activity takes one
// (processes and locks) and hands back its id; sp_MSget_current_activity
// reads it back in the activity view's shapes.

#include "MaintenanceProcs.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace septima::srv::procs {

namespace {

// Takes a picture of processes and locks in one call and serves it in later ones, so that both
// lists a caller reads under one id come from the same capture. The first procedure queries
// master, completes the rows, stores them with keep() and returns the id; the second fetches them
// with find() and adds the column descriptions. The stored rows carry no names, so the order of
// values built while capturing must match processColumns() and lockColumns(). The store is shared
// by all sessions and holds 16 snapshots at most, so an id works only until enough newer ones have
// pushed it out.
struct Snapshot {
  std::vector<std::vector<Value>> processes; // the 20 columns of option 1
  std::vector<std::vector<Value>> locks;     // the 9 columns of option 2
};

// Kept process-wide, a few at a time: the oldest go first.
constexpr size_t kMaxSnapshots = 16;
// Guards the map, the order list and the id counter together. They are touched only in keep() and
// find(), which both lock it.
std::mutex gMu;
std::map<int, Snapshot> gSnapshots;
// The ids in the map, oldest first. Both must gain and lose the same ids, or the eviction would
// remove the wrong entry.
std::deque<int> gOrder;
// The last id handed out. Starting from 0 makes the first id 1.
int gNextId = 0;

int keep(Snapshot s) {
  std::lock_guard<std::mutex> l(gMu);
  int id = gNextId;
  // After 7 comes 8, and after 65535 comes 65535 % 65535 + 1 = 1. Ids still in use are skipped,
  // and the loop ends because far fewer ids are held than exist.
  do
    id = id % 65535 + 1; // 16-bit and never 0
  while (gSnapshots.count(id));
  gNextId = id;
  // Room is made before the new entry goes in, so the store never exceeds the limit.
  while (gSnapshots.size() >= kMaxSnapshots) {
    gSnapshots.erase(gOrder.front());
    gOrder.pop_front();
  }
  gSnapshots[id] = std::move(s);
  gOrder.push_back(id);
  return id;
}

// Returns a copy, so the caller can send the rows after the lock is released, even if another
// session evicts the snapshot meanwhile.
std::optional<Snapshot> find(int64_t id) {
  std::lock_guard<std::mutex> l(gMu);
  auto it = gSnapshots.find(int(id));
  if (it == gSnapshots.end())
    return std::nullopt;
  return it->second;
}

ColumnInfo dateColumn(std::string name) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = SqlType::DateTime;
  c.length = 8;
  c.nullable = true;
  return c;
}

// Describes the process rows in the order in which they were stored. It needs the rows themselves,
// because the type of the two time columns depends on their values.
std::vector<ColumnInfo> processColumns(const std::vector<std::vector<Value>> &rows) {
  // dates keep their type when the catalog gives them as dates
  auto timeColumn = [&](std::string name, size_t i) {
    // One value that is neither a date nor NULL makes the whole column text. With no rows, or only
    // NULLs, it stays a date.
    for (const auto &r : rows)
      if (!std::holds_alternative<DateTimeValue>(r[i]) && !isNull(r[i]))
        return ncharColumn(std::move(name), 30);
    return dateColumn(std::move(name));
  };
  return {intColumn("spid", false),   ncharColumn("user", 128),        ncharColumn("database", 128),
          ncharColumn("status", 30),  intColumn("open_tran"),          ncharColumn("command", 16),
          ncharColumn("application", 128), intColumn("wait_time"),     ncharColumn("wait_type", 32),
          ncharColumn("wait_resource", 256), intColumn("cpu"),         intColumn("physical_io"),
          intColumn("memusage"),      timeColumn("login_time", 13),    timeColumn("last_batch", 14),
          ncharColumn("host", 128),   ncharColumn("net_library", 12),  ncharColumn("net_address", 12),
          intColumn("blocked_by"),    intColumn("blocking")};
}

// Matches, position by position, the nine values put together for each lock in the capture.
std::vector<ColumnInfo> lockColumns() {
  return {intColumn("spid", false), ncharColumn("lock_type", 4),   ncharColumn("mode", 8),
          ncharColumn("status", 5), ncharColumn("owner", 8),       ncharColumn("index", 128),
          ncharColumn("resource", 32), ncharColumn("database", 128), ncharColumn("table", 261)};
}

} // namespace

int spMsSetCurrentActivity(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_MSset_current_activity"};
  Params p(a, {"@spid"});
  if (!p.check(c))
    return 1;
  // Gives 19 columns; the twentieth is added below. Later code uses positions, such as 18 for
  // blocked, so the order must not change without it.
  auto procs = c.run(
      "SELECT spid, CASE WHEN spid <= 6 THEN 'system' ELSE RTRIM(loginame) END, DB_NAME(dbid), RTRIM(status), "
      "open_tran, RTRIM(cmd), RTRIM(program_name), waittime, RTRIM(lastwaittype), RTRIM(waitresource), cpu, "
      "physical_io, memusage, login_time, last_batch, RTRIM(hostname), RTRIM(net_library), RTRIM(net_address), "
      "blocked FROM master..sysprocesses ORDER BY spid");
  if (!procs)
    return 1;
  Snapshot s;
  // The spids that hold up another process. A process that names itself as its blocker is not
  // counted.
  std::set<int64_t> blockers;
  for (const auto &row : procs->rows)
    if (valueInt(row[18]) != 0 && valueInt(row[18]) != valueInt(row[0]))
      blockers.insert(valueInt(row[18]));
  // A second pass, because a blocker can come before the process it blocks. If 52 is blocked by
  // 51, the row of 51 gets a 1 and that of 52 a 0.
  for (auto &row : procs->rows) {
    row.push_back(int64_t(blockers.count(valueInt(row[0])) ? 1 : 0));
    s.processes.push_back(std::move(row));
  }
  // Codes become short names here; an unknown one becomes empty text, or Xact for the owner type.
  // The object id at position 8 serves only for the lookup below and is not stored.
  auto locks = c.run(
      "SELECT req_spid, CASE rsc_type WHEN 1 THEN 'NUL' WHEN 2 THEN 'DB' WHEN 3 THEN 'FIL' WHEN 5 THEN 'TAB' "
      "WHEN 6 THEN 'PAG' WHEN 7 THEN 'KEY' WHEN 8 THEN 'EXT' WHEN 9 THEN 'RID' ELSE '' END, "
      "CASE req_mode WHEN 1 THEN 'Sch-S' WHEN 2 THEN 'Sch-M' WHEN 3 THEN 'S' WHEN 4 THEN 'U' WHEN 5 THEN 'X' "
      "WHEN 6 THEN 'IS' WHEN 7 THEN 'IU' WHEN 8 THEN 'IX' WHEN 9 THEN 'SIU' WHEN 10 THEN 'SIX' WHEN 11 THEN 'UIX' "
      "WHEN 12 THEN 'BU' ELSE '' END, "
      "CASE req_status WHEN 1 THEN 'GRANT' WHEN 2 THEN 'CNVT' WHEN 3 THEN 'WAIT' ELSE '' END, "
      "CASE req_ownertype WHEN 2 THEN 'Cursor' WHEN 3 THEN 'Sess' WHEN 4 THEN 'ExSess' ELSE 'Xact' END, "
      "rsc_indid, RTRIM(ISNULL(rsc_text, '')), DB_NAME(rsc_dbid), rsc_objid, rsc_dbid "
      "FROM master..syslockinfo ORDER BY req_spid");
  if (!locks)
    return 1;
  for (auto &row : locks->rows) {
    // object names are looked up in their own database
    std::string table, index;
    const int64_t obj = valueInt(row[8]), ind = valueInt(row[5]);
    const std::string db = valueText(row[7]);
    // A lock without an object, or in a database without a name, keeps an empty table and index.
    if (obj != 0 && !db.empty()) {
      // A failed lookup leaves both names empty and does not spoil the snapshot, which is why the
      // error is not returned.
      auto n = ctx.query("SELECT o.name, (SELECT i.name FROM " + quoteName(db) + "..sysindexes i WHERE i.id = o.id "
                         "AND i.indid = @i) FROM " + quoteName(db) + "..sysobjects o WHERE o.id = @o",
                         {{"@o", obj}, {"@i", ind}});
      if (!n.error && !n.rows.empty()) {
        table = valueText(n.rows[0][0]);
        index = valueText(n.rows[0][1]);
      }
    }
    // The index name takes the place of the index id, and the table name that of the object id.
    s.locks.push_back({row[0], row[1], row[2], row[3], row[4], index, row[6], row[7], table});
  }
  // Stored only once both lists are complete, so a failed query leaves no partial snapshot and
  // evicts nothing.
  const int id = keep(std::move(s));
  // The id goes to the output parameter if there is one, and in any case into a result set of one
  // row.
  if (auto at = p.position(0); at && a[*at].output)
    ctx.setOutput(*at, int64_t(id));
  sendResult(sink, {intColumn("id", false)}, {{int64_t(id)}});
  return 0;
}

int spMsGetCurrentActivity(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_MSget_current_activity"};
  Params p(a, {"@id", "@option"});
  if (!p.check(c))
    return 1;
  auto id = p.number(0);
  const int64_t option = p.number(1).value_or(1);
  // A missing id, an unknown one and one already pushed out all end in the same error.
  auto snap = id ? find(*id) : std::nullopt;
  if (!snap)
    return c.fail(15600, "Procedure 'sp_MSget_current_activity' knows no activity snapshot " +
                             (id ? std::to_string(*id) : std::string("NULL")) + ".");
  // Without an option the processes are sent. Reading does not remove the snapshot, so a caller
  // can ask for 1 and then 2 with the same id.
  switch (option) {
  case 1:
    sendResult(sink, processColumns(snap->processes), snap->processes);
    return 0;
  case 2:
    sendResult(sink, lockColumns(), snap->locks);
    return 0;
  default:
    return c.fail(15600, "Procedure 'sp_MSget_current_activity' has no option " + std::to_string(option) + ".");
  }
}

} // namespace septima::srv::procs
