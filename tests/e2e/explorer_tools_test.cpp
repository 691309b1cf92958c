// The explorer's database tools against a local server: detach with the
// reattach scripts and attach again from them, attach through the host
// browser, the statistics report, format files, object search, owner change,
// dependencies, recompile and the refresh of views.

#include "ExplorerFixture.h"

#include "CommandTable.h"
#include "WindowHost.h"
#include "DatabaseTools.h"
#include "ToolCommands.h"
#include "DmoAdmin.h"
#include "cRegenO.h"
#include "clsDepen.h"
#include "fAttach.h"
#include "fBr4Fold.h"
#include "fDbOwner.h"
#include "fDepend.h"
#include "fDet_MSG.h"
#include "fLang.h"
#include "fLista.h"
#include "fResult.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>

namespace {

QString text(int id) { return mainMod::GetText(id); }

// Stands for the desktop's browser: keeps the addresses it is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  // Kept in the order of the calls, so a test can check both the count and the address.
  QList<QUrl> urls;
public slots:
  // QDesktopServices calls its handler by name through the meta-object system, so this has to be a
  // slot taking one QUrl, and the class needs Q_OBJECT and the moc include at the end.
  void open(const QUrl &url) { urls.append(url); }
};

// Shared helpers for both suites here. The base depends on Tag, so its members are not found by
// plain name inside the template; the using declarations bring them in. There are two routes to
// the server: srv() is the explorer's own connection, while sa() and makeDatabase() work apart
// from it and can be used before a window is open.
template <class Tag>
class ToolsSuite : public e2e::ExplorerSuite<Tag> {
protected:
  using Base = e2e::ExplorerSuite<Tag>;
  using Base::open;
  using Base::sa;
  using Base::server;
  using Base::window;

  // Dereferences the global connection, so a test has to call open() first.
  static SQLDMO::SQLServer &srv() { return *mainMod::gSQLServer; }
  static QString dataRoot() { return srv().Registry().SQLDataRoot() + QStringLiteral("\\"); }

  // A database whose files are named `stem` in the data folder, with a
  // table t holding one row of `value`. Made as sa on a connection of its own.
  static void makeDatabase(const QString &name, int value, QString stem = QString()) {
    // The stem is given separately when the database name holds characters that a Windows file
    // name cannot, such as | or <.
    if (stem.isEmpty())
      stem = name;
    // Tests call this before open(), when srv() has no connection to offer yet.
    auto admin = server().connect();
    const QString root = admin->Registry().SQLDataRoot() + QStringLiteral("\\");
    SQLDMO::CreateDatabase(*admin, name, {{stem + "_D", root + stem + ".MDF", "PRIMARY", 2, 10, 1, -1}},
                           {{stem + "_L", root + stem + ".LDF", QString(), 1, 10, 1, -1}});
    // The single row carries a value chosen by the test, so that valueIn() can later tell whether
    // the right files came back under the right name.
    in(name, QStringLiteral("CREATE TABLE dbo.t (a int)\nINSERT INTO dbo.t VALUES (%1)").arg(value));
  }
  static bool exists(const QString &db) {
    // Databases come and go here through plain batches and other connections, so the collection is
    // read again before it is asked.
    srv().Databases().Refresh();
    return srv().Databases().Contains(db);
  }
  static int valueIn(const QString &db) {
    return srv().ExecuteWithResults("SELECT a FROM "_sql + tds::quoteName(db) + ".dbo.t"_sql)->GetColumnLong(1, 1);
  }
  // Runs statements in a database as sa; each on its own, so that a CREATE
  // VIEW or PROCEDURE starts its batch.
  static void in(const QString &db, const QString &statements) {
    // The split is at line feeds, so a single statement must not contain one. quoteLiteral lets a
    // statement carry quotes of its own inside EXEC, and the return to master keeps this
    // connection from staying in the database, where it would count as a user and hinder a detach.
    for (const QString &st : statements.split(QLatin1Char('\n')))
      sa("USE "_sql + tds::quoteName(db) + "\nEXEC("_sql + tds::quoteLiteral(st) + ")\nUSE master"_sql);
  }
};

// A tag apart from ObjectsTag, so the two suites are separate instantiations of ToolsSuite.
struct ToolsTag {};
using Tools = ToolsSuite<ToolsTag>;

