#pragma once
// Writing the rows of an editable recordset back to their table, one row per
// statement: UPDATE, INSERT and DELETE located by the row's key, each checked
// against the row as it was read, so a row that another connection changed
// or deleted meanwhile is reported and never overwritten.
//
// The rows come from a SELECT on one table ("SELECT [TOP n] * FROM [o].[t]
// [WHERE ...] [ORDER BY ...]", or a list of its plain columns). The key is the
// primary key, else a unique index, else every column that can be compared;
// an update or delete that would touch more or fewer than one row is rolled
// back and reported. Anything else (a join, an expression, DISTINCT, GROUP
// BY, a view) is read-only, with the reason.

#include "AdoConnection.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace ADODB {

// The table a statement reads, when it reads exactly one table's columns.
struct SingleTableSource {
  QString database; // empty: the connection's
  QString owner;    // empty: as the server resolves the name
  QString name;
  QStringList columns; // empty for "*"
  // The statement as it stands, when it is such a SELECT.
  static std::optional<SingleTableSource> parse(const QString &statement);
};

enum class KeyKind { None, PrimaryKey, UniqueIndex, AllColumns };

// Number and text of the optimistic check's failure, as the provider has them.
inline constexpr qint32 kErrRowNotLocated = qint32(0x80040E38);
inline constexpr qint32 kErrTooManyRows = qint32(0x80040E38 + 1);
inline constexpr qint32 kErrReadOnly = qint32(0x80040E21);

class RowWriter {
public:
  // Reads the table's columns and keys for this statement. Null with the
  // reason in whyNot when its rows cannot be written back. Throws Error on a
  // server error.
  static std::shared_ptr<RowWriter> open(const ConnectionPtr &connection, const QString &statement, QString *whyNot);

  // The result's columns, as they arrived: each is matched with its table
  // column by name. False, with the reason, when the key is not among them.
  bool bind(const QList<tds::Column> &resultColumns, QString *whyNot);

  KeyKind keyKind() const { return keyKind_; }
  // Result columns of the key (bound).
  QList<int> keyColumns() const { return key_; }
  // A result column that may be given a value (not identity, computed or
  // timestamp, and a column of the table).
  bool writable(int column) const;
  bool isIdentity(int column) const;
  // "[owner].[table]".
  tds::Sql table() const { return table_; }

  // Values are as read (typed) or a QString the user typed, which the server
  // converts to the column's type; an invalid QVariant is NULL. Each call
  // returns the row as the table now holds it (identity values and the
  // server's conversions included); throws Error with the server's message
  // or the optimistic check's failure, and then the table is unchanged.
  tds::Row update(const tds::Row &before, const tds::Row &after, const QList<bool> &changed);
  tds::Row insert(const tds::Row &values, const QList<bool> &given);
  void remove(const tds::Row &before);

  // The T-SQL constant for a value of a column.
  static tds::Sql literal(const QVariant &value, const tds::Column &column);

private:
  struct TableColumn {
    QString name;
    int xtype = 0;
    bool identity = false;
    bool computed = false;
    bool nullable = true;
  };
  tds::Sql where(const tds::Row &before) const;
  tds::Sql locate(const tds::Row &values) const;
  tds::Sql selectList() const;
  tds::Row reread(const tds::BatchResult &r, int set, const tds::Row &fallback) const;
  tds::Row run(const tds::Sql &batch, bool counted, tds::BatchResult *out);

  ConnectionPtr conn_;
  tds::Sql table_;
  QList<TableColumn> tableColumns_;
  QStringList pkColumns_, uniqueColumns_;
  QList<tds::Column> result_;
  QList<int> base_; // result column -> table column, -1 when none
  QList<int> key_;
  KeyKind keyKind_ = KeyKind::None;
  int identity_ = -1; // result column of the identity, -1 when not shown
  bool identityInTable_ = false;
};

} // namespace ADODB
