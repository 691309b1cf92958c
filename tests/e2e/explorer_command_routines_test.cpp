// The explorer's own commands against the local server, called through the
// command table as the dispatcher calls them: the maintenance commands of a
// database with their reports, killing a process with its last batch shown,
// backup devices and history, rows of tables and views, new views and
// procedures, object texts, and the script command. Names holding quotes,
// brackets, semicolons and a leading blank reach the server as one name.

#include "ExplorerFixture.h"

#include "CommandTable.h"
#include "WindowHost.h"
#include "DmoDatabase.h"
#include "DmoQueryResults.h"
#include "DmoScriptText.h"
#include "DmoTransfer.h"
#include "ExplorerCommands.h"
#include "fLista.h"
#include "fRequest.h"
#include "fResult.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using mainMod::GetText;

struct CommandsTag {};

// What one modal window showed while a command ran.
struct Seen {
  QString window; // the object name: "fResult", "fLista", "fRequest", "fPwd", or "box"
  QString title;
  QString text;
};

// A name that would end its statement if it were pasted into one.
const QString kHostile = QStringLiteral(" we'ird]; DROP TABLE [dbo].[victim]; --");

class Commands : public e2e::ExplorerSuite<CommandsTag> {
protected:
  void SetUp() override {
    e2e::ExplorerSuite<CommandsTag>::SetUp();
    if (HasFatalFailure())
      return;
    host::CommandTable::get().clear();
    host::CommandWindows::get() = {};
    open();
    // A canary in another database: no command may touch it.
    admin("IF DB_ID('Canary') IS NULL CREATE DATABASE Canary"_sql);
    inDb(QStringLiteral("Canary"), "IF OBJECT_ID('dbo.victim') IS NULL CREATE TABLE dbo.victim (id int NOT NULL)"_sql);
  }
  void TearDown() override {
    host::CommandTable::get().clear();
    host::CommandWindows::get() = {};
    e2e::ExplorerSuite<CommandsTag>::TearDown();
  }

  // A database made on another connection, then listed as the explorer lists it.
  static void ensureDatabase(const QString &name) {
    admin("IF DB_ID("_sql + tds::quoteLiteral(name) + ") IS NULL CREATE DATABASE "_sql + tds::quoteName(name));
    mainMod::gSQLServer->Databases().Refresh(true);
  }
  // One connection of the tests' own, to prepare and to look at what the
  // commands did; it stays in master.
  static SQLDMO::SQLServer &checker() {
    static std::shared_ptr<SQLDMO::SQLServer> s;
    if (!s)
      s = server().connect();
    return *s;
  }
  static void admin(const tds::Sql &batch) { checker().ExecuteImmediate(batch); }
  static void inDb(const QString &db, const tds::Sql &batch) {
    checker().Databases().Refresh(true);
    checker().Databases().Item(db)->ExecuteImmediate(batch);
  }
  static bool canaryAlive() {
    return checker().ExecuteWithResults("SELECT COUNT(*) FROM Canary.dbo.sysobjects WHERE name = 'victim'"_sql)
               ->GetColumnLong(1, 1) == 1;
  }

  // Registers the commands (after the windows a test gives) and runs one,
  // answering every modal window: `answer` may act on it (true when it
  // did); otherwise a message box gets `button` and any other window is
  // closed. Returns what each window showed, in order.
  QList<Seen> run(int kind, int command, const QString &db, const QStringList &args,
                  int button = QMessageBox::Ok, std::function<bool(QWidget *)> answer = {}) {
    host::CommandTable::get().clear();
    explorer::RegisterCommands();
    QList<Seen> seen;
    gui::ModalAnswer modal([&seen, button, answer, kind, command](QWidget *w) {
      Seen s{w->objectName(), w->windowTitle(), QString()};
      if (auto *box = qobject_cast<QMessageBox *>(w)) {
        s.window = QStringLiteral("box");
        s.text = box->text();
      } else if (auto *r = qobject_cast<fResult *>(w)) {
        s.text = r->Text();
        // Pictures of the text windows, when asked for (run under Xvfb).
        if (const QString dir = qEnvironmentVariable("SEPTIMA_SHOT_DIR"); !dir.isEmpty())
          r->grab().save(dir + QLatin1Char('/') + QString::number(kind) + QLatin1Char('_') +
                         QString::number(command) + QStringLiteral(".png"));
      }
      seen << s;
      if (answer && answer(w))
        return;
      if (auto *box = qobject_cast<QMessageBox *>(w)) {
        QAbstractButton *b = box->button(QMessageBox::StandardButton(button));
        (b ? b : box->escapeButton())->click();
      } else {
        w->close();
      }
    });
    modal.keepAnswering();
    const host::CommandCall call{*host::current(), window.get(), kind, command, db, args};
    EXPECT_TRUE(host::CommandTable::get().run(call)) << kind << "/" << command;
    refreshed = call.refresh;
    return seen;
  }

