// The administration windows opened from explorer commands, the properties
// dialog's user, table, procedure, trigger and view modes, and a tempdb file
// moved to a new place, against a local server.

#include "ExplorerFixture.h"

#include "AdminCommands.h"
#include "ConsoleCommands.h"
#include "CellEditor.h"
#include "CommandTable.h"
#include "WindowHost.h"
#include "DmoAdmin.h"
#include "FlexEdit.h"
#include "bObjDmo.h"
#include "fAdvance.h"
#include "fDbOwner.h"
#include "fQuery.h"
#include "INIbas.h"
#include "fGenOpt.h"
#include "fLista.h"
#include "fResult.h"
#include "fNewDB.h"

#include <QAction>
#include <QApplication>
#include <cmath>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// Gives the suite an instantiation of ExplorerSuite of its own, and with it separate copies of any
// static members of that template.
struct CommandsTag {};
class AdminCommands : public e2e::ExplorerSuite<CommandsTag> {
protected:
  // The command table is a single shared object, so it is emptied before the commands are
  // registered and again in TearDown(); other suites then start without these entries.
  void SetUp() override {
    ExplorerSuite::SetUp();
    host::CommandTable::get().clear();
    console::RegisterCommands();
  }
  void TearDown() override {
    host::CommandTable::get().clear();
    ExplorerSuite::TearDown();
  }

  // What the modal window of one command was: its name, title and, for the
  // properties dialog, its mode; empty when none opened.
  struct Seen {
    QString name, title;
    qint32 mode = 0;
    // Set for fNewDB alone: whether the window shows a database that exists rather than a new one.
    bool existing = false;
  };
  // The answer must be in place before the command runs, because a modal window holds the call
  // until it is closed. The handler notes what it sees and rejects the window, which lets the
  // command return. A test has to call open() first, since the main window is passed along.
  Seen run(int kind, int command, const QString &db, const QStringList &args) {
    Seen seen;
    gui::ModalAnswer answer([&seen](QWidget *w) {
      seen.name = w->objectName();
      seen.title = w->windowTitle();
      if (auto *g = qobject_cast<fGenOpt *>(w))
        seen.mode = g->Mode();
      if (auto *n = qobject_cast<fNewDB *>(w))
        seen.existing = n->ExistingDatabase();
      static_cast<QDialog *>(w)->reject();
    });
    const bool known = host::CommandTable::get().run({*host::current(), window.get(), kind, command, db, args});
    EXPECT_TRUE(known) << kind << "/" << command;
    return seen;
  }
  static QTableWidget *list(fGenOpt &w) { return w.Grid(2); }
  // A cell without an item reads as empty text, so a row can be compared as a whole.
  static QStringList rowTexts(QTableWidget *t, int r) {
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
      out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
  }
  // Tick marks are stored as a picture number in the item data, not as text, so rowTexts() does
  // not show them.
  static int picture(QTableWidget *t, int r, int c) { return t->item(r, c)->data(FlexEdit::PictureRole).toInt(); }
};