// The apostrophe in Det'B checks the quoting in the detach and in the saved script. Each database
// gets its own value, 7 and 8, so files swapped on reattaching would show.
TEST_F(Tools, DetachTwoDatabasesThenAttachThemFromTheirScripts) {
  makeDatabase("DetA", 7);
  makeDatabase("Det'B", 8, "DetB");
  open();
  QTemporaryDir dir;
  QStringList saved, windows;
  QString log;
  {
    // Called for each dialog as it comes up, while DetachDatabases is still running. Recording the
    // object names first gives the order of the windows, which is checked below.
    gui::ModalAnswer answer([&](QWidget *w) {
      windows << w->objectName();
      if (auto *l = qobject_cast<fLista *>(w)) {
        l->cmd(1)->click();
      } else if (auto *d = qobject_cast<fDet_MSG *>(w)) {
        // The number of scripts saved so far goes into the name: Reattach_0, then Reattach_1. The
        // path that SaveScript returns is kept and opened later.
        saved << d->SaveScript(dir.filePath(QStringLiteral("Reattach_%1").arg(saved.size())));
        d->Button(1)->click();
      } else if (auto *r = qobject_cast<fResult *>(w)) {
        // Two result windows come up in this run. The later text replaces the earlier one, so log
        // ends up holding the final report.
        log = r->Text();
        r->reject();
      } else {
        w->close();
      }
    });
    // Five windows come up in one call, so the answering has to go on after the first.
    answer.keepAnswering();
    dbtools::DetachDatabases(*window, {QStringLiteral("DetA"), QStringLiteral("Det'B")});
  }
  EXPECT_EQ(windows.join(","), "fLista,fResult,fDet_MSG,fDet_MSG,fResult") << log.toStdString();
  ASSERT_EQ(saved.size(), 2);
  EXPECT_FALSE(exists("DetA"));
  EXPECT_FALSE(exists("Det'B"));
  // One block per database, checkpointed (the default), no connections.
  EXPECT_EQ(log.count(QString(20, QLatin1Char('='))), 2) << log.toStdString();
  EXPECT_EQ(log.count(text(1534)), 2) << log.toStdString();
  // Text 1986 heads the error messages, as the format file and view refresh tests show, so its
  // absence means no error was logged.
  EXPECT_FALSE(log.contains(text(1986))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("--> "))) << log.toStdString();

  for (const QString &path : saved) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString script = QString::fromUtf8(f.readAll());
    // The first file name is the data file and the second the log: a script lacking either would
    // not restore the pair that makeDatabase() created.
    EXPECT_TRUE(script.contains(QStringLiteral("@filename1 = N'"))) << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("@filename2 = N'"))) << script.toStdString();
    // The script runs exactly as it was saved, as a user would run it from the file.
    sa(tds::Sql::fromUserBatch(script));
  }
  ASSERT_TRUE(exists("DetA"));
  ASSERT_TRUE(exists("Det'B"));
  EXPECT_EQ(valueIn("DetA"), 7);
  EXPECT_EQ(valueIn("Det'B"), 8);
}

TEST_F(Tools, DetachKillsConnectionsAndGoesOnWithoutNetSend) {
  // The & and the | mean something to a command shell and to SQL quoting neither, so the name
  // tests the path through the notification as well as the detach.
  const QString name = QStringLiteral("Det&C|x");
  makeDatabase(name, 3, "DetC");
  open();
  auto other = server().connect();
  // This session sits in the database and stays open as long as other is in scope. It is the one
  // connection that the log has to count and the tool has to kill.
  other->ExecuteImmediate("USE "_sql + tds::quoteName(name));
  // Mode 1 detaches without a checkpoint, and the kill setting replaces the default of leaving
  // connections alone. All three are stored settings, so the end of the test writes them back to
  // 0.
  INIbas::WriteSetting(AppSettingId::DefaultDetachMode, QStringLiteral("1"));
  INIbas::WriteSetting(AppSettingId::DefaultKillSpid, QStringLiteral("2"));
  INIbas::WriteSetting(AppSettingId::DefaultNotifyKillSpid, QStringLiteral("2"));
  QString log;
  {
    gui::ModalAnswer answer([&](QWidget *w) {
      if (auto *l = qobject_cast<fLista *>(w))
        l->cmd(1)->click();
      else if (auto *d = qobject_cast<fDet_MSG *>(w))
        d->Button(1)->click();
      else if (auto *r = qobject_cast<fResult *>(w))
        log = r->Text(), r->reject();
      else
        w->close();
    });
    answer.keepAnswering();
    dbtools::DetachDatabases(*window, {name});
  }
  // Builds the expected log line from a text id: #1# becomes the database name and #2# the count.
  // Texts without a count are given an empty one.
  const auto tokens = [&](int id, const QString &count) {
    return mainMod::ReplaceTokens(text(id), {"#1#", "#2#"}, {name, count});
  };
  EXPECT_TRUE(log.contains(tokens(1535, "1"))) << log.toStdString();
  EXPECT_TRUE(log.contains(tokens(1539, ""))) << log.toStdString();
  EXPECT_TRUE(log.contains(tokens(1541, ""))) << log.toStdString();
  // The killed session has ended before the residual count.
  EXPECT_TRUE(log.contains(tokens(1542, "0"))) << log.toStdString();
  // No checkpoint (mode 1): the note that the detach updated the statistics.
  EXPECT_TRUE(log.contains(QStringLiteral("--> "))) << log.toStdString();
  EXPECT_FALSE(exists(name));
  // The notify batch runs as it is; of the process user names, only plain
  // ones reach the command line.
  EXPECT_NO_THROW(srv().ExecuteWithResults(dbtools::NotifyConnectionsSql("master")));
  // NOT LIKE with a negated set is true when no character lies outside the set. ann.b-c_1 has just
  // letters, a digit and the three allowed signs and gives 1; ann&calc fails on the & and a b on
  // the space, so both give 0. The hyphen stands last in the set so that it means itself.
  const auto plain = srv().ExecuteWithResults(
      "SELECT CASE WHEN N'ann.b-c_1' NOT LIKE N'%[^A-Za-z0-9._-]%' THEN 1 ELSE 0 END, "
      "CASE WHEN N'ann&calc' NOT LIKE N'%[^A-Za-z0-9._-]%' THEN 1 ELSE 0 END, "
      "CASE WHEN N'a b' NOT LIKE N'%[^A-Za-z0-9._-]%' THEN 1 ELSE 0 END"_sql);
  EXPECT_EQ(plain->GetColumnLong(1, 1), 1);
  EXPECT_EQ(plain->GetColumnLong(1, 2), 0);
  EXPECT_EQ(plain->GetColumnLong(1, 3), 0);
  for (auto id : {AppSettingId::DefaultDetachMode, AppSettingId::DefaultKillSpid, AppSettingId::DefaultNotifyKillSpid})
    INIbas::WriteSetting(id, QStringLiteral("0"));
}

