// The documentation window against a local server, driven by keys and clicks:
// the demonstration database and a database whose names hold blanks, <, & and
// /, with every link of every page checked against the files written; the
// help file compiled by chmcmd; Stop into a folder that held a file; a folder
// that cannot be written or vanishes, a full disk, a missing or failing
// compiler; the keys idle and busy, and the command that opens the window.

#include "ServerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CommandTable.h"
#include "DocCommands.h"
#include "DocWriter.h"
#include "INIbas.h"
#include "WindowHost.h"
#include "fExpHTM.h"
#include "gServer.h"
#include "mainMod.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QToolBar>

#include <csignal>
#include <sys/resource.h>

using transfer::fExpHTM;

namespace {

// Carries no data. Its only use is to give this suite a ServerSuite instantiation of its own.
struct DocTag {};
// A test opens the window with open, fills its grid through typeFolder and setCheck, and starts
// the run with runAndWait, which hands back the texts of the boxes that came up. The result is
// then judged from the files on disk by brokenLinks, read and pages, and from opened_, the paths
// the window wanted to show. Two databases are built once and shared: oddDatabase for names,
// bigDatabase for runs long enough to interrupt.
class Documentation : public e2e::ServerSuite<DocTag> {
protected:
  // The base set-up comes first because server() is used right after it. The compiler folder is
  // written again for every test, since BadFoldersDiskAndCompiler points the setting at folders of
  // its own.
  void SetUp() override {
    ServerSuite::SetUp();
    mainMod::gSQLServer = server().connect();
    INIbas::WriteSetting(AppSettingId::DefaultChmComp, chmcmdFolder());
    opened_.clear();
    // shellOpen() returns something assignable, replaced here by a recorder, so no viewer starts
    // and a test can compare the paths. The lambda captures nothing, which is why opened_ is
    // static.
    fExpHTM::shellOpen() = [](const QString &p) { opened_ << p; };
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }

  // An empty result means that chmcmd is not installed. The tests use it that way to leave out the
  // compilation, and the compile row starts unchecked when this empty text is the setting.
  static QString chmcmdFolder() { return QFileInfo::exists("/usr/bin/chmcmd") ? "/usr/bin" : QString(); }

  // Sends the text as one batch to a database that the Databases() collection must already know.
  static void run(const QString &db, const QString &sql) {
    // test set-up text
    mainMod::gSQLServer->Databases().Item(db)->ExecuteImmediate(tds::Sql::fromUserBatch(sql));
  }
  static void makeDatabase(const QString &db, const QString &sql) {
    mainMod::gSQLServer->ExecuteImmediate("CREATE DATABASE "_sql + tds::quoteName(db));
    // run looks the database up by name in this collection, so the collection is read again
    // between CREATE DATABASE and the first batch.
    mainMod::gSQLServer->Databases().Refresh(true);
    run(db, sql);
  }
  // Blanks, <, &, / and " in names; two tables whose page names would be the same.
  static QString oddDatabase() {
    // The database is built by the first caller and reused for the rest of the process. Tests must
    // therefore leave its objects as they find them.
    static bool made = false;
    const QString db = QStringLiteral("doc odd names");
    if (!made) {
      // In [a<b & c/d] the characters <, blank, &, blank and / each become an underscore in a page
      // name, which gives a_b___c_d, exactly the name of the third table. The foreign key makes
      // one odd page link to another.
      makeDatabase(db, QStringLiteral(
                           "CREATE TABLE [my table] ([col one] int NOT NULL PRIMARY KEY, [x<y] varchar(10) NULL)\n"
                           "CREATE TABLE [a<b & c/d] ([id] int NOT NULL PRIMARY KEY, [ref one] int NULL "
                           "REFERENCES [my table]([col one]))\n"
                           "CREATE TABLE [a_b___c_d] ([k] int NULL)\n"
                           "CREATE INDEX [ix \"q\"] ON [a<b & c/d]([ref one])\n"));
      // SQL Server wants CREATE TRIGGER, CREATE VIEW and CREATE PROCEDURE each at the start of a
      // batch, hence one call for each instead of one long text.
      run(db, QStringLiteral("CREATE TRIGGER [tr <1>] ON [my table] FOR INSERT AS SELECT 1"));
      run(db, QStringLiteral("CREATE VIEW [v & w] AS SELECT [col one] FROM [my table] WHERE [col one] <> 0"));
      run(db, QStringLiteral("CREATE PROCEDURE [p \"q\"] @a int AS SELECT @a"));
      made = true;
    }
    return db;
  }
  static QString bigDatabase() {
    static bool made = false;
    const QString db = QStringLiteral("docbig");
    if (!made) {
      QString sql;
      // The number of tables is there to stretch the run: tests wait for the progress bar to reach
      // 2 and must still find the run going when they press Stop or remove the folder.
      for (int i = 0; i < 120; ++i)
        sql += QStringLiteral("CREATE TABLE t%1 (id int NOT NULL PRIMARY KEY, v varchar(20) NULL)\n").arg(i);
      makeDatabase(db, sql);
      made = true;
    }
    return db;
  }

