// The data designer against septima-server, driven by keys and clicks:
// opened from the explorer's table and view commands on the SQL pane alone,
// run by F5, Ctrl+E and the Execute button into the editable data pane, its
// rows changed and written; a box added and columns ticked from the diagram;
// Verify with the server's message; long text in the text window while the
// check box is ticked; clear, export, properties in query mode; Esc and
// closing while idle, while a cell is edited and with a row the server
// refused.

#include "ServerFixture.h"
#include "CommandTable.h"
#include "CriteriaGrid.h"
#include "DataGridModel.h"
#include "DiagramPane.h"
#include "GuiWait.h"
#include "QueryCommands.h"
#include "TableBox.h"
#include "TableSet.h"
#include "WindowHost.h"
#include "WindowWatch.h"
#include "fJoin.h"
#include "fQBData.h"
#include "fResult.h"
#include "fRs2File.h"
#include "gServer.h"
#include "mainMod.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;
using namespace query;

struct DataDesignerTag {};

class DataDesigner : public e2e::ServerSuite<DataDesignerTag> {
protected:
  static void SetUpTestSuite() {
    e2e::ServerSuite<DataDesignerTag>::SetUpTestSuite();
    auto s = server().connect();
    s->ExecuteImmediate("CREATE DATABASE qbd_ui"_sql);
    auto d = s->Databases().Item(QStringLiteral("qbd_ui"));
    d->ExecuteImmediate("CREATE TABLE dbo.dd_items (id int PRIMARY KEY, name varchar(30) NULL, qty int NULL, note text NULL)\n"
                           "INSERT dbo.dd_items VALUES (1, 'apples', 10, 'crisp')\n"
                           "INSERT dbo.dd_items VALUES (2, 'pears', 20, NULL)\n"
                           "INSERT dbo.dd_items VALUES (3, 'plums', 7, 'sweet')\n"_sql);
    d->ExecuteImmediate("CREATE VIEW dbo.dd_big AS SELECT id, name FROM dbo.dd_items WHERE qty > 8\n"_sql);
  }
  void SetUp() override {
    e2e::ServerSuite<DataDesignerTag>::SetUp();
    gSQLServer = server().connect();
    host::CommandTable::get().clear();
    query::RegisterGridCommands();
  }
  void TearDown() override {
    for (QWidget *t : QApplication::topLevelWidgets())
      if (auto *w = qobject_cast<fQBData *>(t))
        left << w;
    for (const QPointer<fQBData> &w : left)
      delete w.data();
    host::CommandTable::get().clear();
    gSQLServer.reset();
  }
  void exec(const tds::Sql &sql) { gSQLServer->Databases().Item(QStringLiteral("qbd_ui"))->ExecuteImmediate(sql); }
  QString scalar(const tds::Sql &sql) {
    const QVariant v = gSQLServer->core()->scalar("USE qbd_ui "_sql + sql);
    return v.isValid() ? v.toString() : QStringLiteral("NULL");
  }

