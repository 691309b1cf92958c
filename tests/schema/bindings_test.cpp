// The rule and default editor and the binding window against a local server,
// driven by keys and clicks: rules and defaults made and shown, bound to
// columns and to user types (with and without futureonly) and unbound, what
// the server then does on INSERT and UPDATE, and the refused inputs.

#include "SchemaSuite.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CommandTable.h"
#include "FlexEdit.h"
#include "TypeCommands.h"
#include "WindowHost.h"
#include "bMask.h"
#include "fBind.h"
#include "fBindMgr.h"
#include "fLista.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The tests make a rule or default in the fBindMgr editor, or by a statement, and bind it in the
// fBind window by keys and clicks. Changes in fBind stay pending until Save sends them. The
// outcome is then read from the system tables and tried with real INSERT and UPDATE statements, so
// a window that merely looks right does not pass. Each test makes a database of its own, so object
// counts and names do not meet those of another test.
struct BindTag {};
// Widgets are reached by index. In both windows cmd(1) saves and cmd(0) closes, and in the editor
// cmd(3) opens the binding window. In fBind, Flex(0) is the grid of types, Flex(1) the unbound and
// Flex(2) the bound columns, with cmd(3) and cmd(4) moving a column across and back.
class Bindings : public schematest::Suite<BindTag> {
protected:
  // OBJECT_ID gives NULL for a missing object and ISNULL turns that into 0, so 0 means absent. The
  // name goes into the literal as it is, so a quote in it must come doubled.
  static qint32 objectId(const QString &db, const QString &name) {
    return scalar(db, QStringLiteral("SELECT ISNULL(OBJECT_ID('%1'), 0)").arg(name));
  }
  // The rule ("domain") or default ("cdefault") bound to a column.
  static qint32 columnBinding(const QString &db, const QString &table, const QString &column, const char *field) {
    // The table name is parsed by OBJECT_ID and may have an owner and brackets, while the column
    // is compared as plain text and must come without them. The result is 0 when nothing is bound.
    return scalar(db, QStringLiteral("SELECT %1 FROM syscolumns WHERE id = OBJECT_ID('%2') AND name = '%3'")
                          .arg(QLatin1String(field), table, column));
  }
  // The type is looked up by name without its owner, so the name has to be unique in the database.
  static qint32 typeBinding(const QString &db, const QString &type, const char *field) {
    return scalar(db, QStringLiteral("SELECT %1 FROM systypes WHERE name = '%2'").arg(QLatin1String(field), type));
  }