  // Whether the last command asked for its folder to be read again.
  bool refreshed = false;

  // The modeless text windows a command left open; closes them.
  static QList<fResult *> openEditors() {
    QList<fResult *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *r = qobject_cast<fResult *>(w); r && r->isVisible())
        out << r;
    return out;
  }
  static void closeEditors() {
    for (fResult *r : openEditors()) {
      r->SetDirty(false);
      r->close();
    }
    gui::spin(20);
  }
};

// Enters `value` in the input box or name prompt and presses its OK.
std::function<bool(QWidget *)> entering(const QString &value) {
  return [value](QWidget *w) {
    QLineEdit *box = nullptr;
    if (auto *request = qobject_cast<fRequest *>(w))
      box = request->ValueBox();
    else
      box = w->findChild<QLineEdit *>(QStringLiteral("txtStuff"));
    auto *ok = w->findChild<QPushButton *>(QStringLiteral("cmdOk"));
    if (!box || !ok)
      return false;
    box->setText(value);
    ok->click();
    return true;
  };
}

// ---------------------------------------------------------------- database maintenance

TEST_F(Commands, MaintenanceCommandsRunAndReport) {
  for (const QString &db : {QStringLiteral("Maint"), kHostile}) {
    SCOPED_TRACE(db.toStdString());
    ensureDatabase(db);
    const QString header = QStringLiteral("Database ['") + db + QStringLiteral("']");
    struct Case {
      int command;
      QString expected;
    };
    const Case cases[] = {
        {14, GetText(22) + QStringLiteral(" CheckPoint:\n") + header},
        {31, GetText(22) + QStringLiteral(" Pack\n") + header + QLatin1Char('\n') + GetText(46) + QLatin1Char(' ') + GetText(47)},
        {32, GetText(22) + QStringLiteral(" Pack\n") + header + QLatin1Char('\n') + GetText(46) + QLatin1Char(' ') + GetText(48)},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.command);
      const QList<Seen> seen = run(100, c.command, QString(), {db});
      ASSERT_EQ(seen.size(), 1);
      EXPECT_EQ(seen[0].window, QStringLiteral("box"));
      EXPECT_EQ(seen[0].text, c.expected);
    }
    // Truncate log: asked first; OK truncates without an error box.
    QList<Seen> seen = run(100, 10, QString(), {db});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].text, GetText(7) + QStringLiteral(" Truncate Log\n") + GetText(752) + QStringLiteral(" '") + db +
                                QLatin1Char('\''));
  }
  EXPECT_TRUE(canaryAlive());
}

