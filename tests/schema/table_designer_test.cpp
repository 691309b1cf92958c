// The table designer against a local server, driven as a user drives it:
// keys and clicks on the grid and its editors, the toolbar's buttons, the
// name prompt and the questions it asks. Saves are read back from the
// server: the rows a table had are still there after a rebuild.

#include "ServerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CommandTable.h"
#include "DmoDatabase.h"
#include "DmoQueryResults.h"
#include "FlexEdit.h"
#include "SchemaCommands.h"
#include "WindowHost.h"
#include "bMask.h"
#include "fLista.h"
#include "fPwd.h"
#include "fResult.h"
#include "fTBDes.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QLabel>

#include <memory>

namespace {

using Col = fTBDes::Column;

// An empty type used purely as a template argument: it gives this suite its own instantiation of
// ServerSuite, separate from that of a suite with another tag.
struct DesignerTag {};

// Fixture for the designer tests. The tables the tests make stay on the server when a test ends,
// so the tests work on tables of different names and drop a leftover of the same name before
// creating it. Designers are plain pointers made with new; TearDown deletes those that a test or a
// close has not already removed.
class Designer : public e2e::ServerSuite<DesignerTag> {
protected:
  // The connection goes into the global mainMod::gSQLServer, which the helpers below read at each
  // call. If no demonstration database is found, the fatal check makes GoogleTest skip the test
  // body, while TearDown still runs.
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = server().connect();
    db_ = demoDatabase(*mainMod::gSQLServer);
    ASSERT_FALSE(db_.isEmpty());
    // Start from an empty command table, since a command left by another test would enable toolbar
    // buttons that the loading test expects to be greyed.
    host::CommandTable::get().clear();
  }
  // Closes what the test left open. The designers are gathered first as guarded pointers: if
  // deleting one also destroys another, that pointer turns null and its delete does nothing. The
  // connection is released last, so no designer found here outlives it.
  void TearDown() override {
    QList<QPointer<fTBDes>> designers;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<fTBDes *>(w))
        designers << d;
    for (const QPointer<fTBDes> &d : designers)
      delete d.data();
    host::CommandTable::get().clear();
    mainMod::gSQLServer.reset();
  }

  // Looks the database up through the global connection at each call. After a test has replaced
  // gSQLServer by another login, run, scalar and columns therefore work with the rights of that
  // login.
  std::shared_ptr<SQLDMO::Database> database() {
    mainMod::gSQLServer->Databases().Refresh();
    return mainMod::gSQLServer->Databases().Item(db_);
  }
  void run(const QString &sql) { database()->ExecuteImmediate(tds::Sql::fromUserBatch(sql)); }
  // Gives the first column of the first row as text; rows and columns count from 1. No result or
  // no rows gives an empty string, so a comparison with an expected value fails instead of reading
  // a row that is not there.
  QString scalar(const QString &sql) {
    auto r = database()->ExecuteWithResults(tds::Sql::fromUserBatch(sql));
    return r && r->Rows() > 0 ? r->GetColumnString(1, 1) : QString();
  }
  // The table's columns as the server has them: "name type length" in order.
  QStringList columns(const QString &table) {
    // The join on xusertype gives a column of a user type the name of that type. syscolumns.length
    // counts bytes, so an int reads "Id int 4" and a varchar (30) ends in 30, while an nvarchar
    // would show twice its characters. Ordering by colid makes list index 0 the first column, in
    // step with the designer's rows.
    auto r = database()->ExecuteWithResults(tds::Sql::fromUserBatch(
        QStringLiteral("SELECT c.name, t.name, c.length FROM syscolumns c JOIN systypes t ON t.xusertype = c.xusertype "
                       "WHERE c.id = OBJECT_ID('dbo.%1') ORDER BY c.colid")
            .arg(table)));
    QStringList out;
    // The test of r in the loop condition makes a missing result give an empty list.
    for (int i = 1; r && i <= r->Rows(); ++i)
      out << r->GetColumnString(i, 1) + QLatin1Char(' ') + r->GetColumnString(i, 2) + QLatin1Char(' ') +
                 r->GetColumnString(i, 3);
    return out;
  }

  // Drops what an earlier run of the suite left on the server.
  void dropTable(const QString &name) {
    // The name stands twice in the text and a single arg() fills both places. The name goes in
    // unquoted, so it must be a plain identifier.
    run(QStringLiteral("IF OBJECT_ID('dbo.%1') IS NOT NULL DROP TABLE dbo.%1").arg(name));
  }

  // A table with rows: an identity key, a unicode text, a defaulted code,
  // a long text, a decimal and an int.
  void makeGoods(const QString &name) {
    // The order of the columns fixes the row numbers used throughout the tests: 0 Id, 1 Title, 2
    // Code, 3 Note, 4 Price, 5 Qty. Row 6 is then the empty row that starts a new column. Changing
    // this list means changing those numbers.
    dropTable(name);
    run(QStringLiteral("CREATE TABLE dbo.%1 (Id int IDENTITY (1, 1) NOT NULL CONSTRAINT PK_%1 PRIMARY KEY, "
                       "Title nvarchar (50) NULL, Code varchar (10) NOT NULL CONSTRAINT DF_%1_Code DEFAULT ('x'), "
                       "Note varchar (6000) NULL, Price decimal (10, 2) NULL, Qty int NULL)")
            .arg(name));
    // The second arg() fills all the %2 places at once: for i = 2 the row is 'T2', 'c2', 'n2',
    // 2.5, 2. The quantities add up to 6 and there are 3 rows, which the tests check again after a
    // save.
    for (int i = 1; i <= 3; ++i)
      run(QStringLiteral("INSERT INTO dbo.%1 (Title, Code, Note, Price, Qty) VALUES (N'T%2', 'c%2', 'n%2', %2.5, %2)")
              .arg(name)
              .arg(i));
  }

  // A designer on an existing table, shown and active.
  fTBDes *open(const QString &table) {
    // Database and table are set before LoadTbl reads them, and the window is shown after the
    // load. The caller gets a plain pointer: TearDown deletes the window unless the test does so
    // or sets WA_DeleteOnClose.
    auto *w = new fTBDes;
    w->SetDBName(db_);
    w->SetStuff(QStringLiteral("dbo.") + table);
    w->LoadTbl(true);
    show(w);
    return w;
  }
  static void show(fTBDes *w) {
    w->show();
    w->activateWindow();
    // Active, unless the first activation's warning is up.
    gui::waitFor([w] { return QApplication::activeWindow() == w; }, 2000);
  }

  static QTableWidget *grid(fTBDes *w) { return w->Flex(); }
  // A cell without an item reads as empty text, the same as a cell whose text is empty.
  static QString cell(fTBDes *w, int r, int c) {
    auto *item = grid(w)->item(r, c);
    return item ? item->text() : QString();
  }
  // Scrolls before measuring, because visualRect depends on the scroll position and a cell out of
  // view has no usable place to click. The point is in the viewport's coordinates, so the mouse
  // events must go to viewport() and not to the grid.
  static QPoint at(fTBDes *w, int r, int c) {
    const QModelIndex i = grid(w)->model()->index(r, c);
    grid(w)->scrollTo(i);
    return grid(w)->visualRect(i).center();
  }
  static void clickCell(fTBDes *w, int r, int c) {
    QTest::mouseClick(grid(w)->viewport(), Qt::LeftButton, Qt::NoModifier, at(w, r, c));
  }
  // The point is taken once, before the first click, so that both clicks land on the same spot.
  // The single click comes first, as with a real mouse, and makes the cell current before the
  // double click arrives.
  static void doubleClickCell(fTBDes *w, int r, int c) {
    const QPoint p = at(w, r, c);
    QTest::mouseClick(grid(w)->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(grid(w)->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  }
  static void key(QWidget *target, int k) { QTest::keyClick(target, Qt::Key(k)); }
  // Clicks the button's widget instead of triggering its action, so a greyed button has no effect,
  // as for a user. The ASSERT leaves just this helper when it fails; the calling test goes on with
  // the failure recorded.
  static void clickTool(fTBDes *w, const char *key) {
    QWidget *button = w->tBar()->widgetForAction(w->Button(QString::fromLatin1(key)));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Chooses an entry of the open list with the arrow keys, then Enter.
  static void choose(QComboBox *box, const QString &entry) {
    ASSERT_TRUE(box->isVisible());
    QTest::keyClick(box, Qt::Key_Home);
    // Down is pressed at most count() times, so an entry missing from the list ends in the failed
    // check below and not in an endless loop. With the wanted entry third in the list, two presses
    // reach it.
    for (int i = 0; i < box->count() && box->currentText() != entry; ++i)
      QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentText(), entry);
    QTest::keyClick(box, Qt::Key_Return);
  }
  // Types a cell's new text into its editor (F2). A name is typed over an
  // emptied box; numbers are typed over from the left, as their mask does.
  static void typeCell(fTBDes *w, int r, int c, const QString &text) {
    // The editor is left open with the text in it. The caller decides how it is committed: with
    // Return, with Down, or by clicking a toolbar button while it is still open.
    clickCell(w, r, c);
    key(grid(w), Qt::Key_F2);
    ASSERT_TRUE(w->tFlex()->isVisible());
    if (c == Col::ColName) {
      QTest::keyClick(w->tFlex(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(w->tFlex(), Qt::Key_Backspace);
      ASSERT_TRUE(w->tFlex()->text().isEmpty());
    }
    QTest::keyClicks(w->tFlex(), text);
  }
  // Saves through the button and waits for the end of the save.
  static bool saveAndWait(fTBDes *w) {
    // The signal is connected before the click, so an early end of the save cannot be missed.
    // False stands for a save that failed as well as for one that did not end within the wait.
    bool ended = false, ok = false;
    auto c = QObject::connect(w, &fTBDes::saveEnded, [&](bool result) {
      ended = true;
      ok = result;
    });
    clickTool(w, "Save");
    gui::waitFor([&] { return ended; }, 60000);
    // The handler writes to local variables of this function. It has to be disconnected before
    // they go out of scope, since the designer lives on and can emit saveEnded again on a later
    // save.
    QObject::disconnect(c);
    return ended && ok;
  }
  int rowOf(fTBDes *w, const QString &name) {
    for (int r = 0; r < w->Design().rows.size(); ++r)
      if (w->Design().rows[r].oName == name)
        return r;
    return -1;
  }

  // Name of the demonstration database, set by SetUp; the helper tables are created in it beside
  // its own.
  QString db_;
};

TEST_F(Designer, LoadsTheTableIntoTheGridWithTheTextsOfTheTextsTable) {
  makeGoods(QStringLiteral("Shown"));
  fTBDes *w = open(QStringLiteral("Shown"));
  EXPECT_EQ(w->windowTitle(), mainMod::GetText(221) + QStringLiteral(" 'dbo.Shown'"));
  ASSERT_EQ(grid(w)->columnCount(), 14);
  EXPECT_EQ(grid(w)->horizontalHeaderItem(Col::ColPkey)->text(), QStringLiteral("In Primary Key"));
  EXPECT_EQ(grid(w)->horizontalHeaderItem(Col::ColComputed)->text(), QStringLiteral("Computed field"));
  // Six columns and the empty row that starts a new one.
  ASSERT_EQ(grid(w)->rowCount(), 7);
  // Row 0 is the identity key, so its key cell is ticked and its identity cell reads "Yes"; Title
  // in row 1 is the counterpart with "No".
  EXPECT_EQ(cell(w, 0, Col::ColName), QStringLiteral("Id"));
  EXPECT_EQ(FlexEdit::CellPicture(grid(w), 0, Col::ColPkey), FlexEdit::PicCheckTicked);
  EXPECT_EQ(cell(w, 0, Col::ColIdentity), QStringLiteral("Yes"));
  EXPECT_EQ(cell(w, 1, Col::ColIdentity), QStringLiteral("No"));
  EXPECT_EQ(cell(w, 1, Col::ColType), QStringLiteral("nvarchar"));
  // The size is shown with a thousands separator: varchar (6000) reads "6,000", while the server's
  // own list of columns gives the plain number.
  EXPECT_EQ(cell(w, 3, Col::ColSize), QStringLiteral("6,000"));
  EXPECT_EQ(cell(w, 4, Col::ColPrecision), QStringLiteral("10"));
  EXPECT_EQ(FlexEdit::CellPicture(grid(w), 0, Col::ColMarker), FlexEdit::PicRowMarker);
  EXPECT_TRUE(cell(w, 6, Col::ColName).isEmpty());
  EXPECT_FALSE(w->Dirty());
  EXPECT_TRUE(w->Button(QStringLiteral("Save"))->isEnabled());
  EXPECT_TRUE(w->Button(QStringLiteral("Alter"))->isEnabled());
  // Windows no library has registered are greyed.
  for (const char *k : {"Index", "Trigger", "Permission", "Dependencies"})
    EXPECT_FALSE(w->Button(QString::fromLatin1(k))->isEnabled()) << k;
  // An existing table has its owner already, so the owner button stays hidden; the tests for a new
  // table expect it visible.
  EXPECT_FALSE(w->cmdOwner()->isVisible());
}

TEST_F(Designer, NameCellTakesTheTypedLetterAndRefusesPunctuation) {
  makeGoods(QStringLiteral("Typed"));
  fTBDes *w = open(QStringLiteral("Typed"));
  // A letter on the new row's name cell opens the editor with that letter.
  clickCell(w, 6, Col::ColName);
  // Before the click there were six columns and the empty row, 7 in all. The click turned row 6
  // into a column of its own, preset to varchar, and a fresh empty row was added below it.
  EXPECT_EQ(grid(w)->rowCount(), 8) << "the last column row has a name: a new one starts";
  EXPECT_EQ(grid(w)->currentRow(), 6);
  EXPECT_EQ(cell(w, 6, Col::ColType), QStringLiteral("varchar"));
  QTest::keyClick(grid(w), 'W');
  ASSERT_TRUE(w->tFlex()->isVisible());
  EXPECT_EQ(w->tFlex()->text(), QStringLiteral("W"));
  // The name cell swallows "-" and the characters no name takes.
  QTest::keyClicks(w->tFlex(), QStringLiteral("-e.i[g]h<t@"));
  // Of "-e.i[g]h<t@" the letters e, i, g, h and t remain; after the W that opened the editor they
  // make "Weight".
  EXPECT_EQ(w->tFlex()->text(), QStringLiteral("Weight"));
  QTest::keyClick(w->tFlex(), Qt::Key_Return);
  EXPECT_FALSE(w->tFlex()->isVisible());
  EXPECT_EQ(cell(w, 6, Col::ColName), QStringLiteral("Weight"));
  EXPECT_TRUE(w->Dirty());
  EXPECT_EQ(w->Design().rows[6].oStatus, schema::kAppended);
  // "-" typed on the grid opens the editor but types nothing.
  clickCell(w, 1, Col::ColName);
  QTest::keyClick(grid(w), '-');
  ASSERT_TRUE(w->tFlex()->isVisible());
  // A refused character leaves the old name standing in the editor, whereas an accepted one, like
  // the W above, takes the place of the cell's text.
  EXPECT_EQ(w->tFlex()->text(), QStringLiteral("Title"));
  QTest::keyClick(w->tFlex(), Qt::Key_Escape);
  EXPECT_FALSE(w->tFlex()->isVisible());
  // A size takes digits only; Esc gives the old text back.
  clickCell(w, 1, Col::ColSize);
  QTest::keyClick(grid(w), 'x');
  ASSERT_TRUE(w->tFlex()->isVisible());
  EXPECT_EQ(w->tFlex()->text(), QStringLiteral("50"));
  QTest::keyClick(w->tFlex(), Qt::Key_Escape);
  EXPECT_EQ(cell(w, 1, Col::ColSize), QStringLiteral("50"));
  // The window is dirty by now because of Weight, so the row's own status is what shows that the
  // cancelled edits left Title untouched.
  EXPECT_EQ(w->Design().rows[1].oStatus, schema::kUnchanged);
  // Enter and Esc on the grid itself open nothing.
  key(grid(w), Qt::Key_Return);
  key(grid(w), Qt::Key_Escape);
  EXPECT_FALSE(w->tFlex()->isVisible());
  // Check cells toggle on the space bar and take no other key.
  clickCell(w, 5, Col::ColNull);
  QTest::keyClick(grid(w), 'a');
  // Qty allows nulls in the table, so it starts ticked. The letter must leave it so, and the space
  // bar then unticks it and marks the row as modified.
  EXPECT_TRUE(w->Design().rows[5].oNull);
  QTest::keyClick(grid(w), ' ');
  EXPECT_FALSE(w->Design().rows[5].oNull);
  EXPECT_EQ(FlexEdit::CellPicture(grid(w), 5, Col::ColNull), FlexEdit::PicCheckEmpty);
  EXPECT_EQ(w->Design().rows[5].oStatus, schema::kModified);
}

// Follows the rules that tie a column's type to its size, precision and identity. The edits build
// on each other: Qty in row 5 becomes decimal, then int again, and Id in row 0 stays the identity
// column throughout. Nothing is saved here.
TEST_F(Designer, TypeAndIdentityListsFollowTheColumnRules) {
  makeGoods(QStringLiteral("Typing"));
  dropTable(QStringLiteral("TypingCalc"));
  run(QStringLiteral("CREATE TABLE dbo.TypingCalc (A int NULL, B int NULL, S AS A + B)"));
  fTBDes *w = open(QStringLiteral("Typing"));
  // decimal gives precision 18 and scale 0.
  clickCell(w, 5, Col::ColType);
  key(grid(w), Qt::Key_F2);
  choose(w->cbo(), QStringLiteral("decimal"));
  EXPECT_FALSE(w->cbo()->isVisible());
  EXPECT_EQ(cell(w, 5, Col::ColType), QStringLiteral("decimal"));
  EXPECT_EQ(cell(w, 5, Col::ColPrecision), QStringLiteral("18"));
  EXPECT_EQ(cell(w, 5, Col::ColScale), QStringLiteral("0"));
  EXPECT_EQ(w->Design().rows[5].oStatus, schema::kModified);
  // nvarchar (50) to varchar keeps 50; varchar (6000) to nvarchar gives 10.
  doubleClickCell(w, 1, Col::ColType);
  choose(w->cbo(), QStringLiteral("varchar"));
  EXPECT_EQ(cell(w, 1, Col::ColSize), QStringLiteral("50"));
  clickCell(w, 3, Col::ColType);
  key(grid(w), Qt::Key_F2);
  choose(w->cbo(), QStringLiteral("nvarchar"));
  EXPECT_EQ(cell(w, 3, Col::ColSize), QStringLiteral("10"));
  // Precision outside 1-28 is refused with its message.
  {
    // The answer must exist before the key that brings up the message. A modal message holds the
    // key press until it is closed, so code placed after the key would come too late to answer it.
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Ok));
    typeCell(w, 4, Col::ColPrecision, QStringLiteral("40"));
    key(w->tFlex(), Qt::Key_Return);
    EXPECT_EQ(answer.text(), mainMod::GetText(245));
  }
  EXPECT_EQ(cell(w, 4, Col::ColPrecision), QStringLiteral("10"));
  // Identity on a varchar column beeps and opens nothing.
  int beeps = mainMod::BeepCount();
  doubleClickCell(w, 2, Col::ColIdentity);
  EXPECT_FALSE(w->cbo()->isVisible());
  // The counter runs on through the whole program, so the tests compare it with a value read just
  // before the step and not with a fixed number.
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  // On an int column while another column is the identity nothing opens.
  clickCell(w, 5, Col::ColType);
  key(grid(w), Qt::Key_F2);
  // Qty is decimal at this point. Making it int again means its type would allow an identity, so
  // the reason left for the list staying shut is that Id already has it. That case is silent,
  // unlike the beep for a varchar column.
  choose(w->cbo(), QStringLiteral("int"));
  beeps = mainMod::BeepCount();
  clickCell(w, 5, Col::ColIdentity);
  key(grid(w), Qt::Key_F2);
  EXPECT_FALSE(w->cbo()->isVisible());
  EXPECT_EQ(mainMod::BeepCount(), beeps);
  // Left and Right in a list move to the next cell.
  clickCell(w, 0, Col::ColIdentity);
  key(grid(w), Qt::Key_F2);
  ASSERT_TRUE(w->cbo()->isVisible());
  key(w->cbo(), Qt::Key_Right);
  EXPECT_FALSE(w->cbo()->isVisible());
  EXPECT_EQ(grid(w)->currentColumn(), int(Col::ColSeed));
  // The first designer goes before the second table is opened, so that the warning awaited below
  // can come from the second one alone.
  delete w;

  // A computed column's type cell opens nothing; the designer warned first.
  gui::ModalAnswer warning; // the computed-columns warning
  fTBDes *calc = open(QStringLiteral("TypingCalc"));
  gui::waitFor([&] { return warning.answered(); }, 5000);
  EXPECT_TRUE(warning.answered());
  // Row 2 is S, the computed column; the flag is checked first so that the refusals below are
  // tested on the right kind of column.
  ASSERT_TRUE(calc->Design().rows[2].IsComputed);
  clickCell(calc, 2, Col::ColType);
  key(grid(calc), Qt::Key_F2);
  EXPECT_FALSE(calc->cbo()->isVisible());
  doubleClickCell(calc, 2, Col::ColType);
  EXPECT_FALSE(calc->cbo()->isVisible());
  EXPECT_FALSE(calc->Dirty());
}

TEST_F(Designer, DefaultListTakesTypedTextAndBoundDefaults) {
  makeGoods(QStringLiteral("Defaulted"));
  // CREATE DEFAULT has to be alone in its batch, so it runs inside EXEC, where the IF in front of
  // it does not count. The IF is needed because the object stays on the server after the test.
  run(QStringLiteral("IF OBJECT_ID('dbo.DefaultedZero') IS NULL EXEC ('CREATE DEFAULT dbo.DefaultedZero AS 0')"));
  fTBDes *w = open(QStringLiteral("Defaulted"));
  const QString codeDefault = cell(w, 2, Col::ColDefault);
  ASSERT_FALSE(codeDefault.isEmpty());
  // Esc leaves the default as it was.
  clickCell(w, 2, Col::ColDefault);
  key(grid(w), Qt::Key_F2);
  ASSERT_TRUE(w->cboDef()->isVisible());
  // The first entry is the column's present default. Default objects follow it, written between
  // "#-" and "-#", which sets them apart from typed expressions; hence an index of at least 1.
  EXPECT_EQ(w->cboDef()->itemText(0), codeDefault);
  EXPECT_GE(w->cboDef()->findText(QStringLiteral("#-[dbo].[DefaultedZero]-#")), 1);
  key(w->cboDef(), Qt::Key_Escape);
  EXPECT_FALSE(w->cboDef()->isVisible());
  EXPECT_FALSE(w->Dirty());
  // Clearing the default of an existing column lets it take nulls.
  ASSERT_FALSE(w->Design().rows[2].oNull);
  key(grid(w), Qt::Key_F2);
  QTest::keyClick(w->cboDef()->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(w->cboDef()->lineEdit(), Qt::Key_Backspace);
  key(w->cboDef()->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(w->cboDef()->isVisible());
  EXPECT_TRUE(cell(w, 2, Col::ColDefault).isEmpty());
  // Code was created NOT NULL. Losing its default also ticks its null cell, and the insert after
  // the save depends on that: it gives no value for Code.
  EXPECT_TRUE(w->Design().rows[2].oNull);
  EXPECT_EQ(FlexEdit::CellPicture(grid(w), 2, Col::ColNull), FlexEdit::PicCheckTicked);
  EXPECT_EQ(w->Design().rows[2].oStatus, schema::kModified);
  EXPECT_TRUE(w->Dirty());
  // A default object from the list is bound, not typed.
  clickCell(w, 5, Col::ColDefault);
  key(grid(w), Qt::Key_F2);
  choose(w->cboDef(), QStringLiteral("#-[dbo].[DefaultedZero]-#"));
  // A default is held in one of two places: a bound object in DefaultName, a typed expression in
  // oDefault. Choosing the one leaves the other empty, as here and for Price below.
  EXPECT_EQ(w->Design().rows[5].DefaultName, QStringLiteral("[dbo].[DefaultedZero]"));
  EXPECT_TRUE(w->Design().rows[5].oDefault.isEmpty());
  // Typed text is an expression.
  clickCell(w, 4, Col::ColDefault);
  QTest::keyClick(grid(w), '1');
  ASSERT_TRUE(w->cboDef()->isVisible());
  QTest::keyClicks(w->cboDef()->lineEdit(), QStringLiteral("5"));
  key(w->cboDef()->lineEdit(), Qt::Key_Return);
  // The "1" typed on the grid opened the box with that character in it, and the "5" was added
  // behind it, giving "15".
  EXPECT_EQ(w->Design().rows[4].oDefault, QStringLiteral("15"));
  EXPECT_TRUE(w->Design().rows[4].DefaultName.isEmpty());
  ASSERT_TRUE(saveAndWait(w));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM dbo.Defaulted")), QStringLiteral("3"));
  // The insert names Title alone, so the server fills in the rest: Qty gets 0 from the bound
  // object, and Price, a decimal (10, 2), gets 15 and reads back as "15.00".
  run(QStringLiteral("INSERT INTO dbo.Defaulted (Title) VALUES (N'four')"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT Qty FROM dbo.Defaulted WHERE Title = N'four'")), QStringLiteral("0"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT Price FROM dbo.Defaulted WHERE Title = N'four'")), QStringLiteral("15.00"));
}

// A table with a computed column is warned about when it opens and asked about before it is saved.
// The same save is first refused, then confirmed, so the first half shows that a refusal changes
// nothing on the server and the second that the rename goes through.
TEST_F(Designer, ComputedColumnsWarnOnOpenAndAskBeforeSaving) {
  dropTable(QStringLiteral("Summed"));
  run(QStringLiteral("CREATE TABLE dbo.Summed (A int NULL, B int NULL, S AS A + B)"));
  run(QStringLiteral("INSERT INTO dbo.Summed (A, B) VALUES (1, 2)"));
  QString warning;
  fTBDes *w = nullptr;
  {
    gui::ModalAnswer answer([&](QWidget *win) {
      if (auto *r = qobject_cast<fResult *>(win))
        warning = r->Text();
      win->close();
    });
    w = open(QStringLiteral("Summed"));
    ASSERT_TRUE(gui::waitFor([&] { return answer.answered(); }, 5000));
  }
  EXPECT_TRUE(warning.startsWith(mainMod::GetText(97))) << warning.toStdString();
  // The warning lists the computed columns on lines of their own, with the name followed by a tab;
  // the line break and tab around S make sure the column is meant and not just some letter S in
  // the text.
  EXPECT_TRUE(warning.contains(QStringLiteral("\nS\t"))) << warning.toStdString();
  typeCell(w, 1, Col::ColName, QStringLiteral("Second"));
  key(w->tFlex(), Qt::Key_Return);
  // Refused: nothing is saved.
  {
    // The question is a dialog, and reject() answers it as a cancel does. The rename stays in the
    // designer, so the window is still dirty and the same save can be tried again below.
    gui::ModalAnswer refuse([](QWidget *win) { static_cast<QDialog *>(win)->reject(); });
    clickTool(w, "Save");
    EXPECT_TRUE(refuse.answered());
    EXPECT_EQ(refuse.title(), mainMod::GetText(96));
  }
  EXPECT_FALSE(w->Saving());
  EXPECT_TRUE(w->Dirty());
  EXPECT_TRUE(columns(QStringLiteral("Summed"))[1].startsWith(QStringLiteral("B ")));
  // Confirmed: the rebuild runs and the computed column follows the rename.
  bool ended = false, ok = false;
  QObject::connect(w, &fTBDes::saveEnded, [&](bool result) {
    ended = true;
    ok = result;
  });
  {
    gui::ModalAnswer confirm([](QWidget *win) {
      auto *r = qobject_cast<fResult *>(win);
      ASSERT_TRUE(r);
      // Button 2 is the one that confirms; closing or rejecting the window counts as a refusal.
      QTest::mouseClick(r->cmd(2), Qt::LeftButton);
    });
    clickTool(w, "Save");
    EXPECT_TRUE(confirm.answered());
  }
  {
    // After the save the designer reads the table again and warns once more about S. The answer
    // has to stay in scope during the wait, or the modal warning would be left open with nothing
    // to close it.
    gui::ModalAnswer warningAgain; // the reloaded table still has its computed column
    ASSERT_TRUE(gui::waitFor([&] { return ended; }, 60000));
  }
  EXPECT_TRUE(ok);
  EXPECT_TRUE(columns(QStringLiteral("Summed"))[1].startsWith(QStringLiteral("Second ")));
  // The stored row was A = 1 and B = 2. S still gives 3 after B became Second, so both the data
  // and the formula came through the rebuild.
  EXPECT_EQ(scalar(QStringLiteral("SELECT S FROM dbo.Summed")), QStringLiteral("3"));
}

// The same gestures that edit a cell in the other tests are tried here under a login that can just
// read. The table has to be made first, while the connection still has the right to create it.
TEST_F(Designer, WithoutRightsTheGridOpensButEditsNothing) {
  makeGoods(QStringLiteral("ReadOnly"));
  // Login and user are created only when absent, since both outlive the test. Being in
  // db_datareader lets the login read the table's structure and data but not alter them. The batch
  // ends with USE master, so the connection does not stay in the demonstration database.
  mainMod::gSQLServer->ExecuteImmediate(tds::Sql::fromUserBatch(
      QStringLiteral("IF SUSER_SID('tbdes_reader') IS NULL EXEC sp_addlogin 'tbdes_reader', 'Pw#12345'\nUSE [%1]\nIF USER_ID('tbdes_reader') IS NULL EXEC sp_grantdbaccess 'tbdes_reader'\n"
                     "EXEC sp_addrolemember 'db_datareader', 'tbdes_reader'\nUSE master")
          .arg(db_)));
  // Replaces the global connection, so the designer opened next, and the helpers too, work as the
  // reader.
  mainMod::gSQLServer = server().connect(QStringLiteral("tbdes_reader"), QStringLiteral("Pw#12345"));
  fTBDes *w = open(QStringLiteral("ReadOnly"));
  EXPECT_FALSE(w->Editable());
  ASSERT_EQ(w->Design().rows.size(), 6);
  for (const char *k : {"Save", "Script", "Index", "Trigger", "Permission", "Dependencies"})
    EXPECT_FALSE(w->Button(QString::fromLatin1(k))->isEnabled()) << k;
  clickCell(w, 1, Col::ColName);
  key(grid(w), Qt::Key_F2);
  QTest::keyClick(grid(w), 'x');
  EXPECT_FALSE(w->tFlex()->isVisible());
  doubleClickCell(w, 1, Col::ColType);
  EXPECT_FALSE(w->cbo()->isVisible());
  clickCell(w, 1, Col::ColNull);
  QTest::keyClick(grid(w), ' ');
  // Title allows nulls from the start, so true here means that the space bar did not toggle the
  // cell.
  EXPECT_TRUE(w->Design().rows[1].oNull);
  key(grid(w), Qt::Key_Delete);
  EXPECT_EQ(w->Design().rows.size(), 6);
  {
    gui::ModalAnswer info(gui::pressing(QMessageBox::Ok));
    // The right click is answered with a message instead of the popup menu.
    QTest::mouseClick(grid(w)->viewport(), Qt::RightButton, Qt::NoModifier, at(w, 1, Col::ColName));
    EXPECT_EQ(info.text(), mainMod::GetText(452));
  }
  EXPECT_FALSE(w->Dirty());
}

// Opens a table that already has the greatest number of columns. Both ways to add another are
// tried: clicking the empty row and the popup's insert entry.
TEST_F(Designer, TheThousandAndTwentyFifthColumnIsRefused) {
  QStringList cols;
  for (int i = 1; i <= fTBDes::kMaxColumns; ++i)
    cols << QStringLiteral("c%1 int NULL").arg(i);
  dropTable(QStringLiteral("Widest"));
  run(QStringLiteral("CREATE TABLE dbo.Widest (%1)").arg(cols.join(QStringLiteral(", "))));
  fTBDes *w = open(QStringLiteral("Widest"));
  ASSERT_EQ(w->Design().rows.size(), fTBDes::kMaxColumns);
  {
    gui::ModalAnswer limit(gui::pressing(QMessageBox::Ok));
    // Rows count from 0, so the columns fill rows 0 to kMaxColumns - 1 and this index is the empty
    // row behind them.
    clickCell(w, fTBDes::kMaxColumns, Col::ColName);
    EXPECT_EQ(limit.text(), mainMod::GetText(242) + QStringLiteral(" 1024") + mainMod::GetText(243) +
                                QStringLiteral("Widest"));
  }
  EXPECT_EQ(w->Design().rows.size(), fTBDes::kMaxColumns);
  EXPECT_EQ(grid(w)->rowCount(), fTBDes::kMaxColumns + 1);
  // The refused click puts the current row back on the last real column instead of leaving it on
  // the empty row.
  EXPECT_EQ(grid(w)->currentRow(), fTBDes::kMaxColumns - 1);
  // The popup's Insert field is greyed.
  bool seen = false;
  gui::onNextPopup([&](QMenu *menu) {
    QAction *insert = gui::actionNamed(menu, mainMod::GetText(255));
    // True needs the entry both found and disabled, so a popup that does not appear or has no such
    // entry also fails the check after the click.
    seen = insert && !insert->isEnabled();
    menu->close();
  });
  QTest::mouseClick(grid(w)->viewport(), Qt::RightButton, Qt::NoModifier, at(w, 3, Col::ColName));
  EXPECT_TRUE(seen);
  EXPECT_EQ(w->Design().rows.size(), fTBDes::kMaxColumns);
}

TEST_F(Designer, AUserTypeBringsItsSizeAndEmptiesTheDefault) {
  makeGoods(QStringLiteral("Typed2"));
  // The type stays in the database after the test and adding it twice would fail, hence the check
  // on systypes.
  run(QStringLiteral("IF NOT EXISTS (SELECT * FROM systypes WHERE name = 'TbdesCode') "
                     "EXEC sp_addtype 'TbdesCode', 'varchar(12)', 'NOT NULL'"));
  fTBDes *w = open(QStringLiteral("Typed2"));
  // Code must have a default to begin with; otherwise finding it empty after the change of type
  // would show nothing.
  ASSERT_FALSE(cell(w, 2, Col::ColDefault).isEmpty());
  clickCell(w, 2, Col::ColType);
  key(grid(w), Qt::Key_F2);
  choose(w->cbo(), QStringLiteral("TbdesCode (varchar)"));
  EXPECT_EQ(cell(w, 2, Col::ColType), QStringLiteral("TbdesCode (varchar)"));
  // Code was varchar (10); the 12 comes from the user type, which replaces the column's own size.
  EXPECT_EQ(cell(w, 2, Col::ColSize), QStringLiteral("12"));
  EXPECT_TRUE(cell(w, 2, Col::ColDefault).isEmpty());
  EXPECT_TRUE(w->Design().rows[2].IsUDT);
  EXPECT_TRUE(w->Design().rows[2].oDefault.isEmpty());
  // Its size and default are the type's: neither opens.
  key(grid(w), Qt::Key_Right);
  key(grid(w), Qt::Key_F2);
  EXPECT_FALSE(w->tFlex()->isVisible());
  clickCell(w, 2, Col::ColDefault);
  key(grid(w), Qt::Key_F2);
  EXPECT_FALSE(w->cboDef()->isVisible());
}

TEST_F(Designer, DuplicateNamesAreRefusedAndNamelessRowsGo) {
  makeGoods(QStringLiteral("Naming"));
  fTBDes *w = open(QStringLiteral("Naming"));
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Ok));
    const int beeps = mainMod::BeepCount();
    // "code" differs from the existing column Code in case alone: names are compared without
    // regard to case.
    typeCell(w, 1, Col::ColName, QStringLiteral("code"));
    key(w->tFlex(), Qt::Key_Return);
    EXPECT_TRUE(answer.text().contains(mainMod::GetText(249))) << answer.text().toStdString();
    EXPECT_TRUE(answer.text().contains(QStringLiteral("457")));
    EXPECT_EQ(mainMod::BeepCount(), beeps);
  }
  // The refused name is kept neither in the grid nor in the design, and the window is not dirty,
  // so the refusal leaves no trace.
  EXPECT_EQ(cell(w, 1, Col::ColName), QStringLiteral("Title"));
  EXPECT_EQ(w->Design().rows[1].oName, QStringLiteral("Title"));
  EXPECT_FALSE(w->Dirty());
  // Moving onto the empty row starts a new column; leaving it nameless removes it.
  clickCell(w, 6, Col::ColName);
  ASSERT_EQ(w->Design().rows.size(), 7);
  EXPECT_EQ(cell(w, 6, Col::ColType), QStringLiteral("varchar"));
  EXPECT_EQ(cell(w, 6, Col::ColSize), QStringLiteral("10"));
  EXPECT_EQ(cell(w, 6, Col::ColIdentity), QStringLiteral("No"));
  EXPECT_EQ(grid(w)->rowCount(), 8);
  clickCell(w, 2, Col::ColName);
  // Leaving the nameless row takes it out of the design and the grid goes from 8 rows back to 7.
  // The removed row lay below the clicked one, so the current row is still 2.
  EXPECT_EQ(w->Design().rows.size(), 6);
  EXPECT_EQ(grid(w)->rowCount(), 7);
  EXPECT_EQ(grid(w)->currentRow(), 2);
  // Up and Down in the name editor commit and move.
  typeCell(w, 2, Col::ColName, QStringLiteral("Code2"));
  key(w->tFlex(), Qt::Key_Down);
  EXPECT_FALSE(w->tFlex()->isVisible());
  EXPECT_EQ(cell(w, 2, Col::ColName), QStringLiteral("Code2"));
  EXPECT_EQ(grid(w)->currentRow(), 3);
  EXPECT_EQ(w->Design().rows[2].oStatus, schema::kModified);
}

