#pragma once
// Bulk load over an open connection, rows encoded here: the INSERT BULK
// statement goes as a batch, then the rows as one bulk-load message written
// on the connection's socket, its reply read back. Values go as they are
// given, byte for byte (db-lib's bcp_* calls trim the trailing blanks of
// varchar and text values; this path never alters a value).

#include "TdsConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tds {

// How a column's values travel: whole numbers and floats in binary, every
// other type as its text (UTF-16) or its bytes, converted by the server to
// the column's type.
enum class BulkWire { Int, Float, Text, LongText, Binary, LongBinary };

struct BulkColumn {
  QString name;
  BulkWire wire = BulkWire::Text;
};

// How one bulk-load message ended on the server.
struct BulkResult {
  qint64 rows = 0;        // rows stored (the message is one transaction)
  bool failed = false;    // the server refused the rows: none were stored
  QList<Message> messages;
};

// Builds the rows of one message. Values are added in column order, one call
// per column; the caller picks the call that fits the column's type.
class BulkRows {
public:
  explicit BulkRows(const QList<BulkColumn> &columns);
  void addNull();
  void addInt(qint32 v);                          // Int
  void addFloat(double v);                        // Float
  void addText(const QChar *text, qsizetype size); // Text, LongText
  void addBytes(const char *data, qsizetype size); // Binary, LongBinary
  void endRow();
  // Where the row being added started: a row found wrong half way is taken back.
  qsizetype mark() const { return col_ == 0 ? data_.size() : rowStart_; }
  void dropRow();
  qint64 rowCount() const { return rows_; }
  qsizetype byteSize() const { return data_.size(); }
  void clear();
  const QByteArray &data() const { return data_; }
  const QList<BulkColumn> &columns() const { return columns_; }

private:
  QList<BulkColumn> columns_;
  QByteArray data_;
  int col_ = 0;
  qint64 rows_ = 0;
  qsizetype rowStart_ = 0;
};

class BulkLoad {
public:
  explicit BulkLoad(Connection &connection);
  // Runs INSERT BULK for the table (quoted full name) with the columns and
  // hints (KEEP_IDENTITY, KEEP_NULLS, TABLOCK), then sends the rows. The
  // server commits the rows of one call together or none of them. Throws
  // Error when the connection fails.
  BulkResult send(const Sql &table, const QStringList &hints, const BulkRows &rows);

private:
  Connection &c_;
};

} // namespace tds