TEST_F(Tools, DetachKeepsABusyDatabaseAndAsksOnlyForAWritableOnesCheckpoint) {
  makeDatabase("DetBusy", 1);
  makeDatabase("DetRO", 2);
  makeDatabase("DetAsk", 3);
  // A read only database has nothing to write out, so the tool is expected to detach it without
  // asking about a checkpoint.
  sa("EXEC sp_dboption 'DetRO', 'read only', 'true'"_sql);
  open();
  auto other = server().connect();
  // Keeps DetBusy in use for the whole test. With the kill setting at its default, the detach has
  // to give up on it and go on with the next database.
  other->ExecuteImmediate("USE DetBusy"_sql);
  // Mode 2 asks about the checkpoint for each writable database.
  INIbas::WriteSetting(AppSettingId::DefaultDetachMode, QStringLiteral("2"));
  QString log;
  QStringList questions;
  {
    gui::ModalAnswer answer([&](QWidget *w) {
      if (auto *l = qobject_cast<fLista *>(w)) {
        l->cmd(1)->click();
      } else if (auto *d = qobject_cast<fDet_MSG *>(w)) {
        d->Button(1)->click();
      } else if (auto *r = qobject_cast<fResult *>(w)) {
        log = r->Text();
        r->reject();
      } else if (auto *m = qobject_cast<QMessageBox *>(w)) {
        questions << m->text();
        m->button(QMessageBox::Ok)->click(); // skip the checkpoint
      } else {
        w->close();
      }
    });
    answer.keepAnswering();
    dbtools::DetachDatabases(*window, {"DetBusy", "DetRO", "DetAsk"});
  }
  // The checkpoint question for the writable databases only.
  EXPECT_EQ(questions, (QStringList{mainMod::ReplaceTokens(text(1557), {"1%"}, {"DetBusy"}),
                                    mainMod::ReplaceTokens(text(1557), {"1%"}, {"DetAsk"})}));
  // Never killing (the default): the busy database stays, and the log says why.
  const QStringList blocks = log.split(QString(20, QLatin1Char('=')), Qt::SkipEmptyParts);
  // One part per database, in the order they were passed: 0 is DetBusy, 1 is DetRO and 2 is
  // DetAsk. The assertion guards the indexing below.
  ASSERT_EQ(blocks.size(), 3) << log.toStdString();
  EXPECT_TRUE(blocks[0].contains(mainMod::ReplaceTokens(text(1535), {"#1#", "#2#"}, {"DetBusy", "1"})));
  EXPECT_TRUE(blocks[0].contains(mainMod::ReplaceTokens(text(910), {"1%"}, {"DetBusy"})));
  EXPECT_TRUE(exists("DetBusy"));
  // Without a checkpoint the log notes the statistics update of the detach.
  for (int i : {1, 2})
    EXPECT_TRUE(blocks[i].contains("--> ")) << blocks[i].toStdString();
  EXPECT_FALSE(exists("DetRO"));
  EXPECT_FALSE(exists("DetAsk"));
}

TEST_F(Tools, AttachThroughTheHostBrowser) {
  makeDatabase("AttHost", 5);
  open();
  // Detached by the bare statement, without the dialogs, so the files stay in the data folder for
  // the browser to find.
  srv().ExecuteImmediate(dbtools::DetachSql("AttHost"));
  ASSERT_FALSE(exists("AttHost"));
  const QString mdf = dataRoot() + "AttHost.MDF";
  QStringList windows;
  QString offered;
  {
    gui::ModalAnswer answer([&](QWidget *w) {
      windows << w->objectName();
      if (auto *b = qobject_cast<fBr4Fold *>(w)) {
        offered = b->findChild<QComboBox *>()->itemText(0);
        // The node is looked up by the full path in capitals. If it is missing nothing is
        // selected, and the list of windows or the final checks show the failure.
        QTreeWidgetItem *file = b->FindNode(mdf.toUpper());
        if (file)
          b->findChild<QTreeWidget *>("tView")->setCurrentItem(file);
        b->cmdOk_Click();
      } else if (auto *a = qobject_cast<fAttach *>(w)) {
        a->NameBox()->setText("AttHost");
        // Set up before AttachDatabase(), because that call does not return until its result
        // window is closed. This handler takes that window, so the outer one records just the
        // browser and the attach dialog.
        gui::onNextModal([](QWidget *log) { log->close(); }, a);
        a->AttachDatabase();
        a->close();
      } else {
        w->close();
      }
    });
    answer.keepAnswering();
    dbtools::AttachDatabase(*window);
  }
  EXPECT_EQ(windows, (QStringList{"fBr4Fold", "fAttach"}));
  EXPECT_EQ(offered, mainMod::ReplaceTokens(text(1422), {"[1%]"}, {"*.Mdf"}));
  ASSERT_TRUE(exists("AttHost"));
  EXPECT_EQ(valueIn("AttHost"), 5);
}

