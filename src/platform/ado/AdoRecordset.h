#pragma once
// Recordsets, forward-only or static, buffered on the client. Opened with
// optimistic locking on the rows of one table they can be edited: each row
// is written back by its key when Update is called (see RowWriter).

#include "AdoConnection.h"
#include "AdoRowWriter.h"

#include <QVariant>

namespace ADODB {

enum FieldAttribute { adFldMayBeNull = 0x40, adFldIsNullable = 0x20, adFldLong = 0x80, adFldFixed = 0x10 };
enum PersistFormat { adPersistADTG = 0, adPersistXML = 1 };
enum CursorOption { adBookmark = 0x2000, adMovePrevious = 0x200, adApproxPosition = 0x4000, adAddNew = 0x1000400,
                    adDelete = 0x1000800, adUpdate = 0x1008000 };
enum EditMode { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2 };

class Field {
public:
  QString Name;
  int Type = 0;          // ADO data type number
  int DefinedSize = 0;
  int Precision = 0;
  int NumericScale = 0;
  int Attributes = 0;
  QVariant Value;        // invalid = Null
  int ActualSize() const;
};

class Recordset {
public:
  int CursorType = adOpenForwardOnly;
  int LockType = adLockReadOnly;
  int CursorLocation = adUseServer;
  int CacheSize = 1;

  // source: a statement; connection: an open connection.
  void Open(const tds::Sql &source, const ConnectionPtr &connection, int cursorType = adOpenForwardOnly,
            int lockType = adLockReadOnly, int options = adCmdText);
  void Close();
  int State() const { return open_ ? adStateOpen : adStateClosed; }

  bool Bof() const;
  bool Eof() const;
  // -1 for a forward-only cursor.
  int RecordCount() const;
  // From 1; -1 before the first or after the last record (or forward-only).
  int AbsolutePosition() const;
  void SetAbsolutePosition(int position);
  QVariant Bookmark() const;
  void SetBookmark(const QVariant &bookmark);
  bool Supports(int option) const;

  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  void Requery();
  // The next result set of the same statement; null when there is none.
  RecordsetPtr NextRecordset();

  int FieldCount() const;
  Field Fields(int index) const;                // 0-based
  Field Fields(const QString &name) const;
  QVariant Value(int index) const { return Fields(index).Value; }

  // format 2 (clip string): rows of fields joined by the delimiters; numRows 0 = all.
  // Moves past the rows it returns.
  QString GetString(int format = 2, int numRows = 0, const QString &columnDelimiter = QStringLiteral("\t"),
                    const QString &rowDelimiter = QStringLiteral("\r"), const QString &nullExpr = QString());

  // Writes the rows from the first (the current set) to a file, persist
  // format 1 (XML, the rowset schema then one z:row per row, NULLs left out).
  // An existing file is an error, as with the provider: the caller removes
  // it first when the user agreed.
  void Save(const QString &destination, int persistFormat = 1);

  // Editing (an optimistic recordset on one table's rows). SetValue changes
  // a field of the current row, AddNew starts a new row at the end, Update
  // writes the row being edited (nothing when no row is: a second Update is
  // harmless), CancelUpdate drops the change, Delete removes the current
  // row. A failed write throws and keeps the row as edited.
  void SetValue(int index, const QVariant &value);
  void AddNew();
  void Update();
  void CancelUpdate();
  void Delete();
  int EditMode() const { return editMode_; }
  // Why the rows are read-only (empty when they can be edited).
  const QString &ReadOnlyReason() const { return readOnlyReason_; }
  const std::shared_ptr<RowWriter> &writer() const { return writer_; }

  // For Connection::Execute.
  void attach(ConnectionPtr connection, const tds::Sql &source, QList<tds::ResultSet> sets, int cursorType, int lockType);

private:
  void requireOpen() const;
  void requireScrollable() const;
  const tds::ResultSet &set() const { return sets_[setIndex_]; }
  ConnectionPtr conn_;
  tds::Sql source_;
  QList<tds::ResultSet> sets_;
  int setIndex_ = 0;
  int pos_ = 0;       // 0-based row; -1 = BOF, rows = EOF
  bool open_ = false;
  std::shared_ptr<RowWriter> writer_;
  QString readOnlyReason_;
  int editMode_ = adEditNone;
  tds::Row editRow_;
  QList<bool> edited_;
};

} // namespace ADODB
