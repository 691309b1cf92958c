// The relationship diagram against a local server, driven by toolbar clicks,
// mouse clicks and drags on the boxes and keys: the walk through the
// demonstration database and through a database of its own (a table that
// references itself, two that reference each other, a chain for the
// recursion level), the marks of a selected relation, dragging, expanding,
// the index and key manager asked for through the command table, and the
// keys that close the window.

#include "ServerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CommandTable.h"
#include "DiagramCommands.h"
#include "WindowHost.h"
#include "bMask.h"
#include "fRelView.h"
#include "gServer.h"
#include "mainMod.h"
#include "objRel.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

const QString kOwn = QStringLiteral("RelDiagram");

struct DiagramTag {};
class RelationDiagram : public e2e::ServerSuite<DiagramTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = server().connect();
    demo_ = demoDatabase(*mainMod::gSQLServer);
    ASSERT_FALSE(demo_.isEmpty());
    host::CommandTable::get().clear();
    static bool made = false;
    if (!made) {
      made = true;
      mainMod::gSQLServer->ExecuteImmediate("CREATE DATABASE "_sql + tds::quoteName(kOwn));
      mainMod::gSQLServer->Databases().Refresh(true);
      // test set-up text
      mainMod::gSQLServer->Databases().Item(kOwn)->ExecuteImmediate(tds::Sql::fromUserBatch(QStringLiteral(
          "CREATE TABLE dbo.Parts (PartID int NOT NULL CONSTRAINT PK_Parts PRIMARY KEY, Name varchar(20) NULL,\n"
          " ParentPart int NULL CONSTRAINT FK_Parts_Parts REFERENCES dbo.Parts (PartID))\n"
          "CREATE TABLE dbo.Alpha (AlphaID int NOT NULL CONSTRAINT PK_Alpha PRIMARY KEY, BetaRef int NULL)\n"
          "CREATE TABLE dbo.Beta (BetaID int NOT NULL CONSTRAINT PK_Beta PRIMARY KEY,\n"
          " AlphaRef int NULL CONSTRAINT FK_Beta_Alpha REFERENCES dbo.Alpha (AlphaID))\n"
          "ALTER TABLE dbo.Alpha ADD CONSTRAINT FK_Alpha_Beta FOREIGN KEY (BetaRef) REFERENCES dbo.Beta (BetaID)\n"
          "CREATE TABLE dbo.C1 (Id int NOT NULL CONSTRAINT PK_C1 PRIMARY KEY)\n"
          "CREATE TABLE dbo.C2 (Id int NOT NULL CONSTRAINT PK_C2 PRIMARY KEY, Up int NULL CONSTRAINT FK_C2_C1 REFERENCES dbo.C1 (Id))\n"
          "CREATE TABLE dbo.C3 (Id int NOT NULL CONSTRAINT PK_C3 PRIMARY KEY, Up int NULL CONSTRAINT FK_C3_C2 REFERENCES dbo.C2 (Id))\n"
          "CREATE TABLE dbo.C4 (Id int NOT NULL CONSTRAINT PK_C4 PRIMARY KEY, Up int NULL CONSTRAINT FK_C4_C3 REFERENCES dbo.C3 (Id))\n"
          "CREATE TABLE dbo.Lonely (Id int NOT NULL)\n")));
    }
  }
  void TearDown() override {
    host::CommandTable::get().clear();
    mainMod::gSQLServer.reset();
  }

  static std::unique_ptr<fRelView> open(const QString &db, const QString &table) {
    auto w = std::make_unique<fRelView>();
    QString err;
    EXPECT_EQ(w->ErrSetDBName(db, table, err), 0) << err.toStdString();
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
  static QWidget *button(fRelView &w, const char *key) { return w.tBar()->widgetForAction(w.Button(key)); }
  static void click(fRelView &w, const char *key) { QTest::mouseClick(button(w, key), Qt::LeftButton); }
  // Run, with the "nothing found" message answered when it shows.
  static QString run(fRelView &w) {
    gui::ModalAnswer message(gui::pressing(QMessageBox::Ok));
    click(w, "Run");
    EXPECT_FALSE(w.Busy());
    return message.answered() ? message.text() : QString();
  }
  // Each box as "table|relation|parent box|R when recursive".
  static QStringList boxes(const fRelView &w) {
    QStringList out;
    for (int k = 1; k <= w.BoxCount(); ++k) {
      objRel *b = w.Box(k);
      out << QStringLiteral("%1|%2|%3%4")
                 .arg(b->TableName(), b->RelName())
                 .arg(b->ReferencedCtrl())
                 .arg(b->lblName(0)->toolTip().contains(mainMod::GetText(1164)) ? QStringLiteral("|R") : QString());
    }
    return out;
  }
  // Every line joins the right edge of a parent's title to the left edge of its child's.
  static void expectLinks(const fRelView &w) {
    ASSERT_EQ(int(w.Links().size()), w.BoxCount() - 1);
    QSet<int> seen;
    for (const QLine &l : w.Links()) {
      int child = 0;
      for (int k = 2; k <= w.BoxCount(); ++k)
        if (w.Box(k)->x() == l.x2() && w.Box(k)->y() + w.Box(k)->TitleHeight() / 2 == l.y2())
          child = k;
      ASSERT_GT(child, 0);
      seen.insert(child);
      objRel *parent = w.Box(w.Box(child)->ReferencedCtrl());
      EXPECT_EQ(l.x1(), parent->x() + objRel::BoxWidth());
      EXPECT_EQ(l.y1(), parent->y() + parent->TitleHeight() / 2);
    }
    EXPECT_EQ(seen.size(), w.BoxCount() - 1);
  }
  static void noOverlap(const fRelView &w) {
    for (int a = 1; a <= w.BoxCount(); ++a)
      for (int b = a + 1; b <= w.BoxCount(); ++b)
        EXPECT_FALSE(w.Box(a)->geometry().intersects(w.Box(b)->geometry())) << a << " " << b;
  }
  static void shot(QWidget &w, const QString &name) {
    const QByteArray dir = qgetenv("SEPTIMA_SHOT_DIR");
    if (dir.isEmpty())
      return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // Large enough to show the whole diagram of the demonstration database.
    if (w.width() < 1180)
      w.resize(1180, 640);
    w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/diagram-") + name + QStringLiteral(".png"));
  }
  QString demo_;
};

