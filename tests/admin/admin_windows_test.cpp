// The database and server administration windows against a local server:
// database files, attach, owners, database options, server properties and
// start-up parameters, each read back from the server; a new database leaves
// the window live while the server is held up.

#include "ServerFixture.h"
#include "GuiWait.h"

#include "CellEditor.h"
#include "DmoAdmin.h"
#include "FlexEdit.h"
#include "bMask.h"
#include "fAdvance.h"
#include "fAttach.h"
#include "fDbOwner.h"
#include "fGenOpt.h"
#include "fNewDB.h"
#include "fParam.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

namespace {

// The server process stopped while this lives: every request waits. A window
// that blocked its own loop on the server would leave the test nothing to
// let it go on with: the guard lets it go on after a minute, so that the
// fault fails the test instead of hanging it.
class HeldServer {
public:
  explicit HeldServer(pid_t pid) : pid_(pid) {
    ::kill(pid_, SIGSTOP);
    guard_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (!ended_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
        gaveUp_ = true;
        ::kill(pid_, SIGCONT);
      }
    });
  }
  // The guard had to let the server go on.
  bool gaveUp() const { return gaveUp_; }
  ~HeldServer() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    ended_.notify_all();
    guard_.join();
    ::kill(pid_, SIGCONT);
  }

private:
  pid_t pid_;
  std::mutex m_;
  std::condition_variable ended_;
  bool done_ = false;
  std::atomic<bool> gaveUp_{false};
  std::thread guard_;
};

struct AdminTag {};
class Admin : public e2e::ServerSuite<AdminTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators(); // as the program does at start
    mainMod::gSQLServer = server().connect();
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }
  SQLDMO::SQLServer &srv() { return *mainMod::gSQLServer; }
  QString dataRoot() { return srv().Registry().SQLDataRoot() + QStringLiteral("\\"); }

  static DatabaseFileRow newRow(const QString &name, const QString &path, const QString &group, int sizeMB) {
    DatabaseFileRow r;
    r.IsNew = true;
    r.LogicalName = name;
    r.PhysicalName = path;
    r.FileGroup = group;
    r.SizeMB = sizeMB;
    r.MaxSizeMB = -1;
    return r;
  }
  // The files as the server reports them: name -> (group, size MB, growth, type, max).
  QMap<QString, QString> files(const QString &db) {
    QMap<QString, QString> out;
    srv().Databases().Refresh();
    auto d = srv().Databases().Item(db);
    for (const auto &g : d->FileGroups())
      for (const auto &f : g->DBFiles())
        out.insert(f->Name(), QStringLiteral("%1 %2 %3%4 %5").arg(g->Name()).arg(f->Size()).arg(f->FileGrowth())
                                  .arg(f->FileGrowthType() ? "%" : "MB").arg(f->MaximumSize()));
    for (const auto &f : d->TransactionLog().LogFiles())
      out.insert(f->Name(), QStringLiteral("log %1 %2%3 %4").arg(f->Size()).arg(f->FileGrowth())
                                .arg(f->FileGrowthType() ? "%" : "MB").arg(f->MaximumSize()));
    return out;
  }
};

