// The view designer against septima-server, driven by clicks and keys: a view
// drawn over three joined tables, run, saved and opened again with the same
// diagram and grid; views it cannot draw open as SQL alone and are not
// written again unchanged; server errors keep the design; an existing name
// is replaced only when the user says so; the SQL saved to a file.

#include "ServerFixture.h"
#include "CommandTable.h"
#include "CriteriaGrid.h"
#include "QueryCommands.h"
#include "WindowHost.h"
#include "DiagramPane.h"
#include "GuiWait.h"
#include "SelectComposer.h"
#include "TableBox.h"
#include "WindowWatch.h"
#include "fJoin.h"
#include "fLista.h"
#include "fQB.h"
#include "gServer.h"
#include "mainMod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;
using namespace query;

// An empty type of its own gives the suite template a separate instantiation, so any static state
// of that template is not shared with a suite using another tag.
struct DesignerTag {};

// The helpers act on the real widgets, and tests then compare the window's design, its SQL text
// and the server. The numbers passed to click are toolbar commands: 3 saves, 4 opens the
// properties, 11 runs, 12 verifies, 13 switches grouping, 16 shows or hides the picker and 17
// arranges the boxes.
class ViewDesigner : public e2e::ServerSuite<DesignerTag> {
protected:
  // This static method hides the one of the base class, which must therefore be called by name
  // first, before server() is used. The tables are made once and shared, so a test must leave
  // their rows alone.
  static void SetUpTestSuite() {
    e2e::ServerSuite<DesignerTag>::SetUpTestSuite();
    auto s = server().connect();
    db() = demoDatabase(*s);
    auto d = s->Databases().Item(db());
    // Later tests count on these rows. Customers 1 and 3 are in Italy; order 10 has two lines and
    // each other order has one; the quantity 4 of order 12 sits just outside the condition "> 4".
    // Changing a row changes the expected counts further down.
    d->ExecuteImmediate(
        "CREATE TABLE dbo.dsg_customers (id int PRIMARY KEY, name varchar(30), country varchar(20))\n"
        "CREATE TABLE dbo.dsg_orders (id int PRIMARY KEY, customer int, placed datetime)\n"
        "CREATE TABLE dbo.dsg_lines (order_id int, line int, qty int, PRIMARY KEY (order_id, line))\n"
        "INSERT dbo.dsg_customers VALUES (1, 'Rossi', 'Italy')\n"
        "INSERT dbo.dsg_customers VALUES (2, 'Smith', 'UK')\n"
        "INSERT dbo.dsg_customers VALUES (3, 'Bianchi', 'Italy')\n"
        "INSERT dbo.dsg_orders VALUES (10, 1, '20260101')\n"
        "INSERT dbo.dsg_orders VALUES (11, 2, '20260102')\n"
        "INSERT dbo.dsg_orders VALUES (12, 3, '20260103')\n"
        "INSERT dbo.dsg_orders VALUES (13, 1, '20260104')\n"
        "INSERT dbo.dsg_lines VALUES (10, 1, 5)\n"
        "INSERT dbo.dsg_lines VALUES (10, 2, 7)\n"
        "INSERT dbo.dsg_lines VALUES (11, 1, 1)\n"
        "INSERT dbo.dsg_lines VALUES (12, 1, 4)\n"
        "INSERT dbo.dsg_lines VALUES (13, 1, 9)\n"_sql);
  }
  // Returns a reference to a local static, so the set-up can assign the name once and each test
  // reads the same value.
  static QString &db() {
    static QString d;
    return d;
  }
  void SetUp() override {
    e2e::ServerSuite<DesignerTag>::SetUp();
    // Each test gets a connection of its own in the global, which the helpers below use. Session
    // settings left by one test do not reach the next.
    gSQLServer = server().connect();
  }
  void TearDown() override {
    // The windows go before the connection is dropped, because closing one may still need it. The
    // guarded pointers turn null when a test has already closed and destroyed its window, so
    // nothing is deleted twice.
    for (QPointer<fQB> &w : windows)
      if (w) {
        w->close();
        delete w.data();
      }
    gSQLServer.reset();
  }
  void exec(const tds::Sql &sql) { gSQLServer->Databases().Item(db())->ExecuteImmediate(sql); }
  // USE is sent in the same batch because the session may be standing in another database. It
  // stays in the demo database afterwards.
  QVariant scalar(const tds::Sql &sql) {
    return gSQLServer->core()->scalar("USE "_sql + tds::quoteName(db()) + " "_sql + sql);
  }
  int viewCount(const char *name) {
    // Counts by name whatever the owner, so two views of the same name under different owners
    // would give 2.
    return scalar("SELECT COUNT(*) FROM sysobjects WHERE type = 'V' AND name = "_sql +
                  tds::quoteLiteral(QLatin1String(name)))
        .toInt();
  }
  QString viewText(const char *name) {
    // syscomments splits a long definition over several rows and scalar takes a single value, so
    // this suits the short views made here and not a text longer than one such row.
    return scalar("SELECT c.text FROM syscomments c JOIN sysobjects o ON o.id = c.id WHERE o.name = "_sql +
                  tds::quoteLiteral(QLatin1String(name)))
        .toString();
  }
  // The rows of a statement as lines of tab-separated values.
  QStringList rowsOf(const QString &select) {
    auto r = gSQLServer->Databases().Item(db())->ExecuteWithResults(tds::Sql::fromUserBatch(select));
    QStringList out;
    for (int i = 1; i <= r->Rows(); ++i) {
      QStringList cells;
      // A NULL becomes an empty string and can no longer be told from an empty value in the
      // comparison.
      for (int c = 1; c <= r->Columns(); ++c)
        cells << (r->IsNull(i, c) ? QString() : r->GetColumnString(i, c));
      out << cells.join(QLatin1Char('\t'));
    }
    return out;
  }
  static QStringList gridRows(QTableWidget *t) {
    QStringList out;
    for (int i = 0; i < t->rowCount(); ++i) {
      QStringList cells;
      for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(i, c) ? t->item(i, c)->text() : QString());
      out << cells.join(QLatin1Char('\t'));
    }
    return out;
  }

  // For a design that starts empty under the given name; stored views go through OpenView instead.
  // The window is listed before anything else is done with it, so TearDown removes it even when a
  // later step fails.
  fQB *open(const QString &view) {
    auto *w = new fQB();
    windows << w;
    w->DBStuff(db(), view);
    show(w);
    return w;
  }
  static void show(fQB *w) {
    w->show();
    w->activateWindow();
    // Typed keys and focus depend on an active window, so the helper waits for it before the test
    // goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
  }
  void click(fQB *w, int button) {
    QWidget *b = w->buttonWidget(button);
    // A failed ASSERT ends this helper and not the test, which runs on without the click having
    // happened.
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // The picker opened from the toolbar, the object chosen and added.
  void addFromPicker(fQB *w, const QString &object, int tab = 0) {
    // Command 16 is a toggle, so clicking it while the picker is open would hide it. The picker
    // stays open after adding, which lets calls follow one another.
    if (!w->picker()->isVisible())
      click(w, 16);
    TblView *p = w->picker();
    ASSERT_TRUE(p->isVisible());
    QTest::mouseClick(p->tStrip(), Qt::LeftButton, {}, p->tStrip()->tabRect(tab).center());
    QListWidget *list = p->lst(tab);
    // Exact matching must give a single entry, so a name that merely begins with the wanted one is
    // not picked.
    const auto found = list->findItems(object, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << object.toStdString();
    // An entry outside the visible part has a rectangle outside the viewport, and a click there
    // would miss. The click goes to the viewport because that is the widget that receives an item
    // view's mouse events.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    QTest::mouseClick(p->cmd(0), Qt::LeftButton);
  }
  // A column ticked in a box: clicked, then Space.
  void tick(fQB *w, qint16 box, const char *column) {
    TableBox *b = w->diagram()->Box(box);
    ASSERT_NE(b, nullptr);
    const int i = b->indexOf(QString::fromUtf8(column));
    ASSERT_GE(i, 0) << column;
    QListWidget *l = b->list();
    l->scrollToItem(l->item(i));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(i)).center());
    // The click makes the column current and Space then switches its mark, so calling this for a
    // ticked column takes the tick away.
    QTest::keyClick(l, Qt::Key_Space);
  }
  // A join: the related box's column dragged with the right button onto the base box's.
  void drag(fQB *w, qint16 from, const char *fromColumn, qint16 to, const char *toColumn) {
    // from is the related box and to the base box: dragging from box 3 onto box 2 leaves box 2 as
    // the base of the join.
    TableBox *a = w->diagram()->Box(from), *b = w->diagram()->Box(to);
    QListWidget *la = a->list(), *lb = b->list();
    QListWidgetItem *ia = la->item(a->indexOf(QString::fromUtf8(fromColumn)));
    QListWidgetItem *ib = lb->item(b->indexOf(QString::fromUtf8(toColumn)));
    ASSERT_TRUE(ia && ib);
    // Both lists are scrolled before either rectangle is read, since scrolling moves the items.
    la->scrollToItem(ia);
    lb->scrollToItem(ib);
    const QPoint start = la->visualItemRect(ia).center();
    // While a button is held, the widget that was pressed keeps the mouse. The release therefore
    // goes to the source list, with the drop point converted through screen coordinates into its
    // own, where it lies outside the list.
    const QPoint drop = la->viewport()->mapFromGlobal(lb->viewport()->mapToGlobal(lb->visualItemRect(ib).center()));
    QTest::mousePress(la->viewport(), Qt::RightButton, {}, start);
    QTest::mouseRelease(la->viewport(), Qt::RightButton, {}, drop);
  }
  // Text typed into a cell of the criteria grid, Enter to commit.
  void typeCell(fQB *w, int row, int col, const QString &text) {
    CriteriaGrid *g = w->grid();
    g->setFocus();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, col)).center());
    QTest::keyClick(g, Qt::Key_F2);
    QWidget *editor = nullptr;
    // A closed editor is destroyed later by the event loop, so one from an earlier edit may still
    // be among the children. Being visible marks the current one.
    for (QLineEdit *e : g->findChildren<QLineEdit *>(QStringLiteral("tFlex")))
      if (e->isVisible())
        editor = e;
    ASSERT_TRUE(qobject_cast<QLineEdit *>(editor)) << (editor ? editor->objectName().toStdString() : "none");
    // Selecting everything first makes the typed text replace what the cell held instead of adding
    // to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The grid commits on its next turn of the event loop.
    EXPECT_TRUE(gui::waitFor([g] { return !g->isEditing(); }));
  }
  // Finds the first row with that column in whatever box, so it fits columns ticked in a single
  // box. Tests ask again before each edit because rows move as columns are ticked; a missing
  // column gives -1.
  int rowOf(fQB *w, const char *column) {
    const auto &rows = w->design().rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].Column == QString::fromUtf8(column))
        return int(i);
    return -1;
  }

  QList<QPointer<fQB>> windows;
};

