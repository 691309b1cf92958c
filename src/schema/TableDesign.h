#pragma once
// The table designer's model: the columns of one table as loaded and as
// edited, with what the table owns (keys, indexes, checks, defaults,
// triggers, permissions, and the foreign keys of other tables that point at
// it), and the T-SQL that turns the one into the other. Nothing here talks
// to a server except load() and TableSaver: every statement depends only on
// the model, so the texts are checked as golden files.

#include "DmoCatalogModel.h"
#include "Sql.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace SQLDMO {
class SQLServer;
}
namespace tds {
class Connection;
}

namespace schema {

// The edit state of a column row.
enum ColumnStatus { kUnchanged = 0, kModified = 1, kDropped = 2, kAppended = 3, kInserted = 4 };

// One column of the table, as the designer's grid shows and edits it.
class cRow {
public:
  // A new row: varchar (10), nulls allowed, status 0.
  cRow();

  QString ComputedText() const { return computedText_; }
  // Also sets IsComputed to (text not empty).
  void setComputedText(const QString &text);
  QString DefaultName;   // bound default object "[owner].[name]"; empty when none
  QString RuleName;      // bound rule, written the same way
  QString UdtName;       // user type name; empty for a system type
  bool IsUDT = false;    // oType then holds the base type
  bool IsComputed = false;

  // Read-only type flags, set when oType is assigned.
  bool CanBeInt() const { return canBeInt_; }
  bool isODate() const { return isODate_; }
  bool isOSizeble() const { return isOSizeble_; }
  bool isODecimal() const { return isODecimal_; }
  bool isONumeric() const { return isONumeric_; }
  bool IsString() const { return isString_; }
  bool IsBinary() const { return isBinary_; }
  // Copied by a rebuild: not timestamp, not computed.
  bool InSelectList() const;
  bool CanBeRowGuid() const;

  qint32 oIDInc = 0;
  qint32 oIDInit = 0;
  bool oIdentity() const { return identity_; }
  // True clears IdentityNotForReplica.
  void setIdentity(bool on);
  bool IdentityNotForReplica() const { return notForRepl_; }
  // True clears oIdentity.
  void setIdentityNotForReplica(bool on);
  qint32 oStatus = kUnchanged;
  bool oGuid = false;
  qint16 oScale = 0;
  qint16 oPrecision = 0;
  QString oDefault;      // DEFAULT expression (not a bound default object)
  bool oNull = true;
  qint32 oSize = 10;
  QString oType() const { return type_; }
  // Recomputes the read-only type flags (exact, case-sensitive names).
  void setType(const QString &type);
  bool oPkey = false;    // in the primary key: shown, never edited
  QString oName;
  qint16 Point2 = 0;     // 1-based as-loaded position; 0 for a column added here

  bool isIdentity() const { return identity_ || notForRepl_; }

private:
  QString computedText_;
  QString type_;
  bool identity_ = false, notForRepl_ = false;
  bool canBeInt_ = false, isODate_ = false, isOSizeble_ = false, isODecimal_ = false, isONumeric_ = false;
  bool isString_ = false, isBinary_ = false;
};

// A foreign key of another table that references the designed one.
struct ReferencingKey {
  QString owner, table;        // the table that holds the key
  SQLDMO::catalog::Key key;    // referenced = the designed table
};

// One step of a save: what the log calls it and its statement.
struct SaveStep {
  QString label;
  tds::Sql sql;
  // Not empty: the save must not go on (the log line says why); nothing of
  // the save is run.
  QString refusal;
  // Not empty: what the log says before the server's error when the step fails.
  QString hint;
};

class TableDesign {
public:
  QString database, owner, name;
  // A new table's filegroup; empty is the default one.
  QString fileGroup;
  bool isNew = true;
  QList<cRow> loaded;          // as loaded, in column order (Point2 = position)
  QList<cRow> rows;            // current, in grid order
  // What the table owns as loaded (empty for a new table).
  SQLDMO::catalog::Table table;
  QList<ReferencingKey> referencing;
  // The database's user types (names, base types, sizes) and filegroups.
  QList<SQLDMO::catalog::UserType> userTypes;
  QStringList fileGroups;
  qint64 rowCount = 0;

