#include "QueryCommands.h"

#include "CommandTable.h"
#include "fQuery.h"
#include "frmMain.h"

namespace query {

void OpenQueryWindow(frmMain &main, const QString &database, const QString &selectedDb) {
  auto *w = new fQuery(&main);
  w->MainFormSelectedDB(selectedDb);
  w->LoadDB(database);
  w->show();
}

void RegisterCommands() {
  auto &table = explorer::CommandTable::get();
  // Database command 27: a query window in that database.
  table.add(100, 27, [](const explorer::CommandCall &c) { OpenQueryWindow(c.main, c.dbName); });
}

} // namespace query
