// The alert and operator commands of the explorer, the Agent error log and
// the scripts of Agent objects.

#include "AgentCommands.h"

#include "AgentScriptWindow.h"
#include "CommandTable.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "fAgentLg.h"
#include "fLista.h"
#include "fOpe_Ale.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

using host::CommandCall;
using mainMod::GetText;

namespace {

// New (1) and Properties (7) of an alert or an operator.
void alertCommandsWindow(const CommandCall &c) {
  // Returning here leaves c.refresh untouched, so with no server object the grid is not read
  // again.
  if (!mainMod::gSQLServer)
    return;
  agent::fOpe_Ale w(c.window);
  w.Stuff(c.command == 1 || c.args.isEmpty() ? QString() : c.args.first());
  w.Action(c.kind);
  // A failed load skips the dialog, but the refresh below is still asked for.
  if (!w.ErrLoading())
    w.exec();
  c.refresh = true;
}

// Drop of alerts or operators, one block of the log per name.
void alertCommandsDrop(const CommandCall &c) {
  if (!mainMod::gSQLServer || c.args.isEmpty())
    return;
  // The handler is registered for kinds 1610 and 1620 only, so anything that is not 1610 means
  // operators.
  const bool alerts = c.kind == 1610;
  {
    fLista list(c.window);
    QVariantList names;
    for (const QString &n : c.args)
      names << n;
    list.Stuff_Exec(alerts ? fLista::Alerts : fLista::Operators, QString(), names);
    list.setProperty("HelpContextID", 1012);
    list.exec();
    // Declining ends the command before anything is removed, with no log and no refresh.
    if (!list.Confirm())
      return;
  }
  QString log;
  {
    mainMod::WaitCursor wait;
    auto &js = mainMod::gSQLServer->JobServer();
    for (const QString &name : c.args) {
      if (!log.isEmpty())
        log += QStringLiteral("\r\n");
      log += QString(20, QLatin1Char('=')) + QStringLiteral("\r\n") + GetText(alerts ? 1709 : 1719) + QStringLiteral(" '") +
             name + QStringLiteral("'");
      // The try sits inside the loop, so a name that fails gets its error number and text in the
      // log and the next name is still tried.
      try {
        // The object is looked up first and removed under the name it reports itself, not the text
        // that came from the grid.
        if (alerts)
          js.Alerts().Remove(js.Alerts().Item(name)->Name());
        else
          js.Operators().Remove(js.Operators().Item(name)->Name());
        log += QStringLiteral("\tok.");
      } catch (const SQLDMO::Error &e) {
        log += GetText(1986) + QStringLiteral(": ") + QString::number(e.Number()) + QStringLiteral("\n") + e.Description();
      }
    }
  }
  fResult w(c.window);
  w.setWindowTitle(GetText(579) + QLatin1Char(' ') + GetText(alerts ? 1757 : 2199));
  w.SetText(log);
  w.Action(fResult::TextView);
  w.setHelpContextID(1012);
  w.exec();
  c.refresh = true;
}

// Turns the grid's kind into the window's ObjectType: 1630 gives 0 (job), 1610 gives 1 (alert) and
// the rest give 2 (operator). Only the first selected name is scripted.
void alertCommandsScript(const CommandCall &c) {
  if (!mainMod::gSQLServer || c.args.isEmpty())
    return;
  agent::ScriptAgentObject(c.window, c.args.first(), c.kind == 1630 ? 0 : c.kind == 1610 ? 1 : 2);
}

} // namespace

namespace agent {

void RegisterAlertCommands() {
  auto &table = host::CommandTable::get();
  // Both kinds share the same handlers, which read c.kind to tell alerts from operators.
  for (int kind : {1610, 1620}) {
    table.add(kind, 1, alertCommandsWindow);
    table.add(kind, 7, alertCommandsWindow);
    table.add(kind, 3, alertCommandsScript);
    table.add(kind, 5, alertCommandsDrop);
  }
  // Scripting a job is command 10, while for alerts and operators it is command 3.
  table.add(1630, 10, alertCommandsScript);
  table.add(1600, 5, [](const CommandCall &c) { ShowAgentErrorLog(c.window); });
}

} // namespace agent
