#include "QueryCommands.h"

#include "CommandTable.h"
#include "DmoError.h"
#include "ExplorerSeams.h"
#include "Sql.h"
#include "TableSet.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "fQBData.h"
#include "fRetSet.h"

#include <QGuiApplication>

namespace query {

void RegisterGridCommands() {
  auto &windows = host::CommandWindows::get();
  // Rows of a table or view: a new data grid each time, shown only when it opened.
  windows.dataGrid = [](QWidget &main, const QString &db, const QString &name, const tds::Sql &select) {
    // Execute shows the hourglass itself.
    auto *w = new TableSet(&main);
    w->DBName(db);
    w->TableName(name);
    w->SqlStatement(select.text());
    w->Execute();
    if (w->ErrReturned()) {
      delete w;
      return false;
    }
    w->show();
    return true;
  };
  // The statement's result, read-only, modal.
  windows.resultSet = [](QWidget &main, const QString &db, const tds::Sql &statement) {
    fRetSet w(&main);
    w.DBName(db);
    w.SQLstr(statement.text());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    w.Execute();
    w.exec();
  };

  auto &table = host::CommandTable::get();
  // Table command 6: the table in the data designer, when it is still
  // there; else the tables folder is read again.
  table.add(300, 6, [](const host::CommandCall &c) {
    const QString name = c.args.value(0);
    if (name.isEmpty())
      return;
    std::shared_ptr<SQLDMO::Table> found;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      found = bObjDmo2::GetTable(c.host.server().get(), c.dbName, name, true);
    } catch (const SQLDMO::Error &) {
    }
    QGuiApplication::restoreOverrideCursor();
    if (!found) {
      c.refresh = true;
      return;
    }
    OpenDataDesigner(c.window, c.dbName, name, 300);
  });
  // View command 8: the view in the data designer.
  table.add(800, 8, [](const host::CommandCall &c) {
    if (!c.args.isEmpty())
      OpenDataDesigner(c.window, c.dbName, c.args.value(0), 800);
  });
}

} // namespace query
