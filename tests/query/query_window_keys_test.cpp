// The query window driven as a user drives it, against septima-server: the
// text typed, runs by F5 and the Run button, Esc and the close box while a
// batch runs and while idle, changed text never thrown away unasked, the
// error mark of the messages tab, the row counts among the messages and a
// first window wide enough for its whole toolbar.

#include "GuiWait.h"
#include "INIbas.h"
#include "ObjBr.h"
#include "QueryGrid.h"
#include "ServerFixture.h"
#include "WindowWatch.h"
#include "Twips.h"
#include "fQuery.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

// Each test starts with a query window on master, shown and active, held in a QPointer that turns
// null when the window is destroyed, so waiting on w.isNull() is how a test sees a close go
// through. Input goes in as key and mouse events through type() and QTest, and results are read
// back from the window's own widgets, the settings, the server's process list or the saved file.
// Answers to modal boxes and popups are set up before the event that raises them, since a modal
// box can hold up the call that opened it. Tests that end with changed text answer the unsaved
// question with Discard.
struct KeysTag {};

// The window manager's close box: a close request from the platform window.

class QueryKeys : public e2e::ServerSuite<KeysTag> {
protected:
  // Settings are written before the window is built, so values left by an earlier test cannot
  // shape this one. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    e2e::ServerSuite<KeysTag>::SetUp();
    gSQLServer = server().connect();
    INIbas::WriteSetting(AppSettingId::QueryGrd, QStringLiteral("1"));
    INIbas::WriteSetting(AppSettingId::QueryTerm, QStringLiteral("GO"));
    // AnIdleEscClosesAndKeepsThePosition leaves a width and height stored; the zeros clear them,
    // which the first-window test relies on.
    for (AppSettingId id : {AppSettingId::PositionQbLeft, AppSettingId::PositionQbTop, AppSettingId::PositionQbWidth,
                            AppSettingId::PositionQbHeight, AppSettingId::PositionQbMaximized})
      INIbas::WriteSetting(id, QStringLiteral("0"));
    w = new fQuery();
    w->LoadDB(QStringLiteral("master"));
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->editor()->setFocus();
  }
  void TearDown() override {
    // Many tests have closed the window by now, and then this deletes null, which does nothing.
    // After an early ASSERT the window is still there and goes here, before the shared connection
    // is let go.
    delete w.data();
    gSQLServer.reset();
  }
  // Types the lines into the editor, Enter between them.
  void type(const QStringList &lines) {
    // Enter goes between lines and not after the last, so one line leaves no trailing newline,
    // while the list "x", "" gives "x\n". Keys land at the caret, so after Ctrl+A the first
    // character typed replaces the old text.
    for (int i = 0; i < lines.size(); ++i) {
      if (i > 0)
        QTest::keyClick(w->editor(), Qt::Key_Return);
      QTest::keyClicks(w->editor(), lines[i]);
    }
  }
  // Blank lines are dropped, so comparisons cover the order and wording of messages but not their
  // spacing.
  QStringList messageLines() const {
    return w->messagesPane()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The count covers the whole server, not just this window's session, so a test that expects
  // exactly 1 needs no other session to be running the same command.
  static int running(const char *command) {
    return gSQLServer->core()
        ->scalar("SELECT COUNT(*) FROM master..sysprocesses WHERE cmd = "_sql + tds::quoteLiteral(QLatin1String(command)))
        .toInt();
  }
  QPointer<fQuery> w;
};