TEST_F(Commands, IntegrityChecksShowTheServersOutput) {
  ensureDatabase(kHostile);
  admin("EXEC sp_dboption "_sql + tds::quoteLiteral(kHostile) + ", 'single user', 'false'"_sql);
  const QString caption = GetText(22) + QStringLiteral(" CheckDB: Database '") + kHostile + QStringLiteral("' ");
  // Without repair on a database in use by many: the check's own output,
  // and the status bar says what runs while it runs.
  struct StatusHost : host::Host {
    QStringList texts;
    void status(const QString &text) override { texts << text; }
  } statusHost;
  host::Host *was = host::setCurrent(&statusHost);
  QList<Seen> seen = run(100, 41, QString(), {kHostile});
  host::setCurrent(was);
  EXPECT_EQ(statusHost.texts, QStringList() << GetText(534) + QStringLiteral(" CheckDB '") + kHostile + QLatin1Char('\'')
                                            << GetText(2999));
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].window, QStringLiteral("fResult"));
  EXPECT_EQ(seen[0].title, caption);
  EXPECT_TRUE(seen[0].text.contains(QStringLiteral("CHECKDB found 0 allocation errors"))) << seen[0].text.toStdString();
  // A repair needs single-user mode: the command puts the database there for
  // the repair and back to what it was after.
  const auto singleUser = [] {
    return checker()
        .ExecuteWithResults("SELECT DATABASEPROPERTY("_sql + tds::quoteLiteral(kHostile) + ", 'IsSingleUser')"_sql)
        ->GetColumnLong(1, 1);
  };
  for (int command : {42, 43, 44}) {
    SCOPED_TRACE(command);
    seen = run(100, command, QString(), {kHostile});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen[0].text.startsWith(GetText(1986))) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("CHECKDB"))) << seen[0].text.toStdString();
    EXPECT_EQ(singleUser(), 0);
  }
  admin("EXEC sp_dboption "_sql + tds::quoteLiteral(kHostile) + ", 'single user', 'true'"_sql);
  for (int command : {42, 43, 44}) {
    SCOPED_TRACE(command);
    seen = run(100, command, QString(), {kHostile});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, caption);
    EXPECT_FALSE(seen[0].text.startsWith(GetText(1986))) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("CHECKDB"))) << seen[0].text.toStdString();
    EXPECT_EQ(singleUser(), 1);
  }
  admin("EXEC sp_dboption "_sql + tds::quoteLiteral(kHostile) + ", 'single user', 'false'"_sql);
  // Another session in the database: single-user mode is refused, the
  // refusal shows in the dashed form and the database stays as it was.
  {
    auto other = server().connect();
    other->ExecuteImmediate("USE "_sql + tds::quoteName(kHostile));
    seen = run(100, 42, QString(), {kHostile});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].text.startsWith(GetText(1986) + QStringLiteral(": "))) << seen[0].text.toStdString();
    EXPECT_EQ(singleUser(), 0);
  }
  EXPECT_TRUE(canaryAlive());
}

TEST_F(Commands, OfflineOrMissingDatabaseRunsNothing) {
  ensureDatabase(QStringLiteral("Sleeper"));
  admin("EXEC sp_dboption 'Sleeper', 'offline', 'true'"_sql);
  QList<Seen> seen = run(100, 14, QString(), {QStringLiteral("Sleeper")});
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].text, GetText(752) + QStringLiteral(" ['Sleeper']\n OffLine"));
  seen = run(100, 31, QString(), {QStringLiteral("Sleeper")});
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].text, GetText(752) + QStringLiteral(" Sleeper\n OffLine"));
  admin("EXEC sp_dboption 'Sleeper', 'offline', 'false'"_sql);

  // A database gone since it was listed: the short error form, nothing run.
  seen = run(100, 14, QString(), {QStringLiteral("NoSuchBase")});
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].text.startsWith(GetText(1986) + QStringLiteral(": "))) << seen[0].text.toStdString();
  EXPECT_TRUE(seen[0].text.contains(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- processes

TEST_F(Commands, SecondConnectionShowsItsLastBatchAndIsKilled) {
  auto other = server().connect();
  const qint32 spid = other->ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1);
  other->ExecuteImmediate("SELECT 'the batch to show' AS marker"_sql);
  const QStringList args = {QString::number(spid), QStringLiteral("sa")};

  QList<Seen> seen = run(130, 3, QString(), args);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].window, QStringLiteral("fResult"));
  EXPECT_TRUE(seen[0].title.contains(QString::number(spid))) << seen[0].title.toStdString();
  EXPECT_TRUE(seen[0].title.contains(QStringLiteral("sa")));
  EXPECT_EQ(seen[0].text, GetText(1549) + QStringLiteral("\r\n\r\nSELECT 'the batch to show' AS marker"));

  // Cancelled in the list: still alive.
  seen = run(130, 1, QString(), args);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].window, QStringLiteral("fLista"));
  EXPECT_TRUE(other->VerifyConnection(2));

  // Confirmed: killed, and the process grid shows the rest.
  seen = run(130, 1, QString(), args, QMessageBox::Ok, [](QWidget *w) {
    auto *list = qobject_cast<fLista *>(w);
    if (!list)
      return false;
    list->cmd(1)->click();
    return true;
  });
  ASSERT_EQ(seen.size(), 1);
  EXPECT_FALSE(other->VerifyConnection(2));
  EXPECT_FALSE(window->CanKillProcess(spid, true));
}

TEST_F(Commands, SystemProcessesAreNeverKillable) {
  SQLDMO::SQLServer *s = &checker();
  // Every process the server calls its own.
  const auto system = s->ExecuteWithResults(
      "SELECT spid FROM master.dbo.sysprocesses WHERE LOWER(RTRIM(loginame)) = 'system'"_sql);
  for (int r = 1; r <= system->Rows(); ++r) {
    EXPECT_FALSE(window->CanKillProcess(system->GetColumnLong(r, 1), false));
    EXPECT_TRUE(window->CanKillProcess(system->GetColumnLong(r, 1), true));
  }
  const qint32 mine = s->ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1);
  EXPECT_TRUE(window->CanKillProcess(mine, false));
  EXPECT_FALSE(window->CanKillProcess(32000, true));
}