TEST_F(ViewDesigner, ThreeJoinedTablesRunSavedAndOpenedAgainAlike) {
  fQB *w = open(QStringLiteral("dsg_view"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_customers]"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_orders]"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_lines]"));
  ASSERT_EQ(w->design().tables.size(), 3u);
  click(w, 16);  // the picker hides
  EXPECT_FALSE(w->picker()->isVisible());
  click(w, 17);  // arranged side by side
  // Orders' customer onto customers' id; lines' order_id onto orders' id,
  // made a LEFT OUTER join from its icon's menu.
  drag(w, 2, "customer", 1, "id");
  drag(w, 3, "order_id", 2, "id");
  ASSERT_EQ(w->design().joins.size(), 2u);
  {
    // Both handlers are set before the signal is sent, because the menu and then the dialog block
    // until they are answered. The menu entry chosen opens the dialog, so the two answers run
    // nested.
    gui::onNextModal([](QWidget *m) {
      auto *d = qobject_cast<fJoin *>(m);
      ASSERT_NE(d, nullptr);
      // Box 0 is the base side, orders. Ticking it keeps orders that have no lines, which turns
      // the inner join into a left one.
      QTest::keyClick(d->chkJoin(0), Qt::Key_Space);
      EXPECT_EQ(d->joinType(), JoinLeft);
      QTest::mouseClick(d->cmd(1), Qt::LeftButton);
    });
    gui::onNextPopup([](QMenu *menu) { menu->setActiveAction(menu->actions().at(2)); QTest::keyClick(menu, Qt::Key_Return); });
    QToolButton *icon = w->diagram()->JoinIcon(2);
    ASSERT_NE(icon, nullptr);
    // The signal is sent directly in place of a right click on the icon, and it returns after the
    // menu and dialog are finished.
    emit icon->customContextMenuRequested(QPoint(2, 2));
  }
  EXPECT_EQ(w->design().joins[1].JoinType, JoinLeft);
  EXPECT_EQ(w->design().joins[1].BaseTbl, QStringLiteral("[dbo].[dsg_orders]"));
  tick(w, 1, "name");
  tick(w, 1, "country");
  tick(w, 2, "id");
  tick(w, 3, "qty");
  ASSERT_EQ(w->design().RowCount(), 4);
  EXPECT_EQ(w->design().rows[2].BoxIndex, 2);  // orders.id after customers' columns
  typeCell(w, rowOf(w, "country"), CriteriaGrid::ColCriteria, QStringLiteral("= 'Italy'"));
  typeCell(w, rowOf(w, "qty"), CriteriaGrid::ColCriteria, QStringLiteral("> 4"));
  typeCell(w, rowOf(w, "qty"), CriteriaGrid::ColOr, QStringLiteral("IS NULL"));
  EXPECT_EQ(w->design().rows[size_t(rowOf(w, "country"))].Criteria, QStringLiteral("= 'Italy'"));
  const QString composed = w->tSql()->toPlainText();
  EXPECT_TRUE(composed.contains(QStringLiteral("LEFT OUTER JOIN"))) << composed.toStdString();
  // The text pane hands back its lines with "\n", while the composer writes "\r\n", so one side is
  // converted before comparing.
  EXPECT_EQ(composed, ComposeSelect(w->design()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

  click(w, 11);  // Run
  ASSERT_TRUE(gui::waitFor([&] { return w->result()->columnCount() == 4; }));
  const QStringList expected = rowsOf(composed);
  // Italy leaves orders 10, 12 and 13 with quantities 5 and 7, 4, and 9. The condition "> 4" drops
  // the 4, and no joined quantity is NULL, so three rows remain: 5, 7 and 9.
  EXPECT_EQ(expected.size(), 3) << expected.join(QLatin1Char('|')).toStdString() << composed.toStdString();
  EXPECT_EQ(gridRows(w->result()), expected);

  click(w, 3);  // Save view
  ASSERT_EQ(viewCount("dsg_view"), 1);
  EXPECT_TRUE(w->saved());
  // Unchanged: saving again writes nothing.
  const QString stored = viewText("dsg_view");
  click(w, 3);
  EXPECT_EQ(viewText("dsg_view"), stored);

  // Opened again: the same boxes, joins, rows and text, and the same rows.
  auto *again = new fQB();
  windows << again;
  // The second window is filled from the stored text alone, so what matches below has survived the
  // writing and reading of the view and was not carried over from the first window.
  ASSERT_TRUE(again->OpenView(db(), QStringLiteral("dbo.dsg_view")));
  show(again);
  EXPECT_FALSE(again->sqlOnly()) << again->notice()->text().toStdString();
  ASSERT_EQ(again->design().tables.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(again->design().tables[i].sName, w->design().tables[i].sName);
    EXPECT_TRUE(again->diagram()->Box(again->design().tables[i].iControl)->isVisible());
  }
  QStringList drawn, read;
  for (const clsJoin &j : w->design().joins)
    drawn << JoinText(j);
  for (const clsJoin &j : again->design().joins)
    read << JoinText(j);
  // The lists are not sorted here: these two joins must come back in the order in which they were
  // drawn.
  EXPECT_EQ(read, drawn);
  // Compares the rows whole, so the box numbers, criteria and the closing empty row have to agree
  // along with the columns.
  EXPECT_EQ(again->design().rows, w->design().rows);
  EXPECT_EQ(again->tSql()->toPlainText().toStdString(), composed.toStdString());
  // The boxes show the ticks of the rows.
  EXPECT_TRUE(again->diagram()->Box(3)->isChecked(again->diagram()->Box(3)->indexOf(QStringLiteral("qty"))));
  EXPECT_EQ(again->grid()->item(rowOf(again, "qty"), CriteriaGrid::ColOr)->text(), QStringLiteral("IS NULL"));
  click(again, 11);
  ASSERT_TRUE(gui::waitFor([&] { return again->result()->columnCount() == 4; }));
  EXPECT_EQ(gridRows(again->result()), expected);
  // Selecting from the view itself shows that the server stored the same query the window ran,
  // conditions included.
  EXPECT_EQ(rowsOf(QStringLiteral("SELECT * FROM dbo.dsg_view")), expected);
  // Opened and saved unchanged: the view's text stays as it was.
  click(again, 3);
  EXPECT_EQ(viewText("dsg_view"), stored);
}

TEST_F(ViewDesigner, ViewsItCannotDrawOpenAsSqlAloneAndStayUnwritten) {
  exec("CREATE VIEW dbo.dsg_union AS SELECT id FROM dbo.dsg_orders UNION SELECT id FROM dbo.dsg_customers"_sql);
  exec("CREATE VIEW dbo.dsg_sub AS SELECT id FROM dbo.dsg_orders WHERE customer IN (SELECT id FROM dbo.dsg_customers)"_sql);
  // One view has a UNION and the other a subquery in its condition, two forms the reader refuses
  // for different reasons. Both must end in the same state: text shown, no boxes.
  for (const char *name : {"dsg_union", "dsg_sub"}) {
    const QString before = viewText(name);
    auto *w = new fQB();
    windows << w;
    ASSERT_TRUE(w->OpenView(db(), QStringLiteral("dbo.") + QString::fromUtf8(name)));
    show(w);
    EXPECT_TRUE(w->sqlOnly()) << name;
    EXPECT_TRUE(w->notice()->isVisible());
    EXPECT_TRUE(w->notice()->text().contains(QStringLiteral("cannot be shown as a diagram")));
    EXPECT_TRUE(w->tSql()->toPlainText().contains(QStringLiteral("SELECT id FROM dbo.dsg_orders")));
    EXPECT_TRUE(w->design().tables.empty());
    click(w, 3);  // unchanged: nothing is sent
    EXPECT_EQ(viewText(name), before) << name;
    // Grouping and the picker do nothing to a text the designer does not own.
    EXPECT_FALSE(w->button(13)->isEnabled());
    // Changed by hand, it is saved as typed.
    w->tSql()->setFocus();
    // The cursor is moved to the end first, or the words could be typed in front of the statement.
    // A trailing SQL comment alters the text without altering what the view returns.
    QTest::keyClick(w->tSql(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w->tSql(), QStringLiteral(" -- checked"));
    // No answer is prepared for a question here: the window was opened from this view, so writing
    // it back is not a clash of names.
    click(w, 3);
    EXPECT_TRUE(viewText(name).contains(QStringLiteral("-- checked"))) << viewText(name).toStdString();
  }
}

TEST_F(ViewDesigner, ServerErrorsKeepTheDesignAndAnExistingNameAsksFirst) {
  fQB *w = open(QStringLiteral("dsg_taken"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_customers]"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_orders]"));
  click(w, 17);
  // A join on columns whose types do not compare, and a criterion that does not parse.
  drag(w, 2, "placed", 1, "name");
  tick(w, 1, "name");
  // The doubled operator and the unclosed quote make the statement fail on the server, while the
  // grid takes the text as it is.
  typeCell(w, rowOf(w, "name"), CriteriaGrid::ColCriteria, QStringLiteral("= = 'x"));
  // Copies are taken because the window's design goes on living. They are compared after the
  // errors to show that no command changed the rows or the text.
  const std::vector<QueryDesignRow> rows = w->design().rows;
  const QString text = w->tSql()->toPlainText();
  {
    gui::Boxes boxes;
    click(w, 12);  // Verify
    click(w, 11);  // Run
    click(w, 3);   // Save
    // Each of the three commands has to report its own error, in the order clicked: entry 0 is
    // from Verify and entry 2 from Save. Text 685 is the message for a statement that verifies, as
    // the mended design shows further down.
    ASSERT_TRUE(gui::waitFor([&] { return boxes.count == 3; })) << boxes.all().toStdString();
    EXPECT_FALSE(boxes.texts[0].contains(mainMod::GetText(685))) << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[2].startsWith(mainMod::GetText(1986) + QStringLiteral(": "))) << boxes.all().toStdString();
  }
  EXPECT_EQ(viewCount("dsg_taken"), 0);
  EXPECT_FALSE(w->saved());
  EXPECT_EQ(w->design().rows, rows);
  EXPECT_EQ(w->tSql()->toPlainText(), text);
  EXPECT_EQ(w->design().joins.size(), 1u);

  // Mended: the criterion fixed, the join dropped from its icon's menu.
  typeCell(w, rowOf(w, "name"), CriteriaGrid::ColCriteria, QStringLiteral("LIKE 'R%'"));
  // Entry 0 of the icon's menu drops the join. No dialog follows it, so a popup handler is enough.
  gui::onNextPopup([](QMenu *menu) { menu->setActiveAction(menu->actions().at(0)); QTest::keyClick(menu, Qt::Key_Return); });
  emit w->diagram()->JoinIcon(1)->customContextMenuRequested(QPoint(2, 2));
  EXPECT_TRUE(w->design().joins.empty());
  {
    // A fresh collector starts again from zero, so the count of one belongs to this Verify alone.
    gui::Boxes boxes;
    click(w, 12);
    ASSERT_TRUE(gui::waitFor([&] { return boxes.count == 1; }));
    EXPECT_EQ(boxes.texts[0], mainMod::GetText(685));
  }
  // The name is taken meanwhile: No keeps the other view, Yes replaces it.
  exec("CREATE VIEW dbo.dsg_taken AS SELECT 1 AS one"_sql);
  {
    gui::ModalAnswer no(gui::pressing(QMessageBox::No));
    click(w, 3);
    // The object name of the box shows that the question about replacing was asked, and not some
    // other message.
    EXPECT_EQ(no.name(), QStringLiteral("confirmReplace"));
  }
  EXPECT_TRUE(viewText("dsg_taken").contains(QStringLiteral("SELECT 1 AS one")));
  EXPECT_FALSE(w->saved());
  {
    gui::ModalAnswer yes(gui::pressing(QMessageBox::Yes));
    click(w, 3);
    EXPECT_TRUE(yes.answered());
  }
  EXPECT_TRUE(w->saved());
  // Rossi against each of the four orders, the join having gone.
  EXPECT_EQ(rowsOf(QStringLiteral("SELECT * FROM dbo.dsg_taken")).size(), 4);
}

TEST_F(ViewDesigner, EncryptedViewsKeepTheirTextAndTopDistinctRun) {
  fQB *w = open(QStringLiteral("dsg_secret"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_customers]"));
  tick(w, 1, "country");
  // The handler is set before command 4 is clicked, because that click does not return until the
  // properties dialog has closed.
  gui::onNextModal([](QWidget *m) {
    auto *d = qobject_cast<fJoin *>(m);
    ASSERT_NE(d, nullptr);
    QTest::keyClick(d->chkProp(0), Qt::Key_Space);  // DISTINCT
    QTest::keyClick(d->chkProp(1), Qt::Key_Space);  // encryption
    d->tTop()->selectAll();
    QTest::keyClicks(d->tTop(), QStringLiteral("5"));
    QTest::mouseClick(d->cmd(1), Qt::LeftButton);
  });
  click(w, 4);
  EXPECT_TRUE(w->tSql()->toPlainText().startsWith(QStringLiteral("SELECT DISTINCT TOP 5 ")));
  click(w, 3);
  ASSERT_EQ(viewCount("dsg_secret"), 1);
  // The three customers live in two countries, so DISTINCT gives 2 rows and TOP 5 has nothing to
  // cut. Without DISTINCT there would be 3.
  EXPECT_EQ(rowsOf(QStringLiteral("SELECT * FROM dbo.dsg_secret")).size(), 2);
  // The server keeps the text unreadable.
  EXPECT_FALSE(viewText("dsg_secret").contains(QStringLiteral("SELECT"))) << viewText("dsg_secret").toStdString();
  auto *again = new fQB();
  windows << again;
  ASSERT_TRUE(again->OpenView(db(), QStringLiteral("dbo.dsg_secret")));
  // With no readable text there is nothing to draw, so the window falls back to its SQL-only state
  // and says why.
  EXPECT_TRUE(again->sqlOnly());
  EXPECT_TRUE(again->notice()->text().contains(QStringLiteral("encrypted")));
}

TEST_F(ViewDesigner, SaveQueryChangesTheFileNameOnlyAndAsksBeforeReplacing) {
  struct Case {
    // Only what follows the last point of the file name is replaced. Points in folder names stay,
    // and v.1.sql keeps its inner one to become v.1.Sql; a name without a point gets the ending
    // added.
    const char *chosen, *written;
  } cases[] = {{"/a.b/c/view.txt", "/a.b/c/view.Sql"},
               {"/a.b/c/view", "/a.b/c/view.Sql"},
               {"/x.y/v.1.sql", "/x.y/v.1.Sql"},
               {"rel.dir/name", "rel.dir/name.Sql"}};
  for (const Case &c : cases)
    EXPECT_EQ(fQB::SqlFilePath(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.written)) << c.chosen;

  QTemporaryDir dir;
  // The folder has a point in its name on purpose. Cutting the whole path at a point would write
  // my.Sql beside the folder, which the last check of this test rules out.
  const QString folder = dir.filePath(QStringLiteral("my.queries"));
  QDir().mkpath(folder);
  const QString existing = folder + QStringLiteral("/q.Sql");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  fQB *w = open(QStringLiteral("dsg_file"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_orders]"));
  tick(w, 1, "id");
  // Runs one complete save and returns the object names of the dialogs met on the way. The signal
  // blocks until all of them are closed, so the list is full when the lambda returns.
  auto saveAs = [&](const QString &chosen, QMessageBox::StandardButton answer) {
    QStringList seen;
    gui::ModalAnswer answers([&](QWidget *m) {
      seen << m->objectName();
      if (auto *fd = qobject_cast<QFileDialog *>(m)) {
        fd->selectFile(chosen);
        fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(chosen);
        // accept is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(fd, "accept");
      } else if (auto *box = qobject_cast<QMessageBox *>(m)) {
        box->button(answer)->click();
      }
    });
    // Saving over an existing file brings two dialogs in a row, the file dialog and the question,
    // so the handler has to remain in place after the first.
    answers.keepAnswering();
    gui::onNextPopup([](QMenu *menu) { menu->setActiveAction(menu->actions().at(3)); QTest::keyClick(menu, Qt::Key_Return); });
    emit w->tSql()->customContextMenuRequested(QPoint(5, 5));
    return seen;
  };
  // q.txt in a folder with a point: the file becomes q.Sql there, which
  // exists: No keeps it.
  QStringList seen = saveAs(folder + QStringLiteral("/q.txt"), QMessageBox::No);
  EXPECT_TRUE(seen.contains(QStringLiteral("confirmReplaceFile"))) << seen.join(QLatin1Char(' ')).toStdString();
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
  }
  saveAs(folder + QStringLiteral("/q.txt"), QMessageBox::Yes);
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is read without conversion: it holds the pane's text with its "\n" breaks as they
    // are, followed by a single "\r\n".
    EXPECT_EQ(QString::fromUtf8(f.readAll()), w->tSql()->toPlainText() + QStringLiteral("\r\n"));
  }
  // The chosen name with .txt is not written beside the .Sql file; just the changed name is used.
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/q.txt")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("my.Sql"))));
}

TEST_F(ViewDesigner, CriteriaGridKeysGroupingAndBoxesFollowEachOther) {
  fQB *w = open(QStringLiteral("dsg_grid"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_orders]"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_customers]"));
  click(w, 17);
  tick(w, 1, "id");
  tick(w, 2, "name");
  tick(w, 1, "customer");  // after orders' rows, not at the end
  ASSERT_EQ(w->design().RowCount(), 3);
  EXPECT_EQ(w->design().rows[1].Column, QStringLiteral("customer"));
  CriteriaGrid *g = w->grid();

  // Esc leaves the alias as it was; Enter stores a typed one without brackets.
  const int customer = rowOf(w, "customer");
  g->setFocus();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(customer, CriteriaGrid::ColAlias)).center());
  QTest::keyClick(g, Qt::Key_F2);
  QLineEdit *editor = nullptr;
  for (QLineEdit *e : g->findChildren<QLineEdit *>(QStringLiteral("tFlex")))
    if (e->isVisible())
      editor = e;
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("dropped"));
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(gui::waitFor([g] { return !g->isEditing(); }));
  // The words typed before Esc must not have reached the design at any point, so the alias is
  // still empty and the SQL has no AS for this column.
  EXPECT_EQ(w->design().rows[size_t(customer)].Alias, QString());
  typeCell(w, customer, CriteriaGrid::ColAlias, QStringLiteral("[Buyer]"));
  EXPECT_EQ(w->design().rows[size_t(customer)].Alias, QStringLiteral("Buyer"));
  EXPECT_TRUE(w->tSql()->toPlainText().contains(QStringLiteral("[dbo].[dsg_orders].[customer] AS [Buyer]")));

  // Space on Show of a row without a condition takes the column out of the
  // design and unticks it in its box.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(rowOf(w, "name"), CriteriaGrid::ColShow)).center() + QPoint(20, 0));
  QTest::keyClick(g, Qt::Key_Space);
  ASSERT_TRUE(gui::waitFor([&] { return w->design().RowCount() == 2; }));
  TableBox *customers = w->diagram()->Box(2);
  EXPECT_FALSE(customers->isChecked(customers->indexOf(QStringLiteral("name"))));
  EXPECT_FALSE(w->tSql()->toPlainText().contains(QStringLiteral("[name]")));

  // Grouping: every row becomes GROUP BY; COUNT chosen from the list gives EXPR1.
  click(w, 13);
  EXPECT_TRUE(w->design().GroupMode);
  EXPECT_TRUE(customers->isGrouped());
  EXPECT_EQ(w->design().rows[0].GroupFunction, 1);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, CriteriaGrid::ColGrouping)).center());
  QTest::keyClick(g, Qt::Key_F2);
  QComboBox *cbo = g->findChild<QComboBox *>(QStringLiteral("cbo"));
  ASSERT_NE(cbo, nullptr);
  cbo->setFocus();
  // The list starts on GROUP BY, function 1, so two steps down reach 3, COUNT. An aggregate has no
  // column name of its own and receives the alias EXPR1.
  for (int i = 0; i < 2; ++i)
    QTest::keyClick(cbo, Qt::Key_Down);
  QTest::keyClick(cbo, Qt::Key_Return);
  ASSERT_TRUE(gui::waitFor([g] { return !g->isEditing(); }));
  EXPECT_EQ(w->design().rows[0].GroupFunction, 3);
  EXPECT_EQ(w->design().rows[0].Alias, QStringLiteral("EXPR1"));
  const QString grouped = w->tSql()->toPlainText();
  EXPECT_TRUE(grouped.contains(QStringLiteral("COUNT([dbo].[dsg_orders].[id]) AS [EXPR1]"))) << grouped.toStdString();
  // Just customer is grouped on, because id is now counted. The result therefore has two columns,
  // the count and the customer.
  EXPECT_TRUE(grouped.contains(QStringLiteral("GROUP BY [dbo].[dsg_orders].[customer]"))) << grouped.toStdString();
  click(w, 11);
  ASSERT_TRUE(gui::waitFor([&] { return w->result()->columnCount() == 2; }));
  EXPECT_EQ(gridRows(w->result()), rowsOf(grouped));
  // Off and on again: GROUP BY everywhere once more.
  click(w, 13);
  EXPECT_FALSE(w->design().GroupMode);
  // Switching grouping off sets the functions back to 0, so the earlier COUNT is not remembered
  // and the next switch starts again from GROUP BY.
  EXPECT_EQ(w->design().rows[0].GroupFunction, 0);
  click(w, 13);
  EXPECT_EQ(w->design().rows[0].GroupFunction, 1);

  // A box removed after its question: Cancel keeps it, Ok takes its rows.
  {
    gui::ModalAnswer cancel(gui::pressing(QMessageBox::Cancel));
    QTest::mouseClick(w->diagram()->Box(1)->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(cancel.answered());
  }
  EXPECT_EQ(w->design().tables.size(), 2u);
  {
    gui::ModalAnswer ok(gui::pressing(QMessageBox::Ok));
    QTest::mouseClick(w->diagram()->Box(1)->closeButton(), Qt::LeftButton);
  }
  EXPECT_EQ(w->design().tables.size(), 1u);
  // The two rows left, id and customer, both belonged to the orders box. The grid still shows one
  // line, the empty row that ends the list.
  EXPECT_EQ(w->design().RowCount(), 0);
  EXPECT_EQ(g->rowCount(), 1);
}