TEST_F(Designer, DeleteDropsWithConfirmationAndInsertFieldAddsBefore) {
  makeGoods(QStringLiteral("Dropping"));
  fTBDes *w = open(QStringLiteral("Dropping"));
  clickCell(w, 5, Col::ColName);
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Cancel));
    key(grid(w), Qt::Key_Delete);
    // The question names the column to be dropped, here Qty from row 5.
    EXPECT_EQ(answer.text(), mainMod::GetText(17) + QStringLiteral("\nQty"));
  }
  EXPECT_EQ(w->Design().rows.size(), 6);
  EXPECT_FALSE(w->Dirty());
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Ok));
    key(grid(w), Qt::Key_Delete);
    EXPECT_TRUE(answer.answered());
  }
  ASSERT_EQ(w->Design().rows.size(), 5);
  // The design keeps two lists: rows holds the columns as they are to be, loaded those read from
  // the server. A dropped column leaves rows, which shrinks to 5, but stays in loaded with its
  // status, so the save can tell what was removed.
  EXPECT_EQ(w->Design().loaded[5].oStatus, schema::kDropped);
  EXPECT_TRUE(w->Dirty());
  // The last column was dropped, so the current row moves up to the new last one, row 4; with the
  // empty row the grid has 6 rows.
  EXPECT_EQ(grid(w)->currentRow(), 4);
  EXPECT_EQ(grid(w)->rowCount(), 6);
  // Insert field on row 3 (the popup's first item) adds a row before it.
  clickCell(w, 2, Col::ColName);
  // The handler is set before the right click, because the popup runs its own event loop and the
  // click returns after the menu has closed.
  gui::onNextPopup([](QMenu *menu) {
    QAction *insert = gui::actionNamed(menu, mainMod::GetText(255));
    ASSERT_TRUE(insert);
    EXPECT_TRUE(insert->isEnabled());
    menu->setActiveAction(insert);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::mouseClick(grid(w)->viewport(), Qt::RightButton, Qt::NoModifier, at(w, 2, Col::ColName));
  ASSERT_EQ(w->Design().rows.size(), 6);
  // The new row takes index 2 and Code moves down to 3. The status tells it from a column added at
  // the end, which is marked kAppended.
  EXPECT_EQ(w->Design().rows[2].oStatus, schema::kInserted);
  EXPECT_EQ(w->Design().rows[3].oName, QStringLiteral("Code"));
  EXPECT_EQ(grid(w)->currentRow(), 2);
  EXPECT_EQ(FlexEdit::CellPicture(grid(w), 2, Col::ColMarker), FlexEdit::PicRowMarker);
  QTest::keyClick(grid(w), 'N');
  QTest::keyClicks(w->tFlex(), QStringLiteral("ew"));
  key(w->tFlex(), Qt::Key_Return);
  EXPECT_EQ(w->Design().rows[2].oName, QStringLiteral("New"));
  // The script shows the design's CREATE TABLE; nothing goes to the server.
  {
    QString text;
    gui::ModalAnswer script([&](QWidget *win) {
      if (auto *r = qobject_cast<fResult *>(win))
        text = r->Text();
      win->close();
    });
    clickTool(w, "Script");
    EXPECT_TRUE(script.answered());
    EXPECT_TRUE(text.contains(QStringLiteral("[New]"))) << text.toStdString();
    // Qty was dropped above, so the script of the design no longer has it, although the server
    // still lists all six columns.
    EXPECT_FALSE(text.contains(QStringLiteral("[Qty]")));
  }
  EXPECT_EQ(columns(QStringLiteral("Dropping")).size(), 6);
}

TEST_F(Designer, DroppingTheOnlyColumnLeavesOneNewRow) {
  dropTable(QStringLiteral("Lonely"));
  run(QStringLiteral("CREATE TABLE dbo.Lonely (Only int NULL)"));
  fTBDes *w = open(QStringLiteral("Lonely"));
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Ok));
    // No cell is clicked first: after loading, row 0 is already the current one, and it is the
    // only column.
    key(grid(w), Qt::Key_Delete);
  }
  // The design is not left empty: a nameless varchar row takes the place of the dropped column,
  // and the grid shows it together with the empty row.
  ASSERT_EQ(w->Design().rows.size(), 1);
  EXPECT_TRUE(w->Design().rows[0].oName.isEmpty());
  EXPECT_EQ(w->Design().rows[0].oType(), QStringLiteral("varchar"));
  EXPECT_EQ(grid(w)->rowCount(), 2);
  EXPECT_EQ(w->Design().loaded[0].oStatus, schema::kDropped);
}

