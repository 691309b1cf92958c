/*
 * Keeps T-SQL's nested transactions on top of one SQLite transaction by counting levels in
 * tranCount. The outermost begin and the commit that brings the count back to zero reach SQLite
 * and the lock table; inner ones just move the counter. Savepoint names are lower-cased and
 * prefixed alike in save and rollback, so their case does not matter.
 */
#include "Transactions.h"

#include "Cursors.h"

namespace septima::srv {

using namespace sql;

void Transactions::begin(TranStmt &) {
  if (s_.tranCount == 0) {
    s_.attachAll();
    x_.raw("BEGIN IMMEDIATE"); // take the write lock now: a later upgrade could not wait for it
    s_.engine().locks.waitEnded(s_.spid());
    s_.engine().locks.beginTran(s_.spid());
  }
  ++s_.tranCount;
  x_.pushDone({});
}

void Transactions::commit(TranStmt &) {
  if (s_.tranCount == 0) throw SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
  // With tranCount at 2, COMMIT leaves 1 and the work stays open.
  if (--s_.tranCount == 0) {
    x_.raw("COMMIT");
    s_.savepoints.clear();
    Cursors(x_).closeAtTransactionEnd();
    s_.engine().locks.endTran(s_.spid());
  }
  x_.pushDone({});
}

void Transactions::rollback(TranStmt &t) {
  if (s_.tranCount == 0) throw SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
  if (!t.name.empty() && s_.savepoints.count(lowerAscii(t.name))) {
    s_.storage().rollbackTo("sp_" + lowerAscii(t.name));
  } else {
    x_.rollbackAll();
    Cursors(x_).closeAtTransactionEnd();
  }
  x_.pushDone({});
}

void Transactions::save(TranStmt &t) {
  if (s_.tranCount == 0) throw SqlError(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
  x_.raw("SAVEPOINT " + quoteId("sp_" + lowerAscii(t.name)));
  s_.savepoints.insert(lowerAscii(t.name));
  x_.pushDone({});
}

} // namespace septima::srv
