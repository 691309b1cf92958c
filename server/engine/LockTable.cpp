#include "LockTable.h"

#include "Names.h"

namespace septima::srv {

namespace {
// A stronger lock of the same resource covers a weaker request.
int strength(int mode) {
  switch (mode) {
  case LockTable::X: return 4;
  case LockTable::IX: return 2;
  case LockTable::S: return 3;
  default: return 1;
  }
}
} // namespace

void LockTable::lockTable(int spid, int dbid, int objid, Mode mode, bool heldToTranEnd) {
  std::lock_guard<std::mutex> l(mu_);
  auto &p = of(spid);
  for (auto it = p.locks.begin(); it != p.locks.end(); ++it) {
    if (it->dbid != dbid || it->objid != objid) continue;
    Held h = *it;
    if (strength(mode) > strength(h.mode)) h.mode = mode;
    h.tran = h.tran || heldToTranEnd;
    // kept last: the latest request is the one a wait is about
    p.locks.erase(it);
    p.locks.push_back(h);
    return;
  }
  p.locks.push_back({dbid, objid, int(mode), heldToTranEnd, false});
}

void LockTable::beginTran(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  auto &p = of(spid);
  if (p.tranId == 0) p.tranId = ++nextTran_;
}

void LockTable::endTran(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  auto &p = of(spid);
  p.locks.clear();
  p.tranId = 0;
  p.blocker = 0;
}

void LockTable::endStatement(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  auto &p = of(spid);
  std::vector<Held> keep;
  for (auto &h : p.locks)
    if (h.tran && !h.waiting) keep.push_back(h);
  p.locks = std::move(keep);
  p.blocker = 0;
}

void LockTable::forget(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  sessions_.erase(spid);
}

int LockTable::waitStarted(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  auto &p = of(spid);
  // the writer in the way: a session holding write locks, else one in a
  // transaction (BEGIN TRANSACTION takes the database's write lock)
  int blocker = 0, inTran = 0;
  for (auto &[other, q] : sessions_) {
    if (other == spid) continue;
    bool writes = false;
    for (auto &h : q.locks)
      if (!h.waiting && (h.mode == X || h.mode == IX)) writes = true;
    if (writes) {
      blocker = other;
      break;
    }
    if (!inTran && q.tranId != 0) inTran = other;
  }
  if (!blocker) blocker = inTran;
  p.blocker = blocker;
  if (!p.locks.empty() && blocker) p.locks.back().waiting = true; // the latest request is the one waiting
  return blocker;
}

void LockTable::waitEnded(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  auto &p = of(spid);
  p.blocker = 0;
  for (auto &h : p.locks) h.waiting = false;
}

int LockTable::blockedBy(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = sessions_.find(spid);
  return it == sessions_.end() ? 0 : it->second.blocker;
}

int64_t LockTable::tranId(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = sessions_.find(spid);
  return it == sessions_.end() ? 0 : it->second.tranId;
}

std::vector<LockRow> LockTable::rows() {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<LockRow> out;
  for (auto &[spid, p] : sessions_)
    for (auto &h : p.locks) {
      LockRow r;
      r.spid = spid;
      r.dbid = h.dbid;
      r.objid = h.objid;
      r.type = 5;
      r.mode = h.mode;
      r.status = h.waiting ? 3 : 1;
      r.tranId = p.tranId;
      out.push_back(r);
    }
  return out;
}

void GlobalTempTables::created(const std::string &name, int spid, Kind kind) {
  std::lock_guard<std::mutex> l(mu_);
  owner_[{lowerAscii(name), kind}] = spid;
}

std::vector<GlobalTempTables::Owned> GlobalTempTables::takeOwnedBy(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<Owned> out;
  for (auto it = owner_.begin(); it != owner_.end();) {
    if (it->second == spid) {
      out.push_back({it->first.first, it->first.second});
      it = owner_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

} // namespace septima::srv