TEST_F(QueryKeys, WhileABatchRunsEveryWayOfClosingIsRefused) {
  type({QStringLiteral("select 1 as before"), QStringLiteral("waitfor delay '00:01:00'"), QStringLiteral("select 2 as never")});
  // The flags start at their failing values, so a step that never ran shows up as a failure.
  bool upAfterEsc = false, upAfterBox = false, closed = true;
  gui::Steps steps;
  // Busy() alone could be true before the batch has reached the delay. Asking the server for a
  // WAITFOR makes sure the closing attempts meet a batch that is really running.
  steps.then([&] { return w && w->Busy() && running("WAITFOR") == 1; },
             [&] {
               QTest::keyClick(w->editor(), Qt::Key_Escape);
               upAfterEsc = w && w->isVisible();
               gui::PressCloseBox(w);
               upAfterBox = w && w->isVisible();
               // What the main window asks of each query window on its way out.
               closed = w->close();
             })
      .then([&] { return w && w->isVisible(); }, [&] { QTest::mouseClick(w->stopButton(), Qt::LeftButton); });
  // The steps are in place before F5, so they work whether or not the key press returns before the
  // batch ends.
  QTest::keyClick(w->editor(), Qt::Key_F5);
  ASSERT_TRUE(gui::waitFor([&] { return steps.finished() && w && !w->Busy(); }));
  EXPECT_TRUE(upAfterEsc);
  EXPECT_TRUE(upAfterBox);
  // QWidget::close() returns false when the window ignores the close event.
  EXPECT_FALSE(closed);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  // The hourglass went with the run.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(w->messagesPane()->toPlainText().contains(QStringLiteral("cancelled")));

  // Idle, the same window runs again and Esc closes it (it was saved by nobody:
  // the answer drops the text).
  gui::ModalAnswer discard(gui::pressing(QMessageBox::Discard));
  QTest::keyClick(w->editor(), Qt::Key_Escape);
  EXPECT_TRUE(discard.answered());
  EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }));
}

TEST_F(QueryKeys, AnIdleEscClosesAndKeepsThePosition) {
  // A size above the minimum cannot be clamped up to it, and it differs from the minimum, so the
  // stored values must come from this resize.
  const QSize size(w->minimumWidth() + 45, w->minimumHeight() + 60);
  w->resize(size);
  ASSERT_TRUE(gui::waitFor([&] { return w->size() == size; }));
  // Nothing typed: nothing to ask about.
  gui::ModalAnswer boxes;
  QTest::keyClick(w->editor(), Qt::Key_Escape);
  EXPECT_FALSE(boxes.answered()) << boxes.text().toStdString();
  EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }));
  // SetUp stored zeros here, so a match can only have been written since. The settings hold twips,
  // hence the conversion from pixels.
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::PositionQbWidth).toInt(), Twips::FromPixels(size.width()));
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::PositionQbHeight).toInt(), Twips::FromPixels(size.height()));
}

TEST_F(QueryKeys, ChangedTextIsNeverDroppedUnasked) {
  type({QStringLiteral("select 42 as kept")});
  const QString typed = w->editor()->toPlainText();
  struct Way {
    const char *name;
    std::function<void()> act;
  } ways[] = {
      {"Esc", [&] { QTest::keyClick(w->editor(), Qt::Key_Escape); }},
      {"close box", [&] { gui::PressCloseBox(w); }},
      {"close()", [&] { EXPECT_FALSE(w->close()); }},
      {"Open", [&] { QTest::mouseClick(w->button(4), Qt::LeftButton); }},
  };
  // Every way is answered with Cancel, so one window and one text serve the whole loop. The answer
  // object lives for one pass, which makes its count that of a single way.
  for (const Way &way : ways) {
    gui::ModalAnswer cancel(gui::pressing(QMessageBox::Cancel));
    way.act();
    EXPECT_TRUE(cancel.answered()) << way.name;
    EXPECT_EQ(cancel.name(), QStringLiteral("confirmUnsaved")) << way.name;
    EXPECT_EQ(cancel.count(), 1) << way.name << ": " << cancel.name().toStdString(); // no open dialog after Cancel
    // Lets the event loop run, so a deletion that was only posted takes effect before w is
    // checked.
    gui::spin(50);
    ASSERT_TRUE(w) << way.name;
    EXPECT_TRUE(w->isVisible()) << way.name;
    EXPECT_EQ(w->editor()->toPlainText(), typed) << way.name;
  }
  // Run leaves the text changed: still asked.
  QTest::mouseClick(w->button(1), Qt::LeftButton);
  gui::ModalAnswer discard(gui::pressing(QMessageBox::Discard));
  gui::PressCloseBox(w);
  EXPECT_TRUE(discard.answered());
  EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }));
}