// ---------------------------------------------------------------- backup devices and history

TEST_F(Commands, DeviceWithQuotesIsDroppedAlone) {
  const QString hostileDevice = QStringLiteral("dev'ice]; EXEC sp_dropdevice 'keeper' --");
  for (const QString &name : {hostileDevice, QStringLiteral("keeper")})
    admin("EXEC sp_addumpdevice 'disk', "_sql + tds::quoteLiteral(name) + ", "_sql +
       tds::quoteLiteral(QStringLiteral("C:\\MSSQL7\\BACKUP\\") + QString::number(qHash(name)) + QStringLiteral(".bak")));
  auto devices = [] {
    SQLDMO::SQLServer *s = &checker();
    s->BackupDevices().Refresh(true);
    QStringList out;
    for (const auto &d : s->BackupDevices())
      out << d->Name();
    return out;
  };
  ASSERT_TRUE(devices().contains(hostileDevice));

  // Cancel in the critical question keeps it.
  QList<Seen> seen = run(400, 3, QString(), {hostileDevice}, QMessageBox::Cancel);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].text, GetText(17) + QLatin1Char(' ') + GetText(1955) + QLatin1Char('\n') + hostileDevice +
                              QStringLiteral("\n(") + GetText(50) + QLatin1Char(')'));
  EXPECT_TRUE(devices().contains(hostileDevice));

  seen = run(400, 3, QString(), {hostileDevice});
  EXPECT_EQ(seen.size(), 1); // the question alone: no error
  EXPECT_FALSE(devices().contains(hostileDevice));
  EXPECT_TRUE(devices().contains(QStringLiteral("keeper")));

  // A device that is not there: the server's refusal in the short form.
  seen = run(400, 3, QString(), {hostileDevice});
  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[1].text.startsWith(GetText(1986) + QStringLiteral(": "))) << seen[1].text.toStdString();
}

TEST_F(Commands, BackupHistoryIsClearedUpToTheDateGiven) {
  ensureDatabase(QStringLiteral("Kept"));
  admin("BACKUP DATABASE Kept TO DISK = 'C:\\MSSQL7\\BACKUP\\kept.bak'"_sql);
  auto history = [] {
    return checker().ExecuteWithResults("SELECT COUNT(*) FROM msdb.dbo.backupset"_sql)->GetColumnLong(1, 1);
  };
  ASSERT_GT(history(), 0);

  // The date proposed is 30 days back: today's backup stays.
  QString proposed;
  QList<Seen> seen = run(400, 9, QString(), {GetText(1978)}, QMessageBox::Ok, [&proposed](QWidget *w) {
    auto *request = qobject_cast<fRequest *>(w);
    if (!request)
      return false;
    proposed = request->ValueBox()->text();
    return entering(proposed)(w);
  });
  EXPECT_EQ(proposed, QDate::currentDate().addDays(-30).toString(QStringLiteral("dd/MM/yyyy")));
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0].window, QStringLiteral("fRequest"));
  EXPECT_EQ(seen[0].title, GetText(395));
  EXPECT_GT(history(), 0);

  // Cancelled: nothing sent, no box.
  seen = run(400, 9, QString(), {GetText(1978)});
  EXPECT_EQ(seen.size(), 1);
  EXPECT_GT(history(), 0);

  seen = run(400, 9, QString(), {GetText(1978)}, QMessageBox::Ok,
             entering(QDate::currentDate().addDays(1).toString(QStringLiteral("dd/MM/yyyy"))));
  ASSERT_EQ(seen.size(), 2);
  EXPECT_FALSE(seen[1].text.startsWith(GetText(1986))) << seen[1].text.toStdString();
  EXPECT_EQ(history(), 0);
}

// ---------------------------------------------------------------- rows

struct GridCall {
  QString db, name, select;
  int rows = -1;
};

