#include "QueryCommands.h"

#include "ExplorerSeams.h"
#include "Sql.h"
#include "TableSet.h"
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
}

} // namespace query
