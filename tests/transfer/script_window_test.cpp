// The SQL script window against a local server, driven by clicks and keys:
// the demonstration database scripted with every option into one file and
// per object, replayed on a fresh server database and scripted again; the
// preview; file names that collide or hold reserved characters; the OEM
// code page; targets that cannot be written; Stop, Esc, Enter and the close
// box while a run is in progress; the explorer's command opening the window.

#include "ServerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CommandTable.h"
#include "DmoDatabase.h"
#include "DmoScriptText.h"
#include "ExplorerCommands.h"
#include "FlexEdit.h"
#include "ScriptCommands.h"
#include "ScriptRunner.h"
#include "bMask.h"
#include "fScript.h"
#include "fScriptRun.h"
#include "gServer.h"
#include "mainMod.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

using mainMod::GetText;

// Drives the script window with real clicks and keys, then checks its grids, the message boxes it
// raises and the files it leaves on disk. A test builds a database with makeDatabase, shows the
// window with open, sets options with setCheck and choose, and starts the work with run, which
// answers the dialogs and hands back the box texts. The helpers share the window pointer and the
// global server connection, so open has to come before a helper that touches the window, and
// makeDatabase needs the connection stored by SetUp.
struct ScriptTag {};
class ScriptWindow : public e2e::ServerSuite<ScriptTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = server().connect();
  }
  // The window goes first, while the global connection is still set. If it was already destroyed,
  // the QPointer is null and the delete does nothing.
  void TearDown() override {
    delete w.data();
    mainMod::gSQLServer.reset();
  }

  // Sends the text as one batch. GO is not split off here, so text holding GO lines has to go
  // through makeDatabase.
  static void admin(const QString &sql) { mainMod::gSQLServer->ExecuteImmediate(tds::Sql::fromUserBatch(sql)); }
  // Starts from an empty database each time, since one of the same name is dropped first. The
  // objects text may hold GO lines: it is run batch by batch, because SQL Server wants CREATE VIEW
  // and CREATE RULE alone in their batch.
  static void makeDatabase(const QString &db, const QString &objects) {
    admin(QStringLiteral("IF DB_ID('%1') IS NOT NULL DROP DATABASE [%1]").arg(db));
    admin(QStringLiteral("CREATE DATABASE [%1]").arg(db));
    // The database was made by plain SQL, not through the collection, so the collection is read
    // again before Item(db) looks it up.
    mainMod::gSQLServer->Databases().Refresh(true);
    for (const QString &batch : SQLDMO::splitBatches(objects))
      mainMod::gSQLServer->Databases().Item(db)->ExecuteImmediate(tds::Sql::fromUserBatch(batch));
  }

  // The window for the whole database, shown as the explorer shows it.
  void open(const QString &db) {
    w = new fScript;
    w->SetCaption(GetText(400) + QStringLiteral(" - DB: [") + db + QLatin1Char(']'));
    // 100 is the kind that stands for a whole database, the same one the explorer test passes
    // together with an empty object name.
    w->TypeOfScript(100);
    w->DB2Script(db);
    w->Init(true, true, true, true, true, true, false);
    ASSERT_FALSE(w->ErrOccured()) << w->ErrMsg().toStdString();
    w->show();
    // The helpers click at positions taken from the laid-out widgets, so the window has to be on
    // screen before the first of them runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  }
  void showTab(int index) {
    QTabBar *bar = w->tStrip();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }
  bool checked(int grid, int row) const {
    return FlexEdit::CellPicture(w->Flex(grid), row, 1) == FlexEdit::PicCheckTicked;
  }
  // Clicks the check box of a row (on its tab) until it shows `on`.
  void setCheck(int grid, int row, bool on) {
    // A grid can only be clicked while its tab is shown: grid 0 is on tab 0, grid 3 on tab 1 and
    // grid 4 on tab 2. Grids 1 and 2 lie on tab 0 and must not be passed here, as they would lead
    // to tab 2.
    showTab(grid == 0 ? 0 : grid == 3 ? 1 : 2);
    QTableWidget *g = w->Flex(grid);
    // A click toggles, so a row already in the wanted state is left alone and calling this twice
    // is harmless.
    if (checked(grid, row) != on)
      QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(row, 1)).center());
    ASSERT_EQ(checked(grid, row), on) << grid << "/" << row;
  }
  void choose(int option) {
    showTab(2);
    QRadioButton *b = w->opt(option);
    // A radio button reacts only on its indicator and label, not over its whole width, so the
    // click lands 8 pixels from the left edge instead of in the centre.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    ASSERT_TRUE(w->opt(option)->isChecked());
  }
  // Clicks a button and answers the file or folder dialog with `path`; the
  // boxes that follow are recorded and closed.
  QStringList run(int button, const QString &path, const std::function<void()> &afterChoice = {}) {
    QStringList boxes;
    // Set up before the click below, because a modal dialog runs its own event loop inside that
    // click and nothing after it would execute until the dialog is gone.
    gui::ModalAnswer answers([&](QWidget *m) {
      if (auto *fd = qobject_cast<QFileDialog *>(m)) {
        fd->selectFile(path);
        // In Qt's own dialog the choice is read from this edit. Writing the full path there also
        // allows a target whose folder does not exist, such as gone/out.sql.
        if (auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
          edit->setText(path);
        // What happens once the dialog has taken the choice.
        if (afterChoice)
          QObject::connect(fd, &QFileDialog::filesSelected, fd, [afterChoice] { afterChoice(); });
        // Queued, so this handler returns before the dialog closes. The slot is called by name
        // because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
      } else if (auto *box = qobject_cast<QMessageBox *>(m)) {
        boxes << box->text();
        box->buttons().constFirst()->click();
      } else {
        qobject_cast<QDialog *>(m)->reject();
      }
    }, w);
    // One run can show a file dialog and then message boxes, so answering must go on after the
    // first. An empty list returned from here means that no message box appeared.
    answers.keepAnswering();
    QTest::mouseClick(w->cmd(button), Qt::LeftButton);
    EXPECT_TRUE(gui::waitFor([&] { return !w->Busy(); }));
    // Lets the event loop turn a little longer while the answers object is still alive, so a late
    // box is recorded and closed too.
    gui::spin(50);
    return boxes;
  }
  // A file that cannot be opened gives the same empty array as an empty file, so callers that need
  // the file must check for content.
  static QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A script without the dates of its headers.
  static QString withoutDates(QString text) {
    // Three number groups joined by -, / or a dot, then an optional time such as 10:20:30. The
    // outer groups take up to four digits, so the year may stand first or last.
    static const QRegularExpression date(QStringLiteral("\\d{1,4}[-/.]\\d{1,2}[-/.]\\d{1,4}[ T]?[\\d:.]*"));
    return text.replace(date, QStringLiteral("<date>"));
  }
  // setCheck verifies a row only at the moment it is clicked, and rows can change one another:
  // clearing FmtCreateDb also clears FmtUse in the preview test.
  void everyOption() {
    for (int r = 0; r < 7; ++r)
      setCheck(4, r, true);
    for (int r = 0; r < 5; ++r)
      setCheck(3, r, true);
  }

  // Becomes null by itself when the window is destroyed, which TearDown relies on.
  QPointer<fScript> w;
};