// The report's lines of one kind: the cells of each line as text.
QList<QStringList> cellsOf(const QString &html, const QString &lineStart) {
  QList<QStringList> out;
  // The lazy match ends each cell at its own closing tag. It works on single lines, so it relies
  // on the report writing all cells of a row on one line; tags inside a cell are stripped
  // afterwards.
  static const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"));
  for (const QString &line : html.split(QStringLiteral("\r\n"))) {
    if (!line.startsWith(lineStart))
      continue;
    QStringList cells;
    for (auto it = cell.globalMatch(line); it.hasNext();)
      cells << it.next().captured(1).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    out << cells;
  }
  return out;
}

TEST_F(Tools, StatisticsReportOfTheDemonstrationDatabase) {
  open();
  const QString demo = demoDatabase(srv());
  ASSERT_FALSE(demo.isEmpty());
  QTemporaryDir dir;
  const QString path = dir.filePath(dbtools::StatisticsFileName(demo));
  QString description;
  // Order 3 sorts the tables by rows, largest first, which the comparison of neighbours further
  // down depends on.
  ASSERT_EQ(dbtools::WriteStatisticsReport(srv(), demo, 3, path, description), 0) << description.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(html.startsWith(QStringLiteral("<HTML><HEAD><TITLE>") + text(2711)));
  // Files and log: name, size, used and ten bar cells, the coloured run
  // as long as the percentage says.
  const auto space = cellsOf(html, QStringLiteral("<tr><td width=\"150\">"));
  ASSERT_GE(space.size(), 2);
  EXPECT_EQ(space.last()[0], text(2719));
  const QRegularExpression bar(QStringLiteral("<td width=\"30\" align=\"center\" bgcolor=\"#993000\""));
  for (const QString &line : html.split(QStringLiteral("\r\n"))) {
    if (!line.startsWith(QStringLiteral("<tr><td width=\"150\">")))
      continue;
    const auto cells = cellsOf(line, QStringLiteral("<tr>")).first();
    // Three cells for name, size and used space, then the ten cells of the bar.
    ASSERT_EQ(cells.size(), 13) << line.toStdString();
    int used = -1;
    // One bar cell carries the percentage, and its place follows from the value. At 37% the text
    // stands in the cell with index 3 and four cells are coloured; at 100% both limits apply,
    // giving index 9 and ten cells. If no cell has text, used stays -1 and the check after the
    // loop fails.
    for (int i = 3; i < 13; ++i)
      if (!cells[i].isEmpty())
      {
        used = cells[i].section('%', 0, 0).toInt();
        EXPECT_EQ(i - 3, qMin(used / 10, 9)) << line.toStdString();
      }
    EXPECT_GE(used, 0) << line.toStdString();
    EXPECT_EQ(line.count(bar), qMin(used / 10 + 1, 10)) << line.toStdString();
  }
  // Tables: the header, then every user table ordered by rows, largest first.
  const auto tables = cellsOf(html, QStringLiteral("<td width=\"40%\">"));
  ASSERT_GE(tables.size(), 2);
  EXPECT_EQ(tables[0], (QStringList{"Name", "Rows", "reseved", "Data", "Index_Size", "Unused"}));
  auto db = srv().Databases().Item(demo);
  // Counted through the object model rather than taken from the report, so a table missing from
  // the report shows up. The header line is left out of the comparison.
  int userTables = 0;
  for (const auto &t : db->Tables())
    userTables += t->SystemObject() ? 0 : 1;
  EXPECT_EQ(tables.size() - 1, userTables);
  for (int r = 2; r < tables.size(); ++r)
    EXPECT_GE(tables[r - 1][1].toInt(), tables[r][1].toInt()) << tables[r][0].toStdString();
  EXPECT_TRUE(tables[1][2].endsWith(QStringLiteral(" KB")));

  // A database that is not there: the error, and no file left behind.
  EXPECT_NE(dbtools::WriteStatisticsReport(srv(), "NoSuchDb", 0, path, description), 0);
  EXPECT_FALSE(description.isEmpty());
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(Tools, StatisticsReportEscapesNamesAndOpensInTheBrowser) {
  // The name has characters that matter in HTML and ones that a file name cannot hold. In the file
  // name <, / and > each become an underscore while the & stays; in the page <, > and & become
  // entities while the / stays.
  const QString name = QStringLiteral("St<a&b/c>");
  makeDatabase(name, 1, "StHostile");
  in(name, QStringLiteral("CREATE TABLE dbo.[x<y&z] (a int)\nINSERT dbo.[x<y&z] VALUES (1)\n"
                          "CREATE TABLE dbo.[caf\u00e9] (a int)"));
  open();
  // The command: the order dialog answered with rows descending, the
  // report written to Documents and handed to the desktop's browser.
  UrlCatcher catcher;
  const QList<QUrl> &opened = catcher.urls;
  // From here on a request to open a file address goes to the catcher and starts no browser.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  {
    gui::ModalAnswer answer([](QWidget *w) {
      auto *list = w->findChild<QComboBox *>(QStringLiteral("cboLang"));
      // The entry is found by its data value 3, rows descending, and not by its position or
      // caption.
      if (list)
        list->setCurrentIndex(list->findData(3));
      if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("cmd(1)")))
        ok->click();
      else
        w->close();
    });
    dbtools::WriteDatabaseStatistics(*window, name);
  }
  // The catcher is a local object, so it has to be taken out before it goes out of scope.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(opened.size(), 1);
  const QString path = opened[0].toLocalFile();
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("DB_info_St_a&b_c_.htm"));
  EXPECT_EQ(QFileInfo(path).absolutePath(),
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(html.contains(QStringLiteral("St&lt;a&amp;b/c&gt;")));
  EXPECT_TRUE(html.contains(QStringLiteral(">x&lt;y&amp;z<")));
  // Beyond ASCII: character references, whatever the browser's code page.
  EXPECT_TRUE(html.contains(QStringLiteral(">caf&#233;<")));
  // The raw forms must not occur at all, whether in the title, a heading or a cell.
  EXPECT_FALSE(html.contains(QStringLiteral("St<a")));
  EXPECT_FALSE(html.contains(QStringLiteral("x<y")));
  // The report went to the real Documents folder, which no temporary directory cleans up.
  QFile::remove(path);
}

