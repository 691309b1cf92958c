#include "ToolCommands.h"

#include "CommandTable.h"
#include "DatabaseTools.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "cRegenO.h"
#include "clsDepen.h"
#include "fLista.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>

namespace admin {

using host::CommandCall;
using host::CommandTable;

namespace {

QString first(const CommandCall &c) { return c.args.value(0); }

// The database a database command works on: the first selected one.
QString firstDatabase(const CommandCall &c) { return c.args.isEmpty() ? c.dbName : c.args.first(); }

// Refreshes a folder's collection and has its grid filled again.
void refreshFolder(const CommandCall &c, host::Objects folder) {
  const SQLDMO::SQLServerPtr server = c.host.server();
  if (!server)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    auto d = server->Databases().Item(c.dbName);
    switch (folder) {
    case host::Objects::Tables:
      d->Tables().Refresh(true);
      break;
    case host::Objects::Procedures:
      d->StoredProcedures().Refresh(true);
      break;
    case host::Objects::Views:
      d->Views().Refresh(true);
      break;
    default:
      break;
    }
    c.host.objectsChanged(c.dbName, folder, first(c));
  } catch (const SQLDMO::Error &) {
  }
  c.host.status(mainMod::GetText(2999));
  QApplication::restoreOverrideCursor();
}

void showDependencies(const CommandCall &c, qint32 type) { clsDepen().ShowDependent(c.dbName, first(c), type, c.window); }

void regen(const CommandCall &c, qint32 type, host::Objects folder) {
  if (cRegenO().RegenObj(c.host.server().get(), c.dbName, first(c), type, c.window))
    refreshFolder(c, folder);
}

} // namespace

void RegisterToolCommands() {
  CommandTable &t = CommandTable::get();

  // Databases.
  t.add(100, 3, [](const CommandCall &c) { dbtools::DetachDatabases(*c.window, c.args); });
  t.add(99, 4, [](const CommandCall &c) { dbtools::AttachDatabase(*c.window); });
  t.add(100, 4, [](const CommandCall &c) { dbtools::AttachDatabase(*c.window); });
  t.add(100, 19, [](const CommandCall &c) {
    const QString db = firstDatabase(c);
    if (bObjDmo::IsDatabaseOnline(db))
      dbtools::SearchDatabaseObjects(*c.window, db);
  });
  t.add(100, 25, [](const CommandCall &c) { dbtools::WriteDatabaseStatistics(*c.window, firstDatabase(c)); });

  // Format files.
  t.add(300, 22, [](const CommandCall &c) { dbtools::CreateBcpFormatFile(*c.window, c.dbName, first(c), 0); });
  t.add(800, 16, [](const CommandCall &c) { dbtools::CreateBcpFormatFile(*c.window, c.dbName, first(c), 2); });

  // Owner change.
  t.add(300, 20, [](const CommandCall &c) {
    if (bObjDmo::IsDatabaseWritable(c.dbName))
      dbtools::ChangeObjectOwner(*c.window, c.dbName, c.args, 0);
  });
  t.add(600, 9, [](const CommandCall &c) {
    if (bObjDmo::IsDatabaseWritable(c.dbName))
      dbtools::ChangeObjectOwner(*c.window, c.dbName, c.args, 1);
  });
  t.add(800, 14, [](const CommandCall &c) { dbtools::ChangeObjectOwner(*c.window, c.dbName, c.args, 2); });

  // Dependencies.
  t.add(300, 13, [](const CommandCall &c) {
    const SQLDMO::SQLServerPtr server = c.host.server();
    std::shared_ptr<SQLDMO::Table> table;
    try {
      table = server ? bObjDmo2::GetTable(server.get(), c.dbName, first(c)) : nullptr;
    } catch (const SQLDMO::Error &) {
    }
    if (!table)
      refreshFolder(c, host::Objects::Tables); // gone meanwhile
    else
      showDependencies(c, clsDepen::Table);
  });
  t.add(600, 8, [](const CommandCall &c) {
    if (bObjDmo::CheckProcedureType(64, c.host.server().get(), c.dbName, first(c)))
      showDependencies(c, clsDepen::StoredProcedure);
    else
      mainMod::Beep();
  });
  t.add(800, 13, [](const CommandCall &c) { showDependencies(c, clsDepen::View); });
  t.add(1000, 7, [](const CommandCall &c) { showDependencies(c, clsDepen::UserDefinedDatatype); });
  t.add(1800, 7, [](const CommandCall &c) { showDependencies(c, clsDepen::Default); });
  t.add(1900, 7, [](const CommandCall &c) { showDependencies(c, clsDepen::Rule); });

  // Recompile and refresh.
  t.add(600, 10, [](const CommandCall &c) { regen(c, cRegenO::StoredProcedure, host::Objects::Procedures); });
  t.add(800, 15, [](const CommandCall &c) { regen(c, cRegenO::View, host::Objects::Views); });

  // The list dialog's Dependencies button.
  fLista::SetDependenciesHook([](const QString &db, const QString &objName, qint32 type) {
    clsDepen().ShowDependent(db, objName, type, QApplication::activeModalWidget());
  });
}

} // namespace admin