  // An empty name opens the editor for a new object, otherwise the named one is loaded. The caller
  // owns the window, and resetting the pointer destroys it.
  static std::unique_ptr<fBindMgr> openEditor(const QString &db, const QString &name, bool isDefault) {
    auto w = std::make_unique<fBindMgr>();
    isDefault ? w->StuffDefault(db, name) : w->StuffRule(db, name);
    w->show();
    // The wait comes before any typing because keys depend on the focus. EXPECT is used since
    // ASSERT does not compile in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
  }
  // With types true the window offers the user types, otherwise the columns of a chosen table.
  static std::unique_ptr<fBind> openBinding(const QString &db, const QString &object, bool types, bool isDefault) {
    auto w = std::make_unique<fBind>();
    w->Stuff(db, object, types, isDefault);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
  }
  // A new rule or default typed and saved; the boxes' texts come back.
  static QString create(fBindMgr &w, const QString &name, const QString &text) {
    // Keys add to what the box holds, so an empty name keeps the one typed earlier. The kind
    // decides which of the two text boxes is visible and gets the text.
    QTest::keyClicks(w.tName(), name);
    if (w.IsDefault())
      QTest::keyClicks(w.tValue(), text);
    else
      QTest::keyClicks(w.tCondition(), text);
    // The recorder must exist before the click, because a message box would open while the click
    // is still being handled. An empty result means that no box came up.
    gui::Boxes boxes;
    QTest::mouseClick(w.cmd(1), Qt::LeftButton);
    return boxes.all();
  }
  // The point is in viewport coordinates, so clicks that use it go to the viewport and not to the
  // table itself.
  static QPoint centre(QTableWidget *g, int row, int col) { return g->visualRect(g->model()->index(row, col)).center(); }
  // The first matching row is returned, or -1 when there is none; empty cells are skipped.
  static int rowOf(QTableWidget *g, const QString &text, int col = 1) {
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, col) && g->item(r, col)->text() == text)
        return r;
    return -1;
  }
  static void clickCell(QTableWidget *g, int row, int col) {
    // The cell is scrolled into view before its centre is computed, since the position of a cell
    // changes with scrolling.
    g->scrollToItem(g->item(row, col));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, centre(g, row, col));
  }
  // The list is walked by keys from its first entry. The loop is bounded by the number of entries,
  // so a missing text ends in the assertion and not in an endless loop. A failed assertion leaves
  // this helper, but the calling test goes on.
  static void pickTable(fBind &w, const QString &text) {
    QComboBox *c = w.cboTbl();
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < c->count() && c->currentText() != text; ++i)
      QTest::keyClick(c, Qt::Key_Down);
    ASSERT_EQ(c->currentText(), text);
  }
  // A column moved across by a click on its row and Add or Remove.
  static void move(fBind &w, const QString &column, bool add) {
    // Adding takes the row from the unbound list and removing takes it from the bound one, so the
    // column must be in the source list when this is called.
    QTableWidget *g = w.Flex(add ? 1 : 2);
    const int r = rowOf(g, column);
    ASSERT_GE(r, 0) << column.toStdString();
    clickCell(g, r, 1);
    QTest::mouseClick(w.cmd(add ? 3 : 4), Qt::LeftButton);
  }
  static QString save(QWidget &w, QPushButton *button) {
    gui::Boxes boxes;
    QTest::mouseClick(button, Qt::LeftButton);
    return boxes.all();
  }
  static bool ticked(QTableWidget *g, int row, int col) { return FlexEdit::CellPicture(g, row, col) == FlexEdit::PicCheckTicked; }
  // A check cell of the types grid: a click on it, then Space.
  static void toggle(fBind &w, int row, int col) {
    // The click just makes the cell current and does not change the tick; the Space after it does,
    // so one call is one change.
    clickCell(w.Flex(0), row, col);
    QTest::keyClick(w.Flex(0), Qt::Key_Space);
  }
};

