#pragma once
// What the relationship diagram draws, apart from its widgets: the tables of
// a database with their columns and the foreign keys that point at each one
// (read in one catalog batch), the walk from one table through the tables
// that reference it, and the placing of the boxes. Plain values, so that the
// walk and the placing are measured and checked without a window.

#include "DmoCatalogModel.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace schema::reldiagram {

// A foreign key of table `table` that references another table.
struct Reference {
  int table = -1;
  QString key;
  QStringList columns, referencedColumns;
};

struct TableFacts {
  QString owner, name;
  bool system = false;
  QStringList columns;
  // "[owner].[name]", as the walk names it.
  QString quoted() const;
};

// The tables of a database and, for each, the foreign keys of every table
// that reference it, ordered by the referencing table's owner and name, then
// by key name.
class Catalog {
public:
  static Catalog fromModel(const SQLDMO::catalog::DatabaseModel &model);
  // -1 when there is no such table; the owner empty is dbo.
  int find(const QString &owner, const QString &name) const;
  const QList<Reference> &referencing(int table) const;
  const TableFacts &table(int i) const { return tables_[i]; }
  int size() const { return int(tables_.size()); }

private:
  QList<TableFacts> tables_;
  QList<QList<Reference>> referencing_;
  QHash<QString, int> at_;
};

} // namespace schema::reldiagram

// One node of the walk: the table as the walk met it, the foreign key
// through which it references its parent (empty for the root), its children
// in the order found and the number of its box (0: none).
class cRelDep {
public:
  QString TbName;
  QString RelName;
  std::vector<std::unique_ptr<cRelDep>> CollItems;
  qint16 PtrCtrl = 0;
  // Where the walk met the table again and went no further.
  bool Recursive = false;
  int table = -1;
};

namespace schema::reldiagram {

// What one box shows; boxes are numbered from 1 in walk order.
struct BoxSpec {
  int table = -1;
  QString tableName;       // as the title shows it: "[owner].[name]"
  QString relName;         // empty for the root box
  int parent = 0;          // the parent's box number, 0 for the root
  bool recursive = false;
  QStringList columns, keyColumns, referencedColumns;
};

struct Walk {
  std::unique_ptr<cRelDep> root;
  std::vector<BoxSpec> boxes;  // boxes[0] unused; box k at boxes[k]
  int boxCount() const { return int(boxes.size()) - 1; }
};

// Walks from table `start` through the tables whose foreign keys reference
// it, then those that reference these, and so on: `level` levels below the
// table (0: no limit), and not beyond a table already in the tree (the
// root's direct children are not tested). A table nothing references has no
// box at all.
Walk WalkReferencingKeys(const Catalog &catalog, int start, int level);

// Places the boxes of a walk, depth first: the root at `origin`, each child
// `gap` right of its parent's box, the first one level with its parent and
// each later one `gap` below everything the previous child's subtree takes.
// `heights` has the height of box k at k; gives the top-left of box k at k.
std::vector<QPoint> PlaceBoxes(const cRelDep &root, int boxWidth, const std::vector<int> &heights, QPoint origin,
                               int gap);

} // namespace schema::reldiagram