TEST_F(Admin, NewDatabaseWithTwoFilegroupsAndTwoLogsThenGrowAndRemove) {
  fNewDB w;
  w.show();
  w.NameBox()->setText(QStringLiteral("Sales"));
  // the name gives the first rows their names and locations
  EXPECT_EQ(w.Rows(0)[0].LogicalName, "Sales_D");
  EXPECT_EQ(w.Rows(0)[0].PhysicalName, w.DataFolder() + "Sales.Mdf");
  EXPECT_EQ(w.Rows(1)[0].PhysicalName, w.LogFolder() + "Sales.LDF");
  w.Rows(0).append(newRow("Sales_D2", dataRoot() + "Sales2.NDF", "History", 3));
  w.Rows(0).append(newRow("Sales_D3", dataRoot() + "Sales3.NDF", "History", 1));
  w.Rows(1).append(newRow("Sales_L2", dataRoot() + "Sales2.LDF", QString(), 2));
  w.Rows(1)[1].GrowthInPercent = false;
  w.Rows(1)[1].Growth = 5;
  w.Rows(1)[1].MaxSizeLimited = true;
  w.Rows(1)[1].MaxSizeMB = 50;
  ASSERT_TRUE(w.Save());
  EXPECT_TRUE(w.ExistingDatabase());
  QMap<QString, QString> expected{{"Sales_D", "PRIMARY 2 10% -1"},  {"Sales_D2", "History 3 10% -1"},
                                  {"Sales_D3", "History 1 10% -1"}, {"Sales_L", "log 1 10% -1"},
                                  {"Sales_L2", "log 2 5MB 50"}};
  EXPECT_EQ(files("Sales"), expected);
  // read back in the window: the rows as loaded, the size header of an existing database
  ASSERT_EQ(w.Rows(0).size(), 3);
  EXPECT_EQ(w.Rows(0)[0].RemoveState, 2);
  EXPECT_EQ(w.Rows(0)[1].FileGroup, "History");
  EXPECT_EQ(w.Grid(0)->horizontalHeaderItem(fNewDB::DSize)->text(), mainMod::GetText(352) + " (MB)");

  // grow a file, change a growth, remove an empty one (its filegroup keeps the other)
  fNewDB again;
  again.LoadDB("Sales");
  again.show();
  again.Rows(0)[1].SizeMB = 8;
  again.Rows(0)[1].GrowthInPercent = false;
  again.Rows(0)[1].Growth = 2;
  again.Rows(0)[1].MaxSizeLimited = true;
  again.Rows(0)[1].MaxSizeMB = 100;
  again.ToggleRemoval(2);
  ASSERT_TRUE(again.Save());
  expected["Sales_D2"] = "History 8 2MB 100";
  expected.remove("Sales_D3");
  EXPECT_EQ(files("Sales"), expected);

  // removing the last file of a filegroup drops the filegroup too
  again.ToggleRemoval(1);
  ASSERT_TRUE(again.Save());
  expected.remove("Sales_D2");
  EXPECT_EQ(files("Sales"), expected);
  srv().Databases().Refresh();
  EXPECT_EQ(srv().Databases().Item("Sales")->FileGroups().size(), 1);
}

TEST_F(Admin, ANewDatabaseLeavesTheWindowLiveWhileTheServerIsHeldUp) {
  fNewDB w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::keyClicks(w.NameBox(), QStringLiteral("Held1"));
  QWidget *save = w.findChild<QToolBar *>()->widgetForAction(w.ToolButton("Save"));
  ASSERT_NE(save, nullptr);
  gui::ModalAnswer boxes;
  boxes.keepAnswering();
  gui::Heartbeat heartbeat;
  int mark = 0;
  bool stillNew = false, heldThroughout = false;
  std::unique_ptr<HeldServer> held = std::make_unique<HeldServer>(server().pid());
  // While the server is held up the window's loop turns; a second Save
  // waits for the first; then the server goes on.
  gui::Steps steps;
  steps.then([&] { return !QApplication::activeModalWidget(); }, [&] { mark = heartbeat.beats(); })
      .then([&] { return heartbeat.beats() > mark + 20; },
            [&] {
              QTest::mouseClick(save, Qt::LeftButton);
              stillNew = !w.ExistingDatabase();
              heldThroughout = !held->gaveUp();
              held.reset();
            });
  QTest::mouseClick(save, Qt::LeftButton);
  held.reset();
  EXPECT_TRUE(steps.finished());
  EXPECT_TRUE(stillNew);
  EXPECT_TRUE(heldThroughout);
  EXPECT_FALSE(boxes.answered()) << boxes.text().toStdString();
  EXPECT_TRUE(w.ExistingDatabase());
  EXPECT_EQ(files("Held1").value("Held1_D").section(' ', 0, 0), "PRIMARY");
}