TEST_F(Tools, FormatFileOfATableAndAView) {
  sa("CREATE DATABASE Fmt"_sql);
  in("Fmt", "EXEC sp_addtype 'phone', 'varchar(24)', 'NULL'\n"
            "CREATE TABLE dbo.ff (id int NOT NULL, name varchar(50) NULL, price decimal(10,2) NULL, "
            "note text NULL, big numeric(38,0) NULL, tel phone, u nvarchar(20) NULL, d datetime NULL)");
  in("Fmt", "CREATE VIEW dbo.vf AS SELECT id, price, tel FROM dbo.ff");
  open();
  // Each line gives the column name, the type and, where it is checked, the length. For the
  // decimals the length is the storage size, not the precision: 9 bytes for precision 10 and 17
  // for precision 38. tel has a user type and must come out as the varchar(24) beneath it, and u
  // has no length here, so that one is not compared.
  const struct {
    QString object;
    int kind;
    QStringList lines; // host type and data length of each column
  } cases[] = {
      {"dbo.ff", 0,
       {"id SQLINT 4", "name SQLCHAR 50", "price SQLDECIMAL 9", "note SQLCHAR 0", "big SQLNUMERIC 17",
        "tel SQLCHAR 24", "u SQLNCHAR", "d SQLDATETIME 8"}},
      {"dbo.vf", 2, {"id SQLINT 4", "price SQLDECIMAL 9", "tel SQLCHAR 24"}},
  };
  for (const auto &c : cases) {
    QString shown, caption;
    {
      gui::ModalAnswer answer([&](QWidget *w) {
        if (auto *r = qobject_cast<fResult *>(w)) {
          shown = r->Text();
          caption = r->windowTitle();
          EXPECT_FALSE(r->tRes()->isReadOnly());
          EXPECT_EQ(r->Action(), fResult::FormatFileView);
        }
        w->close();
      });
      dbtools::CreateBcpFormatFile(*window, "Fmt", c.object, c.kind);
      EXPECT_TRUE(answer.answered());
    }
    // The kind decides the word in the caption: text 511 for a view, 510 for a table.
    EXPECT_EQ(caption, mainMod::ReplaceTokens(text(978), {"1%", "2%", "3%", "4%"},
                                              {text(c.kind ? 511 : 510), c.object, text(752), "Fmt"}));
    const QStringList lines = shown.split("\r\n", Qt::SkipEmptyParts);
    // A bcp format file starts with a version line and a line with the number of columns, then has
    // one line per column. The version itself is not compared.
    ASSERT_EQ(lines.size(), 2 + c.lines.size()) << shown.toStdString();
    EXPECT_EQ(lines[1], QString::number(c.lines.size()));
    for (int i = 0; i < c.lines.size(); ++i) {
      const QStringList want = c.lines[i].split(' ');
      // The fields are padded with blanks, so the runs are reduced to single ones before the
      // split. For the first column of dbo.ff that gives 1 in fields 0 and 5, SQLINT in field 1, 4
      // in field 3 and id in field 6.
      const QStringList got = lines[2 + i].simplified().split(' ');
      EXPECT_EQ(got[6], want[0]);
      EXPECT_EQ(got[1], want[1]) << want[0].toStdString();
      if (want.size() > 2)
        EXPECT_EQ(got[3], want[2]) << want[0].toStdString();
      EXPECT_EQ(got[0], QString::number(i + 1));
      EXPECT_EQ(got[5], QString::number(i + 1));
    }
  }
  // A missing object: the error box, no text window.
  gui::ModalAnswer box;
  dbtools::CreateBcpFormatFile(*window, "Fmt", "dbo.nothing", 0);
  EXPECT_EQ(box.title(), text(1986));
  EXPECT_EQ(box.text(), text(982));
}

