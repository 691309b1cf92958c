#pragma once
// The explorer's main window as the program starts it.

class QMainWindow;

namespace explorer {

// A new main window, loaded (placement, tree, the automatic connection) and
// shown; it deletes itself when closed.
QMainWindow *CreateMainWindow();

} // namespace explorer
