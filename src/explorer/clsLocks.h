#pragma once
// The locks of the current activity, kept per process for the Locks / ID
// branch of the explorer tree and the locks grid.

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace SQLDMO {
class QueryResults;
}

// One lock.
class clsLock {
public:
  qint16 Spid = 0;
  QString LockType;    // the lock mode
  QString LockTbName;
  QString LockIdxName;
  QString LockDbName;
  qint16 LockStatus = 0;
  // The lock's row number within its result set.
  qint16 Key = 0;
  // "Granted", "Converting", "Waiting"; empty for any other status.
  QString strLockStatus() const;
};

// The locks of one process, in the order they were added.
class clsLocks {
public:
  qint16 Spid = 0;
  // Keyed "*" and the lock's Key. Two locks with one Key (the rows of two
  // result sets) are both kept: the later one gets a key of its own.
  void AddItem(const clsLock &lock);
  qint16 Count() const { return qint16(items_.size()); }
  // By position from 1; null when there is none.
  const clsLock *Item(int position) const;
  // By key; null when there is none.
  const clsLock *Item(const QString &key) const;

private:
  QList<clsLock> items_;
  QHash<QString, int> keys_;
};

// The locks of every process, keyed "*" and the process id, in the order of
// each process's first lock.
class LockCollection {
public:
  // The entry of `spid`, made when it has none yet.
  clsLocks &ForProcess(qint16 spid);
  // Null when no process has that key.
  const clsLocks *Item(const QString &key) const;
  int Count() const { return int(entries_.size()); }
  // By position from 0.
  const clsLocks &At(int index) const { return *entries_[index]; }
  void clear();

  // Adds the locks of an EnumLocks answer, every result set in turn (columns
  // from 1: process id, mode, table, index, database, status). A process id
  // that cannot be read keeps the previous row's; a row that cannot be read
  // otherwise is left out.
  void AddResults(const SQLDMO::QueryResults &results);

private:
  QList<std::shared_ptr<clsLocks>> entries_;
  QHash<QString, int> keys_;
};
