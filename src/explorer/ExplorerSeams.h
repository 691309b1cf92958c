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
  // The popup menu of a tree node, at a global position (right click or the
  // menu key): the node under the mouse, or the selected one for the key.
  std::function<void(frmMain &, QTreeWidgetItem *node, const QPoint &globalPos)> treePopup;
  // The popup menu of the object grid; the row under the mouse is already
  // current when the grid did not have the focus.
  std::function<void(frmMain &, const QPoint &globalPos)> gridPopup;
  // The configured double click on the grid's current row (also Enter).
  std::function<void(frmMain &)> gridDoubleClick;
  // The command dispatcher for every kind but the server's own commands
  // (kind 95), which the main window runs itself.
  std::function<void(frmMain &, int command, int kind, const QString &dbName, const QStringList &args)>
      runObjectCommand;
  // The grids of the Agent's folders: kind 1610 alerts, 1620 operators,
  // 1630 jobs. The grid is empty and visible when it is called.
  std::function<void(frmMain &, int kind)> loadAgentGrid;

  static Seams &get();
};

} // namespace explorer
