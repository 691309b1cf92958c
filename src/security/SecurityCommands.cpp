#include "SecurityUtil.h"
#include "SecurityCommands.h"

#include "CommandTable.h"
#include "DmoDatabase.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "fEditPWD.h"
#include "fPrivil.h"
#include "fRoles.h"
#include "fUserP.h"
#include "frmLogin.h"
#include "mainMod.h"
#include "mainModSecurity.h"
#include "mainModUtil.h"

#include <QApplication>

using host::CommandCall;
using mainMod::GetText;

using security::BusyCursor;

namespace {

QString firstName(const CommandCall &c) { return c.args.isEmpty() ? QString() : c.args.first(); }

// New login (1) and login properties (7).
void loginWindow(const CommandCall &c) {
  const QString name = c.command == 1 ? QString() : firstName(c);
  frmLogin w(c.window);
  {
    BusyCursor busy;
    w.SetLogName(name);
    w.Load_Data();
  }
  w.exec();
  // The connected login's own properties show in the main window too.
  c.host.objectsChanged(QString(), host::Objects::Logins, name);
}

// Password and defaults of a login (5).
void passwordWindow(const CommandCall &c) {
  if (c.args.isEmpty())
    return;
  bool changed = false;
  {
    fEditPWD w(c.window);
    {
      BusyCursor busy;
      w.SetLoginName(c.args.first());
    }
    w.exec();
    changed = w.Changed();
  }
  const SQLDMO::SQLServerPtr server = c.host.server();
  if (changed && server) {
    BusyCursor busy;
    try {
      server->Logins().Refresh(true);
    } catch (const SQLDMO::Error &) {
      // the grid's own read reports a lost server
    }
    c.host.objectsChanged(QString(), host::Objects::Logins);
  }
}

// Manage permissions of a user, table, procedure or view.
void permissions(const CommandCall &c) {
  const QString name = firstName(c);
  const SQLDMO::SQLServerPtr server = c.host.server();
  if (c.kind == 300 && server) {
    std::shared_ptr<SQLDMO::Table> table;
    {
      BusyCursor busy;
      table = bObjDmo2::GetTable(server.get(), c.dbName, name, true);
    }
    // A table gone since the grid was filled: the grid is read again instead.
    if (!table) {
      c.host.objectsChanged(c.dbName, host::Objects::Tables, name);
      return;
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mainMod::ShowObjectPermissions(c.dbName, name, c.kind, c.window);
}

// The statement permissions of a database, over the window that asked.
void statementPermissions(const CommandCall &c) {
  const SQLDMO::SQLServerPtr server = c.host.server();
  if (!server)
    return;
  std::shared_ptr<SQLDMO::Database> db;
  try {
    db = server->Databases().Item(c.dbName);
  } catch (const SQLDMO::Error &) {
    return;
  }
  fPrivil w(c.window);
  w.setWindowTitle(GetText(500) + QStringLiteral(" - DB: [") + c.dbName + QStringLiteral("]"));
  w.SetObj(db, nullptr, c.dbName, 100);
  mainMod::NormalCursor();
  w.exec();
}

// New role (1) and role properties (5): a window of its own, modeless.
void roleWindow(const CommandCall &c) {
  auto *w = new fRoles(c.window);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->LoadRole(c.dbName, c.command == 1 ? QString() : firstName(c));
  QString text;
  if (const qint32 n = w->ErrStat(text)) {
    delete w;
    mainMod::ShowInfo(c.window, GetText(1986) + QStringLiteral(": ") + QString::number(n) + QStringLiteral("\n") + text);
    return;
  }
  w->show();
}

} // namespace

namespace security {

void RegisterCommands() {
  auto &table = host::CommandTable::get();
  table.add(500, 1, loginWindow);
  table.add(500, 7, loginWindow);
  table.add(500, 5, passwordWindow);
  table.add(200, 5, permissions);
  table.add(300, 11, permissions);
  table.add(600, 6, permissions);
  table.add(800, 11, permissions);
  table.add(200, 7, [](const CommandCall &c) { SearchOrphanedUsers(c.dbName, c.window); });
  table.add(900, 1, roleWindow);
  table.add(900, 5, roleWindow);
  table.add(host::kStatementPermissions.kind, host::kStatementPermissions.command, statementPermissions);
}

} // namespace security
