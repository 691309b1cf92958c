/*
 * Turns a database model into tables with the foreign keys that point at each, walks those keys
 * from one table and works out where the boxes go. Catalog::fromModel numbers the tables in model
 * order, and references, nodes and boxes carry that number. WalkReferencingKeys fills the node
 * tree and the flat box list together, a node's PtrCtrl being the index of its box. PlaceBoxes
 * takes the tree and box heights under those same indexes.
 */
#include "fRelViewModel.h"

#include "SqlQuote.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace schema::reldiagram {

namespace {

// Lookup key that ignores case: an empty owner with the name "Orders" gives "dbo.orders".
QString relViewKey(const QString &owner, const QString &name) {
  return (owner.isEmpty() ? QStringLiteral("dbo") : owner).toLower() + QLatin1Char('.') + name.toLower();
}

// A walk name without its brackets, for comparing: "[dbo].[a]]b]" -> "dbo.a]b".
QString relViewPlain(const QString &quoted) {
  QString out;
  out.reserve(quoted.size());
  for (int i = 0; i < quoted.size(); ++i) {
    const QChar c = quoted[i];
    if (c == QLatin1Char('[')) {
      continue;
    }
    // A doubled bracket stands for one inside the name, so one is kept and the second skipped; a
    // single one closes the quoting and is dropped.
    if (c == QLatin1Char(']')) {
      if (i + 1 < quoted.size() && quoted[i + 1] == QLatin1Char(']'))
        out += c, ++i;
      continue;
    }
    out += c;
  }
  return out.toLower();
}

} // namespace

QString TableFacts::quoted() const { return tds::quoteOwnerName(owner, name).text(); }

Catalog Catalog::fromModel(const SQLDMO::catalog::DatabaseModel &model) {
  Catalog c;
  c.tables_.reserve(model.tables.size());
  for (const auto &t : model.tables) {
    TableFacts f;
    f.owner = t.owner;
    f.name = t.name;
    f.system = t.system;
    f.columns.reserve(t.columns.size());
    for (const auto &col : t.columns)
      f.columns << col.name;
    c.at_.insert(relViewKey(t.owner, t.name), int(c.tables_.size()));
    c.tables_.append(std::move(f));
  }
  c.referencing_.resize(c.tables_.size());
  // A second pass, since a key may reference a table that comes later in the model. The index i
  // serves both lists because tables_ was filled in the same order. Keys whose target is not found
  // are dropped.
  for (int i = 0; i < model.tables.size(); ++i)
    for (const auto &k : model.tables[i].keys) {
      if (k.type != SQLDMO::catalog::Key::Foreign)
        continue;
      const int to = c.find(k.referenced.owner, k.referenced.name);
      if (to >= 0)
        c.referencing_[to].append(Reference{i, k.name, k.columns, k.referencedColumns});
    }
  for (auto &list : c.referencing_)
    std::stable_sort(list.begin(), list.end(), [&c](const Reference &a, const Reference &b) {
      const TableFacts &ta = c.tables_[a.table], &tb = c.tables_[b.table];
      if (int d = ta.owner.compare(tb.owner, Qt::CaseInsensitive))
        return d < 0;
      if (int d = ta.name.compare(tb.name, Qt::CaseInsensitive))
        return d < 0;
      return a.key.compare(b.key, Qt::CaseInsensitive) < 0;
    });
  return c;
}

int Catalog::find(const QString &owner, const QString &name) const {
  return at_.value(relViewKey(owner, name), -1);
}

const QList<Reference> &Catalog::referencing(int table) const {
  // Lets a reference be returned for a number out of range, such as the -1 of find.
  static const QList<Reference> none;
  return table >= 0 && table < referencing_.size() ? referencing_[table] : none;
}

namespace {

struct RelViewWalker {
  const Catalog &catalog;
  int level;
  Walk &out;
  int depth = 0;
  // Every table that stands in the tree, by its name without brackets.
  QSet<QString> inTree;

  int addBox(BoxSpec spec) {
    out.boxes.push_back(std::move(spec));
    return int(out.boxes.size()) - 1;
  }