TEST_F(AdminCommands, EachCommandOpensItsWindow) {
  frmMain &main = open();
  const QString demo = demoDatabase(*mainMod::gSQLServer);
  // Taken offline to show that command 23 depends on the state of the database: the demo database
  // opens in fNewDB, this one in the Database mode of fGenOpt.
  sa("CREATE DATABASE Asleep EXEC sp_dboption 'Asleep', 'offline', 'true'"_sql);
  // One row for each command: what is sent, then the window expected. The mode is read from
  // fGenOpt only, so rows for other windows expect 0.
  const struct {
    int kind, command;
    QString db;
    QStringList args;
    const char *window;
    QString title; // a part of it
    qint32 mode;
  } cases[] = {
      {99, 1, "", {}, "fNewDB", "", 0},
      {100, 1, demo, {demo}, "fNewDB", "", 0},
      {100, 21, demo, {demo}, "fDbOwner", demo, 0},
      {100, 23, demo, {demo}, "fNewDB", "", 0},
      {100, 23, "Asleep", {"Asleep"}, "fGenOpt", "'Asleep'", fGenOpt::Database},
      {99, 4, "", {}, "fBr4Fold", mainMod::GetText(1420), 0},
      {100, 4, demo, {demo}, "fBr4Fold", mainMod::GetText(1420), 0},
      {300, 24, demo, {"dbo.Products"}, "fGenOpt", "dbo.Products", fGenOpt::Table},
      {300, 16, demo, {"dbo.Orders"}, "fGenOpt", "dbo.Orders", fGenOpt::Triggers},
      {600, 12, demo, {"dbo.ProductsInCategory"}, "fGenOpt", "dbo.ProductsInCategory", fGenOpt::StoredProcedure},
      {800, 18, demo, {"dbo.ProductList"}, "fGenOpt", "dbo.ProductList", fGenOpt::View},
  };
  for (const auto &c : cases) {
    const Seen seen = run(c.kind, c.command, c.db, c.args);
    // Names the failing case, as the expectations in the loop share the same lines.
    const std::string what = std::to_string(c.kind) + "/" + std::to_string(c.command) + " " + c.db.toStdString();
    EXPECT_EQ(seen.name, c.window) << what;
    EXPECT_TRUE(seen.title.contains(c.title)) << what << ": " << seen.title.toStdString();
    EXPECT_EQ(seen.mode, c.mode) << what;
  }
  // the files of an online database are loaded before the window shows
  EXPECT_TRUE(run(100, 23, demo, {demo}).existing);
  // a table that has gone opens nothing
  EXPECT_TRUE(run(300, 24, demo, {"dbo.NoSuchTable"}).name.isEmpty());

  // server properties through the main window's own dispatcher
  gui::ModalAnswer props;
  main.RunObjectCommand(5, 95, QString(), {});
  EXPECT_EQ(props.name(), "fAdvance");

  // users: modeless windows of their own, new or existing
  for (const auto &[command, args] : {std::pair<int, QStringList>{1, {}}, {10, {"dbo"}}}) {
    // No modal window is expected here. If an error box came up it would hold the test, so this
    // answers it and the check below reports its text.
    gui::ModalAnswer error;
    ASSERT_TRUE(host::CommandTable::get().run({*host::current(), &main, 200, command, demo, args}));
    EXPECT_FALSE(error.answered()) << error.text().toStdString();
    fGenOpt *user = nullptr;
    // The command does not hand back its modeless window, so it is looked up among the visible
    // top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *g = qobject_cast<fGenOpt *>(w); g && g->isVisible())
        user = g;
    ASSERT_NE(user, nullptr) << command;
    EXPECT_EQ(user->Mode(), fGenOpt::DatabaseUser);
    EXPECT_EQ(user->Stuff(), args.value(0));
    EXPECT_FALSE(user->isModal());
    // Closed, with a moment for the event loop, before the next round searches for a visible
    // window of the same class.
    user->close();
    gui::spin(20);
  }
  sa("DROP DATABASE Asleep"_sql);
}

// File > Query opens a query window on the database selected in the explorer
// when the settings prefer it, else on the login's default database.
TEST_F(AdminCommands, FileQueryOpensAQueryWindowOnTheSelectedDatabase) {
  frmMain &main = open();
  const QString demo = demoDatabase(*mainMod::gSQLServer);
  // Set directly in place of a click in the explorer tree.
  main.gSelectedDatabase = demo;
  QAction *item = main.MenuItem('F', 5);
  ASSERT_TRUE(item->isEnabled());
  // The same menu item is triggered under both values of the setting while the selection stays on
  // the demo database, so the setting alone makes the difference between the demo database and
  // master.
  for (const auto &[prefer, expected] : {std::pair<QString, QString>{"1", demo}, {"0", "master"}}) {
    INIbas::WriteSetting(AppSettingId::DefaultQryDefaultUserDb, prefer);
    item->trigger();
    gui::spin(50);
    fQuery *query = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *q = qobject_cast<fQuery *>(w); q && q->isVisible())
        query = q;
    ASSERT_NE(query, nullptr) << prefer.toStdString();
    EXPECT_EQ(query->databaseList()->currentText(), expected) << prefer.toStdString();
    query->close();
    gui::spin(20);
  }
}

