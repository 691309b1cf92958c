/*
 * Takes databases off the connected server and puts database files back on it. DetachDatabases
 * drives the detach: for each chosen name it builds the reattach script while the database can
 * still be read, waits for a confirmation, then hands over to DetachOne. That runs checkpoint,
 * pause, connection handling and sp_detach_db in this order and returns log text, which is shown
 * once at the end. Statements run on workers tied to the owner window, through the connection in
 * mainMod::gSQLServer. Attaching picks a file on the server host and passes its path to the attach
 * dialog.
 */
#include "DatabaseTools.h"

#include "INIbas.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "WindowHost.h"
#include "WorkRunner.h"
#include "bMask.h"
#include "bSvrIni.h"
#include "fAttach.h"
#include "fBr4Fold.h"
#include "fDet_MSG.h"
#include "fLista.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace dbtools {

namespace {

QString text(int id) { return mainMod::GetText(id); }

QString withName(int id, const QString &token, const QString &value) {
  return mainMod::ReplaceTokens(text(id), {token}, {value});
}

// The message texts mark a line break with a bar. The argument is taken by value because replace
// changes it in place.
QString lineBreaks(QString s) { return s.replace(QLatin1Char('|'), CRLF); }

// The window argument is not used; the text goes to the current host.
void status(QWidget &, const QString &s) { host::current()->status(s); }

int settingNumber(AppSettingId id) { return bMask::TextToLong(INIbas::ReadSetting(id)); }

// Qt stacks override cursors, so each call adds one. Calls do nest: KillDatabaseConnections calls
// this while DetachDatabases already shows the wait cursor.
void busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void idle() { mainMod::NormalCursor(); }

// Upper limit, in milliseconds, for the wait until killed sessions are gone.
constexpr int kKillWaitMs = 3000;

// Waits while the windows stay live; closing the owner ends the wait.
void pause(QWidget *owner, int seconds) {
  work::WorkRunner waiting(owner);
  // The worker does nothing but wait. Settings count seconds and the context counts milliseconds,
  // so a setting of 5 waits 5000.
  waiting.run([seconds](work::WorkContext &ctx) { ctx.pause(seconds * 1000); });
}

} // namespace

DetachSettings DetachSettings::read() {
  DetachSettings s;
  s.detachMode = settingNumber(AppSettingId::DefaultDetachMode);
  s.killSpid = settingNumber(AppSettingId::DefaultKillSpid);
  s.notifyMode = INIbas::GetNotifyKillSpid();
  s.sleepSeconds = settingNumber(AppSettingId::DefaultSleep);
  return s;
}

QString DetachSettingsSummary(const DetachSettings &s) {
  // The modes are used as offsets into the text numbers: killSpid 2 shows text 136, detachMode 1
  // shows text 1551. A mode outside 0 to 2 would therefore pick an unrelated text.
  return mainMod::ReplaceTokens(
      text(1556),
      {QStringLiteral("|"), QStringLiteral("#1#"), QStringLiteral("#2#"), QStringLiteral("#3#"), QStringLiteral("#4#"),
       QStringLiteral("#5#"), QStringLiteral("#6#")},
      {CRLF, text(1545), text(1550 + s.detachMode), text(1547), text(134 + s.killSpid), text(1546),
       text(134 + s.notifyMode)});
}