  void walk(cRelDep &node, int table, const cRelDep *treeRoot) {
    ++depth;
    // With level 1 the root's call has depth 1 and goes on, while its children's calls have depth
    // 2 and turn back here. Every way out lowers depth again, so that siblings start from the same
    // value.
    if (level != 0 && depth >= level + 1) {
      --depth;
      return;
    }
    // The foreign keys that reference the table; one child per key name.
    std::vector<std::unique_ptr<cRelDep>> found;
    QSet<QString> keys;
    for (const Reference &r : catalog.referencing(table)) {
      if (keys.contains(r.key))
        continue;
      keys.insert(r.key);
      auto child = std::make_unique<cRelDep>();
      child->TbName = catalog.table(r.table).quoted();
      child->RelName = r.key;
      child->table = r.table;
      found.push_back(std::move(child));
    }
    // Leaves before any box is made, so a start table that nothing references keeps PtrCtrl 0.
    if (found.empty()) {
      --depth;
      return;
    }
    node.TbName = catalog.table(table).quoted();
    node.table = table;
    if (!treeRoot) {
      BoxSpec root;
      root.table = table;
      root.tableName = node.TbName;
      root.columns = catalog.table(table).columns;
      node.PtrCtrl = qint16(addBox(std::move(root)));
      inTree.insert(relViewPlain(node.TbName));
    }
    const QList<Reference> &refs = catalog.referencing(table);
    int refAt = 0;
    for (auto &owned : found) {
      cRelDep *child = owned.get();
      // found holds the first reference of each key name in the order of refs, so this search only
      // moves forward and always ends at a match.
      while (refs[refAt].key != child->RelName)
        ++refAt;
      const Reference &r = refs[refAt];
      const QString plain = relViewPlain(child->TbName);
      // treeRoot is null only in the root's own call, so its direct children are always walked. A
      // table whose one reference is from itself, walked without a limit, gives box 1 for the
      // root, box 2 for the child and box 3 for the grandchild, which is marked and ends the walk.
      child->Recursive = treeRoot && inTree.contains(plain);
      inTree.insert(plain);
      node.CollItems.push_back(std::move(owned));
      BoxSpec spec;
      spec.table = r.table;
      spec.tableName = child->TbName;
      spec.relName = child->RelName;
      spec.parent = node.PtrCtrl;
      spec.recursive = child->Recursive;
      spec.columns = catalog.table(r.table).columns;
      spec.keyColumns = r.columns;
      spec.referencedColumns = r.referencedColumns;
      child->PtrCtrl = qint16(addBox(std::move(spec)));
      if (!child->Recursive)
        walk(*child, r.table, treeRoot ? treeRoot : &node);
    }
    --depth;
  }
};

} // namespace

Walk WalkReferencingKeys(const Catalog &catalog, int start, int level) {
  Walk w;
  w.root = std::make_unique<cRelDep>();
  // Fills slot 0 so that the first real box gets number 1.
  w.boxes.emplace_back();
  if (start < 0 || start >= catalog.size())
    return w;
  RelViewWalker walker{catalog, std::max(0, level), w};
  walker.walk(*w.root, start, nullptr);
  return w;
}

std::vector<QPoint> PlaceBoxes(const cRelDep &root, int boxWidth, const std::vector<int> &heights, QPoint origin,
                               int gap) {
  std::vector<QPoint> pos(heights.size());
  if (root.PtrCtrl <= 0 || size_t(root.PtrCtrl) >= heights.size())
    return pos;
  pos[root.PtrCtrl] = origin;
  // Gives the bottom of everything the node's subtree takes.
  std::function<int(const cRelDep &)> place = [&](const cRelDep &node) -> int {
    const QPoint at = pos[node.PtrCtrl];
    int bottom = at.y() + heights[node.PtrCtrl];
    int top = at.y();
    for (const auto &c : node.CollItems) {
      if (c->PtrCtrl <= 0 || size_t(c->PtrCtrl) >= heights.size())
        continue;
      // With width 100, gap 20 and a parent of height 50 at (0, 0), childless children of heights
      // 80 and 40 go to (120, 0) and (120, 100), and the subtree's bottom is 140.
      pos[c->PtrCtrl] = QPoint(at.x() + boxWidth + gap, top);
      const int sub = place(*c);
      bottom = std::max(bottom, sub);
      top = sub + gap;
    }
    return bottom;
  };
  place(root);
  return pos;
}

} // namespace schema::reldiagram
