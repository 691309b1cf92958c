#pragma once
// The INSERT script export and the bulk copy wizard in the command table.

class QWidget;

namespace transfer {

void RegisterBulkCommands();
// The bulk copy wizard, modal over the main window (File menu).
void OpenBulkCopyWizard(QWidget &main);

} // namespace transfer
