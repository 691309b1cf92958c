#include "SchemaCommands.h"

#include "CommandTable.h"
#include "SQLServer.h"
#include "DiagramCommands.h"
#include "TypeCommands.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "fIndex.h"
#include "fTBDes.h"
#include "mainModUtil.h"

using host::CommandCall;

namespace {

// New table (1) and Design table (3): a designer of its own each time,
// modeless over the window that asked.
void tableDesigner(const CommandCall &c) {
  const bool isNew = c.command == 1;
  QString whole;
  if (!isNew) {
    if (c.args.isEmpty())
      return;
    whole = c.args.first();
    const auto server = c.host.server();
    std::shared_ptr<SQLDMO::Table> table;
    try {
      mainMod::WaitCursor busy;
      table = server ? bObjDmo2::GetTable(server.get(), c.dbName, whole, true) : nullptr;
    } catch (const SQLDMO::Error &) {
    }
    if (!table) {
      // Gone since the grid was filled: the grid is read again instead.
      c.refresh = true;
      return;
    }
  }
  auto *w = new fTBDes(c.window);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->SetDBName(c.dbName);
  if (isNew)
    w->SetNewTbl(true);
  else
    w->SetStuff(whole);
  w->LoadTbl(true);
  w->show();
}

// Indexes (14): the index and key manager of the first table, modal.
void indexManager(const CommandCall &c) {
  if (c.args.isEmpty())
    return;
  schema::OpenIndexWindow(c.window, c.dbName, c.args.first());
}

} // namespace

namespace schema {

void RegisterCommands() {
  auto &table = host::CommandTable::get();
  table.add(300, 1, tableDesigner);
  table.add(300, 3, tableDesigner);
  table.add(300, 14, indexManager);
  RegisterTypeCommands();
  RegisterDiagramCommands();
}

} // namespace schema