  // The designers on screen.
  static QList<fQBData *> designers() {
    QList<fQBData *> out;
    for (QWidget *t : QApplication::topLevelWidgets())
      if (auto *q = qobject_cast<fQBData *>(t); q && q->isVisible())
        out << q;
    return out;
  }
  // A table opened as the explorer's command does, the window shown and active.
  fQBData *openTable(const QString &ownerDotName) {
    const QList<fQBData *> before = designers();
    EXPECT_TRUE(host::current()->open(300, 6, QStringLiteral("qbd_ui"), {ownerDotName}));
    for (fQBData *w : designers())
      if (!before.contains(w)) {
        left << w;
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
      }
    return nullptr;
  }
  static void click(fQBData *w, int button) {
    QWidget *b = w->buttonWidget(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static DataGridModel *model(fQBData *w) { return w->data()->model(); }
  static DataGridView *grid(fQBData *w) { return w->data()->DataGrid(); }
  // The data pane filled, all its rows in.
  static bool ranInto(fQBData *w, int columns) {
    return gui::waitFor([w, columns] {
      return w->data() && model(w)->columnCount() == columns && !w->data()->isFetching() && !model(w)->isLoading();
    });
  }
  static int find(fQBData *w, const QString &first) {
    for (int r = 0; r < model(w)->rowCount(); ++r)
      if (model(w)->value(r, 0).toString() == first)
        return r;
    return -1;
  }
  static QPoint at(fQBData *w, int row, int column) {
    const QModelIndex i = model(w)->index(row, column);
    grid(w)->scrollTo(i);
    return grid(w)->visualRect(i).center();
  }
  static void clickCell(fQBData *w, int row, int column) {
    QTest::mouseClick(grid(w)->viewport(), Qt::LeftButton, {}, at(w, row, column));
  }
  static void dclickCell(fQBData *w, int row, int column) {
    // Back from a message box or the text window, as the window system gives it.
    if (!w->isActiveWindow()) {
      w->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    }
    const QPoint p = at(w, row, column);
    QTest::mouseClick(grid(w)->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(grid(w)->viewport(), Qt::LeftButton, {}, p);
  }
  // The cell's editor opened by double click, the text typed after what it held.
  static QLineEdit *typeAfter(fQBData *w, int row, int column, const QString &text) {
    dclickCell(w, row, column);
    auto *e = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!e)
      return nullptr;
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClicks(e, text);
    return e;
  }
  // The SQL pane's text replaced by typing.
  static void typeSql(fQBData *w, const QString &text) {
    w->tSql()->setFocus();
    QTest::keyClick(w->tSql(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w->tSql(), Qt::Key_Delete);
    QTest::keyClicks(w->tSql(), text);
  }
  static void addFromPicker(fQBData *w, const QString &object) {
    if (!w->picker()->isVisible())
      click(w, 14);
    TblView *p = w->picker();
    ASSERT_TRUE(p->isVisible());
    QTest::mouseClick(p->tStrip(), Qt::LeftButton, {}, p->tStrip()->tabRect(0).center());
    QListWidget *list = p->lst(0);
    const auto found = list->findItems(object, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << object.toStdString();
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    QTest::mouseClick(p->cmd(0), Qt::LeftButton);
  }
  static void tick(fQBData *w, qint16 box, const char *column) {
    TableBox *b = w->diagram()->Box(box);
    ASSERT_NE(b, nullptr);
    const int i = b->indexOf(QString::fromUtf8(column));
    ASSERT_GE(i, 0) << column;
    QListWidget *l = b->list();
    l->scrollToItem(l->item(i));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(i)).center());
    QTest::keyClick(l, Qt::Key_Space);
  }

  QList<QPointer<fQBData>> left;
};

TEST_F(DataDesigner, ATableOpensOnItsSqlAloneRunsAndItsRowsAreEdited) {
  fQBData *w = openTable(QStringLiteral("dbo.dd_items"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Table data for #dbo.dd_items# on database [qbd_ui]"));
  // The SQL pane alone over an empty data pane.
  EXPECT_EQ(w->tSql()->toPlainText(), QStringLiteral("SELECT * FROM [dbo].[dd_items]"));
  EXPECT_TRUE(w->tSql()->isVisible());
  EXPECT_FALSE(w->diagram()->isVisible());
  EXPECT_FALSE(w->grid()->isVisible());
  EXPECT_FALSE(w->button(5)->isChecked());
  EXPECT_FALSE(w->button(6)->isChecked());
  EXPECT_TRUE(w->button(7)->isChecked());
  ASSERT_NE(w->data(), nullptr);
  EXPECT_TRUE(w->data()->isVisible());
  EXPECT_EQ(model(w)->columnCount(), 0);
  EXPECT_FALSE(w->data()->tBar()->isVisible()); // the designer's toolbar serves

  // F5 in the SQL pane runs it: editable rows, the statement as the caption.
  w->tSql()->setFocus();
  QTest::keyClick(w->tSql(), Qt::Key_F5);
  ASSERT_TRUE(ranInto(w, 4));
  EXPECT_EQ(w->tSql()->toPlainText(), QStringLiteral("SELECT * FROM [dbo].[dd_items]"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("SELECT * FROM [dbo].[dd_items]"));
  EXPECT_EQ(model(w)->rowsRead(), 3);
  EXPECT_TRUE(w->data()->readOnlyReason().isEmpty()) << w->data()->readOnlyReason().toStdString();

  // A row edited in place and written when it is left.
  QLineEdit *e = typeAfter(w, find(w, QStringLiteral("2")), 1, QStringLiteral(" (ripe)"));
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_Return);
  ASSERT_TRUE(gui::waitFor([w] { return !grid(w)->isEditing(); }));
  EXPECT_EQ(scalar("SELECT name FROM dd_items WHERE id = 2"_sql), QStringLiteral("pears"));
  QTest::keyClick(grid(w), Qt::Key_Up);
  EXPECT_EQ(model(w)->changedRows(), 0);
  EXPECT_EQ(scalar("SELECT name FROM dd_items WHERE id = 2"_sql), QStringLiteral("pears (ripe)"));

  // The diagram and the grid shown; a box added and two columns ticked
  // compose a new text; the Execute button runs it.
  click(w, 5);
  click(w, 6);
  EXPECT_TRUE(w->diagram()->isVisible());
  EXPECT_TRUE(w->grid()->isVisible());
  EXPECT_TRUE(w->button(5)->isChecked());
  EXPECT_TRUE(w->button(6)->isChecked());
  addFromPicker(w, QStringLiteral("[dbo].[dd_items]"));
  click(w, 14); // the picker hides
  ASSERT_EQ(w->design().tables.size(), 1u);
  tick(w, 1, "id");
  tick(w, 1, "qty");
  EXPECT_EQ(w->design().RowCount(), 2);
  const QString composed = w->tSql()->toPlainText();
  EXPECT_TRUE(composed.contains(QStringLiteral("qty"))) << composed.toStdString();
  EXPECT_FALSE(composed.contains(QStringLiteral("*"))) << composed.toStdString();
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 2));
  EXPECT_EQ(model(w)->headerData(1, Qt::Horizontal).toString(), QStringLiteral("qty"));
  EXPECT_EQ(w->statement(), composed);
  // Ctrl+E from the data grid runs it again, the grid keeping the focus.
  clickCell(w, find(w, QStringLiteral("3")), 1);
  exec("UPDATE dd_items SET qty = 70 WHERE id = 3"_sql);
  QTest::keyClick(grid(w), Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(gui::waitFor([w] { return w->data() && model(w)->rowsRead() == 3 && find(w, QStringLiteral("3")) >= 0 &&
                                         model(w)->value(find(w, QStringLiteral("3")), 1).toString() == QStringLiteral("70"); }));
  EXPECT_TRUE(w->data()->isAncestorOf(QApplication::focusWidget()));
  // A number typed into the composed grid's row goes to the table.
  EXPECT_TRUE(w->data()->readOnlyReason().isEmpty()) << w->data()->readOnlyReason().toStdString() << " " << w->statement().toStdString();
  e = typeAfter(w, find(w, QStringLiteral("1")), 1, QStringLiteral("5"));
  ASSERT_NE(e, nullptr) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  QTest::keyClick(e, Qt::Key_Return);
  ASSERT_TRUE(gui::waitFor([w] { return !grid(w)->isEditing(); }));
  QTest::keyClick(grid(w), Qt::Key_Return);
  EXPECT_EQ(scalar("SELECT qty FROM dd_items WHERE id = 1"_sql), QStringLiteral("105"));
  // F5 in an open cell editor takes the cell, writes its row, then runs.
  e = typeAfter(w, find(w, QStringLiteral("3")), 1, QStringLiteral("1"));
  ASSERT_NE(e, nullptr);
  const TableSet *before = w->data();
  QTest::keyClick(e, Qt::Key_F5);
  ASSERT_TRUE(gui::waitFor([w, before] { return w->data() != before; }));
  ASSERT_TRUE(ranInto(w, 2));
  EXPECT_EQ(scalar("SELECT qty FROM dd_items WHERE id = 3"_sql), QStringLiteral("701"));
  EXPECT_EQ(model(w)->value(find(w, QStringLiteral("3")), 1).toString(), QStringLiteral("701"));

  // All three panes hidden: the data fills the window below the toolbar.
  click(w, 5);
  click(w, 6);
  click(w, 7);
  EXPECT_FALSE(w->tSql()->isVisible());
  EXPECT_FALSE(w->button(7)->isChecked());
  auto *panes = w->findChild<QSplitter *>(QStringLiteral("panes"));
  ASSERT_NE(panes, nullptr);
  EXPECT_TRUE(gui::waitFor([&] { return w->data()->height() >= panes->height() - 2; }))
      << w->data()->height() << " of " << panes->height();
}

TEST_F(DataDesigner, VerifyAndRunReportTheServersMessageAndKeepTheText) {
  fQBData *w = openTable(QStringLiteral("dbo.dd_items"));
  ASSERT_NE(w, nullptr);
  const QString caption = w->windowTitle();
  struct Case {
    const char *sql;
    const char *shown; // in the box
  } cases[] = {
      {"SELECT name FROM dd_items WHERE", "syntax"},
      {"SELECT id FROM dd_items", "SQL Syntax verified successfully"},
      {"", "SQL Syntax verified successfully"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    typeSql(w, QString::fromUtf8(c.sql));
    gui::Boxes boxes;
    click(w, 10);
    ASSERT_TRUE(gui::waitFor([&] { return boxes.count == 1; }));
    EXPECT_TRUE(boxes.all().contains(QString::fromUtf8(c.shown), Qt::CaseInsensitive)) << boxes.all().toStdString();
    EXPECT_EQ(w->tSql()->toPlainText(), QString::fromUtf8(c.sql));
  }
  // A run that fails: the error box, an empty data pane, the caption kept.
  // Closing while the run is under way (its error shown) is refused.
  typeSql(w, QStringLiteral("SELECT * FROM dd_nowhere"));
  {
    QPointer<fQBData> alive(w);
    QString text;
    bool stayed = false;
    gui::OnWindow<QMessageBox> box([&](QMessageBox *b) {
      text = b->text();
      EXPECT_TRUE(w->isBusy());
      gui::PressCloseBox(w);
      stayed = alive && w->isVisible();
      QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::keyClick(w->tSql(), Qt::Key_F5);
    ASSERT_TRUE(gui::waitFor([&] { return box.count == 1 && !w->isBusy(); }));
    EXPECT_TRUE(text.contains(QStringLiteral("dd_nowhere"))) << text.toStdString();
    EXPECT_TRUE(stayed);
    ASSERT_TRUE(alive);
  }
  EXPECT_EQ(model(w)->columnCount(), 0);
  EXPECT_EQ(w->windowTitle(), caption);
  EXPECT_TRUE(w->statement().isEmpty());
  EXPECT_EQ(w->tSql()->toPlainText(), QStringLiteral("SELECT * FROM dd_nowhere"));
  // An empty pane runs nothing and empties the data.
  typeSql(w, QStringLiteral("SELECT * FROM dd_items"));
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 4));
  typeSql(w, QString());
  {
    gui::Boxes boxes;
    click(w, 9);
    EXPECT_EQ(boxes.count, 0);
  }
  EXPECT_EQ(model(w)->columnCount(), 0);
}

TEST_F(DataDesigner, LongTextGoesToTheTextWindowWhileTheBoxIsTicked) {
  fQBData *w = openTable(QStringLiteral("dbo.dd_items"));
  ASSERT_NE(w, nullptr);
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 4));
  // Ticked by a click: the text column opens in the text window.
  if (w->chkTEXT()->isChecked())
    QTest::mouseClick(w->chkTEXT(), Qt::LeftButton, {}, QPoint(5, w->chkTEXT()->height() / 2));
  ASSERT_FALSE(w->chkTEXT()->isChecked());
  EXPECT_EQ(w->chkTEXT()->text(), QStringLiteral("Edit TEXT/NTEXT columns in separate window"));
  QTest::mouseClick(w->chkTEXT(), Qt::LeftButton, {}, QPoint(5, w->chkTEXT()->height() / 2));
  ASSERT_TRUE(w->chkTEXT()->isChecked());
  const int row = find(w, QStringLiteral("3"));
  {
    QString shown;
    gui::OnWindow<fResult> text([&](fResult *r) {
      shown = r->tRes()->toPlainText();
      r->tRes()->setFocus();
      QTest::keyClick(r->tRes(), Qt::Key_End, Qt::ControlModifier);
      QTest::keyClicks(r->tRes(), QStringLiteral(" and juicy"));
      QTest::mouseClick(r->cmd(2), Qt::LeftButton);
    });
    dclickCell(w, row, 3);
    ASSERT_TRUE(gui::waitFor([&] { return text.count == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(shown, QStringLiteral("sweet"));
  }
  EXPECT_FALSE(grid(w)->isEditing());
  QTest::keyClick(grid(w), Qt::Key_Up);
  EXPECT_EQ(scalar("SELECT note FROM dd_items WHERE id = 3"_sql), QStringLiteral("sweet and juicy"));
  // Unticked: the cell is edited in the grid; the next run keeps the choice.
  QTest::mouseClick(w->chkTEXT(), Qt::LeftButton, {}, QPoint(5, w->chkTEXT()->height() / 2));
  ASSERT_FALSE(w->chkTEXT()->isChecked());
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 4));
  EXPECT_FALSE(w->data()->chkTEXT()->isChecked());
  {
    gui::OnWindow<fResult> text([](fResult *r) { QTest::mouseClick(r->cmd(0), Qt::LeftButton); });
    QLineEdit *e = typeAfter(w, find(w, QStringLiteral("1")), 3, QStringLiteral("!"));
    ASSERT_NE(e, nullptr);
    QTest::keyClick(e, Qt::Key_Return);
    ASSERT_TRUE(gui::waitFor([w] { return !grid(w)->isEditing(); }));
    EXPECT_EQ(text.count, 0);
  }
  QTest::keyClick(grid(w), Qt::Key_Return);
  EXPECT_EQ(scalar("SELECT note FROM dd_items WHERE id = 1"_sql), QStringLiteral("crisp!"));
}

TEST_F(DataDesigner, EscAndClosingWhileIdleAndWhileARowIsEdited) {
  exec("CREATE TABLE dbo.dd_close (id int PRIMARY KEY, qty int NOT NULL) INSERT dbo.dd_close VALUES (1, 1)"
       " INSERT dbo.dd_close VALUES (2, 2)"_sql);
  fQBData *w = openTable(QStringLiteral("dbo.dd_close"));
  ASSERT_NE(w, nullptr);
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 2));
  QPointer<fQBData> alive(w);
  // Esc in the idle grid leaves the designer and its rows as they are.
  clickCell(w, 0, 1);
  QTest::keyClick(grid(w), Qt::Key_Escape);
  QTest::keyClick(w->tSql(), Qt::Key_Escape);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->data()->isVisible());
  EXPECT_EQ(model(w)->rowsRead(), 2);
  // Esc in a cell's editor drops what was typed there; on the changed row, its change.
  QLineEdit *e = typeAfter(w, find(w, QStringLiteral("1")), 1, QStringLiteral("9"));
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_Escape);
  ASSERT_TRUE(gui::waitFor([w] { return !grid(w)->isEditing(); }));
  EXPECT_FALSE(model(w)->isChanged(find(w, QStringLiteral("1"))));
  e = typeAfter(w, find(w, QStringLiteral("1")), 1, QStringLiteral("9"));
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_Return);
  ASSERT_TRUE(gui::waitFor([w] { return !grid(w)->isEditing(); }));
  EXPECT_TRUE(model(w)->isChanged(find(w, QStringLiteral("1"))));
  QTest::keyClick(grid(w), Qt::Key_Escape);
  EXPECT_FALSE(model(w)->isChanged(find(w, QStringLiteral("1"))));
  EXPECT_TRUE(alive && w->isVisible());

  // A row the server refuses: closing asks, No keeps the window and the row as typed.
  e = typeAfter(w, find(w, QStringLiteral("2")), 1, QStringLiteral("x"));
  ASSERT_NE(e, nullptr);
  {
    gui::Boxes no(QMessageBox::No);
    gui::PressCloseBox(w);
    ASSERT_TRUE(gui::waitFor([&] { return no.count == 1; }));
    EXPECT_TRUE(no.all().contains(QStringLiteral("could not be written"))) << no.all().toStdString();
  }
  ASSERT_TRUE(alive);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(model(w)->value(find(w, QStringLiteral("2")), 1).toString(), QStringLiteral("2x"));
  EXPECT_FALSE(model(w)->rowError(find(w, QStringLiteral("2"))).isEmpty());
  // A run asks the same before it drops the row.
  {
    gui::Boxes no(QMessageBox::No);
    click(w, 9);
    ASSERT_TRUE(gui::waitFor([&] { return no.count == 1; }));
  }
  EXPECT_EQ(model(w)->value(find(w, QStringLiteral("2")), 1).toString(), QStringLiteral("2x"));
  // Fixed in its editor and closed by the Close button with the editor
  // open: the row is written, the window goes.
  dclickCell(w, find(w, QStringLiteral("2")), 1);
  e = qobject_cast<QLineEdit *>(QApplication::focusWidget());
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(e, QStringLiteral("22"));
  click(w, 1);
  ASSERT_TRUE(gui::waitFor([&] { return !alive; }));
  EXPECT_EQ(scalar("SELECT qty FROM dd_close WHERE id = 2"_sql), QStringLiteral("22"));
  EXPECT_EQ(scalar("SELECT qty FROM dd_close WHERE id = 1"_sql), QStringLiteral("1"));
}