// The blocks build on each other: the first creates the user "ann", the second changes its roles,
// and the last needs it to be there still so that the server refuses a second one.
TEST_F(AdminCommands, UserModeCreatesAUserAndChangesItsRoles) {
  open();
  const QString demo = demoDatabase(*mainMod::gSQLServer);
  sa("EXEC sp_addlogin 'ann', 'Pw1'"_sql);
  // Rows 0 to 2 hold the id, the login and the user name, so roles are searched from row 3.
  // Returns -1 when no row has that caption.
  const auto roleRow = [](fGenOpt &w, const QString &role) {
    for (int i = 3; i < w.OptionRows().size(); ++i)
      if (w.OptionRows()[i].Caption == role)
        return i;
    return -1;
  };
  // Asks the server object rather than the window. The users are refreshed first so that changes
  // made by SaveUser() are seen, and the names are sorted so that the order does not matter. The
  // expected lists do not hold public, although its row is ticked.
  const auto membership = [&](const QString &user) {
    auto db = mainMod::gSQLServer->Databases().Item(demo);
    db->Users().Refresh();
    QStringList roles = db->Users().Item(user)->ListMembers().names();
    roles.sort(Qt::CaseInsensitive);
    return roles;
  };
  {
    // The database is set before SetAction(), which fills the rows. Without SetStuff() the window
    // is for a new user.
    fGenOpt w;
    w.SetDBName(demo);
    w.SetAction(fGenOpt::DatabaseUser);
    ASSERT_GT(w.OptionRows().size(), 4);
    const int pub = roleRow(w, "public"), owner = roleRow(w, "db_owner"), reader = roleRow(w, "db_datareader");
    ASSERT_GE(pub, 3);
    EXPECT_TRUE(w.OptionRows()[pub].Value.toBool());
    // the id and the public role are never edited; login and name of a new user are
    EXPECT_TRUE(FlexEdit::IsCellLocked(w.Grid(1), 0, 2));
    EXPECT_TRUE(FlexEdit::IsCellLocked(w.Grid(1), pub, 2));
    EXPECT_FALSE(FlexEdit::IsCellLocked(w.Grid(1), 1, 2));
    // no login: refused before anything is sent, and nothing is lost
    w.OptionRows()[2].Value = "ann";
    gui::ModalAnswer insufficient;
    EXPECT_FALSE(w.SaveUser());
    EXPECT_EQ(insufficient.text(), mainMod::GetText(1985));
    // The blanks around the login are deliberate: saving must still find the login "ann".
    w.OptionRows()[1].Value = " ann ";
    w.OptionRows()[owner].Value = true;
    w.OptionRows()[reader].Value = true;
    ASSERT_TRUE(w.SaveUser());
    EXPECT_EQ(w.Stuff(), "ann");
    EXPECT_EQ(membership("ann"), QStringList({"db_datareader", "db_owner"}));
  }
  {
    // an existing user: one role off, another on; the others are not touched
    fGenOpt w;
    w.SetDBName(demo);
    w.SetStuff("ann");
    w.SetAction(fGenOpt::DatabaseUser);
    EXPECT_EQ(w.OptionRows()[1].Value.toString(), "ann");
    // The login row was open for a new user and is locked for an existing one.
    EXPECT_TRUE(FlexEdit::IsCellLocked(w.Grid(1), 1, 2));
    EXPECT_TRUE(w.OptionRows()[roleRow(w, "db_owner")].Value.toBool());
    // The user starts with db_datareader and db_owner. One is taken away and db_datawriter added,
    // so db_datareader must still be there afterwards without having been touched.
    w.OptionRows()[roleRow(w, "db_owner")].Value = false;
    w.OptionRows()[roleRow(w, "db_datawriter")].Value = true;
    ASSERT_TRUE(w.SaveUser());
    EXPECT_EQ(membership("ann"), QStringList({"db_datareader", "db_datawriter"}));
  }
  {
    // "guest" goes in without a login, in any capitals
    sa(("USE "_sql + tds::quoteName(demo) + " IF USER_ID('guest') IS NOT NULL EXEC sp_revokedbaccess 'guest'"_sql));
    fGenOpt w;
    w.SetDBName(demo);
    w.SetAction(fGenOpt::DatabaseUser);
    // Only the name row is filled. The same attempt with "ann" and no login was refused above,
    // which makes guest the exception.
    w.OptionRows()[2].Value = "GUEST";
    ASSERT_TRUE(w.SaveUser());
    mainMod::gSQLServer->Databases().Item(demo)->Users().Refresh();
    EXPECT_TRUE(mainMod::gSQLServer->Databases().Item(demo)->Users().Contains("guest"));
  }
  {
    // dbo: nothing can change
    fGenOpt w;
    // Both sides are checked: every value cell is locked, and SaveUser() itself returns false.
    w.SetDBName(demo);
    w.SetStuff("dbo");
    w.SetAction(fGenOpt::DatabaseUser);
    for (int r = 0; r < w.OptionRows().size(); ++r)
      EXPECT_TRUE(FlexEdit::IsCellLocked(w.Grid(1), r, 2)) << r;
    EXPECT_FALSE(w.SaveUser());
  }
  {
    // a user the server refuses (one of that login is there): the error, the rows read again
    fGenOpt w;
    w.SetDBName(demo);
    w.SetAction(fGenOpt::DatabaseUser);
    // The login already belongs to the user from the first block. Unlike the refusal for a missing
    // login, this one comes from the server, and afterwards the typed name is gone because the
    // rows are loaded afresh.
    w.OptionRows()[1].Value = "ann";
    w.OptionRows()[2].Value = "ann";
    gui::ModalAnswer refused;
    EXPECT_FALSE(w.SaveUser());
    EXPECT_TRUE(refused.answered());
    EXPECT_TRUE(w.Stuff().isEmpty());
    EXPECT_TRUE(w.OptionRows()[2].Value.toString().isEmpty());
  }
}