// Every table the walk meets has a box, every foreign key of the walk a line,
// and a table met again is marked and not walked further.
TEST_F(RelationDiagram, DemoDatabaseFromRegionsAndFromEmployees) {
  auto w = open(demo_, QStringLiteral("dbo.Regions"));
  EXPECT_EQ(w->tObject()->text(), QStringLiteral("dbo.Regions"));
  EXPECT_TRUE(w->windowTitle().contains(demo_));
  EXPECT_EQ(w->BoxCount(), 0);
  EXPECT_EQ(run(*w), QString());
  EXPECT_EQ(boxes(*w), QStringList({
                           QStringLiteral("[dbo].[Regions]||0"),
                           QStringLiteral("[dbo].[Customers]|FK_Customers_Regions|1"),
                           QStringLiteral("[dbo].[Orders]|FK_Orders_Customers|2"),
                           QStringLiteral("[dbo].[OrderLines]|FK_OrderLines_Orders|3"),
                           QStringLiteral("[dbo].[Suppliers]|FK_Suppliers_Regions|1"),
                           QStringLiteral("[dbo].[Products]|FK_Products_Suppliers|5"),
                           QStringLiteral("[dbo].[OrderLines]|FK_OrderLines_Products|6|R"),
                       }));
  expectLinks(*w);
  noOverlap(*w);
  // Columns in table order; a new box is collapsed.
  EXPECT_EQ(w->Box(1)->Items(), QStringList({QStringLiteral("RegionID"), QStringLiteral("RegionName")}));
  EXPECT_FALSE(w->Box(2)->Expanded());
  EXPECT_EQ(w->Box(2)->height(), w->Box(2)->TitleHeight());
  shot(*w, QStringLiteral("regions"));



  // Run again draws the same diagram on new boxes.
  QPointer<objRel> old = w->Box(3);
  const QStringList first = boxes(*w);
  run(*w);
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(boxes(*w), first);
  expectLinks(*w);

  // The demonstration's own self-reference: the root's direct child unmarked,
  // its second appearance below marked.
  auto e = open(demo_, QStringLiteral("dbo.Employees"));
  run(*e);
  EXPECT_EQ(boxes(*e), QStringList({
                           QStringLiteral("[dbo].[Employees]||0"),
                           QStringLiteral("[dbo].[Employees]|FK_Employees_Employees|1"),
                           QStringLiteral("[dbo].[Employees]|FK_Employees_Employees|2|R"),
                           QStringLiteral("[dbo].[Orders]|FK_Orders_Employees|2"),
                           QStringLiteral("[dbo].[OrderLines]|FK_OrderLines_Orders|4"),
                           QStringLiteral("[dbo].[Orders]|FK_Orders_Employees|1"),
                           QStringLiteral("[dbo].[OrderLines]|FK_OrderLines_Orders|6|R"),
                       }));
  expectLinks(*e);
  noOverlap(*e);
  shot(*e, QStringLiteral("employees"));
}