TEST_F(DataDesigner, ClearExportAndPropertiesInQueryMode) {
  fQBData *w = openTable(QStringLiteral("dbo.dd_items"));
  ASSERT_NE(w, nullptr);
  // Before a run Export does nothing.
  {
    gui::OnWindow<fRs2File> exporter([](fRs2File *x) { x->close(); });
    click(w, 18);
    EXPECT_EQ(exporter.count, 0);
  }
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 4));
  QStringList names;
  {
    gui::OnWindow<fRs2File> exporter([&](fRs2File *x) {
      names << QStringLiteral("shown");
      QTest::mouseClick(x->tool(QStringLiteral("End")), Qt::LeftButton);
    });
    click(w, 18);
    EXPECT_EQ(exporter.count, 1);
  }
  // Clear empties the data pane; Export then does nothing.
  click(w, 12);
  EXPECT_EQ(model(w)->columnCount(), 0);
  EXPECT_TRUE(w->statement().isEmpty());
  {
    gui::OnWindow<fRs2File> exporter([](fRs2File *x) { x->close(); });
    click(w, 18);
    EXPECT_EQ(exporter.count, 0);
  }
  // Properties: DISTINCT and TOP, no name, encryption or extension.
  click(w, 6);
  click(w, 5);
  addFromPicker(w, QStringLiteral("[dbo].[dd_items]"));
  tick(w, 1, "name");
  {
    gui::ModalAnswer answer([](QWidget *m) {
      auto *d = qobject_cast<fJoin *>(m);
      ASSERT_NE(d, nullptr);
      EXPECT_FALSE(d->tJoin(4)->isVisible());
      EXPECT_FALSE(d->chkProp(1)->isEnabled());
      EXPECT_FALSE(d->chkProp(3)->isEnabled());
      EXPECT_TRUE(d->chkProp(0)->isEnabled());
      QTest::mouseClick(d->chkProp(0), Qt::LeftButton, {}, QPoint(5, d->chkProp(0)->height() / 2));
      d->tTop()->selectAll();
      QTest::keyClicks(d->tTop(), QStringLiteral("2"));
      QTest::mouseClick(d->cmd(1), Qt::LeftButton);
    });
    click(w, 3);
    EXPECT_TRUE(answer.answered());
  }
  const QString text = w->tSql()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("DISTINCT"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("TOP 2"))) << text.toStdString();
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 1));
  EXPECT_EQ(model(w)->rowsRead(), 2);
  // Grouping on: the button stays down, the text groups, its rows are read-only.
  click(w, 11);
  EXPECT_TRUE(w->button(11)->isChecked());
  EXPECT_TRUE(w->tSql()->toPlainText().contains(QStringLiteral("GROUP BY"))) << w->tSql()->toPlainText().toStdString();
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 1));
  EXPECT_FALSE(w->data()->readOnlyReason().isEmpty());
  click(w, 11);
  EXPECT_FALSE(w->button(11)->isChecked());
  EXPECT_FALSE(w->tSql()->toPlainText().contains(QStringLiteral("GROUP BY")));
}

