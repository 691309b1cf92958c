// Commands on the objects of a database: the rows of a table or view, new
// views and procedures from their templates, the text of a view or
// procedure in its editor, the triggers of a table and the objects a user
// owns.

#include "CommandSupport.h"
#include "CommandTable.h"
#include "ExplorerCommands.h"

#include "DmoDatabase.h"
#include "DmoError.h"
#include "DmoSchemaObjects.h"
#include "INIbas.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "fLista.h"
#include "fPwd.h"
#include "fRequest.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QWidget>
#include <QLocale>

namespace explorer {

using namespace commands;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool settingOn(AppSettingId id) { return INIbas::ReadSetting(id).trimmed().toDouble() != 0.0; }

// The object browser of an editor as the settings say.
void configuredBrowser(fResult &window) {
  window.ShowObjectBrowser(mainMod::gSQLServer, settingOn(AppSettingId::DefaultObrVisible),
                           settingOn(AppSettingId::DefaultObrPrefilled));
}

QString objectCaption(const QString &db, int kindText, const QString &name, const QString &open,
                      const QString &close) {
  return mainMod::GetText(752) + QStringLiteral(" '") + db + QStringLiteral("'- ") + mainMod::GetText(kindText) +
         open + name + close;
}

void setStatus(const CommandCall &c, int textId) { c.host.status(mainMod::GetText(textId)); }

// ---------------------------------------------------------------- rows

// Table 4 and 5, view 6 and 7.
void showRows(const CommandCall &c) {
  const bool table = c.kind == 300;
  const bool all = table ? c.command == 4 : c.command == 6;
  const QString name = FirstArg(c);
  if (table && !bObjDmo2::GetTable(mainMod::gSQLServer.get(), c.dbName, name, true)) {
    // Gone since it was listed: the folder is read again.
    c.refresh = true;
    return;
  }
  qint32 top = 0;
  if (all) {
    if (mainMod::MustConfirmOpenAll(table)) {
      const QString what = table ? mainMod::GetText(510) + QStringLiteral(": ") + bObjDmo2::QuoteOwnerName(name).text()
                                 : QStringLiteral("View: ['") + name + QStringLiteral("']");
      if (!AskOkCancel(c.window, mainMod::GetText(7) + QLatin1Char(' ') + mainMod::GetText(19) + QLatin1Char('\n') + what,
                       false, true))
        return;
    }
  } else {
    fRequest ask(c.window);
    ask.SetMode(qint32(RequestMode::Integer));
    ask.Messages(QString(), mainMod::GetText(65));
    ask.ShowValue(QLocale(QLocale::English).toString(mainMod::GetMaxRows(table ? 0 : 1)), 5);
    ask.exec();
    if (ask.Cancelled())
      return;
    top = ask.ReturnValue().toInt();
    if (top <= 0)
      return;
  }
  const tds::Sql select = RowsStatement(name, top);
  setStatus(c, 2996);
  c.window->repaint();
  const bool opened = CommandWindows::get().dataGrid(*c.window, c.dbName, name, select);
  setStatus(c, 2999);
  if (opened || table)
    return;
  const auto &resultSet = CommandWindows::get().resultSet;
  if (resultSet && AskOkCancel(c.window, mainMod::GetText(88)))
    resultSet(*c.window, c.dbName, select);
}

// ---------------------------------------------------------------- new view, new procedure

// The name of a new object asked for; empty when cancelled.
QString askName(QWidget *owner, PromptMode mode, int caption, const QString &proposal) {
  fPwd prompt(owner);
  prompt.SetAction(qint32(mode));
  prompt.setWindowTitle(mainMod::GetText(caption));
  prompt.SetStuff(proposal);
  prompt.exec();
  return prompt.Confirm() ? prompt.Stuff() : QString();
}

void newObject(const CommandCall &c) {
  const bool view = c.kind == 800;
  const int caption = view ? 600 : 25;
  const QString name = view ? askName(c.window, PromptMode::Name, caption, QStringLiteral("ViewName"))
                            : askName(c.window, PromptMode::NameWithFileGroup, caption, QStringLiteral("ProcedureName"));
  if (!name.isEmpty()) {
    const QString owner = bObjDmo::GetNewObjectOwner(c.dbName);
    auto *editor = new fResult(c.window);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowTitle(mainMod::GetText(752) + QStringLiteral(" '") + c.dbName + QStringLiteral("'- ") +
                           mainMod::GetText(caption) + QStringLiteral(" '") + name + QStringLiteral("'"));
    // The editor looks an existing object up under the owner and name the
    // text creates, and asks before it replaces one.
    const QString ownerName = owner + QLatin1Char('.') + name;
    if (view)
      editor->Stuff_View(c.dbName, ownerName);
    else
      editor->Stuff_SP(c.dbName, ownerName);
    editor->SetText(view ? NewViewTemplate(owner, name) : NewProcedureTemplate(owner, name));
    configuredBrowser(*editor);
    editor->Action(view ? fResult::ViewEditor : fResult::ProcedureEditor);
    editor->show();
  }
  // Confirmed or not, the views are read again.
  if (view)
    c.refresh = true;
}

// ---------------------------------------------------------------- text of a view or procedure

void objectText(const CommandCall &c) {
  const bool view = c.kind == 800;
  const QString name = FirstArg(c);
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!server)
    return;
  if (!view && !bObjDmo::CheckProcedureType(128, server.get(), c.dbName, name)) {
    mainMod::Beep();
    return;
  }
  const QString db = c.dbName;
  auto text = std::make_shared<QString>();
  auto extended = std::make_shared<bool>(false);
  qint32 number = 0;
  QString description;
  const bool ok = RunOnServer(
      c.window,
      [server, db, name, view, text, extended] {
        std::shared_ptr<SQLDMO::SchemaObject> object;
        if (view) {
          object = bObjDmo2::GetView(server.get(), db, name);
        } else if (auto procedure = bObjDmo2::GetStoredProcedure(server.get(), db, name)) {
          *extended = procedure->Type() == 2;
          object = procedure;
        }
        if (!object)
          throw SQLDMO::Error(SQLDMO::kErrInstantiate, mainMod::GetText(982));
        if (*extended)
          *text = ReplaceOnce(mainMod::GetText(79), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("|")},
                              {object->Property(QStringLiteral("Name")).toString(),
                               object->Property(QStringLiteral("Text")).toString(), kCrLf});
        else
          *text = object->Text();
      },
      number, description);
  auto *editor = new fResult(c.window);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->setWindowTitle(objectCaption(db, view ? 511 : 512, name, QStringLiteral(" # "), QStringLiteral(" #")));
  if (!ok) {
    editor->SetText(ShortError(number, description));
    editor->Action(fResult::TextView);
  } else if (*extended) {
    editor->SetText(*text);
    editor->Action(fResult::TextView);
  } else {
    editor->SetText(*text);
    editor->Action(view ? fResult::ViewEditor : fResult::ProcedureEditor);
    editor->Stuff_ObjName(db, name);
    editor->ShowObjectBrowser(server, false, false);
  }
  editor->SetDirty(false);
  editor->setHelpContextID(view ? 253 : 261);
  editor->show();
}