// Must run before the detach, because the file names are read from the database itself. Data files
// come first, group by group, then the log files, under one running number: one data and one log
// file give @filename1 and @filename2.
QString ReattachScript(SQLDMO::Database &db) {
  // This script is text for the user to keep, not a statement run here, so values are escaped by
  // hand for their place inside N'...'.
  auto literal = [](const QString &s) { return mainMod::EscapeQuotes(s).text(); };
  QString script = mainMod::ReplaceTokens(QStringLiteral("EXEC sp_attach_db @dbname = N'1%'"), {QStringLiteral("1%")},
                                          {literal(db.Name())});
  int number = 0;
  // The path comes as a function, not as a string, so that reading PhysicalName happens inside the
  // try below. One unreadable file then costs its own line and not the whole script.
  auto addFile = [&](const std::function<QString()> &path) {
    ++number; // a file that cannot be read keeps its number
    try {
      const QString p = path().trimmed();
      script += QStringLiteral(",") + CRLF + QStringLiteral("\t") +
                mainMod::ReplaceTokens(QStringLiteral("@filename[1%] = N'[2%]'"),
                                       {QStringLiteral("[1%]"), QStringLiteral("[2%]")},
                                       {QString::number(number), literal(p)});
    } catch (const SQLDMO::Error &) {
    }
  };
  for (const auto &group : db.FileGroups())
    for (const auto &file : group->DBFiles())
      addFile([&] { return file->PhysicalName(); });
  for (const auto &file : db.TransactionLog().LogFiles())
    addFile([&] { return file->PhysicalName(); });
  return script;
}

QString ReattachWindowText(const QString &dbName, const QString &script) {
  // Each [#] in the explanation starts a new line behind "-- ", which SQL reads as a comment. The
  // script is added after the replacement, so nothing in it is taken for a token.
  return mainMod::ReplaceTokens(text(901), {QStringLiteral("1%"), QStringLiteral("[#]")},
                                {dbName, CRLF + QStringLiteral("-- ")}) +
         CRLF + script;
}

tds::Sql CountConnectionsSql(const QString &dbName) {
  // The first select only fills @n and returns no rows; the last one delivers the count. For an
  // unknown name db_id is null, the comparison matches no row and the count is 0.
  return tds::SqlTemplate::fill("DECLARE @n int\r\n"
                                "select @n = count(*) from master..sysprocesses where dbid=db_id({'db'})\r\n"
                                "select @n"_sql,
                                {{QStringLiteral("db"), dbName}});
}

QString NotifyMessage(const QString &dbName) {
  // The name is put in before the filter runs, so it is filtered along with the text. A database
  // a&b appears as "a b". Letters are judged by Unicode, so accented ones stay.
  QString m = mainMod::ReplaceTokens(text(1540), {QStringLiteral("#1#")}, {dbName});
  for (QChar &c : m)
    if (!c.isLetterOrNumber() && !QStringLiteral(" .,:_-").contains(c))
      c = QLatin1Char(' ');
  return m;
}

tds::Sql NotifyConnectionsSql(const QString &dbName) {
  // Only user names made of letters, digits and . _ - reach the command line.
  return tds::SqlTemplate::fill(
      "DECLARE @command     nvarchar(500)\r\n"
      "DECLARE @nt_username sysname\r\n"
      "DECLARE @spid       int\r\n"
      "DECLARE active_users CURSOR LOCAL\r\n"
      "   FOR SELECT RTRIM(nt_username) FROM master.dbo.sysprocesses\r\n"
      "        WHERE (dbid = (SELECT dbid FROM master.dbo.sysdatabases WHERE (name = {'db'})))\r\n"
      "            AND (DATALENGTH(RTRIM(nt_username)) > 0)\r\n"
      "            AND (RTRIM(nt_username) NOT LIKE N'%[^A-Za-z0-9._-]%')\r\n"
      "OPEN active_users\r\n"
      "FETCH NEXT FROM active_users INTO @nt_username\r\n"
      "WHILE (@@fetch_status = 0) BEGIN\r\n"
      "    SELECT @command = N'NET SEND ' + @nt_username\r\n"
      "        + N' ' + {'msg'}\r\n"
      "    EXECUTE master.dbo.xp_cmdshell @command\r\n"
      "    FETCH NEXT FROM active_users INTO @nt_username\r\n"
      "END\r\n"
      "DEALLOCATE active_users"_sql,
      {{QStringLiteral("db"), dbName}, {QStringLiteral("msg"), NotifyMessage(dbName)}});
}

