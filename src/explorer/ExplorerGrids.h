#pragma once
// The explorer's right pane: the object grid with the fills of every node,
// the error-log view that takes its place, the grid's search and selection.
// A fill's server work runs on a worker while the window stays live; the
// rows it gathered go into the grid's model on this thread. Every reset of
// the pane gives the work under way up; a fill whose pane was taken by a
// later one shows nothing.
//
// ExplorerGrids.cpp        the pane's machinery, emptying and sorting
// ExplorerFolderGrids.cpp  the grids of a database and of its object folders
// ExplorerServerGrids.cpp  databases, logins, devices, processes, locks, users
// ExplorerErrorLog.cpp     the server error log in the text view
// ExplorerGridSearch.cpp   type-ahead search, selection and the grid's events

#include "frmMain.h"

#include "TdsTypes.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QLineEdit;
class QPlainTextEdit;
class QPoint;
class QTableView;
class RowCacheModel;

namespace Grid {
struct GridColumn;
}
namespace SQLDMO {
class QueryResults;
}
namespace work {
class LongWork;
class WorkContext;
}

class ExplorerGrids {
public:
  // The window's grid, its model, the text view and the membership box.
  explicit ExplorerGrids(frmMain &w);

  // ---- the pane (ExplorerGrids.cpp)
  void resetPane();
  void emptyGrid();
  void endGrid(bool emptyListColouring = true);
  // What a node's click does to the pane before its fill: the grid empty,
  // without tip, shown; the text view hidden; the membership box cleared.
  void clearForNode();
  // The routing of a click ended in an error the filler reported.
  void endAfterError();
  // A collapse that left no node selected: nothing in the pane.
  void clearPane();
  // The pane of a window without a connection.
  void showDisconnected();
  void clearToolTip();
  // The grid's sort codes: 1/2 generic, 3/4 numeric, 5/6 text ignoring
  // case, 7/8 text; odd ascending, even descending. 0 leaves the order.
  void sortGrid(int column, int sort);

  // ---- the grids of a database (ExplorerFolderGrids.cpp)
  // A folder of a database: refreshes its collection and fills the grid.
  // With `quiet` a failure is handed back instead of shown; false then.
  bool fillFolder(RefreshFolder folder, const QString &db, bool quiet, qint32 *number = nullptr,
                  QString *description = nullptr);
  void LoadDatabasePropertiesGrid(const QString &sDbName);
  void ShowUserDbMembership(const QString &sDbName);

  // ---- the server grids (ExplorerServerGrids.cpp)
  static qint32 DatabaseStatusTextId(qint32 status, bool &flag);
  void LoadDatabasesGrid();
  void LoadLoginsGrid();
  void LoadBackupDevicesGrid();
  void LoadProcessesGrid();
  void LoadLocksGrid(const QString &key);
  void LoadConnectedUsersGrid(const QString &dbName);
  qint16 TakeActivitySnapshot();
  std::shared_ptr<SQLDMO::QueryResults> GetCurrentActivity();

  // ---- the error log (ExplorerErrorLog.cpp)
  // The text view in the grid's place, with the log in it.
  void showErrorLog(qint16 logNumber);
  void LoadErrorLogText(qint16 logNumber);
  // Writes the current result set in blocks of 1000 rows (and the rest),
  // each block after a line break, rows on lines, columns apart by a blank;
  // `progress` hears the percentage before each block and 100 after them.
  static bool WriteErrorLogBlocks(const SQLDMO::QueryResults &log, QIODevice &out,
                                  const std::function<void(int)> &progress, QString &error);

  // ---- search and selection (ExplorerGridSearch.cpp). Rows are the
  // model's: 0 is the first data row, -1 none.
  void Flex_KeyPress(int &keyAscii);
  void SearchGridByKey(int keyAscii);
  int FindGridRowByPrefix(const QString &prefix) const;
  void Flex_RowColChange();
  // `hadFocus`: the grid was the active control before this press.
  void Flex_MouseDown(const QPoint &position, Qt::MouseButton button, bool hadFocus);
  // F5: the pane of the selected node filled again.
  void refreshPane();
  // A click on a column's header: sorted by it, ascending, then descending
  // on the next click of the same header.
  void sortByHeader(int column);
  // The first cell of the current row (empty without one), and the row
  // whose first cell is `name` made current again after a refill.
  QString currentRowName() const;
  void selectRowNamed(const QString &name);
  // Columns whose text is cut get the room the pane has to spare.
  void fitColumns();
  void GetSelectedRowRange(int &first, int &last) const;

private:
  // The rows a fill gathered on its worker, with the cells that show a
  // picture or the highlight colours.
  struct PaneRows {
    struct Picture {
      int row;
      int column;
      int id;
      Qt::Alignment alignment;
    };
    QList<tds::Row> rows;
    QList<Picture> pictures;
    QList<QPair<int, int>> highlights;
  };

  // Runs `body` on a worker with a lease of the server object's connection
  // and waits while the window stays live. A pane's work (`pane`) is given
  // up by the next reset of the pane and then counts as cancelled.
  bool runWork(const std::function<void(work::WorkContext &)> &body, qint32 &number, QString &description,
               bool pane = true);
  void beginGrid(const QList<Grid::GridColumn> &columns);
  void showRows(PaneRows &&rows);
  void showFillError(qint32 number, const QString &description);

  frmMain &w_;
  QTableView *m_flex;
  RowCacheModel *m_model;
  QPlainTextEdit *m_rtf;
  QLineEdit *m_membership;
  quint64 m_paneGeneration = 0;
  QString m_keepRow;
  int m_sortColumn = -1;
  bool m_sortDescending = false;
  work::LongWork *m_paneWork = nullptr;
};
