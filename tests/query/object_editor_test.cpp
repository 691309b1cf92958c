// The SQL editors of procedures and triggers against septima-server, driven
// by keys and clicks: a trigger is dropped only when the user says so, and
// edited text is never thrown away unasked, whether the window closes or the
// trigger list moves to another trigger.

#include "GuiWait.h"
#include "ServerFixture.h"
#include "WindowWatch.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

// Real key and mouse events drive an editor window, and its effect is then checked both in the
// window and in the server's system tables. A ModalAnswer is set up before the action that raises
// a question, because a modal box holds up that action until it is answered. The window deletes
// itself on closing, so the guarded pointer w becomes null and tells a closed window from one that
// stayed. The window and the fixture's own queries share the global gSQLServer session, which must
// outlive the window.
struct EditorTag {};


class ObjectEditor : public e2e::ServerSuite<EditorTag> {
protected:
  // The demo database is made once and its name kept in db(), so the tests share it and need
  // object names of their own.
  static void SetUpTestSuite() {
    e2e::ServerSuite<EditorTag>::SetUpTestSuite();
    auto s = server().connect();
    db() = demoDatabase(*s);
  }
  static QString &db() {
    static QString d;
    return d;
  }
  void SetUp() override {
    e2e::ServerSuite<EditorTag>::SetUp();
    gSQLServer = server().connect();
    // Refresh requests from the editor end in this empty hook. It is set on the class, not on a
    // window, so it stays in place after the test.
    fResult::SetRefreshHook([](qint32, const QString &) {});
  }
  void TearDown() override {
    // A window that closed itself has already cleared w, and deleting null does nothing. One left
    // by a failed test goes here, before its session is released.
    delete w.data();
    gSQLServer.reset();
  }
  void exec(const tds::Sql &sql) { gSQLServer->Databases().Item(db())->ExecuteImmediate(sql); }
  int count(const tds::Sql &sql) {
    // USE travels in the same batch as the query, so the count does not depend on the session's
    // current database.
    return gSQLServer->core()->scalar("USE "_sql + tds::quoteName(db()) + " "_sql + sql).toInt();
  }
  int triggers(const char *name) {
    return count("SELECT COUNT(*) FROM sysobjects WHERE type = 'TR' AND name = "_sql +
                 tds::quoteLiteral(QLatin1String(name)));
  }
  // The mode and the session are set before the trigger list is loaded, and the window is shown
  // last, once it has its content.
  void openTriggers(const QString &table) {
    w = new fResult();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->Action(fResult::TriggerEditor);
    w->ShowObjectBrowser(gSQLServer, false, false);
    w->Stuff_Trigger(db(), table);
    show();
  }
  void show() {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }
  // Ctrl+End first, so the text is appended and what the editor held stays. Typing it makes the
  // editor notice the change by itself, with no call to SetDirty.
  void typeAtEnd(const QString &text) {
    w->tRes()->setFocus();
    QTest::keyClick(w->tRes(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w->tRes(), text);
  }
  QPointer<fResult> w;
};

TEST_F(ObjectEditor, DropAsksFirstAndNoKeepsTheTrigger) {
  exec("CREATE TABLE dbo.oe_drop (n int)"_sql);
  // CREATE TRIGGER must begin its batch, hence an exec apart from the table's.
  exec("CREATE TRIGGER oe_drop_tr ON dbo.oe_drop FOR INSERT AS SELECT 1"_sql);
  openTriggers(QStringLiteral("dbo.oe_drop"));
  ASSERT_EQ(w->cbo()->currentText(), QStringLiteral("oe_drop_tr"));
  {
    // The block ends this answerer's life before the next one is made, so No cannot answer the
    // later question.
    gui::ModalAnswer no(gui::pressing(QMessageBox::No));
    QTest::mouseClick(w->cmd(3), Qt::LeftButton);
    EXPECT_TRUE(no.answered());
    EXPECT_EQ(no.name(), QStringLiteral("confirmDrop"));
    EXPECT_TRUE(no.text().contains(QStringLiteral("oe_drop_tr"))) << no.text().toStdString();
  }
  EXPECT_EQ(triggers("oe_drop_tr"), 1);
  EXPECT_EQ(w->cbo()->count(), 1);
  EXPECT_FALSE(w->Text().isEmpty());
  {
    gui::ModalAnswer yes(gui::pressing(QMessageBox::Yes));
    QTest::mouseClick(w->cmd(3), Qt::LeftButton);
    EXPECT_EQ(yes.count(), 1);
  }
  EXPECT_EQ(triggers("oe_drop_tr"), 0);
  EXPECT_EQ(w->cbo()->count(), 0);
}

TEST_F(ObjectEditor, AnEditedTriggerIsNeverDroppedUnasked) {
  exec("CREATE TABLE dbo.oe_two (n int)"_sql);
  exec("CREATE TRIGGER oe_two_a ON dbo.oe_two FOR INSERT AS SELECT 1"_sql);
  exec("CREATE TRIGGER oe_two_b ON dbo.oe_two FOR DELETE AS SELECT 2"_sql);
  openTriggers(QStringLiteral("dbo.oe_two"));
  ASSERT_EQ(w->cbo()->count(), 2);
  // The starting entry is recorded, not assumed. Index 0 later means the Down key and oe_two_a,
  // index 1 the Up key and oe_two_b.
  const int first = w->cbo()->currentIndex();
  typeAtEnd(QStringLiteral(" -- edited"));
  const QString edited = w->Text();
  ASSERT_TRUE(w->Dirty());

  // Another trigger chosen by the keyboard, the Close button, the close box:
  // each asks, and Cancel keeps the text and the list where it was.
  struct Way {
    const char *name;
    std::function<void()> act;
  } ways[] = {
      {"list", [&] {
         // With two entries just one direction leads to the other trigger; the wrong key would
         // change nothing and raise no question.
         w->cbo()->setFocus();
         QTest::keyClick(w->cbo(), first == 0 ? Qt::Key_Down : Qt::Key_Up);
       }},
      {"Close", [&] { QTest::mouseClick(w->cmd(0), Qt::LeftButton); }},
      {"close box", [&] { gui::PressCloseBox(w); }},
      {"New", [&] { QTest::mouseClick(w->cmd(1), Qt::LeftButton); }},
  };
  for (const Way &way : ways) {
    // A new answerer for each way starts its count at zero, so exactly one question per action can
    // be checked.
    gui::ModalAnswer cancel(gui::pressing(QMessageBox::Cancel));
    way.act();
    EXPECT_EQ(cancel.count(), 1) << way.name;
    EXPECT_EQ(cancel.name(), QStringLiteral("confirmUnsaved")) << way.name;
    // A window that closes is deleted later, from the event loop. Without this pause w would still
    // look alive even if Cancel had failed to stop the closing.
    gui::spin(50);
    ASSERT_TRUE(w) << way.name;
    EXPECT_TRUE(w->isVisible()) << way.name;
    EXPECT_EQ(w->cbo()->currentIndex(), first) << way.name;
    EXPECT_EQ(w->Text(), edited) << way.name;
    EXPECT_TRUE(w->Dirty()) << way.name;
  }

  // Save from the question: the trigger is altered, then the window closes.
  gui::ModalAnswer save(gui::pressing(QMessageBox::Save));
  gui::PressCloseBox(w);
  EXPECT_EQ(save.count(), 1);
  EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }));
  // syscomments holds the source text of the object, so a match shows that the edit reached the
  // server. The text is short enough for a single row there, which makes the expected count 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM syscomments c JOIN sysobjects o ON o.id = c.id WHERE o.name = "_sql +
                  tds::quoteLiteral(first == 0 ? QStringLiteral("oe_two_a") : QStringLiteral("oe_two_b")) +
                  " AND c.text LIKE '%-- edited%'"_sql),
            1);
}