TEST_F(Admin, BadRowsAreRefusedBeforeAnythingIsSentAndKept) {
  srv().ExecuteImmediate("CREATE DATABASE Bad1 ON (NAME = Bad1_Data, FILENAME = "_sql +
                         tds::quoteLiteral(dataRoot() + "Bad1.MDF") + ", SIZE = 3MB)"_sql);
  struct Case {
    const char *what;
    std::function<void(fNewDB &)> spoil;
    QString expectedText;
  };
  const QString root = dataRoot();
  const std::vector<Case> cases = {
      {"a file name used twice",
       [&](fNewDB &w) { w.Rows(0).append(newRow("Bad1_Data", root + "Other.NDF", "PRIMARY", 1)); }, "Bad1_Data"},
      {"a location used twice",
       [&](fNewDB &w) { w.Rows(1).append(newRow("L2", w.Rows(1)[0].PhysicalName, QString(), 1)); }, "LDF"},
      {"a drive the server lacks", [&](fNewDB &w) { w.Rows(0).append(newRow("Q1", "Q:\\nowhere\\q.ndf", "PRIMARY", 1)); },
       "Q:\\nowhere"},
      {"a file made smaller", [&](fNewDB &w) { w.Rows(0)[0].SizeMB = w.Rows(0)[0].LoadedSizeMB - 1; }, "Bad1_Data"},
      {"a size too large", [&](fNewDB &w) { w.Rows(0)[0].SizeMB = 100000; }, "99"},
      {"a maximum below the size",
       [&](fNewDB &w) {
         auto r = newRow("Max1", root + "Max1.NDF", "PRIMARY", 5);
         r.MaxSizeLimited = true;
         r.MaxSizeMB = 2;
         w.Rows(0).append(r);
       },
       "Max1"},
      {"a blank file name", [&](fNewDB &w) { w.Rows(1).append(newRow("", root + "x.LDF", QString(), 1)); },
       mainMod::GetText(350)},
  };
  const auto before = files("Bad1");
  for (const Case &c : cases) {
    fNewDB w;
    w.LoadDB("Bad1");
    w.show();
    c.spoil(w);
    const auto rowsBefore = w.Rows(0).size() + w.Rows(1).size();
    gui::ModalAnswer box;
    EXPECT_FALSE(w.Save()) << c.what;
    EXPECT_TRUE(box.answered()) << c.what;
    EXPECT_TRUE(box.text().contains(c.expectedText)) << c.what << ": " << box.text().toStdString();
    EXPECT_EQ(w.Rows(0).size() + w.Rows(1).size(), rowsBefore) << c.what;
    EXPECT_EQ(files("Bad1"), before) << c.what;
  }
  // a server refusal is shown and the rows stay for another try
  fNewDB w;
  w.show();
  w.NameBox()->setText("Bad1");
  gui::ModalAnswer box;
  EXPECT_FALSE(w.Save());
  EXPECT_TRUE(box.text().contains("1801")) << box.text().toStdString();
  EXPECT_FALSE(w.ExistingDatabase());
  EXPECT_EQ(w.Rows(0)[0].LogicalName, "Bad1_D");
}