// Opens the properties dialog once for each kind of object and compares its grids with known
// objects of the demo database. The windows are not shown, so visibility is asked with
// isVisibleTo(), which tells whether a widget would appear along with its window.
TEST_F(AdminCommands, TableProcedureTriggerAndViewFacts) {
  open();
  const QString demo = demoDatabase(*mainMod::gSQLServer);
  {
    fGenOpt w;
    w.SetDBName(demo);
    w.SetStuff("dbo.Products");
    w.SetAction(fGenOpt::Table);
    EXPECT_FALSE(w.Button(1)->isVisibleTo(&w));
    EXPECT_EQ(rowTexts(w.Grid(0), 0), QStringList({mainMod::GetText(510), "Products"}));
    EXPECT_EQ(rowTexts(w.Grid(0), 1), QStringList({mainMod::GetText(515), "dbo"}));
    EXPECT_EQ(w.Grid(0)->item(3, 1)->text(), "PRIMARY");
    QTableWidget *cols = list(w);
    ASSERT_EQ(cols->columnCount(), 7);
    // The column is looked up by name, so the test does not depend on its position in the table.
    int price = -1;
    for (int r = 0; r < cols->rowCount(); ++r)
      if (cols->item(r, 2)->text() == "UnitPrice")
        price = r;
    ASSERT_GE(price, 0);
    // Column 0 holds only a picture and is left out by mid(1). The number shown counts from 1
    // while grid rows count from 0, hence price + 1.
    EXPECT_EQ(rowTexts(cols, price).mid(1), QStringList({QString::number(price + 1), "UnitPrice", "money", "8", "", "(0)"}));
    EXPECT_EQ(picture(cols, 0, 0), FlexEdit::PicCheckTicked); // the key column
    EXPECT_EQ(picture(cols, price, 0), FlexEdit::PicCheckEmpty);
    EXPECT_EQ(picture(cols, price, 5), FlexEdit::PicCheckEmpty); // NOT NULL
  }
  {
    fGenOpt w;
    w.SetDBName(demo);
    w.SetStuff("dbo.ProductsInCategory");
    w.SetAction(fGenOpt::StoredProcedure);
    EXPECT_EQ(w.Grid(0)->item(1, 1)->text(), bObjDmo::ProcedureTypeText(1));
    QTableWidget *params = list(w);
    ASSERT_GE(params->rowCount(), 2);
    // The return value is listed first as a parameter of its own, so the declared ones begin at
    // row 1.
    EXPECT_EQ(rowTexts(params, 0), QStringList({"1", "@RETURN_VALUE", "int (4)", "@RETURN_VALUE"}));
    EXPECT_EQ(params->item(1, 3)->text(), "input");
    EXPECT_TRUE(params->item(1, 1)->text().startsWith('@'));
  }
  {
    fGenOpt w;
    w.SetDBName(demo);
    w.SetStuff("dbo.Orders");
    w.SetAction(fGenOpt::Triggers);
    EXPECT_FALSE(w.Grid(0)->isVisibleTo(&w));
    QTableWidget *trig = list(w);
    ASSERT_EQ(trig->rowCount(), 1);
    EXPECT_EQ(trig->item(0, 0)->text(), "Orders_FreightLimit");
    EXPECT_EQ(picture(trig, 0, 4), FlexEdit::PicCheckTicked);
    EXPECT_GE(w.minimumWidth(), Twips::ToPixels(5145) * 3 / 2);
    // a table without triggers: only the header, greyed
    w.SetStuff("dbo.Regions");
    w.SetAction(fGenOpt::Triggers);
    EXPECT_EQ(list(w)->rowCount(), 0);
    EXPECT_TRUE(list(w)->property("emptyList").toBool());
  }
  {
    fGenOpt w;
    w.SetDBName(demo);
    w.SetStuff("dbo.ProductList");
    w.SetAction(fGenOpt::View);
    EXPECT_EQ(w.Grid(0)->rowCount(), 2);
    // The first column of the list, which carries the key mark for tables, is hidden for a view.
    EXPECT_TRUE(list(w)->isColumnHidden(0));
    EXPECT_GT(list(w)->rowCount(), 0);
  }
  {
    // an object that has gone: the error box, and the window stays usable
    fGenOpt w;
    w.SetDBName(demo);
    w.SetStuff("dbo.Gone");
    // Placed before SetAction() because the error box comes up inside that call.
    gui::ModalAnswer missing;
    w.SetAction(fGenOpt::View);
    EXPECT_TRUE(missing.answered());
    EXPECT_TRUE(missing.text().contains(mainMod::GetText(982)));
    EXPECT_EQ(list(w)->rowCount(), 0);
  }
}