  // A new table: one new row, owner and name as given.
  static TableDesign newTable(const QString &database, const QString &owner, const QString &name,
                              const QString &fileGroup = QString());
  // An existing table from its catalog model.
  static TableDesign fromCatalog(const SQLDMO::catalog::DatabaseModel &db, const SQLDMO::catalog::Table &t,
                                 QList<ReferencingKey> referencing, qint64 rowCount);
  // Reads the table (its catalog, the keys pointing at it, its row count)
  // through the server object, on the calling thread: the user-interface
  // thread under the hourglass, or a work::LongWork body, whose lease then
  // carries the batches. The database and table lists are read again first,
  // so a save's new table is found. Throws SQLDMO::Error (and tds::Error
  // when the connection is lost).
  static TableDesign load(SQLDMO::SQLServer &server, const QString &database, const QString &owner,
                          const QString &name);
  // Fills userTypes and fileGroups of `database` (a new table's lists), on
  // the calling thread as load(). Throws SQLDMO::Error.
  static void loadLists(SQLDMO::SQLServer &server, TableDesign &design);

  // 1-based positions of the as-loaded computed columns.
  QList<int> computedPositions() const;
  bool hasDropped() const;
  // Something to save: drops, a different number of rows, a row not
  // Unchanged; a new table whose only row has no name is not changed.
  bool changed() const;
  // With the Alter toggle on, an existing table whose changes are only
  // dropped and appended columns is altered in place; else it is rebuilt.
  bool alterApplies(bool alterToggle) const;

  // Sets seed and increment as a CREATE writes them: 0 becomes 1 for an
  // identity, both 0 for a row that is not one.
  static void adjustIdentity(cRow &row);
  // The definition of one row in a CREATE TABLE.
  tds::Sql columnSql(const cRow &row) const;
  // CREATE TABLE [owner].[target] ... ON [filegroup or DEFAULT]; an empty
  // target is the table's name.
  tds::Sql createSql(const QString &target = QString()) const;
  // The script view's CREATE TABLE (rows with a name only).
  tds::Sql scriptSql() const;
  // The ALTER batch from the as-loaded table: drops of the dropped
  // columns' constraints, indexes and foreign keys (own and referencing),
  // the DROP COLUMN and the ADD, in one server transaction.
  tds::Sql alterSql() const;
  // The temporary name of a rebuild.
  QString rebuildName() const;
  // Every statement of a save, in order, each run on one connection inside
  // one transaction that the runner opens: for a new table the CREATE and
  // the bindings; for an existing one the rebuild (create under the
  // temporary name, bindings, copy, drop keys, drop, rename, re-create
  // triggers, keys, indexes, checks, foreign keys, permissions).
  QList<SaveStep> saveSteps() const;
  // The save the Save button runs: the alter batch as one step when
  // alterApplies(alterToggle), else saveSteps().
  QList<SaveStep> steps(bool alterToggle) const;

  // The current name of an as-loaded column; empty when it was dropped or
  // is unknown.
  QString currentName(const QString &loadedName) const;
  // The pairs (as-loaded name, current name) a rebuild copies.
  QList<QPair<QString, QString>> copyMap() const;
  // The DEFAULT text as the definitions write it: outer parentheses that
  // enclose the whole expression removed.
  static QString bareDefault(const QString &text);
};

// Runs a save's steps on one connection inside one transaction: all of them
// or none. The first failure rolls everything back and is the log line.
// A step with a refusal stops the save before anything is sent.
//
// From a window, in a work::LongWork body:
//   const QList<SaveStep> steps = design.steps(alterToggle);   // on the UI thread
//   work.start(server.core(), [steps, db](work::WorkContext &ctx) {   // with a lease
//     auto out = TableSaver::run(ctx.connection(), db, steps,
//                                [&](int done, int total) { ctx.progress(100 * done / total); },
//                                [&] { return ctx.isCancelled(); });
//     ctx.post([out] { ... out.ok: reload with TableDesign::load; else show out.log ... });
//   });
// A cancel of the work stops the running step's batch; the save then rolls
// back and reports cancelled.
class TableSaver {
public:
  struct Outcome {
    bool ok = false;
    bool cancelled = false;
    QString log;               // "Error: n - text" lines, with the step's label
  };
  // `progress` gets (done, total) after each step; `stop` is asked between
  // steps. The connection must be in the table's database.
  static Outcome run(tds::Connection &connection, const QList<SaveStep> &steps,
                     const std::function<void(int, int)> &progress = {},
                     const std::function<bool()> &stop = {});
  // The same in database `database`: USE [database] first, and back to the
  // connection's database afterwards. The steps name tables by owner and
  // name only, so this is the form a window calls.
  static Outcome run(tds::Connection &connection, const QString &database, const QList<SaveStep> &steps,
                     const std::function<void(int, int)> &progress = {},
                     const std::function<bool()> &stop = {});
};

} // namespace schema