// The dirty flag and the row statuses are separate. A new seed sets the flag but leaves the row
// unchanged, so the save finds nothing to send, no window comes up and the server keeps its seed
// of 1.
TEST_F(Designer, SeedOnlyChangeIsDirtyButSaveSendsNothing) {
  makeGoods(QStringLiteral("Seeded"));
  fTBDes *w = open(QStringLiteral("Seeded"));
  typeCell(w, 0, Col::ColSeed, QStringLiteral("100"));
  key(w->tFlex(), Qt::Key_Return);
  EXPECT_EQ(cell(w, 0, Col::ColSeed), QStringLiteral("100"));
  EXPECT_TRUE(w->Dirty());
  EXPECT_EQ(w->Design().rows[0].oStatus, schema::kUnchanged);
  gui::ModalAnswer nothing;
  clickTool(w, "Save");
  // The condition is false by design, so this is a plain pause that keeps the event loop running
  // and gives a window time to appear.
  gui::waitFor([] { return false; }, 50);
  EXPECT_FALSE(nothing.answered());
  EXPECT_FALSE(w->Saving());
  EXPECT_TRUE(w->Dirty());
  EXPECT_EQ(scalar(QStringLiteral("SELECT IDENT_SEED('dbo.Seeded')")), QStringLiteral("1"));
}

