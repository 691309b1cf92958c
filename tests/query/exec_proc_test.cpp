// Running a stored procedure with its parameters against septima-server:
// through the data-access command (OUTPUT values, return status, decimals
// exact) and through the script of DECLARE, SET and EXECUTE; a long
// procedure runs on a worker and Stop cancels it on the server; and the
// connection text those windows open.

#include "AdoConnectionString.h"
#include "DatabaseConnectionString.h"
#include "GuiWait.h"
#include "ServerFixture.h"
#include "cErrMgr.h"
#include "fExecPrc.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

// Each case is checked twice: the built text must match letter for letter, then the parser must
// get the same values back. The rows show the quoting: the database name stands in single quotes
// with an inner quote doubled (O'Brien becomes 'O''Brien'), a login holding a semicolon is quoted,
// and a password with a single quote and outer blanks goes in double quotes. The trusted row
// passes a login and password, and neither may appear in the text.
TEST(DatabaseConnectionString, ReadsBackAsTheDatabaseAndLogin) {
  struct Case {
    const char *db, *login, *password;
    bool trusted;
    const char *text;
  } cases[] = {
      {"pubs", "sa", "", false, "Initial Catalog='pubs';User Id= sa;"},
      {"pubs", "sa", "pw", false, "Initial Catalog='pubs';User Id= sa; Password= pw;"},
      {"pubs", "sa", "pw", true, "Initial Catalog='pubs'; Integrated Security = SSPI;"},
      {"O'Brien", "a;b", " x'y ", false, "Initial Catalog='O''Brien';User Id= 'a;b'; Password= \" x'y \";"},
  };
  for (const Case &c : cases) {
    const QString text = query::DatabaseConnectionString(QString::fromUtf8(c.db), c.trusted, QString::fromUtf8(c.login),
                                                         QString::fromUtf8(c.password));
    EXPECT_EQ(text, QString::fromUtf8(c.text));
    const auto parsed = ADODB::ConnectionString::parse(text);
    EXPECT_EQ(parsed.value(QStringLiteral("Initial Catalog")), QString::fromUtf8(c.db));
    if (!c.trusted) {
      // The login is trimmed because the text has a blank after "User Id="; the password is
      // compared as it comes, since the blanks around x'y are part of it.
      EXPECT_EQ(parsed.value(QStringLiteral("User Id")).trimmed(), QString::fromUtf8(c.login));
      EXPECT_EQ(parsed.value(QStringLiteral("Password")), QString::fromUtf8(c.password)) << c.text;
    }
  }
}

// Empty type that serves as a template argument: ServerSuite<ExecTag> is a class of its own, so
// statics held by the template are not shared with a suite that uses another tag.
struct ExecTag {};