  // The caller owns the window, which is destroyed with the returned pointer. The database name is
  // set before the window is shown, and the wait is needed because the clicks that follow rely on
  // a laid-out window.
  static std::unique_ptr<fExpHTM> open(const QString &db) {
    auto w = std::make_unique<fExpHTM>();
    w->DBName(db);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
  // Clicks the button's widget on the toolbar instead of triggering its action, so the event takes
  // the same path as a user's click. KeysAndCloseIdleAndBusy depends on this when it presses End
  // during a run.
  static void click(fExpHTM &w, const char *key) {
    QTest::mouseClick(w.Tbar()->widgetForAction(w.button(QLatin1String(key))), Qt::LeftButton);
  }
  static void clickCell(fExpHTM &w, int row) {
    QTableWidget *g = w.Flex();
    // A table view receives mouse events on its viewport, and visualItemRect is in viewport
    // coordinates. Column 2 is the one that holds the values.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(row, 2)).center());
    ASSERT_EQ(g->currentRow(), row);
  }
  // F2 on the folder row, the old text selected and replaced by typing, Enter.
  static void typeFolder(fExpHTM &w, const QString &folder) {
    clickCell(w, fExpHTM::RowFolder);
    QTest::keyClick(w.Flex(), Qt::Key_F2);
    ASSERT_TRUE(w.tFlex()->isVisible());
    QTest::keyClick(w.tFlex(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.tFlex(), folder);
    QTest::keyClick(w.tFlex(), Qt::Key_Return);
    // A hidden editor shows that Return was taken. The stored value may still differ from the
    // typed one: a trailing slash is dropped, and a folder that does not exist becomes empty, so
    // callers compare value() where it matters.
    ASSERT_FALSE(w.tFlex()->isVisible());
  }
  static bool checked(fExpHTM &w, int row) { return w.Flex()->item(row, 2)->checkState() == Qt::Checked; }
  // Space only toggles, so it is pressed just when the state differs from the wanted one. The
  // state is read after the click on the cell, so a change made by the click itself would be taken
  // into account.
  static void setCheck(fExpHTM &w, int row, bool on) {
    clickCell(w, row);
    if (checked(w, row) != on)
      QTest::keyClick(w.Flex(), Qt::Key_Space);
    ASSERT_EQ(checked(w, row), on);
  }
  // Run; the "folder exists" question answered with `answer`; waits for the end.
  static QStringList runAndWait(fExpHTM &w, QMessageBox::StandardButton answer = QMessageBox::No,
                                const std::function<void()> &during = {}) {
    // Must exist before the click, because the question about the folder can come up as soon as
    // Run is pressed, and must live until the texts are returned.
    gui::Boxes boxes(answer);
    click(w, "Run");
    // Called once the click has returned, while the run is expected to be still going. An ASSERT
    // that fails inside it leaves only the lambda, so the waits below still take place.
    if (during)
      during();
    EXPECT_TRUE(gui::waitFor([&] { return !w.running(); }, 300000));
    // The run can be over while its last box is still up. Waiting for that box to go lets its text
    // be collected before the list is returned.
    gui::waitFor([&] { return !QApplication::activeModalWidget(); }, 5000);
    return boxes.texts;
  }

  // Every href of every page, entities decoded, names a file of the folder.
  static QStringList brokenLinks(const QString &folder, int *links = nullptr) {
    // An empty list means success; otherwise each entry reads "page -> target". The optional
    // counter tells how many links were examined, so a caller can tell good links from no links at
    // all.
    QStringList broken;
    // The first group remembers which quote opened the value and \1 asks for the same one to close
    // it, so href='pg_dbo_my_table.htm' yields pg_dbo_my_table.htm in group 2, and a double quote
    // may stand inside single ones.
    static const QRegularExpression href(QStringLiteral("href\\s*=\\s*(['\"])(.*?)\\1"),
                                         QRegularExpression::CaseInsensitiveOption);
    QDirIterator it(folder, {QStringLiteral("*.htm")}, QDir::Files);
    while (it.hasNext()) {
      const QString page = it.next();
      QFile f(page);
      f.open(QIODevice::ReadOnly);
      const QString html = QString::fromUtf8(f.readAll());
      for (auto m = href.globalMatch(html); m.hasNext();) {
        QString target = m.next().captured(2);
        if (target.startsWith(QLatin1String("http")))
          continue;
        target.replace(QLatin1String("&#39;"), QLatin1String("'")).replace(QLatin1String("&quot;"), QLatin1String("\""));
        target.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
        // The ampersand is decoded last. Text written as &amp;lt; must end as &lt;, but decoding
        // &amp; first would turn it into &lt; and then into <.
        target.replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (links)
          ++*links;
        // Pages must name each other by bare file name within the one folder, so a path or a
        // fragment counts as broken even if a browser could follow it.
        if (target.contains(QLatin1Char('/')) || target.contains(QLatin1Char('#')) ||
            !QFileInfo::exists(QDir(folder).filePath(target)))
          broken << QFileInfo(page).fileName() + QStringLiteral(" -> ") + target;
      }
    }
    return broken;
  }
  // A file that cannot be opened reads as empty text, so a missing page shows up as a failed
  // contains() check.
  static QString read(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }
  // Lists the pages only, in the top folder; the project, contents and compiled help files have
  // other extensions.
  static QStringList pages(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*.htm")}, QDir::Files);
  }

  // Pictures of the window and of a page for a look by eye, when asked for.
  static void shoot(QWidget *w, const QString &name) {
    const QString dir = qEnvironmentVariable("SEPTIMA_DOC_SHOTS");
    if (!dir.isEmpty())
      w->grab().save(QDir(dir).filePath(name));
  }
  static void shootPage(const QString &page, const QString &name) {
    if (qEnvironmentVariable("SEPTIMA_DOC_SHOTS").isEmpty())
      return;
    QTextBrowser b;
    // setHtml gives the browser no location for the text, so the page's folder is named as the
    // place to look for what it refers to.
    b.setSearchPaths({QFileInfo(page).absolutePath()});
    b.setHtml(read(page));
    b.resize(1100, 900);
    b.show();
    shoot(&b, name);
  }

  // Outlives the single test because it is static, which is why SetUp empties it.
  static inline QStringList opened_;
};

// The whole path on an ordinary database: pages, links, home page facts, and then the compiled
// help file where chmcmd is installed.
TEST_F(Documentation, DemoDatabaseDocumentedLinkedAndCompiled) {
  const QString db = demoDatabase(*mainMod::gSQLServer);
  ASSERT_FALSE(db.isEmpty());
  QTemporaryDir out;
  auto w = open(db);
  EXPECT_EQ(checked(*w, fExpHTM::RowCompile), !chmcmdFolder().isEmpty());
  shoot(w.get(), "doc-window.png");
  // The slash is added on purpose; the next check shows that it does not stay in the stored value.
  typeFolder(*w, out.path() + QStringLiteral("/"));
  EXPECT_EQ(w->value(fExpHTM::RowFolder), out.path());
  const QStringList boxes = runAndWait(*w);
  // The temporary folder exists already, so the question about it is the one box expected. Any
  // error message would be a second.
  ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
  EXPECT_EQ(boxes[0], mainMod::GetText(1261));
  EXPECT_TRUE(w->statusPanel()->text().startsWith(mainMod::GetText(1264)));
  ASSERT_TRUE(QFileInfo::exists(out.filePath("Default.htm")));
  shoot(w.get(), "doc-window-done.png");
  shootPage(out.filePath("Default.htm"), "doc-page-home.png");
  for (const QString &p : pages(out.path()))
    if (read(out.filePath(p)).contains("<P>" + mainMod::GetText(1235))) {
      shootPage(out.filePath(p), "doc-page-table.png");
      break;
    }
  int links = 0;
  EXPECT_EQ(brokenLinks(out.path(), &links), QStringList());
  // These lower bounds give the link check its meaning: an empty folder would have no broken links
  // either.
  EXPECT_GT(links, 10);
  EXPECT_GT(pages(out.path()).size(), 5);
  const QString home = read(out.filePath("Default.htm"));
  EXPECT_TRUE(home.contains(mainMod::GetText(1282)));
  EXPECT_TRUE(home.trimmed().endsWith(QLatin1String("</BODY></HTML>")));
  // The database's own facts, as sa (its owner's rows included) sees them.
  const QString row = QStringLiteral("<TR><TD>%1</TD><TD>%2</TD></TR>");
  EXPECT_TRUE(home.contains(row.arg(QStringLiteral("Status"), QStringLiteral("Normal")))) << home.left(3000).toStdString();
  const int users = mainMod::gSQLServer->Databases().Item(db)->Users().Count();
  EXPECT_TRUE(home.contains(row.arg(mainMod::GetText(61), QString::number(users)))) << users;
  // Text 28 stands in for values that only the database's owner may read. The suite connects as
  // such a login, so it must not appear; the last test covers both cases.
  EXPECT_FALSE(home.contains(mainMod::GetText(28)));
  // The catalog is read with a fixed number of queries.
  EXPECT_GT(w->catalogQueries(), 0);
  EXPECT_LT(w->catalogQueries(), 40);
  // Placed after all checks of the pages, so these run on every machine and only the part that
  // needs the compiler is skipped.
  if (chmcmdFolder().isEmpty())
    GTEST_SKIP() << "chmcmd is not installed: the compilation is not tested";
  const QString hhp = read(out.filePath(db + ".hhp"));
  EXPECT_TRUE(hhp.contains("Default.htm\r\n"));
  EXPECT_TRUE(QFileInfo::exists(out.filePath("Table of Contents.hhc")));
  EXPECT_GT(QFileInfo(out.filePath(db + ".chm")).size(), 0);
  // Comparing the whole list shows that the help file was opened once and nothing else was, the
  // home page included.
  EXPECT_EQ(opened_, QStringList{out.filePath(db + ".chm")});
  // Show document opens the home page.
  ASSERT_TRUE(w->button("Explorer")->isEnabled());
  click(*w, "Explorer");
  EXPECT_EQ(opened_.last(), out.filePath("Default.htm"));
}

TEST_F(Documentation, OddNamesAreEscapedAndEveryLinkResolves) {
  const QString db = oddDatabase();
  // Each round has its own folder and window, so the files of the run without a compiler cannot
  // satisfy the checks of the run with one.
  for (bool compile : {false, true}) {
    SCOPED_TRACE(compile);
    if (compile && chmcmdFolder().isEmpty())
      continue;
    QTemporaryDir out;
    auto w = open(db);
    typeFolder(*w, out.path());
    setCheck(*w, fExpHTM::RowCompile, compile);
    runAndWait(*w);
    const QString folder = out.path();
    EXPECT_EQ(brokenLinks(folder), QStringList());
    const QStringList written = pages(folder);
    // The two tables whose names differ only in what a file name cannot hold.
    EXPECT_TRUE(written.contains("pg_dbo_a_b___c_d.htm")) << written.join(' ').toStdString();
    EXPECT_TRUE(written.contains("pg_dbo_a_b___c_d_2.htm")) << written.join(' ').toStdString();
    const QString home = read(QDir(folder).filePath("Default.htm"));
    EXPECT_TRUE(home.contains("a&lt;b &amp; c/d"));
    // An unescaped < in the page would start a tag, so the raw form must be absent as well as the
    // escaped one present.
    EXPECT_FALSE(home.contains("a<b"));
    EXPECT_TRUE(home.contains("v &amp; w"));
    EXPECT_TRUE(home.contains("p &quot;q&quot;"));
    // Which of the two clashing tables gets the suffix _2 is left open, so the page is found by
    // its title instead of its file name.
    QString table;
    for (const QString &p : written)
      if (read(QDir(folder).filePath(p)).contains("<TITLE>" + mainMod::GetText(510) + " [dbo.[a&lt;b &amp; c/d]]"))
        table = p;
    ASSERT_FALSE(table.isEmpty());
    const QString t = read(QDir(folder).filePath(table));
    EXPECT_TRUE(t.contains("ix &quot;q&quot;"));
    EXPECT_TRUE(t.contains("ref one"));
    // The view's text keeps its <> as text.
    const QString view = read(QDir(folder).filePath("pg_dbo_v___w.htm"));
    EXPECT_TRUE(view.contains("&lt;&gt; 0"));
    // The view depends on [my table], and the table's page says so.
    EXPECT_TRUE(view.contains("<A href='pg_dbo_my_table.htm'>my table</A>")) << view.toStdString();
    const QString mine = read(QDir(folder).filePath("pg_dbo_my_table.htm"));
    EXPECT_TRUE(mine.contains("<A href='pg_dbo_v___w.htm'>v &amp; w</A>"));
    // The blank, < and > of the trigger's name tr <1> each turn into an underscore, which gives
    // tr__1_.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("pg_dbo_tr__1_.htm")));
    EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(db + ".hhp")), compile);
    if (compile) {
      // The database name has blanks: the project reached chmcmd whole.
      EXPECT_GT(QFileInfo(QDir(folder).filePath(db + ".chm")).size(), 0);
      const QString hhp = read(QDir(folder).filePath(db + ".hhp"));
      for (const QString &p : written)
        EXPECT_TRUE(hhp.contains(p + "\r\n")) << p.toStdString();
    }
    click(*w, "End");
    EXPECT_FALSE(w->isVisible());
  }
}

TEST_F(Documentation, StopKeepsWhatTheFolderHeld) {
  const QString db = bigDatabase();
  QTemporaryDir out;
  {
    QFile keep(out.filePath("keep.txt"));
    keep.open(QIODevice::WriteOnly);
    keep.write("mine");
  }
  auto w = open(db);
  typeFolder(*w, out.path());
  setCheck(*w, fExpHTM::RowCompile, true);
  runAndWait(*w, QMessageBox::No, [&] {
    // Stop is pressed only after the run has made some progress, so that there is work to take
    // back.
    ASSERT_TRUE(gui::waitFor([&] { return w->pBar()->value() >= 2; }));
    click(*w, "Stop");
  });
  EXPECT_EQ(w->statusPanel()->text(), mainMod::GetText(1265));
  // Hidden files are listed too, so a temporary file left behind by the stopped run would be
  // noticed.
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});
  EXPECT_EQ(read(out.filePath("keep.txt")), "mine");
  EXPECT_TRUE(opened_.isEmpty());

  // A folder the run made goes with what it wrote.
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents folder is made before the window opens, because the window proposes a subfolder
  // of it named after the database.
  QDir().mkpath(docs);
  auto w2 = open(db);
  const QString made = QDir(docs).filePath(db);
  ASSERT_EQ(w2->value(fExpHTM::RowFolder), made);
  // The second half needs a folder that is not there yet: only then is no question asked, and only
  // then is the folder the run's own to remove.
  ASSERT_FALSE(QFileInfo::exists(made));
  const QStringList boxes = runAndWait(*w2, QMessageBox::No, [&] {
    ASSERT_TRUE(gui::waitFor([&] { return w2->pBar()->value() >= 2; }));
    click(*w2, "Stop");
  });
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(made));
}