// Records what the windows announce.
struct AnnouncingHost : host::Host {
  // One entry per announced table, written "database/table"; other kinds of objects are left out.
  QStringList changed;
  void objectsChanged(const QString &database, host::Objects kind, const QString &name) override {
    if (kind == host::Objects::Tables)
      changed << database + QLatin1Char('/') + name;
  }
};

TEST_F(Designer, SaveWhileEditingCommitsTheEditAndTheRebuildKeepsTheRows) {
  makeGoods(QStringLiteral("Rebuilt"));
  AnnouncingHost announcing;
  // The previous host is kept so that it can be put back. The guard below does it in its
  // destructor, which also runs when an ASSERT leaves the test early. It is declared after the
  // host it replaces and so is destroyed first, before the global pointer could refer to a host
  // that is gone.
  host::Host *before = host::setCurrent(&announcing);
  struct Restore {
    host::Host *h;
    ~Restore() { host::setCurrent(h); }
  } restore{before};
  fTBDes *w = open(QStringLiteral("Rebuilt"));
  // Qty becomes a smallint.
  clickCell(w, 5, Col::ColType);
  key(grid(w), Qt::Key_F2);
  choose(w->cbo(), QStringLiteral("smallint"));
  // A new column at the end.
  clickCell(w, 6, Col::ColName);
  QTest::keyClick(grid(w), 'S');
  QTest::keyClicks(w->tFlex(), QStringLiteral("tock"));
  key(w->tFlex(), Qt::Key_Return);
  // The rename is still in its editor when Save is clicked.
  typeCell(w, 1, Col::ColName, QStringLiteral("Caption"));
  ASSERT_TRUE(w->tFlex()->isVisible());
  // Three changes go in one save: a new type for Qty, the new column Stock and the rename of
  // Title, whose editor is still open and has to be committed by the click.
  ASSERT_TRUE(saveAndWait(w));
  EXPECT_FALSE(w->Dirty());
  EXPECT_FALSE(w->tFlex()->isVisible());
  const QStringList cols = columns(QStringLiteral("Rebuilt"));
  ASSERT_EQ(cols.size(), 7) << cols.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(cols[1].startsWith(QStringLiteral("Caption nvarchar")));
  EXPECT_TRUE(cols[5].startsWith(QStringLiteral("Qty smallint")));
  EXPECT_TRUE(cols[6].startsWith(QStringLiteral("Stock varchar")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM dbo.Rebuilt")), QStringLiteral("3"));
  // The values follow the columns: row 2 still has "T2" under the new name Caption, and 1 + 2 + 3
  // in Qty is still 6 as smallint.
  EXPECT_EQ(scalar(QStringLiteral("SELECT Caption FROM dbo.Rebuilt WHERE Id = 2")), QStringLiteral("T2"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(Qty) FROM dbo.Rebuilt")), QStringLiteral("6"));
  // The main window hears of it; the designer shows the saved table again.
  EXPECT_EQ(announcing.changed, QStringList{db_ + QStringLiteral("/Rebuilt")});
  EXPECT_EQ(cell(w, 1, Col::ColName), QStringLiteral("Caption"));
  EXPECT_EQ(w->Design().rows[1].oStatus, schema::kUnchanged);
  // Seven columns and the empty row, as the table was read again after the save.
  EXPECT_EQ(grid(w)->rowCount(), 8);
}

TEST_F(Designer, NewTableThroughTheNamePrompt) {
  dropTable(QStringLiteral("Fresh"));
  // The name prompt comes up inside LoadTbl, so its handler must be in place before that call. The
  // suggested name is selected first, so that the typed one replaces it.
  gui::OnWindow<fPwd> prompt([](fPwd *p) {
    p->EntryBox()->selectAll();
    QTest::keyClicks(p->EntryBox(), QStringLiteral("Fresh"));
    QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmdOk")), Qt::LeftButton);
  });
  auto *w = new fTBDes;
  w->SetDBName(db_);
  w->SetNewTbl(true);
  w->LoadTbl(true);
  ASSERT_EQ(prompt.count, 1);
  show(w);
  EXPECT_EQ(w->windowTitle(), mainMod::GetText(18));
  EXPECT_EQ(w->TableName(), QStringLiteral("Fresh"));
  EXPECT_EQ(w->tOwner()->text(), QStringLiteral("Owner: [dbo]"));
  EXPECT_TRUE(w->cmdOwner()->isVisible());
  for (const char *k : {"Index", "Trigger", "Permission", "Dependencies", "Alter"})
    EXPECT_FALSE(w->Button(QString::fromLatin1(k))->isEnabled()) << k;
  // One new varchar row and the empty row.
  ASSERT_EQ(grid(w)->rowCount(), 2);
  EXPECT_EQ(cell(w, 0, Col::ColType), QStringLiteral("varchar"));
  EXPECT_EQ(cell(w, 0, Col::ColIdentity), QStringLiteral("No"));
  // A nameless only row: Save does nothing.
  {
    gui::ModalAnswer nothing;
    clickTool(w, "Save");
    // The prompt gave the table a name, but its single column has none yet, so there is nothing
    // that could be created and no window asks about it.
    EXPECT_FALSE(w->Saving());
    EXPECT_FALSE(nothing.answered());
  }
  // Id int identity, then Name varchar (30).
  QTest::keyClick(grid(w), 'I');
  QTest::keyClicks(w->tFlex(), QStringLiteral("d"));
  key(w->tFlex(), Qt::Key_Right); // the caret moves; nothing else
  key(w->tFlex(), Qt::Key_Return);
  clickCell(w, 0, Col::ColType);
  key(grid(w), Qt::Key_F2);
  choose(w->cbo(), QStringLiteral("int"));
  clickCell(w, 0, Col::ColIdentity);
  key(grid(w), Qt::Key_F2);
  choose(w->cbo(), QStringLiteral("Yes"));
  clickCell(w, 1, Col::ColName);
  ASSERT_EQ(grid(w)->rowCount(), 3);
  QTest::keyClick(grid(w), 'N');
  QTest::keyClicks(w->tFlex(), QStringLiteral("ame"));
  key(w->tFlex(), Qt::Key_Return);
  typeCell(w, 1, Col::ColSize, QStringLiteral("30"));
  ASSERT_TRUE(saveAndWait(w));
  // The save turns the window into a designer of an existing table: the flag for a new table is
  // cleared and the title names the table.
  EXPECT_FALSE(w->NewTbl());
  EXPECT_EQ(w->windowTitle(), mainMod::GetText(221) + QStringLiteral(" 'dbo.Fresh'"));
  const QStringList cols = columns(QStringLiteral("Fresh"));
  ASSERT_EQ(cols.size(), 2) << cols.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(cols[0], QStringLiteral("Id int 4"));
  EXPECT_EQ(cols[1], QStringLiteral("Name varchar 30"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COLUMNPROPERTY(OBJECT_ID('dbo.Fresh'), 'Id', 'IsIdentity')")),
            QStringLiteral("1"));
}

// The prompt is confirmed untouched, so the suggested name Table_1 stands. The table is not saved,
// so the chosen owner is checked in the window and the design and not on the server.
TEST_F(Designer, TheOwnerButtonPicksTheNewTablesOwner) {
  gui::OnWindow<fPwd> prompt([](fPwd *p) {
    QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmdOk")), Qt::LeftButton);
  });
  auto *w = new fTBDes;
  w->SetDBName(db_);
  w->SetNewTbl(true);
  w->LoadTbl(true);
  show(w);
  ASSERT_EQ(w->TableName(), QStringLiteral("Table_1"));
  ASSERT_TRUE(w->cmdOwner()->isVisible());
  EXPECT_EQ(w->cmdOwner()->toolTip(), mainMod::GetText(256));
  // Cancelled: the owner stays.
  {
    // In the list window cmd(0) cancels and cmd(1) accepts the selected row.
    gui::OnWindow<fLista> list([](fLista *l) { l->cmd(0)->click(); });
    QTest::mouseClick(w->cmdOwner(), Qt::LeftButton);
    EXPECT_EQ(list.count, 1);
  }
  EXPECT_EQ(w->Owner(), QStringLiteral("dbo"));
  {
    gui::OnWindow<fLista> list([](fLista *l) {
      // Looks for the role by its text in column 2; a cell without an item is skipped by the first
      // half of the condition. Clicking the cell selects the row that the accept button then
      // takes.
      for (int r = 0; r < l->Flex()->rowCount(); ++r)
        if (l->Flex()->item(r, 2) && l->Flex()->item(r, 2)->text() == QStringLiteral("db_owner")) {
          const QRect cell = l->Flex()->visualRect(l->Flex()->model()->index(r, 2));
          QTest::mouseClick(l->Flex()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        }
      l->cmd(1)->click();
    });
    QTest::mouseClick(w->cmdOwner(), Qt::LeftButton);
    EXPECT_EQ(list.count, 1);
  }
  EXPECT_EQ(w->Owner(), QStringLiteral("db_owner"));
  EXPECT_EQ(w->Design().owner, QStringLiteral("db_owner"));
  EXPECT_EQ(w->tOwner()->text(), QStringLiteral("Owner: [db_owner]"));
  EXPECT_EQ(w->tOwner()->toolTip(), QStringLiteral("db_owner"));
}

TEST_F(Designer, CancelledNamePromptClosesTheDesigner) {
  gui::OnWindow<fPwd> prompt([](fPwd *p) {
    QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmdCancel")), Qt::LeftButton);
  });
  // A guarded pointer, because the window deletes itself when it closes; it turning null is how
  // the test sees the close.
  QPointer<fTBDes> w = new fTBDes;
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->SetDBName(db_);
  w->SetNewTbl(true);
  w->LoadTbl(true);
  // Cancelling the prompt is noted during LoadTbl but the window still exists then. It closes once
  // show() has been called and events are handled.
  EXPECT_TRUE(w->Cancelled());
  w->show();
  EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }, 5000));
}

TEST_F(Designer, FailingSaveShowsTheErrorWindowAndStaysDirty) {
  makeGoods(QStringLiteral("Failing"));
  fTBDes *w = open(QStringLiteral("Failing"));
  // A NOT NULL column without a default cannot take the rows' values.
  clickCell(w, 6, Col::ColName);
  QTest::keyClick(grid(w), 'M');
  QTest::keyClicks(w->tFlex(), QStringLiteral("ust"));
  key(w->tFlex(), Qt::Key_Return);
  clickCell(w, 6, Col::ColNull);
  // The space bar unticks the null cell of Must. The table has three rows with no value for that
  // column and it has no default, so the server has to refuse the change.
  QTest::keyClick(grid(w), ' ');
  QString shown, title;
  // Stays in scope for the whole test and counts its windows: the first failed save makes it 1,
  // the save started by the close question 2.
  gui::OnWindow<fResult> error([&](fResult *r) {
    shown = r->Text();
    title = r->windowTitle();
    r->close();
  });
  EXPECT_FALSE(saveAndWait(w));
  EXPECT_EQ(error.count, 1);
  EXPECT_TRUE(shown.startsWith(mainMod::GetText(261) + QStringLiteral(" 'dbo.Failing'"))) << shown.toStdString();
  EXPECT_TRUE(title.startsWith(mainMod::GetText(99)));
  EXPECT_TRUE(w->Dirty());
  EXPECT_EQ(w->Design().rows.size(), 7);
  EXPECT_EQ(w->Design().rows[6].oName, QStringLiteral("Must"));
  // The server still has the six old columns and three rows, while the design keeps Must as the
  // seventh, so the user can correct it and save again.
  EXPECT_EQ(columns(QStringLiteral("Failing")).size(), 6);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM dbo.Failing")), QStringLiteral("3"));
  EXPECT_TRUE(w->Flex()->isEnabled());
  EXPECT_TRUE(w->tBar()->isEnabled());

  // Yes on the close question runs the save; when it fails the window
  // stays with its changes instead of closing on them.
  {
    gui::ModalAnswer question(gui::pressing(QMessageBox::Yes));
    gui::PressCloseBox(w);
    EXPECT_EQ(question.text(), mainMod::GetText(239) + QLatin1Char('\n') + mainMod::GetText(238));
  }
  ASSERT_TRUE(gui::waitFor([&] { return error.count == 2; }, 60000));
  // The error window can be counted while the save is still being wound up, so the checks below
  // wait until Saving() is false.
  gui::waitFor([&] { return !w->Saving(); }, 60000);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->Dirty());
  EXPECT_EQ(w->Design().rows[6].oName, QStringLiteral("Must"));
}

TEST_F(Designer, CloseCheckAsksYesNoCancel) {
  makeGoods(QStringLiteral("Closing"));
  // Cancel keeps the window with its changes; No closes without saving.
  {
    // Guarded, because closing deletes this window and the test then has to notice it.
    QPointer<fTBDes> w = open(QStringLiteral("Closing"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    typeCell(w, 5, Col::ColName, QStringLiteral("Amount"));
    {
      gui::ModalAnswer answer(gui::pressing(QMessageBox::Cancel));
      clickTool(w, "End");
      EXPECT_EQ(answer.text(), mainMod::GetText(239) + QLatin1Char('\n') + mainMod::GetText(238));
    }
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isVisible());
    // The name was still in its editor when End was clicked. It is in the design now, so the edit
    // was committed before the question and Cancel did not undo it.
    EXPECT_EQ(w->Design().rows[5].oName, QStringLiteral("Amount"));
    {
      gui::ModalAnswer answer(gui::pressing(QMessageBox::No));
      gui::PressCloseBox(w);
      EXPECT_TRUE(answer.answered());
    }
    EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }, 5000));
    EXPECT_TRUE(columns(QStringLiteral("Closing"))[5].startsWith(QStringLiteral("Qty ")));
  }
  // Yes saves and closes once the save is through.
  {
    QPointer<fTBDes> w = open(QStringLiteral("Closing"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    typeCell(w, 5, Col::ColName, QStringLiteral("Amount"));
    key(w->tFlex(), Qt::Key_Return);
    {
      gui::ModalAnswer answer(gui::pressing(QMessageBox::Yes));
      gui::PressCloseBox(w);
      EXPECT_TRUE(answer.answered());
    }
    // The window closes after the save has ended and not at the answer, so this wait is as long as
    // that for a save.
    EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }, 60000));
    EXPECT_TRUE(columns(QStringLiteral("Closing"))[5].startsWith(QStringLiteral("Amount ")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM dbo.Closing")), QStringLiteral("3"));
  }
}

TEST_F(Designer, ClosingWhileASaveRunsIsRefused) {
  makeGoods(QStringLiteral("Busy"));
  fTBDes *w = open(QStringLiteral("Busy"));
  typeCell(w, 5, Col::ColName, QStringLiteral("Amount"));
  key(w->tFlex(), Qt::Key_Return);
  bool ended = false, ok = false;
  QObject::connect(w, &fTBDes::saveEnded, [&](bool result) {
    ended = true;
    ok = result;
  });
  clickTool(w, "Save");
  // The save runs on its worker: the window refuses to close meanwhile.
  ASSERT_TRUE(w->Saving());
  // The close is refused without a question. It is not made up for later either: the window is
  // still visible after the save has ended.
  gui::PressCloseBox(w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->SaveProgress()->isVisible());
  EXPECT_FALSE(w->Flex()->isEnabled());
  ASSERT_TRUE(gui::waitFor([&] { return ended; }, 60000));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->SaveProgress()->isVisible());
  EXPECT_TRUE(columns(QStringLiteral("Busy"))[5].startsWith(QStringLiteral("Amount ")));
}