TEST_F(Bindings, RuleMadeInTheEditorAndBoundToAColumnRefusesBadValues) {
  makeDatabase(QStringLiteral("bnd1"), QStringLiteral("CREATE TABLE dbo.stock (id int NOT NULL, qty int NULL)"));
  auto w = openEditor(QStringLiteral("bnd1"), QString(), false);
  EXPECT_EQ(w->windowTitle(), "Rule properties [New Rule]");
  EXPECT_EQ(w->lblValue()->text(), mainMod::GetText(23));
  EXPECT_TRUE(w->tCondition()->isVisible());
  EXPECT_FALSE(w->tValue()->isVisible());
  EXPECT_EQ(w->tOwner()->text(), "Owner: [dbo]");
  EXPECT_TRUE(w->cmdOwner()->isVisible());
  // With both boxes empty there is nothing to save and no object to bind.
  EXPECT_FALSE(w->cmd(1)->isEnabled());
  EXPECT_FALSE(w->cmd(2)->isEnabled());
  EXPECT_FALSE(w->cmd(3)->isEnabled());
  QTest::keyClicks(w->tName(), QStringLiteral("positive"));
  EXPECT_FALSE(w->cmd(1)->isEnabled()); // no condition yet
  // The name is in the box already, so an empty one is passed and just the condition is typed.
  EXPECT_EQ(create(*w, QString(), QStringLiteral("@v > 0")), "");
  EXPECT_NE(objectId(QStringLiteral("bnd1"), QStringLiteral("dbo.positive")), 0);
  EXPECT_TRUE(w->Changed());
  // Once made, the rule can no longer be edited here: both boxes are locked, Save goes off,
  // binding comes on and the owner button disappears.
  EXPECT_TRUE(w->tName()->isReadOnly());
  EXPECT_TRUE(w->tCondition()->isReadOnly());
  EXPECT_FALSE(w->cmd(1)->isEnabled());
  EXPECT_TRUE(w->cmd(3)->isEnabled());
  EXPECT_FALSE(w->cmdOwner()->isVisible());
  EXPECT_EQ(w->windowTitle(), "Rule properties [positive]");

  // Bind Columns opens the binding window modally over the editor.
  bool shown = false;
  {
    // The handler is set up before the click on Bind Columns, because that click does not return
    // until the modal window has closed. The handler therefore does all the work in the window and
    // closes it as its last step.
    gui::ModalAnswer bind([&shown](QWidget *m) {
      auto *b = qobject_cast<fBind *>(m);
      ASSERT_TRUE(b);
      shown = true;
      EXPECT_EQ(b->windowTitle(), "Bind rule [dbo.positive] to Columns");
      EXPECT_TRUE(b->fra(1)->isVisible());
      EXPECT_FALSE(b->fra(0)->isVisible());
      pickTable(*b, QStringLiteral("[dbo].[stock]"));
      // No column is bound yet, so the bound list is empty and Remove has nothing to act on.
      EXPECT_EQ(b->Flex(2)->rowCount(), 0);
      EXPECT_FALSE(b->cmd(4)->isEnabled());
      move(*b, QStringLiteral("qty"), true);
      EXPECT_EQ(rowOf(b->Flex(2), QStringLiteral("qty")), 0);
      EXPECT_TRUE(b->cmd(1)->isEnabled());
      EXPECT_EQ(save(*b, b->cmd(1)), "");
      // Save goes off again when the pending change has been sent.
      EXPECT_FALSE(b->cmd(1)->isEnabled());
      QTest::mouseClick(b->cmd(0), Qt::LeftButton);
    });
    QTest::mouseClick(w->cmd(3), Qt::LeftButton);
    EXPECT_TRUE(bind.answered());
  }
  // An answered window could be of another kind; this flag is set after the cast to fBind has
  // succeeded.
  EXPECT_TRUE(shown);
  const qint32 rule = objectId(QStringLiteral("bnd1"), QStringLiteral("dbo.positive"));
  EXPECT_EQ(columnBinding(QStringLiteral("bnd1"), QStringLiteral("stock"), QStringLiteral("qty"), "domain"), rule);
  // The rule asks for a value above 0, so -5 is refused and 5 accepted. The update to -1 is
  // refused too and leaves the stored 5.
  EXPECT_NE(failure(QStringLiteral("bnd1"), QStringLiteral("INSERT dbo.stock VALUES (1, -5)")), 0);
  EXPECT_EQ(failure(QStringLiteral("bnd1"), QStringLiteral("INSERT dbo.stock VALUES (2, 5)")), 0);
  EXPECT_NE(failure(QStringLiteral("bnd1"), QStringLiteral("UPDATE dbo.stock SET qty = -1 WHERE id = 2")), 0);
  EXPECT_EQ(scalar(QStringLiteral("bnd1"), QStringLiteral("SELECT qty FROM dbo.stock WHERE id = 2")), 5);
  // The one row is the accepted one with id 2; the refused insert left none.
  EXPECT_EQ(scalar(QStringLiteral("bnd1"), QStringLiteral("SELECT COUNT(*) FROM dbo.stock")), 1);

  // Opened again, the rule shows read-only with its owner and no owner button.
  w.reset();
  // The object is asked for with its owner, but the name box shows the bare name.
  auto again = openEditor(QStringLiteral("bnd1"), QStringLiteral("dbo.positive"), false);
  EXPECT_TRUE(again->tName()->isReadOnly());
  EXPECT_EQ(again->tName()->text(), "positive");
  EXPECT_TRUE(again->tCondition()->toPlainText().contains(QStringLiteral("@v > 0")));
  EXPECT_FALSE(again->cmdOwner()->isVisible());
  EXPECT_TRUE(again->cmd(2)->isEnabled());
}

