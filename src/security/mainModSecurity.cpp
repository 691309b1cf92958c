#include "mainModSecurity.h"

#include "bObjDmo2.h"
#include "fPrivil.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "SecurityUtil.h"

#include <QApplication>

namespace mainMod {

void ShowObjectPermissions(const QString &sDbName, const QString &sName, qint32 lKind, QWidget *owner) {
  std::shared_ptr<SQLDMO::SchemaObject> object;
  int kindText = 0;
  try {
    if (!gSQLServer)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, GetText(982));
    auto db = gSQLServer->Databases().Item(sDbName);
    bool found = true;
    switch (lKind) {
    case 600:
      db->StoredProcedures().Refresh(true);
      object = bObjDmo2::GetStoredProcedure(gSQLServer.get(), sDbName, sName);
      found = bool(object), kindText = 512;
      break;
    case 800:
      db->Views().Refresh(true);
      object = bObjDmo2::GetView(gSQLServer.get(), sDbName, sName);
      found = bool(object), kindText = 511;
      break;
    case 300:
      db->Tables().Refresh(true);
      object = bObjDmo2::GetTable(gSQLServer.get(), sDbName, sName);
      found = bool(object), kindText = 510;
      break;
    case 200:
      db->Users().Refresh(true);
      found = db->Users().Contains(sName), kindText = 513;
      break;
    case 900:
      found = db->DatabaseRoles().Contains(sName), kindText = 518;
      break;
    default:
      found = false;
    }
    if (!found)
      throw SQLDMO::Error(SQLDMO::kErrInstantiate, GetText(982));
    // Objects go by owner.name, as the permission entries name them.
    const QString subject = object ? object->Owner() + QLatin1Char('.') + object->Name() : sName;
    fPrivil w(owner);
    w.setWindowTitle(GetText(500) + QStringLiteral(" - DB: [") + sDbName + QStringLiteral("] ") + GetText(kindText) +
                     QStringLiteral(" # ") + sName + QStringLiteral(" #"));
    w.SetObj(db, object, subject, lKind);
    QApplication::restoreOverrideCursor();
    w.exec();
  } catch (const SQLDMO::Error &e) {
    security::ShowErrorLine(owner, e.Number(), e.Description());
  }
}

} // namespace mainMod