TEST_F(Designer, StopDuringASaveLeavesEitherTheOldTableOrTheSavedOne) {
  makeGoods(QStringLiteral("Stopped"));
  fTBDes *w = open(QStringLiteral("Stopped"));
  typeCell(w, 5, Col::ColName, QStringLiteral("Amount"));
  key(w->tFlex(), Qt::Key_Return);
  bool ended = false, ok = false;
  QObject::connect(w, &fTBDes::saveEnded, [&](bool result) {
    ended = true;
    ok = result;
  });
  gui::ModalAnswer none; // a stopped save shows no error
  clickTool(w, "Save");
  ASSERT_TRUE(w->Saving());
  ASSERT_TRUE(w->cmdStop()->isVisible());
  // The moment at which Stop reaches the running save is not fixed, so the test cannot expect one
  // outcome. It takes the result from saveEnded and checks that window and server agree with it.
  QTest::mouseClick(w->cmdStop(), Qt::LeftButton);
  ASSERT_TRUE(gui::waitFor([&] { return ended; }, 60000));
  EXPECT_FALSE(none.answered());
  EXPECT_FALSE(w->Saving());
  // What the window says is what the server has, whenever the Stop came.
  const QString sixth = columns(QStringLiteral("Stopped")).value(5);
  // With true the server has Amount and the window is clean. With false the server still has Qty,
  // and the window stays dirty with the rename kept, so the save can be repeated below. The three
  // rows must be there in both cases.
  if (ok) {
    EXPECT_TRUE(sixth.startsWith(QStringLiteral("Amount "))) << sixth.toStdString();
    EXPECT_FALSE(w->Dirty());
  } else {
    EXPECT_TRUE(sixth.startsWith(QStringLiteral("Qty "))) << sixth.toStdString();
    EXPECT_TRUE(w->Dirty());
    EXPECT_EQ(w->Design().rows[5].oName, QStringLiteral("Amount"));
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM dbo.Stopped")), QStringLiteral("3"));
  // Saved again, it goes through.
  if (!ok) {
    ASSERT_TRUE(saveAndWait(w));
    EXPECT_TRUE(columns(QStringLiteral("Stopped")).value(5).startsWith(QStringLiteral("Amount ")));
  }
}

TEST_F(Designer, AlterToggleAltersDropsAndAppendsInPlace) {
  makeGoods(QStringLiteral("Altered"));
  fTBDes *w = open(QStringLiteral("Altered"));
  clickTool(w, "Alter");
  EXPECT_TRUE(w->AlterToggle());
  EXPECT_TRUE(w->Button(QStringLiteral("Alter"))->isChecked());
  // SQL Server refuses to drop a column while a default constraint depends on it, so this column
  // makes the save remove the constraint too.
  clickCell(w, 2, Col::ColName); // Code, with its default constraint
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Ok));
    key(grid(w), Qt::Key_Delete);
  }
  // After the drop five columns are left in rows 0 to 4, so row 5 is now the empty one.
  clickCell(w, 5, Col::ColName);
  QTest::keyClick(grid(w), 'E');
  QTest::keyClicks(w->tFlex(), QStringLiteral("xtra"));
  key(w->tFlex(), Qt::Key_Return);
  ASSERT_TRUE(saveAndWait(w));
  const QStringList cols = columns(QStringLiteral("Altered"));
  // Six columns less Code plus Extra make six again. Note moves up from index 3 to 2 and Extra
  // comes last.
  ASSERT_EQ(cols.size(), 6) << cols.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(cols[1].startsWith(QStringLiteral("Title ")));
  EXPECT_TRUE(cols[2].startsWith(QStringLiteral("Note ")));
  EXPECT_TRUE(cols[5].startsWith(QStringLiteral("Extra ")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM dbo.Altered")), QStringLiteral("3"));
  EXPECT_FALSE(w->Dirty());
}

TEST_F(Designer, ToolbarOpensTheOtherWindowsByCommand) {
  makeGoods(QStringLiteral("Tooled"));
  QList<QPair<int, QStringList>> calls;
  for (int command : {11, 13, 14, 15})
    host::CommandTable::get().add(300, command, [&calls](const host::CommandCall &c) {
      calls.append({c.command, QStringList{c.dbName} + c.args});
    });
  fTBDes *w = open(QStringLiteral("Tooled"));
  for (const char *k : {"Index", "Trigger", "Permission", "Dependencies"})
    EXPECT_TRUE(w->Button(QString::fromLatin1(k))->isEnabled()) << k;
  clickTool(w, "Index");
  clickTool(w, "Trigger");
  clickTool(w, "Permission");
  clickTool(w, "Dependencies");
  ASSERT_EQ(calls.size(), 4);
  const QStringList args{db_, QStringLiteral("dbo.Tooled")};
  // The calls come in the order of the clicks: Index sends 14, Trigger 15, Permission 11 and
  // Dependencies 13, with the same arguments.
  EXPECT_EQ(calls[0], qMakePair(14, args));
  EXPECT_EQ(calls[1], qMakePair(15, args));
  EXPECT_EQ(calls[2], qMakePair(11, args));
  EXPECT_EQ(calls[3], qMakePair(13, args));
  // With changes, Cancel on the question keeps them and opens nothing.
  typeCell(w, 5, Col::ColName, QStringLiteral("Amount"));
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Cancel));
    clickTool(w, "Trigger");
    // This question ends in another text than the one asked on closing, and it offers OK and
    // Cancel. Cancel keeps the edit and the number of calls stays at 4.
    EXPECT_EQ(answer.text(), mainMod::GetText(239) + QLatin1Char('\n') + mainMod::GetText(98));
  }
  EXPECT_EQ(calls.size(), 4);
  EXPECT_EQ(w->Design().rows[5].oName, QStringLiteral("Amount"));
  // OK on it before Index: the index window runs, then the table is read again.
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Ok));
    clickTool(w, "Index");
  }
  EXPECT_EQ(calls.size(), 5);
  // Reading the table again after the index window gives up the unsaved rename: row 5 is Qty once
  // more and the window is no longer dirty.
  EXPECT_EQ(w->Design().rows[5].oName, QStringLiteral("Qty"));
  EXPECT_FALSE(w->Dirty());
}

