// The main window driven as a user drives it, against the local server:
// clicks and right clicks on the tree and the grid with the menus they open,
// keys in the grid, the header, the double click, the rebuilds of the tree,
// the Agent's node, and windows that keep their work when the explorer
// reconnects or ends.

#include "ExplorerFixture.h"

#include "CommandTable.h"
#include "ConsoleCommands.h"
#include "SqlQuote.h"
#include "WindowHost.h"
#include "frmMainInternal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mainMod::GetText;

// A window with work the user has not saved: it refuses to close until told.
class KeepsWork : public QWidget {
public:
  bool keep = true;
  int asked = 0;

protected:
  void closeEvent(QCloseEvent *event) override {
    ++asked;
    if (keep)
      event->ignore();
    else
      event->accept();
  }
};

struct WindowTag {};

class ExplorerWindow : public e2e::ExplorerSuite<WindowTag> {
protected:
  void SetUp() override {
    ExplorerSuite::SetUp();
    if (HasFatalFailure())
      return;
    host::CommandTable::get().clear();
    console::RegisterCommands();
  }
  void TearDown() override {
    ExplorerSuite::TearDown();
    host::CommandTable::get().clear();
  }

  frmMain &shown() {
    frmMain &w = open();
    w.show();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    return w;
  }
  QTreeWidget *tree() const { return window->tView(); }
  QTableView *flex() const { return window->Flex(); }

  // Where a node shows, its parents opened and the tree scrolled to it.
  QPoint nodeAt(const QString &key) const {
    QTreeWidgetItem *n = node(key);
    EXPECT_NE(n, nullptr) << key.toStdString();
    if (!n)
      return {};
    for (QTreeWidgetItem *p = n->parent(); p; p = p->parent())
      p->setExpanded(true);
    tree()->scrollToItem(n);
    // On the node's picture: a long caption may reach past the pane.
    const QRect r = tree()->visualItemRect(n);
    return QPoint(r.left() + 8, r.center().y());
  }
  void clickNode(const QString &key) { QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, nodeAt(key)); }
  QPoint rowAt(int r, int c = 0) const {
    flex()->scrollTo(grid().index(r, c));
    return flex()->visualRect(grid().index(r, c)).center();
  }

  // A right click as the platform delivers it: the press, the menu request,
  // the release. The popup that opens is read into `items` (caption ->
  // enabled) and `choose` is picked when it is offered, else it is closed.
  static void rightClick(QWidget *viewport, const QPoint &at, QMap<QString, bool> *items = nullptr,
                         const QString &choose = QString()) {
    bool popped = false;
    gui::onNextPopup([&](QMenu *m) {
      popped = true;
      QAction *pick = nullptr;
      for (QAction *a : m->actions()) {
        if (a->isSeparator())
          continue;
        if (items)
          items->insert(a->text(), a->isEnabled());
        if (a->text() == choose && a->isEnabled())
          pick = a;
      }
      if (pick) {
        m->setActiveAction(pick);
        QTest::keyClick(m, Qt::Key_Return);
      } else {
        QTest::keyClick(m, Qt::Key_Escape);
      }
    });
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &request);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    if (!popped)
      QCoreApplication::processEvents();
  }
  // Two clicks and the double click between them, as a mouse sends them.
  static void doubleClick(QWidget *viewport, const QPoint &at) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  }
  QStringList column(int c) const {
    QStringList out;
    for (int r = 0; r < grid().rowCount(); ++r)
      out << grid().text(r, c);
    return out;
  }
  // The demonstration database every server of the suite starts with.
  static QString demo() { return QStringLiteral("Emporium"); }
};

// A database row's menu in the Databases grid: the right click takes the
// row under the pointer, the row's commands are offered, and "Currently
// connected users" lists the processes of that database.
TEST_F(ExplorerWindow, DatabaseRowMenuOffersItsCommandsAndListsConnectedUsers) {
  shown();
  const QString db = demo();
  const auto other = server().connect();
  other->ExecuteImmediate("USE "_sql + tds::quoteName(db));
  clickNode(QStringLiteral("Database"));
  const int r = find(db);
  ASSERT_GE(r, 0);

  QMap<QString, bool> items;
  rightClick(flex()->viewport(), rowAt(r), &items, GetText(771));
  EXPECT_TRUE(items.value(GetText(16))) << "Properties greyed: the clicked row was not taken";
  EXPECT_TRUE(items.value(GetText(771)));
  EXPECT_TRUE(items.value(GetText(1200))) << "the documentation window is registered";

  EXPECT_EQ(flex()->toolTip(), GetText(770));
  ASSERT_EQ(grid().columnCount(), 7);
  EXPECT_EQ(headers().value(0), GetText(750));
  const qint64 spid = other->ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1);
  EXPECT_GE(find(QString::number(spid)), 0) << column(0).join(u',').toStdString();
}