// The suite makes one database with its procedures and the table qp_done; each test then gets its
// own connection, window and box answerer. What a test leaves running on the server or writes to
// qp_done is therefore seen by the tests after it.
class ExecProc : public e2e::ServerSuite<ExecTag> {
protected:
  // Runs once, before the first test. It hides the base class's function of the same name, so that
  // one has to be called here, and first, because server() is used right after it.
  static void SetUpTestSuite() {
    e2e::ServerSuite<ExecTag>::SetUpTestSuite();
    auto s = server().connect();
    db() = demoDatabase(*s);
    // One procedure covers what the two ways of running must bring back: a decimal input, a
    // parameter left to its default, two outputs, a filled and an empty result set, a message and
    // a return status. With @a = 3 and @price = 12.34, @total is 37.02, held as 37.0200 by its
    // four decimals.
    s->Databases().Item(db())->ExecuteImmediate(
        "CREATE PROCEDURE dbo.qp_calc @a int, @price decimal(9,2), @name varchar(20) = 'x',\n"
        "  @total decimal(12,4) OUTPUT, @echo varchar(30) OUTPUT\n"
        "AS\n"
        "  SET @total = @price * @a\n"
        "  SET @echo = @name + '!'\n"
        "  SELECT @a AS a, @price AS price\n"
        "  SELECT @name AS n WHERE 1 = 0\n"
        "  PRINT 'calc done'\n"
        "  RETURN 7"_sql);
    // A minute's wait, then a mark that it ran to its end.
    s->Databases().Item(db())->ExecuteImmediate("CREATE TABLE dbo.qp_done (n int)"_sql);
    // Returns @n + 1 rather than @n, so that a number in the results which was not typed proves
    // that the server computed with it.
    s->Databases().Item(db())->ExecuteImmediate(
        "CREATE PROCEDURE dbo.qp_cust @CustomerID nchar(6), @n int = 0, @when datetime = NULL AS\n"
        "  SELECT @CustomerID AS id, @n + 1 AS next"_sql);
    s->Databases().Item(db())->ExecuteImmediate(
        "CREATE PROCEDURE dbo.qp_slow @n int AS\n"
        "  WAITFOR DELAY '00:01:00'\n"
        "  INSERT dbo.qp_done VALUES (@n)"_sql);
  }
  // Returned by reference so that SetUpTestSuite can assign it. It has to be static, because
  // GoogleTest builds a new fixture object for each test and a plain field would be lost between
  // them.
  static QString &db() {
    static QString d;
    return d;
  }
  void SetUp() override {
    e2e::ServerSuite<ExecTag>::SetUp();
    gSQLServer = server().connect();
    // The answerer is in place before the window is made, so a box raised while the window is
    // built or filled is answered as well.
    boxes = std::make_unique<gui::ModalAnswer>();
    boxes->keepAnswering();
    w = std::make_unique<fExecPrc>();
    w->Stuff(db(), QStringLiteral("dbo.qp_calc"));
  }
  void TearDown() override {
    // An answered box means that an error appeared which the test did not expect, and its text
    // becomes the failure message. The pointer must be set here, so code that takes boxes away for
    // a while has to put a new one back.
    EXPECT_FALSE(boxes->answered()) << boxes->text().toStdString();
    boxes.reset();
    // The window is destroyed while gSQLServer is still set; the connection goes last.
    w.reset();
    gSQLServer.reset();
  }
  // The index into ProcedureParameters is also the grid row. An unknown name gives -1, which must
  // not be used as an index.
  int row(const QString &name) const {
    for (int i = 0; i < w->ProcedureParameters().size(); ++i)
      if (w->ProcedureParameters()[i].Name == name)
        return i;
    return -1;
  }
  // Column 5 holds the output value and column 4 the input. The name must belong to a loaded
  // parameter, as item() returns null for row -1.
  QString output(const QString &name) const { return w->grid()->item(row(name), 5)->text(); }
  // Sessions running that command now, as the server lists them.
  static int running(const char *command) {
    // This counts over the whole server and not just this database, so a wait left over from an
    // earlier run would be counted too. That is why the tests that start one wait for the count to
    // fall to 0 before they go on.
    return gSQLServer->core()
        ->scalar("SELECT COUNT(*) FROM master..sysprocesses WHERE cmd = "_sql + tds::quoteLiteral(QLatin1String(command)))
        .toInt();
  }
  // The window as a user drives it: shown, values typed into their cells,
  // toolbar buttons and the mode box clicked.
  void showWindow() {
    w->show();
    w->activateWindow();
    // ASSERT macros leave just the function they stand in, so after a failure here the calling
    // test carries on. They also need a void function, which is why shownScript, returning a
    // string, uses EXPECT.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  void load(const char *proc, bool command) {
    w->Stuff(db(), QString::fromLatin1(proc));
    // A click toggles the box, so it is made just when the box is not yet in the wanted state.
    if (w->chkADO()->isChecked() != command)
      QTest::mouseClick(w->chkADO(), Qt::LeftButton);
    // Stuff names the procedure; the parameters are read by this Refresh, in the way the box now
    // selects.
    QTest::mouseClick(w->tool(QStringLiteral("Refresh")), Qt::LeftButton);
    ASSERT_EQ(w->GetErrors().Count(), 0);
  }
  // Types text into the value cell of the parameter; Enter ends the edit
  // when asked, else the editor stays open.
  void typeValue(const QString &name, const QString &text, bool enter) {
    const int r = row(name);
    ASSERT_GE(r, 0) << name.toStdString();
    // A message box answered before may have left the window inactive.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTableWidget *g = w->grid();
    // Cells are not widgets of their own, so the click goes to the viewport at the centre of the
    // cell in column 4.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(r, 4)).center());
    // The first key goes to the grid, which opens an editor with it; the rest go to the editor.
    // For "12.34" the grid gets 1 and the editor 2.34. The text must not be empty.
    QTest::keyClick(g, text.at(0).toLatin1());
    QWidget *editor = QApplication::focusWidget();
    // Had no editor opened, the focus would still be on the grid and the remaining keys would go
    // to the wrong place.
    ASSERT_NE(editor, g);
    QTest::keyClicks(editor, text.mid(1));
    if (enter)
      QTest::keyClick(editor, Qt::Key_Return);
  }
  // The script the SQL button shows.
  QString shownScript() {
    QString text;
    // The standing answerer is taken away so that the script window reaches view alone. Its record
    // goes with it: TearDown checks the new one made below, so boxes answered before this point no
    // longer count.
    boxes.reset();
    gui::ModalAnswer view([&](QWidget *m) {
      if (auto *r = qobject_cast<fResult *>(m))
        text = r->Text();
      // The click on SQL returns when the modal window closes, so without this reject the test
      // would hang.
      qobject_cast<QDialog *>(m)->reject();
    });
    QTest::mouseClick(w->tool(QStringLiteral("SQL")), Qt::LeftButton);
    EXPECT_TRUE(view.answered());
    boxes = std::make_unique<gui::ModalAnswer>();
    boxes->keepAnswering();
    return text;
  }
  std::unique_ptr<fExecPrc> w;
  std::unique_ptr<gui::ModalAnswer> boxes;  // an error box fails the test, never hangs it
};

