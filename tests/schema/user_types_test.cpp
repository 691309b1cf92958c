// The user type editor and its where-used list against a local server, driven
// by keys and clicks: a new type with its rule and default made in one
// transaction and then used by a table, the size, scale and nullability each
// base type allows, the rule and default of an existing type changed, and a
// failed binding that leaves no type behind.

#include "SchemaSuite.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CellEditor.h"
#include "FlexEdit.h"
#include "bMask.h"
#include "fLista.h"
#include "fUDT.h"
#include "fUsed.h"
#include "WindowHost.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Opens the fUDT window on a database made for the test, works its grid with simulated keys and
// clicks, and compares what the cells show with what systypes and syscolumns hold. Values go in
// through two editors laid over the grid, a text box and a list; typeInto and choose open them,
// enter a value and check that they have closed again. Saving and the where-used list can open
// modal windows, so their handlers are in place before the button is clicked. The order of entry
// counts: choosing a base type puts in its own size and scale.
struct TypesTag {};
// Helpers that use ASSERT return void, as the macro requires, and a failure in one leaves only
// that helper; the test goes on with its next step.
class UserTypes : public schematest::Suite<TypesTag> {
protected:
  // A missing object gives 0, which is also what the catalog holds for a rule or default that is
  // not bound.
  static qint32 objectId(const QString &db, const QString &name) {
    return scalar(db, QStringLiteral("SELECT ISNULL(OBJECT_ID('%1'), 0)").arg(name));
  }
  // `field` goes into the query as a column name and has to be a systypes column whose value fits
  // an integer.
  static qint32 typeField(const QString &db, const QString &type, const char *field) {
    return scalar(db, QStringLiteral("SELECT %1 FROM systypes WHERE name = '%2'").arg(QLatin1String(field), type));
  }
  static qint32 columnField(const QString &db, const QString &table, const QString &column, const char *field) {
    return scalar(db, QStringLiteral("SELECT %1 FROM syscolumns WHERE id = OBJECT_ID('%2') AND name = '%3'")
                          .arg(QLatin1String(field), table, column));
  }

  // An empty name opens the window for a new type, otherwise the name comes with its owner, as in
  // "dbo.qty". The database is set before the type is loaded. Keys only reach an active window,
  // hence the wait.
  static std::unique_ptr<fUDT> open(const QString &db, const QString &name) {
    auto w = std::make_unique<fUDT>();
    w->DBName(db);
    w->loadUDT(name);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
  }
  // visualRect answers in the coordinates of the viewport, so the click must be sent to the
  // viewport and not to the grid itself.
  static QPoint centre(QTableWidget *g, int row, int col) { return g->visualRect(g->model()->index(row, col)).center(); }
  // Column 2 holds the values. The check on the current row matters because the keys that follow
  // go to whatever row is current; locked rows can be clicked too.
  static void clickRow(fUDT &w, int row) {
    QTableWidget *g = w.Flex();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, centre(g, row, 2));
    ASSERT_EQ(g->currentRow(), row);
  }
  static QString cell(fUDT &w, int row) { return w.Flex()->item(row, 2)->text(); }
  static bool locked(fUDT &w, int row) { return FlexEdit::IsCellLocked(w.Flex(), row, 2); }
  // Text typed over a cell's value: F2, the old text selected away, Enter.
  static void typeInto(fUDT &w, int row, const QString &text) {
    clickRow(w, row);
    QTest::keyClick(w.Flex(), Qt::Key_F2);
    ASSERT_TRUE(w.tFlex()->isVisible());
    // End, then Shift+Home, selects the whole text wherever the cursor was, so what is typed
    // replaces the old value instead of adding to it.
    QTest::keyClick(w.tFlex(), Qt::Key_End);
    QTest::keyClick(w.tFlex(), Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(w.tFlex(), Qt::Key_Delete);
    QTest::keyClicks(w.tFlex(), text);
    QTest::keyClick(w.tFlex(), Qt::Key_Return);
    // The editor closes on Enter even if the value is refused; the caller has to look at the cell
    // to see which it was.
    ASSERT_FALSE(w.tFlex()->isVisible());
  }
  // An entry of a list row: F2 opens the list, Home, Down until it shows, Enter.
  static void choose(fUDT &w, int row, const QString &text) {
    clickRow(w, row);
    QTest::keyClick(w.Flex(), Qt::Key_F2);
    QComboBox *c = w.cbo();
    ASSERT_TRUE(c->isVisible());
    QTest::keyClick(c, Qt::Key_Home);
    // Bounded by the number of entries, so a text that is not in the list ends in the ASSERT below
    // and not in an endless loop.
    for (int i = 0; i < c->count() && c->currentText() != text; ++i)
      QTest::keyClick(c, Qt::Key_Down);
    ASSERT_EQ(c->currentText(), text);
    QTest::keyClick(c, Qt::Key_Return);
    ASSERT_FALSE(c->isVisible());
    ASSERT_EQ(cell(w, row), text);
  }
  static QString save(fUDT &w) {
    // Collecting starts before the click, since a message box opened by the save would otherwise
    // wait for an answer. An empty result means that no box came up.
    gui::Boxes boxes;
    QTest::mouseClick(w.cmd(1), Qt::LeftButton);
    return boxes.all();
  }
  // The where-used list's lines and caption.
  static QStringList whereUsed(fUDT &w, QString *caption = nullptr) {
    QStringList lines;
    // The list is modal and the click that opens it returns only once it is closed. The handler
    // therefore has to exist beforehand, and it fills `lines` while the click is still in
    // progress.
    gui::ModalAnswer answer([&lines, caption](QWidget *m) {
      // A different window is closed so that the test does not hang on it.
      auto *u = qobject_cast<fUsed *>(m);
      if (!u) {
        m->close();
        return;
      }
      for (int i = 0; i < u->lst()->count(); ++i)
        lines << u->lst()->item(i)->text();
      if (caption)
        *caption = u->windowTitle();
      EXPECT_EQ(u->lbl()->text(), mainMod::GetText(553));
      QTest::mouseClick(u->cmd(0), Qt::LeftButton);
    });
    QTest::mouseClick(w.cmd(2), Qt::LeftButton);
    EXPECT_TRUE(answer.answered());
    return lines;
  }
};

