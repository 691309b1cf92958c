#pragma once
// The result sets of one batch, read by (row, column) from 1.

#include "TdsConnection.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>

namespace SQLDMO {

// A column of a result set the library makes itself.
tds::Column resultColumn(const char *name, tds::SqlType type);

class QueryResults {
public:
  QueryResults() = default;
  explicit QueryResults(QList<tds::ResultSet> sets);

  int ResultSets() const { return int(sets_.size()); }
  int CurrentResultSet() const { return current_; }
  void SetCurrentResultSet(int n);  // 1-based; throws when out of range
  int Rows() const;
  int Columns() const;
  QString ColumnName(int col) const;
  int ColumnType(int col) const;          // ODBC SQL type code
  int ColumnMaxLength(int col) const;
  const tds::Column &ColumnInfo(int col) const;

  QString GetColumnString(int row, int col) const;
  qint32 GetColumnLong(int row, int col) const;
  double GetColumnDouble(int row, int col) const;
  QDateTime GetColumnDate(int row, int col) const;
  bool GetColumnBool(int row, int col) const;
  QByteArray GetColumnBinary(int row, int col) const;
  bool IsNull(int row, int col) const;
  QVariant Value(int row, int col) const;

  // A text table of rows top..bottom: with top 0 the column names and a line
  // under them come first. Columns are padded to a fixed width.
  QString GetRangeString(int top, int bottom, const QString &rowDelim = QStringLiteral("\r\n"),
                         const QString &colDelim = QStringLiteral(" ")) const;

  const QList<tds::ResultSet> &sets() const { return sets_; }

  // The text form of one value, as GetColumnString gives it.
  static QString valueText(const QVariant &v, tds::SqlType type);

private:
  const tds::ResultSet &set() const;
  const QVariant &cell(int row, int col) const;
  QList<tds::ResultSet> sets_;
  int current_ = 1;
  // Column widths of GetRangeString per set, measured once: a result read
  // in blocks is not measured again for every block.
  mutable QHash<int, QList<int>> widths_;
};

using QueryResultsPtr = std::shared_ptr<QueryResults>;

// A list of names (ListAvailableSQLServers, ListMembers, ...), 1-based.
class NameList {
public:
  NameList() = default;
  explicit NameList(QStringList names) : names_(std::move(names)) {}
  int Count() const { return int(names_.size()); }
  QString Item(int i) const;
  bool contains(const QString &name) const { return names_.contains(name, Qt::CaseInsensitive); }
  const QStringList &names() const { return names_; }
  auto begin() const { return names_.begin(); }
  auto end() const { return names_.end(); }
private:
  QStringList names_;
};

} // namespace SQLDMO