TEST_F(ExecProc, ThroughTheCommandOutputsAndReturnStatusComeBackExact) {
  w->LoadExecSP_ADO();
  ASSERT_EQ(w->GetErrors().Count(), 0);
  const auto &p = w->ProcedureParameters();
  // Five declared parameters and the return value, which takes row 0 and so moves @a to row 1.
  ASSERT_EQ(p.size(), 6);
  // Directions use ADO's numbers: 4 is the return value and 3 is input and output, which is how
  // the OUTPUT parameter @total is reported.
  EXPECT_EQ(p[0].Direction, 4);
  EXPECT_EQ(p[row(QStringLiteral("@price"))].TypeText, QStringLiteral("decimal ( 9 , 2 )"));
  EXPECT_EQ(p[row(QStringLiteral("@name"))].TypeText, QStringLiteral("varchar ( 20 )"));
  EXPECT_EQ(p[row(QStringLiteral("@total"))].Direction, 3);
  // The return value's input cannot be edited; an input can.
  EXPECT_FALSE(w->grid()->item(0, 4)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(w->grid()->item(row(QStringLiteral("@a")), 4)->flags() & Qt::ItemIsEditable);

  w->SetInputValue(row(QStringLiteral("@a")), QStringLiteral("3"));
  // The blanks around the number are deliberate input: the value must still arrive as 12.34, as
  // the result set below shows.
  w->SetInputValue(row(QStringLiteral("@price")), QStringLiteral(" 12.34 "));
  // The outputs are read straight after this without any wait, so the click has to return when the
  // run is over and not when it has merely begun.
  w->tool(QStringLiteral("Run"))->click();
  ASSERT_EQ(w->GetErrors().Count(), 0);
  EXPECT_EQ(output(p[0].Name), QStringLiteral("7"));
  EXPECT_EQ(output(QStringLiteral("@total")).toDouble(), 37.02);  // not rounded to a whole number
  EXPECT_EQ(output(QStringLiteral("@echo")), QStringLiteral("x!"));  // @name left to its default
  const QString results = w->pane(0)->toPlainText();
  EXPECT_TRUE(results.startsWith(QStringLiteral("Result Set [ 1 ] {Affected Rows: 1 }\n====="))) << results.toStdString();
  EXPECT_TRUE(results.contains(QStringLiteral("a\tprice\n\n3\t12.34\n"))) << results.toStdString();
  EXPECT_FALSE(results.contains(QStringLiteral("Result Set [ 2 ]")));  // the empty set is skipped
  // Compared as a whole: the PRINT text is all that the message pane may hold after a run by the
  // command.
  EXPECT_EQ(w->pane(1)->toPlainText(), QStringLiteral("calc done"));

  // A null output shows as <NULL>; a NULL input goes as NULL.
  w->SetInputValue(row(QStringLiteral("@name")), QStringLiteral("<null>"));
  w->tool(QStringLiteral("Run"))->click();
  // In T-SQL, NULL + '!' is NULL. Had the typed <null> been sent as ordinary text, @echo would be
  // "<null>!" instead.
  EXPECT_EQ(output(QStringLiteral("@echo")), QStringLiteral("<NULL>"));
}

TEST_F(ExecProc, TheScriptDeclaresFullTypesAndRunsWithoutRounding) {
  w->chkADO()->setChecked(false);
  EXPECT_TRUE(w->tool(QStringLiteral("SQL"))->isEnabled());
  w->LoadExecSP();
  ASSERT_EQ(w->GetErrors().Count(), 0);
  w->SetInputValue(row(QStringLiteral("@a")), QStringLiteral("3"));
  w->SetInputValue(row(QStringLiteral("@price")), QStringLiteral("12.34"));
  const QString script = w->BuildScript();
  // Every parameter is declared, the return value first, but SET lines exist just for those given
  // a value; @name has none and is passed as DEFAULT. The precision in decimal(9,2) matters: a
  // bare decimal has no decimals in T-SQL, so 12.34 would become 12 and the total 36. Just the
  // start is compared, as more script follows.
  EXPECT_TRUE(script.startsWith(QStringLiteral("DECLARE @RET_VALUE int\r\nDECLARE @a int\r\nDECLARE @price decimal(9,2)\r\n"
                                               "DECLARE @name varchar(20)\r\nDECLARE @total decimal(12,4)\r\n"
                                               "DECLARE @echo varchar(30)\r\nSET @a = 3\r\nSET @price = 12.34\r\n"
                                               "EXECUTE @RET_VALUE = [dbo].[qp_calc] @a, @price, DEFAULT, @total OUTPUT, "
                                               "@echo OUTPUT\r\n")))
      << script.toStdString();
  w->tool(QStringLiteral("Run"))->click();
  ASSERT_EQ(w->GetErrors().Count(), 0);
  const QString messages = w->pane(1)->toPlainText();
  // The script way reports the return status and the outputs as text in the message pane, where
  // the command way fills the grid's output column.
  EXPECT_TRUE(messages.contains(QStringLiteral("ResultCode: : 7"))) << messages.toStdString();
  EXPECT_TRUE(messages.contains(QStringLiteral("@total = 37.0200"))) << messages.toStdString();
  EXPECT_TRUE(messages.contains(QStringLiteral("@echo = x!"))) << messages.toStdString();
  // Unlike the command way, the script way lists the empty second set, with 0 rows.
  EXPECT_TRUE(w->pane(0)->toPlainText().contains(QStringLiteral("Result Set [ 2 ] {Affected Rows: 0 }")));
}

TEST_F(ExecProc, AMissingProcedureLeavesItsErrorOnTheStack) {
  w->Stuff(db(), QStringLiteral("dbo.no_such_proc"));
  w->LoadExecSP_ADO();
  ASSERT_GE(w->GetErrors().Count(), 1);
  w->LoadExecSP();
  // The first load left at least one error, so a count of exactly 1 shows that the second load did
  // not simply add to the old ones.
  ASSERT_EQ(w->GetErrors().Count(), 1);
  // The literal is too large for a signed 32-bit int; the cast turns it into the negative number
  // -2147220991, which is what toInt() gives.
  EXPECT_EQ(w->GetErrors().PopError(1).value(0).toInt(), qint32(0x80040201));
}

TEST_F(ExecProc, ALongProcedureLeavesTheWindowLiveAndStopCancelsItOnTheServer) {
  struct Case {
    const char *way;
    bool command; // the data-access command, else the script
  } cases[] = {{"command", true}, {"script", false}};
  for (const Case &c : cases) {
    // A new window for each case, so that nothing from the command run, such as its messages or
    // loaded parameters, can satisfy the checks on the script run.
    w = std::make_unique<fExecPrc>();
    w->Stuff(db(), QStringLiteral("dbo.qp_slow"));
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    if (w->chkADO()->isChecked() != c.command)
      QTest::mouseClick(w->chkADO(), Qt::LeftButton);
    QTest::mouseClick(w->tool(QStringLiteral("Refresh")), Qt::LeftButton);
    ASSERT_EQ(w->GetErrors().Count(), 0) << c.way;
    ASSERT_EQ(w->LoadedByDmo(), !c.command) << c.way;
    const int n = row(QStringLiteral("@n"));
    // Row 0 belongs to the return value, so a proper @n is above 0; the -1 of a missing name fails
    // here too.
    ASSERT_GT(n, 0) << c.way;
    // The value typed into its cell.
    QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {}, w->grid()->visualRect(w->grid()->model()->index(n, 4)).center());
    QTest::keyClicks(w->grid(), QStringLiteral("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(gui::waitFor([&] { return w->ProcedureParameters()[n].InputValue.toString() == QStringLiteral("5"); }))
        << c.way;
    EXPECT_FALSE(w->tool(QStringLiteral("Stop"))->isEnabled());

    // The beats go on just as long as the GUI thread handles its events, so counting them during
    // the run shows whether the window is live.
    gui::Heartbeat heartbeat;
    int mark = 0, waiting = 0;
    bool stopOn = false;
    gui::Steps steps;
    // The steps are set up before Run is clicked, because that click does not return until the run
    // is over and they have to act in the meantime. The first waits until the server reports the
    // procedure waiting and notes the beats; the second needs more than 5 further beats, so a mark
    // of 10 lets it go at 16. A frozen window would never get there.
    steps.then([] { return running("WAITFOR") == 1; }, [&] { mark = heartbeat.beats(); })
        .then([&] { return heartbeat.beats() > mark + 5; },
              [&] {
                // Read during the run and kept in a variable, since Stop is disabled again by the
                // time the outer click returns.
                stopOn = w->tool(QStringLiteral("Stop"))->isEnabled();
                // A second Run waits for the first: still one procedure running.
                QTest::mouseClick(w->tool(QStringLiteral("Run")), Qt::LeftButton);
                waiting = running("WAITFOR");
                QTest::mouseClick(w->tool(QStringLiteral("Stop")), Qt::LeftButton);
              });
    QTest::mouseClick(w->tool(QStringLiteral("Run")), Qt::LeftButton);
    EXPECT_TRUE(steps.finished()) << c.way;
    EXPECT_TRUE(stopOn) << c.way;
    EXPECT_EQ(waiting, 1) << c.way;
    EXPECT_FALSE(w->tool(QStringLiteral("Stop"))->isEnabled()) << c.way;
    // Stopped on the server: nothing waits there and the procedure never went on.
    EXPECT_TRUE(gui::waitFor([] { return running("WAITFOR") == 0; })) << c.way;
    // The INSERT comes after the delay, so a row here would mean that the procedure went on after
    // Stop.
    EXPECT_EQ(gSQLServer->core()->scalar("SELECT COUNT(*) FROM "_sql + tds::quoteName(db()) + "..qp_done"_sql).toInt(), 0)
        << c.way;
    // A cancel is told as a message and not as an error: the stack stays empty, the message pane
    // says so and its tab comes to the front.
    EXPECT_EQ(w->GetErrors().Count(), 0) << c.way;
    EXPECT_TRUE(w->pane(1)->toPlainText().contains(QStringLiteral("cancelled"))) << c.way << ": "
                                                                                 << w->pane(1)->toPlainText().toStdString();
    EXPECT_EQ(w->tabs()->currentIndex(), 1) << c.way;
  }
}

TEST_F(ExecProc, RunTakesTheValueStillBeingTyped) {
  showWindow();
  // The loop ends in the script way, where the SQL button is enabled; the check after the loop
  // needs that.
  for (bool command : {true, false}) {
    load("dbo.qp_calc", command);
    typeValue(QStringLiteral("@a"), QStringLiteral("3"), true);
    typeValue(QStringLiteral("@price"), QStringLiteral("12.34"), false);  // editor still open
    // By default a QToolButton does not take the focus when clicked, so the open editor is not
    // closed by losing it. Run itself has to take over the typed text before it reads the values.
    QTest::mouseClick(w->tool(QStringLiteral("Run")), Qt::LeftButton);
    ASSERT_EQ(w->GetErrors().Count(), 0) << command;
    EXPECT_EQ(w->ProcedureParameters()[row(QStringLiteral("@price"))].InputValue.toString(), QStringLiteral("12.34"));
    if (command)
      EXPECT_EQ(output(QStringLiteral("@total")).toDouble(), 37.02);
    else
      EXPECT_TRUE(w->pane(1)->toPlainText().contains(QStringLiteral("@total = 37.0200")))
          << w->pane(1)->toPlainText().toStdString();
  }
  // The SQL button too.
  typeValue(QStringLiteral("@a"), QStringLiteral("5"), false);
  EXPECT_TRUE(shownScript().contains(QStringLiteral("SET @a = 5\r\n")));
}

TEST_F(ExecProc, EveryValueReachesTheScriptAsALiteralOfItsType) {
  showWindow();
  load("dbo.qp_cust", false);
  typeValue(QStringLiteral("@CustomerID"), QStringLiteral("SEZ011"), true);
  typeValue(QStringLiteral("@n"), QStringLiteral("41"), true);
  const QString script = shownScript();
  // Either form of string literal will do, with or without the N prefix; what counts is that the
  // text is quoted, while the int below is not.
  EXPECT_TRUE(script.contains(QStringLiteral("SET @CustomerID = N'SEZ011'\r\n")) ||
              script.contains(QStringLiteral("SET @CustomerID = 'SEZ011'\r\n")))
      << script.toStdString();
  EXPECT_TRUE(script.contains(QStringLiteral("SET @n = 41\r\n"))) << script.toStdString();
  QTest::mouseClick(w->tool(QStringLiteral("Run")), Qt::LeftButton);
  ASSERT_EQ(w->GetErrors().Count(), 0);
  const QString results = w->pane(0)->toPlainText();
  EXPECT_TRUE(results.contains(QStringLiteral("SEZ011"))) << results.toStdString();
  // 41 was typed, so 42 can come just from the procedure's @n + 1.
  EXPECT_TRUE(results.contains(QStringLiteral("42"))) << results.toStdString();
}

TEST_F(ExecProc, AValueOfTheWrongTypeIsRefusedBeforeAnythingRuns) {
  showWindow();
  // Three ways to fail as an int: no number at all, a number above the limit of 2147483647, and
  // one with a fraction.
  struct Case {
    const char *param, *value;
  } cases[] = {{"@n", "abc"}, {"@n", "99999999999"}, {"@n", "1.5"}};
  for (bool command : {true, false}) {
    load("dbo.qp_cust", command);
    // A good value for the parameter that has no default, so that @n is the sole reason for a
    // refusal.
    typeValue(QStringLiteral("@CustomerID"), QStringLiteral("A1"), true);
    for (const Case &c : cases) {
      typeValue(QString::fromLatin1(c.param), QString::fromLatin1(c.value), true);
      boxes.reset();
      {
        // Kept in a block of its own so that this answerer is gone before the standing one is put
        // back.
        gui::ModalAnswer refused;
        QTest::mouseClick(w->tool(QStringLiteral("Run")), Qt::LeftButton);
        EXPECT_TRUE(refused.answered()) << c.value << " " << command;
        EXPECT_EQ(refused.name(), QStringLiteral("invalidValue")) << c.value;
        EXPECT_TRUE(refused.text().contains(QString::fromLatin1(c.param))) << refused.text().toStdString();
        EXPECT_TRUE(refused.text().contains(QString::fromLatin1(c.value))) << refused.text().toStdString();
      }
      boxes = std::make_unique<gui::ModalAnswer>();
      boxes->keepAnswering();
      EXPECT_TRUE(w->pane(0)->toPlainText().isEmpty()) << c.value;  // nothing ran
      EXPECT_EQ(w->grid()->currentRow(), row(QString::fromLatin1(c.param)));
    }
  }
}

TEST_F(ExecProc, SwitchingTheWayKeepsTheTypedValues) {
  showWindow();
  load("dbo.qp_cust", true);
  typeValue(QStringLiteral("@CustomerID"), QStringLiteral("KEEP1"), true);
  // The editor is left open. Moving the focus to the box makes Qt's item delegate commit the 7,
  // which must then survive the switch.
  typeValue(QStringLiteral("@n"), QStringLiteral("7"), false);
  // Unticked by the keyboard: the box has the focus, Space toggles it.
  w->chkADO()->setFocus();
  QTest::keyClick(w->chkADO(), Qt::Key_Space);
  ASSERT_FALSE(w->chkADO()->isChecked());
  EXPECT_TRUE(w->tool(QStringLiteral("SQL"))->isEnabled());
  const QString script = shownScript();  // reads the parameters again
  EXPECT_TRUE(script.contains(QStringLiteral("'KEEP1'"))) << script.toStdString();
  EXPECT_TRUE(script.contains(QStringLiteral("SET @n = 7\r\n"))) << script.toStdString();
  EXPECT_EQ(w->grid()->item(row(QStringLiteral("@CustomerID")), 4)->text(), QStringLiteral("KEEP1"));
  // Back to the command way, so that the values are shown to survive a reload in both directions.
  QTest::keyClick(w->chkADO(), Qt::Key_Space);
  QTest::mouseClick(w->tool(QStringLiteral("Refresh")), Qt::LeftButton);
  EXPECT_EQ(w->grid()->item(row(QStringLiteral("@n")), 4)->text(), QStringLiteral("7"));
}

TEST_F(ExecProc, EscWaitsForARunAndClosesAnIdleWindow) {
  showWindow();
  load("dbo.qp_slow", true);
  typeValue(QStringLiteral("@n"), QStringLiteral("9"), true);
  bool upAfterEsc = false;
  gui::Steps steps;
  steps.then([] { return running("WAITFOR") == 1; },
             [&] {
               QTest::keyClick(w->grid(), Qt::Key_Escape);
               // Read inside the step, while the procedure is still waiting on the server; the
               // check after the run alone could not tell when the window was up.
               upAfterEsc = w->isVisible();
               QTest::mouseClick(w->tool(QStringLiteral("Stop")), Qt::LeftButton);
             });
  QTest::mouseClick(w->tool(QStringLiteral("Run")), Qt::LeftButton);
  EXPECT_TRUE(steps.finished());
  EXPECT_TRUE(upAfterEsc);
  // A close that was merely put off until the end of the run would take effect while events are
  // handled here.
  gui::spin(50);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(gui::waitFor([] { return running("WAITFOR") == 0; }));
  // Idle: Esc closes.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTest::keyClick(w->grid(), Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
}

} // namespace
