#include "TypeCommands.h"

#include "CommandTable.h"
#include "WindowHost.h"
#include "fBindMgr.h"
#include "fUDT.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QWidget>

using host::CommandCall;

namespace {

QString typeCommandsFirstName(const CommandCall &c) { return c.args.isEmpty() ? QString() : c.args.first(); }

QWidget *typeCommandsOwner(const CommandCall &c) {
  if (QWidget *m = c.host.mainWindow())
    return m;
  return c.window;
}

void typeCommandsBindMgr(const CommandCall &c) {
  auto *w = new fBindMgr(typeCommandsOwner(c));
  w->setAttribute(Qt::WA_DeleteOnClose);
  const QString name = c.command == 1 ? QString() : typeCommandsFirstName(c);
  if (c.kind == 1800)
    w->StuffDefault(c.dbName, name);
  else
    w->StuffRule(c.dbName, name);
  w->show();
}

void typeCommandsUdt(const CommandCall &c) {
  auto *w = new fUDT(typeCommandsOwner(c));
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->DBName(c.dbName);
  w->loadUDT(c.command == 1 ? QString() : typeCommandsFirstName(c));
  w->show();
}

} // namespace

namespace schema {

void RegisterTypeCommands() {
  auto &table = host::CommandTable::get();
  table.add(1900, 1, typeCommandsBindMgr);
  table.add(1900, 8, typeCommandsBindMgr);
  table.add(1800, 1, typeCommandsBindMgr);
  table.add(1800, 8, typeCommandsBindMgr);
  table.add(1000, 1, typeCommandsUdt);
  table.add(1000, 8, typeCommandsUdt);
}

bool TypeNameCharRefused(QChar c) {
  return c.isSpace() || c == u'[' || c == u']' || c == u'\'' || c == u'"';
}

QString TypeNameProblem(const QString &name) {
  for (QChar c : name)
    if (TypeNameCharRefused(c))
      return QStringLiteral("'%1' is not a valid name: a name cannot hold brackets, quotes or blanks.").arg(name);
  return QString();
}

void ShowTypeError(QWidget *parent, qint32 number, const QString &description) {
  mainMod::ShowInfo(parent, mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") +
                                description);
}

} // namespace schema
