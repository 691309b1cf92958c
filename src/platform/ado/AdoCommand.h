#pragma once
// Commands: a statement, or a stored procedure called by name with a
// collection of parameters read from the procedure itself (Refresh), its
// OUTPUT parameters and return status read back after Execute.

#include "AdoRecordset.h"

namespace ADODB {

enum ParameterDirection {
  adParamUnknown = 0, adParamInput = 1, adParamOutput = 2, adParamInputOutput = 3, adParamReturnValue = 4,
};

// The type named by a catalog ("int", "NVARCHAR"); Unknown when none is.
tds::SqlType SqlTypeFromName(const QString &name);

class Parameter {
public:
  QString Name;           // with its "@"
  int Type = 0;           // ADO data type number
  int Direction = adParamInput;
  int Size = 0;           // characters or bytes of character and binary types
  int Precision = 0;
  int NumericScale = 0;
  tds::SqlType sqlType = tds::SqlType::Unknown;

  // Empty until set: an empty input parameter is not sent (the procedure's
  // default applies). Set to an invalid QVariant it is NULL.
  QVariant Value() const { return value_; }
  void SetValue(const QVariant &value) {
    value_ = value;
    set_ = true;
  }
  bool IsEmpty() const { return !set_; }
  // The type as T-SQL declares it: decimal(9,2), varchar(20), int.
  QString DeclaredType() const;

private:
  friend class Command;
  QVariant value_;
  bool set_ = false;
};

class Parameters {
public:
  int Count() const { return int(items_.size()); }
  Parameter &Item(int i) { return items_[i]; }
  const Parameter &Item(int i) const { return items_.at(i); }
  void Append(const Parameter &p) { items_.append(p); }
  void Clear() { items_.clear(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

private:
  QList<Parameter> items_;
};

class Command {
public:
  ConnectionPtr ActiveConnection;
  QString CommandText;    // a statement, or a procedure's name ("[owner].[name]")
  int CommandType = adCmdText;
  int CommandTimeout = 30;

  ADODB::Parameters &Parameters() { return params_; }
  // Reads the procedure's parameters from the server, the return value first.
  void RefreshParameters();
  // Runs the command; the recordset over every result set that came back,
  // null when none did. Output parameters and the return value are read back
  // into the collection.
  RecordsetPtr Execute(int *recordsAffected = nullptr);

  // The owner and name of a procedure written "[owner].[name]", "owner.name"
  // or "name" (brackets and doubled "]" read back).
  static QPair<QString, QString> SplitProcedureName(const QString &text);

private:
  void requireConnection() const;
  ADODB::Parameters params_;
};

} // namespace ADODB