TEST_F(Admin, AttachFromDetachedFilesAlsoWithoutItsLog) {
  const QString root = dataRoot();
  for (const char *name : {"Att1", "Att2"}) {
    const QString n = QLatin1String(name);
    SQLDMO::CreateDatabase(srv(), n, {{n + "_D", root + n + ".MDF", "PRIMARY", 2, 10, 1, -1}},
                           {{n + "_L", root + n + ".LDF", QString(), 1, 10, 1, -1}});
    srv().ExecuteImmediate("CREATE TABLE "_sql + tds::quoteName(n) + ".dbo.t (a int)"_sql);
    srv().ExecuteImmediate("INSERT INTO "_sql + tds::quoteName(n) + ".dbo.t VALUES (7)"_sql);
    srv().ExecuteImmediate("EXEC sp_detach_db "_sql + tds::quoteLiteral(n) + ", 'true'"_sql);
  }
  SQLDMO::AttachDB(srv(), "Att1", "[" + root + "Att1.MDF];[" + root + "Att1.LDF]");
  // the log of Att2 is gone: the primary file alone
  SQLDMO::AttachDB(srv(), "Att2", "[" + root + "Att2.MDF]");
  for (const char *name : {"Att1", "Att2"}) {
    const auto r = srv().ExecuteWithResults("SELECT a FROM "_sql + tds::quoteName(QLatin1String(name)) + ".dbo.t"_sql);
    EXPECT_EQ(r->GetColumnLong(1, 1), 7) << name;
  }
  // a file that is not there is refused with the server's error
  try {
    SQLDMO::AttachDB(srv(), "Att3", "[" + root + "Missing.MDF]");
    ADD_FAILURE() << "attached from a missing file";
  } catch (const SQLDMO::Error &e) {
    EXPECT_NE(e.Number(), 0);
  }
}

TEST_F(Admin, AttachWindowAttachesAndSetsItsTenOptions) {
  const QString root = dataRoot();
  SQLDMO::CreateDatabase(srv(), "Att4", {{"Att4_D", root + "Att4.MDF", "PRIMARY", 2, 10, 1, -1}},
                         {{"Att4_L", root + "Att4.LDF", QString(), 1, 10, 1, -1}});
  srv().ExecuteImmediate("EXEC sp_detach_db 'Att4', 'true'"_sql);
  fAttach w;
  // The explorer proposes no name: the instructions read on without a gap.
  w.Stuff(root + "Att4.MDF", QString());
  const QString unnamed = w.findChild<QLabel *>("lblMsg")->text();
  EXPECT_FALSE(unnamed.contains("  ")) << unnamed.toStdString();
  EXPECT_TRUE(unnamed.contains(srv().Name())) << unnamed.toStdString();
  w.Stuff(root + "Att4.MDF", "Att4");
  EXPECT_TRUE(w.findChild<QLabel *>("lblMsg")->text().contains(" Att4 ")) << w.findChild<QLabel *>("lblMsg")->text().toStdString();
  w.show();
  EXPECT_TRUE(w.ToolButton("Run")->isEnabled());
  w.NameBox()->setText("   ");
  EXPECT_FALSE(w.ToolButton("Run")->isEnabled());
  w.NameBox()->setText("Att4");
  // the same path twice: an error box and no second row
  {
    gui::ModalAnswer dup;
    EXPECT_FALSE(w.AddFileToList(root + "att4.mdf"));
    EXPECT_TRUE(dup.answered());
  }
  EXPECT_TRUE(w.AddFileToList(root + "Att4.LDF"));
  w.FillGrids();
  ASSERT_EQ(w.Grid(0)->rowCount(), 2);
  EXPECT_TRUE(FlexEdit::IsCellLocked(w.Grid(0), 0, 1));
  EXPECT_EQ(w.Grid(0)->item(1, 2)->text(), mainMod::GetText(1987)); // a server path: no details here
  w.RemoveFile(1); // the primary file stays
  EXPECT_EQ(w.Files().size(), 2);
  // ReadOnly on: set after the attach
  w.OptionRows()[1].Value = true;
  QString log;
  {
    gui::ModalAnswer shown;
    log = w.AttachDatabase();
    EXPECT_TRUE(shown.answered());
  }
  EXPECT_TRUE(w.Done());
  EXPECT_FALSE(w.ToolButton("Run")->isEnabled());
  EXPECT_EQ(log.count(mainMod::ReplaceTokens(mainMod::GetText(57), {"1%", "2%"}, {"", ""}).trimmed().left(10)), 10)
      << log.toStdString();
  srv().Databases().Refresh();
  EXPECT_TRUE(srv().Databases().Item("Att4")->DBOption().ReadOnly());
  // a failed attach keeps the window ready for another try
  fAttach bad;
  bad.Stuff(root + "Nothing.MDF", "Att5");
  gui::ModalAnswer shown;
  const QString failed = bad.AttachDatabase();
  EXPECT_TRUE(failed.startsWith(mainMod::GetText(1986))) << failed.toStdString();
  EXPECT_FALSE(bad.Done());
  EXPECT_TRUE(bad.ToolButton("Run")->isEnabled());
}