TEST_F(Documentation, FolderThatExistsYesNoCancel) {
  const QString db = demoDatabase(*mainMod::gSQLServer);
  QTemporaryDir out;
  auto put = [&](const char *name) {
    QFile f(out.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("old");
  };
  put("old.txt");
  auto w = open(db);
  typeFolder(*w, out.path());
  setCheck(*w, fExpHTM::RowCompile, false);
  const QString before = w->statusPanel()->text();
  // Cancel: nothing written, the status as it was, Run again.
  EXPECT_EQ(runAndWait(*w, QMessageBox::Cancel).size(), 1);
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.txt"});
  EXPECT_EQ(w->statusPanel()->text(), before);
  EXPECT_TRUE(w->button("Run")->isEnabled());
  // No keeps what was there; Yes clears it first.
  runAndWait(*w, QMessageBox::No);
  EXPECT_TRUE(QFileInfo::exists(out.filePath("old.txt")));
  EXPECT_TRUE(QFileInfo::exists(out.filePath("Default.htm")));
  // The folder still holds the pages of the previous run. Finding Default.htm afterwards shows
  // that clearing came before writing and not after it.
  runAndWait(*w, QMessageBox::Yes);
  EXPECT_FALSE(QFileInfo::exists(out.filePath("old.txt")));
  EXPECT_TRUE(QFileInfo::exists(out.filePath("Default.htm")));
  EXPECT_EQ(brokenLinks(out.path()), QStringList());
}

TEST_F(Documentation, OptionRowsByKeys) {
  QTemporaryDir out;
  auto w = open(QStringLiteral("master"));
  // A folder that does not exist becomes empty; an empty folder runs nothing.
  typeFolder(*w, out.filePath("missing"));
  EXPECT_EQ(w->value(fExpHTM::RowFolder), QString());
  EXPECT_TRUE(runAndWait(*w).isEmpty());
  // With no folder the status shows the text of a finished run with zero time, and no box comes
  // up.
  EXPECT_EQ(w->statusPanel()->text(), mainMod::GetText(1264) + "00:00:00");
  // Esc in the editor keeps the value.
  typeFolder(*w, out.path());
  clickCell(*w, fExpHTM::RowFolder);
  QTest::keyClick(w->Flex(), Qt::Key_F2);
  QTest::keyClicks(w->tFlex(), "zzz");
  QTest::keyClick(w->tFlex(), Qt::Key_Escape);
  EXPECT_EQ(w->value(fExpHTM::RowFolder), out.path());
  // The database row opens nothing; Space toggles the check rows.
  clickCell(*w, fExpHTM::RowDatabase);
  QTest::keyClick(w->Flex(), Qt::Key_F2);
  EXPECT_FALSE(w->tFlex()->isVisible());
  setCheck(*w, fExpHTM::RowSystem, true);
  setCheck(*w, fExpHTM::RowSystem, false);
  // The ordering from its list by keys.
  clickCell(*w, fExpHTM::RowOrdering);
  QTest::keyClick(w->Flex(), Qt::Key_F2);
  ASSERT_TRUE(w->cbo()->isVisible());
  QTest::keyClick(w->cbo(), Qt::Key_Down);
  QTest::keyClick(w->cbo(), Qt::Key_Return);
  EXPECT_EQ(w->value(fExpHTM::RowOrdering), mainMod::GetText(1213));
}

TEST_F(Documentation, BadFoldersDiskAndCompiler) {
  const QString db = oddDatabase();
  {  // A folder that cannot be written: one message naming it, nothing reported done.
    auto w = open(db);
    // /proc exists, so it passes as a folder, but no file can be created in it, not even by root.
    // The first box is the question about the existing folder and the second is the error.
    typeFolder(*w, QStringLiteral("/proc"));
    const QStringList boxes = runAndWait(*w);
    ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[1].contains("/proc")) << boxes[1].toStdString();
    EXPECT_FALSE(w->statusPanel()->text().startsWith(mainMod::GetText(1265)));
  }
  {  // The folder vanishes during the run: the message names a page.
    QTemporaryDir out;
    // A subfolder is used so that it can be removed during the run while the temporary folder
    // around it stays in place.
    const QString folder = out.filePath("gone");
    QDir().mkdir(folder);
    auto w = open(bigDatabase());
    typeFolder(*w, folder);
    setCheck(*w, fExpHTM::RowCompile, false);
    const QStringList boxes = runAndWait(*w, QMessageBox::No, [&] {
      ASSERT_TRUE(gui::waitFor([&] { return w->pBar()->value() >= 2; }));
      QDir(folder).removeRecursively();
    });
    ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[1].contains(folder + "/pg_")) << boxes[1].toStdString();
  }
  {  // A full disk: the pages that did not fit are named and absent, the others whole.
    QTemporaryDir out;
    auto w = open(db);
    typeFolder(*w, out.path());
    setCheck(*w, fExpHTM::RowCompile, false);
    // By default the signal sent for exceeding the file size limit ends the process. When it is
    // ignored, the write fails with an error instead, which the window can report like a full
    // disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, to 2500 bytes for each file, so the old value can be put
    // back without privileges. Small pages fit below it, while the home page does not.
    small.rlim_cur = 2500;
    setrlimit(RLIMIT_FSIZE, &small);
    const QStringList boxes = runAndWait(*w);
    // Restored before any ASSERT can leave the test, since the limit holds for every file that the
    // process writes.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[1].contains(out.path() + "/")) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains("Default.htm")) << boxes[1].toStdString();
    // A page that was cut short would lack the closing tags, so this finds partial files that were
    // left in the folder.
    for (const QString &p : QDir(out.path()).entryList(QDir::Files | QDir::Hidden))
      EXPECT_TRUE(read(out.filePath(p)).endsWith("</BODY></HTML>\r\n")) << p.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out.filePath("Default.htm")));
  }
  QTemporaryDir tools;
  {  // A compiler folder without chmcmd, then one whose chmcmd fails: named, pages kept.
    QFile fail(tools.filePath("bad/chmcmd"));
    QDir().mkpath(tools.filePath("bad"));
    fail.open(QIODevice::WriteOnly);
    fail.write("#!/bin/sh\necho cannot compile \"$1\"\nexit 3\n");
    // Closing writes out the buffered script and is needed before it is run: Linux refuses to
    // execute a file that is still open for writing.
    fail.close();
    fail.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(tools.filePath("empty"));
    QDir().mkpath(tools.filePath("hang"));
    QFile hang(tools.filePath("hang/chmcmd"));
    hang.open(QIODevice::WriteOnly);
    // exec puts sleep in the place of the shell, so ending the started process ends the sleep
    // itself and leaves no child behind.
    hang.write("#!/bin/sh\nexec sleep 600\n");
    hang.close();
    hang.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  {  // A compiler that does not end: Stop ends it, the pages stay, nothing is opened.
    INIbas::WriteSetting(AppSettingId::DefaultChmComp, tools.filePath("hang"));
    QTemporaryDir out;
    auto w = open(db);
    typeFolder(*w, out.path());
    const QStringList boxes = runAndWait(*w, QMessageBox::No, [&] {
      // Text 1266 is the status while the compiler is at work. Waiting for it makes sure that Stop
      // meets the compiler and not the writing of pages, where it would remove them.
      ASSERT_TRUE(gui::waitFor([&] { return w->statusPanel()->text() == mainMod::GetText(1266); }));
      click(*w, "Stop");
    });
    EXPECT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_EQ(w->statusPanel()->text(), mainMod::GetText(1265));
    EXPECT_TRUE(QFileInfo::exists(out.filePath("Default.htm")));
    EXPECT_TRUE(opened_.isEmpty());
  }
  for (const QString &compiler : {tools.filePath("empty"), tools.filePath("bad")}) {
    SCOPED_TRACE(compiler.toStdString());
    INIbas::WriteSetting(AppSettingId::DefaultChmComp, compiler);
    QTemporaryDir out;
    auto w = open(db);
    typeFolder(*w, out.path());
    ASSERT_TRUE(checked(*w, fExpHTM::RowCompile));
    const QStringList boxes = runAndWait(*w);
    // The question about the existing folder, then one message about the compiler, which must name
    // both the program tried and the project file.
    ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[1].contains(compiler + "/chmcmd")) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains(out.filePath(db + ".hhp"))) << boxes[1].toStdString();
    EXPECT_TRUE(QFileInfo::exists(out.filePath("Default.htm")));
    EXPECT_EQ(brokenLinks(out.path()), QStringList());
    EXPECT_TRUE(opened_.isEmpty());
  }
}