// Follows the whole path: a user owns a table and a view, the list window offers both, and the
// owner window hands them to dbo. The final checks look at the list and at the server.
TEST_F(AdminCommands, OwnedObjectsChangeOwnerThroughTheOwnerWindow) {
  open();
  const QString demo = demoDatabase(*mainMod::gSQLServer);
  // Put in front of the batches below so that each one runs in the demo database.
  const tds::Sql use = "USE "_sql + tds::quoteName(demo) + " "_sql;
  sa(use + "EXEC sp_addlogin 'lender_login', 'Pw1' EXEC sp_adduser 'lender_login', 'lender'"_sql);
  sa(use + "CREATE TABLE lender.Loans (id int)"_sql);
  // CREATE VIEW must be the first statement of its batch, which the leading USE prevents; EXEC
  // runs it as a batch of its own.
  sa(use + "EXEC ('CREATE VIEW lender.LoanView AS SELECT id FROM lender.Loans')"_sql);
  fLista w;
  QVariantList subject{QStringLiteral("lender")};
  w.Stuff_Exec(fLista::OwnedObjects, demo, subject);
  w.show();
  ASSERT_EQ(w.Flex()->rowCount(), 2);
  ASSERT_TRUE(w.cmd(2)->isEnabled());
  // The signal is sent directly in place of a double click. Both rows are picked, which is why the
  // log must later mention two changes.
  emit w.Flex()->cellDoubleClicked(0, 1);
  emit w.Flex()->cellDoubleClicked(1, 1);
  // the warning, then the owner window (saved to dbo), then its log
  QStringList seen;
  QString log;
  // Called for each modal window in turn. The first and the last are both fResult, so log ends up
  // with the text of the last one, replacing the warning.
  gui::ModalAnswer chain([&](QWidget *d) {
    seen << d->objectName();
    if (auto *owner = qobject_cast<fDbOwner *>(d)) {
      EXPECT_EQ(owner->cbo()->currentText(), "(dbo)");
      EXPECT_EQ(owner->tOwner()->text(), "lender");
      // clicked from the loop: the log it shows is answered in turn
      QTimer::singleShot(0, owner->Button(1), &QPushButton::click);
      return;
    }
    if (auto *text = qobject_cast<fResult *>(d))
      log = text->Text();
    static_cast<QDialog *>(d)->reject();
  });
  // Needed because one click leads to three windows in a row.
  chain.keepAnswering();
  w.cmd(2)->click();
  gui::waitFor([&] { return seen.size() >= 3; }, 5000);
  EXPECT_EQ(seen, QStringList({"fResult", "fDbOwner", "fResult"}));
  EXPECT_EQ(log.count(mainMod::GetText(1512)), 2) << log.toStdString();
  // the list reads the user's objects again: none left
  EXPECT_EQ(w.Flex()->rowCount(), 0);
  auto db = mainMod::gSQLServer->Databases().Item(demo);
  // The change was made by statements on the server, so the tables are read again before the new
  // owner is looked up.
  db->Tables().Refresh(true);
  EXPECT_TRUE(db->Tables().Contains("Loans", "dbo"));
  sa(use + "DROP VIEW dbo.LoanView DROP TABLE dbo.Loans"_sql);
}