tds::Sql KillConnectionsSql(const QString &dbName) {
  // KILL does not accept a variable, so the command is put together as text and executed. Only
  // @spid enters it, and that is an int, so nothing but a number can get in.
  return tds::SqlTemplate::fill(
      "DECLARE @command     nvarchar(500)\r\n"
      "DECLARE @spid       int\r\n"
      "DECLARE active_spids CURSOR LOCAL\r\n"
      "    FOR SELECT s.spid FROM master.dbo.sysprocesses s\r\n"
      "        WHERE (s.dbid = (SELECT dbid FROM master.dbo.sysdatabases WHERE (name = {'db'})))\r\n"
      "OPEN active_spids\r\n"
      "FETCH NEXT FROM active_spids INTO @spid\r\n"
      "WHILE (@@fetch_status = 0) BEGIN\r\n"
      "    SET @command = 'KILL ' + CONVERT(varchar(10), @spid)\r\n"
      "    EXECUTE ( @command )\r\n"
      "    FETCH NEXT FROM active_spids INTO @spid\r\n"
      "END\r\n"
      "DEALLOCATE active_spids"_sql,
      {{QStringLiteral("db"), dbName}});
}

int CountConnections(SQLDMO::SQLServer &srv, const QString &dbName) {
  try {
    auto qr = srv.ExecuteWithResults(CountConnectionsSql(dbName));
    // The last result set holds the count.
    for (int rs = qr->ResultSets(); rs >= 1; --rs) {
      // Result sets, rows and columns are numbered from 1. The walk goes backwards and passes over
      // sets without rows.
      qr->SetCurrentResultSet(rs);
      if (qr->Rows() > 0 && qr->Columns() > 0)
        return qr->GetColumnLong(1, 1);
    }
  } catch (const SQLDMO::Error &) {
  }
  return 0;
}

