#pragma once
// Refreshes the stored definition of a view, or marks a stored procedure to
// be compiled again at its next run.

#include <QString>

class QWidget;

namespace SQLDMO {
class SQLServer;
}

namespace tds {
class Sql;
}

class cRegenO {
public:
  enum RegenObjectType : qint32 { View = 0, StoredProcedure = 1 };

  // True when nothing failed; a failure is shown in a box. An extended
  // procedure, or one that cannot be found, runs nothing and gives true.
  bool RegenObj(SQLDMO::SQLServer *oSvr, const QString &sDbName, const QString &sObjName, qint32 iObjType,
                QWidget *owner = nullptr);

  // The statements it runs.
  static tds::Sql RefreshViewSql(const QString &sObjName);
  static tds::Sql RecompileSql(const QString &sObjName);
};
