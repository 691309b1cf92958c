// The explorer's popup menus, double click and command dispatcher against
// the suite's server: what each login is offered, what a choice dispatches,
// and the drops with their logs.

#include "ExplorerFixture.h"

#include "CommandTable.h"
#include "ExplorerMenus.h"
#include "fLista.h"
#include "fResult.h"
#include "ui_keys.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>

namespace {

using mainMod::GetText;
using namespace explorer;

struct CommandsTag {};

// One dispatched call as the command table saw it.
struct Call {
  int kind = 0, command = 0;
  QString db;
  QStringList args;
  bool operator==(const Call &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Call &c) {
  return os << c.kind << "/" << c.command << " db=" << c.db.toStdString() << " args=["
            << c.args.join(u'|').toStdString() << "]";
}

const QString kDb = QStringLiteral("e2e_cmd");
const QString kDb2 = QStringLiteral("e2e_cmd2");

class Commands : public e2e::ExplorerSuite<CommandsTag> {
protected:
  static void prepare() {
    static bool done = false;
    if (done)
      return;
    done = true;
    sa("CREATE DATABASE e2e_cmd CREATE DATABASE e2e_cmd2"_sql);
    sa("USE e2e_cmd\n"
       "CREATE TABLE dbo.t1 (id int NOT NULL)\n"
       "CREATE TABLE dbo.t2 (id int NOT NULL)\n"
       "CREATE TABLE dbo.t3 (id int NOT NULL)\n"
       "USE master"_sql);
    server().connect()->Databases().Item(kDb)->ExecuteImmediate("CREATE VIEW dbo.v1 AS SELECT id FROM dbo.t1"_sql);
    for (const char *login : {"e2e_ddl", "e2e_dbo", "e2e_reader"}) {
      const QString l = QString::fromLatin1(login);
      sa("EXEC sp_addlogin "_sql + tds::quoteLiteral(l) + ", 'Pw#12345'"_sql);
      sa("USE e2e_cmd\nEXEC sp_grantdbaccess "_sql + tds::quoteLiteral(l) + "\nUSE master"_sql);
    }
    sa("USE e2e_cmd\nEXEC sp_addrolemember 'db_ddladmin', 'e2e_ddl'\nEXEC sp_addrolemember 'db_owner', 'e2e_dbo'\n"
       "EXEC sp_addrolemember 'db_datareader', 'e2e_reader'\nUSE master"_sql);
  }

  void SetUp() override {
    e2e::ExplorerSuite<CommandsTag>::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    prepare();
    calls.clear();
    // Every command the other modules may register, recorded.
    CommandTable::get().clear();
    for (int kind : {95, 100, 130, 200, 300, 400, 500, 600, 800, 900, 1000, 1600, 1610, 1620, 1630, 1800, 1900})
      for (int command = 1; command <= 44; ++command)
        if (!DispatcherRuns(kind, command))
          CommandTable::get().add(kind, command, [this](const CommandCall &c) {
            calls.append({c.kind, c.command, c.dbName, c.args});
          });
  }
  void TearDown() override {
    CommandTable::get().clear();
    e2e::ExplorerSuite<CommandsTag>::TearDown();
  }

