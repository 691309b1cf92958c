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
#include "gServer.h"
#include "mainMod.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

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
      EXPECT_EQ(parsed.value(QStringLiteral("User Id")).trimmed(), QString::fromUtf8(c.login));
      EXPECT_EQ(parsed.value(QStringLiteral("Password")), QString::fromUtf8(c.password)) << c.text;
    }
  }
}

struct ExecTag {};

class ExecProc : public e2e::ServerSuite<ExecTag> {
protected:
  static void SetUpTestSuite() {
    e2e::ServerSuite<ExecTag>::SetUpTestSuite();
    auto s = server().connect();
    db() = demoDatabase(*s);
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
    s->Databases().Item(db())->ExecuteImmediate(
        "CREATE PROCEDURE dbo.qp_slow @n int AS\n"
        "  WAITFOR DELAY '00:01:00'\n"
        "  INSERT dbo.qp_done VALUES (@n)"_sql);
  }
  static QString &db() {
    static QString d;
    return d;
  }
  void SetUp() override {
    e2e::ServerSuite<ExecTag>::SetUp();
    gSQLServer = server().connect();
    boxes = std::make_unique<gui::ModalAnswer>();
    boxes->keepAnswering();
    w = std::make_unique<fExecPrc>();
    w->Stuff(db(), QStringLiteral("dbo.qp_calc"));
  }
  void TearDown() override {
    EXPECT_FALSE(boxes->answered()) << boxes->text().toStdString();
    boxes.reset();
    w.reset();
    gSQLServer.reset();
  }
  int row(const QString &name) const {
    for (int i = 0; i < w->ProcedureParameters().size(); ++i)
      if (w->ProcedureParameters()[i].Name == name)
        return i;
    return -1;
  }
  QString output(const QString &name) const { return w->grid()->item(row(name), 5)->text(); }
  // Sessions running that command now, as the server lists them.
  static int running(const char *command) {
    return gSQLServer->core()
        ->scalar("SELECT COUNT(*) FROM master..sysprocesses WHERE cmd = "_sql + tds::quoteLiteral(QLatin1String(command)))
        .toInt();
  }
  std::unique_ptr<fExecPrc> w;
  std::unique_ptr<gui::ModalAnswer> boxes;  // an error box fails the test, never hangs it
};

