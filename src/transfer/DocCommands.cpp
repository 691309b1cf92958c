#include "DocCommands.h"

#include "CommandTable.h"
#include "WindowHost.h"
#include "fExpHTM.h"

namespace transfer {

void RegisterDocCommands() {
  host::CommandTable::get().add(100, 18, [](const host::CommandCall &c) {
    const QString db = !c.args.isEmpty() ? c.args.first() : c.dbName;
    if (db.isEmpty())
      return;
    fExpHTM w(c.window ? c.window : c.host.mainWindow());
    w.DBName(db);
    w.exec();
  });
}

} // namespace transfer