// True means that the detach may be tried, not that the database is free: connections left after
// the kill are logged but do not change the result. With killMode 0 a single connection is enough
// to return false.
bool KillDatabaseConnections(QWidget *owner, const QString &dbName, int killMode, int notifyMode, QString &log) {
  busy();
  auto tokens = [&](int id, const QString &second = QString()) {
    return mainMod::ReplaceTokens(text(id), {QStringLiteral("|"), QStringLiteral("#1#"), QStringLiteral("#2#")},
                                  {CRLF, dbName, second});
  };
  log = tokens(1533, text(134 + killMode)) + CRLF;
  // The server's work runs on workers while the windows stay live.
  const SQLDMO::SQLServerPtr srv = mainMod::gSQLServer;
  // Stays 0 when there is no server or the count fails. That is treated like an unused database,
  // and the detach itself then reports what is wrong.
  int count = 0;
  try {
    if (srv)
      count = work::load(owner, srv, [srv, dbName](work::WorkContext &) { return CountConnections(*srv, dbName); });
  } catch (const SQLDMO::Error &) {
  }
  bool goOn = false;
  if (count == 0) {
    log += text(1534) + CRLF;
    goOn = true;
  } else {
    log += tokens(1535, QString::number(count)) + CRLF;
    // Mode 0 matches neither branch, so goOn stays false and the log notes that the database is
    // skipped.
    if (killMode == 2) {
      goOn = true;
    } else if (killMode == 1) {
      // The wait cursor is taken off while a question is open and put back afterwards. Cancel is
      // the default button, so pressing Enter kills nothing.
      idle();
      goOn = QMessageBox::question(owner, tokens(1535, QString::number(count)), tokens(1536, QString::number(count)),
                                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
      busy();
    }
    if (!goOn)
      log += withName(910, QStringLiteral("1%"), dbName) + CRLF;
  }
  if (goOn && count > 0 && srv) {
    log += mainMod::ReplaceTokens(text(1537), {QStringLiteral("#1#")}, {text(134 + notifyMode)}) + CRLF;
    // The same scale as the kill mode: 2 sends without asking, 1 asks, 0 sends nothing. Refusing
    // the message does not stop the kill.
    bool notify = notifyMode == 2;
    if (notifyMode == 1) {
      idle();
      notify = QMessageBox::question(owner, tokens(1539), text(1538), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
      busy();
    }
    if (notify)
      log += tokens(1539) + CRLF;
    log += tokens(1541) + CRLF;
    // Built before the worker starts, so that the worker gets finished SQL and does not look up
    // the message text itself.
    const std::optional<tds::Sql> notifySql = notify ? std::optional(NotifyConnectionsSql(dbName)) : std::nullopt;
    int residual = 0;
    try {
      residual = work::load(owner, srv, [srv, dbName, notifySql](work::WorkContext &ctx) {
        if (notifySql) {
          try {
            srv->ExecuteWithResults(*notifySql);
          } catch (const SQLDMO::Error &) {
            // NET SEND may not exist on the server host; the detach goes on.
          }
        }
        // A failed kill batch is not reported as such; the count that follows shows what is left.
        try {
          srv->ExecuteWithResults(KillConnectionsSql(dbName));
        } catch (const SQLDMO::Error &) {
        }
        // A killed session takes a moment to end: count again for a short
        // while before the residual count is logged and the detach tried.
        int left = CountConnections(*srv, dbName);
        // Counts again about every 100 ms until no connection is left, three seconds have passed
        // or the pause returns true. That is at most about 30 more counts.
        for (QDeadlineTimer until(kKillWaitMs); left > 0 && !until.hasExpired() && !ctx.pause(100);)
          left = CountConnections(*srv, dbName);
        return left;
      });
    } catch (const SQLDMO::Error &) {
    }
    log += tokens(1542, QString::number(residual)) + CRLF;
  }
  idle();
  return goOn;
}

tds::Sql DetachSql(const QString &dbName) {
  return tds::SqlTemplate::fill("EXEC sp_detach_db {'db'}, 'false'"_sql, {{QStringLiteral("db"), dbName}});
}

QString RunDetachDb(QWidget *owner, const QString &dbName) {
  const SQLDMO::SQLServerPtr srv = mainMod::gSQLServer;
  // Shared between this function and the worker, so that messages received before an error can
  // still be added to the error text in the catch.
  auto messages = std::make_shared<QString>();
  try {
    // Thrown inside the try so that a missing connection is reported in the same form as a failed
    // detach.
    if (!srv)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, text(982));
    work::save(owner, srv, [srv, dbName, messages](work::WorkContext &) {
      srv->ExecuteWithResultsAndMessages(DetachSql(dbName), *messages);
    });
    return *messages;
  } catch (const SQLDMO::Error &e) {
    return text(1986) + QStringLiteral(" - ") + e.Description() + CRLF + *messages;
  }
}

// A failed checkpoint is logged and does not stop the detach; only a false from
// KillDatabaseConnections does. Needs a connected server, since gSQLServer is dereferenced at
// once.
QString DetachOne(QWidget *owner, const QString &dbName, const DetachSettings &s, bool skipCheckpoint) {
  QString log;
  SQLDMO::SQLServer &srv = *mainMod::gSQLServer;
  bool checkpointRun = false;
  try {
    // The checkpoint on a worker, with an object of its own.
    const auto shared = srv.Databases().Item(dbName);
    // Built from the core and row of the listed object, so that the worker does not use the
    // instance held by the collection.
    const auto db = std::make_shared<SQLDMO::Database>(shared->core(), shared->row());
    // Mode 2 shows up here only through skipCheckpoint, because the question was asked earlier.
    const bool wanted = s.detachMode != 1 && !skipCheckpoint;
    checkpointRun = work::load(owner, mainMod::gSQLServer, [db, wanted](work::WorkContext &) {
      // The order matters: when no checkpoint is wanted, the read-only option is not read at all.
      if (!wanted || db->DBOption().ReadOnly())
        return false;
      db->Checkpoint();
      return true;
    });
  } catch (const SQLDMO::Error &e) {
    log += text(1986) + QStringLiteral(": ") + QString::number(e.Number()) + QStringLiteral("\n") + e.Description() +
           CRLF;
  }
  srv.Databases().Refresh();
  // The pause lies between the checkpoint and the first count, so connections that end during it
  // are no longer counted.
  if (s.sleepSeconds != 0)
    pause(owner, s.sleepSeconds);
  QString connections;
  const bool goOn = KillDatabaseConnections(owner, dbName, s.killSpid, s.notifyMode, connections);
  log += CRLF + connections;
  if (goOn) {
    log += text(49) + CRLF + RunDetachDb(owner, dbName);
    // Covers each way to get here without a checkpoint: not wanted, read-only database, or failed,
    // since an error leaves the flag false.
    if (!checkpointRun)
      log += CRLF + QStringLiteral("--> ") + CRLF + lineBreaks(text(1559));
  }
  return log;
}

void DetachDatabases(QWidget &main, QStringList names) {
  if (!mainMod::gSQLServer)
    return;
  // Read once, so that the summary and all databases of this run use the same modes.
  const DetachSettings s = DetachSettings::read();
  {
    QVariantList items;
    for (const QString &n : names)
      items << n;
    fLista list(&main);
    list.Stuff_Exec(fLista::DatabasesToDetach, QString(), items);
    list.setHelpContextID(151);
    list.exec();
    if (!list.Confirm())
      return;
    // The list dialog hands a name that reads as a number back in brackets;
    // the statements quote names themselves, so the name is taken as it is.
    const QStringList offered = names;
    names.clear();
    for (const QVariant &v : items) {
      QString name = v.toString();
      // Brackets are removed only if the name was not offered with them but was offered without.
      // If 123 was offered and [123] comes back, it becomes 123; a database really called [abc]
      // was offered that way and stays as it is.
      if (name.size() > 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')) &&
          !offered.contains(name) && offered.contains(name.mid(1, name.size() - 2)))
        name = name.mid(1, name.size() - 2);
      names << name;
    }
  }
  {
    // For reading only: closing this window does not stop the command. Each database is still
    // confirmed separately below.
    fResult summary(&main);
    summary.WWrapVisible(false);
    summary.Action(fResult::TextView);
    summary.setHelpContextID(151);
    summary.setWindowTitle(text(1555));
    summary.SetText(DetachSettingsSummary(s));
    summary.exec();
  }
  busy();
  status(main, text(31));
  SQLDMO::SQLServer &srv = *mainMod::gSQLServer;
  try {
    // A failure here is ignored because a name that cannot be found is logged in the loop.
    srv.Databases().Refresh(); // databases made since the tree was read
  } catch (const SQLDMO::Error &) {
  }
  QString log;
  // A problem with one database adds its text to the log and moves on to the next, so the others
  // are still handled.
  for (const QString &name : names) {
    if (!log.isEmpty())
      log += CRLF;
    log += QString(20, QLatin1Char('=')) + CRLF;
    std::shared_ptr<SQLDMO::Database> db;
    try {
      db = srv.Databases().Item(name);
    } catch (const SQLDMO::Error &e) {
      log += text(1986) + QStringLiteral(": ") + QString::number(e.Number()) + QStringLiteral("\n") + e.Description();
      continue;
    }
    QString script;
    bool readOnly = false;
    try {
      // System and offline databases are turned away before a script is built or the user is
      // asked.
      if (db->SystemObject()) {
        log += QStringLiteral("Detach SYSTEM Database '") + name + QStringLiteral("' ") + text(21);
        continue;
      }
      if (db->DBOption().Offline()) {
        log += text(752) + QLatin1Char(' ') + db->Name() + QStringLiteral("\n") + QStringLiteral(" OffLine");
        continue;
      }
      readOnly = db->DBOption().ReadOnly();
      script = ReattachScript(*db);
    } catch (const SQLDMO::Error &e) {
      log += text(1986) + QStringLiteral(": ") + QString::number(e.Number()) + QStringLiteral("\n") + e.Description();
      continue;
    }
    bool confirmed = false;
    {
      idle();
      // The script is shown before anything is changed on the server, so the user can keep it even
      // if a later step fails.
      fDet_MSG w(&main);
      w.setWindowTitle(withName(900, QStringLiteral("1%"), name));
      w.tRes()->setPlainText(ReattachWindowText(db->Name(), script));
      w.SetDBName(name);
      w.exec();
      confirmed = w.Confirm();
    }
    busy();
    if (!confirmed) {
      log += withName(910, QStringLiteral("1%"), name) + CRLF;
      continue;
    }
    // A read-only database or mode 1 settles the matter without a question; only mode 2 asks.
    bool skip = readOnly || s.detachMode == 1;
    if (!skip && s.detachMode == 2) {
      idle();
      // Ok means leave out the checkpoint. The default button is Cancel, which keeps it.
      skip = QMessageBox::question(&main, text(1555), withName(1557, QStringLiteral("1%"), name),
                                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
      busy();
    }
    QString st = withName(1560, QStringLiteral("1%"), name) + QLatin1Char(' ');
    if (skip)
      st += QStringLiteral("-> ") + text(1558);
    if (s.sleepSeconds != 0)
      st += withName(2993, QStringLiteral("1%"), QString::number(s.sleepSeconds));
    status(main, st);
    // Gives up this function's hold on the database object before DetachOne refreshes the
    // collection and detaches.
    db.reset();
    log += DetachOne(&main, name, s, skip);
  }
  idle();
  {
    fResult w(&main);
    w.WWrapVisible(false);
    w.Action(fResult::TextView);
    w.setHelpContextID(151);
    w.setWindowTitle(text(349));
    w.SetText(log);
    w.exec();
  }
  // Sent whatever the outcome, even if each database was skipped.
  host::current()->objectsChanged(QString(), host::Objects::Databases);
  status(main, text(2999));
}

// ------------------------------------------------------------------ attach

QList<FileTypeFilter> AttachFileTypes(const QString &mdfExtension) {
  const QString pattern = QStringLiteral("*.") + mdfExtension;
  QList<FileTypeFilter> types{{pattern, mainMod::ReplaceTokens(text(1422), {QStringLiteral("[1%]")}, {pattern})}};
  // Keeps the standard entry from appearing twice. The extension MDF gives two entries, its own
  // and *.*; dat gives three, with *.Mdf in between.
  if (pattern.compare(QLatin1String("*.mdf"), Qt::CaseInsensitive) != 0)
    types.append({QStringLiteral("*.Mdf"), text(1423)});
  types.append({QStringLiteral("*.*"), text(101)});
  return types;
}

void AttachDatabase(QWidget &main) {
  if (!mainMod::gSQLServer)
    return;
  // The folder set for this server comes first, then the server's data root. If neither can be
  // read, the browser starts with an empty path.
  QString start = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::DefDir).trimmed();
  if (start.isEmpty()) {
    try {
      start = mainMod::gSQLServer->Registry().SQLDataRoot() + QStringLiteral("\\");
    } catch (const SQLDMO::Error &) {
    }
  }
  qint32 number = 0;
  QString message, path;
  {
    fBr4Fold br(&main);
    br.Init(qint32(BrowseType::FileWithTypes), text(1420), start, QString(),
            AttachFileTypes(INIbas::GetMdfExtension()));
    // The browser is opened only if its loading worked. The error is copied out and shown after
    // the browser object is gone.
    if (br.ErrLoadingInit()) {
      br.GetError(number, message);
    } else {
      br.exec();
      if (!br.Cancelled())
        path = br.FullPath();
    }
  }
  if (number != 0) {
    QMessageBox::critical(&main, text(1986), message);
    return;
  }
  // The path is empty after a cancel. No file name is passed on, so the attach dialog gets no
  // proposed database name.
  if (!path.isEmpty())
    ShowAttachDialog(main, QString(), path);
}

void ShowAttachDialog(QWidget &main, const QString &fileName, const QString &path) {
  // The proposal ends at the first dot, not the last: Sales.2000.mdf proposes Sales. A name
  // without a dot proposes nothing.
  const int dot = fileName.indexOf(QLatin1Char('.'));
  const QString proposed = dot < 0 ? QString() : fileName.left(dot);
  bool done = false;
  {
    fAttach w(&main);
    w.Stuff(path, proposed);
    w.exec();
    done = w.Done();
  }
  // The list of databases is reloaded only if the dialog reports that it attached something.
  if (done) {
    host::current()->objectsChanged(QString(), host::Objects::Databases);
    status(main, text(2999));
  }
}

} // namespace dbtools