// Only tempdb's files move (a user database moves by detach and attach), and
// only when the server starts again.
TEST_F(AdminCommands, TempdbFileMovesAtTheNextStart) {
  mainMod::gSQLServer = server().connect();
  auto &srv = *mainMod::gSQLServer;
  const QString root = srv.Registry().SQLDataRoot();
  // Reads the databases afresh at each call, so a path changed on the server would show. Data
  // files are searched by file group, then the log files; a name found in neither gives a null
  // pointer.
  const auto fileOf = [&](const QString &db, const QString &name) {
    srv.Databases().Refresh(true);
    auto d = srv.Databases().Item(db);
    for (const auto &g : d->FileGroups())
      for (const auto &f : g->DBFiles())
        if (f->Name() == name)
          return f;
    for (const auto &f : d->TransactionLog().LogFiles())
      if (f->Name() == name)
        return f;
    return std::shared_ptr<SQLDMO::DBFile>();
  };
  // Repeats the present size, growth and limit of the file, so that the path is the only thing
  // that changes. Those properties are rounded to whole numbers for the request.
  const auto moveTo = [&](const QString &db, const QString &name, const QString &path) {
    auto f = fileOf(db, name);
    SQLDMO::FileSpec wanted{name, path, QString(), qint32(std::llround(f->Size())), qint32(std::llround(f->FileGrowth())),
                            f->FileGrowthType(), qint32(std::llround(f->MaximumSize()))};
    SQLDMO::DatabaseFiles(srv.core(), db).ModifyFile(*f, wanted);
  };
  const QString demo = demoDatabase(srv);
  // a user database's file: refused, and nothing changes
  const QString demoFile = srv.Databases().Item(demo)->FileGroups().first()->DBFiles().first()->Name();
  // The error number is checked too, so a failure for some other reason does not pass as the
  // expected refusal.
  try {
    moveTo(demo, demoFile, root + "\\Elsewhere.mdf");
    ADD_FAILURE() << "a user database's file moved";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 5037);
  }
  // a folder that does not exist
  try {
    moveTo("tempdb", "tempdev", root + "\\NoSuchFolder\\tempdb.mdf");
    ADD_FAILURE() << "moved into a missing folder";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 5105);
  }
  // Read before the move, for comparison with what the server reports afterwards.
  const QString oldData = fileOf("tempdb", "tempdev")->PhysicalName();
  moveTo("tempdb", "tempdev", root + "\\tempdb2.mdf");
  moveTo("tempdb", "templog", root + "\\templog2.ldf");
  // still where it was until the server starts again
  EXPECT_EQ(fileOf("tempdb", "tempdev")->PhysicalName(), oldData);

  // The connection is given up before the server stops. From here on srv and the lambdas that use
  // it refer to a released object, so the rest of the test goes through mainMod::gSQLServer.
  mainMod::gSQLServer.reset();
  server().stop();
  ASSERT_TRUE(server().start()) << server().error();
  mainMod::gSQLServer = server().connect();
  fNewDB w;
  // The new paths are checked through the database window, which loads the files of tempdb from
  // the restarted server. One data file and one log file are expected, as before the move.
  w.LoadDB("tempdb");
  ASSERT_EQ(w.Rows(fNewDB::DataGrid).size(), 1);
  EXPECT_EQ(w.Rows(fNewDB::DataGrid)[0].PhysicalName, root + "\\tempdb2.mdf");
  ASSERT_EQ(w.Rows(fNewDB::LogGrid).size(), 1);
  EXPECT_EQ(w.Rows(fNewDB::LogGrid)[0].PhysicalName, root + "\\templog2.ldf");
  // tempdb works at its new place
  mainMod::gSQLServer->ExecuteImmediate("CREATE TABLE #t (a int) INSERT #t VALUES (1) DROP TABLE #t"_sql);
}

} // namespace