TEST_F(Designer, CommandsOpenAWindowPerCall) {
  makeGoods(QStringLiteral("Commanded"));
  schema::RegisterCommands();
  ASSERT_TRUE(host::CommandTable::get().has(300, 1));
  ASSERT_TRUE(host::CommandTable::get().has(300, 3));
  // The same table is given once plain and once in brackets. Both spellings must lead to the table
  // name Commanded, and the second call opens a window of its own instead of raising the first.
  ASSERT_TRUE(host::current()->open(300, 3, db_, {QStringLiteral("dbo.Commanded")}));
  ASSERT_TRUE(host::current()->open(300, 3, db_, {QStringLiteral("[dbo].[Commanded]")}));
  QList<fTBDes *> windows;
  for (QWidget *t : QApplication::topLevelWidgets())
    if (auto *d = qobject_cast<fTBDes *>(t))
      windows << d;
  ASSERT_EQ(windows.size(), 2);
  EXPECT_NE(windows[0], windows[1]);
  for (fTBDes *d : windows) {
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->TableName(), QStringLiteral("Commanded"));
    // Windows opened by command have no caller that keeps a pointer to them, so they must delete
    // themselves when closed.
    EXPECT_TRUE(d->testAttribute(Qt::WA_DeleteOnClose));
  }
}

