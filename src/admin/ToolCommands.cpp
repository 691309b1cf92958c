#include "ToolCommands.h"

#include "CommandTable.h"
#include "DatabaseTools.h"
#include "SQLServer.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "cRegenO.h"
#include "clsDepen.h"
#include "fLista.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QLabel>

namespace admin {

using namespace explorer;

namespace {

QString first(const CommandCall &c) { return c.args.value(0); }

// The database a database command works on: the first selected one.
QString firstDatabase(const CommandCall &c) { return c.args.isEmpty() ? c.dbName : c.args.first(); }

// Refreshes a folder's collection and refills its grid.
void refreshFolder(frmMain &main, const QString &db, RefreshFolder folder) {
  if (!mainMod::gSQLServer)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    auto d = mainMod::gSQLServer->Databases().Item(db);
    switch (folder) {
    case RefreshFolder::Tables:
      d->Tables().Refresh(true);
      main.LoadTablesGrid(db);
      break;
    case RefreshFolder::StoredProcedures:
      d->StoredProcedures().Refresh(true);
      main.LoadProceduresGrid(db);
      break;
    case RefreshFolder::Views:
      d->Views().Refresh(true);
      main.LoadViewsGrid(db);
      break;
    default:
      break;
    }
  } catch (const SQLDMO::Error &) {
  }
  if (QLabel *p = main.StatusPanel(1))
    p->setText(mainMod::GetText(2999));
  QApplication::restoreOverrideCursor();
}

void showDependencies(const CommandCall &c, qint32 type) { clsDepen().ShowDependent(c.dbName, first(c), type, &c.main); }

void regen(const CommandCall &c, qint32 type, RefreshFolder folder) {
  if (cRegenO().RegenObj(mainMod::gSQLServer.get(), c.dbName, first(c), type, &c.main))
    refreshFolder(c.main, c.dbName, folder);
}

} // namespace

void RegisterToolCommands() {
  CommandTable &t = CommandTable::get();

  // Databases.
  t.add(100, 3, [](const CommandCall &c) { dbtools::DetachDatabases(c.main, c.args); });
  t.add(99, 4, [](const CommandCall &c) { dbtools::AttachDatabase(c.main); });
  t.add(100, 4, [](const CommandCall &c) { dbtools::AttachDatabase(c.main); });
  t.add(100, 19, [](const CommandCall &c) {
    const QString db = firstDatabase(c);
    if (bObjDmo::IsDatabaseOnline(db))
      dbtools::SearchDatabaseObjects(c.main, db);
  });
  t.add(100, 25, [](const CommandCall &c) { dbtools::WriteDatabaseStatistics(c.main, firstDatabase(c)); });

  // Format files.
  t.add(300, 22, [](const CommandCall &c) { dbtools::CreateBcpFormatFile(c.main, c.dbName, first(c), 0); });
  t.add(800, 16, [](const CommandCall &c) { dbtools::CreateBcpFormatFile(c.main, c.dbName, first(c), 2); });

  // Owner change.
  t.add(300, 20, [](const CommandCall &c) {
    if (bObjDmo::IsDatabaseWritable(c.dbName))
      dbtools::ChangeObjectOwner(c.main, c.dbName, c.args, 0);
  });
  t.add(600, 9, [](const CommandCall &c) {
    if (bObjDmo::IsDatabaseWritable(c.dbName))
      dbtools::ChangeObjectOwner(c.main, c.dbName, c.args, 1);
  });
  t.add(800, 14, [](const CommandCall &c) { dbtools::ChangeObjectOwner(c.main, c.dbName, c.args, 2); });

  // Dependencies.
  t.add(300, 13, [](const CommandCall &c) {
    std::shared_ptr<SQLDMO::Table> table;
    try {
      table = mainMod::gSQLServer ? bObjDmo2::GetTable(mainMod::gSQLServer.get(), c.dbName, first(c)) : nullptr;
    } catch (const SQLDMO::Error &) {
    }
    if (!table)
      refreshFolder(c.main, c.dbName, RefreshFolder::Tables); // gone meanwhile
    else
      showDependencies(c, clsDepen::Table);
  });
  t.add(600, 8, [](const CommandCall &c) {
    if (bObjDmo::CheckProcedureType(64, mainMod::gSQLServer.get(), c.dbName, first(c)))
      showDependencies(c, clsDepen::StoredProcedure);
    else
      mainMod::Beep();
  });
  t.add(800, 13, [](const CommandCall &c) { showDependencies(c, clsDepen::View); });
  t.add(1000, 7, [](const CommandCall &c) { showDependencies(c, clsDepen::UserDefinedDatatype); });
  t.add(1800, 7, [](const CommandCall &c) { showDependencies(c, clsDepen::Default); });
  t.add(1900, 7, [](const CommandCall &c) { showDependencies(c, clsDepen::Rule); });

  // Recompile and refresh.
  t.add(600, 10, [](const CommandCall &c) { regen(c, cRegenO::StoredProcedure, RefreshFolder::StoredProcedures); });
  t.add(800, 15, [](const CommandCall &c) { regen(c, cRegenO::View, RefreshFolder::Views); });

  // The list dialog's Dependencies button.
  fLista::SetDependenciesHook([](const QString &db, const QString &objName, qint32 type) {
    clsDepen().ShowDependent(db, objName, type, QApplication::activeModalWidget());
  });
}

} // namespace admin