TEST_F(QueryKeys, AFailedBatchMarksTheMessagesTab) {
  // GO splits this into two batches: the first yields a result, the second fails on a missing
  // table.
  type({QStringLiteral("select 1 as a"), QStringLiteral("GO"), QStringLiteral("select * from nosuch_table")});
  QTest::keyClick(w->editor(), Qt::Key_F5);
  ASSERT_TRUE(gui::waitFor([&] { return !w->Busy(); }));
  // The result stays in front; the messages tab says errors wait there.
  EXPECT_EQ(w->tabs()->currentIndex(), 0);
  EXPECT_TRUE(w->tabs()->tabText(1).contains(QStringLiteral("(!)"))) << w->tabs()->tabText(1).toStdString();
  EXPECT_EQ(w->tabs()->tabTextColor(1), QColor(Qt::red));

  QTest::keyClick(w->editor(), Qt::Key_A, Qt::ControlModifier);
  type({QStringLiteral("select 2 as b")});
  QTest::mouseClick(w->button(1), Qt::LeftButton);
  ASSERT_TRUE(gui::waitFor([&] { return !w->Busy(); }));
  // A run without errors takes the mark off again.
  EXPECT_FALSE(w->tabs()->tabText(1).contains(QStringLiteral("(!)")));
  gui::ModalAnswer discard(gui::pressing(QMessageBox::Discard));
  gui::PressCloseBox(w);
}

TEST_F(QueryKeys, RowCountsStandAmongTheMessagesInTheirPlace) {
  // Both passes share one session, and a temp table lives as long as its session. Without the
  // drop, the create in the second pass would fail.
  for (bool grid : {true, false}) {
    if (w->GridMode() != grid)
      QTest::mouseClick(w->button(5), Qt::LeftButton);
    ASSERT_EQ(w->GridMode(), grid);
    QTest::keyClick(w->editor(), Qt::Key_A, Qt::ControlModifier);
    // The session outlives the run: NOCOUNT is set back at its end.
    type({QStringLiteral("create table #counted (a int)"), QStringLiteral("insert #counted values (1)"),
          QStringLiteral("update #counted set a = 2"), QStringLiteral("drop table #counted"),
          QStringLiteral("select 1 as a union all select 2"), QStringLiteral("print 'between'"),
          QStringLiteral("select 3 as c"), QStringLiteral("set nocount on"), QStringLiteral("select 4 as d"),
          QStringLiteral("print 'last'"), QStringLiteral("set nocount off")});
    QTest::keyClick(w->editor(), Qt::Key_F5);
    ASSERT_TRUE(gui::waitFor([&] { return !w->Busy(); }));
    // Insert and update give 1 each, the union gives 2, then comes the print, then 1 for "select
    // 3". "select 4" runs under NOCOUNT and adds no line before "last"; create and drop report no
    // count.
    EXPECT_EQ(messageLines(), QStringList() << query::RowsAffectedText(1) << query::RowsAffectedText(1)
                                            << query::RowsAffectedText(2) << QStringLiteral("between")
                                            << query::RowsAffectedText(1) << QStringLiteral("last"))
        << (grid ? "grid: " : "text: ") << w->messagesPane()->toPlainText().toStdString();
  }
  gui::ModalAnswer discard(gui::pressing(QMessageBox::Discard));
  gui::PressCloseBox(w);
}

TEST_F(QueryKeys, AFirstWindowShowsStopAndTheDatabaseList) {
  // Settings at their defaults: the window's own first size.
  EXPECT_TRUE(w->stopButton()->isVisible());
  EXPECT_TRUE(w->databaseList()->isVisible());
  // isVisible() stays true for a widget cut off by the window's edge, so the list's bottom right
  // corner is mapped into the window and checked against its rectangle.
  EXPECT_TRUE(w->rect().contains(w->databaseList()->mapTo(w, w->databaseList()->rect().bottomRight())));
  EXPECT_EQ(w->databaseList()->currentText(), QStringLiteral("master"));
}

