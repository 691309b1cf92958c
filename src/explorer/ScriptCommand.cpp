// The script command: the script window for a whole database or for one
// table, view, procedure, data type, rule or default. The object is found
// with its collection read afresh; system tables, views and procedures are
// refused; every failure ends in one box.

#include "CommandSupport.h"
#include "CommandTable.h"
#include "ExplorerCommands.h"

#include "DmoDatabase.h"
#include "DmoError.h"
#include "DmoSchemaObjects.h"
#include "SQLServer.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainMod.h"

#include <QWidget>

namespace explorer {

using namespace commands;

namespace {

constexpr qint32 kErrSystemObject = 425;

// What the lookup found: the object (name empty when not found) and
// whether it is a system object.
struct Found {
  ScriptWindow::Object object;
  bool system = false;
};

qint32 iconType(qint32 kind) {
  switch (kind) {
  case 300: return 110;
  case 800: return 111;
  case 600: return 112;
  case 1800: return 113;
  case 1900: return 114;
  case 1000: return 115;
  default: return 0;
  }
}

template <class Ptr> void keep(const Ptr &object, Found &found) {
  if (!object)
    return;
  found.object.name = object->Name();
  found.object.owner = object->Owner();
}

// On a worker: the database, then for an object kind its collection read
// again and the object looked up.
void lookUp(const QString &dbName, const QString &objName, qint32 kind, Found &found) {
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  auto db = server->Databases().Item(dbName);
  switch (kind) {
  case 300: {
    db->Tables().Refresh(true);
    auto o = bObjDmo2::GetTable(server, dbName, objName);
    keep(o, found);
    found.system = o && o->SystemObject();
    break;
  }
  case 800: {
    db->Views().Refresh(true);
    auto o = bObjDmo2::GetView(server, dbName, objName);
    keep(o, found);
    found.system = o && o->SystemObject();
    break;
  }
  case 600: {
    db->StoredProcedures().Refresh(true);
    auto o = bObjDmo2::GetStoredProcedure(server, dbName, objName);
    keep(o, found);
    found.system = o && o->SystemObject();
    break;
  }
  case 1800:
    db->Defaults().Refresh(true);
    keep(bObjDmo2::GetDefault(server, dbName, objName), found);
    break;
  case 1900:
    db->Rules().Refresh(true);
    keep(bObjDmo2::GetRule(server, dbName, objName), found);
    break;
  case 1000:
    db->UserDefinedDatatypes().Refresh(true);
    keep(bObjDmo2::GetUserDatatype(server, dbName, objName), found);
    break;
  default:
    break;
  }
}

void scriptCommand(const CommandCall &c) {
  if (c.kind == 100)
    GenerateSqlScript(*c.window, FirstArg(c), QString(), 100);
  else
    GenerateSqlScript(*c.window, c.dbName, FirstArg(c), c.kind);
}

} // namespace

void GenerateSqlScript(QWidget &main, const QString &dbName, const QString &objName, qint32 kind) {
  const bool wholeDatabase = kind == 100;
  if (!wholeDatabase && iconType(kind) == 0)
    return;
  const auto &make = CommandWindows::get().scriptWindow;
  if (!make)
    return;
  auto found = std::make_shared<Found>();
  qint32 number = 0;
  QString description;
  const bool ok =
      RunOnServer(&main, [dbName, objName, kind, found] { lookUp(dbName, objName, kind, *found); }, number, description);
  if (ok && found->system) {
    number = kErrSystemObject;
    description = mainMod::GetText(452);
  }
  if (ok && number == 0) {
    found->object.type = iconType(kind);
    std::unique_ptr<ScriptWindow> window = make(main);
    window->SetCaption(mainMod::GetText(400) + QStringLiteral(" - DB: [") + dbName + QLatin1Char(']'));
    window->TypeOfScript(kind);
    if (!wholeDatabase)
      // A missing object reaches the window, whose own error then says so.
      window->ScriptThis(found->object.name.isEmpty() ? nullptr : &found->object);
    window->DB2Script(dbName);
    if (wholeDatabase)
      window->Init(true, true, true, true, true, true, false);
    else
      window->Init(false, false, false, false, false, false, true);
    if (!window->ErrOccured()) {
      window->Show();
      return;
    }
    number = window->ErrCode();
    description = window->ErrMsg();
  }
  Inform(&main, DashedError(number, description));
}

namespace detail {

void RegisterScriptCommands() {
  if (!CommandWindows::get().scriptWindow)
    return;
  CommandTable &table = CommandTable::get();
  table.add(100, 16, scriptCommand);
  table.add(300, 10, scriptCommand);
  table.add(800, 10, scriptCommand);
  for (int kind : {600, 1000, 1800, 1900})
    table.add(kind, 5, scriptCommand);
}

} // namespace detail

} // namespace explorer