TEST_F(Bindings, DefaultBoundToColumnsSuppliesOmittedValuesAndUnbinds) {
  // The table has two columns that cannot take a default, the identity and the timestamp, and two
  // that can.
  makeDatabase(QStringLiteral("bnd2"), QStringLiteral("CREATE TABLE dbo.orders (id int IDENTITY(1,1), qty int NULL, "
                                                      "note varchar(20) NULL, stamp timestamp)"));
  auto w = openEditor(QStringLiteral("bnd2"), QString(), true);
  EXPECT_EQ(w->windowTitle(), "Default properties [New Default]");
  EXPECT_TRUE(w->tValue()->isVisible());
  EXPECT_FALSE(w->tCondition()->isVisible());
  EXPECT_EQ(create(*w, QStringLiteral("ten"), QStringLiteral("10")), "");
  const qint32 def = objectId(QStringLiteral("bnd2"), QStringLiteral("dbo.ten"));
  ASSERT_NE(def, 0);
  // After the save the box shows the statement's text, which ends in AS 10, and no longer the bare
  // value typed.
  EXPECT_TRUE(w->tValue()->text().endsWith(QStringLiteral("AS 10"))) << w->tValue()->text().toStdString();
  w.reset();

  auto b = openBinding(QStringLiteral("bnd2"), QStringLiteral("dbo.ten"), false, true);
  EXPECT_EQ(b->windowTitle(), "Bind default [dbo.ten] to Columns");
  EXPECT_EQ(b->fra(1)->title(), " Default:     dbo.ten ");
  pickTable(*b, QStringLiteral("[dbo].[orders]"));
  // Identity and timestamp columns are greyed and never move across.
  for (const char *c : {"id", "stamp"}) {
    // The beep count is a running total, so it is taken before each move and one more is expected
    // after it.
    const int beeps = mainMod::BeepCount();
    move(*b, QString::fromLatin1(c), true);
    EXPECT_EQ(mainMod::BeepCount(), beeps + 1) << c;
    EXPECT_EQ(rowOf(b->Flex(2), QString::fromLatin1(c)), -1) << c;
  }
  // The two refused moves left nothing pending, so Save is still off.
  EXPECT_FALSE(b->cmd(1)->isEnabled());
  // Back and forth before saving sends nothing for the column.
  move(*b, QStringLiteral("note"), true);
  move(*b, QStringLiteral("note"), false);
  // A typed key on the unbound list moves its current row.
  clickCell(b->Flex(1), rowOf(b->Flex(1), QStringLiteral("qty")), 1);
  QTest::keyClick(b->Flex(1), Qt::Key_A);
  EXPECT_EQ(rowOf(b->Flex(2), QStringLiteral("qty")), 0);
  EXPECT_EQ(save(*b, b->cmd(1)), "");
  EXPECT_EQ(columnBinding(QStringLiteral("bnd2"), QStringLiteral("orders"), QStringLiteral("qty"), "cdefault"), def);
  // The column note went across and back before the save, so its binding on the server is still 0.
  EXPECT_EQ(columnBinding(QStringLiteral("bnd2"), QStringLiteral("orders"), QStringLiteral("note"), "cdefault"), 0);
  // qty is left out of the insert, so the 10 read below comes from the bound default.
  run(QStringLiteral("bnd2"), QStringLiteral("INSERT dbo.orders (note) VALUES ('x')"));
  EXPECT_EQ(scalar(QStringLiteral("bnd2"), QStringLiteral("SELECT qty FROM dbo.orders")), 10);

  // Unbinding: the bound list loses it, the server too; new rows get NULL.
  move(*b, QStringLiteral("qty"), false);
  // qty was the sole bound column, so the bound list is empty and Remove goes off.
  EXPECT_FALSE(b->cmd(4)->isEnabled());
  EXPECT_EQ(save(*b, b->cmd(1)), "");
  EXPECT_EQ(columnBinding(QStringLiteral("bnd2"), QStringLiteral("orders"), QStringLiteral("qty"), "cdefault"), 0);
  run(QStringLiteral("bnd2"), QStringLiteral("INSERT dbo.orders (note) VALUES ('y')"));
  // The first row keeps its 10, because unbinding does not touch stored values; the one NULL
  // belongs to the row added afterwards.
  EXPECT_EQ(scalar(QStringLiteral("bnd2"), QStringLiteral("SELECT COUNT(*) FROM dbo.orders WHERE qty IS NULL")), 1);
}