TEST_F(Documentation, KeysAndCloseIdleAndBusy) {
  QTemporaryDir out;
  auto w = open(bigDatabase());
  typeFolder(*w, out.path());
  setCheck(*w, fExpHTM::RowCompile, false);
  // With no run going, Return must not close the window.
  QTest::keyClick(w.get(), Qt::Key_Return);
  EXPECT_TRUE(w->isVisible());
  // During a run, Esc, Return, the close box and End must neither close the window nor end the
  // run, and the grid is locked. Stop comes last, as the one that does end it.
  runAndWait(*w, QMessageBox::No, [&] {
    ASSERT_TRUE(gui::waitFor([&] { return w->pBar()->value() >= 2; }));
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QTest::keyClick(w.get(), Qt::Key_Return);
    gui::PressCloseBox(w.get());
    click(*w, "End");
    click(*w, "FitGrid");
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->running());
    EXPECT_FALSE(w->Flex()->isEnabled());
    click(*w, "Stop");
  });
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->statusPanel()->text(), mainMod::GetText(1265));
  EXPECT_TRUE(w->Flex()->isEnabled());
  // The same key that was ignored during the run closes the window now that it is idle.
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  auto w2 = open(bigDatabase());
  gui::PressCloseBox(w2.get());
  EXPECT_FALSE(w2->isVisible());
}

