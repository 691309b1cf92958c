#include "DiagramCommands.h"

#include "CommandTable.h"
#include "WindowHost.h"
#include "fRelView.h"
#include "mainModUtil.h"

namespace schema {

void RegisterDiagramCommands() {
  // A fresh window each time, modal over the window that asked; one that
  // cannot reach its database says why and does not show.
  host::CommandTable::get().add(300, 18, [](const host::CommandCall &c) {
    QWidget *owner = c.window ? c.window : c.host.mainWindow();
    fRelView w(owner);
    QString description;
    const qint32 number = w.ErrSetDBName(c.dbName, c.args.value(0), description);
    if (number != 0) {
      mainMod::ShowError(owner, number, description);
      return;
    }
    w.exec();
  });
}

} // namespace schema
