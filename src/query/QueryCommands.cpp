#include "QueryCommands.h"

#include "CommandTable.h"
#include "ExplorerSeams.h"
#include "WindowHost.h"
#include "adoBas.h"
#include "bObjDmo.h"
#include "cErrMgr.h"
#include "fExecPrc.h"
#include "fQuery.h"
#include "mainModUtil.h"

#include <QGuiApplication>

namespace query {

void OpenQueryWindow(QWidget *parent, const QString &database, const QString &selectedDb) {
  auto *w = new fQuery(parent);
  w->MainFormSelectedDB(selectedDb);
  w->LoadDB(database);
  w->show();
}

void RegisterCommands() {
  // File > Query: the selected database becomes the window's.
  host::Seams::get().newQueryWindow = [](QWidget &main) {
    OpenQueryWindow(&main, QString(), host::current()->selectedDatabase());
  };
  auto &table = host::CommandTable::get();
  // Database command 27: a query window in that database.
  table.add(100, 27, [](const host::CommandCall &c) { OpenQueryWindow(c.window, c.dbName); });
  // Procedure command 15: run a standard procedure with its parameters.
  table.add(600, 15, [](const host::CommandCall &c) {
    const QString name = c.args.value(0);
    if (!bObjDmo::CheckProcedureType(64, c.host.server().get(), c.dbName, name)) {
      mainMod::Beep();
      return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    fExecPrc w(c.window);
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
  RegisterDesignerCommands();
  RegisterGridCommands();
}

} // namespace query
