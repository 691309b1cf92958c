#pragma once
// BulkCopy: copies the rows of a table or view to a data file and the rows of
// a data file into a table, in native form, as delimited characters or as a
// format file lays them out. Rows go in through the connection's bulk load
// (tds::BulkLoad) exactly as the file holds them, one committed batch after
// another; rows out are read with a text size that holds every value whole.

#include "DmoBcpFormat.h"
#include "DmoError.h"
#include "TdsConnection.h"

#include <QString>
#include <functional>

namespace SQLDMO {

class SQLServer;

// The events a copy raises, on the thread that runs it.
struct BulkCopyEvents {
  // The rows copied so far (after each batch, and at the end).
  std::function<void(const QString &message, qint32 rows)> RowsCopied;
  // A batch the server committed.
  std::function<void(const QString &message)> BatchImported;
};

class BulkCopy {
public:
  enum DataFileTypes {
    CommaDelimitedChar = 1,   // fields end with ",", rows with CR LF
    TabDelimitedChar = 2,     // fields end with a tab, rows with CR LF
    SpecialDelimitedChar = 3, // ColumnDelimiter and RowDelimiter
    NativeFormat = 4,         // values in their binary form, each with its length
    UseFormatFile = 5,        // the fields FormatFilePath describes
  };

  QString DataFilePath;
  QString ErrorFilePath;   // empty: rows in error are only counted
  qint32 DataFileType = TabDelimitedChar;
  QString FormatFilePath;
  QString LogFilePath;     // empty: no log
  QString ColumnDelimiter = QStringLiteral("\t");
  QString RowDelimiter = QStringLiteral("\r\n");
  qint32 MaximumErrorsBeforeAbort = 10;
  qint32 FirstRow = 1;
  qint32 LastRow = 0;          // 0: to the last row
  qint32 ImportRowsPerBatch = 0; // 0: batches of kDefaultBatch rows
  bool SetTableLock = false;
  bool Use6xCompatible = false;
  bool IncludeIdentityValues = false; // identity values of the file kept
  bool KeepNulls = false;             // empty fields stay NULL instead of taking the column's default
  bool TruncateLog = false;
  bool UseExistingConnection = false;
  BulkCopyEvents Events;

  static constexpr qint32 kDefaultBatch = 10000;

  // Copies the data file into db.owner.name; returns the rows stored. A copy
  // that stops (too many errors, a batch the server refused, a lost
  // connection) throws Error; RowsCommitted() then tells what was stored.
  qint32 ImportData(SQLServer &server, const QString &db, const QString &owner, const QString &name);
  qint32 ImportData(tds::Connection &connection, const QString &db, const QString &owner, const QString &name);
  // Copies the rows of db.owner.name (a table or a view) to the data file,
  // replaced whole only when the copy succeeds; returns the rows written.
  qint32 ExportData(SQLServer &server, const QString &db, const QString &owner, const QString &name);
  qint32 ExportData(tds::Connection &connection, const QString &db, const QString &owner, const QString &name);

  qint64 RowsCommitted() const { return committed_; }
  qint32 ErrorCount() const { return errors_; }

private:
  qint64 committed_ = 0;
  qint32 errors_ = 0;
};

} // namespace SQLDMO
