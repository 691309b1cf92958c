#include "AdminCommands.h"

#include "AdminCommon.h"
#include "CommandTable.h"
#include "DmoError.h"
#include "INIbas.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "bSvrIni.h"
#include "fAdvance.h"
#include "fAttach.h"
#include "fBr4Fold.h"
#include "fDbOwner.h"
#include "fGenOpt.h"
#include "fLista.h"
#include "fNewDB.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QMessageBox>
#include <QRegularExpression>

using host::CommandCall;
using mainMod::GetText;

namespace {

void refreshDatabases(const CommandCall &c) {
  try {
    c.host.server()->Databases().Refresh(true);
  } catch (const SQLDMO::Error &) {
    // the tree shows what it can read
  }
}

// The pane of the selected node again (a database's properties grid).
void refillPane(const CommandCall &c) {
  admin::BusyCursor();
  c.host.objectsChanged(c.args.value(0), host::Objects::Database);
  admin::NormalCursor();
}

QString first(const CommandCall &c) { return c.args.isEmpty() ? QString() : c.args.first(); }

void serverProperties(const CommandCall &c) {
  if (!c.host.server())
    return;
  {
    fAdvance w(c.window);
    w.exec();
  }
}

void newDatabase(const CommandCall &c) {
  if (!c.host.server())
    return;
  {
    fNewDB w(c.window);
    w.exec();
  }
  admin::BusyCursor();
  refreshDatabases(c);
  c.host.objectsChanged(QString(), host::Objects::Databases);
  admin::NormalCursor();
}

void databaseOwner(const CommandCall &c) {
  if (!c.host.server() || c.args.isEmpty())
    return;
  for (const QString &db : c.args)
    if (!bObjDmo::IsDatabaseOnline(db))
      return;
  admin::BusyCursor();
  {
    fDbOwner w(c.window);
    w.DatabaseProp(c.args.first());
    admin::NormalCursor();
    w.exec();
  }
  refillPane(c);
}

// An offline database shows its options; an online one its files.
void databaseProperties(const CommandCall &c) {
  const SQLDMO::SQLServerPtr server = c.host.server();
  if (!server || c.args.isEmpty())
    return;
  const QString name = c.args.first();
  bool offline = false;
  try {
    offline = server->Databases().Item(name)->DBOption().Offline();
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowError(c.window, e.Number(), e.Description());
    return;
  }
  if (offline) {
    fGenOpt w(c.window);
    w.setWindowTitle(GetText(752) + QStringLiteral("'") + name + QStringLiteral("'"));
    w.SetDBName(name);
    w.SetAction(fGenOpt::Database);
    w.exec();
  } else {
    fNewDB w(c.window);
    w.LoadDB(name);
    w.exec();
    }
  admin::BusyCursor();
  refreshDatabases(c);
  admin::NormalCursor();
  refillPane(c);
}

// A new user or a user's properties: modeless, several at once; a closing
// window that names a user has the users' folder refreshed.
void userProperties(const CommandCall &c, bool newUser) {
  if (newUser && !bObjDmo::IsDatabaseWritable(c.dbName))
    return;
  const QString name = newUser ? QString() : first(c);
  auto *w = new fGenOpt(c.window);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowTitle(GetText(513) + QStringLiteral(" '") + (newUser ? GetText(15) : name) + QStringLiteral("'"));
  w->SetDBName(c.dbName);
  w->SetStuff(name);
  w->SetAction(fGenOpt::DatabaseUser);
  const QString db = c.dbName;
  QObject::connect(w, &QDialog::finished, w, [w, db] {
    if (!w->Stuff().isEmpty())
      host::current()->objectsChanged(db, host::Objects::Users, w->Stuff());
  });
  w->show();
}

// Tables, views and procedures: the shared facts window, modal. A table that
// has gone has its folder read again.
void objectProperties(const CommandCall &c, qint32 mode, int kindText) {
  const QString name = first(c);
  if (mode == fGenOpt::Table || mode == fGenOpt::Triggers) {
    if (!bObjDmo2::GetTable(c.host.server().get(), c.dbName, name, true)) {
      c.host.objectsChanged(c.dbName, host::Objects::Tables, name);
      return;
    }
  }
  fGenOpt w(c.window);
  w.setWindowTitle(GetText(kindText) + QStringLiteral(" # ") + name + QStringLiteral(" # Database: '") + c.dbName +
                   QStringLiteral("'"));
  w.SetDBName(c.dbName);
  w.SetStuff(name);
  w.SetAction(mode);
  w.exec();
}

// The query settings over the query window that asked; it reads them again.
void queryOptions(const CommandCall &c) {
  fGenOpt options(c.window);
  if (c.window)
    options.setWindowTitle(c.window->windowTitle());
  options.SetAction(fGenOpt::QueryOptions);
  options.exec();
}

// The owned-objects list's owner change: rows of owner.name, owner and
// library type, all of one owner.
void changeOwners(QWidget *owner, const QString &db, const QList<QVariantList> &objects, const QString &currentOwner) {
  QList<OwnedObject> list;
  for (const QVariantList &o : objects)
    list.append({o.value(0).toString(), o.value(1).toString(), o.value(2).toInt()});
  fDbOwner w(owner);
  w.DatabaseObjsProp(db, list, currentOwner);
  admin::NormalCursor();
  w.exec();
}

} // namespace

namespace admin {

void RegisterCommands() {
  auto &table = host::CommandTable::get();
  table.add(95, 5, serverProperties);
  // Attach (99/4, 100/4) is the explorer's database tools' own.
  for (int kind : {99, 100})
    table.add(kind, 1, newDatabase);
  table.add(100, 21, databaseOwner);
  table.add(100, 23, databaseProperties);
  table.add(200, 1, [](const CommandCall &c) { userProperties(c, true); });
  table.add(200, 10, [](const CommandCall &c) { userProperties(c, false); });
  table.add(300, 16, [](const CommandCall &c) { objectProperties(c, fGenOpt::Triggers, 510); });
  table.add(300, 24, [](const CommandCall &c) { objectProperties(c, fGenOpt::Table, 510); });
  table.add(600, 12, [](const CommandCall &c) { objectProperties(c, fGenOpt::StoredProcedure, 512); });
  table.add(800, 18, [](const CommandCall &c) { objectProperties(c, fGenOpt::View, 511); });
  table.add(host::kQueryOptions.kind, host::kQueryOptions.command, queryOptions);
  fLista::SetOwnerChangeHook(changeOwners);
}

} // namespace admin