// ---------------------------------------------------------------- whole database

TEST_F(ScriptWindow, DemoDatabaseWithEveryOptionReplaysToTheSameScript) {
  const QString demo = demoDatabase(*mainMod::gSQLServer);
  ASSERT_FALSE(demo.isEmpty());
  open(demo);
  // Opened for the whole database: everything chosen, nothing available.
  EXPECT_EQ(w->Flex(1)->rowCount(), 0);
  ASSERT_GT(w->Flex(2)->rowCount(), 0);
  for (int r = 0; r < 7; ++r)
    EXPECT_TRUE(checked(0, r)) << r;
  EXPECT_FALSE(w->cmd(fScript::CmdAdd)->isEnabled());
  EXPECT_FALSE(w->cmd(fScript::CmdFilterAdd)->isEnabled());
  everyOption();
  // Pictures of each tab, when asked for.
  if (const QString shots = qEnvironmentVariable("SEPTIMA_SHOT_DIR"); !shots.isEmpty()) {
    const char *names[3] = {"general", "formatting", "options"};
    for (int t = 0; t < 3; ++t) {
      showTab(t);
      w->grab().save(shots + QStringLiteral("/script-%1.png").arg(QLatin1String(names[t])));
    }
    // The preview switches the window to another tab. That does not disturb the steps that follow,
    // since the helpers select the tab they need.
    EXPECT_TRUE(run(fScript::CmdPreview, QString()).isEmpty());
    w->grab().save(shots + QStringLiteral("/script-preview.png"));
  }

  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("first.sql"));
  EXPECT_TRUE(run(fScript::CmdOk, first).isEmpty());
  // Latin-1 maps each byte to one character, so no byte is lost whatever the script's encoding,
  // and the comparison at the end stays exact apart from the dates.
  const QString script = QString::fromLatin1(read(first));
  ASSERT_FALSE(script.isEmpty());
  EXPECT_TRUE(script.contains(QStringLiteral("CREATE DATABASE")));
  EXPECT_TRUE(script.contains(QStringLiteral("USE [") + demo + QLatin1Char(']')));
  EXPECT_TRUE(script.contains(QStringLiteral("CREATE TABLE")));
  EXPECT_TRUE(w->LastOutcome().files == QStringList{first});

  // Per object: one file per pass and object, in the folder.
  choose(fScript::OptPerObject);
  const QString folder = dir.filePath(QStringLiteral("each"));
  QDir().mkpath(folder);
  EXPECT_TRUE(run(fScript::CmdOk, folder).isEmpty());
  const QStringList each = QDir(folder).entryList(QDir::Files);
  // An object can be written in several passes, a table for instance to a tbl_ file and its
  // indexes to an idx_ file, so there are more files than chosen rows.
  EXPECT_GT(each.size(), w->Flex(2)->rowCount());
  EXPECT_FALSE(each.filter(QRegularExpression(QStringLiteral("^tbl_"))).isEmpty());
  EXPECT_FALSE(each.filter(QRegularExpression(QStringLiteral("^idx_"))).isEmpty());
  EXPECT_TRUE(each.contains(QStringLiteral("Logins_4_") + demo + QStringLiteral(".sql")));
  // Closed before the drop below, as SQL Server refuses to drop a database that is in use.
  w->close();

  // Replayed on a fresh database of the same name, then scripted again.
  admin(QStringLiteral("DROP DATABASE [%1]").arg(demo));
  // Execution starts in master because the database does not exist at this point; the script
  // creates it and switches to it with its own USE.
  ScriptRunner::Run(*mainMod::gSQLServer->core(), ScriptRunner::SplitScript(script, QStringLiteral("GO"),
                                                                             QStringLiteral("master")));
  mainMod::gSQLServer->Databases().Refresh(true);
  open(demo);
  // The options must equal those of the first run, or the two scripts would differ for that reason
  // alone.
  everyOption();
  const QString second = dir.filePath(QStringLiteral("second.sql"));
  EXPECT_TRUE(run(fScript::CmdOk, second).isEmpty());
  EXPECT_EQ(withoutDates(QString::fromLatin1(read(second))).toStdString(), withoutDates(script).toStdString());
}