TEST_F(Documentation, DatabaseCommandOpensTheWindow) {
  // The command table is shared by the process, so it is emptied first; the entry found later can
  // then only come from RegisterDocCommands.
  host::CommandTable::get().clear();
  EXPECT_FALSE(host::CommandTable::get().has(100, 18));
  transfer::RegisterDocCommands();
  ASSERT_TRUE(host::CommandTable::get().has(100, 18));
  const QString db = demoDatabase(*mainMod::gSQLServer);
  QString title, folder;
  // Set up before the command is called, because the window is modal and the test gets control
  // back only when it closes. The handler copies what it needs and presses End, and answered()
  // shows that it really ran.
  gui::ModalAnswer answer([&](QWidget *win) {
    auto *w = qobject_cast<fExpHTM *>(win);
    ASSERT_TRUE(w);
    title = w->windowTitle();
    folder = w->value(fExpHTM::RowFolder);
    click(*w, "End");
  });
  EXPECT_TRUE(host::current()->open(100, 18, db, {db}));
  EXPECT_TRUE(answer.answered());
  // The title text holds 1% as the place of the database name.
  EXPECT_EQ(title, mainMod::GetText(1201).replace("1%", db));
  EXPECT_TRUE(folder.endsWith("/" + db));
}

} // namespace