// A database that is loading shows its own status, highlighted, not the
// offline text; an offline one keeps the offline text.
TEST_F(ExplorerWindow, DatabasesGridShowsALoadingDatabasesOwnStatus) {
  sa("IF DB_ID('e2e_loading') IS NULL CREATE DATABASE e2e_loading"_sql);
  sa("BACKUP DATABASE e2e_loading TO DISK = 'C:\\MSSQL7\\BACKUP\\e2e_loading.bak' WITH INIT"_sql);
  sa("RESTORE DATABASE e2e_loading FROM DISK = 'C:\\MSSQL7\\BACKUP\\e2e_loading.bak' WITH REPLACE, NORECOVERY"_sql);
  sa("IF DB_ID('e2e_resting') IS NULL CREATE DATABASE e2e_resting"_sql);
  sa("EXEC sp_dboption 'e2e_resting', 'offline', 'true'"_sql);
  shown();
  clickNode(QStringLiteral("Database"));

  const int loading = find(QStringLiteral("e2e_loading"));
  ASSERT_GE(loading, 0);
  const QString status = grid().text(loading, 3);
  EXPECT_FALSE(status.contains(QStringLiteral("offLine"))) << status.toStdString();
  EXPECT_EQ(status, GetText(891));
  EXPECT_TRUE(grid().index(loading, 3).data(Qt::BackgroundRole).isValid()) << "not highlighted";

  const int resting = find(QStringLiteral("e2e_resting"));
  ASSERT_GE(resting, 0);
  EXPECT_TRUE(grid().text(resting, 3).contains(QStringLiteral("e2e_resting")));
  EXPECT_EQ(grid().text(resting, 4), GetText(27));
  sa("EXEC sp_dboption 'e2e_resting', 'offline', 'false'"_sql);
  sa("RESTORE DATABASE e2e_loading WITH RECOVERY"_sql);
}

// A device whose location is longer than its column: with room to spare in
// the pane (the window made wide) the column shows it whole.
TEST_F(ExplorerWindow, ClippedColumnsTakeThePanesSpareRoom) {
  const QString location =
      QStringLiteral("C:\\MSSQL7\\BACKUP\\a_rather_long_folder_for_the_dumps\\and_a_long_file_name_for_this_device.bak");
  sa("IF NOT EXISTS (SELECT * FROM master.dbo.sysdevices WHERE name = 'e2e_long') "
     "EXEC sp_addumpdevice 'disk', 'e2e_long', "_sql + tds::quoteLiteral(location));
  frmMain &w = shown();
  w.resize(1600, 700);
  QCoreApplication::processEvents();
  clickNode(QStringLiteral("Backup"));
  const int r = find(QStringLiteral("e2e_long"));
  ASSERT_GE(r, 0);
  int used = 0;
  for (int c = 0; c < grid().columnCount(); ++c)
    used += flex()->columnWidth(c);
  ASSERT_LE(used, flex()->viewport()->width());
  EXPECT_GE(flex()->columnWidth(1), static_cast<QAbstractItemView *>(flex())->sizeHintForColumn(1)) << "clipped";
}

// A right click on a database node after another node: the pane and the
// menu are the database's, not the node clicked before.
TEST_F(ExplorerWindow, TreeMenuIsTheRightClickedNodes) {
  shown();
  const QString db = demo();
  clickNode(QStringLiteral("Activity"));
  EXPECT_EQ(grid().rowCount(), 0);
  QMap<QString, bool> items;
  rightClick(tree()->viewport(), nodeAt(QStringLiteral("Database") + db), &items);
  EXPECT_EQ(window->PaneKey(), QStringLiteral("Database") + db);
  EXPECT_GE(grid().rowCount(), 1) << "the pane kept the previous node's grid";
  EXPECT_TRUE(items.value(GetText(16))) << "Properties greyed as for the empty grid before";
  EXPECT_TRUE(items.value(GetText(771)));
}

