// The data grid of a table or query against septima-server, driven as a
// user does: cells edited by double click and typing, rows left to write
// them, new rows typed into "*", rows deleted from their header; NULLs by
// Ctrl+0, long text in the text window; a row changed meanwhile by another
// connection or refused by the server keeps what was typed and shows why;
// joins and keyless sources open read-only; Esc and Enter in and out of a
// cell editor; toolbar commands while a cell is edited; the explorer's
// commands open the real windows.

#include "AdoConnection.h"
#include "AdoRecordset.h"
#include "DataGridModel.h"
#include "ExplorerSeams.h"
#include "GuiWait.h"
#include "QueryCommands.h"
#include "ServerFixture.h"
#include "TableSet.h"
#include "WindowWatch.h"
#include "fResult.h"
#include "fRetSet.h"
#include "fRs2File.h"
#include "gServer.h"
#include "RowCacheModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using mainMod::gSQLServer;
using query::TableSet;

namespace {

struct DataGridTag {};

class DataGrid : public e2e::ServerSuite<DataGridTag> {
protected:
  static void SetUpTestSuite() {
    e2e::ServerSuite<DataGridTag>::SetUpTestSuite();
    server().connect()->ExecuteImmediate("CREATE DATABASE grid_ui"_sql);
  }
  void SetUp() override {
    e2e::ServerSuite<DataGridTag>::SetUp();
    gSQLServer = server().connect();
    other = std::make_shared<ADODB::Connection>();
    other->Open(QStringLiteral("Server=") + server().name() + QStringLiteral(";User Id=sa;Initial Catalog=grid_ui"));
  }
  void TearDown() override {
    QList<QPointer<TableSet>> left;
    for (QWidget *t : QApplication::topLevelWidgets())
      if (auto *w = qobject_cast<TableSet *>(t))
        left << w;
    for (const QPointer<TableSet> &w : left)
      delete w.data();
    gSQLServer.reset();
  }
  void run(const tds::Sql &sql) { other->Execute(sql); }
  QString scalar(const tds::Sql &sql) {
    auto rs = other->Execute(sql);
    const QVariant v = rs->Value(0);
    return v.isValid() ? v.toString() : QStringLiteral("NULL");
  }
  QStringList rows(const tds::Sql &table) {
    auto rs = other->Execute("SELECT * FROM "_sql + table + " ORDER BY 1"_sql);
    QStringList out;
    while (rs->State() == ADODB::adStateOpen && !rs->Eof()) {
      QStringList cells;
      for (int c = 0; c < rs->FieldCount(); ++c)
        cells << (rs->Value(c).isValid() ? rs->Value(c).toString() : QStringLiteral("NULL"));
      out << cells.join(QLatin1Char('|'));
      rs->MoveNext();
    }
    return out;
  }
  // A grid on the statement, shown once all its rows are in.
  TableSet *open(const QString &select) {
    auto *w = new TableSet;
    w->DBName(QStringLiteral("grid_ui"));
    w->TableName(QStringLiteral("dbo.t"));
    w->SqlStatement(select);
    w->Execute();
    if (w->ErrReturned()) {
      delete w;
      return nullptr;
    }
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(gui::waitFor([w] { return !w->isFetching() && !w->model()->isLoading(); }));
    return w;
  }
  int find(TableSet *w, const QString &first) {
    for (int r = 0; r < w->model()->rowCount(); ++r)
      if (w->model()->value(r, 0).toString() == first)
        return r;
    return -1;
  }
  QPoint at(TableSet *w, int row, int column) {
    const QModelIndex i = w->model()->index(row, column);
    w->DataGrid()->scrollTo(i);
    return w->DataGrid()->visualRect(i).center();
  }
  void click(TableSet *w, int row, int column) {
    QTest::mouseClick(w->DataGrid()->viewport(), Qt::LeftButton, {}, at(w, row, column));
  }
  void dclick(TableSet *w, int row, int column) {
    const QPoint p = at(w, row, column);
    QTest::mouseClick(w->DataGrid()->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(w->DataGrid()->viewport(), Qt::LeftButton, {}, p);
  }
  // Opens the cell's editor by double click; the editor, or null.
  QLineEdit *openEditor(TableSet *w, int row, int column) {
    const QPoint p = at(w, row, column);
    QTest::mouseClick(w->DataGrid()->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(w->DataGrid()->viewport(), Qt::LeftButton, {}, p);
    return qobject_cast<QLineEdit *>(QApplication::focusWidget());
  }
  // Types a cell's new text and takes it with Enter.
  void typeInto(TableSet *w, int row, int column, const QString &text) {
    QLineEdit *e = openEditor(w, row, column);
    ASSERT_NE(e, nullptr);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
    // The delegate takes the text on the next turn of the loop.
    EXPECT_TRUE(gui::waitFor([w] { return !w->DataGrid()->isEditing(); }));
  }
  void key(TableSet *w, Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(w->DataGrid(), k, m); }
  void press(TableSet *w, const char *tool) {
    QWidget *b = w->tBar()->widgetForAction(w->tool(QString::fromLatin1(tool)));
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void deleteRow(TableSet *w, int row) {
    const int y = w->DataGrid()->verticalHeader()->sectionViewportPosition(row) + 3;
    QTest::mouseClick(w->DataGrid()->verticalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, y));
    gui::Boxes yes(QMessageBox::Yes);
    key(w, Qt::Key_Delete);
    EXPECT_EQ(yes.count, 1);
  }
  ADODB::ConnectionPtr other;
};

TEST_F(DataGrid, EditInsertAndDeleteByPrimaryKeyUniqueIndexOrAllColumns) {
  struct Case {
    const char *table, *create;
  } cases[] = {
      {"[dbo].[g_pk]", "CREATE TABLE g_pk (a int NOT NULL PRIMARY KEY, b varchar(20) NULL)"},
      {"[dbo].[g_uq]", "CREATE TABLE g_uq (a int NOT NULL, b varchar(20) NULL) CREATE UNIQUE INDEX g_uq_a ON g_uq (a)"},
      {"[dbo].[g_nk]", "CREATE TABLE g_nk (a int NULL, b varchar(20) NULL)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.table);
    const tds::Sql table = tds::Sql::fromUserBatch(QString::fromUtf8(c.table));
    run(tds::Sql::fromUserBatch(QString::fromUtf8(c.create)));
    run("INSERT INTO "_sql + table + " VALUES (1, 'one') INSERT INTO "_sql + table + " VALUES (2, 'two')"_sql);
    TableSet *w = open(QStringLiteral("SELECT * FROM ") + QString::fromUtf8(c.table));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->readOnlyReason().isEmpty()) << w->readOnlyReason().toStdString();
    EXPECT_EQ(w->model()->rowCount(), 3); // two rows and "*"
    EXPECT_EQ(w->model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("*"));

    // An edit is written when the row is left.
    typeInto(w, find(w, QStringLiteral("2")), 1, QStringLiteral("it's two"));
    EXPECT_TRUE(w->model()->isChanged(find(w, QStringLiteral("2"))));
    EXPECT_EQ(scalar("SELECT b FROM "_sql + table + " WHERE a = 2"_sql), QStringLiteral("two"));
    key(w, Qt::Key_Up);
    EXPECT_EQ(w->model()->changedRows(), 0);
    EXPECT_EQ(scalar("SELECT b FROM "_sql + table + " WHERE a = 2"_sql), QStringLiteral("it's two"));

    // A new row typed into "*", written by Enter on the row.
    const int star = w->model()->rowCount() - 1;
    typeInto(w, star, 0, QStringLiteral("3"));
    EXPECT_EQ(w->model()->rowCount(), 4); // a new "*" below
    typeInto(w, star, 1, QStringLiteral("three"));
    key(w, Qt::Key_Return);
    EXPECT_EQ(w->model()->changedRows(), 0);

    deleteRow(w, find(w, QStringLiteral("1")));
    EXPECT_EQ(find(w, QStringLiteral("1")), -1);
    EXPECT_EQ(rows(table), (QStringList{QStringLiteral("2|it's two"), QStringLiteral("3|three")}));
    w->close();
  }
}

TEST_F(DataGrid, ARowChangedByAnotherConnectionIsReportedAndKeptAsTyped) {
  run("CREATE TABLE g_conc (id int PRIMARY KEY, v varchar(10) NULL) INSERT INTO g_conc VALUES (1, 'a')"
      " INSERT INTO g_conc VALUES (2, 'b')"_sql);
  TableSet *w = open(QStringLiteral("SELECT * FROM g_conc"));
  ASSERT_NE(w, nullptr);
  run("UPDATE g_conc SET v = 'theirs' WHERE id = 1"_sql);
  const int row = find(w, QStringLiteral("1"));
  typeInto(w, row, 1, QStringLiteral("mine"));
  click(w, find(w, QStringLiteral("2")), 1); // leaving the row tries to write it
  EXPECT_TRUE(w->model()->rowError(row).contains(QStringLiteral("Row cannot be located")))
      << w->model()->rowError(row).toStdString();
  EXPECT_TRUE(w->statusText().contains(QStringLiteral("Row cannot be located")));
  EXPECT_TRUE(w->model()->headerData(row, Qt::Vertical).toString().startsWith(QLatin1Char('!')));
  EXPECT_EQ(w->model()->value(row, 1).toString(), QStringLiteral("mine"));
  EXPECT_EQ(scalar("SELECT v FROM g_conc WHERE id = 1"_sql), QStringLiteral("theirs"));
  // The other rows go on as before.
  typeInto(w, find(w, QStringLiteral("2")), 1, QStringLiteral("b2"));
  key(w, Qt::Key_Return);
  EXPECT_EQ(scalar("SELECT v FROM g_conc WHERE id = 2"_sql), QStringLiteral("b2"));
  // Esc on the refused row drops the change.
  click(w, row, 1);
  key(w, Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->model()->isChanged(row));
  EXPECT_TRUE(w->model()->rowError(row).isEmpty());
  EXPECT_EQ(w->model()->value(row, 1).toString(), QStringLiteral("a"));
  // Refresh shows what the table holds now.
  press(w, "Refresh");
  ASSERT_TRUE(gui::waitFor([w] { return !w->isFetching(); }));
  EXPECT_EQ(w->model()->value(find(w, QStringLiteral("1")), 1).toString(), QStringLiteral("theirs"));
  w->close();
}

TEST_F(DataGrid, IdentityNullsAndLongTextRoundTrip) {
  run("CREATE TABLE g_docs (id int IDENTITY(1, 1) PRIMARY KEY, title varchar(40) NULL, body text NULL)"
      " INSERT INTO g_docs (title, body) VALUES ('old', 'short')"_sql);
  TableSet *w = open(QStringLiteral("SELECT * FROM g_docs"));
  ASSERT_NE(w, nullptr);
  // The identity column cannot be typed into.
  EXPECT_FALSE(w->model()->flags(w->model()->index(0, 0)) & Qt::ItemIsEditable);
  if (!w->chkTEXT()->isChecked())
    QTest::mouseClick(w->chkTEXT(), Qt::LeftButton, {}, QPoint(5, w->chkTEXT()->height() / 2));
  ASSERT_TRUE(w->chkTEXT()->isChecked());

  // A new row: its title typed, its body pasted whole into the text window.
  QString body;
  for (int i = 0; body.size() < 100000; ++i)
    body += QStringLiteral("line %1 with 'quotes' and ]brackets[\n").arg(i);
  const int star = w->model()->rowCount() - 1;
  typeInto(w, star, 1, QStringLiteral("new"));
  {
    gui::OnWindow<fResult> text([&](fResult *r) {
      EXPECT_EQ(r->Action(), fResult::TextColumnEditor);
      QApplication::clipboard()->setText(body);
      r->tRes()->setFocus();
      QTest::keyClick(r->tRes(), Qt::Key_V, Qt::ControlModifier);
      QTest::mouseClick(r->cmd(2), Qt::LeftButton);
    });
    dclick(w, star, 2);
    ASSERT_TRUE(gui::waitFor([&] { return text.count == 1 && !QApplication::activeModalWidget(); }))
        << text.count << " " << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "-")
        << " editing " << w->DataGrid()->isEditing();
  }
  EXPECT_FALSE(w->DataGrid()->isEditing()); // the grid opened no editor of its own
  key(w, Qt::Key_Up); // leaving the new row inserts it
  EXPECT_EQ(w->model()->changedRows(), 0) << w->model()->rowError(star).toStdString();
  EXPECT_EQ(w->model()->value(star, 0).toInt(), 2); // its identity, shown
  EXPECT_EQ(scalar("SELECT body FROM g_docs WHERE id = 2"_sql), body);

  // NULL by Ctrl+0 and by the text window's Set NULL.
  click(w, 0, 1);
  key(w, Qt::Key_0, Qt::ControlModifier);
  {
    gui::OnWindow<fResult> text([&](fResult *r) {
      EXPECT_EQ(r->tRes()->toPlainText(), QStringLiteral("short"));
      QTest::mouseClick(r->cmd(1), Qt::LeftButton);
    });
    click(w, 0, 2);
    key(w, Qt::Key_F2);
    ASSERT_TRUE(gui::waitFor([&] { return text.count == 1 && !QApplication::activeModalWidget(); }));
  }
  EXPECT_EQ(w->model()->data(w->model()->index(0, 1)).toString(), QStringLiteral("NULL"));
  key(w, Qt::Key_Down);
  EXPECT_EQ(rows("g_docs"_sql).first(), QStringLiteral("1|NULL|NULL"));
  // The long text comes back whole in the text window.
  {
    QString shown;
    gui::OnWindow<fResult> text([&](fResult *r) {
      shown = r->tRes()->toPlainText();
      QTest::mouseClick(r->cmd(0), Qt::LeftButton);
    });
    dclick(w, star, 2);
    ASSERT_TRUE(gui::waitFor([&] { return text.count == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(shown, body);
  }
  w->close();
}

TEST_F(DataGrid, BadInputShowsTheServersErrorOnThatRowAndKeepsIt) {
  run("CREATE TABLE g_strict (id int NOT NULL PRIMARY KEY, qty int NOT NULL, name varchar(10) NULL)"
      " INSERT INTO g_strict VALUES (1, 10, 'a') INSERT INTO g_strict VALUES (2, 20, 'b')"_sql);
  TableSet *w = open(QStringLiteral("SELECT * FROM g_strict"));
  ASSERT_NE(w, nullptr);
  struct Case {
    int column;
    const char *typed; // null: Ctrl+0
  } cases[] = {{1, "ten"}, {1, nullptr}, {0, "2"}};
  const int row = find(w, QStringLiteral("1")), second = find(w, QStringLiteral("2"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "NULL");
    if (c.typed) {
      typeInto(w, row, c.column, QString::fromUtf8(c.typed));
    } else {
      click(w, row, c.column);
      key(w, Qt::Key_0, Qt::ControlModifier);
    }
    key(w, Qt::Key_Return);
    EXPECT_FALSE(w->model()->rowError(row).isEmpty());
    EXPECT_TRUE(w->model()->isChanged(row));
    EXPECT_EQ(w->model()->data(w->model()->index(row, c.column)).toString(),
              c.typed ? QString::fromUtf8(c.typed) : QStringLiteral("NULL"));
    EXPECT_TRUE(w->model()->rowError(second).isEmpty());
    key(w, Qt::Key_Escape);
    EXPECT_FALSE(w->model()->isChanged(row));
  }
  // Insert of a duplicate key: the new row stays to be fixed.
  const int star = w->model()->rowCount() - 1;
  typeInto(w, star, 0, QStringLiteral("2"));
  typeInto(w, star, 1, QStringLiteral("5"));
  key(w, Qt::Key_Return);
  EXPECT_FALSE(w->model()->rowError(star).isEmpty());
  typeInto(w, star, 0, QStringLiteral("3"));
  key(w, Qt::Key_Return);
  EXPECT_TRUE(w->model()->rowError(star).isEmpty());
  EXPECT_EQ(rows("g_strict"_sql),
            (QStringList{QStringLiteral("1|10|a"), QStringLiteral("2|20|b"), QStringLiteral("3|5|NULL")}));
  w->close();
}

TEST_F(DataGrid, SourcesWhoseRowsCannotBeToldApartOpenReadOnly) {
  run("CREATE TABLE g_l (id int PRIMARY KEY, v int NULL) CREATE TABLE g_r (id int NULL, w int NULL)"
      " INSERT INTO g_l VALUES (1, 1) INSERT INTO g_r VALUES (1, 2) INSERT INTO g_r VALUES (1, 2)"
      " CREATE TABLE g_memo (t text NULL) INSERT INTO g_memo VALUES ('x')"_sql);
  for (const char *s : {"SELECT * FROM g_l JOIN g_r ON g_l.id = g_r.id", "SELECT * FROM g_memo"}) {
    SCOPED_TRACE(s);
    TableSet *w = open(QString::fromUtf8(s));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->readOnlyReason().isEmpty());
    EXPECT_TRUE(w->stBar()->findChild<QLabel *>(QStringLiteral("Panel(2)"))->text().startsWith(QStringLiteral("Read-only")));
    EXPECT_EQ(w->model()->rowCount(), w->model()->rowsRead()); // no "*" row
    EXPECT_EQ(openEditor(w, 0, 0), nullptr);
    w->close();
  }
}

TEST_F(DataGrid, EscAndEnterInACellAndCommandsWhileACellIsEdited) {
  run("CREATE TABLE g_keys (id int PRIMARY KEY, v varchar(10) NULL) INSERT INTO g_keys VALUES (1, 'a')"
      " INSERT INTO g_keys VALUES (2, 'b')"_sql);
  TableSet *w = open(QStringLiteral("SELECT * FROM g_keys"));
  ASSERT_NE(w, nullptr);
  // Esc in the editor drops what was typed there; the window stays.
  QLineEdit *e = openEditor(w, 0, 1);
  ASSERT_NE(e, nullptr);
  QTest::keyClicks(e, QStringLiteral("zzz"));
  QTest::keyClick(e, Qt::Key_Escape);
  EXPECT_TRUE(gui::waitFor([w] { return !w->DataGrid()->isEditing(); }));
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->model()->isChanged(0));
  // Enter in the editor takes the cell; Enter on the row writes it.
  e = openEditor(w, 0, 1);
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClicks(e, QStringLiteral("1"));
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_TRUE(gui::waitFor([w] { return !w->DataGrid()->isEditing(); }));
  EXPECT_TRUE(w->model()->isChanged(0));
  key(w, Qt::Key_Return);
  EXPECT_EQ(scalar("SELECT v FROM g_keys WHERE id = 1"_sql), QStringLiteral("a1"));
  // A toolbar command takes the open editor's text first.
  e = openEditor(w, 1, 1);
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClicks(e, QStringLiteral("2"));
  press(w, "Refresh");
  ASSERT_TRUE(gui::waitFor([w] { return !w->isFetching(); }));
  EXPECT_EQ(scalar("SELECT v FROM g_keys WHERE id = 2"_sql), QStringLiteral("b2"));
  // First and last row.
  press(w, "EOF");
  EXPECT_EQ(w->DataGrid()->currentIndex().row(), 1);
  press(w, "BOF");
  EXPECT_EQ(w->DataGrid()->currentIndex().row(), 0);
  // Closing with a cell being edited writes it.
  e = openEditor(w, 0, 1);
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClicks(e, QStringLiteral("!"));
  QPointer<TableSet> alive(w);
  press(w, "End");
  ASSERT_TRUE(gui::waitFor([&] { return !alive; }));
  EXPECT_EQ(scalar("SELECT v FROM g_keys WHERE id = 1"_sql), QStringLiteral("a1!"));
}

TEST_F(DataGrid, AnEditedStatementRunsAgainAndABadOneKeepsTheLastGood) {
  run("CREATE TABLE g_sql (id int PRIMARY KEY, v varchar(10) NULL) INSERT INTO g_sql VALUES (1, 'a')"
      " INSERT INTO g_sql VALUES (2, 'b')"_sql);
  TableSet *w = open(QStringLiteral("SELECT *\r\nFROM\tg_sql"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("SELECT * FROM g_sql"));
  auto edit = [&](const QString &text) {
    gui::OnWindow<fResult> editor([&](fResult *r) {
      r->tRes()->selectAll();
      QTest::keyClicks(r->tRes(), text);
      QTest::mouseClick(r->cmd(2), Qt::LeftButton);
    });
    press(w, "SQL");
    EXPECT_TRUE(gui::waitFor([&] { return editor.count == 1 && !QApplication::activeModalWidget(); }));
  };
  edit(QStringLiteral("SELECT * FROM g_sql WHERE id = 2"));
  ASSERT_TRUE(gui::waitFor([w] { return !w->isFetching(); }));
  EXPECT_EQ(w->SqlStatement(), QStringLiteral("SELECT * FROM g_sql WHERE id = 2"));
  EXPECT_EQ(w->model()->rowsRead(), 1);
  {
    gui::Boxes boxes;
    edit(QStringLiteral("SELECT * FROM no_such_table"));
    ASSERT_TRUE(gui::waitFor([&] { return boxes.count == 1; }));
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("no_such_table"))) << boxes.all().toStdString();
  }
  EXPECT_EQ(w->SqlStatement(), QStringLiteral("SELECT * FROM g_sql WHERE id = 2"));
  EXPECT_FALSE(w->DataGrid()->isEnabled());
  w->close();
}

TEST_F(DataGrid, TheExplorerCommandsOpenTheGridAndTheResultWindow) {
  run("CREATE TABLE g_cmd (id int PRIMARY KEY, flag bit NULL, pic image NULL) INSERT INTO g_cmd VALUES (1, 1, 0x01)"
      " INSERT INTO g_cmd VALUES (2, 0, NULL)"_sql);
  query::RegisterGridCommands();
  auto &windows = host::CommandWindows::get();
  ASSERT_TRUE(windows.dataGrid);
  ASSERT_TRUE(windows.resultSet);
  QWidget main;
  ASSERT_TRUE(windows.dataGrid(main, QStringLiteral("grid_ui"), QStringLiteral("dbo.g_cmd"),
                               "SELECT TOP 1  * FROM [dbo].[g_cmd]"_sql));
  TableSet *w = main.findChild<TableSet *>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  ASSERT_TRUE(gui::waitFor([w] { return !w->isFetching(); }));
  EXPECT_EQ(w->model()->rowsRead(), 1);
  w->close();
  {
    gui::Boxes boxes;
    EXPECT_FALSE(windows.dataGrid(main, QStringLiteral("grid_ui"), QStringLiteral("dbo.nope"),
                                  "SELECT * FROM [dbo].[nope]"_sql));
    EXPECT_EQ(boxes.count, 1);
  }
  // The read-only result: numbers in column 0, bits as boxes, images named.
  QStringList cells;
  QString messages;
  {
    gui::OnWindow<fRetSet> result([&](fRetSet *r) {
      for (int c = 0; c < r->gridModel()->columnCount(); ++c)
        cells << r->gridModel()->text(0, c);
      QTest::mouseClick(r->tStrip(), Qt::LeftButton, {}, r->tStrip()->tabRect(1).center());
      EXPECT_TRUE(r->tRes()->isVisible());
      QTest::mouseClick(r->cmd(0), Qt::LeftButton);
    });
    windows.resultSet(main, QStringLiteral("grid_ui"), "SELECT * FROM [dbo].[g_cmd] ORDER BY id"_sql);
    EXPECT_EQ(result.count, 1);
  }
  EXPECT_EQ(cells, (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("\u2611"), QStringLiteral("..BLOB")}));
  fRetSet failed(&main);
  failed.DBName(QStringLiteral("grid_ui"));
  failed.SQLstr(QStringLiteral("SELECT * FROM nope"));
  failed.Execute();
  EXPECT_TRUE(failed.gridModel()->headerData(0, Qt::Horizontal).toString().startsWith(QStringLiteral("Error: ")));
  EXPECT_FALSE(failed.tRes()->toPlainText().isEmpty());
}

TEST_F(DataGrid, TheResultWindowShowsTheFirstSetAndTheMessages) {
  run("CREATE TABLE g_res (id int PRIMARY KEY, amount float NULL, made datetime NULL)"
      " INSERT INTO g_res VALUES (1, 1234.5, '20240131 10:00') INSERT INTO g_res VALUES (2, NULL, NULL)"_sql);
  struct Case {
    const char *sql;
    int columns, rows;
    QStringList firstRow;
    const char *message;
  } cases[] = {
      {"SELECT * FROM g_res ORDER BY id", 4, 2,
       {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1,234.50000000"), QStringLiteral("31/01/2024")}, ""},
      {"SELECT * FROM g_res WHERE id = 0", 4, 1, {QString(), QString(), QString(), QString()}, ""},
      {"PRINT 'hello' SELECT 1 AS a SELECT 2 AS b, 3 AS c", 2, 1, {QStringLiteral("1"), QStringLiteral("1")}, "hello"},
      {"UPDATE g_res SET amount = amount", 1, 1, {QString()}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    fRetSet r;
    r.DBName(QStringLiteral("grid_ui"));
    r.SQLstr(QString::fromUtf8(c.sql));
    r.Execute();
    r.show();
    EXPECT_EQ(r.gridModel()->columnCount(), c.columns);
    ASSERT_EQ(r.gridModel()->rowCount(), c.rows);
    QStringList first;
    for (int col = 0; col < c.columns; ++col)
      first << r.gridModel()->text(0, col);
    EXPECT_EQ(first, c.firstRow);
    EXPECT_TRUE(r.tRes()->toPlainText().contains(QString::fromUtf8(c.message)));
    // Ctrl+Tab turns to the messages and back.
    QTest::keyClick(r.Flex(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(r.tRes()->isVisible());
    EXPECT_FALSE(r.Flex()->isVisible());
    QTest::keyClick(r.tRes(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(r.Flex()->isVisible());
  }
}

TEST_F(DataGrid, FitGridAndExport) {
  run("CREATE TABLE g_fit (id int PRIMARY KEY, a_rather_long_column_name char(2) NULL, pic image NULL, memo text NULL)"
      " INSERT INTO g_fit VALUES (1, 'ab', 0x0102, 'text')"_sql);
  TableSet *w = open(QStringLiteral("SELECT * FROM g_fit"));
  ASSERT_NE(w, nullptr);
  const int letter = QFontMetrics(w->DataGrid()->font()).horizontalAdvance(QLatin1Char('W'));
  w->DataGrid()->setColumnWidth(2, 77);
  press(w, "FitGrid");
  EXPECT_EQ(w->DataGrid()->columnWidth(1), letter * 25); // by its name, longer than its size
  EXPECT_EQ(w->DataGrid()->columnWidth(2), 77);          // an image keeps its width
  EXPECT_EQ(w->DataGrid()->columnWidth(3), letter * 100); // text: at most 100 letters
  // Export opens the export window on the grid's statement, its rows written out.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("rows.txt"));
  {
    gui::OnWindow<fRs2File> exporter([&](fRs2File *x) {
      x->SetOption(fRs2File::FileRow, path);
      x->SetOption(fRs2File::ColumnDelimiterRow, QStringLiteral(";"));
      x->SetOption(fRs2File::RowsRow, QStringLiteral("0"));
      QTest::mouseClick(x->tool(QStringLiteral("Run")), Qt::LeftButton);
      QTest::mouseClick(x->tool(QStringLiteral("End")), Qt::LeftButton);
    });
    press(w, "Export");
    EXPECT_EQ(exporter.count, 1);
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("1;ab;0102;text"));
  w->close();
}

TEST_F(DataGrid, ClosingWhileRowsStillArriveStopsTheFetch) {
  run("CREATE TABLE g_many (id int PRIMARY KEY, v varchar(20) NULL)"_sql);
  run("INSERT INTO g_many VALUES (0, 'x')"_sql);
  for (int n = 1; n < 4096; n *= 2)
    run("INSERT INTO g_many SELECT id + "_sql + tds::Sql::number(n) + ", v FROM g_many"_sql);
  auto *w = new TableSet;
  w->DBName(QStringLiteral("grid_ui"));
  w->SqlStatement(QStringLiteral("SELECT a.id, b.v FROM g_many a CROSS JOIN g_many b"));
  w->Execute();
  ASSERT_FALSE(w->ErrReturned());
  w->show();
  EXPECT_GT(w->model()->columnCount(), 0);
  // 16,777,216 rows: the first are shown while the rest still come.
  EXPECT_TRUE(gui::waitFor([w] { return w->model()->rowCount() > 0; }));
  EXPECT_TRUE(w->isFetching());
  QPointer<TableSet> alive(w);
  w->close();
  ASSERT_TRUE(gui::waitFor([&] { return !alive; }));
  // The server is free for the next statement at once.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM g_many"_sql), QStringLiteral("4096"));
}

TEST_F(DataGrid, ShotOfARowBeingEdited) {
  run("CREATE TABLE g_shot (id int IDENTITY PRIMARY KEY, name varchar(30) NOT NULL, qty int NULL, note text NULL)"
      " INSERT INTO g_shot VALUES ('apples', 10, 'crisp') INSERT INTO g_shot VALUES ('pears', NULL, NULL)"
      " INSERT INTO g_shot VALUES ('plums', 7, 'sweet')"_sql);
  TableSet *w = open(QStringLiteral("SELECT * FROM g_shot"));
  ASSERT_NE(w, nullptr);
  w->resize(760, 320);
  typeInto(w, 1, 2, QStringLiteral("x1"));
  key(w, Qt::Key_Return); // refused: the row shows the server's message
  typeInto(w, 0, 2, QStringLiteral("12"));
  QLineEdit *e = openEditor(w, 0, 1);
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClicks(e, QStringLiteral(" and more"));
  // The picture of the window with the cell editor open.
  const QString shots = qEnvironmentVariable("SEPTIMA_SHOT_DIR");
  if (!shots.isEmpty())
    w->grab().save(shots + QStringLiteral("/DataGrid.ShotOfARowBeingEdited_TableSet_editing.png"));
  gui::Boxes lose(QMessageBox::Yes); // the refused row is given up
  w->close();
  EXPECT_EQ(lose.count, 1);
}

} // namespace