TEST_F(UserTypes, NewTypeWithRuleAndDefaultIsMadeThenUsedByATable) {
  makeDatabase(QStringLiteral("udt1"), QStringLiteral("CREATE RULE dbo.pos AS @v > 0"));
  // A batch of its own, because CREATE DEFAULT cannot share one with other statements.
  run(QStringLiteral("udt1"), QStringLiteral("CREATE DEFAULT dbo.five AS 5"));
  auto w = open(QStringLiteral("udt1"), QString());
  EXPECT_TRUE(w->IsNew());
  EXPECT_EQ(cell(*w, fUDT::RowType), "binary");
  // Sizes are shown with a thousands separator. Binary has no scale, so that row is locked.
  EXPECT_EQ(cell(*w, fUDT::RowSize), "8,000");
  EXPECT_EQ(cell(*w, fUDT::RowRule), "(none)");
  EXPECT_EQ(cell(*w, fUDT::RowOwner), "dbo");
  EXPECT_TRUE(locked(*w, fUDT::RowScale));
  EXPECT_FALSE(w->cmd(1)->isEnabled());
  EXPECT_FALSE(w->cmd(2)->isEnabled());
  // A typed character opens the name's editor with it.
  clickRow(*w, fUDT::RowName);
  QTest::keyClicks(w->Flex(), QStringLiteral("M"));
  ASSERT_TRUE(w->tFlex()->isVisible());
  QTest::keyClicks(w->tFlex(), QStringLiteral("oney2"));
  QTest::keyClick(w->tFlex(), Qt::Key_Return);
  EXPECT_EQ(cell(*w, fUDT::RowName), "Money2");
  // The type comes before the size, because choosing it puts in values of its own, such as the
  // scale of 2 seen here; a size typed earlier would be lost.
  choose(*w, fUDT::RowType, QStringLiteral("decimal"));
  EXPECT_FALSE(locked(*w, fUDT::RowScale));
  EXPECT_EQ(cell(*w, fUDT::RowScale), "2");
  typeInto(*w, fUDT::RowSize, QStringLiteral("10"));
  choose(*w, fUDT::RowRule, QStringLiteral("dbo.pos"));
  choose(*w, fUDT::RowDefault, QStringLiteral("dbo.five"));
  EXPECT_TRUE(w->cmd(1)->isEnabled());
  EXPECT_EQ(save(*w), "");

  // Precision 10 was typed and scale 2 came with the type. The nulls row was never ticked, so
  // allownulls is 0.
  EXPECT_EQ(typeField(QStringLiteral("udt1"), QStringLiteral("Money2"), "xprec"), 10);
  EXPECT_EQ(typeField(QStringLiteral("udt1"), QStringLiteral("Money2"), "xscale"), 2);
  EXPECT_EQ(typeField(QStringLiteral("udt1"), QStringLiteral("Money2"), "allownulls"), 0);
  // domain and tdefault hold the object ids of the bound rule and default.
  EXPECT_EQ(typeField(QStringLiteral("udt1"), QStringLiteral("Money2"), "domain"), objectId(QStringLiteral("udt1"), QStringLiteral("dbo.pos")));
  EXPECT_EQ(typeField(QStringLiteral("udt1"), QStringLiteral("Money2"), "tdefault"), objectId(QStringLiteral("udt1"), QStringLiteral("dbo.five")));
  // The window now shows the saved type: only the rule and the default open.
  EXPECT_FALSE(w->IsNew());
  EXPECT_EQ(w->windowTitle(), mainMod::GetText(551) + QStringLiteral("Money2"));
  for (int r : {fUDT::RowName, fUDT::RowType, fUDT::RowSize, fUDT::RowScale, fUDT::RowNulls, fUDT::RowOwner})
    EXPECT_TRUE(locked(*w, r)) << r;
  EXPECT_FALSE(locked(*w, fUDT::RowRule));
  EXPECT_EQ(cell(*w, fUDT::RowRule), "dbo.pos");
  EXPECT_EQ(cell(*w, fUDT::RowSize), "10");
  EXPECT_TRUE(w->cmd(2)->isEnabled());
  EXPECT_TRUE(whereUsed(*w).isEmpty());

  // `bal` states no nullability and takes that of the type, NOT NULL, so the insert that leaves it
  // out works only because the bound default supplies 5. The value -3 breaks the rule @v > 0, and
  // one row remains.
  run(QStringLiteral("udt1"), QStringLiteral("CREATE TABLE dbo.acct (id int NOT NULL, bal Money2)"));
  run(QStringLiteral("udt1"), QStringLiteral("INSERT dbo.acct (id) VALUES (1)"));
  EXPECT_EQ(scalar(QStringLiteral("udt1"), QStringLiteral("SELECT CONVERT(int, bal) FROM dbo.acct WHERE id = 1")), 5);
  EXPECT_NE(failure(QStringLiteral("udt1"), QStringLiteral("INSERT dbo.acct VALUES (2, -3)")), 0);
  EXPECT_EQ(scalar(QStringLiteral("udt1"), QStringLiteral("SELECT COUNT(*) FROM dbo.acct")), 1);
  QString caption;
  // The window has been open since before the table was made, so the list must be read from the
  // server at each click.
  EXPECT_EQ(whereUsed(*w, &caption), QStringList{QStringLiteral("[dbo].[acct].[bal]")});
  EXPECT_EQ(caption, "# dbo.Money2 # where used..");
}