TEST_F(Commands, RowsOfATableAllOrTheFirstN) {
  const QString db = QStringLiteral("Rows");
  ensureDatabase(db);
  inDb(QStringLiteral("Rows"), "IF OBJECT_ID("_sql + tds::quoteLiteral(QStringLiteral("dbo.") + tds::quoteName(kHostile).text()) +
     ") IS NULL BEGIN CREATE TABLE "_sql + tds::quoteOwnerName(QStringLiteral("dbo"), kHostile) +
     " (n int) INSERT "_sql + tds::quoteOwnerName(QStringLiteral("dbo"), kHostile) +
     " SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 END"_sql);
  QList<GridCall> calls;
  // The data grid: runs the statement it is given, as the real one does.
  host::CommandWindows::get().dataGrid = [&calls](QWidget &, const QString &d, const QString &name,
                                                       const tds::Sql &select) {
    GridCall call{d, name, select.text()};
    call.rows = mainMod::gSQLServer->Databases().Item(d)->ExecuteWithResults(select)->Rows();
    calls << call;
    return true;
  };
  const QString name = QStringLiteral("dbo.") + kHostile;
  const QString quoted = tds::quoteOwnerName(QStringLiteral("dbo"), kHostile).text();

  // All rows, after the question the setting asks for.
  INIbas::WriteSetting(AppSettingId::DefaultTblOpenAll, QStringLiteral("0"));
  QList<Seen> seen = run(300, 4, db, {name});
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].text, GetText(7) + QLatin1Char(' ') + GetText(19) + QLatin1Char('\n') + GetText(510) +
                              QStringLiteral(": ") + quoted);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].select, QStringLiteral("SELECT * FROM ") + quoted);
  EXPECT_EQ(calls[0].rows, 5);
  EXPECT_EQ(calls[0].name, name);

  struct Case {
    QString entered; // empty: cancelled
    int rows;        // -1: nothing opened
  };
  const Case cases[] = {{QStringLiteral("3"), 3}, {QStringLiteral("25"), 5}, {QStringLiteral("0"), -1}, {QString(), -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entered.toStdString());
    calls.clear();
    seen = run(300, 5, db, {name}, QMessageBox::Ok, c.entered.isEmpty() ? std::function<bool(QWidget *)>() : entering(c.entered));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].window, QStringLiteral("fRequest"));
    if (c.rows < 0) {
      EXPECT_TRUE(calls.isEmpty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].select, QStringLiteral("SELECT TOP ") + c.entered + QStringLiteral("  * FROM ") + quoted);
    EXPECT_EQ(calls[0].rows, c.rows);
  }

  // A table gone since it was listed opens nothing.
  calls.clear();
  seen = run(300, 4, db, {QStringLiteral("dbo.Gone")});
  EXPECT_TRUE(seen.isEmpty());
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(refreshed);
  EXPECT_TRUE(canaryAlive());
}

TEST_F(Commands, ViewWhoseGridFailsOffersTheResultWindow) {
  const QString db = QStringLiteral("Rows");
  ensureDatabase(db);
  inDb(QStringLiteral("Rows"), "IF OBJECT_ID('dbo.Numbers') IS NULL EXEC ('CREATE VIEW dbo.Numbers AS SELECT 1 AS n')"_sql);
  INIbas::WriteSetting(AppSettingId::DefaultViewOpenAll, QStringLiteral("1"));
  host::CommandWindows::get().dataGrid = [](QWidget &, const QString &, const QString &, const tds::Sql &) {
    return false;
  };
  QStringList results;
  host::CommandWindows::get().resultSet = [&results](QWidget &, const QString &d, const tds::Sql &statement) {
    results << d + QLatin1Char('|') + statement.text();
  };
  for (const bool ok : {false, true}) {
    results.clear();
    const QList<Seen> seen = run(800, 6, db, {QStringLiteral("dbo.Numbers")}, ok ? QMessageBox::Ok : QMessageBox::Cancel);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].text, GetText(88));
    EXPECT_EQ(results, ok ? QStringList{QStringLiteral("Rows|SELECT * FROM [dbo].[Numbers]")} : QStringList());
  }
}

// ---------------------------------------------------------------- new objects, object texts