TEST_F(DataDesigner, SaveQueryProposesTheObjectsNameAndWritesTheText) {
  fQBData *w = openTable(QStringLiteral("dbo.dd_items"));
  ASSERT_NE(w, nullptr);
  QTemporaryDir dir;
  const QString chosen = dir.filePath(QStringLiteral("rows.txt"));
  QString proposed;
  {
    gui::ModalAnswer answer([&](QWidget *m) {
      auto *fd = qobject_cast<QFileDialog *>(m);
      ASSERT_NE(fd, nullptr);
      proposed = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
      fd->selectFile(chosen);
      fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(chosen);
      QMetaObject::invokeMethod(fd, "accept");
    });
    gui::onNextPopup([](QMenu *menu) {
      menu->setActiveAction(menu->actions().at(3));
      QTest::keyClick(menu, Qt::Key_Return);
    });
    emit w->tSql()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(answer.answered());
  }
  EXPECT_EQ(proposed, QStringLiteral("dbo.dd_items.Sql"));
  QFile f(dir.filePath(QStringLiteral("rows.Sql")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("SELECT * FROM [dbo].[dd_items]\r\n"));
}

// The explorer's view command, a missing table, several windows at once,
// and no refresh of the explorer when they close.
struct DataDesignerWatch : host::Host {
  int changed = 0;
  void objectsChanged(const QString &, host::Objects, const QString &) override { ++changed; }
};

TEST_F(DataDesigner, TheExplorerCommandsOpenOneWindowEachAndAMissingTableRefreshes) {
  DataDesignerWatch watch;
  host::Host *before = host::setCurrent(&watch);
  ASSERT_TRUE(host::CommandTable::get().has(300, 6));
  ASSERT_TRUE(host::CommandTable::get().has(800, 8));
  ASSERT_TRUE(host::current()->open(800, 8, QStringLiteral("qbd_ui"), {QStringLiteral("dbo.dd_big")}));
  ASSERT_TRUE(host::current()->open(800, 8, QStringLiteral("qbd_ui"), {QStringLiteral("dbo.dd_big")}));
  QList<fQBData *> open = designers();
  for (fQBData *q : open)
    left << q;
  ASSERT_EQ(open.size(), 2);
  fQBData *w = open.first();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("View data for #dbo.dd_big# on database [qbd_ui]"));
  EXPECT_EQ(w->tSql()->toPlainText(), QStringLiteral("SELECT * FROM [dbo].[dd_big]"));
  EXPECT_GT(w->picker()->ListCount(1), 0);
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 2));
  EXPECT_GE(model(w)->rowsRead(), 2);
  // A table dropped meanwhile: no window, the tables read again.
  exec("CREATE TABLE dbo.dd_gone (id int PRIMARY KEY)"_sql);
  gSQLServer->Databases().Item(QStringLiteral("qbd_ui"))->Tables().Refresh();
  exec("DROP TABLE dbo.dd_gone"_sql);
  const host::CommandCall call{watch, nullptr, 300, 6, QStringLiteral("qbd_ui"), {QStringLiteral("dbo.dd_gone")}};
  ASSERT_TRUE(host::CommandTable::get().run(call));
  EXPECT_TRUE(call.refresh);
  EXPECT_EQ(designers().size(), 2);
  for (fQBData *q : open)
    q->close();
  EXPECT_TRUE(designers().isEmpty());
  EXPECT_EQ(watch.changed, 0);
  host::setCurrent(before);
}

TEST_F(DataDesigner, ShotWithDiagramGridAndDataShown) {
  fQBData *w = openTable(QStringLiteral("dbo.dd_items"));
  ASSERT_NE(w, nullptr);
  w->resize(1000, 720);
  click(w, 5);
  click(w, 6);
  addFromPicker(w, QStringLiteral("[dbo].[dd_items]"));
  click(w, 14);
  tick(w, 1, "id");
  tick(w, 1, "name");
  tick(w, 1, "qty");
  click(w, 9);
  ASSERT_TRUE(ranInto(w, 3));
  QLineEdit *e = typeAfter(w, find(w, QStringLiteral("2")), 1, QStringLiteral(" and more"));
  ASSERT_NE(e, nullptr);
  const QString shots = qEnvironmentVariable("SEPTIMA_SHOT_DIR");
  if (!shots.isEmpty())
    w->grab().save(shots + QStringLiteral("/DataDesigner.ShotWithDiagramGridAndDataShown_fQBData.png"));
  QTest::keyClick(e, Qt::Key_Escape);
}

} // namespace