TEST_F(ScriptWindow, PreviewShowsTheScriptAndCategoriesFollowTheLists) {
  makeDatabase(QStringLiteral("Shown"), QStringLiteral("CREATE TABLE dbo.Orders (id int NOT NULL PRIMARY KEY)\nGO\n"
                                                       "CREATE VIEW dbo.OrderIds AS SELECT id FROM dbo.Orders\nGO\n"
                                                       "CREATE RULE dbo.Positive AS @v > 0\n"));
  open(QStringLiteral("Shown"));
  // "All objects" off: everything available, Ok still there for CREATE DATABASE.
  setCheck(0, 0, false);
  EXPECT_EQ(w->Flex(2)->rowCount(), 0);
  EXPECT_EQ(w->Flex(1)->rowCount(), 3);
  // Rows 1, 2 and 5 are the categories of the table, the view and the rule, whose objects are now
  // available and not chosen. The other categories have no objects here and stay ticked: r = 2
  // expects false, r = 3 expects true.
  for (int r = 1; r < 7; ++r)
    EXPECT_EQ(checked(0, r), !(r == 1 || r == 2 || r == 5)) << r;
  EXPECT_TRUE(w->cmd(fScript::CmdOk)->isEnabled());
  // Unchecking CREATE DATABASE with nothing chosen: no run, and no USE.
  setCheck(3, fScript::FmtUse, true);
  // FmtUse was ticked just before, so finding it clear afterwards shows that this click took it
  // away.
  setCheck(3, fScript::FmtCreateDb, false);
  EXPECT_FALSE(checked(3, fScript::FmtUse));
  EXPECT_FALSE(w->cmd(fScript::CmdOk)->isEnabled());
  EXPECT_FALSE(w->cmd(fScript::CmdPreview)->isEnabled());

  // The view chosen by a double click, with what it depends on.
  showTab(0);
  QTableWidget *avail = w->Flex(1);
  // Looked up by name, so the test does not depend on the order of the list.
  const int viewRow = avail->findItems(QStringLiteral("OrderIds"), Qt::MatchExactly).first()->row();
  const QPoint viewAt = avail->visualItemRect(avail->item(viewRow, 1)).center();
  // A user's double click arrives as press, release, double click, release. The three calls
  // reproduce that sequence.
  QTest::mouseClick(avail->viewport(), Qt::LeftButton, {}, viewAt);
  QTest::mouseDClick(avail->viewport(), Qt::LeftButton, {}, viewAt);
  QTest::mouseRelease(avail->viewport(), Qt::LeftButton, {}, viewAt);
  EXPECT_EQ(w->Flex(2)->rowCount(), 1);
  // A category is ticked when none of its objects is left in the available list; the only view has
  // just moved out of it.
  EXPECT_TRUE(checked(0, 2));
  setCheck(3, fScript::FmtDependencies, true);
  EXPECT_TRUE(run(fScript::CmdPreview, QString()).isEmpty());
  EXPECT_EQ(w->tStrip()->currentIndex(), 1);
  const QString text = w->rtf()->toPlainText();
  // indexOf gives -1 for text that is absent. The checks below therefore require both statements
  // and their order: Orders was not chosen but comes in as a dependency, and must precede the view
  // that reads it. The rule is neither chosen nor needed.
  const qsizetype table = text.indexOf(QStringLiteral("CREATE TABLE [dbo].[Orders]"));
  const qsizetype view = text.indexOf(QStringLiteral("CREATE VIEW"));
  EXPECT_GE(table, 0) << text.toStdString();
  EXPECT_GT(view, table);
  EXPECT_FALSE(text.contains(QStringLiteral("Positive")));

  // Add >> and << Remove move the current row.
  showTab(0);
  // Two of the three objects are still available here, so Add leaves 1 and Remove brings it back
  // to 2.
  const int before = w->Flex(1)->rowCount();
  QTest::mouseClick(w->cmd(fScript::CmdAdd), Qt::LeftButton);
  EXPECT_EQ(w->Flex(1)->rowCount(), before - 1);
  QTest::mouseClick(w->cmd(fScript::CmdRemove), Qt::LeftButton);
  EXPECT_EQ(w->Flex(1)->rowCount(), before);
  // Space in the category grid toggles too: "All objects" back on.
  w->Flex(0)->setFocus();
  // Ctrl+Home makes row 0 current, and Space toggles the current row.
  QTest::keyClick(w->Flex(0), Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(w->Flex(0), Qt::Key_Space);
  EXPECT_EQ(w->Flex(1)->rowCount(), 0);
  EXPECT_EQ(w->Flex(2)->rowCount(), 3);
}

TEST_F(ScriptWindow, FilterMovesTheObjectsThatMatchTypedCriteria) {
  // The pattern language of the filter.
  const struct {
    // A pattern must cover the whole name and ignores case: * stands for any run of characters, ?
    // for one, # for one digit, [ABC] for one of the set and [!ABC] for one outside it. A dot is
    // literal, so a.b does not match axb, and Order does not match Orders.
    const char *name, *pattern;
    bool match;
  } patterns[] = {{"Orders", "ord*", true},     {"Orders", "Order?", true},   {"Orders", "Order", false},
                  {"T12", "T##", true},         {"T1a", "T##", false},        {"Bx", "[ABC]X", true},
                  {"Dx", "[!ABC]x", true},      {"Ax", "[!ABC]x", false},     {"a.b", "a.b", true},
                  {"axb", "a.b", false},        {"Mid", "[A-N]*", true},      {"Zed", "[A-N]*", false}};
  for (const auto &p : patterns)
    EXPECT_EQ(transfer::ScriptNameLike(QLatin1String(p.name), QLatin1String(p.pattern)), p.match)
        << p.name << " " << p.pattern;

  makeDatabase(QStringLiteral("Filtered"), QStringLiteral("CREATE TABLE dbo.Orders (id int NULL)\nGO\n"
                                                          "CREATE TABLE dbo.OrderLines (id int NULL)\nGO\n"
                                                          "CREATE TABLE dbo.Clients (id int NULL)\n"));
  open(QStringLiteral("Filtered"));
  // Filter -: the tables whose name starts with "order" go back to the available list.
  auto typed = [](const QString &pattern) {
    // The pattern is captured by value because this function runs later, when the dialog appears,
    // after the call to typed has returned.
    return [pattern](QWidget *m) {
      auto *edit = m->findChild<QLineEdit *>(QStringLiteral("txtName"));
      ASSERT_NE(edit, nullptr);
      QTest::keyClicks(edit, pattern);
      QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
    };
  };
  {
    gui::ModalAnswer answer(typed(QStringLiteral("order*")), w);
    QTest::mouseClick(w->cmd(fScript::CmdFilterRemove), Qt::LeftButton);
    EXPECT_TRUE(answer.answered());
  }
  EXPECT_EQ(w->Flex(1)->rowCount(), 2);
  EXPECT_EQ(w->Flex(2)->rowCount(), 1);
  EXPECT_EQ(w->Flex(2)->item(0, 1)->text(), QStringLiteral("Clients"));
  EXPECT_FALSE(checked(0, 0));
  EXPECT_FALSE(checked(0, 1));
  // A cancelled filter moves nothing.
  {
    // An Act without a function dismisses the dialog without making a choice.
    gui::ModalAnswer cancel(gui::ModalAnswer::Act(), w);
    QTest::mouseClick(w->cmd(fScript::CmdFilterAdd), Qt::LeftButton);
    EXPECT_TRUE(cancel.answered());
  }
  EXPECT_EQ(w->Flex(1)->rowCount(), 2);
  // Ctrl+Tab walks the tabs, round to the first.
  showTab(0);
  for (int expected : {1, 2, 0}) {
    QTest::keyClick(w->Flex(0), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w->tStrip()->currentIndex(), expected);
  }
}

// ---------------------------------------------------------------- files

TEST_F(ScriptWindow, CollidingAndReservedNamesUsersAndLoginsWithoutDatabasePart) {
  // The reserved characters become underscores, so x:y and x?y both collide with the real x_y. The
  // fourth name holds path separators and would point outside the folder if they were kept.
  makeDatabase(QStringLiteral("Collide"),
               QStringLiteral("CREATE TABLE dbo.[x:y] (id int NULL)\nGO\nCREATE TABLE dbo.[x?y] (id int NULL)\nGO\n"
                              "CREATE TABLE dbo.[x_y] (id int NULL)\nGO\nCREATE TABLE dbo.[..\\a/b] (id int NULL)\nGO\n"
                              "EXEC sp_addrole 'Clerks'\n"));
  open(QStringLiteral("Collide"));
  // Without CREATE DATABASE the folder holds only table, user and login files, which the exact
  // list below depends on.
  setCheck(3, fScript::FmtCreateDb, false);
  setCheck(4, fScript::OptUsers, true);
  setCheck(4, fScript::OptLogins, true);
  choose(fScript::OptPerObject);
  QTemporaryDir dir;
  EXPECT_TRUE(run(fScript::CmdOk, dir.path()).isEmpty());
  QStringList files = QDir(dir.path()).entryList(QDir::Files);
  // Sorted by character code, so upper case comes before lower case and the dot of x_y.sql before
  // the tilde of x_y~2.sql.
  files.sort();
  const QStringList expected = {QStringLiteral("Logins_4_Collide.sql"), QStringLiteral("Users_4_Collide.sql"),
                                QStringLiteral("tbl_dbo_.._a_b.sql"),
                                QStringLiteral("tbl_dbo_x_y.sql"),      QStringLiteral("tbl_dbo_x_y~2.sql"),
                                QStringLiteral("tbl_dbo_x_y~3.sql")};
  EXPECT_EQ(files, expected);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(read(dir.filePath(QStringLiteral("Logins_4_Collide.sql"))).contains("sa"));
  EXPECT_TRUE(read(dir.filePath(QStringLiteral("Users_4_Collide.sql"))).contains("Clerks"));
  // Each table in its own file.
  QSet<QByteArray> tables;
  for (const QString &f : files.filter(QStringLiteral("tbl_")))
    for (const char *n : {"[x:y]", "[x?y]", "[x_y]", "[..\\a/b]"})
      if (read(dir.filePath(f)).contains(n))
        tables.insert(n);
  // If one table's script had overwritten another's, its bracketed name would be in no file and
  // the count would be 3.
  EXPECT_EQ(tables.size(), 4);

  // A second run into the folder adds to each file.
  const QByteArray once = read(dir.filePath(QStringLiteral("tbl_dbo_x_y.sql")));
  EXPECT_TRUE(run(fScript::CmdOk, dir.path()).isEmpty());
  EXPECT_EQ(read(dir.filePath(QStringLiteral("tbl_dbo_x_y.sql"))), once + once);
}

TEST_F(ScriptWindow, OemAnsiAndUnicodeBytes) {
  // The encoders, character by character.
  const QString sample = QStringLiteral("Caf\u00e9 \u00df\u00c7\u2500\u20ac");
  // Each code page lacks one character of the sample, which becomes a question mark: OEM has no
  // euro sign, ANSI no box-drawing line. Byte 0x80 is Ç in the first and the euro sign in the
  // second.
  EXPECT_EQ(transfer::EncodeScriptText(sample, transfer::ScriptFormat::Oem), QByteArray("Caf\x82 \xe1\x80\xc4?"));
  EXPECT_EQ(transfer::EncodeScriptText(sample, transfer::ScriptFormat::Ansi), QByteArray("Caf\xe9 \xdf\xc7?\x80"));
  // Two bytes per character, low byte first. The length is passed because the text holds zero
  // bytes, at which a plain C string would end; [Café] below is 6 characters and so 12 bytes.
  EXPECT_EQ(transfer::EncodeScriptText(QStringLiteral("A\u00e9"), transfer::ScriptFormat::Unicode),
            QByteArray("A\0\xe9\0", 4));

  makeDatabase(QStringLiteral("Coded"), QStringLiteral("CREATE TABLE dbo.[Caf\u00e9] (id int NULL)\n"));
  open(QStringLiteral("Coded"));
  QTemporaryDir dir;
  const struct {
    int option;
    QByteArray name;
  } cases[] = {{fScript::OptOem, QByteArray("[Caf\x82]")},
               {fScript::OptAnsi, QByteArray("[Caf\xe9]")},
               {fScript::OptUnicode, QByteArray("[\0C\0a\0f\0\xe9\0]\0", 12)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    choose(c.option);
    // A separate file for each option, so the bytes checked come from this run alone.
    const QString path = dir.filePath(QStringLiteral("coded%1.sql").arg(c.option));
    EXPECT_TRUE(run(fScript::CmdOk, path).isEmpty());
    const QByteArray bytes = read(path);
    EXPECT_TRUE(bytes.contains(c.name));
    // The Unicode file, too, starts directly with text and has no byte order mark.
    EXPECT_FALSE(bytes.startsWith("\xff\xfe"));
  }
}

TEST_F(ScriptWindow, TargetsThatCannotBeWrittenLeaveNoPartialScript) {
  makeDatabase(QStringLiteral("Blocked"), QStringLiteral("CREATE TABLE dbo.One (id int NULL)\nGO\n"
                                                         "CREATE TABLE dbo.Two (id int NULL)\n"));
  open(QStringLiteral("Blocked"));
  QTemporaryDir dir;
  // One file in a folder that is not there.
  const QString missing = dir.filePath(QStringLiteral("gone/out.sql"));
  QStringList boxes = run(fScript::CmdOk, missing);
  ASSERT_EQ(boxes.size(), 1);
  // The box shows the path with the platform's separators, so the expected path is converted the
  // same way.
  EXPECT_TRUE(boxes[0].contains(QDir::toNativeSeparators(missing))) << boxes[0].toStdString();
  EXPECT_FALSE(QFile::exists(missing));

  // A folder that vanishes once chosen.
  choose(fScript::OptPerObject);
  const QString vanishing = dir.filePath(QStringLiteral("vanishing"));
  QDir().mkpath(vanishing);
  // The folder is removed when the dialog reports its choice: it exists while being chosen and is
  // gone by the time the run writes to it.
  boxes = run(fScript::CmdOk, vanishing, [&] { QDir(vanishing).removeRecursively(); });
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(QDir::toNativeSeparators(vanishing))) << boxes[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(vanishing));

  // A file that cannot be replaced midway: the files written before it go,
  // a file that was there keeps its bytes.
  const QString folder = dir.filePath(QStringLiteral("partly"));
  // A directory takes the name of the second table's file, so that file cannot be put in place
  // although the folder itself is writable.
  QDir().mkpath(folder + QStringLiteral("/tbl_dbo_Two.sql"));
  {
    QFile old(folder + QStringLiteral("/tbl_dbo_One.sql"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old text");
  }
  boxes = run(fScript::CmdOk, folder);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("tbl_dbo_Two.sql"))) << boxes[0].toStdString();
  QStringList files = QDir(folder).entryList(QDir::Files);
  EXPECT_EQ(files, QStringList{QStringLiteral("tbl_dbo_One.sql")});
  // A successful run would have added script text to this file, so the unchanged bytes show that
  // the failed run was undone as a whole.
  EXPECT_EQ(read(folder + QStringLiteral("/tbl_dbo_One.sql")), QByteArray("old text"));
}

// ---------------------------------------------------------------- keys while busy

TEST_F(ScriptWindow, EscEnterAndCloseWaitForStopWhileBusyAndCloseWhenIdle) {
  QString tables;
  // 300 tables, together with the options below, keep the run going long enough for the keys and
  // clicks to arrive while it is busy.
  for (int i = 1; i <= 300; ++i)
    tables += QStringLiteral("CREATE TABLE dbo.T%1 (id int NOT NULL PRIMARY KEY, v varchar(10) NULL)\nGO\n").arg(i);
  makeDatabase(QStringLiteral("Longer"), tables);
  open(QStringLiteral("Longer"));
  setCheck(4, fScript::OptIndexes, true);
  setCheck(4, fScript::OptKeys, true);
  setCheck(4, fScript::OptPermissions, true);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("stopped.sql"));
  bool stillThere = false;
  gui::Steps steps;
  // The first function is the condition and the second the action once it holds. Both are
  // registered before run, because they have to execute while run is still waiting for the window.
  steps.then([&] { return w->Busy() && w->cmdStop()->isVisible(); },
             [&] {
               if (const QString shots = qEnvironmentVariable("SEPTIMA_SHOT_DIR"); !shots.isEmpty())
                 w->grab().save(shots + QStringLiteral("/script-running.png"));
               QTest::keyClick(w, Qt::Key_Escape);
               QTest::keyClick(w, Qt::Key_Return);
               gui::PressCloseBox(w);
               // Taken before Stop is clicked, since Busy turns false once the run ends. It shows
               // that Esc, Enter and the close box left the run going.
               stillThere = w->isVisible() && w->Busy();
               QTest::mouseClick(w->cmdStop(), Qt::LeftButton);
             });
  const QStringList boxes = run(fScript::CmdOk, path);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(steps.finished());
  EXPECT_TRUE(stillThere);
  EXPECT_TRUE(w->LastOutcome().cancelled);
  EXPECT_FALSE(QFile::exists(path));
  // Hidden files are listed as well, so a temporary file left by the stopped run would be noticed.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_FALSE(w->pBar()->isVisible());
  EXPECT_FALSE(w->cmdStop()->isVisible());
  EXPECT_TRUE(w->cmd(fScript::CmdOk)->isEnabled());

  // Idle: Enter is Ok, which asks for the file (cancelled: nothing written);
  // Esc closes.
  {
    gui::ModalAnswer cancel(gui::ModalAnswer::Act(), w);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(cancel.answered());
    // The name tells the file dialog from a message box, so Enter is known to have reached the Ok
    // path.
    EXPECT_TRUE(cancel.name() == QStringLiteral("cOpenDialog")) << cancel.name().toStdString();
  }
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_TRUE(w->isVisible());
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
}