TEST_F(Commands, NewViewAndProcedureStartFromTheirTemplates) {
  const QString db = QStringLiteral("Made");
  ensureDatabase(db);
  // Tokens and the line-break mark of the templates inside the name stay as typed.
  const QString name = QStringLiteral("v3%|2%]x");
  struct Case {
    int kind;
    QString expected;
    qint32 action;
  };
  const Case cases[] = {
      {800,
       QStringLiteral("SET QUOTED_IDENTIFIER ON\r\nGO\r\nSET ANSI_NULLS ON\r\nGO\r\n\r\nCREATE VIEW [dbo].[v3%|2%]]x]\r\nAS\r\n\r\n") +
           GetText(1950) + QStringLiteral("\r\n\r\nGO\r\n\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\nSET ANSI_NULLS ON"),
       fResult::ViewEditor},
      {600,
       QStringLiteral("CREATE PROCEDURE [dbo].[v3%|2%]]x] AS\r\nBEGIN\r\n\r\n") + GetText(1951) + QStringLiteral("\r\n\r\nEND"),
       fResult::ProcedureEditor},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const QList<Seen> seen = run(c.kind, 1, db, {}, QMessageBox::Ok, entering(name));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].window, QStringLiteral("fPwd"));
    const QList<fResult *> editors = openEditors();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors[0]->Text(), c.expected);
    EXPECT_EQ(editors[0]->Action(), c.action);
    EXPECT_TRUE(editors[0]->windowTitle().endsWith(QLatin1Char('\'') + name + QLatin1Char('\'')));
    // The views are read again; the procedures are not.
    EXPECT_EQ(refreshed, c.kind == 800);
    closeEditors();
  }
  // Cancelled: no editor, and still the views are read again.
  run(800, 1, db, {});
  EXPECT_TRUE(openEditors().isEmpty());
  EXPECT_TRUE(refreshed);
}

TEST_F(Commands, NewObjectNamedLikeAnExistingOneNeverReplacesItUnasked) {
  const QString db = QStringLiteral("Made");
  ensureDatabase(db);
  inDb(QStringLiteral("Made"), "IF OBJECT_ID('dbo.Kept') IS NULL EXEC ('CREATE VIEW dbo.Kept AS SELECT 1 AS one')"_sql);
  inDb(QStringLiteral("Made"), "IF OBJECT_ID('dbo.KeptProc') IS NULL EXEC ('CREATE PROCEDURE dbo.KeptProc AS SELECT 1')"_sql);
  auto stored = [](const QString &name) {
    return checker().ExecuteWithResults("SELECT text FROM Made.dbo.syscomments WHERE id = OBJECT_ID("_sql +
                                                  tds::quoteLiteral(QStringLiteral("Made.dbo.") + name) + ")"_sql)
        ->GetColumnString(1, 1);
  };
  for (const auto &[kind, name] : {std::pair{800, QStringLiteral("Kept")}, std::pair{600, QStringLiteral("KeptProc")}}) {
    SCOPED_TRACE(kind);
    const QString before = stored(name);
    run(kind, 1, db, {}, QMessageBox::Ok, entering(name));
    const QList<fResult *> editors = openEditors();
    ASSERT_EQ(editors.size(), 1);
    // The template's body made real, then saved: the existing object is asked about.
    editors[0]->SetText(editors[0]->Text().replace(GetText(kind == 800 ? 1950 : 1951), QStringLiteral("SELECT 2 AS two")));
    editors[0]->SetDirty(true);
    gui::ModalAnswer ask(gui::pressing(QMessageBox::No));
    editors[0]->cmd(2)->click();
    EXPECT_TRUE(ask.answered());
    EXPECT_TRUE(ask.text().contains(QStringLiteral("[dbo].[") + name + QLatin1Char(']'))) << ask.text().toStdString();
    EXPECT_EQ(stored(name), before);
    closeEditors();
  }
}

TEST_F(Commands, ObjectTextOpensInItsEditor) {
  const QString db = QStringLiteral("Made");
  ensureDatabase(db);
  inDb(QStringLiteral("Made"), "IF OBJECT_ID('dbo.Shown') IS NULL EXEC ('CREATE VIEW dbo.Shown AS SELECT 7 AS seven')"_sql);
  inDb(QStringLiteral("Made"), "IF OBJECT_ID('dbo.ShownProc') IS NULL EXEC ('CREATE PROCEDURE dbo.ShownProc AS SELECT 8')"_sql);
  struct Case {
    int kind, command;
    QString name, text;
    qint32 action;
    int help;
  };
  const Case cases[] = {
      {800, 19, QStringLiteral("dbo.Shown"), QStringLiteral("CREATE VIEW dbo.Shown AS SELECT 7 AS seven"), fResult::ViewEditor, 253},
      {600, 13, QStringLiteral("dbo.ShownProc"), QStringLiteral("CREATE PROCEDURE dbo.ShownProc AS SELECT 8"),
       fResult::ProcedureEditor, 261},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_TRUE(run(c.kind, c.command, db, {c.name}).isEmpty());
    const QList<fResult *> editors = openEditors();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors[0]->Text(), c.text);
    EXPECT_EQ(editors[0]->Action(), c.action);
    EXPECT_EQ(editors[0]->HelpContextID(), c.help);
    EXPECT_FALSE(editors[0]->Dirty());
    EXPECT_EQ(editors[0]->ObjectName(), c.name.mid(4));
    closeEditors();
  }
  // A view gone since it was listed: the error in the window, in text view.
  EXPECT_TRUE(run(800, 19, db, {QStringLiteral("dbo.Gone")}).isEmpty());
  QList<fResult *> editors = openEditors();
  ASSERT_EQ(editors.size(), 1);
  EXPECT_TRUE(editors[0]->Text().startsWith(GetText(1986) + QStringLiteral(": "))) << editors[0]->Text().toStdString();
  EXPECT_EQ(editors[0]->Action(), fResult::TextView);
  closeEditors();
  // A procedure that is not there: a beep, no window.
  const int beeps = mainMod::BeepCount();
  EXPECT_TRUE(run(600, 13, db, {QStringLiteral("dbo.Gone")}).isEmpty());
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  EXPECT_TRUE(openEditors().isEmpty());
}