// Pictures of the window for a look by eye, written only when asked for.
TEST_F(Designer, Screenshots) {
  const QString folder = qEnvironmentVariable("SEPTIMA_SHOTS");
  if (folder.isEmpty())
    GTEST_SKIP() << "SEPTIMA_SHOTS names the folder of the pictures";
  QDir().mkpath(folder);
  fTBDes *w = open(QStringLiteral("Products"));
  // A pause with the event loop running, so that the window is laid out and painted before its
  // picture is taken.
  gui::waitFor([] { return false; }, 100);
  EXPECT_TRUE(w->grab().save(folder + QStringLiteral("/designer-existing.png")));
  clickCell(w, 2, Col::ColType);
  key(grid(w), Qt::Key_F2);
  gui::waitFor([] { return false; }, 50);
  EXPECT_TRUE(w->grab().save(folder + QStringLiteral("/designer-editing.png")));
  key(w->cbo(), Qt::Key_Escape);
  delete w;

  gui::OnWindow<fPwd> prompt([&](fPwd *p) {
    p->grab().save(folder + QStringLiteral("/designer-prompt.png"));
    QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmdOk")), Qt::LeftButton);
  });
  // The new table is shown for its picture but not saved, so nothing is created on the server.
  auto *n = new fTBDes;
  n->SetDBName(db_);
  n->SetNewTbl(true);
  n->LoadTbl(true);
  show(n);
  gui::waitFor([] { return false; }, 100);
  EXPECT_TRUE(n->grab().save(folder + QStringLiteral("/designer-new.png")));
}

} // namespace