  // Selects grid rows first..last (the current row at `current`).
  void selectRows(int first, int last, int current) {
    QTableView *flex = window->Flex();
    flex->setCurrentIndex(grid().index(current, 0));
    flex->selectionModel()->select(QItemSelection(grid().index(first, 0), grid().index(last, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The enabled ids of a menu, sub-menus included, as "1 3 5".
  static QString enabled(const PopupMenu &m) {
    QStringList out;
    for (const MenuItem &i : m.items) {
      if (!i.separator && i.enabled && i.sub.isEmpty())
        out << QString::number(i.id);
      for (const MenuItem &s : i.sub)
        if (i.enabled && s.enabled)
          out << QString::number(s.id);
    }
    return out.join(u' ');
  }

  // Runs `run` answering the list dialog with Ok (or Cancel) and keeping the
  // text of the log window; false when no log showed.
  QString withAnswers(const std::function<void()> &run, bool confirm = true) {
    QString log;
    gui::ModalAnswer answer([&](QWidget *w) {
      if (auto *list = qobject_cast<fLista *>(w)) {
        (confirm ? list->cmd(1) : list->cmd(0))->click();
      } else if (auto *result = qobject_cast<fResult *>(w)) {
        log = result->Text();
        logCaption = result->windowTitle();
        result->reject();
      } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
        boxes << box->text();
        box->reject();
      } else {
        w->close();
      }
    });
    answer.keepAnswering();
    run();
    log.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return log;
  }

  static bool tableExists(const QString &db, const QString &name) {
    auto s = server().connect();
    return s->ExecuteWithResults("SELECT COUNT(*) FROM "_sql + tds::quoteName(db) + ".dbo.sysobjects WHERE name = "_sql +
                                 tds::quoteLiteral(name))
               ->GetColumnLong(1, 1) > 0;
  }
  static qint32 count(const tds::Sql &query) {
    return server().connect()->ExecuteWithResults(query)->GetColumnLong(1, 1);
  }

  QList<Call> calls;
  QStringList boxes;
  QString logCaption;
};

const QString kRuleLine = QString(20, u'=');

// ---------------------------------------------------------------- menus

TEST_F(Commands, MenuCasesByLoginNodeAndSelection) {
  struct Case {
    const char *login;
    const char *node;      // tree node key
    bool grid;             // the grid's menu, else the node's
    const char *first, *last; // the first and last selected rows, by name
    const char *enabled;   // every other item greyed
    int choose;            // menu id chosen
    Call expected;
  };
  const QStringList three = {QStringLiteral("dbo.t1"), QStringLiteral("dbo.t2"), QStringLiteral("dbo.t3")};
  const Case cases[] = {
      {"sa", "Server", false, nullptr, nullptr, "1 3 5", 5, {95, 5, {}, {}}},
      // The Databases folder renumbers: Restore (4) goes as 5, Attach (5) as 4,
      // and the folder's 5 is the database's restore.
      {"sa", "Database", false, nullptr, nullptr, "1 3 4 5 7", 4, {100, 9, {}, {}}},
      {"sa", "Database", false, nullptr, nullptr, "1 3 4 5 7", 5, {100, 4, {}, {}}},
      {"sa", "Databasee2e_cmd", false, nullptr, nullptr,
       "1 3 4 6 8 9 10 31 32 41 42 43 44 14 16 18 19 21 23 25 26 27 29", 32, {100, 32, kDb, {kDb}}},
      // A db_owner who is no sysadmin: no detach, drop, attach or new database.
      {"e2e_dbo", "Databasee2e_cmd", false, nullptr, nullptr, "8 9 10 31 32 41 42 43 44 14 16 18 19 21 23 25 27 29", 23,
       {100, 23, kDb, {kDb}}},
      {"e2e_reader", "Databasee2e_cmd", false, nullptr, nullptr, "16 18 19 27 29", 27, {100, 27, kDb, {kDb}}},
      // Three tables: only what takes several rows, in row order.
      {"sa", "e2e_cmdTables", true, "t1", "t3", "1 8 20", 20, {300, 20, kDb, three}},
      {"sa", "e2e_cmdTables", true, "t2", "t2", "1 3 4 5 6 8 10 11 13 14 15 16 18 20 21 22 24", 16,
       {300, 16, kDb, {QStringLiteral("dbo.t2")}}},
      {"e2e_ddl", "e2e_cmdTables", true, "t1", "t1", "1 3 8 10 13 14 15 20 24", 3, {300, 3, kDb, {QStringLiteral("dbo.t1")}}},
      {"e2e_reader", "e2e_cmdTables", true, "t1", "t1", "4 5 6 10 18 21 22", 5, {300, 5, kDb, {QStringLiteral("dbo.t1")}}},
      {"e2e_reader", "e2e_cmdViews", true, "v1", "v1", "6 7 8 10 16", 7, {800, 7, kDb, {QStringLiteral("dbo.v1")}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.login) + " " + c.node + " choose " + std::to_string(c.choose));
    window.reset();
    open(QLatin1String(c.login), c.login == std::string("sa") ? QString() : QStringLiteral("Pw#12345"));
    click(QLatin1String(c.node));
    PopupMenu m;
    if (c.grid) {
      const int first = find(QLatin1String(c.first)), last = find(QLatin1String(c.last));
      ASSERT_GE(first, 0);
      ASSERT_GE(last, first);
      selectRows(first, last, first);
      m = GridMenu(*window);
    } else {
      m = TreeMenu(*window, node(QLatin1String(c.node)));
    }
    EXPECT_EQ(enabled(m), QLatin1String(c.enabled));
    calls.clear();
    RunMenuChoice(*window, m, c.choose);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first(), c.expected);
  }
}

TEST_F(Commands, RightClickOnTheDatabasesGridShrinksThroughTheSubMenu) {
  frmMain &w = open();
  click(QStringLiteral("Database"));
  const int row = find(kDb);
  ASSERT_GE(row, 0);
  selectRows(row, row, row);
  bool shown = false;
  gui::onNextPopup([&](QMenu *m) {
    shown = true;
    QAction *shrink = gui::actionNamed(m, GetText(32));
    ASSERT_NE(shrink, nullptr);
    ASSERT_NE(shrink->menu(), nullptr);
    QMenu *sub = shrink->menu();
    m->setActiveAction(shrink);
    uikeys::key(m, Qt::Key_Right);
    sub->setActiveAction(gui::actionNamed(sub, QStringLiteral("Shrink_TruncateOnly")));
    uikeys::key(sub, Qt::Key_Return);
  });
  const QPoint at = w.Flex()->visualRect(grid().index(row, 0)).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.Flex()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(w.Flex()->viewport(), &event);
  gui::waitFor([&] { return !calls.isEmpty(); }, 3000);
  EXPECT_TRUE(shown);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls.first(), (Call{100, 32, {}, {kDb}}));
}

TEST_F(Commands, CaptionsAndLoginRowsAndGreyedWithoutARoutine) {
  frmMain &w = open(QStringLiteral("e2e_reader"), QStringLiteral("Pw#12345"));
  // The users' captions carry the database and the current row's user.
  click(kDb + QStringLiteral("Database Users"));
  const int reader = find(QStringLiteral("e2e_reader"));
  ASSERT_GE(reader, 0);
  selectRows(reader, reader, reader);
  PopupMenu users = GridMenu(w);
  EXPECT_EQ(users.item(7)->caption, mainMod::ReplaceTokens(GetText(1100), {QStringLiteral("1%")}, {kDb}));
  EXPECT_EQ(users.item(8)->caption, mainMod::ReplaceTokens(GetText(1500), {QStringLiteral("1%")}, {QStringLiteral("e2e_reader")}));
  EXPECT_EQ(enabled(users), QString());

  // Logins: a login without securityadmin edits its own password only.
  click(QStringLiteral("Users"));
  const int own = find(QStringLiteral("e2e_reader"));
  const int other = find(QStringLiteral("e2e_ddl"));
  ASSERT_GE(own, 0);
  ASSERT_GE(other, 0);
  selectRows(own, own, own);
  EXPECT_EQ(enabled(GridMenu(w)), QStringLiteral("5"));
  selectRows(other, other, other);
  EXPECT_EQ(enabled(GridMenu(w)), QString());
  EXPECT_FALSE(w.CanEditPassword(QStringLiteral("DOMAIN\\e2e_reader")));

  // A command that no module carries out is greyed, even for sa.
  window.reset();
  open();
  CommandTable::get().clear();
  click(kDb + QStringLiteral("Tables"));
  selectRows(find(QStringLiteral("t1")), find(QStringLiteral("t1")), find(QStringLiteral("t1")));
  PopupMenu tables = GridMenu(*window);
  EXPECT_EQ(enabled(tables), QStringLiteral("8"));
  click(QStringLiteral("Databasee2e_cmd"));
  EXPECT_EQ(enabled(TreeMenu(*window, node(QStringLiteral("Databasee2e_cmd")))), QStringLiteral("6 29"));
}

TEST_F(Commands, NoMenuForFoldersWithoutCommands) {
  frmMain &w = open();
  for (const char *key : {"ServerGroup", "Management", "e2e_cmdTables"})
    EXPECT_EQ(TreeMenu(w, node(QLatin1String(key))).call, PopupMenu::Call::None) << key;
  // Several processes selected: no menu.
  click(QStringLiteral("ProcInfo"));
  ASSERT_GE(grid().rowCount(), 2);
  selectRows(0, 1, 0);
  EXPECT_EQ(GridMenu(w).call, PopupMenu::Call::None);
}

TEST_F(Commands, KillIsOfferedForUserProcessesStillThere) {
  auto other = server().connect();
  const int spid = other->ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1);
  frmMain &w = open();
  EXPECT_TRUE(w.CanKillProcess(spid, false));
  EXPECT_FALSE(w.CanKillProcess(32000, true));
  click(QStringLiteral("ProcInfo"));
  const int row = find(QString::number(spid));
  ASSERT_GE(row, 0);
  selectRows(row, row, row);
  PopupMenu m = GridMenu(w);
  EXPECT_EQ(enabled(m), QStringLiteral("1 3"));
  RunMenuChoice(w, m, 1);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls.first(), (Call{130, 1, {}, {QString::number(spid), QStringLiteral("sa")}}));
  // A system process is never offered, though it may be asked for.
  for (int r = 0; r < grid().rowCount(); ++r) {
    if (grid().text(r, 1).compare(QLatin1String("system"), Qt::CaseInsensitive) != 0)
      continue;
    const int system = grid().text(r, 0).toInt();
    EXPECT_FALSE(w.CanKillProcess(system, false));
    EXPECT_TRUE(w.CanKillProcess(system, true));
    selectRows(r, r, r);
    EXPECT_EQ(enabled(GridMenu(w)), QStringLiteral("3"));
    break;
  }
}

TEST_F(Commands, DoubleClickRunsTheConfiguredCommandWhenAllowed) {
  struct Case {
    const char *login;
    AppSettingId setting;
    const char *value;
    const char *node;
    bool runs;
    int kind;
  };
  const Case cases[] = {
      {"e2e_ddl", AppSettingId::DblClickDbTables, "3", "e2e_cmdTables", true, 300},
      {"e2e_reader", AppSettingId::DblClickDbTables, "3", "e2e_cmdTables", false, 300},   // not ddladmin
      {"e2e_ddl", AppSettingId::DblClickDbTables, "12", "e2e_cmdTables", false, 300},     // a separator's number
      {"e2e_ddl", AppSettingId::DblClickDbTables, "x", "e2e_cmdTables", false, 300},      // not a number
      {"e2e_reader", AppSettingId::DblClickDbViews, "7", "e2e_cmdViews", true, 800},
      // Properties of a database need backup operator of the row's database,
      // which a db_owner passes and a reader does not.
      {"e2e_dbo", AppSettingId::DblClickDbDatabases, "23", "Database", true, 100},
      {"e2e_reader", AppSettingId::DblClickDbDatabases, "23", "Database", false, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.login) + " " + c.node + " " + c.value);
    window.reset();
    open(QLatin1String(c.login), c.login == std::string("sa") ? QString() : QStringLiteral("Pw#12345"));
    INIbas::WriteSetting(c.setting, QLatin1String(c.value));
    click(QLatin1String(c.node));
    const int row = c.kind == 100 ? find(kDb) : c.kind == 800 ? find(QStringLiteral("v1")) : find(QStringLiteral("t1"));
    ASSERT_GE(row, 0);
    selectRows(row, row, row);
    calls.clear();
    window->Flex_DblClick();
    ASSERT_EQ(calls.size(), c.runs ? 1 : 0);
    if (c.runs) {
      EXPECT_EQ(calls.first().kind, c.kind);
      EXPECT_EQ(calls.first().command, QByteArray(c.value).toInt());
      EXPECT_EQ(calls.first().db, c.kind == 100 ? QString() : kDb);
      EXPECT_EQ(calls.first().args,
                QStringList{c.kind == 100 ? kDb : QStringLiteral("dbo.") + grid().text(row, 0)});
    }
  }
  // Two rows selected: nothing.
  INIbas::WriteSetting(AppSettingId::DblClickDbTables, QStringLiteral("3"));
  click(QStringLiteral("e2e_cmdTables"));
  selectRows(find(QStringLiteral("t1")), find(QStringLiteral("t2")), find(QStringLiteral("t1")));
  calls.clear();
  window->Flex_DblClick();
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(Commands, AgentNodeStartsAndStopsTheAgent) {
  frmMain &w = open();
  QStringList texts;
  gui::ModalAnswer answer([&](QWidget *m) {
    auto *box = qobject_cast<QMessageBox *>(m);
    ASSERT_NE(box, nullptr);
    texts << box->text();
    box->button(QMessageBox::Ok)->click();
  });
  answer.keepAnswering();
  const auto menu = [&] { return TreeMenu(w, node(QStringLiteral("SqlServerAgent"))); };
  const QString status = GetText(2102) + QStringLiteral(": ");
  // Running: Stop only; stopping asks first, then tells the new status.
  PopupMenu running = menu();
  EXPECT_EQ(running.call, PopupMenu::Call::Agent);
  EXPECT_EQ(enabled(running), QStringLiteral("2 4 5"));
  RunMenuChoice(w, running, 2);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], mainMod::ReplaceTokens(GetText(2140), {QStringLiteral("1%")}, {mainMod::gSQLServer->Name()}));
  EXPECT_EQ(texts[1], status + GetText(1741));
  // Stopped: Start only.
  PopupMenu stopped = menu();
  EXPECT_EQ(enabled(stopped), QStringLiteral("1 4 5"));
  RunMenuChoice(w, stopped, 1);
  RunMenuChoice(w, menu(), 4);
  EXPECT_EQ(texts.mid(2), (QStringList{status + GetText(1730), status + GetText(1730)}));
  // The error log is another module's.
  RunMenuChoice(w, menu(), 5);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls.first(), (Call{1600, 5, {}, {}}));
}