TEST_F(Admin, DatabaseAndObjectOwnersChangeWithoutATemporaryLogin) {
  srv().ExecuteImmediate("CREATE DATABASE Own1"_sql);
  srv().ExecuteImmediate("EXEC sp_addlogin 'own_admin', 'Pw-123456'\nEXEC sp_addsrvrolemember 'own_admin', 'dbcreator'\n"
                         "EXEC sp_addlogin 'own_plain', 'Pw-123456'"_sql);
  // the new owner already has a user in the database: it is replaced by dbo
  srv().ExecuteImmediate("USE Own1\nEXEC sp_grantdbaccess 'own_admin'\nUSE master"_sql);
  fDbOwner w;
  w.DatabaseProp("Own1");
  EXPECT_EQ(w.tOwner()->text(), "sa");
  EXPECT_GE(mainMod::ComboIndexOfText("own_admin", w.cbo()), 0);
  EXPECT_GE(mainMod::ComboIndexOfText("own_plain", w.cbo()), 0); // any login may own a database
  w.cbo()->setCurrentIndex(mainMod::ComboIndexOfText("own_admin", w.cbo()));
  {
    gui::ModalAnswer done;
    EXPECT_TRUE(w.SaveDatabaseOwner());
    EXPECT_TRUE(done.text().contains("own_admin"));
  }
  srv().Databases().Refresh();
  EXPECT_EQ(srv().Databases().Item("Own1")->Owner(), "own_admin");
  EXPECT_EQ(w.tOwner()->text(), "own_admin");
  srv().Logins().Refresh();
  for (const auto &l : srv().Logins())
    EXPECT_FALSE(l->Name().startsWith("zq-")) << l->Name().toStdString();

  // object owners: a user in db_ddladmin takes two tables; "(dbo)" gives them back
  srv().ExecuteImmediate("USE Own1\nEXEC sp_grantdbaccess 'own_plain', 'builder'\n"
                         "EXEC sp_addrolemember 'db_ddladmin', 'builder'\n"
                         "CREATE TABLE dbo.a (x int)\nCREATE TABLE dbo.b (x int)\nUSE master"_sql);
  fDbOwner o;
  o.DatabaseObjsProp("Own1", {{"dbo.a", "dbo", 8}, {"dbo.b", "dbo", 8}}, "dbo");
  EXPECT_EQ(o.cbo()->currentText(), "(dbo)");
  o.cbo()->setCurrentIndex(mainMod::ComboIndexOfText("builder", o.cbo()));
  const QString log = o.ChangeObjectOwners();
  EXPECT_EQ(log.count(mainMod::GetText(1512)), 2) << log.toStdString();
  const auto r = srv().ExecuteWithResults(
      "SELECT count(*) FROM Own1.dbo.sysobjects WHERE name IN ('a', 'b') AND uid = USER_ID('builder')"_sql);
  Q_UNUSED(r);
  const auto owners = srv().ExecuteWithResults(
      "USE Own1\nSELECT count(*) FROM sysobjects o JOIN sysusers u ON u.uid = o.uid WHERE o.name IN ('a','b') AND u.name = 'builder'"_sql);
  EXPECT_EQ(owners->GetColumnLong(1, 1), 2);
  srv().ExecuteImmediate("USE master"_sql);
  // a missing object ends the run at that object
  fDbOwner m;
  m.DatabaseObjsProp("Own1", {{"builder.a", "builder", 8}, {"builder.gone", "builder", 8}, {"builder.b", "builder", 8}},
                     "builder");
  m.cbo()->setCurrentIndex(0);
  const QString log2 = m.ChangeObjectOwners();
  EXPECT_EQ(log2.count(mainMod::GetText(1512)), 1) << log2.toStdString();
  EXPECT_TRUE(log2.contains(mainMod::GetText(1511)));
  EXPECT_FALSE(log2.contains("builder.b"));
}