TEST_F(ExecProc, ThroughTheCommandOutputsAndReturnStatusComeBackExact) {
  w->LoadExecSP_ADO();
  ASSERT_EQ(w->GetErrors().Count(), 0);
  const auto &p = w->ProcedureParameters();
  ASSERT_EQ(p.size(), 6);
  EXPECT_EQ(p[0].Direction, 4);
  EXPECT_EQ(p[row(QStringLiteral("@price"))].TypeText, QStringLiteral("decimal ( 9 , 2 )"));
  EXPECT_EQ(p[row(QStringLiteral("@name"))].TypeText, QStringLiteral("varchar ( 20 )"));
  EXPECT_EQ(p[row(QStringLiteral("@total"))].Direction, 3);
  // The return value's input cannot be edited; an input can.
  EXPECT_FALSE(w->grid()->item(0, 4)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(w->grid()->item(row(QStringLiteral("@a")), 4)->flags() & Qt::ItemIsEditable);

  w->SetInputValue(row(QStringLiteral("@a")), QStringLiteral("3"));
  w->SetInputValue(row(QStringLiteral("@price")), QStringLiteral(" 12.34 "));
  w->tool(QStringLiteral("Run"))->click();
  ASSERT_EQ(w->GetErrors().Count(), 0);
  EXPECT_EQ(output(p[0].Name), QStringLiteral("7"));
  EXPECT_EQ(output(QStringLiteral("@total")).toDouble(), 37.02);  // not rounded to a whole number
  EXPECT_EQ(output(QStringLiteral("@echo")), QStringLiteral("x!"));  // @name left to its default
  const QString results = w->pane(0)->toPlainText();
  EXPECT_TRUE(results.startsWith(QStringLiteral("Result Set [ 1 ] {Affected Rows: 1 }\n====="))) << results.toStdString();
  EXPECT_TRUE(results.contains(QStringLiteral("a\tprice\n\n3\t12.34\n"))) << results.toStdString();
  EXPECT_FALSE(results.contains(QStringLiteral("Result Set [ 2 ]")));  // the empty set is skipped
  EXPECT_EQ(w->pane(1)->toPlainText(), QStringLiteral("calc done"));

  // A null output shows as <NULL>; a NULL input goes as NULL.
  w->SetInputValue(row(QStringLiteral("@name")), QStringLiteral("<null>"));
  w->tool(QStringLiteral("Run"))->click();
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
  EXPECT_TRUE(script.startsWith(QStringLiteral("DECLARE @RET_VALUE int\r\nDECLARE @a int\r\nDECLARE @price decimal(9,2)\r\n"
                                               "DECLARE @name varchar(20)\r\nDECLARE @total decimal(12,4)\r\n"
                                               "DECLARE @echo varchar(30)\r\nSET @a = 3\r\nSET @price = 12.34\r\n"
                                               "EXECUTE @RET_VALUE = [dbo].[qp_calc] @a, @price, DEFAULT, @total OUTPUT, "
                                               "@echo OUTPUT\r\n")))
      << script.toStdString();
  w->tool(QStringLiteral("Run"))->click();
  ASSERT_EQ(w->GetErrors().Count(), 0);
  const QString messages = w->pane(1)->toPlainText();
  EXPECT_TRUE(messages.contains(QStringLiteral("ResultCode: : 7"))) << messages.toStdString();
  EXPECT_TRUE(messages.contains(QStringLiteral("@total = 37.0200"))) << messages.toStdString();
  EXPECT_TRUE(messages.contains(QStringLiteral("@echo = x!"))) << messages.toStdString();
  EXPECT_TRUE(w->pane(0)->toPlainText().contains(QStringLiteral("Result Set [ 2 ] {Affected Rows: 0 }")));
}

TEST_F(ExecProc, AMissingProcedureLeavesItsErrorOnTheStack) {
  w->Stuff(db(), QStringLiteral("dbo.no_such_proc"));
  w->LoadExecSP_ADO();
  ASSERT_GE(w->GetErrors().Count(), 1);
  w->LoadExecSP();
  ASSERT_EQ(w->GetErrors().Count(), 1);
  EXPECT_EQ(w->GetErrors().PopError(1).value(0).toInt(), qint32(0x80040201));
}

TEST_F(ExecProc, ALongProcedureLeavesTheWindowLiveAndStopCancelsItOnTheServer) {
  struct Case {
    const char *way;
    bool command; // the data-access command, else the script
  } cases[] = {{"command", true}, {"script", false}};
  for (const Case &c : cases) {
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
    ASSERT_GT(n, 0) << c.way;
    // The value typed into its cell.
    QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {}, w->grid()->visualRect(w->grid()->model()->index(n, 4)).center());
    QTest::keyClicks(w->grid(), QStringLiteral("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(gui::waitFor([&] { return w->ProcedureParameters()[n].InputValue.toString() == QStringLiteral("5"); }))
        << c.way;
    EXPECT_FALSE(w->tool(QStringLiteral("Stop"))->isEnabled());

    gui::Heartbeat heartbeat;
    int mark = 0, waiting = 0;
    bool stopOn = false;
    gui::Steps steps;
    steps.then([] { return running("WAITFOR") == 1; }, [&] { mark = heartbeat.beats(); })
        .then([&] { return heartbeat.beats() > mark + 5; },
              [&] {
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
    EXPECT_EQ(gSQLServer->core()->scalar("SELECT COUNT(*) FROM "_sql + tds::quoteName(db()) + "..qp_done"_sql).toInt(), 0)
        << c.way;
    EXPECT_EQ(w->GetErrors().Count(), 0) << c.way;
    EXPECT_TRUE(w->pane(1)->toPlainText().contains(QStringLiteral("cancelled"))) << c.way << ": "
                                                                                 << w->pane(1)->toPlainText().toStdString();
    EXPECT_EQ(w->tabs()->currentIndex(), 1) << c.way;
  }
}

} // namespace
