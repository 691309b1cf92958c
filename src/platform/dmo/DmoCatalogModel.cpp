#include "DmoCatalogModel.h"

namespace SQLDMO::catalog {

namespace {

// "owner\x1fname" finds one object; "\x1fname" the dbo-owned one, else the first.
QString key(const QString &owner, const QString &name) {
  return owner.toLower() + QChar(0x1f) + name.toLower();
}

template <class T>
void indexList(const QList<T> &list, QHash<QString, int> &at) {
  at.clear();
  at.reserve(list.size() * 2);
  for (int i = 0; i < list.size(); ++i) {
    at.insert(key(list[i].owner, list[i].name), i);
    const QString bare = key(QString(), list[i].name);
    const auto it = at.constFind(bare);
    if (it == at.cend() || (list[i].owner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0 &&
                            list[it.value()].owner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) != 0))
      at.insert(bare, i);
  }
}

template <class T>
const T *find(const QList<T> &list, const QHash<QString, int> &at, const QString &owner, const QString &name) {
  const auto it = at.constFind(key(owner, name));
  return it == at.cend() ? nullptr : &list[it.value()];
}

template <class T>
void indexNames(const QList<T> &list, QHash<QString, int> &at) {
  at.clear();
  for (int i = 0; i < list.size(); ++i)
    at.insert(list[i].name.toLower(), i);
}

} // namespace

const Column *Table::column(const QString &name) const {
  for (const Column &c : columns)
    if (c.name.compare(name, Qt::CaseInsensitive) == 0)
      return &c;
  return nullptr;
}

void DatabaseModel::index() {
  indexList(tables, tableAt_);
  indexList(views, viewAt_);
  indexList(procedures, procAt_);
  indexList(rules, ruleAt_);
  indexList(defaults, defaultAt_);
  indexNames(userTypes, typeAt_);
  indexNames(users, userAt_);
  indexNames(roles, roleAt_);
  triggerAt_.clear();
  for (int t = 0; t < tables.size(); ++t)
    for (int i = 0; i < tables[t].triggers.size(); ++i) {
      const Trigger &tr = tables[t].triggers[i];
      triggerAt_.insert(key(tr.owner, tr.name), {t, i});
      if (!triggerAt_.contains(key(QString(), tr.name)))
        triggerAt_.insert(key(QString(), tr.name), {t, i});
    }
}

const Table *DatabaseModel::table(const QString &owner, const QString &name) const {
  return find(tables, tableAt_, owner, name);
}

const View *DatabaseModel::view(const QString &owner, const QString &name) const {
  return find(views, viewAt_, owner, name);
}

const Procedure *DatabaseModel::procedure(const QString &owner, const QString &name) const {
  return find(procedures, procAt_, owner, name);
}

const Module *DatabaseModel::rule(const QString &owner, const QString &name) const {
  return find(rules, ruleAt_, owner, name);
}

const Module *DatabaseModel::defaultObject(const QString &owner, const QString &name) const {
  return find(defaults, defaultAt_, owner, name);
}

const UserType *DatabaseModel::userType(const QString &name) const {
  const auto it = typeAt_.constFind(name.toLower());
  return it == typeAt_.cend() ? nullptr : &userTypes[it.value()];
}

const User *DatabaseModel::user(const QString &name) const {
  const auto it = userAt_.constFind(name.toLower());
  return it == userAt_.cend() ? nullptr : &users[it.value()];
}

const Role *DatabaseModel::role(const QString &name) const {
  const auto it = roleAt_.constFind(name.toLower());
  return it == roleAt_.cend() ? nullptr : &roles[it.value()];
}

const Trigger *DatabaseModel::trigger(const QString &owner, const QString &name, const Table **table) const {
  const auto it = triggerAt_.constFind(key(owner, name));
  if (it == triggerAt_.cend())
    return nullptr;
  if (table)
    *table = &tables[it.value().first];
  return &tables[it.value().first].triggers[it.value().second];
}

} // namespace SQLDMO::catalog