TEST_F(UserTypes, SizeScaleAndNullabilityFollowTheBaseType) {
  makeDatabase(QStringLiteral("udt2"), QString());
  // `length` and `allowNulls` are what systypes must hold afterwards: a varchar of 40 is stored
  // with 40, an int with 4, whatever the size row showed.
  struct Case {
    const char *name, *base;
    QString size;        // typed when not empty
    bool tickNulls;
    bool sizeLocked;
    qint32 length, allowNulls;
  } cases[] = {
      {"code40", "varchar", "40", true, false, 40, 1},
      {"counter", "int", "", true, true, 4, 1},
      {"flag", "bit", "", true, true, 1, 0}, // bit never takes NULL
      {"strict", "int", "", false, true, 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto w = open(QStringLiteral("udt2"), QString());
    typeInto(*w, fUDT::RowName, QString::fromLatin1(c.name));
    choose(*w, fUDT::RowType, QString::fromLatin1(c.base));
    EXPECT_EQ(locked(*w, fUDT::RowSize), c.sizeLocked);
    EXPECT_TRUE(locked(*w, fUDT::RowScale));
    if (!c.size.isEmpty())
      typeInto(*w, fUDT::RowSize, c.size);
    if (c.tickNulls) {
      clickRow(*w, fUDT::RowNulls);
      QTest::keyClick(w->Flex(), Qt::Key_Space);
      // Looked at before the save, so the tick is known to be in the window even for bit, where
      // the stored value stays 0.
      EXPECT_EQ(FlexEdit::CellPicture(w->Flex(), fUDT::RowNulls, 2), FlexEdit::PicCheckTicked);
    }
    EXPECT_EQ(save(*w), "");
    EXPECT_EQ(typeField(QStringLiteral("udt2"), QString::fromLatin1(c.name), "length"), c.length);
    EXPECT_EQ(typeField(QStringLiteral("udt2"), QString::fromLatin1(c.name), "allownulls"), c.allowNulls);
  }
  // Choosing varchar puts its longest size in; a zero size is refused with a beep.
  auto w = open(QStringLiteral("udt2"), QString());
  choose(*w, fUDT::RowType, QStringLiteral("varchar"));
  EXPECT_EQ(cell(*w, fUDT::RowSize), "8,000");
  // The counter goes on through the whole run, so only the difference counts.
  const int beeps = mainMod::BeepCount();
  typeInto(*w, fUDT::RowSize, QStringLiteral("0"));
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  EXPECT_EQ(cell(*w, fUDT::RowSize), "8,000");
  // Blanks, brackets and quotes never reach the name.
  clickRow(*w, fUDT::RowName);
  QTest::keyClick(w->Flex(), Qt::Key_F2);
  // The blank, both brackets and the quote are dropped as they are typed, which leaves "abcd".
  QTest::keyClicks(w->tFlex(), QStringLiteral("a b[c]'d"));
  EXPECT_EQ(w->tFlex()->text(), "abcd");
  // Esc discards the text, so the cell is empty again as in a new window.
  QTest::keyClick(w->tFlex(), Qt::Key_Escape);
  EXPECT_EQ(cell(*w, fUDT::RowName), "");
}

TEST_F(UserTypes, RuleAndDefaultOfAnExistingTypeChangeWithItsColumns) {
  makeDatabase(QStringLiteral("udt3"), QStringLiteral("CREATE RULE dbo.r1 AS @v > 0"));
  run(QStringLiteral("udt3"), QStringLiteral("CREATE RULE dbo.r2 AS @v < 10"));
  run(QStringLiteral("udt3"), QStringLiteral("CREATE DEFAULT dbo.d1 AS 1"));
  // The rule is bound before the table is created, so the column takes it over from the type; the
  // ASSERT below makes sure of that before the window changes anything.
  run(QStringLiteral("udt3"), QStringLiteral("EXEC sp_addtype 'qty', 'int', 'NULL'\n"
                                                      "EXEC sp_bindrule 'dbo.r1', 'qty'\n"
                                                      "CREATE TABLE dbo.t (q qty NULL)"));
  const qint32 r1 = objectId(QStringLiteral("udt3"), QStringLiteral("dbo.r1")), r2 = objectId(QStringLiteral("udt3"), QStringLiteral("dbo.r2"));
  const qint32 d1 = objectId(QStringLiteral("udt3"), QStringLiteral("dbo.d1"));
  ASSERT_EQ(columnField(QStringLiteral("udt3"), QStringLiteral("t"), QStringLiteral("q"), "domain"), r1);
  auto w = open(QStringLiteral("udt3"), QStringLiteral("dbo.qty"));
  EXPECT_FALSE(w->IsNew());
  EXPECT_EQ(cell(*w, fUDT::RowRule), "dbo.r1");
  EXPECT_EQ(cell(*w, fUDT::RowDefault), "(none)");
  EXPECT_EQ(cell(*w, fUDT::RowType), "int");
  // A locked row takes no key.
  clickRow(*w, fUDT::RowName);
  QTest::keyClicks(w->Flex(), QStringLiteral("x"));
  EXPECT_FALSE(w->tFlex()->isVisible());
  choose(*w, fUDT::RowRule, QStringLiteral("dbo.r2"));
  choose(*w, fUDT::RowDefault, QStringLiteral("dbo.d1"));
  EXPECT_EQ(save(*w), "");
  EXPECT_EQ(typeField(QStringLiteral("udt3"), QStringLiteral("qty"), "domain"), r2);
  EXPECT_EQ(typeField(QStringLiteral("udt3"), QStringLiteral("qty"), "tdefault"), d1);
  // The new binding has to reach columns that already exist, not just the type.
  EXPECT_EQ(columnField(QStringLiteral("udt3"), QStringLiteral("t"), QStringLiteral("q"), "domain"), r2);
  EXPECT_EQ(columnField(QStringLiteral("udt3"), QStringLiteral("t"), QStringLiteral("q"), "cdefault"), d1);
  // 50 breaks r2. -50 satisfies r2 but would break r1, so its success shows that the old rule was
  // replaced and not kept beside the new one.
  EXPECT_NE(failure(QStringLiteral("udt3"), QStringLiteral("INSERT dbo.t VALUES (50)")), 0);
  EXPECT_EQ(failure(QStringLiteral("udt3"), QStringLiteral("INSERT dbo.t VALUES (-50)")), 0);
  // (none) unbinds both, from the type and from its columns.
  choose(*w, fUDT::RowRule, QStringLiteral("(none)"));
  choose(*w, fUDT::RowDefault, QStringLiteral("(none)"));
  EXPECT_EQ(save(*w), "");
  // 0 means that nothing is bound.
  EXPECT_EQ(typeField(QStringLiteral("udt3"), QStringLiteral("qty"), "domain"), 0);
  EXPECT_EQ(columnField(QStringLiteral("udt3"), QStringLiteral("t"), QStringLiteral("q"), "domain"), 0);
  EXPECT_EQ(columnField(QStringLiteral("udt3"), QStringLiteral("t"), QStringLiteral("q"), "cdefault"), 0);
  // Taking off the rule and the default does not change the column's type, so it is still listed.
  EXPECT_EQ(whereUsed(*w), QStringList{QStringLiteral("[dbo].[t].[q]")});
  // A type still used by a column is not dropped.
  EXPECT_EQ(failure(QStringLiteral("udt3"), QStringLiteral("EXEC sp_droptype 'qty'")), 15180);
  EXPECT_NE(typeField(QStringLiteral("udt3"), QStringLiteral("qty"), "xusertype"), 0);
}

TEST_F(UserTypes, AFailedBindingLeavesNoNewType) {
  makeDatabase(QStringLiteral("udt4"), QStringLiteral("CREATE RULE dbo.gone AS @v > 0"));
  auto w = open(QStringLiteral("udt4"), QString());
  typeInto(*w, fUDT::RowName, QStringLiteral("half"));
  choose(*w, fUDT::RowType, QStringLiteral("int"));
  choose(*w, fUDT::RowRule, QStringLiteral("dbo.gone"));
  // The rule disappears behind the window's back while still chosen there, so the save gets as far
  // as creating the type and fails when binding.
  run(QStringLiteral("udt4"), QStringLiteral("DROP RULE dbo.gone"));
  const QString boxes = save(*w);
  // The server's error number must reach the user in the box. The type created just before has to
  // be rolled back, which the count of 0 shows.
  EXPECT_TRUE(boxes.contains(QStringLiteral("15017"))) << boxes.toStdString();
  EXPECT_EQ(scalar(QStringLiteral("udt4"), QStringLiteral("SELECT COUNT(*) FROM systypes WHERE name = 'half'")), 0);
  // The window stays in its new-type state with the input kept, so the user can correct it and
  // save again.
  EXPECT_TRUE(w->IsNew());
  EXPECT_TRUE(w->cmd(1)->isEnabled());
  EXPECT_EQ(cell(*w, fUDT::RowName), "half");
  // With the rule taken off the save goes through.
  choose(*w, fUDT::RowRule, QStringLiteral("(none)"));
  EXPECT_EQ(save(*w), "");
  EXPECT_EQ(scalar(QStringLiteral("udt4"), QStringLiteral("SELECT COUNT(*) FROM systypes WHERE name = 'half'")), 1);
  // Neither the failed save nor the good one may leave a transaction open.
  EXPECT_EQ(scalar(QStringLiteral("udt4"), QStringLiteral("SELECT @@TRANCOUNT")), 0);
}

// The owner row opens the list of possible owners; the one chosen owns the new type.
TEST_F(UserTypes, OwnerChosenForANewType) {
  makeDatabase(QStringLiteral("udt6"), QString());
  // A login belongs to the server and not to a database, so it is made outside run(). The database
  // user needs the login, and the role membership needs the user.
  mainMod::gSQLServer->ExecuteImmediate("EXEC sp_addlogin 'bob', 'pw'"_sql);
  run(QStringLiteral("udt6"), QStringLiteral("EXEC sp_adduser 'bob'"));
  run(QStringLiteral("udt6"), QStringLiteral("EXEC sp_addrolemember 'db_ddladmin', 'bob'"));
  auto w = open(QStringLiteral("udt6"), QString());
  typeInto(*w, fUDT::RowName, QStringLiteral("bobtype"));
  choose(*w, fUDT::RowType, QStringLiteral("int"));
  bool chose = false;
  {
    // The owner list is modal and F2 returns only after it has closed, so the choice must be
    // prepared first. The block ends the handler before the save.
    gui::ModalAnswer pick(schematest::choosingOwner(QStringLiteral("bob"), &chose));
    clickRow(*w, fUDT::RowOwner);
    QTest::keyClick(w->Flex(), Qt::Key_F2);
    EXPECT_TRUE(pick.answered());
  }
  ASSERT_TRUE(chose);
  EXPECT_EQ(cell(*w, fUDT::RowOwner), "bob");
  EXPECT_EQ(save(*w), "");
  // uid is the id of the owning user inside the database, to be compared with USER_ID and not with
  // the login.
  EXPECT_EQ(typeField(QStringLiteral("udt6"), QStringLiteral("bobtype"), "uid"), scalar(QStringLiteral("udt6"), QStringLiteral("SELECT USER_ID('bob')")));
  EXPECT_EQ(w->TypeOwner(), "bob");
  EXPECT_EQ(cell(*w, fUDT::RowOwner), "bob");
  EXPECT_TRUE(locked(*w, fUDT::RowOwner));
}

TEST_F(UserTypes, KeysEscEnterAndClose) {
  makeDatabase(QStringLiteral("udt5"), QString());
  auto w = open(QStringLiteral("udt5"), QString());
  QTableWidget *g = w->Flex();
  // Down from the name row moves to the next, Up on the first stays.
  typeInto(*w, fUDT::RowName, QStringLiteral("x"));
  clickRow(*w, fUDT::RowName);
  QTest::keyClick(g, Qt::Key_F2);
  // Up leaves the editor even though there is no row above, so F2 is then sent to the grid again
  // to open it anew.
  QTest::keyClick(w->tFlex(), Qt::Key_Up);
  EXPECT_EQ(g->currentRow(), fUDT::RowName);
  QTest::keyClick(g, Qt::Key_F2);
  QTest::keyClick(w->tFlex(), Qt::Key_Down);
  EXPECT_EQ(g->currentRow(), fUDT::RowType);
  // Esc in the editor puts the text back and keeps the window.
  clickRow(*w, fUDT::RowName);
  QTest::keyClick(g, Qt::Key_F2);
  // Esc must bring back "x", the value entered at the start.
  QTest::keyClicks(w->tFlex(), QStringLiteral("yz"));
  QTest::keyClick(w->tFlex(), Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(cell(*w, fUDT::RowName), "x");
  // Enter on the grid saves nothing.
  {
    gui::Boxes boxes;
    QTest::keyClick(g, Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    // User types have an xusertype above 256, so this counts all those in the database, whatever
    // their names.
    EXPECT_EQ(scalar(QStringLiteral("udt5"), QStringLiteral("SELECT COUNT(*) FROM systypes WHERE xusertype > 256")), 0);
  }
  // Save while a name is still being typed takes the typed name.
  clickRow(*w, fUDT::RowName);
  QTest::keyClick(g, Qt::Key_F2);
  // End puts the cursor behind the "x", so the name becomes "xtyped". No Enter follows: the click
  // on the save button must take over the open editor's text.
  QTest::keyClick(w->tFlex(), Qt::Key_End);
  QTest::keyClicks(w->tFlex(), QStringLiteral("typed"));
  EXPECT_EQ(save(*w), "");
  EXPECT_EQ(scalar(QStringLiteral("udt5"), QStringLiteral("SELECT COUNT(*) FROM systypes WHERE name = 'xtyped'")), 1);
  // Esc on the grid closes, and the data types of the database are read again.
  schematest::HearingHost recorder;
  // The recorder stands in for the current host and notes what it is told. It is a local object,
  // so the earlier host has to be put back before the test ends.
  host::Host *before = host::setCurrent(&recorder);
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  host::setCurrent(before);
  // One message: the database, the number of the object kind and the name of the saved type.
  EXPECT_EQ(recorder.heard, QStringList{QStringLiteral("udt5|%1|xtyped").arg(int(host::Objects::DataTypes))});
  // A type gone meanwhile: the error box and nothing to save or list.
  gui::Boxes boxes;
  auto missing = open(QStringLiteral("udt5"), QStringLiteral("dbo.nosuch"));
  EXPECT_TRUE(boxes.all().contains(mainMod::GetText(982)));
  EXPECT_FALSE(missing->cmd(1)->isEnabled());
  EXPECT_FALSE(missing->cmd(2)->isEnabled());
}

} // namespace
