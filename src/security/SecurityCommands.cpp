#include "SecurityUtil.h"
#include "SecurityCommands.h"

#include "CommandTable.h"
#include "bObjDmo2.h"
#include "fEditPWD.h"
#include "fRoles.h"
#include "fUserP.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModSecurity.h"
#include "mainModUtil.h"

#include <QApplication>

using explorer::CommandCall;
using mainMod::GetText;
using mainMod::gSQLServer;

using security::BusyCursor;

namespace {

QString firstName(const CommandCall &c) { return c.args.isEmpty() ? QString() : c.args.first(); }

// New login (1) and login properties (7).
void loginWindow(const CommandCall &c) {
  const QString name = c.command == 1 ? QString() : firstName(c);
  frmLogin w(&c.main);
  {
    BusyCursor busy;
    w.SetLogName(name);
    w.Load_Data();
  }
  w.exec();
  if (!name.isEmpty() && gSQLServer && name.compare(gSQLServer->TrueLogin(), Qt::CaseInsensitive) == 0)
    c.main.ShowConnectionInfo();
}

// Password and defaults of a login (5).
void passwordWindow(const CommandCall &c) {
  if (c.args.isEmpty())
    return;
  bool changed = false;
  {
    fEditPWD w(&c.main);
    {
      BusyCursor busy;
      w.SetLoginName(c.args.first());
    }
    w.exec();
    changed = w.Changed();
  }
  if (changed && gSQLServer) {
    BusyCursor busy;
    try {
      gSQLServer->Logins().Refresh(true);
    } catch (const SQLDMO::Error &) {
      // the grid's own read reports a lost server
    }
    c.main.LoadLoginsGrid();
  }
}

// Manage permissions of a user, table, procedure or view.
void permissions(const CommandCall &c) {
  const QString name = firstName(c);
  if (c.kind == 300 && gSQLServer) {
    std::shared_ptr<SQLDMO::Table> table;
    {
      BusyCursor busy;
      table = bObjDmo2::GetTable(gSQLServer.get(), c.dbName, name, true);
    }
    // A table gone since the grid was filled: the grid is read again instead.
    if (!table) {
      c.main.RegisteredRefresh(int(RefreshFolder::Tables), c.dbName);
      return;
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mainMod::ShowObjectPermissions(c.dbName, name, c.kind, &c.main);
}

// New role (1) and role properties (5): a window of its own, modeless.
void roleWindow(const CommandCall &c) {
  auto *w = new fRoles(&c.main);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->LoadRole(c.dbName, c.command == 1 ? QString() : firstName(c));
  QString text;
  if (const qint32 n = w->ErrStat(text)) {
    delete w;
    mainMod::ShowInfo(&c.main, GetText(1986) + QStringLiteral(": ") + QString::number(n) + QStringLiteral("\n") + text);
    return;
  }
  w->show();
}

} // namespace

namespace security {

void RegisterCommands() {
  auto &table = explorer::CommandTable::get();
  table.add(500, 1, loginWindow);
  table.add(500, 7, loginWindow);
  table.add(500, 5, passwordWindow);
  table.add(200, 5, permissions);
  table.add(300, 11, permissions);
  table.add(600, 6, permissions);
  table.add(800, 11, permissions);
  table.add(200, 7, [](const CommandCall &c) { SearchOrphanedUsers(c.dbName, &c.main); });
  table.add(900, 1, roleWindow);
  table.add(900, 5, roleWindow);
}

} // namespace security