TEST_F(ViewDesigner, ExplorerCommandsOpenTheDesigner) {
  exec("CREATE VIEW dbo.dsg_cmd AS SELECT 1 AS one"_sql);
  query::RegisterDesignerCommands();
  ASSERT_TRUE(host::CommandTable::get().has(800, 2));
  // Collects the visible designers from the application itself, since the commands create their
  // windows without handing them to the test.
  auto designers = [] {
    QList<fQB *> out;
    for (QWidget *t : QApplication::topLevelWidgets())
      if (auto *q = qobject_cast<fQB *>(t); q && q->isVisible())
        out << q;
    return out;
  };
  {
    // Set up beforehand because the command asks for the new view's name in a modal dialog and
    // does not return before it is answered.
    gui::ModalAnswer name([](QWidget *m) {
      auto *edit = m->findChild<QLineEdit *>();
      ASSERT_NE(edit, nullptr);
      edit->selectAll();
      QTest::keyClicks(edit, QStringLiteral("dsg_new"));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    ASSERT_TRUE(host::current()->open(800, 2, db()));
    EXPECT_TRUE(name.answered());
  }
  QList<fQB *> open = designers();
  ASSERT_EQ(open.size(), 1);
  // Listed by the test so that TearDown closes it like those made by open. From here on the local
  // list hides the helper of that name.
  windows << open.first();
  EXPECT_EQ(open.first()->viewName(), QStringLiteral("dsg_new"));
  EXPECT_GT(open.first()->picker()->ListCount(0), 0);
  ASSERT_TRUE(query::OpenViewInDesigner(nullptr, db(), QStringLiteral("dbo.dsg_cmd")));
  open = designers();
  ASSERT_EQ(open.size(), 2);
  for (fQB *q : open)
    if (!windows.contains(q))
      windows << q;
  // The order of top-level widgets is not fixed, so the new window is told from the first by its
  // view name.
  fQB *opened = open.first()->viewName() == QStringLiteral("dsg_cmd") ? open.first() : open.last();
  // A SELECT without a FROM clause has no table to draw as a box, so this view too opens as text.
  EXPECT_TRUE(opened->sqlOnly());
  EXPECT_TRUE(opened->tSql()->toPlainText().contains(QStringLiteral("SELECT 1 AS one")));
}

// The views folder is read again when a designer closes, saved or not.
struct RefreshWatch : host::Host {
  QStringList changed;
  // Notices about other kinds of object are passed over, so the list compared at the end holds
  // views alone.
  void objectsChanged(const QString &database, host::Objects kind, const QString &name) override {
    if (kind == host::Objects::Views)
      changed << database + QLatin1Char('.') + name;
  }
};

TEST_F(ViewDesigner, ClosingReadsTheViewsAgainSavedOrNot) {
  RefreshWatch watch;
  // setCurrent returns the host it replaces. It must be put back before the test ends, because the
  // watch is a local object and the global pointer would outlive it.
  host::Host *before = host::setCurrent(&watch);
  fQB *w = open(QStringLiteral("dsg_closed"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_orders]"));
  tick(w, 1, "id");
  // The window is destroyed through its close box, so its end is seen in the guarded pointer
  // turning null and the raw pointer must not be used after that.
  QPointer<fQB> alive(w);
  gui::PressCloseBox(w);
  EXPECT_TRUE(gui::waitFor([&] { return alive.isNull(); }));
  EXPECT_EQ(watch.changed, QStringList{db() + QStringLiteral(".dsg_closed")});
  // Nothing was saved, which makes the single notice above proof that closing alone is enough to
  // send it.
  EXPECT_EQ(viewCount("dsg_closed"), 0);
  host::setCurrent(before);
}

// A table dropped after the picker was filled: a message, and no box.
TEST_F(ViewDesigner, AnObjectGoneFromTheServerAddsNoBox) {
  exec("CREATE TABLE dbo.dsg_gone (n int)"_sql);
  // The window has to be opened while the table still exists, so that its picker lists the name.
  // Dropping the table first would leave nothing to choose.
  fQB *w = open(QStringLiteral("dsg_gone_view"));
  exec("DROP TABLE dbo.dsg_gone"_sql);
  {
    gui::Boxes boxes;
    addFromPicker(w, QStringLiteral("[dbo].[dsg_gone]"));
    ASSERT_TRUE(gui::waitFor([&] { return boxes.count == 1; }));
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("[dbo].[dsg_gone]"))) << boxes.all().toStdString();
  }
  EXPECT_TRUE(w->design().tables.empty());
  // This is the text of a design without boxes, so the failed addition has left no trace in the
  // statement.
  EXPECT_EQ(w->tSql()->toPlainText(), QStringLiteral("SELECT \n FROM "));
}

// A toolbar command while a cell is being edited takes the typed text first.
TEST_F(ViewDesigner, CommandsWhileEditingCommitTheCellFirst) {
  fQB *w = open(QStringLiteral("dsg_editing"));
  addFromPicker(w, QStringLiteral("[dbo].[dsg_orders]"));
  tick(w, 1, "id");
  CriteriaGrid *g = w->grid();
  g->setFocus();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, CriteriaGrid::ColCriteria)).center());
  QTest::keyClick(g, Qt::Key_F2);
  ASSERT_TRUE(g->isEditing());
  QLineEdit *editor = nullptr;
  for (QLineEdit *e : g->findChildren<QLineEdit *>(QStringLiteral("tFlex")))
    if (e->isVisible())
      editor = e;
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("> 11"));
  // Enter is not pressed and the checks that follow do not wait, so the click itself must have
  // stored the typed text before the statement was composed and run.
  click(w, 11);  // Run, the editor still open
  EXPECT_EQ(w->design().rows[0].Criteria, QStringLiteral("> 11"));
  EXPECT_TRUE(w->tSql()->toPlainText().contains(QStringLiteral("WHERE ([dbo].[dsg_orders].[id] > 11)")));
  // Rows and columns are both awaited, because the result fills in after the click. Of the orders
  // 10 to 13, those above 11 are 12 and 13.
  ASSERT_TRUE(gui::waitFor([&] { return w->result()->rowCount() == 2 && w->result()->columnCount() == 1; }));
  EXPECT_EQ(gridRows(w->result()), (QStringList{QStringLiteral("12"), QStringLiteral("13")}));
}

