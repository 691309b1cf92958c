#include "QueryCommands.h"

#include "CommandTable.h"
#include "ExplorerSeams.h"
#include "adoBas.h"
#include "bObjDmo.h"
#include "cErrMgr.h"
#include "fExecPrc.h"
#include "fQuery.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QGuiApplication>
#include "frmMain.h"

namespace query {

void OpenQueryWindow(frmMain &main, const QString &database, const QString &selectedDb) {
  auto *w = new fQuery(&main);
  w->MainFormSelectedDB(selectedDb);
  w->LoadDB(database);
  w->show();
}

void RegisterCommands() {
  // File > Query: the selected database becomes the window's.
  explorer::Seams::get().newQueryWindow = [](frmMain &main) { OpenQueryWindow(main, QString(), main.gSelectedDatabase); };
  auto &table = explorer::CommandTable::get();
  // Database command 27: a query window in that database.
  table.add(100, 27, [](const explorer::CommandCall &c) { OpenQueryWindow(c.main, c.dbName); });
  // Procedure command 15: run a standard procedure with its parameters.
  table.add(600, 15, [](const explorer::CommandCall &c) {
    const QString name = c.args.value(0);
    if (!bObjDmo::CheckProcedureType(64, mainMod::gSQLServer.get(), c.dbName, name)) {
      mainMod::Beep();
      return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    fExecPrc w(&c.main);
    w.Stuff(c.dbName, name);
    w.LoadExecSP_ADO();
    QGuiApplication::restoreOverrideCursor();
    if (w.GetErrors().Count() == 0) {
      w.exec();
    } else {
      QString text;
      adoBas::ShowErrorStack(w.errorStack(), text, true, false);
    }
  });
}

} // namespace query