// ---------------------------------------------------------------- dispatcher

TEST_F(Commands, NumbersTheTablesDoNotListDoNothing) {
  sa("EXEC sp_addlogin 'e2e_kept', 'Pw#12345' USE e2e_cmd EXEC sp_grantdbaccess 'e2e_kept' USE master"_sql);
  frmMain &w = open();
  int modals = 0;
  gui::ModalAnswer answer([&](QWidget *m) {
    ++modals;
    m->close();
  });
  answer.keepAnswering();
  // Once a drop for a user or a login, a show-rows for a table.
  w.RunObjectCommand(2, 200, kDb, {QStringLiteral("e2e_kept")});
  w.RunObjectCommand(9, 500, QString(), {QStringLiteral("e2e_kept")});
  w.RunObjectCommand(99, 300, kDb, {QStringLiteral("dbo.t1")});
  w.RunObjectCommand(3, 12345, kDb, {QStringLiteral("dbo.t1")});
  w.RunObjectCommand(45, 100, kDb, {kDb});
  gui::spin(200);
  EXPECT_EQ(modals, 0);
  EXPECT_TRUE(calls.isEmpty()) << calls.first();
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.syslogins WHERE name = 'e2e_kept'"_sql), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd.dbo.sysusers WHERE name = 'e2e_kept'"_sql), 1);
}