TEST_F(Bindings, BindingToTypesWithAndWithoutFutureOnly) {
  // The table is created before any binding, so its columns are the existing ones that futureonly
  // should leave alone.
  makeDatabase(QStringLiteral("bnd3"), QStringLiteral("EXEC sp_addtype 'code_t', 'int', 'NULL'\n"
                                                      "EXEC sp_addtype 'qty_t', 'int', 'NULL'\n"
                                                      "CREATE TABLE dbo.item (c code_t NULL, q qty_t NULL)"));
  // CREATE RULE has to be alone in its batch, so it is sent apart from the set-up statements.
  run(QStringLiteral("bnd3"), QStringLiteral("CREATE RULE dbo.small AS @x < 100"));
  const qint32 rule = objectId(QStringLiteral("bnd3"), QStringLiteral("dbo.small"));
  auto b = openBinding(QStringLiteral("bnd3"), QStringLiteral("dbo.small"), true, false);
  EXPECT_EQ(b->windowTitle(), "Bind rule [dbo.small] to User-defined Data Types");
  QTableWidget *g = b->Flex(0);
  // Types are listed with owner and name in brackets. Column 2 holds the base type, column 3 the
  // Bind tick and column 4 the Future Only tick.
  const int code = rowOf(g, QStringLiteral("[dbo].[code_t]")), qty = rowOf(g, QStringLiteral("[dbo].[qty_t]"));
  ASSERT_GE(code, 0);
  ASSERT_GE(qty, 0);
  EXPECT_EQ(g->item(code, 2)->text(), "int");
  EXPECT_FALSE(ticked(g, code, 3));
  // Future Only on an unbound type ticks Bind too.
  toggle(*b, code, 4);
  EXPECT_TRUE(ticked(g, code, 3));
  EXPECT_TRUE(ticked(g, code, 4));
  // Bind alone (F2) on the other.
  clickCell(g, qty, 3);
  QTest::keyClick(g, Qt::Key_F2);
  EXPECT_TRUE(ticked(g, qty, 3));
  EXPECT_EQ(save(*b, b->cmd(1)), "");
  EXPECT_FALSE(b->cmd(1)->isEnabled());
  // Both types carry the rule whether or not futureonly was used; the difference shows in the
  // existing columns checked next.
  EXPECT_EQ(typeBinding(QStringLiteral("bnd3"), QStringLiteral("code_t"), "domain"), rule);
  EXPECT_EQ(typeBinding(QStringLiteral("bnd3"), QStringLiteral("qty_t"), "domain"), rule);
  // futureonly leaves the existing column alone; without it the column follows.
  EXPECT_EQ(columnBinding(QStringLiteral("bnd3"), QStringLiteral("item"), QStringLiteral("c"), "domain"), 0);
  EXPECT_EQ(columnBinding(QStringLiteral("bnd3"), QStringLiteral("item"), QStringLiteral("q"), "domain"), rule);
  // The values go to c and q in that order. The rule allows less than 100, so 500 passes in the
  // unbound c and is refused in the bound q.
  EXPECT_EQ(failure(QStringLiteral("bnd3"), QStringLiteral("INSERT dbo.item VALUES (500, 1)")), 0);
  EXPECT_NE(failure(QStringLiteral("bnd3"), QStringLiteral("INSERT dbo.item VALUES (1, 500)")), 0);
  // A table made later takes the type's rule either way.
  run(QStringLiteral("bnd3"), QStringLiteral("CREATE TABLE dbo.later (c code_t NULL)"));
  EXPECT_NE(failure(QStringLiteral("bnd3"), QStringLiteral("INSERT dbo.later VALUES (500)")), 0);

  // Opened again the bindings show; unticking Bind unbinds the type and its columns.
  b.reset();
  b = openBinding(QStringLiteral("bnd3"), QStringLiteral("dbo.small"), true, false);
  // The old grid was destroyed with its window, so the pointer must be taken again. The row
  // numbers still hold, as the list of types has not changed.
  g = b->Flex(0);
  EXPECT_TRUE(ticked(g, qty, 3));
  EXPECT_FALSE(ticked(g, qty, 4));
  // The double click is sent as press, double click and release, and must count as one change: the
  // ticked cell ends up unticked.
  QTest::mousePress(g->viewport(), Qt::LeftButton, {}, centre(g, qty, 3));
  QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, centre(g, qty, 3));
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, centre(g, qty, 3));
  EXPECT_FALSE(ticked(g, qty, 3));
  EXPECT_EQ(save(*b, b->cmd(1)), "");
  // The type and its existing column are both released, so the value 500 refused before is now
  // accepted for q.
  EXPECT_EQ(typeBinding(QStringLiteral("bnd3"), QStringLiteral("qty_t"), "domain"), 0);
  EXPECT_EQ(columnBinding(QStringLiteral("bnd3"), QStringLiteral("item"), QStringLiteral("q"), "domain"), 0);
  EXPECT_EQ(failure(QStringLiteral("bnd3"), QStringLiteral("INSERT dbo.item VALUES (1, 500)")), 0);
}