// A self-reference made here, two tables that reference each other, a table
// nothing references, and the recursion level typed in its prompt.
TEST_F(RelationDiagram, SelfAndMutualReferencesLevelsAndNothingFound) {
  {
    auto w = open(kOwn, QStringLiteral("dbo.Parts"));
    run(*w);
    EXPECT_EQ(boxes(*w), QStringList({QStringLiteral("[dbo].[Parts]||0"), QStringLiteral("[dbo].[Parts]|FK_Parts_Parts|1"),
                                      QStringLiteral("[dbo].[Parts]|FK_Parts_Parts|2|R")}));
    expectLinks(*w);
    EXPECT_TRUE(w->Box(3)->lblName(1)->toolTip().endsWith(mainMod::GetText(1164)));
    EXPECT_FALSE(w->Box(2)->lblName(1)->toolTip().contains(mainMod::GetText(1164)));
  }
  {
    auto w = open(kOwn, QStringLiteral("dbo.Alpha"));
    run(*w);
    EXPECT_EQ(boxes(*w), QStringList({QStringLiteral("[dbo].[Alpha]||0"), QStringLiteral("[dbo].[Beta]|FK_Beta_Alpha|1"),
                                      QStringLiteral("[dbo].[Alpha]|FK_Alpha_Beta|2|R")}));
  }
  {
    auto w = open(kOwn, QStringLiteral("dbo.Lonely"));
    const QString said = run(*w);
    EXPECT_EQ(said, mainMod::GetText(1179).replace(QLatin1Char('|'), QLatin1Char('\n')).replace(QStringLiteral("1%"),
                                                                                                 QStringLiteral("[dbo].[Lonely]")));
    EXPECT_EQ(w->BoxCount(), 0);
    EXPECT_TRUE(w->Links().empty());
  }
  {
    auto w = open(kOwn, QStringLiteral("dbo.C1"));
    run(*w);
    EXPECT_EQ(w->BoxCount(), 4);
    // Level 1: the table and the tables that reference it directly.
    gui::ModalAnswer prompt([](QWidget *p) {
      auto *box = p->findChild<QLineEdit *>(QStringLiteral("txtStuff"));
      QTest::keyClick(box, Qt::Key_End);
      QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
      QTest::keyClicks(box, QStringLiteral("1"));
      QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmdOk")), Qt::LeftButton);
    });
    click(*w, "Recursion");
    ASSERT_TRUE(prompt.answered());
    EXPECT_EQ(w->RecursionLevel(), 1);
    EXPECT_TRUE(w->Button("Recursion")->toolTip().contains(QStringLiteral("1 ")));
    run(*w);
    EXPECT_EQ(boxes(*w), QStringList({QStringLiteral("[dbo].[C1]||0"), QStringLiteral("[dbo].[C2]|FK_C2_C1|1")}));
    expectLinks(*w);
  }
  {
    // Level 2 stops one table further.
    auto w = open(kOwn, QStringLiteral("dbo.C1"));
    gui::ModalAnswer prompt([](QWidget *p) {
      auto *box = p->findChild<QLineEdit *>(QStringLiteral("txtStuff"));
      QTest::keyClick(box, Qt::Key_End);
      QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
      QTest::keyClicks(box, QStringLiteral("2"));
      QTest::keyClick(box, Qt::Key_Return);
    });
    click(*w, "Recursion");
    ASSERT_TRUE(prompt.answered());
    run(*w);
    EXPECT_EQ(w->BoxCount(), 3);
  }
  {
    // A table that is not there: nothing chosen, Run does nothing.
    auto w = open(kOwn, QStringLiteral("dbo.NoSuchTable"));
    EXPECT_TRUE(w->tObject()->text().isEmpty());
    EXPECT_EQ(w->Button("Index")->toolTip(), mainMod::GetText(1160));
    run(*w);
    EXPECT_EQ(w->BoxCount(), 0);
  }
}