// ---------------------------------------------------------------- explorer

TEST_F(ScriptWindow, ExplorerScriptCommandOpensTheWindow) {
  makeDatabase(QStringLiteral("Opened"), QStringLiteral("CREATE TABLE dbo.Items (id int NULL)\nGO\n"
                                                        "CREATE TABLE dbo.Other (id int NULL)\n"));
  transfer::RegisterScriptCommands();
  // Emptied after the first registration, so the commands looked up below are ones that
  // explorer::RegisterCommands has entered.
  host::CommandTable::get().clear();
  explorer::RegisterCommands();
  for (auto [kind, command] : {std::pair{100, 16}, {300, 10}, {800, 10}, {600, 5}, {1000, 5}, {1800, 5}, {1900, 5}})
    EXPECT_TRUE(host::CommandTable::get().has(kind, command)) << kind << "/" << command;

  QWidget main;
  QStringList seen;
  // In place before the two calls below, because it has to catch the window while they open it.
  // Each opening adds two strings, the title and the chosen/available row counts, and then closes
  // the window.
  gui::OnWindow<fScript> onScript([&](fScript *s) {
    seen << s->windowTitle();
    seen << QString::number(s->Flex(2)->rowCount()) + QLatin1Char('/') + QString::number(s->Flex(1)->rowCount());
    QTest::mouseClick(s->cmd(fScript::CmdClose), Qt::LeftButton);
  });
  explorer::GenerateSqlScript(main, QStringLiteral("Opened"), QStringLiteral("dbo.Items"), 300);
  explorer::GenerateSqlScript(main, QStringLiteral("Opened"), QString(), 100);
  // For the single table, Items is chosen and Other stays available, giving 1/1. For the whole
  // database both are chosen, giving 2/0. The title names only the database in both cases.
  EXPECT_EQ(seen, (QStringList{GetText(400) + QStringLiteral(" - DB: [Opened]"), QStringLiteral("1/1"),
                               GetText(400) + QStringLiteral(" - DB: [Opened]"), QStringLiteral("2/0")}));
}

} // namespace