TEST_F(Bindings, RefusedInputsLeaveNothingHalfMade) {
  makeDatabase(QStringLiteral("bnd4"), QStringLiteral("CREATE TABLE dbo.t (a int NULL, b int NULL)"));
  run(QStringLiteral("bnd4"), QStringLiteral("CREATE RULE dbo.r AS @v > 0"));
  // A condition that does not parse: the server's message, nothing made, the text kept.
  {
    auto w = openEditor(QStringLiteral("bnd4"), QString(), false);
    const QString boxes = create(*w, QStringLiteral("broken"), QStringLiteral("@v >"));
    // The box begins with the program's own text, followed by a colon and the server's message.
    EXPECT_TRUE(boxes.startsWith(mainMod::GetText(1986) + QStringLiteral(": "))) << boxes.toStdString();
    EXPECT_EQ(objectId(QStringLiteral("bnd4"), QStringLiteral("dbo.broken")), 0);
    EXPECT_FALSE(w->tName()->isReadOnly());
    EXPECT_EQ(w->tCondition()->toPlainText(), "@v >");
    // After a refusal the boxes stay open for editing and Save stays on, so the text can be
    // corrected and tried again.
    EXPECT_TRUE(w->cmd(1)->isEnabled());
    EXPECT_FALSE(w->Changed());
  }
  // Blanks, brackets and quotes inside a name are refused as they are typed.
  {
    auto w = openEditor(QStringLiteral("bnd4"), QString(), true);
    const int beeps = mainMod::BeepCount();
    // Ten characters are typed; the blank, both brackets and both kinds of quote are dropped with
    // a beep each, which leaves abcde and five beeps.
    QTest::keyClicks(w->tName(), QStringLiteral("a b[c]'d\"e"));
    EXPECT_EQ(w->tName()->text(), "abcde");
    EXPECT_EQ(mainMod::BeepCount(), beeps + 5);
  }
  // A name pasted with a bracket is refused at Save.
  {
    auto w = openEditor(QStringLiteral("bnd4"), QString(), true);
    QApplication::clipboard()->setText(QStringLiteral("x]y"));
    // Pasting gets past the check made on typed keys, as the assertion below confirms, so the name
    // has to be checked again on Save.
    QTest::keyClick(w->tName(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(w->tName()->text(), "x]y");
    QTest::keyClicks(w->tValue(), QStringLiteral("1"));
    gui::Boxes boxes;
    QTest::mouseClick(w->cmd(1), Qt::LeftButton);
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("x]y"))) << boxes.all().toStdString();
    // No default of any name may exist yet, so this count must come before the next block creates
    // dbo.word.
    EXPECT_EQ(scalar(QStringLiteral("bnd4"), QStringLiteral("SELECT COUNT(*) FROM sysobjects WHERE xtype = 'D'")), 0);
  }
  // A default whose value does not fit the column: refused, nothing bound.
  {
    run(QStringLiteral("bnd4"), QStringLiteral("CREATE DEFAULT dbo.word AS 'abc'"));
    auto b = openBinding(QStringLiteral("bnd4"), QStringLiteral("dbo.word"), false, true);
    pickTable(*b, QStringLiteral("[dbo].[t]"));
    // Column a is an int, so the text 'abc' cannot serve as its default. The window accepts the
    // move, and the refusal comes on Save.
    move(*b, QStringLiteral("a"), true);
    const QString boxes = save(*b, b->cmd(1));
    EXPECT_TRUE(boxes.contains(QStringLiteral("abc"))) << boxes.toStdString();
    EXPECT_EQ(columnBinding(QStringLiteral("bnd4"), QStringLiteral("t"), QStringLiteral("a"), "cdefault"), 0);
    // The refused change is still pending, so Save stays on.
    EXPECT_TRUE(b->cmd(1)->isEnabled());
  }
  // A column gone since the list was read: the server's message, the item stays pending.
  {
    auto b = openBinding(QStringLiteral("bnd4"), QStringLiteral("dbo.r"), false, false);
    pickTable(*b, QStringLiteral("[dbo].[t]"));
    move(*b, QStringLiteral("a"), true);
    move(*b, QStringLiteral("b"), true);
    // The column is dropped after both moves are pending, so the window still lists b when Save
    // sends the bindings.
    run(QStringLiteral("bnd4"), QStringLiteral("ALTER TABLE dbo.t DROP COLUMN b"));
    const QString boxes = save(*b, b->cmd(1));
    EXPECT_TRUE(boxes.contains(QStringLiteral("15148"))) << boxes.toStdString();
    EXPECT_TRUE(b->cmd(1)->isEnabled());
    // Save is not all or nothing: the binding of a stands although b failed. WasBound follows what
    // the server accepted, so b remains to be saved.
    EXPECT_TRUE(b->Items()[0].WasBound);
    EXPECT_FALSE(b->Items()[1].WasBound);
  }
}