// A click on a box's title marks the foreign key's columns in it and the
// referenced ones in its parent; the user cannot change a mark; expanding
// shows the columns; dragging moves the box and its lines, up to the edge.
TEST_F(RelationDiagram, SelectExpandAndDrag) {
  auto w = open(demo_, QStringLiteral("dbo.Regions"));
  run(*w);
  ASSERT_EQ(w->BoxCount(), 7);
  objRel *lines = w->Box(4), *orders = w->Box(3), *products = w->Box(6);
  QTest::mouseClick(lines->lblName(0), Qt::LeftButton, {}, QPoint(20, 5));
  EXPECT_EQ(lines->CheckedItems(), QStringList({QStringLiteral("OrderID")}));
  EXPECT_EQ(orders->CheckedItems(), QStringList({QStringLiteral("OrderID")}));

  // Another box: the old marks go.
  QTest::mouseClick(w->Box(7)->lblName(0), Qt::LeftButton, {}, QPoint(20, 5));
  EXPECT_TRUE(lines->CheckedItems().isEmpty());
  EXPECT_TRUE(orders->CheckedItems().isEmpty());
  EXPECT_EQ(w->Box(7)->CheckedItems(), QStringList({QStringLiteral("ProductID")}));
  EXPECT_EQ(products->CheckedItems(), QStringList({QStringLiteral("ProductID")}));
  // The root has no parent: a click clears every mark.
  QTest::mouseClick(w->Box(1)->lblName(0), Qt::LeftButton, {}, QPoint(20, 5));
  EXPECT_TRUE(w->Box(7)->CheckedItems().isEmpty());
  EXPECT_TRUE(products->CheckedItems().isEmpty());

  // "..." expands the box: the columns show with the marks of its relation.
  QTest::mouseClick(w->Box(7)->cmd(), Qt::LeftButton);
  objRel *ol = w->Box(7);
  ASSERT_TRUE(ol->Expanded());
  QListWidget *list = ol->lstField();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  EXPECT_GT(ol->height(), ol->TitleHeight() * 3);
  EXPECT_GE(w->picPane()->height(), ol->geometry().bottom());
  ASSERT_EQ(list->count(), 6);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("OrderID"));
  const int productRow = 2;
  EXPECT_EQ(list->item(productRow)->checkState(), Qt::Checked);
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
  // Space on an entry and a click on its check box leave the marks as they were.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
  list->setCurrentRow(productRow);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(list->item(productRow)->checkState(), Qt::Checked);
  EXPECT_EQ(ol->CheckedItems(), QStringList({QStringLiteral("ProductID")}));
  shot(*w, QStringLiteral("expanded"));

  // Refresh places the boxes again with their current heights: nothing overlaps.
  QTest::mouseClick(w->Box(2)->cmd(), Qt::LeftButton);
  click(*w, "Refresh");
  noOverlap(*w);
  expectLinks(*w);
  shot(*w, QStringLiteral("refreshed"));
  // "..." again collapses.
  QTest::mouseClick(w->Box(2)->cmd(), Qt::LeftButton);
  EXPECT_FALSE(w->Box(2)->Expanded());
  EXPECT_FALSE(w->Box(2)->lstField()->isVisible());

  // Dragging a box by its title: it moves with the mouse and its lines follow.
  objRel *cust = w->Box(2);
  const QPoint before = cust->pos();
  QLabel *title = cust->lblName(0);
  QTest::mousePress(title, Qt::LeftButton, {}, QPoint(30, 6));
  QTest::mouseMove(title, QPoint(70, 36));
  QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(30, 6));
  EXPECT_EQ(cust->pos(), before + QPoint(40, 30));
  expectLinks(*w);
  // By the relation line, up and left beyond the pane's edge: it stops there.
  QLabel *rel = cust->lblName(1);
  QTest::mousePress(rel, Qt::LeftButton, {}, QPoint(10, 5));
  QTest::mouseMove(rel, QPoint(-5000, -5000));
  QTest::mouseRelease(rel, Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_EQ(cust->pos(), QPoint(0, 0));
  expectLinks(*w);
  shot(*w, QStringLiteral("dragged"));
}