TEST_F(Commands, OfflineAndReadOnlyDatabasesRefuseWhatNeedsThem) {
  sa("CREATE DATABASE e2e_off\nCREATE DATABASE e2e_ro\n"_sql);
  sa("USE e2e_ro\nCREATE TABLE dbo.r1 (id int NULL)\nUSE master\n"
     "EXEC sp_dboption 'e2e_off', 'offline', 'true'\nEXEC sp_dboption 'e2e_ro', 'read only', 'true'"_sql);
  frmMain &w = open();
  const QString ro = QStringLiteral("e2e_ro"), off = QStringLiteral("e2e_off");
  struct Case {
    int command, kind;
    QString db;
    bool runs;
  };
  const Case cases[] = {
      {4, 300, off, false},  // every object command needs the database online
      {10, 300, ro, true},   // a script reads only
      {1, 200, ro, false},   // New user, role, data type: writable
      {1, 900, ro, false},   {1, 1000, ro, false},
      {10, 200, ro, true},   // their properties are not
      {20, 300, ro, false},  // owner change writes
      {1, 1900, ro, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.command) + " " + c.db.toStdString());
    calls.clear();
    w.RunObjectCommand(c.command, c.kind, c.db, {QStringLiteral("dbo.r1")});
    EXPECT_EQ(calls.size(), c.runs ? 1 : 0);
  }
  // A drop on a read-only database asks nothing.
  gui::ModalAnswer none;
  w.RunObjectCommand(8, 300, ro, {QStringLiteral("dbo.r1")});
  gui::spin(100);
  EXPECT_FALSE(none.answered());
  EXPECT_TRUE(tableExists(ro, QStringLiteral("r1")));
}

