#include "BulkCommands.h"

#include "CommandTable.h"
#include "ExplorerSeams.h"
#include "WindowHost.h"
#include "fBCP.h"
#include "fExpTB.h"
#include "mainMod.h"

namespace transfer {

void RegisterBulkCommands() {
  host::Seams::get().bulkCopyWindow = [](QWidget &main) { OpenBulkCopyWizard(main); };
  // Generate INSERT script of a table.
  host::CommandTable::get().add(300, 21, [](const host::CommandCall &c) {
    if (c.args.isEmpty() || c.dbName.isEmpty())
      return;
    fExpTB w(c.window ? c.window : c.host.mainWindow());
    w.setWindowTitle(mainMod::ReplaceTokens(mainMod::GetText(1601), {QStringLiteral("1%"), QStringLiteral("2%")},
                                            {c.args.first(), c.dbName}));
    w.ObjectsNames(c.dbName, c.args.first());
    w.exec();
  });
}

void OpenBulkCopyWizard(QWidget &main) {
  fBCP w(&main);
  w.exec();
}

} // namespace transfer