struct ObjectsTag {};
// All tests of this suite work on one database, Objs, and some add objects to it. New names must
// not begin with ord or end in View, or the counts and lists of the search tests would change.
class SearchAndOwners : public ToolsSuite<ObjectsTag> {
protected:
  // Hides the function of the same name in the base, so it has to call that one itself, and first,
  // as the batches need the server. The user ann must exist before a table can be created under
  // that owner.
  static void SetUpTestSuite() {
    ToolsSuite::SetUpTestSuite();
    sa("CREATE DATABASE Objs"_sql);
    sa("EXEC sp_addlogin 'ann'"_sql);
    in("Objs", "EXEC sp_adduser 'ann'\nEXEC sp_addrolemember 'db_ddladmin', 'ann'");
    // The order matters: each object may refer to the ones above it. Orders, OrdView, Ord2View and
    // OrdProc form a chain in which each reads from the one before, and the dependency test walks
    // along it.
    const char *batches[] = {
        "CREATE TABLE dbo.Orders (id int NOT NULL PRIMARY KEY)",
        "CREATE TABLE dbo.OrderLines (id int NOT NULL)",
        "CREATE TABLE ann.ORDARCHIVE (id int NOT NULL)",
        "CREATE TABLE dbo.Customers (id int NOT NULL)",
        "CREATE VIEW dbo.OrdView AS SELECT id FROM dbo.Orders",
        "CREATE VIEW dbo.Ord2View AS SELECT id FROM dbo.OrdView",
        "CREATE PROCEDURE dbo.OrdProc AS SELECT id FROM dbo.Ord2View",
        "CREATE RULE dbo.OrdRule AS @v > 0",
        "CREATE DEFAULT dbo.OrdDefault AS 1",
        "EXEC sp_addtype 'OrdType', 'int', 'NULL'",
    };
    for (const char *b : batches)
      in("Objs", QString::fromUtf8(b));
  }
  QString search(const QString &pattern, qint16 type, const QString &owner) {
    // Reads the databases again so that Item finds Objs. An empty pattern or owner and type 0
    // leave that part of the filter open; 110 asks for tables and 111 for views.
    srv().Databases().Refresh();
    return dbtools::SearchResultText(*srv().Databases().Item("Objs"), pattern, type, owner);
  }
  // One section of the result as the tool prints it: the heading with the kind put in, a rule of
  // 50 dashes, then name, tab and owner on each line, all ended by CR LF. Matching the whole
  // section also checks that the rows stand under the right heading.
  static QString block(int kindText, const QStringList &rows) {
    return mainMod::ReplaceTokens(text(1012), {"1%"}, {text(kindText)}) + "\r\n" + QString(50, '-') + "\r\n" +
           rows.join("\r\n") + "\r\n";
  }
};

TEST_F(SearchAndOwners, SearchByPatternAcrossKindsWithTheOwnerFilter) {
  open();
  // Every kind: tables, views, procedures, rules and data types; never
  // defaults; the pattern without regard to case.
  const QString all = search("ord*", 0, QString());
  // Text 1014 stands in the heading for a filter that was not set, here both the type and the
  // owner.
  const QString none = text(1014);
  EXPECT_TRUE(all.startsWith(mainMod::ReplaceTokens(text(1011), {"1%", "2%", "3%"}, {"ord*", none, none})))
      << all.toStdString();
  EXPECT_TRUE(all.contains(block(519, {"OrdType\tdbo"}))) << all.toStdString();
  // Either order of the two views is accepted, since the test does not depend on how the list is
  // sorted.
  EXPECT_TRUE(all.contains(block(511, {"Ord2View\tdbo", "OrdView\tdbo"})) ||
              all.contains(block(511, {"OrdView\tdbo", "Ord2View\tdbo"})))
      << all.toStdString();
  EXPECT_TRUE(all.contains("OrderLines\tdbo") && all.contains("Orders\tdbo") && all.contains("ORDARCHIVE\tann"));
  EXPECT_TRUE(all.contains(block(512, {"OrdProc\tdbo"}))) << all.toStdString();
  EXPECT_TRUE(all.contains(block(279, {"OrdRule\tdbo"}))) << all.toStdString();
  EXPECT_FALSE(all.contains("OrdDefault"));
  EXPECT_FALSE(all.contains("Customers"));
  // The owner filter: exact, so DBO finds nothing.
  const QString ann = search("ord*", 110, "ann");
  EXPECT_TRUE(ann.endsWith(block(510, {"ORDARCHIVE\tann"}))) << ann.toStdString();
  const QString capitals = search("ord*", 0, "DBO");
  EXPECT_TRUE(capitals.endsWith("\r\n" + text(1013))) << capitals.toStdString();
  // A view search.
  const QString views = search(QString(), 111, "dbo");
  // Both views end in View and belong to dbo, so counting that ending with the tab and the owner
  // finds each once.
  EXPECT_EQ(views.count("View\tdbo"), 2) << views.toStdString();
  EXPECT_FALSE(views.contains("Orders"));
}