// The Index button and a box's menu open the index and key manager through the
// command table when it is there; without it both are greyed.
TEST_F(RelationDiagram, IndexManagerThroughTheCommandTable) {
  {
    auto w = open(demo_, QStringLiteral("dbo.Regions"));
    EXPECT_FALSE(w->Button("Index")->isEnabled());
    run(*w);
    bool disabled = false;
    gui::onNextPopup([&](QMenu *m) {
      QAction *a = gui::actionNamed(m, mainMod::GetText(222));
      disabled = a && !a->isEnabled();
      m->close();
    });
    QTest::mouseClick(w->Box(2)->lblName(0), Qt::RightButton, {}, QPoint(20, 5));
    EXPECT_TRUE(disabled);
  }
  QList<QPair<QString, QStringList>> calls;
  host::CommandTable::get().add(300, 14, [&](const host::CommandCall &c) {
    calls.append({c.dbName, c.args});
    EXPECT_NE(c.window, nullptr);
  });
  auto w = open(demo_, QStringLiteral("dbo.Regions"));
  ASSERT_TRUE(w->Button("Index")->isEnabled());
  EXPECT_EQ(w->Button("Index")->toolTip(), mainMod::GetText(1157).replace(QStringLiteral("1%"), QStringLiteral("dbo.Regions")));
  click(*w, "Index");
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].first, demo_);
  EXPECT_EQ(calls[0].second, QStringList({QStringLiteral("dbo.Regions")}));
  run(*w);
  gui::onNextPopup([](QMenu *m) {
    QAction *a = gui::actionNamed(m, mainMod::GetText(222));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    m->setActiveAction(a);
    QTest::keyClick(m, Qt::Key_Return);
  });
  QTest::mouseClick(w->Box(6)->lblName(0), Qt::RightButton, {}, QPoint(20, 5));
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[1].second, QStringList({QStringLiteral("dbo.Products")}));
}

// The table chooser puts the chosen table in the box; Run draws from it.
TEST_F(RelationDiagram, TableChoice) {
  auto w = open(demo_, QStringLiteral("dbo.Regions"));
  gui::ModalAnswer chooser([](QWidget *p) {
    auto *grid = p->findChild<QTableWidget *>(QStringLiteral("Flex"));
    const int last = grid->columnCount() - 1;
    for (int r = 0; r < grid->rowCount(); ++r)
      if (grid->item(r, last) && grid->item(r, last)->text() == QStringLiteral("dbo.Suppliers")) {
        grid->scrollToItem(grid->item(r, last));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(r, last)).center());
      }
    QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
  });
  click(*w, "Table");
  ASSERT_TRUE(chooser.answered());
  EXPECT_EQ(w->tObject()->text(), QStringLiteral("dbo.Suppliers"));
  run(*w);
  EXPECT_EQ(boxes(*w), QStringList({QStringLiteral("[dbo].[Suppliers]||0"),
                                    QStringLiteral("[dbo].[Products]|FK_Products_Suppliers|1"),
                                    QStringLiteral("[dbo].[OrderLines]|FK_OrderLines_Products|2")}));
}