// ---------------------------------------------------------------- script command

// The script window as the script subsystem will give it: records what the
// command set and, when shown, scripts the chosen objects with the library.
class RecordingScriptWindow : public host::ScriptWindow {
public:
  struct Record {
    QString caption, database;
    qint32 kind = 0;
    bool gotObject = false;
    Object object;
    QList<bool> init;
    bool shown = false;
    QString script;
  };
  explicit RecordingScriptWindow(Record &r) : r_(r) {}
  void SetCaption(const QString &caption) override { r_.caption = caption; }
  void TypeOfScript(qint32 kind) override { r_.kind = kind; }
  void ScriptThis(const Object *object) override {
    r_.gotObject = object != nullptr;
    if (object)
      r_.object = *object;
    else
      error_ = -1;
  }
  void DB2Script(const QString &database) override { r_.database = database; }
  void Init(bool t, bool v, bool p, bool d, bool r, bool u, bool justLoaded) override { r_.init = {t, v, p, d, r, u, justLoaded}; }
  bool ErrOccured() override { return error_ != 0; }
  qint32 ErrCode() const override { return error_; }
  QString ErrMsg() const override { return QStringLiteral("no object to script"); }
  void Show() override {
    r_.shown = true;
    // Every non-system object of the database in one script, as the window's Ok writes it.
    auto db = mainMod::gSQLServer->Databases().Item(r_.database);
    SQLDMO::Transfer transfer;
    transfer.ScriptType = 0x40004 | 0x100 | 0x200 | 0x1; // owner-qualified, primary, no DRI, drops
    for (const auto &o : db->ListObjects(1 | 4 | 8 | 16 | 64 | 128))
      if (!o.Name.startsWith(QStringLiteral("sys")))
        transfer.AddObjectByName(o.Name, o.Type, o.Owner);
    r_.script = db->ScriptTransfer(transfer);
  }

private:
  Record &r_;
  qint32 error_ = 0;
};