// In the logins grid: the first right click takes its row, F5 reads the
// logins again, and a header click sorts up, then down.
TEST_F(ExplorerWindow, LoginsGridRightClickF5AndHeaderSort) {
  shown();
  clickNode(QStringLiteral("Users"));
  const int saRow = find(QStringLiteral("sa"));
  ASSERT_GE(saRow, 0);
  QMap<QString, bool> items;
  rightClick(flex()->viewport(), rowAt(saRow), &items);
  EXPECT_TRUE(items.value(GetText(16))) << "every row command grey after a right click";
  EXPECT_TRUE(items.value(GetText(43)));
  EXPECT_EQ(flex()->currentIndex().row(), saRow);

  sa("IF NOT EXISTS (SELECT * FROM master.dbo.syslogins WHERE name = 'aaa_e2e_f5') EXEC sp_addlogin 'aaa_e2e_f5'"_sql);
  EXPECT_EQ(find(QStringLiteral("aaa_e2e_f5")), -1);
  QTest::keyClick(flex(), Qt::Key_F5);
  EXPECT_GE(find(QStringLiteral("aaa_e2e_f5")), 0) << "F5 did not fill the grid again";

  QHeaderView *header = flex()->horizontalHeader();
  const QPoint first(header->sectionViewportPosition(0) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
  QStringList names = column(0), sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(names, sorted);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
  std::reverse(sorted.begin(), sorted.end());
  EXPECT_EQ(column(0), sorted);
  EXPECT_LE(flex()->selectionModel()->selectedIndexes().size(), 1) << "the header click selected the column";
}

// A table's "all rows" command opens the data grid on its rows, modeless,
// captioned with its statement.
TEST_F(ExplorerWindow, AllRowsOfATableOpenInTheDataGrid) {
  shown();
  const QString db = demo();
  sa("USE "_sql + tds::quoteName(db) +
     " IF OBJECT_ID('dbo.e2e_rows') IS NULL CREATE TABLE dbo.e2e_rows (a int PRIMARY KEY)"_sql);
  INIbas::WriteSetting(AppSettingId::DefaultTblOpenAll, QStringLiteral("1")); // no confirmation first
  INIbas::WriteSetting(AppSettingId::DblClickDbTables, QStringLiteral("4"));
  clickNode(db + QStringLiteral("Tables"));
  const int r = find(QStringLiteral("e2e_rows"));
  ASSERT_GE(r, 0);
  doubleClick(flex()->viewport(), rowAt(r));
  QWidget *grid = nullptr;
  EXPECT_TRUE(gui::waitFor([&] {
    for (QWidget *t : QApplication::topLevelWidgets())
      if (t->objectName() == QLatin1String("TableSet") && t->isVisible())
        grid = t;
    return grid != nullptr;
  }));
  if (grid) {
    EXPECT_EQ(grid->windowTitle(), QStringLiteral("SELECT * FROM [dbo].[e2e_rows]"));
    grid->close();
  }
  INIbas::WriteSetting(AppSettingId::DblClickDbTables, QString());
  INIbas::WriteSetting(AppSettingId::DefaultTblOpenAll, QString());
}

// A double click (and Enter) on a row runs the command configured for its
// kind: a login's properties, a table's properties; none configured, nothing.
TEST_F(ExplorerWindow, DoubleClickRunsTheConfiguredCommand) {
  shown();
  const QString db = demo();
  sa("USE "_sql + tds::quoteName(db) + " IF OBJECT_ID('dbo.e2e_dbl') IS NULL CREATE TABLE dbo.e2e_dbl (a int)"_sql);
  const struct {
    QString node;
    AppSettingId setting;
    QString command;
    QString row;
    QString window;
  } cases[] = {
      {QStringLiteral("Users"), AppSettingId::DblClickSvrLogin, QStringLiteral("7"), QStringLiteral("sa"),
       QStringLiteral("frmLogin")},
      {db + QStringLiteral("Tables"), AppSettingId::DblClickDbTables, QStringLiteral("24"), QStringLiteral("e2e_dbl"),
       QStringLiteral("fGenOpt")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.node.toStdString());
    INIbas::WriteSetting(c.setting, QString());
    clickNode(c.node);
    const int r = find(c.row);
    ASSERT_GE(r, 0);
    {
      gui::ModalAnswer nothing;
      doubleClick(flex()->viewport(), rowAt(r));
      EXPECT_FALSE(nothing.answered()) << nothing.name().toStdString();
    }
    INIbas::WriteSetting(c.setting, c.command);
    {
      gui::ModalAnswer opened;
      doubleClick(flex()->viewport(), rowAt(r));
      EXPECT_EQ(opened.name(), c.window);
    }
    {
      // The grid read anew after the command keeps its row for Enter.
      gui::ModalAnswer opened;
      QTest::keyClick(flex(), Qt::Key_Return);
      EXPECT_EQ(opened.name(), c.window);
    }
    INIbas::WriteSetting(c.setting, QString());
  }
}

// Activity > Refresh and a rebuild after a window changed the server keep
// the opened branches and the selected node with its pane.
TEST_F(ExplorerWindow, RebuildsKeepExpansionAndSelection) {
  shown();
  clickNode(QStringLiteral("ProcInfo"));
  QTreeWidgetItem *databases = node(QStringLiteral("Database"));
  // The user closes the Databases folder with the keyboard.
  QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, nodeAt(QStringLiteral("Database")));
  QTest::keyClick(tree(), Qt::Key_Minus);
  ASSERT_FALSE(databases->isExpanded());
  clickNode(QStringLiteral("ProcInfo"));
  ASSERT_TRUE(node(QStringLiteral("Management"))->isExpanded());

  window->MenuItem('F', 3)->trigger();
  EXPECT_TRUE(node(QStringLiteral("Management"))->isExpanded()) << "Refresh collapsed Management";
  EXPECT_TRUE(node(QStringLiteral("Activity"))->isExpanded());
  EXPECT_FALSE(node(QStringLiteral("Database"))->isExpanded());
  EXPECT_EQ(frmMain::NodeKey(tree()->currentItem()), QStringLiteral("ProcInfo"));
  EXPECT_EQ(headers().value(0), GetText(750));

  // A window's change of the databases rebuilds the tree the same way.
  host::current()->objectsChanged(QString(), host::Objects::Databases, QString());
  EXPECT_TRUE(node(QStringLiteral("Management"))->isExpanded());
  EXPECT_EQ(frmMain::NodeKey(tree()->currentItem()), QStringLiteral("ProcInfo"));
  EXPECT_EQ(window->PaneKey(), QStringLiteral("ProcInfo"));
}