// The home page's owner-only rows: a login that is not the database's owner
// reads text 28 there and no file tables; the owner reads the values.
TEST(DocumentationHomePage, OwnerOnlyRowsFollowTheLogin) {
  // Needs no server: the model and the facts are filled in by hand and given straight to
  // DocWriter, so the login's rights can be switched by one flag.
  SQLDMO::catalog::DatabaseModel model;
  model.name = QStringLiteral("Shop");
  model.fileGroups = {{QStringLiteral("PRIMARY"), false, true}};
  SQLDMO::catalog::DatabaseFile file;
  file.name = QStringLiteral("Shop_Data");
  file.physicalName = QStringLiteral("/data/shop.mdf");
  file.fileGroup = QStringLiteral("PRIMARY");
  file.pages = 128;
  model.files = {file};
  // Called after the files and groups are in place and before the writer reads the model.
  model.index();
  const QString row = QStringLiteral("<TR><TD>%1</TD><TD>%2</TD></TR>");
  for (bool owner : {false, true}) {
    SCOPED_TRACE(owner);
    QTemporaryDir out;
    transfer::DocOptions o;
    o.folder = out.path();
    o.database = model.name;
    o.facts.read = true;
    o.facts.dbOwner = owner;
    o.facts.owner = QStringLiteral("sa");
    // This status must come out as "Off Line" for both logins, as the row is not one of those kept
    // for the owner.
    o.facts.status = 512;
    o.facts.users = 3;
    o.facts.sizeMb = 2.5;
    o.facts.compatibility = 65;
    transfer::DocWriter writer(model, o);
    // The writer works in steps until it reports the end, and finish() follows before the home
    // page is read.
    while (!writer.atEnd())
      writer.step();
    writer.finish();
    QFile f(QDir(out.path()).filePath(QStringLiteral("Default.htm")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString home = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(home.contains(row.arg(mainMod::GetText(431), QStringLiteral("sa"))));
    EXPECT_TRUE(home.contains(row.arg(QStringLiteral("Status"), QStringLiteral("Off Line"))));
    // Comparing with owner covers both rounds in one line: the row must be there for the owner and
    // must be missing for anyone else. The size 2.5 is expected with two decimals, as 2.50.
    EXPECT_EQ(home.contains(row.arg(mainMod::GetText(61), QStringLiteral("3"))), owner);
    EXPECT_EQ(home.contains(row.arg(QStringLiteral("Size (Mb)"), QStringLiteral("2.50"))), owner);
    EXPECT_EQ(home.contains(row.arg(mainMod::GetText(68), QStringLiteral("65"))), owner);
    EXPECT_EQ(home.contains(mainMod::GetText(28)), !owner);
    EXPECT_EQ(home.contains(QStringLiteral("shop.mdf")), owner);
  }
}