// Esc, the End button and the close box close the window when idle; the
// command opens it modal and a database that is not there is said and not shown.
TEST_F(RelationDiagram, ClosingAndTheCommand) {
  {
    auto w = open(demo_, QStringLiteral("dbo.Regions"));
    run(*w);
    // Enter has no default button to press: the window stays, as drawn.
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->BoxCount(), 7);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
  }
  {
    auto w = open(demo_, QStringLiteral("dbo.Regions"));
    click(*w, "End");
    EXPECT_FALSE(w->isVisible());
  }
  {
    auto w = open(demo_, QStringLiteral("dbo.Regions"));
    gui::PressCloseBox(w.get());
    EXPECT_FALSE(w->isVisible());
  }
  schema::RegisterDiagramCommands();
  ASSERT_TRUE(host::CommandTable::get().has(300, 18));
  {
    bool shown = false;
    gui::ModalAnswer answer([&](QWidget *p) {
      auto *d = qobject_cast<fRelView *>(p);
      shown = d && d->tObject()->text() == QStringLiteral("dbo.Orders");
      if (d)
        QTest::keyClick(d, Qt::Key_Escape);
      else
        p->close();
    });
    EXPECT_TRUE(host::current()->open(300, 18, demo_, {QStringLiteral("dbo.Orders")}));
    EXPECT_TRUE(shown);
  }
  {
    gui::ModalAnswer answer(gui::pressing(QMessageBox::Ok));
    EXPECT_TRUE(host::current()->open(300, 18, QStringLiteral("NoSuchDatabase"), {QStringLiteral("dbo.T")}));
    ASSERT_TRUE(answer.answered());
    EXPECT_TRUE(answer.text().startsWith(mainMod::GetText(1986)));
  }
}

} // namespace

namespace {

// While Run reads the catalog of a database of many tables the window stays
// live: Esc closes it and gives the read up, and nothing is drawn.
TEST_F(RelationDiagram, EscWhileRunReads) {
  const QString db = QStringLiteral("RelDiagramMany");
  mainMod::gSQLServer->ExecuteImmediate("CREATE DATABASE "_sql + tds::quoteName(db));
  tds::Sql tables;
  for (int i = 0; i < 600; ++i) {
    tables += "CREATE TABLE dbo.M"_sql + tds::Sql::number(i) + " (Id int NOT NULL PRIMARY KEY, Up int NULL"_sql;
    if (i > 0)
      tables += " REFERENCES dbo.M"_sql + tds::Sql::number(i - 1) + " (Id)"_sql;
    tables += ", A varchar(20) NULL, B varchar(20) NULL, C datetime NULL)\n"_sql;
  }
  mainMod::gSQLServer->core()->runIn(db, tables);
  mainMod::gSQLServer->Databases().Refresh(true);
  auto w = open(db, QStringLiteral("dbo.M0"));
  gui::Steps steps;
  bool sawBusy = false;
  steps.then([&] { return w->Busy(); },
             [&] {
               sawBusy = true;
               EXPECT_FALSE(w->Button("Run")->isEnabled());
               QTest::keyClick(w.get(), Qt::Key_Escape);
             });
  click(*w, "Run");
  if (!sawBusy)
    GTEST_SKIP() << "the read ended before the window was asked";
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->Busy());
  EXPECT_EQ(w->BoxCount(), 0);
  EXPECT_TRUE(w->Button("Run")->isEnabled());
}

} // namespace
