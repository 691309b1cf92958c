#pragma once
// The INSERT script export: the rows of one table written as INSERT
// statements, in parts when asked. Values are read as the server holds them
// and written as literals of the whole value: character data quoted with its
// trailing blanks (N'...' for Unicode), text whole, binary data as 0x hex.

#include "TdsConnection.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace SQLDMO {
class SQLServer;
}

namespace transfer {

struct InsertExportColumn {
  QString name;
  QString baseType;        // the system type (a user type's base type)
  QString typeName;        // owner.name of a user type, else empty
  bool identity = false, computed = false, timestamp = false, rowGuid = false;
  bool include = true;
  bool replaceNull = false;
  QString nullReplacement; // T-SQL written in place of NULL
  QString alias;           // the destination column name
  int finalPosition = 0;
  bool notExportable = false;
  bool hasDefault = false, allowNulls = true;
};

struct InsertExportOptions {
  QString database, owner, table;
  QString deleteMode;        // "", "DELETE TABLE", "TRUNCATE TABLE"
  QString dateFormat;        // SET DATEFORMAT when not empty
  bool noCount = true;
  bool keepIdentity = false; // SET IDENTITY_INSERT around the rows
  QString isolation;
  qint64 batchSize = 1000;   // a batch terminator every n rows; 0 none
  QString file;
  QString where, orderBy;    // the user's own clauses
  QString alias;             // the destination table; empty: the source's name
  qint64 top = 0;
  qint64 splitRows = 0;      // a new file every n rows; 0 one file
  bool useDatabase = false;
  int dateStyle = 121;
  QString dateStyleText;
  bool oem = false;          // code page 850 instead of UTF-8
  QString ddl;               // a CREATE block written before the rows, when not empty
  QString batchTerminator = QStringLiteral("GO");
  QString signature;         // "Sql Insert Script Provided by ..."
};

struct InsertExportResult {
  qint64 rows = 0;
  QStringList files;
  QStringList problems; // rows left out, each with why
  bool stopped = false;
};

struct InsertExportTable {
  QList<InsertExportColumn> columns;
  QString orderBy;          // the primary key's columns, bracketed
  bool hasIdentity = false;
  bool systemObject = false;
  bool found = false;
};
// The table's columns as the export starts with them: identity, computed,
// timestamp and row-GUID columns left out, each column's default preloaded
// as its NULL replacement.
InsertExportTable loadInsertExportTable(SQLDMO::SQLServer &server, const QString &db, const QString &owner,
                                        const QString &table);

// The bracketed source name: [owner].[table].
QString insertExportSourceName(const InsertExportOptions &o);
// The file name offered for a table: its owner and name joined by "_", with
// path separators and reserved characters replaced by "_", and ".Sql".
QString insertExportFileName(const QString &owner, const QString &table);
// The name of part n of a split export: "a_1.Sql" for "a.Sql"; a name
// without "." gets "_n" at its end.
QString insertExportPartName(const QString &path, int part);

// Runs the export on the connection. stop() is asked after every row;
// progress gets the rows written. Throws SQLDMO::Error on a failure (the
// files written so far stay as they were before).
InsertExportResult runInsertExport(tds::Connection &conn, const InsertExportOptions &options,
                                   const QList<InsertExportColumn> &columns, const std::function<bool()> &stop = {},
                                   const std::function<void(qint64 rows)> &progress = {});

} // namespace transfer
