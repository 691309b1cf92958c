// The commands the explorer runs on the server itself: connecting, the
// maintenance of a database (log truncation, checkpoint, shrink, integrity
// check), killing a process and showing its last batch, dropping a backup
// device and clearing the backup history. Server work runs on a worker
// while the main window stays live.

#include "CommandSupport.h"
#include "CommandTable.h"
#include "WindowHost.h"
#include "ExplorerCommands.h"

#include "DmoDatabase.h"
#include "DmoError.h"
#include "DmoQueryResults.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "fLista.h"
#include "fRequest.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QDate>
#include <QGuiApplication>
#include <QThread>

namespace explorer {

using namespace commands;

namespace {

// What a maintenance command found of its database before it ran.
struct DatabaseState {
  QString name; // as the server writes it
  bool offline = false;
};

// The database object of a command, read on a worker; an error is shown in
// the short form and ends the command.
bool readDatabase(QWidget *owner, const QString &db, DatabaseState &state,
                  std::shared_ptr<SQLDMO::Database> &database, bool readOffline = true) {
  qint32 number = 0;
  QString description;
  auto found = std::make_shared<std::shared_ptr<SQLDMO::Database>>();
  auto offline = std::make_shared<bool>(false);
  const bool ok = RunOnServer(
      owner,
      [db, found, offline, readOffline] {
        *found = mainMod::gSQLServer->Databases().Item(db);
        if (readOffline)
          *offline = (*found)->DBOption().Offline();
      },
      number, description);
  if (!ok) {
    Inform(owner, ShortError(number, description));
    return false;
  }
  database = *found;
  state.name = database->Name();
  state.offline = *offline;
  return true;
}

QString databaseLine(const QString &name) { return QStringLiteral("Database ['") + name + QStringLiteral("']"); }

// A maintenance command can take minutes on a large database: the status bar
// says what runs (the hourglass alone says only that something does), and
// says Ready again after.
bool runShown(QWidget *owner, const QString &what, const QString &db, const std::function<void()> &body,
              qint32 &number, QString &description) {
  host::Host *h = host::current();
  h->status(mainMod::GetText(534) + QLatin1Char(' ') + what + QStringLiteral(" '") + db + QLatin1Char('\''));
  const bool ok = RunOnServer(owner, body, number, description);
  h->status(mainMod::GetText(2999));
  return ok;
}

void checkpoint(const CommandCall &c) {
  std::shared_ptr<SQLDMO::Database> db;
  DatabaseState state;
  if (!readDatabase(c.window, FirstArg(c), state, db))
    return;
  if (state.offline) {
    Inform(c.window, mainMod::GetText(752) + QStringLiteral(" ['") + state.name + QStringLiteral("']\n OffLine"));
    return;
  }
  qint32 number = 0;
  QString description;
  if (!RunOnServer(c.window, [db] { db->Checkpoint(); }, number, description)) {
    Inform(c.window, ShortError(number, description));
    return;
  }
  Inform(c.window, mainMod::GetText(22) + QStringLiteral(" CheckPoint:\n") + databaseLine(state.name));
}

// 31: target 5 % free, default shrink; 32: truncate only.
void shrink(const CommandCall &c) {
  std::shared_ptr<SQLDMO::Database> db;
  DatabaseState state;
  if (!readDatabase(c.window, FirstArg(c), state, db))
    return;
  if (state.offline) {
    Inform(c.window, mainMod::GetText(752) + QLatin1Char(' ') + state.name + QStringLiteral("\n OffLine"));
    return;
  }
  const int type = c.command == 31 ? 0 : 2;
  qint32 number = 0;
  QString description;
  // The checkpoint first; a failure of either call ends the command.
  if (!runShown(
          c.window, QStringLiteral("Pack"), state.name,
          [db, type] {
            db->Checkpoint();
            db->Shrink(5, type);
          },
          number, description)) {
    Inform(c.window, DashedError(number, description));
    return;
  }
  Inform(c.window, mainMod::GetText(22) + QStringLiteral(" Pack\n") + databaseLine(state.name) + QLatin1Char('\n') +
                      mainMod::GetText(46) + QLatin1Char(' ') + mainMod::GetText(c.command == 31 ? 47 : 48));
}

// 41 to 44: repair none, fast, rebuild, allow data loss.
void checkDatabase(const CommandCall &c) {
  const QString name = FirstArg(c);
  std::shared_ptr<SQLDMO::Database> db;
  DatabaseState state;
  // The check says itself what it cannot do (an offline database, a repair
  // outside single-user mode).
  if (!readDatabase(c.window, name, state, db, false))
    return;
  const int repair = c.command - 41;
  auto output = std::make_shared<QString>();
  qint32 number = 0;
  QString description;
  QString text;
  // A repair needs the database in single-user mode: the command puts it
  // there and back, even when the repair fails.
  const auto check = [db, repair, output] {
    const bool setMode = repair > 0 && !db->DBOption().SingleUser();
    if (setMode)
      db->DBOption().SetSingleUser(true);
    try {
      *output = db->CheckTables(repair);
    } catch (...) {
      if (setMode)
        db->DBOption().SetSingleUser(false);
      throw;
    }
    if (setMode)
      db->DBOption().SetSingleUser(false);
  };
  if (runShown(c.window, QStringLiteral("CheckDB"), name, check, number, description))
    text = *output;
  else
    text = DashedError(number, description) + QLatin1Char('\n') + *output;
  ShowLog(c.window, mainMod::GetText(22) + QStringLiteral(" CheckDB: Database '") + name + QStringLiteral("' "), text);
}

void truncateLogCommand(const CommandCall &c) {
  const QString name = FirstArg(c);
  if (!AskOkCancel(c.window, mainMod::GetText(7) + QStringLiteral(" Truncate Log\n") + mainMod::GetText(752) +
                                QStringLiteral(" '") + name + QStringLiteral("'")))
    return;
  TruncateLog(c.window, name);
}

bool processId(const CommandCall &c, qint32 &spid) {
  bool ok = false;
  spid = FirstArg(c).trimmed().toInt(&ok);
  return ok;
}

void killProcess(const CommandCall &c) {
  qint32 spid = 0;
  if (!processId(c, spid))
    return;
  {
    fLista list(c.window);
    QVariantList entries;
    for (const QString &a : c.args)
      entries << a;
    list.Stuff_Exec(fLista::Processes, QString(), entries);
    list.setHelpContextID(1012);
    list.exec();
    if (!list.Confirm())
      return;
  }
  frmMain *main = MainWindow(c);
  if (!main)
    return;
  main->repaint();
  if (main->CanKillProcess(spid, false)) {
    qint32 number = 0;
    QString description;
    const auto kill = [spid] {
      mainMod::gSQLServer->KillProcess(spid);
      // The process ends a moment after KILL returns (its transaction rolls
      // back first): give it a little time to go, so that the lists read
      // next no longer show it.
      const tds::Sql left = "SELECT COUNT(*) FROM master.dbo.sysprocesses WHERE spid = "_sql + tds::Sql::number(spid);
      for (int i = 0; i < 40 && mainMod::gSQLServer->ExecuteWithResults(left)->GetColumnLong(1, 1) > 0; ++i)
        QThread::msleep(50);
    };
    if (!RunOnServer(main, kill, number, description))
      Inform(main, ShortError(number, description));
  }
  // The process list and the lock nodes both show what is left.
  main->RefreshLockNodes();
  main->LoadProcessesGrid();
}

void processDetails(const CommandCall &c) {
  qint32 spid = 0;
  if (!processId(c, spid) || !mainMod::gSQLServer)
    return;
  auto buffer = std::make_shared<QString>();
  auto serverName = std::make_shared<QString>();
  qint32 number = 0;
  QString description;
  // A process that ended meanwhile has no buffer to read.
  if (!RunOnServer(
          c.window,
          [spid, buffer, serverName] {
            *serverName = mainMod::gSQLServer->Name();
            *buffer = mainMod::gSQLServer->ProcessInputBuffer(spid);
          },
          number, description)) {
    Inform(c.window, ShortError(number, description));
    return;
  }
  const QString caption = ReplaceOnce(mainMod::GetText(1548), {QStringLiteral("#1%#"), QStringLiteral("#2%#"), QStringLiteral("#3%#")},
                                      {c.args.value(1), QString::number(spid), *serverName});
  ShowLog(c.window, caption, mainMod::GetText(1549) + QStringLiteral("\r\n\r\n") + *buffer);
}

void dropDevice(const CommandCall &c) {
  const QString device = FirstArg(c);
  if (!AskOkCancel(c.window, mainMod::GetText(17) + QLatin1Char(' ') + mainMod::GetText(1955) + QLatin1Char('\n') +
                                device + QStringLiteral("\n(") + mainMod::GetText(50) + QLatin1Char(')'),
                   true))
    return;
  auto messages = std::make_shared<QString>();
  const tds::Sql sql = "EXEC sp_dropdevice @logicalname = "_sql + mainMod::QuoteText(mainMod::EscapeQuotes(device)) +
                       ", @delfile = 'delfile'"_sql;
  qint32 number = 0;
  QString description;
  if (!RunOnServer(c.window, [sql, messages] { mainMod::gSQLServer->ExecuteWithResultsAndMessages(sql, *messages); },
                   number, description))
    Inform(c.window, ShortError(number, *messages + description));
}

void clearBackupHistory(const CommandCall &c) {
  QString date;
  {
    fRequest ask(c.window);
    ask.SetMode(qint32(RequestMode::Date));
    ask.Messages(mainMod::GetText(395) + mainMod::GetText(396), mainMod::GetText(395));
    ask.ShowValue(QDate::currentDate().addDays(-30).toString(QStringLiteral("dd/MM/yyyy")), 10);
    ask.exec();
    if (!ask.Cancelled())
      date = bMask::DmyToYmdText(ask.ReturnValue().toString());
  }
  if (date.isEmpty())
    return;
  auto messages = std::make_shared<QString>();
  // Run in msdb (named as the server writes it); the connection comes back.
  const QString msdb = bObjDmo::DatabaseExactName(QStringLiteral("msdb"));
  const tds::Sql sql =
      "EXEC sp_delete_backuphistory @oldest_date = "_sql + mainMod::QuoteText(mainMod::EscapeQuotes(date));
  qint32 number = 0;
  QString description;
  QString text;
  if (RunOnServer(
          c.window,
          [msdb, sql, messages] {
            mainMod::gSQLServer->Databases().Item(msdb)->ExecuteWithResultsAndMessages(sql, *messages);
          },
          number, description))
    text = *messages;
  else
    text = ShortError(number, *messages + description);
  Inform(c.window, text);
}

} // namespace

void TruncateLog(QWidget *owner, const QString &dbName) {
  qint32 number = 0;
  QString description;
  if (!runShown(
          owner, QStringLiteral("Truncate Log"), dbName,
          [dbName] { mainMod::gSQLServer->Databases().Item(dbName)->TransactionLog().Truncate(); }, number,
          description)) {
    mainMod::Beep();
    Inform(owner, ShortError(number, description));
  }
}

namespace detail {

void RegisterDatabaseCommands() {
  CommandTable &table = CommandTable::get();
  // Connect and disconnect are the main window's own (it runs them also at
  // start and from the File menu); the table offers them to the menus.
  for (int command : {1, 3})
    table.add(95, command, [](const CommandCall &c) {
      if (frmMain *main = MainWindow(c))
        main->RunObjectCommand(c.command, 95, QString(), {});
    });
  table.add(100, 10, truncateLogCommand);
  table.add(100, 14, checkpoint);
  for (int command : {31, 32})
    table.add(100, command, shrink);
  for (int command : {41, 42, 43, 44})
    table.add(100, command, checkDatabase);
  // The processes using the database replace the grid's rows.
  table.add(100, 26, [](const CommandCall &c) {
    if (frmMain *main = MainWindow(c))
      main->LoadConnectedUsersGrid(FirstArg(c));
  });
  table.add(130, 1, killProcess);
  table.add(130, 3, processDetails);
  table.add(400, 3, dropDevice);
  table.add(400, 9, clearBackupHistory);
}

} // namespace detail

} // namespace explorer