// ---------------------------------------------------------------- triggers, owned objects

void tableTriggers(const CommandCall &c) {
  const QString name = FirstArg(c);
  if (!bObjDmo2::GetTable(mainMod::gSQLServer.get(), c.dbName, name, true)) {
    c.refresh = true;
    return;
  }
  fResult editor(c.window);
  editor.setWindowTitle(mainMod::GetText(240) + QStringLiteral(" # ") + name + QStringLiteral(" #"));
  editor.Action(fResult::TriggerEditor);
  configuredBrowser(editor);
  editor.Stuff_Trigger(c.dbName, name);
  editor.exec();
}

void ownedObjects(const CommandCall &c) {
  c.host.setReattachNeeded(false);
  {
    fLista list(c.window);
    QVariantList entries;
    for (const QString &a : c.args)
      entries << a;
    list.Stuff_Exec(fLista::OwnedObjects, c.dbName, entries);
    list.setHelpContextID(304);
    list.exec();
  }
  // An owner change that left the server object unreliable gives it up.
  c.host.reattachIfNeeded();
}

} // namespace

QString NewViewTemplate(const QString &owner, const QString &name) {
  return QStringLiteral("SET QUOTED_IDENTIFIER ON\r\nGO\r\nSET ANSI_NULLS ON\r\nGO\r\n\r\nCREATE VIEW ") +
         tds::quoteOwnerName(owner, name).text() + QStringLiteral("\r\nAS\r\n\r\n") + mainMod::GetText(1950) +
         QStringLiteral("\r\n\r\nGO\r\n\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\nSET ANSI_NULLS ON");
}

QString NewProcedureTemplate(const QString &owner, const QString &name) {
  return QStringLiteral("CREATE PROCEDURE ") + tds::quoteOwnerName(owner, name).text() +
         QStringLiteral(" AS\r\nBEGIN\r\n\r\n") + mainMod::GetText(1951) + QStringLiteral("\r\n\r\nEND");
}

tds::Sql RowsStatement(const QString &ownerDotName, qint32 top) {
  tds::Sql clause = ""_sql;
  if (top > 0)
    clause = " TOP "_sql + tds::Sql::number(top) + " "_sql;
  return "SELECT"_sql + clause + " * FROM "_sql + bObjDmo2::QuoteOwnerName(ownerDotName);
}

namespace detail {

void RegisterObjectCommands() {
  CommandTable &table = CommandTable::get();
  if (CommandWindows::get().dataGrid) {
    for (int command : {4, 5})
      table.add(300, command, showRows);
    for (int command : {6, 7})
      table.add(800, command, showRows);
  }
  table.add(800, 1, newObject);
  table.add(600, 1, newObject);
  table.add(800, 19, objectText);
  table.add(600, 13, objectText);
  table.add(300, 15, tableTriggers);
  table.add(200, 8, ownedObjects);
}

} // namespace detail

} // namespace explorer
