#pragma once
// What the files of the main window share among themselves.

#include "frmMain.h"

#include "CommandTable.h"
#include "ExplorerSeams.h"
#include "INIbas.h"
#include "TdsTypes.h"
#include "WindowHost.h"

#include <QList>

// The host's command table and seams, as the explorer's code names them.
namespace explorer {
using host::CommandCall;
using host::CommandTable;
using host::Seams;
} // namespace explorer

namespace frmMainDetail {

// Item data of the tree's nodes.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
constexpr int kKindRole = Qt::UserRole + 2;
// The key of the node's picture in the tree's pictures.
constexpr int kImageRole = Qt::UserRole + 3;
// The id of the picture a grid cell shows at its left (processes).
constexpr int kPictureIdRole = Qt::UserRole + 0x110;

// A whole number from a setting; text that is not a number counts as 0.
int settingNumber(AppSettingId id);
void hourglass();
// Takes every hourglass off.
void normalCursor();
// The text with "1%" replaced by the executable's base name.
QString withExeName(const QString &text);

} // namespace frmMainDetail

#include <QTableView>
#include <QTreeWidget>

// The object grid: its keys, mouse presses and current cell reach the pane
// (ExplorerGridSearch.cpp), its menu and double click the window.
class ExplorerGrid : public QTableView {
public:
  explicit ExplorerGrid(frmMain *owner) : owner_(owner) {}

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
  frmMain *owner_;
  // The focus came with the press being handled: the press is the first
  // click into the grid.
  bool focusedByPress_ = false;
};

// The explorer tree: moving with the keys fills the pane as a click does.
class ExplorerTree : public QTreeWidget {
public:
  explicit ExplorerTree(frmMain *owner) : owner_(owner) {}

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  frmMain *owner_;
};
