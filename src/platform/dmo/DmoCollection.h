#pragma once
// A collection of the management library: by name (schema objects by name
// and owner) or by position from 1, Count, iteration, Refresh and Remove.
// Items are read from the catalog on first use and again after Refresh.

#include "DmoCore.h"

#include <functional>

namespace SQLDMO {

template <class T>
class Collection {
public:
  using Ptr = std::shared_ptr<T>;
  using Loader = std::function<QList<Ptr>()>;
  using Remover = std::function<void(const Ptr &)>;
  using Adder = std::function<void(const Ptr &)>;

  Collection() = default;
  Collection(Loader loader, Remover remover = {}, Adder adder = {})
      : loader_(std::move(loader)), remover_(std::move(remover)), adder_(std::move(adder)) {}

  // Creates the object on the server; the collection reads the catalog again
  // on its next use.
  void Add(const Ptr &p) {
    if (!adder_)
      throw Error(kErrInvalidArgument, QStringLiteral("Items cannot be added to this collection"));
    adder_(p);
    loaded_ = false;
    items_.clear();
  }

  int Count() { load(); return int(items_.size()); }

  Ptr Item(int index) {
    load();
    if (index < 1 || index > items_.size())
      throw Error(kErrNotFound, QStringLiteral("Item %1 was not found in the collection").arg(index));
    return items_[index - 1];
  }

  // Names compare without regard to case; one level of brackets is ignored.
  // With an empty owner the dbo-owned object wins, else the first match.
  Ptr Item(const QString &name, const QString &owner = QString()) {
    load();
    const QString n = unbracket(name), o = unbracket(owner);
    Ptr first;
    for (const Ptr &p : items_) {
      if (p->Name().compare(n, Qt::CaseInsensitive) != 0)
        continue;
      if (!o.isEmpty()) {
        if (p->Owner().compare(o, Qt::CaseInsensitive) == 0)
          return p;
        continue;
      }
      if (p->Owner().compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
        return p;
      if (!first)
        first = p;
    }
    if (first)
      return first;
    const QString shown = o.isEmpty() ? n : o + QLatin1Char('.') + n;
    throw Error(kErrNotFound, QStringLiteral("'%1' was not found in the collection").arg(shown));
  }

  bool Contains(const QString &name, const QString &owner = QString()) {
    try {
      Item(name, owner);
      return true;
    } catch (const Error &) {
      return false;
    }
  }

  // Reads the catalog again; objects handed out before keep their old state.
  void Refresh(bool releaseMemberObjects = false) {
    (void)releaseMemberObjects;
    loaded_ = false;
    items_.clear();
    load();
  }

  void Remove(const QString &name, const QString &owner = QString()) { remove(Item(name, owner)); }
  void Remove(int index) { remove(Item(index)); }

  // The catalog read anew, the collection left as it is: a worker may call
  // it while the collection serves another thread. Assign hands the result
  // to the collection (Refresh is Assign(Fetch())).
  QList<Ptr> Fetch() const {
    if (!loader_)
      throw Error(kErrNotConnected, QStringLiteral("The collection is not bound to a server"));
    return loader_();
  }
  void Assign(QList<Ptr> items) {
    items_ = std::move(items);
    loaded_ = true;
  }
  bool isLoaded() const { return loaded_; }

  const QList<Ptr> &items() { load(); return items_; }
  auto begin() { load(); return items_.begin(); }
  auto end() { load(); return items_.end(); }

private:
  void load() {
    if (loaded_)
      return;
    if (!loader_)
      throw Error(kErrNotConnected, QStringLiteral("The collection is not bound to a server"));
    items_ = loader_();
    loaded_ = true;
  }
  void remove(const Ptr &p) {
    if (!remover_)
      throw Error(kErrInvalidArgument, QStringLiteral("Items cannot be removed from this collection"));
    remover_(p);
    items_.removeAll(p);
  }
  Loader loader_;
  Remover remover_;
  Adder adder_;
  QList<Ptr> items_;
  bool loaded_ = false;
};

// Builds a loader that makes one T per row of a catalog query.
template <class T, class... Extra>
typename Collection<T>::Loader rowLoader(CorePtr core, std::function<QList<QVariantMap>()> rows, Extra... extra) {
  return [core, rows, extra...]() {
    QList<std::shared_ptr<T>> out;
    for (const QVariantMap &r : rows())
      out.append(std::make_shared<T>(core, r, extra...));
    return out;
  };
}

} // namespace SQLDMO
