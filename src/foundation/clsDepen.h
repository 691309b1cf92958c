#pragma once
// What depends on an object of a database (its children) and what it depends
// on (its parents): tables, views, procedures, data types, defaults, rules and
// triggers. The dependencies viewer shows both lists.

#include <QList>
#include <QString>

class QWidget;

namespace SQLDMO {
class Table;
}

// One related object.
struct cDepObj {
  QString oName;
  QString oOwner;
  qint32 oSequence = 0;
  qint32 oType = 0; // library type code (1 data type, 4 view, 8 table, ...)
};

// Related objects keyed by owner.name (data types by their name): the first
// row of an object stays, a later one with the same key is dropped.
class DependencyList {
public:
  // False when the key is there already.
  bool add(const QString &key, const cDepObj &row);
  const QList<cDepObj> &rows() const { return rows_; }
  int count() const { return int(rows_.size()); }
  bool isEmpty() const { return rows_.isEmpty(); }

private:
  QList<cDepObj> rows_;
  QStringList keys_;
};

class clsDepen {
public:
  // The object types of the reader (the list dialog's modes).
  enum ObjType : qint32 { Table = 4, StoredProcedure = 5, View = 6, UserDefinedDatatype = 7, Trigger = 10,
                          Default = 12, Rule = 13 };

  // Reads both lists of sObjName (owner.name; a trigger by its name, with its
  // table in tb4Trig). Every failure is caught and the reading goes on; the
  // number of the last one (0 none) is returned with its description.
  qint32 ErrGetDependent(const QString &sDbName, const QString &sObjName, qint32 objType, DependencyList &collChild,
                         DependencyList &collParent, QString &sErr, SQLDMO::Table *tb4Trig = nullptr);
  // Reads them and shows them in the dependencies viewer, or the error.
  void ShowDependent(const QString &sDbName, const QString &sObjName, qint32 objType, QWidget *owner = nullptr);
};