TEST_F(Commands, DropOfThreeTablesWhoseMiddleOneFails) {
  sa("USE e2e_cmd CREATE TABLE dbo.d1 (id int NOT NULL) CREATE TABLE dbo.d2 (id int NOT NULL PRIMARY KEY)"
     " CREATE TABLE dbo.d3 (id int NOT NULL) CREATE TABLE dbo.d2ref (id int NULL REFERENCES dbo.d2 (id)) USE master"_sql);
  // What the server says to dropping the referenced table.
  qint32 number = 0;
  QString description;
  try {
    server().connect()->Databases().Item(kDb)->ExecuteImmediate("DROP TABLE [dbo].[d2]"_sql);
  } catch (const SQLDMO::Error &e) {
    number = e.Number();
    description = e.Description();
  }
  ASSERT_NE(number, 0) << "the server dropped a referenced table";
  frmMain &w = open();
  click(kDb + QStringLiteral("Tables"));
  const QString log = withAnswers([&] {
    w.RunObjectCommand(8, 300, kDb, {QStringLiteral("dbo.d1"), QStringLiteral("dbo.d2"), QStringLiteral("dbo.d3")});
  });
  const QString expected = kRuleLine + QStringLiteral("\n ") + GetText(510) + QStringLiteral(" 'dbo.d1'\tok.\n") +
                           kRuleLine + QStringLiteral("\n ") + GetText(510) + QStringLiteral(" 'dbo.d2'") +
                           GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') +
                           description + QLatin1Char('\n') + kRuleLine + QStringLiteral("\n ") + GetText(510) +
                           QStringLiteral(" 'dbo.d3'\tok.");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(logCaption, GetText(579) + QLatin1Char(' ') + GetText(510));
  EXPECT_FALSE(tableExists(kDb, QStringLiteral("d1")));
  EXPECT_TRUE(tableExists(kDb, QStringLiteral("d2")));
  EXPECT_FALSE(tableExists(kDb, QStringLiteral("d3")));
  // The grid was read again.
  EXPECT_EQ(find(QStringLiteral("d1")), -1);
  EXPECT_GE(find(QStringLiteral("d2")), 0);
}

