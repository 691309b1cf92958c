#include "clsLocks.h"

#include "DmoError.h"
#include "DmoQueryResults.h"

QString clsLock::strLockStatus() const {
  switch (LockStatus) {
  case 1:
    return QStringLiteral("Granted");
  case 2:
    return QStringLiteral("Converting");
  case 3:
    return QStringLiteral("Waiting");
  default:
    return QString();
  }
}

void clsLocks::AddItem(const clsLock &lock) {
  QString key = QStringLiteral("*") + QString::number(lock.Key);
  for (int n = 2; keys_.contains(key); ++n)
    key = QStringLiteral("*") + QString::number(lock.Key) + u'#' + QString::number(n);
  keys_.insert(key, int(items_.size()));
  items_.append(lock);
}

const clsLock *clsLocks::Item(int position) const {
  return position >= 1 && position <= items_.size() ? &items_[position - 1] : nullptr;
}

const clsLock *clsLocks::Item(const QString &key) const {
  const auto it = keys_.constFind(key);
  return it == keys_.constEnd() ? nullptr : &items_[*it];
}

clsLocks &LockCollection::ForProcess(qint16 spid) {
  const QString key = QStringLiteral("*") + QString::number(spid);
  const auto it = keys_.constFind(key);
  if (it != keys_.constEnd())
    return *entries_[*it];
  auto entry = std::make_shared<clsLocks>();
  entry->Spid = spid;
  keys_.insert(key, int(entries_.size()));
  entries_.append(entry);
  return *entry;
}

const clsLocks *LockCollection::Item(const QString &key) const {
  const auto it = keys_.constFind(key);
  return it == keys_.constEnd() ? nullptr : entries_[*it].get();
}

void LockCollection::clear() {
  entries_.clear();
  keys_.clear();
}

void LockCollection::AddResults(const SQLDMO::QueryResults &constResults) {
  SQLDMO::QueryResults results = constResults;
  qint16 spid = 0;
  for (int set = 1; set <= results.ResultSets(); ++set) {
    results.SetCurrentResultSet(set);
    for (int row = 1; row <= results.Rows(); ++row) {
      try {
        try {
          spid = qint16(results.GetColumnLong(row, 1));
        } catch (const SQLDMO::Error &) {
          // the previous row's process
        }
        clsLock lock;
        lock.Spid = spid;
        lock.LockType = results.GetColumnString(row, 2).trimmed();
        lock.LockTbName = results.GetColumnString(row, 3).trimmed();
        lock.LockIdxName = results.GetColumnString(row, 4).trimmed();
        lock.LockDbName = results.GetColumnString(row, 5).trimmed();
        lock.LockStatus = qint16(results.GetColumnLong(row, 6));
        lock.Key = qint16(row);
        ForProcess(spid).AddItem(lock);
      } catch (const SQLDMO::Error &) {
        // a row that cannot be read is left out
      }
    }
  }
}