// Killing a process that holds locks from the processes grid's menu: the
// Locks / ID branch no longer lists it.
TEST_F(ExplorerWindow, KilledProcessLeavesTheLocksBranch) {
  sa("USE Emporium IF OBJECT_ID('dbo.e2e_kill') IS NULL CREATE TABLE dbo.e2e_kill (id int NOT NULL PRIMARY KEY)"_sql);
  const auto holder = server().connect();
  holder->ExecuteImmediate("USE Emporium BEGIN TRAN INSERT e2e_kill VALUES (1)"_sql);
  const QString spid = QString::number(holder->ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1));
  shown();
  clickNode(QStringLiteral("locksID"));
  ASSERT_NE(node(QStringLiteral("*") + spid), nullptr);

  clickNode(QStringLiteral("ProcInfo"));
  const int r = find(spid);
  ASSERT_GE(r, 0);
  gui::ModalAnswer confirm([](QWidget *w) {
    if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("cmd(1)")))
      ok->click();
    else
      w->close();
  });
  rightClick(flex()->viewport(), rowAt(r), nullptr, GetText(725));
  EXPECT_EQ(confirm.name(), QStringLiteral("fLista"));
  EXPECT_TRUE(gui::waitFor([&] { return node(QStringLiteral("*") + spid) == nullptr; }, 5000))
      << "the killed process still shows under Locks / ID";
}

// The Agent's node shows whether the service runs; stopping and starting it
// from its menu changes the picture.
TEST_F(ExplorerWindow, AgentPictureFollowsTheService) {
  shown();
  const auto image = [this] { return node(QStringLiteral("SqlServerAgent"))->data(0, frmMainDetail::kImageRole).toString(); };
  ASSERT_EQ(image(), QStringLiteral("Agent"));
  for (const auto &[choice, expected] :
       {std::pair{GetText(2101), QStringLiteral("AgentStopped")}, std::pair{GetText(2100), QStringLiteral("Agent")}}) {
    gui::ModalAnswer answers(gui::pressing(QMessageBox::Ok));
    answers.keepAnswering();
    rightClick(tree()->viewport(), nodeAt(QStringLiteral("SqlServerAgent")), nullptr, choice);
    EXPECT_EQ(image(), expected) << choice.toStdString();
    EXPECT_GE(answers.count(), 1);
  }
}

// Edit connection properties/Connect and the exit ask the other windows to
// close first: one that keeps unsaved work stops both.
TEST_F(ExplorerWindow, ReconnectAndExitStopWhenAWindowKeepsItsWork) {
  frmMain &w = shown();
  KeepsWork editor;
  editor.setObjectName(QStringLiteral("editor"));
  editor.show();
  {
    gui::ModalAnswer dialog;
    w.MenuItem('F', 0)->trigger();
    EXPECT_FALSE(dialog.answered()) << "the connect dialog opened: " << dialog.name().toStdString();
  }
  EXPECT_EQ(editor.asked, 1);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_TRUE(mainMod::gSQLServer);

  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(editor.isVisible());
  EXPECT_TRUE(mainMod::gSQLServer) << "the exit released the server while a window stayed";

  editor.keep = false;
  {
    gui::ModalAnswer dialog;
    w.MenuItem('F', 0)->trigger();
    EXPECT_EQ(dialog.name(), QStringLiteral("fConnect"));
  }
  EXPECT_FALSE(editor.isVisible());
}

} // namespace