TEST_F(Commands, SystemObjectsAreRefusedAndTheNextEntryDropped) {
  sa("USE e2e_cmd CREATE TABLE dbo.after_sys (id int NULL) USE master"_sql);
  frmMain &w = open();
  const QString log = withAnswers(
      [&] { w.RunObjectCommand(8, 300, kDb, {QStringLiteral("dbo.sysobjects"), QStringLiteral("dbo.after_sys")}); });
  EXPECT_EQ(log, kRuleLine + QStringLiteral("\n ") + GetText(510) +
                     QStringLiteral(" 'dbo.sysobjects'Drop SYSTEM Object 'dbo.sysobjects' ") + GetText(21) +
                     QLatin1Char('\n') + kRuleLine + QStringLiteral("\n ") + GetText(510) +
                     QStringLiteral(" 'dbo.after_sys'\tok."));
  EXPECT_TRUE(tableExists(kDb, QStringLiteral("sysobjects")));
  EXPECT_FALSE(tableExists(kDb, QStringLiteral("after_sys")));

  // A cancelled list changes nothing.
  sa("USE e2e_cmd CREATE TABLE dbo.kept_on_cancel (id int NULL) USE master"_sql);
  const QString none = withAnswers([&] { w.RunObjectCommand(8, 300, kDb, {QStringLiteral("dbo.kept_on_cancel")}); },
                                   false);
  EXPECT_EQ(none, QString());
  EXPECT_TRUE(tableExists(kDb, QStringLiteral("kept_on_cancel")));
}