TEST_F(SearchAndOwners, SearchCommandShowsTheResult) {
  open();
  QString shown, caption;
  {
    gui::ModalAnswer answer([&](QWidget *w) {
      if (auto *r = qobject_cast<fResult *>(w)) {
        shown = r->Text();
        caption = r->windowTitle();
        r->reject();
        return;
      }
      // The filter dialog: the pattern typed, Ok.
      auto *name = w->findChild<QLineEdit *>("txtName");
      auto *ok = w->findChild<QPushButton *>("cmd(1)");
      if (!name || !ok) {
        w->close();
        return;
      }
      // Typed in small letters, and Orders must still be found.
      name->setText("orders");
      ok->click();
    });
    answer.keepAnswering();
    dbtools::SearchDatabaseObjects(*window, "Objs");
  }
  EXPECT_EQ(caption, mainMod::ReplaceTokens(text(1010), {"1%"}, {"Objs"}));
  EXPECT_TRUE(shown.contains("Orders\tdbo")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("OrderLines")) << shown.toStdString();
}

TEST_F(SearchAndOwners, OwnerChangeOfSeveralObjects) {
  open();
  in("Objs", "CREATE TABLE dbo.oc1 (a int)\nCREATE TABLE dbo.oc2 (a int)\nCREATE TABLE ann.oc3 (a int)");
  // The tables were made through another connection, so the collection is read again before the
  // rows are built from it.
  srv().Databases().Item("Objs")->Tables().Refresh();
  // Only the first table's owner's objects go on; a system table never.
  QString common;
  // sysobjects is passed over as a system table, so oc1 is the first to count and sets the common
  // owner dbo. oc3 then drops out because its owner is ann, oc2 stays, and x.none does not exist.
  const auto rows = dbtools::OwnerChangeRows(srv(), "Objs", {"dbo.sysobjects", "dbo.oc1", "ann.oc3", "dbo.oc2", "x.none"},
                                             0, common);
  EXPECT_EQ(common, "dbo");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].Name, "dbo.oc1");
  EXPECT_EQ(rows[1].Name, "dbo.oc2");
  EXPECT_EQ(rows[0].Type, 8);

  QStringList windows;
  QString log;
  {
    gui::ModalAnswer answer([&](QWidget *w) {
      windows << w->objectName();
      if (auto *o = qobject_cast<fDbOwner *>(w)) {
        o->cbo()->setCurrentIndex(o->cbo()->findText("ann"));
        // Called directly in place of the dialog's button, because it returns the log that is
        // checked below.
        log = o->ChangeObjectOwners();
      }
      w->close();
    });
    answer.keepAnswering();
    dbtools::ChangeObjectOwner(*window, "Objs", {"dbo.oc1", "ann.oc3", "dbo.oc2"}, 0);
  }
  EXPECT_EQ(windows, (QStringList{"fResult", "fDbOwner"}));
  EXPECT_EQ(log.count(text(1512)), 2) << log.toStdString();
  // Asks the server itself who owns the tables now, not the explorer's collections. In LIKE the
  // underscore stands for any one character, so oc_ finds oc1 to oc3, and the sort fixes the
  // order. oc3 belonged to ann from the start.
  const auto owners = srv().ExecuteWithResults(
      "SELECT o.name + ':' + u.name FROM Objs.dbo.sysobjects o JOIN Objs.dbo.sysusers u ON u.uid = o.uid "
      "WHERE o.name LIKE 'oc_' ORDER BY o.name"_sql);
  QStringList got;
  for (int r = 1; r <= owners->Rows(); ++r)
    got << owners->GetColumnString(r, 1);
  EXPECT_EQ(got, (QStringList{"oc1:ann", "oc2:ann", "oc3:ann"}));
  // Only system tables: nothing shows at all.
  gui::ModalAnswer nothing;
  dbtools::ChangeObjectOwner(*window, "Objs", {"dbo.sysobjects"}, 0);
  EXPECT_FALSE(nothing.answered());
}

// Writes each entry as owner.name:type:sequence, for example dbo.OrdProc:16:1, so that a whole
// list can be compared at once. The types seen here are 4 for a view, 8 for a table and 16 for a
// procedure.
QStringList names(const DependencyList &l) {
  QStringList out;
  for (const cDepObj &o : l.rows())
    out << QStringLiteral("%1.%2:%3:%4").arg(o.oOwner, o.oName).arg(o.oType).arg(o.oSequence);
  return out;
}