TEST_F(Admin, DatabaseOptionsAreSetClearedAndTakeEffect) {
  srv().ExecuteImmediate("CREATE DATABASE Opt1\nCREATE TABLE Opt1.dbo.t (a int)"_sql);
  const QStringList names = fGenOpt::OptionNames();
  for (int i = 0; i < names.size(); ++i) {
    if (names[i] == "Offline" || names[i] == "SingleUser" || names[i] == "DBOUseOnly")
      continue; // these shut this connection out or in; ReadOnly shows the effect below
    for (bool pass : {true, false}) {
      fGenOpt w;
      w.SetDBName("Opt1");
      w.SetAction(fGenOpt::Database);
      ASSERT_EQ(w.OptionRows().size(), 11);
      const bool was = w.OptionRows()[i].Value.toBool();
      w.Grid(1)->setCurrentCell(i, 2);
      w.Editor()->StartCellEdit(32, 0); // Space toggles a check row
      EXPECT_NE(w.OptionRows()[i].Value.toBool(), was) << names[i].toStdString();
      EXPECT_TRUE(w.Button(1)->isEnabled());
      ASSERT_TRUE(w.SaveDatabaseOptions()) << names[i].toStdString();
      fGenOpt check;
      check.SetDBName("Opt1");
      check.SetAction(fGenOpt::Database);
      EXPECT_EQ(check.OptionRows()[i].Value.toBool(), !was) << names[i].toStdString() << " pass " << pass;
      if (names[i] == "ReadOnly" && !was) {
        EXPECT_THROW(srv().ExecuteImmediate("INSERT INTO Opt1.dbo.t VALUES (1)"_sql), SQLDMO::Error);
      }
    }
  }
  srv().ExecuteImmediate("INSERT INTO Opt1.dbo.t VALUES (1)"_sql);
  // offline: only the Offline row stays editable, and it is written alone
  fGenOpt w;
  w.SetDBName("Opt1");
  w.SetAction(fGenOpt::Database);
  w.Grid(1)->setCurrentCell(5, 2);
  w.Editor()->StartCellEdit(32, 0);
  ASSERT_TRUE(w.SaveDatabaseOptions());
  fGenOpt off;
  off.SetDBName("Opt1");
  off.SetAction(fGenOpt::Database);
  EXPECT_TRUE(off.OptionRows()[5].Value.toBool());
  EXPECT_TRUE(FlexEdit::IsCellLocked(off.Grid(1), 6, 2));
  EXPECT_FALSE(FlexEdit::IsCellLocked(off.Grid(1), 5, 2));
  off.Grid(1)->setCurrentCell(5, 2);
  off.Editor()->StartCellEdit(32, 0);
  ASSERT_TRUE(off.SaveDatabaseOptions());
  srv().ExecuteImmediate("INSERT INTO Opt1.dbo.t VALUES (2)"_sql);
  // a database that went away: the error box, empty grids, the window stays
  fGenOpt gone;
  gone.SetDBName("NoSuchDb");
  gui::ModalAnswer box;
  gone.SetAction(fGenOpt::Database);
  EXPECT_TRUE(box.answered());
  EXPECT_TRUE(gone.OptionRows().isEmpty());
  EXPECT_EQ(gone.Grid(1)->rowCount(), 0);
}