TEST_F(Commands, DatabaseDropRefusesMasterAndRebuildsTheTree) {
  sa("CREATE DATABASE e2e_gone"_sql);
  frmMain &w = open();
  ASSERT_NE(node(QStringLiteral("Databasee2e_gone")), nullptr);
  const QString log =
      withAnswers([&] { w.RunObjectCommand(6, 100, QString(), {QStringLiteral("master"), QStringLiteral("e2e_gone")}); });
  EXPECT_EQ(log, QStringLiteral("\n") + kRuleLine + QStringLiteral("\n\nDrop SYSTEM Database 'master' ") + GetText(21) +
                     QStringLiteral("\n\n") + kRuleLine + QStringLiteral("\n\n") +
                     mainMod::ReplaceTokens(GetText(578), {QStringLiteral("#1#")}, {QStringLiteral("e2e_gone")}) +
                     QStringLiteral(" = ok."));
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.sysdatabases WHERE name = 'e2e_gone'"_sql), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.sysdatabases WHERE name = 'master'"_sql), 1);
  EXPECT_EQ(node(QStringLiteral("Databasee2e_gone")), nullptr);
  EXPECT_NE(node(QStringLiteral("Databasemaster")), nullptr);
}

TEST_F(Commands, LoginWithUsersInTwoDatabasesAndOneThatCannotGo) {
  for (const char *l : {"e2e_two", "e2e_busy"}) {
    const tds::Sql name = tds::quoteLiteral(QLatin1String(l));
    sa("EXEC sp_addlogin "_sql + name + ", 'Pw#12345'"_sql);
    sa("USE e2e_cmd EXEC sp_grantdbaccess "_sql + name + " USE e2e_cmd2 EXEC sp_grantdbaccess "_sql + name +
       " USE master"_sql);
  }
  // e2e_busy is connected while the drop runs; e2e_owns owns a database.
  auto busy = server().connect(QStringLiteral("e2e_busy"), QStringLiteral("Pw#12345"));
  sa("EXEC sp_addlogin 'e2e_owns', 'Pw#12345'\nCREATE DATABASE e2e_owned\n"_sql);
  sa("USE e2e_owned\nEXEC sp_changedbowner 'e2e_owns'\nUSE e2e_cmd\nEXEC sp_grantdbaccess 'e2e_owns'\nUSE master"_sql);
  frmMain &w = open();
  const QString log = withAnswers([&] {
    w.RunObjectCommand(3, 500, QString(),
                       {QStringLiteral("e2e_two"), QStringLiteral("e2e_busy"), QStringLiteral("sa"), QStringLiteral("e2e_owns")});
  });
  const QString login = QStringLiteral(" ") + GetText(1954);
  const QString user = QStringLiteral(" ") + GetText(513);
  const QString db = QStringLiteral(" - ") + GetText(752);
  const QString expected =
      kRuleLine + QLatin1Char('\n') + login + QStringLiteral(" 'e2e_two'\n") + user + QStringLiteral(" 'e2e_two'") + db +
      QStringLiteral(" 'e2e_cmd'\tok.\n") + user + QStringLiteral(" 'e2e_two'") + db + QStringLiteral(" 'e2e_cmd2'\tok.\n") +
      login + QStringLiteral(" 'e2e_two'\tok.\n") + kRuleLine + QLatin1Char('\n') + login + QStringLiteral(" 'e2e_busy'") +
      GetText(1986) + QStringLiteral(": 15434\nCould not drop login 'e2e_busy' as the user is currently logged in.\n") +
      kRuleLine + QLatin1Char('\n') + login + QStringLiteral(" 'sa'") + GetText(1986) +
      QStringLiteral(": 15405\nCannot use the reserved user or role name 'sa'.\n") + kRuleLine + QLatin1Char('\n') +
      login + QStringLiteral(" 'e2e_owns'") + GetText(1986) +
      QStringLiteral(": 15174\nLogin 'e2e_owns' owns one or more database(s). Change the owner of the database(s) before "
                     "dropping the login.");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd.dbo.sysusers WHERE name = 'e2e_owns'"_sql), 1);
  EXPECT_EQ(logCaption, GetText(579) + QLatin1Char(' ') + GetText(61));
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.syslogins WHERE name = 'e2e_two'"_sql), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd.dbo.sysusers WHERE name = 'e2e_two'"_sql), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd2.dbo.sysusers WHERE name = 'e2e_two'"_sql), 0);
  // The login that could not go keeps its users.
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.syslogins WHERE name = 'e2e_busy'"_sql), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd.dbo.sysusers WHERE name = 'e2e_busy'"_sql), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd2.dbo.sysusers WHERE name = 'e2e_busy'"_sql), 1);
}