// The owner chosen from the list of possible owners is the owner shown.
TEST_F(ViewDesigner, OwnerChosenFromTheList) {
  fQB *w = open(QStringLiteral("dsg_owned"));
  // The label is a message text with the owner put in for its "1%" mark, so the test builds the
  // expected text in the same way instead of fixing its words.
  EXPECT_EQ(w->tOwner()->text(), mainMod::ReplaceTokens(mainMod::GetText(258), {QStringLiteral("1%")}, {w->owner()}));
  QString chosen;
  {
    gui::ModalAnswer pick([&](QWidget *m) {
      auto *list = qobject_cast<fLista *>(m);
      ASSERT_NE(list, nullptr);
      QTableWidget *flex = list->Flex();
      // The owner is looked up by its name in column 2, as its place in the list depends on the
      // database. The name is noted when the row is clicked, so a list without it fails at the
      // check on chosen.
      for (int r = 0; r < flex->rowCount(); ++r)
        if (flex->item(r, 2) && flex->item(r, 2)->text() == QStringLiteral("db_owner")) {
          QTest::mouseClick(flex->viewport(), Qt::LeftButton, {}, flex->visualItemRect(flex->item(r, 2)).center());
          chosen = flex->item(r, 2)->text();
        }
      QTest::mouseClick(list->cmd(1), Qt::LeftButton);
    });
    QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("cmdOwner")), Qt::LeftButton);
    EXPECT_TRUE(pick.answered());
  }
  ASSERT_EQ(chosen, QStringLiteral("db_owner"));
  EXPECT_EQ(w->owner(), chosen);
  EXPECT_TRUE(w->tOwner()->text().contains(QStringLiteral("[db_owner]")));
  // The title is composed from owner and view, so it has to be renewed when the owner changes and
  // not just when the window opens.
  EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("[db_owner].[dsg_owned]")));
}

} // namespace
