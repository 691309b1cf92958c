/*
 * Creates the main window, loads it and returns it.
 */
#include "ExplorerMain.h"

#include "frmMain.h"

namespace explorer {

QMainWindow *CreateMainWindow() {
  auto *w = new frmMain;
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->Form_Load();
  return w;
}

} // namespace explorer