TEST_F(Commands, HostileNamesDropOnlyThemselves) {
  const QString quotes = QStringLiteral("we'ird]; DROP TABLE [dbo].[victim]; --");
  const QString blank = QStringLiteral(" lead");
  sa("USE e2e_cmd CREATE TABLE dbo.victim (id int NULL) CREATE TABLE dbo.lead (id int NULL) CREATE TABLE "_sql +
     tds::quoteOwnerName(QStringLiteral("dbo"), quotes) + " (id int NULL) CREATE TABLE "_sql +
     tds::quoteOwnerName(QStringLiteral("dbo"), blank) + " (id int NULL)"_sql +
     " EXEC sp_addrole "_sql + tds::quoteLiteral(quotes) + " EXEC sp_addrole 'victim' USE master"_sql);
  sa("EXEC sp_addlogin "_sql + tds::quoteLiteral(quotes) + ", 'Pw#12345' EXEC sp_addlogin 'victim', 'Pw#12345'"_sql);
  frmMain &w = open();
  const QString tables = withAnswers([&] {
    w.RunObjectCommand(8, 300, kDb, {QStringLiteral("dbo.") + quotes, QStringLiteral("dbo.") + blank});
  });
  EXPECT_EQ(tables.count(QStringLiteral("\tok.")), 2) << tables.toStdString();
  EXPECT_FALSE(tableExists(kDb, quotes));
  EXPECT_FALSE(tableExists(kDb, blank));
  EXPECT_TRUE(tableExists(kDb, QStringLiteral("victim")));
  EXPECT_TRUE(tableExists(kDb, QStringLiteral("lead")));

  const QString roles = withAnswers([&] { w.RunObjectCommand(3, 900, kDb, {quotes}); });
  EXPECT_TRUE(roles.endsWith(QStringLiteral("\tok."))) << roles.toStdString() << boxes.join(u'|').toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd.dbo.sysusers WHERE name = "_sql + tds::quoteLiteral(quotes)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM e2e_cmd.dbo.sysusers WHERE name = 'victim'"_sql), 1);

  sa("CREATE DATABASE "_sql + tds::quoteName(quotes) + "\nCREATE DATABASE victim"_sql);
  const QString databases = withAnswers([&] { w.RunObjectCommand(6, 100, QString(), {quotes}); });
  EXPECT_TRUE(databases.endsWith(QStringLiteral(" = ok."))) << databases.toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.sysdatabases WHERE name = "_sql + tds::quoteLiteral(quotes)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.sysdatabases WHERE name = 'victim'"_sql), 1);

  const QString logins = withAnswers([&] { w.RunObjectCommand(3, 500, QString(), {quotes}); });
  EXPECT_TRUE(logins.endsWith(QStringLiteral("\tok."))) << logins.toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.syslogins WHERE name = "_sql + tds::quoteLiteral(quotes)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM master.dbo.syslogins WHERE name = 'victim'"_sql), 1);
}

} // namespace
