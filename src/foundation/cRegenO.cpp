#include "cRegenO.h"

#include "SQLServer.h"
#include "SqlQuote.h"
#include "bObjDmo2.h"
#include "mainMod.h"

#include <QApplication>
#include <QMessageBox>

tds::Sql cRegenO::RefreshViewSql(const QString &sObjName) {
  // The bracketed name travels as a text value: its quotes are doubled.
  return tds::SqlTemplate::fill("EXEC sp_refreshview  @viewname =  {'name'}"_sql,
                                {{QStringLiteral("name"), bObjDmo2::QuoteName(sObjName).text()}});
}

tds::Sql cRegenO::RecompileSql(const QString &sObjName) {
  return tds::SqlTemplate::fill("EXEC sp_recompile @objname =  {'name'}"_sql, {{QStringLiteral("name"), sObjName}});
}

bool cRegenO::RegenObj(SQLDMO::SQLServer *oSvr, const QString &sDbName, const QString &sObjName, qint32 iObjType,
                       QWidget *owner) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  qint32 number = 0;
  QString description;
  try {
    if (!oSvr)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, mainMod::GetText(982));
    auto db = oSvr->Databases().Item(sDbName);
    tds::Sql text;
    if (iObjType == View) {
      text = RefreshViewSql(sObjName);
    } else if (iObjType == StoredProcedure) {
      auto sp = bObjDmo2::GetStoredProcedure(oSvr, sDbName, sObjName);
      if (sp && sp->Type() == 1)
        text = RecompileSql(sObjName);
    }
    if (!text.isEmpty())
      db->ExecuteImmediate(text, 0, int(text.size()));
  } catch (const SQLDMO::Error &e) {
    number = e.Number();
    description = e.Description();
  }
  QApplication::restoreOverrideCursor();
  if (number != 0) {
    QMessageBox::information(owner, mainMod::ExeBaseName(),
                             mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) +
                                 QStringLiteral(" - ") + description);
    return false;
  }
  return true;
}
