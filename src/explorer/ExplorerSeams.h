#pragma once
// Where the windows and commands that come after the explorer plug in. The
// explorer calls these; while one is empty the explorer offers nothing for
// it (no menu opens, a double click does nothing, the pane stays empty), so
// nothing pretends to work before its window is there.
//
//   explorer::Seams::get().gridDoubleClick = [](frmMain &w) { ... };
//
// Every member is called on the user-interface thread.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QTreeWidgetItem;
class QWidget;
class frmMain;

namespace explorer {

struct Seams {
  // The grids of the Agent's folders: kind 1610 alerts, 1620 operators,
  // 1630 jobs. The grid is empty and visible when it is called.
  std::function<void(frmMain &, int kind)> loadAgentGrid;
  // File > Query: a new query window for the main window's selected
  // database. The menu item stays greyed while this is empty.
  std::function<void(frmMain &)> newQueryWindow;

  static Seams &get();
};

} // namespace explorer