TEST_F(ObjectEditor, AnEditedProcedureAsksAndAFailedSaveKeepsTheWindow) {
  exec("CREATE PROCEDURE dbo.oe_proc AS SELECT 1 AS one"_sql);
  w = new fResult();
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->SetText(QStringLiteral("CREATE PROCEDURE dbo.oe_proc AS SELECT 1 AS one"));
  w->Action(fResult::ProcedureEditor);
  w->Stuff_ObjName(db(), QStringLiteral("dbo.oe_proc"));
  w->ShowObjectBrowser(gSQLServer, false, false);
  // Filling the editor is not an edit. The flag is cleared after loading so that just the typing
  // below counts as one.
  w->SetDirty(false);
  show();

  EXPECT_FALSE(w->Dirty());
  // The parenthesis is never closed, so the server refuses the statement with a syntax error.
  typeAtEnd(QStringLiteral(" FROM (nowhere"));
  {
    // Save fails on the server: its error shows and the window stays.
    gui::ModalAnswer answers(gui::pressing(QMessageBox::Save));
    // Two boxes come from one close: the question about unsaved text, then the server's error. The
    // answerer must go on after the first or the second would block the test.
    answers.keepAnswering();
    gui::PressCloseBox(w);
    EXPECT_EQ(answers.count(), 2);
    gui::spin(50);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Dirty());
  }
  gui::ModalAnswer discard(gui::pressing(QMessageBox::Discard));
  gui::PressCloseBox(w);
  EXPECT_EQ(discard.count(), 1);
  EXPECT_TRUE(gui::waitFor([&] { return w.isNull(); }));
  // The text tried and then discarded must be absent from the stored procedure, so the count is 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM syscomments c JOIN sysobjects o ON o.id = c.id "
                  "WHERE o.name = 'oe_proc' AND c.text LIKE '%(nowhere%'"_sql),
            0);
}

} // namespace
