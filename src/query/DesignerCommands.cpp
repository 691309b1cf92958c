#include "QueryCommands.h"

#include "CommandTable.h"
#include "WindowHost.h"
#include "fPwd.h"
#include "fQB.h"
#include "mainMod.h"

namespace query {

namespace {

// The name of the new view; empty when cancelled.
QString designerViewName(QWidget *owner) {
  fPwd prompt(owner);
  prompt.SetAction(qint32(PromptMode::Name));
  prompt.setWindowTitle(mainMod::GetText(600));
  prompt.SetStuff(QStringLiteral("ViewName"));
  prompt.exec();
  return prompt.Confirm() ? prompt.Stuff() : QString();
}

} // namespace

void OpenViewDesigner(QWidget *parent, const QString &database, const QString &view) {
  auto *w = new fQB(parent);
  w->setWindowFlag(Qt::Window);
  w->DBStuff(database, view);
  w->show();
}

bool OpenViewInDesigner(QWidget *parent, const QString &database, const QString &ownerDotName) {
  auto *w = new fQB(parent);
  w->setWindowFlag(Qt::Window);
  if (!w->OpenView(database, ownerDotName)) {
    w->close();
    return false;
  }
  w->show();
  return true;
}

void RegisterDesignerCommands() {
  auto &table = host::CommandTable::get();
  // View command 2: a new view drawn in the designer.
  table.add(800, 2, [](const host::CommandCall &c) {
    const QString name = designerViewName(c.window);
    if (!name.isEmpty())
      OpenViewDesigner(c.window, c.dbName, name);
    c.refresh = true;
  });
}

} // namespace query