TEST_F(Commands, ScriptCommandHandsTheWindowItsObject) {
  const QString db = QStringLiteral("Scripted");
  ensureDatabase(db);
  inDb(QStringLiteral("Scripted"), "IF OBJECT_ID('dbo.Items') IS NULL BEGIN "
     "EXEC ('CREATE TABLE dbo.Items (id int NOT NULL, label varchar(20) NULL)') "
     "EXEC ('CREATE VIEW dbo.ItemLabels AS SELECT label FROM dbo.Items') "
     "EXEC ('CREATE PROCEDURE dbo.CountItems AS SELECT COUNT(*) FROM dbo.Items') "
     "EXEC ('CREATE RULE dbo.Positive AS @v > 0') "
     "EXEC ('CREATE DEFAULT dbo.Zero AS 0') END"_sql);
  RecordingScriptWindow::Record record;
  host::CommandWindows::get().scriptWindow = [&record](QWidget &) {
    record = {};
    return std::make_unique<RecordingScriptWindow>(record);
  };
  const QString caption = GetText(400) + QStringLiteral(" - DB: [Scripted]");

  struct Case {
    int kind, command;
    QString name;
    qint32 icon;
  };
  const Case objects[] = {{300, 10, QStringLiteral("dbo.Items"), 110},   {800, 10, QStringLiteral("dbo.ItemLabels"), 111},
                          {600, 5, QStringLiteral("dbo.CountItems"), 112}, {1800, 5, QStringLiteral("dbo.Zero"), 113},
                          {1900, 5, QStringLiteral("dbo.Positive"), 114}};
  for (const Case &c : objects) {
    SCOPED_TRACE(c.kind);
    EXPECT_TRUE(run(c.kind, c.command, db, {c.name}).isEmpty());
    EXPECT_TRUE(record.shown);
    EXPECT_EQ(record.caption, caption);
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(record.database, db);
    ASSERT_TRUE(record.gotObject);
    EXPECT_EQ(QStringLiteral("dbo.") + record.object.name, c.name);
    EXPECT_EQ(record.object.owner, QStringLiteral("dbo"));
    EXPECT_EQ(record.object.type, c.icon);
    EXPECT_EQ(record.init, (QList<bool>{false, false, false, false, false, false, true}));
  }

  // A system table is refused before any window.
  record = {};
  QList<Seen> seen = run(300, 10, db, {QStringLiteral("dbo.sysobjects")});
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].text, GetText(1986) + QStringLiteral(": 425 - ") + GetText(452));
  EXPECT_FALSE(record.shown);

  // An object gone since it was listed: the window's own error, not shown.
  seen = run(800, 10, db, {QStringLiteral("dbo.Gone")});
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].text, GetText(1986) + QStringLiteral(": -1 - no object to script"));
  EXPECT_FALSE(record.gotObject);
  EXPECT_FALSE(record.shown);

  // The whole database: every category, a fresh selection; the script the
  // window writes makes the same objects in a new database.
  EXPECT_TRUE(run(100, 16, QString(), {db}).isEmpty());
  ASSERT_TRUE(record.shown);
  EXPECT_EQ(record.kind, 100);
  EXPECT_FALSE(record.gotObject);
  EXPECT_EQ(record.init, (QList<bool>{true, true, true, true, true, true, false}));
  ASSERT_FALSE(record.script.isEmpty());

  admin("IF DB_ID('Replayed') IS NOT NULL DROP DATABASE Replayed"_sql);
  admin("CREATE DATABASE Replayed"_sql);
  checker().Databases().Refresh(true);
  auto target = checker().Databases().Item(QStringLiteral("Replayed"));
  for (const QString &batch : SQLDMO::splitBatches(record.script))
    target->ExecuteImmediate(tds::Sql::fromUserBatch(batch));
  auto objectsOf = [](const QString &name) {
    QStringList out;
    for (const auto &o : checker().Databases().Item(name)->ListObjects(1 | 4 | 8 | 16 | 64 | 128))
      if (!o.Name.startsWith(QStringLiteral("sys")))
        out << o.Owner + QLatin1Char('.') + o.Name + QLatin1Char('/') + QString::number(o.Type);
    out.sort();
    return out;
  };
  EXPECT_EQ(objectsOf(QStringLiteral("Replayed")), objectsOf(db));
  EXPECT_EQ(objectsOf(db).size(), 5);
}

// ---------------------------------------------------------------- the table itself

TEST_F(Commands, CommandsThatNeedAMissingWindowStayOutOfTheTable) {
  host::CommandTable &table = host::CommandTable::get();
  const std::pair<int, int> needGrid[] = {{300, 4}, {300, 5}, {800, 6}, {800, 7}};
  const std::pair<int, int> needScript[] = {{100, 16}, {300, 10}, {800, 10}, {600, 5}, {1000, 5}, {1800, 5}, {1900, 5}};
  table.clear();
  explorer::RegisterCommands();
  for (auto [kind, command] : needGrid)
    EXPECT_FALSE(table.has(kind, command)) << kind << "/" << command;
  for (auto [kind, command] : needScript)
    EXPECT_FALSE(table.has(kind, command)) << kind << "/" << command;
  EXPECT_TRUE(table.has(100, 14));

  host::CommandWindows::get().dataGrid = [](QWidget &, const QString &, const QString &, const tds::Sql &) { return true; };
  host::CommandWindows::get().scriptWindow = [](QWidget &) { return std::unique_ptr<host::ScriptWindow>(); };
  table.clear();
  explorer::RegisterCommands();
  for (auto [kind, command] : needGrid)
    EXPECT_TRUE(table.has(kind, command)) << kind << "/" << command;
  for (auto [kind, command] : needScript)
    EXPECT_TRUE(table.has(kind, command)) << kind << "/" << command;
}

} // namespace
