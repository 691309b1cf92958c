#pragma once
// Locks each session holds, as master..syslockinfo and sp_lock show them.
// SQLite does the real serialisation (one writer per database file); this
// table records which session holds what so that others can see it, and
// which session a waiting one is waiting for.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace septima::srv {

struct LockRow {
  int spid = 0;
  int dbid = 0;
  int objid = 0;
  int type = 5;   // 2 database, 5 table
  int mode = 3;   // 3 S, 5 X, 6 IS, 8 IX
  int status = 1; // 1 granted, 3 waiting
  int64_t tranId = 0;
};

class LockTable {
public:
  enum Mode { S = 3, X = 5, IS = 6, IX = 8 };

  // A lock on a table; heldToTranEnd: kept until COMMIT/ROLLBACK, else
  // released when the statement ends. The request waits while another
  // session's write lock stands in the way (see waitStarted).
  void lockTable(int spid, int dbid, int objid, Mode mode, bool heldToTranEnd);
  void beginTran(int spid);
  void endTran(int spid);
  void endStatement(int spid);
  void forget(int spid);

  // The session's last request could not be granted at once: it waits for
  // the session holding a write transaction. Returns the blocker (0: none).
  int waitStarted(int spid);
  void waitEnded(int spid);

  int blockedBy(int spid);
  int64_t tranId(int spid);
  std::vector<LockRow> rows();

private:
  struct Held {
    int dbid, objid, mode;
    bool tran;
    bool waiting;
  };
  struct PerSession {
    std::vector<Held> locks;
    int64_t tranId = 0;
    int blocker = 0;
  };
  PerSession &of(int spid) { return sessions_[spid]; }
  std::mutex mu_;
  std::map<int, PerSession> sessions_;
  int64_t nextTran_ = 1000;
};

// Global temporary tables and procedures (##name) live in tempdb for every
// session; the session that made one takes it away when it ends.
class GlobalTempTables {
public:
  enum Kind { Table, Procedure };
  struct Owned {
    std::string name;
    Kind kind;
  };
  void created(const std::string &name, int spid, Kind kind = Table);
  // what the session made, forgotten here
  std::vector<Owned> takeOwnedBy(int spid);

private:
  std::mutex mu_;
  std::map<std::pair<std::string, Kind>, int> owner_; // lower-case name -> spid
};

} // namespace septima::srv