TEST_F(SearchAndOwners, DependenciesOfAViewOverAViewAndAProcedure) {
  open();
  // Children are the objects that use the one asked about, parents those it uses. Only direct
  // neighbours are expected: Ord2View has OrdView as its parent but not Orders, which lies one
  // step further down the chain.
  clsDepen reader;
  DependencyList children, parents;
  QString err;
  ASSERT_EQ(reader.ErrGetDependent("Objs", "dbo.Ord2View", clsDepen::View, children, parents, err), 0)
      << err.toStdString();
  EXPECT_EQ(names(children), QStringList{"dbo.OrdProc:16:1"});
  EXPECT_EQ(names(parents), QStringList{"dbo.OrdView:4:1"});
  // The other direction, from the view at the bottom and the procedure.
  ASSERT_EQ(reader.ErrGetDependent("Objs", "dbo.OrdView", clsDepen::View, children, parents, err), 0);
  EXPECT_EQ(names(children), QStringList{"dbo.Ord2View:4:1"});
  EXPECT_EQ(names(parents), QStringList{"dbo.Orders:8:1"});
  ASSERT_EQ(reader.ErrGetDependent("Objs", "dbo.OrdProc", clsDepen::StoredProcedure, children, parents, err), 0);
  EXPECT_TRUE(children.isEmpty());
  EXPECT_EQ(names(parents), QStringList{"dbo.Ord2View:4:1"});
  // A table nothing references and that references nothing.
  ASSERT_EQ(reader.ErrGetDependent("Objs", "dbo.Customers", clsDepen::Table, children, parents, err), 0);
  EXPECT_TRUE(children.isEmpty() && parents.isEmpty());
  // A missing object: an error and two empty lists.
  EXPECT_NE(reader.ErrGetDependent("Objs", "dbo.Gone", clsDepen::View, children, parents, err), 0);
  EXPECT_TRUE(children.isEmpty() && parents.isEmpty());

  // The viewer, as the dispatcher opens it.
  QStringList left, right, labels;
  QString caption;
  {
    gui::ModalAnswer answer([&](QWidget *w) {
      if (auto *d = qobject_cast<fDepend *>(w)) {
        caption = d->windowTitle();
        labels << d->lbl(0)->text() << d->lbl(1)->text();
        // Row 0 is the header, so the reading starts at 1. Columns 1 and 2 are joined with a bar
        // into one string to compare.
        for (int r = 1; r < d->Flex(0)->rowCount(); ++r)
          left << d->Flex(0)->item(r, 1)->text() + "|" + d->Flex(0)->item(r, 2)->text();
        for (int r = 1; r < d->Flex(1)->rowCount(); ++r)
          right << d->Flex(1)->item(r, 1)->text() + "|" + d->Flex(1)->item(r, 2)->text();
        // Under a real display, SEPTIMA_TOOLS_SHOT names a picture of the screen to take.
        if (const QString shot = qEnvironmentVariable("SEPTIMA_TOOLS_SHOT"); !shot.isEmpty()) {
          // Lets the event loop run for a while so that the window is painted before the picture
          // is taken.
          gui::spin(1500);
          QProcess::execute("import", {"-window", "root", shot});
        }
        d->cmd(0)->click();
      } else {
        w->close();
      }
    });
    // The commands have to be registered before run() can find the one to call. This goes through
    // the same table as the explorer's menus would, with the database and the object passed along.
    admin::RegisterToolCommands();
    host::CommandTable::get().run({*host::current(), window.get(), 800, 13, "Objs", {"dbo.OrdView"}});
  }
  EXPECT_EQ(caption, text(560) + " # dbo.OrdView#");
  EXPECT_EQ(labels, (QStringList{text(561) + " dbo.OrdView", QString(text(562)).replace('%', "dbo.OrdView")}));
  EXPECT_EQ(left, QStringList{"Ord2View (dbo)|1"});
  EXPECT_EQ(right, QStringList{"Orders (dbo)|1"});

  // The list dialog's Dependencies button opens the same viewer.
  caption.clear();
  fLista list(window.get());
  QVariantList items{QStringLiteral("dbo.Ord2View")};
  list.Stuff_Exec(fLista::Views, "Objs", items);
  list.show();
  list.Flex()->selectRow(0);
  // click() on a disabled button does nothing, so the test stops here if selecting the row did not
  // enable it.
  ASSERT_TRUE(list.cmd(2)->isEnabled());
  {
    gui::ModalAnswer answer([&](QWidget *w) {
      caption = w->windowTitle();
      w->close();
    });
    list.cmd(2)->click();
  }
  EXPECT_EQ(caption, text(560) + " # dbo.Ord2View#");
}

TEST_F(SearchAndOwners, RecompileAndRefreshOfViews) {
  open();
  // SQL Server fixes the column list of SELECT * when the view is created. The column added
  // afterwards is therefore missing from rvv until it is refreshed, and the count goes from one to
  // two.
  in("Objs", "CREATE TABLE dbo.rv (a int)\nCREATE VIEW dbo.rvv AS SELECT * FROM dbo.rv\n"
             "ALTER TABLE dbo.rv ADD b int NULL");
  cRegenO regen;
  // The view takes the new column once refreshed.
  EXPECT_TRUE(regen.RegenObj(&srv(), "Objs", "dbo.rvv", cRegenO::View));
  auto cols = srv().ExecuteWithResults("SELECT * FROM Objs.dbo.rvv"_sql);
  EXPECT_EQ(cols->Columns(), 2);
  EXPECT_TRUE(regen.RegenObj(&srv(), "Objs", "dbo.OrdProc", cRegenO::StoredProcedure));
  // A procedure that is not there: nothing run, no failure.
  EXPECT_TRUE(regen.RegenObj(&srv(), "Objs", "dbo.NoSuchProc", cRegenO::StoredProcedure));
  // A view that is not there: the server's error in a box.
  gui::ModalAnswer box;
  EXPECT_FALSE(regen.RegenObj(&srv(), "Objs", "dbo.NoSuchView", cRegenO::View));
  EXPECT_TRUE(box.answered());
  EXPECT_TRUE(box.text().startsWith(text(1986) + ": ")) << box.text().toStdString();
  // The two-part name is quoted part by part and the result passed as a Unicode literal. The text
  // is compared exactly, including its double blanks.
  EXPECT_EQ(cRegenO::RefreshViewSql("dbo.Orders").text(), "EXEC sp_refreshview  @viewname =  N'[dbo].[Orders]'");
}

} // namespace

#include "explorer_tools_test.moc"