TEST_F(Bindings, EscEnterAndCloseWhileIdle) {
  makeDatabase(QStringLiteral("bnd5"), QStringLiteral("CREATE RULE dbo.r AS @v > 0"));
  schematest::HearingHost recorder;
  // The recorder takes the place of the current host for this test. The old host is kept so that
  // it can be put back before the recorder, a local object, goes out of scope.
  host::Host *before = host::setCurrent(&recorder);
  // Enter with nothing to save does nothing; Esc closes; no folder is read again for a new unsaved one.
  {
    auto w = openEditor(QStringLiteral("bnd5"), QString(), false);
    QTest::keyClick(w->tName(), Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w->tName(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    // The one rule is the dbo.r from the set-up; Enter on the empty editor added none.
    EXPECT_EQ(scalar(QStringLiteral("bnd5"), QStringLiteral("SELECT COUNT(*) FROM sysobjects WHERE xtype = 'R'")), 1);
    EXPECT_TRUE(recorder.heard.isEmpty()) << recorder.heard.join(QLatin1Char(',')).toStdString();
  }
  // Enter in the condition saves once Save is on.
  {
    auto w = openEditor(QStringLiteral("bnd5"), QString(), false);
    QTest::keyClicks(w->tName(), QStringLiteral("r2"));
    QTest::keyClicks(w->tCondition(), QStringLiteral("@v < 9"));
    // The recorder of boxes is in place before Enter is pressed, as the save happens while that
    // key is handled.
    gui::Boxes boxes;
    QTest::keyClick(w->tCondition(), Qt::Key_Return);
    EXPECT_EQ(boxes.all(), "");
    EXPECT_NE(objectId(QStringLiteral("bnd5"), QStringLiteral("dbo.r2")), 0);
    gui::PressCloseBox(w.get());
    EXPECT_FALSE(w->isVisible());
    // One save gives one announcement with database, kind and name, the name without its owner.
    // The whole list is compared, so a second announcement would fail the test.
    EXPECT_EQ(recorder.heard, QStringList{QStringLiteral("bnd5|%1|r2").arg(int(host::Objects::Rules))});
  }
  // The binding window: Enter with nothing changed sends nothing, Esc closes.
  {
    // The window is opened for types, so Flex(0) is the visible grid and the one that gets the
    // keys.
    auto b = openBinding(QStringLiteral("bnd5"), QStringLiteral("dbo.r"), true, false);
    gui::Boxes boxes;
    QTest::keyClick(b->Flex(0), Qt::Key_Return);
    EXPECT_TRUE(b->isVisible());
    QTest::keyClick(b->Flex(0), Qt::Key_Escape);
    EXPECT_FALSE(b->isVisible());
    // Neither Enter nor Esc brought up a question or a message.
    EXPECT_EQ(boxes.all(), "");
  }
  host::setCurrent(before);
}

// The owner button offers the database's possible owners; the one chosen owns the new rule.
TEST_F(Bindings, OwnerChosenForANewRule) {
  // A closing bracket is doubled inside brackets, so the table is really called Odd]Tab; its
  // column is called it's.
  makeDatabase(QStringLiteral("bnd7"), QStringLiteral("CREATE TABLE dbo.[Odd]]Tab] ([it's] int NULL)"));
  // The order is fixed: the login belongs to the server and must exist before the database user,
  // and the user before its role membership.
  mainMod::gSQLServer->ExecuteImmediate("EXEC sp_addlogin 'ann', 'pw'"_sql);
  run(QStringLiteral("bnd7"), QStringLiteral("EXEC sp_adduser 'ann'"));
  run(QStringLiteral("bnd7"), QStringLiteral("EXEC sp_addrolemember 'db_ddladmin', 'ann'"));
  auto w = openEditor(QStringLiteral("bnd7"), QString(), false);
  QTest::keyClicks(w->tName(), QStringLiteral("annrule"));
  bool chose = false;
  {
    // The answer is prepared before the click, which does not return while the list is open. The
    // helper confirms even when the owner is not listed, so chose tells whether the row was really
    // there.
    gui::ModalAnswer pick(schematest::choosingOwner(QStringLiteral("ann"), &chose));
    QTest::mouseClick(w->cmdOwner(), Qt::LeftButton);
    EXPECT_TRUE(pick.answered());
  }
  ASSERT_TRUE(chose);
  EXPECT_EQ(w->tOwner()->text(), "Owner: [ann]");
  EXPECT_EQ(w->tOwner()->toolTip(), "ann");
  EXPECT_EQ(create(*w, QString(), QStringLiteral("@v <> 0")), "");
  // The name with its owner proves that the rule was made under ann and not under dbo.
  EXPECT_NE(objectId(QStringLiteral("bnd7"), QStringLiteral("ann.annrule")), 0);
  EXPECT_EQ(w->ObjectOwner(), "ann");

  // Bound to a column whose table and name need quoting.
  auto b = openBinding(QStringLiteral("bnd7"), QStringLiteral("ann.annrule"), false, false);
  pickTable(*b, QStringLiteral("[dbo].[Odd]]Tab]"));
  move(*b, QStringLiteral("it's"), true);
  EXPECT_EQ(save(*b, b->cmd(1)), "");
  // The two names are quoted in different ways: the table is an identifier with its bracket
  // doubled, the column part of a string literal with its quote doubled.
  EXPECT_EQ(columnBinding(QStringLiteral("bnd7"), QStringLiteral("dbo.[Odd]]Tab]"), QStringLiteral("it''s"), "domain"),
            objectId(QStringLiteral("bnd7"), QStringLiteral("ann.annrule")));
  // The rule refuses 0, so the failed insert shows that the binding reached the oddly named
  // column.
  EXPECT_NE(failure(QStringLiteral("bnd7"), QStringLiteral("INSERT dbo.[Odd]]Tab] VALUES (0)")), 0);
}

TEST_F(Bindings, CommandsOpenTheEditors) {
  makeDatabase(QStringLiteral("bnd6"), QStringLiteral("CREATE DEFAULT dbo.d AS 1"));
  // The command table is shared by the whole program. It is emptied first, so that the entries
  // found below come from the registration, and again at the end so that none are left for other
  // tests.
  host::CommandTable::get().clear();
  schema::RegisterTypeCommands();
  for (auto [kind, command] : {std::pair{1900, 1}, {1900, 8}, {1800, 1}, {1800, 8}, {1000, 1}, {1000, 8}})
    EXPECT_TRUE(host::CommandTable::get().has(kind, command)) << kind << "/" << command;
  // Kind 1800 is the default editor and 1900 the rule editor; command 8 opens an existing object
  // and command 1 a new one.
  ASSERT_TRUE(host::current()->open(1800, 8, QStringLiteral("bnd6"), {QStringLiteral("dbo.d")}));
  // open() reports success but hands back no window, so the visible editor is looked for among the
  // top-level windows.
  fBindMgr *shown = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *m = qobject_cast<fBindMgr *>(w); m && m->isVisible())
      shown = m;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->windowTitle(), "Default properties [d]");
  EXPECT_TRUE(shown->tValue()->text().endsWith(QStringLiteral("AS 1"))) << shown->tValue()->text().toStdString();
  EXPECT_EQ(shown->tOwner()->text(), "Owner: [dbo]");
  EXPECT_FALSE(shown->cmdOwner()->isVisible());
  // The window opened by a command is not owned by the test and destroys itself after closing. The
  // guarded pointer turns null when that happens, and the wait allows for it to happen later than
  // the click.
  QPointer<fBindMgr> gone(shown);
  QTest::mouseClick(shown->cmd(0), Qt::LeftButton);
  EXPECT_TRUE(gui::waitFor([&] { return gone.isNull(); }));
  // Esc ends a window of its own too.
  ASSERT_TRUE(host::current()->open(1900, 1, QStringLiteral("bnd6"), {}));
  QPointer<fBindMgr> fresh;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *m = qobject_cast<fBindMgr *>(w); m && m->isVisible())
      fresh = m;
  // The first editor is already gone, so the visible one found here is the window for the new
  // rule.
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->windowTitle(), "Rule properties [New Rule]");
  QTest::keyClick(fresh->tName(), Qt::Key_Escape);
  EXPECT_TRUE(gui::waitFor([&] { return fresh.isNull(); }));
  host::CommandTable::get().clear();
}

} // namespace