TEST_F(QueryKeys, ATemplateFromTheBrowserStandsOnItsOwnLines) {
  // The table is created before the browser is opened, so that its first filling can find it.
  gSQLServer->Databases().Item(QStringLiteral("master"))->ExecuteImmediate("CREATE TABLE dbo.qk_orders (id int)"_sql);
  QTest::mouseClick(w->button(8), Qt::LeftButton);
  ObjBr *browser = w->objectBrowser();
  ASSERT_TRUE(browser->isVisible());
  QTreeWidgetItem *node = nullptr;
  ASSERT_TRUE(gui::waitFor([&] {
    if (browser->isFilling())
      return false;
    // A node with the table's name counts only if its subfolder and item roles are both empty,
    // which passes over nodes below the table that carry the same name.
    for (QTreeWidgetItemIterator it(browser->tree()); *it; ++it)
      if ((*it)->data(0, ObjBr::NameRole).toString() == QStringLiteral("qk_orders") &&
          (*it)->data(0, ObjBr::SubFolderRole).toString().isEmpty() && (*it)->data(0, ObjBr::ItemRole).toString().isEmpty())
        node = *it;
    return node != nullptr;
  }));
  // With "ab" and the caret at 1 the line is split: "a", the template, "b", each on its own lines.
  // At the end of "select 1" only a break before is needed, and on an empty line, as in "x\n" at
  // 2, none is added.
  struct Case {
    const char *before;
    int caret;  // where the caret stands in it
    const char *head, *tail;  // what stands before and after the template
  } cases[] = {
      {"select 1", 8, "select 1\n", ""},
      {"ab", 1, "a\n", "\nb"},
      {"", 0, "", ""},
      {"x\n", 2, "x\n", ""},
  };
  for (const Case &c : cases) {
    QTest::keyClick(w->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w->editor(), Qt::Key_Delete);
    const QString before = QString::fromLatin1(c.before);
    type(before.split(QLatin1Char('\n')));
    // Typing leaves the caret at the end, so it is taken to the start and moved right step by
    // step; a line break counts as one step.
    QTest::keyClick(w->editor(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < c.caret; ++i)
      QTest::keyClick(w->editor(), Qt::Key_Right);
    // The item's rectangle is in viewport coordinates, so the item must be scrolled into view
    // before its centre can be clicked.
    browser->tree()->scrollToItem(node);
    const QRect at = browser->tree()->visualItemRect(node);
    gui::onNextPopup([](QMenu *m) {
      m->setActiveAction(gui::actionNamed(m, QStringLiteral("Select")));
      QTest::keyClick(m, Qt::Key_Return);
    });
    QContextMenuEvent right(QContextMenuEvent::Mouse, at.center());
    QCoreApplication::sendEvent(browser->tree()->viewport(), &right);
    const QString text = w->editor()->toPlainText();
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.head) + QStringLiteral("SELECT"))) << c.before << ": " << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromLatin1(c.tail))) << c.before << ": " << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("qk_orders"))) << text.toStdString();
  }
  gui::ModalAnswer discard(gui::pressing(QMessageBox::Discard));
  gui::PressCloseBox(w);
}

TEST_F(QueryKeys, SaveFromTheQuestionWritesTheTextThenCloses) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("kept.sql"));
  type({QStringLiteral("select 'saved' as s")});
  QStringList seen;
  // Save to the question, the file name typed into the save dialog, Ok to the report.
  gui::ModalAnswer answers([&](QWidget *m) {
    // Kept only to show in a failure which boxes came up, and in what order.
    seen << m->objectName() + QLatin1Char(':') + m->metaObject()->className();
    if (auto *box = qobject_cast<QMessageBox *>(m))
      seen << box->text();
    if (auto *fd = qobject_cast<QFileDialog *>(m)) {
      // The file dialog is the platform's: its name box filled as the explorer's tests do.
      fd->selectFile(path);
      fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
      QMetaObject::invokeMethod(fd, "accept");
    } else if (auto *box = qobject_cast<QMessageBox *>(m)) {
      // button() returns null for a button the box lacks, so the question gets Save and the
      // report, which has none, gets Ok.
      box->button(box->button(QMessageBox::Save) ? QMessageBox::Save : QMessageBox::Ok)->click();
    } else {
      qobject_cast<QDialog *>(m)->reject();
    }
  });
  answers.keepAnswering();
  QTest::keyClick(w->editor(), Qt::Key_Escape);
  EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); })) << seen.join(QLatin1Char(' ')).toStdString();
  // Three boxes: the unsaved question, the file dialog and the report.
  EXPECT_EQ(answers.count(), 3) << seen.join(QLatin1Char(' ')).toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The whole file is compared, so even an added line end would fail.
  EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("select 'saved' as s"));
}

} // namespace