TEST_F(Admin, ServerSettingsSecurityModeAndParametersSurviveARestart) {
  {
    fAdvance w;
    ASSERT_EQ(w.Rows(fAdvance::ServerSettings).size(), 4);
    ASSERT_EQ(w.Rows(fAdvance::Security).size(), 2);
    // nested triggers off, audit level "all", security mode Windows, user options ANSI nulls
    auto &nested = w.Rows(fAdvance::ServerSettings)[2];
    ASSERT_TRUE(nested.Row.Value.toBool());
    nested.Row.Value = false;
    auto &audit = w.Rows(fAdvance::Security)[1];
    audit.Row.MaxLength = 3;
    audit.Row.Value = mainMod::GetText(798);
    auto &mode = w.Rows(fAdvance::Security)[0];
    mode.Row.MaxLength = 1;
    w.Rows(fAdvance::Connections)[6].Row.Value = true;
    auto &cutoff = w.Rows(fAdvance::ServerSettings)[3];
    cutoff.Row.Value = QStringLiteral("2030");
    gui::ModalAnswer done;
    ASSERT_TRUE(w.Apply()) << done.text().toStdString();
    EXPECT_TRUE(done.text().contains(mainMod::ReplaceTokens(mainMod::GetText(830), {"1%"}, {srv().NetName()})));
    // read back at once (Apply reloads every tab)
    EXPECT_FALSE(w.Rows(fAdvance::ServerSettings)[2].Row.Value.toBool());
    EXPECT_EQ(w.Rows(fAdvance::Security)[1].LoadedValue.toInt(), 3);
    EXPECT_TRUE(w.Rows(fAdvance::Connections)[6].Row.Value.toBool());
    EXPECT_EQ(w.Rows(fAdvance::ServerSettings)[3].Row.Caption,
              mainMod::ReplaceTokens(mainMod::GetText(813), {"1%"}, {"1931"}));
  }
  {
    fParam p;
    const int before = p.Lst()->count();
    p.txt()->setText("  -T1204  ");
    EXPECT_TRUE(p.Button(2)->isEnabled());
    ASSERT_TRUE(p.AddParameter());
    ASSERT_EQ(p.Lst()->count(), before + 1);
    EXPECT_EQ(p.Lst()->item(before)->text(), "-T1204");
    p.txt()->setText("-T3608");
    ASSERT_TRUE(p.AddParameter());
    EXPECT_TRUE(p.txt()->text().isEmpty());
    EXPECT_FALSE(p.Button(2)->isEnabled());
    EXPECT_FALSE(p.Button(3)->isEnabled());
  }
  mainMod::gSQLServer.reset();
  server().stop();
  ASSERT_TRUE(server().start()) << server().error();
  mainMod::gSQLServer = server().connect();
  {
    fAdvance w;
    EXPECT_FALSE(w.Rows(fAdvance::ServerSettings)[2].Row.Value.toBool());
    EXPECT_EQ(w.Rows(fAdvance::Security)[1].LoadedValue.toInt(), 3);
    EXPECT_EQ(w.Rows(fAdvance::Security)[0].LoadedValue.toInt(), 1);
    EXPECT_EQ(w.Rows(fAdvance::Security)[0].Row.Value.toString(), mainMod::GetText(792));
    EXPECT_EQ(w.Rows(fAdvance::ServerSettings)[3].Row.Value.toInt(), 2030);
  }
  fParam p;
  ASSERT_GE(p.Lst()->count(), 5);
  const int n = p.Lst()->count();
  EXPECT_EQ(p.Lst()->item(n - 2)->text(), "-T1204");
  EXPECT_EQ(p.Lst()->item(n - 1)->text(), "-T3608");
  // drop the first of the two: the second moves up
  p.Lst()->item(n - 2)->setSelected(true);
  ASSERT_TRUE(p.DropSelected());
  ASSERT_EQ(p.Lst()->count(), n - 1);
  EXPECT_EQ(p.Lst()->item(n - 2)->text(), "-T3608");
  // the installation's own parameters cannot go: the server's refusal is shown
  p.Lst()->item(0)->setSelected(true);
  gui::ModalAnswer refused;
  EXPECT_FALSE(p.DropSelected());
  EXPECT_TRUE(refused.answered());
  EXPECT_EQ(p.Lst()->count(), n - 1);
}

} // namespace
