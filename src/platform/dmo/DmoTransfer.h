#pragma once
// The objects and options of a transfer, for Database::ScriptTransfer.

#include <QList>
#include <QString>

namespace SQLDMO {

class Transfer {
public:
  struct Item {
    QString name, owner;
    qint32 type = 0;  // library object type: 1 user type, 4 view, 8 table, 16 procedure, 64 default, 128 rule, 256 trigger
  };
  qint64 ScriptType = 0;
  qint64 Script2Type = 0;
  // One object by name, type and owner (empty: the dbo-owned one).
  void AddObjectByName(const QString &name, qint32 type, const QString &owner = QString()) {
    items_.append(Item{name, owner, type});
  }
  const QList<Item> &Objects() const { return items_; }

private:
  QList<Item> items_;
};

} // namespace SQLDMO
