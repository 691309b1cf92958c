// The INSERT script export against a local server: a table of every column
// type written as INSERT statements and replayed on a fresh database gives
// the same rows (trailing blanks, long text, Unicode, binary and identity
// values kept); parts and batches; a character the OEM file cannot hold is
// reported, never changed; the file name offered is made safe.

#include "ServerFixture.h"

#include "DmoCore.h"
#include "DmoScriptText.h"
#include "InsertExportRun.h"
#include "SQLServer.h"
#include "BulkCommands.h"
#include "CommandTable.h"
#include "GuiWait.h"
#include "WindowHost.h"
#include "WindowWatch.h"
#include "bMask.h"
#include "fExpTB.h"
#include "gServer.h"
#include "mainMod.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

namespace {

struct InsertTag {};
class InsertExportE2e : public e2e::ServerSuite<InsertTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    srv = server().connect();
    ASSERT_TRUE(dir.isValid());
  }
  tds::BatchResult run(const QString &sql) { return srv->core()->run(tds::Sql::fromUserBatch(sql)); }
  QList<tds::Row> rows(const QString &sql) {
    tds::BatchResult r = run(QStringLiteral("SET TEXTSIZE 2147483647 ") + sql);
    return r.sets.isEmpty() ? QList<tds::Row>() : r.sets.first().rows;
  }
  static QByteArray slurp(const QString &p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void makeSource(const QString &db) {
    run(QStringLiteral("IF DB_ID('%1') IS NULL CREATE DATABASE %1").arg(db));
    run(QStringLiteral("USE %1 IF OBJECT_ID('AllTypes') IS NOT NULL DROP TABLE AllTypes "
                       "CREATE TABLE AllTypes (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, b bit NULL, ti tinyint NULL, "
                       "si smallint NULL, i int NULL, r real NULL, f float NULL, m money NULL, sm smallmoney NULL, "
                       "d decimal(18,4) NULL, n numeric(38,10) NULL, dt datetime NULL, sdt smalldatetime NULL, "
                       "c char(10) NULL, vc varchar(8000) NULL, t text NULL, nc nchar(10) NULL, nvc nvarchar(100) NULL, "
                       "nt ntext NULL, bin binary(8) NULL, vb varbinary(100) NULL, img image NULL, g uniqueidentifier NULL, "
                       "ts timestamp)")
            .arg(db));
    const QString longText = QString(QStringLiteral("it''s long ")).repeated(1500) + QStringLiteral("end   ");
    run(QStringLiteral("USE %1 SET IDENTITY_INSERT AllTypes ON "
                       "INSERT AllTypes (id) VALUES (3) "
                       "INSERT AllTypes (id, b, ti, si, i, r, f, m, sm, d, n, dt, sdt, c, vc, t, nc, nvc, nt, bin, vb, img, g) "
                       "VALUES (7, 1, 255, -32768, -2147483648, 3.14159, 0.1, -922337203685477.5808, 214748.3647, "
                       "12345678901234.5678, -1234567890123456789012345678.0123456789, '1753-01-01 00:00:00.003', "
                       "'2079-06-06 23:59', 'a''b', 'trailing   ', '%2', N'Ω', N'nvar  ', N'Ωμέγα''s', 0x0102, 0x00FF00, "
                       "0x%3, '6F9619FF-8B86-D011-B42D-00C04FC964FF') "
                       "SET IDENTITY_INSERT AllTypes OFF")
            .arg(db, longText, QString::fromLatin1(QByteArray(9000, '\x5a').toHex())));
  }
  static inline const QString kColumns =
      QStringLiteral("id, b, ti, si, i, r, f, m, sm, d, n, dt, sdt, c, vc, t, nc, nvc, nt, bin, vb, img, g, "
                     "DATALENGTH(t), DATALENGTH(vc), DATALENGTH(img)");

  transfer::InsertExportOptions options(const QString &db, const QString &file) {
    transfer::InsertExportOptions o;
    o.database = db;
    o.owner = QStringLiteral("dbo");
    o.table = QStringLiteral("AllTypes");
    o.file = file;
    o.dateFormat = QStringLiteral("ymd");
    o.signature = QStringLiteral("Sql Insert Script");
    return o;
  }
  // Runs a script's batches in a database.
  void replay(const QString &db, const QByteArray &script) {
    for (const QString &batch : SQLDMO::splitBatches(QString::fromUtf8(script))) {
      const tds::BatchResult r = run(QStringLiteral("USE %1 ").arg(db) + batch);
      ASSERT_FALSE(r.hasError()) << r.errorText().toStdString() << "\n" << batch.left(300).toStdString();
    }
  }

  std::shared_ptr<SQLDMO::SQLServer> srv;
  QTemporaryDir dir;
};

// The script replayed on a fresh copy of the table gives the same rows,
// value for value: identity values, trailing blanks, quotes, text longer
// than 8000 characters, Unicode and binary data whole.
TEST_F(InsertExportE2e, ReplayGivesIdenticalRows) {
  makeSource(QStringLiteral("InsSrc"));
  makeSource(QStringLiteral("InsDst"));
  run(QStringLiteral("USE InsDst DELETE AllTypes"));
  transfer::InsertExportTable t =
      transfer::loadInsertExportTable(*srv, QStringLiteral("InsSrc"), QStringLiteral("dbo"), QStringLiteral("AllTypes"));
  ASSERT_TRUE(t.found);
  ASSERT_TRUE(t.hasIdentity);
  EXPECT_EQ(t.orderBy, QStringLiteral("[id]"));
  for (auto &c : t.columns)
    if (c.identity)
      c.include = true;
  transfer::InsertExportOptions o = options(QStringLiteral("InsSrc"), dir.filePath(QStringLiteral("all.sql")));
  o.keepIdentity = true;
  o.orderBy = t.orderBy;
  const transfer::InsertExportResult r = transfer::runInsertExport(srv->core()->lease().connection(), o, t.columns);
  EXPECT_EQ(r.rows, 2);
  EXPECT_TRUE(r.problems.isEmpty());
  const QByteArray script = slurp(o.file);
  EXPECT_TRUE(script.contains("N'\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1''s'")) << "Unicode as N'...'";
  EXPECT_TRUE(script.contains("'trailing   '"));
  EXPECT_TRUE(script.contains(", 0x00FF00, 0x5A5A"));
  EXPECT_TRUE(script.contains("SET IDENTITY_INSERT [dbo].[AllTypes] ON"));
  replay(QStringLiteral("InsDst"), script);
  const QString q = QStringLiteral("SELECT %1 FROM %2.dbo.AllTypes ORDER BY id").arg(kColumns);
  const QList<tds::Row> src = rows(q.arg(QStringLiteral("InsSrc"))), dst = rows(q.arg(QStringLiteral("InsDst")));
  ASSERT_EQ(dst.size(), 2);
  EXPECT_EQ(dst[1][23].toInt(), 1500 * 10 + 6); // the text is whole, quotes and all
  for (int i = 0; i < src.size(); ++i)
    for (int k = 0; k < src[i].size(); ++k)
      EXPECT_EQ(dst[i][k], src[i][k]) << "row " << i << " column " << k;
}

// Parts and batches: a batch end every n rows, a new file every m rows, each
// part with its header and the loading statements again.
TEST_F(InsertExportE2e, PartsAndBatches) {
  run(QStringLiteral("IF DB_ID('InsSrc') IS NULL CREATE DATABASE InsSrc"));
  run(QStringLiteral("USE InsSrc IF OBJECT_ID('Many') IS NOT NULL DROP TABLE Many "
                     "CREATE TABLE Many (id int NOT NULL, v varchar(10) NULL) "
                     "DECLARE @i int SET @i = 1 WHILE @i <= 25 BEGIN INSERT Many VALUES (@i, 'v') SET @i = @i + 1 END"));
  transfer::InsertExportTable t =
      transfer::loadInsertExportTable(*srv, QStringLiteral("InsSrc"), QStringLiteral("dbo"), QStringLiteral("Many"));
  transfer::InsertExportOptions o = options(QStringLiteral("InsSrc"), dir.filePath(QStringLiteral("many.Sql")));
  o.table = QStringLiteral("Many");
  o.batchSize = 4;
  o.splitRows = 10;
  o.orderBy = QStringLiteral("id");
  const transfer::InsertExportResult r = transfer::runInsertExport(srv->core()->lease().connection(), o, t.columns);
  EXPECT_EQ(r.rows, 25);
  ASSERT_EQ(r.files, (QStringList{dir.filePath(QStringLiteral("many_1.Sql")), dir.filePath(QStringLiteral("many_2.Sql")),
                                  dir.filePath(QStringLiteral("many_3.Sql"))}));
  const QByteArray p1 = slurp(r.files[0]), p3 = slurp(r.files[2]);
  EXPECT_EQ(p1.count("INSERT INTO"), 10);
  EXPECT_EQ(p3.count("INSERT INTO"), 5);
  EXPECT_TRUE(p3.contains("-- File number # 3 #"));
  EXPECT_TRUE(p3.contains("SET NOCOUNT ON"));
  EXPECT_EQ(p1.count("GO\r\n-- Batch termination"), 3); // after rows 4 and 8, and the part's end
  run(QStringLiteral("USE InsSrc DELETE Many"));
  for (const QString &f : r.files)
    replay(QStringLiteral("InsSrc"), slurp(f));
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*), SUM(id) FROM InsSrc.dbo.Many")).value(0),
            (tds::Row{25, 325}));
}

// The OEM file cannot hold every character: the row is reported and left
// out, the others written; no character is changed silently.
TEST_F(InsertExportE2e, OemRowThatDoesNotFitIsReported) {
  run(QStringLiteral("IF DB_ID('InsSrc') IS NULL CREATE DATABASE InsSrc"));
  run(QStringLiteral("USE InsSrc IF OBJECT_ID('Oem') IS NOT NULL DROP TABLE Oem "
                     "CREATE TABLE Oem (id int NOT NULL, v nvarchar(10) NULL) "
                     "INSERT Oem VALUES (1, N'caf\x00e9') INSERT Oem VALUES (2, N'\x03a9mega') INSERT Oem VALUES (3, N'ok')"));
  transfer::InsertExportTable t =
      transfer::loadInsertExportTable(*srv, QStringLiteral("InsSrc"), QStringLiteral("dbo"), QStringLiteral("Oem"));
  transfer::InsertExportOptions o = options(QStringLiteral("InsSrc"), dir.filePath(QStringLiteral("oem.sql")));
  o.table = QStringLiteral("Oem");
  o.oem = true;
  o.orderBy = QStringLiteral("id");
  const transfer::InsertExportResult r = transfer::runInsertExport(srv->core()->lease().connection(), o, t.columns);
  EXPECT_EQ(r.rows, 2);
  ASSERT_EQ(r.problems.size(), 1);
  EXPECT_TRUE(r.problems[0].startsWith(QStringLiteral("Row 2:"))) << r.problems[0].toStdString();
  const QByteArray file = slurp(o.file);
  EXPECT_TRUE(file.contains("N'caf\x82'")) << "é is 0x82 in code page 850";
  EXPECT_FALSE(file.contains("mega"));
}

// The window driven as a user does: the identity row ticked with Space (the
// identity column joins the script), the file typed into its cell, Run
// clicked; the script replayed gives the rows; the close box is refused
// while the export runs.
TEST_F(InsertExportE2e, WindowRunsTheExportFromItsGrids) {
  makeSource(QStringLiteral("InsSrc"));
  makeSource(QStringLiteral("InsWin"));
  run(QStringLiteral("USE InsWin DELETE AllTypes"));
  mainMod::gSQLServer = srv;
  const QString file = dir.filePath(QStringLiteral("window.sql"));
  {
    gui::Boxes boxes;
    fExpTB w;
    w.ObjectsNames(QStringLiteral("InsSrc"), QStringLiteral("dbo.AllTypes"));
    w.show();
    QApplication::setActiveWindow(&w);
    QTableWidget *settings = w.settingsGrid();
    // The offered file name is the table's, made safe.
    EXPECT_TRUE(settings->item(fExpTB::RowFile, 2)->text().endsWith(QStringLiteral("dbo_AllTypes.Sql")));
    EXPECT_EQ(settings->item(fExpTB::RowOrderBy, 2)->text(), QStringLiteral("[id]"));
    // The identity column starts left out; ticking the identity row takes it in.
    EXPECT_EQ(w.columnsGrid()->item(0, fExpTB::ColInclude)->checkState(), Qt::Unchecked);
    settings->setFocus();
    settings->setCurrentCell(fExpTB::RowIdentity, 2);
    QTest::keyClick(settings, Qt::Key_Space);
    EXPECT_EQ(settings->item(fExpTB::RowIdentity, 2)->checkState(), Qt::Checked);
    EXPECT_EQ(w.columnsGrid()->item(0, fExpTB::ColInclude)->checkState(), Qt::Checked);
    // The file typed over the offered one.
    settings->setCurrentCell(fExpTB::RowFile, 2);
    QTest::keyClick(settings, Qt::Key_Slash); // typing opens the editor over the offered path
    auto *editor = settings->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("/"));
    QTest::keyClicks(editor, file.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor commits once the event loop turns.
    EXPECT_TRUE(gui::waitFor([&] { return settings->item(fExpTB::RowFile, 2)->text() == file; }));
    QTest::mouseClick(w.findChild<QToolBar *>()->widgetForAction(w.action(QStringLiteral("Run"))), Qt::LeftButton);
    EXPECT_TRUE(w.isRunning() || w.lastResult().rows == 2);
    gui::PressCloseBox(&w);
    if (w.isRunning())
      EXPECT_TRUE(w.isVisible()) << "closed while the export ran";
    ASSERT_TRUE(gui::waitFor([&] { return !w.isRunning(); }));
    EXPECT_EQ(w.lastResult().rows, 2) << boxes.all().toStdString();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.all().toStdString();
    EXPECT_TRUE(w.statusText().startsWith(mainMod::GetText(1264))) << w.statusText().toStdString();
    EXPECT_TRUE(w.action(QStringLiteral("Explorer"))->isEnabled());
    // F12 puts every setting back.
    QTest::keyClick(&w, Qt::Key_F12);
    EXPECT_EQ(settings->item(fExpTB::RowIdentity, 2)->checkState(), Qt::Unchecked);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
  }
  replay(QStringLiteral("InsWin"), slurp(file));
  const QString q = QStringLiteral("SELECT %1 FROM %2.dbo.AllTypes ORDER BY id").arg(kColumns);
  EXPECT_EQ(rows(q.arg(QStringLiteral("InsWin"))), rows(q.arg(QStringLiteral("InsSrc"))));
  // The explorer's command for a table opens the window.
  transfer::RegisterBulkCommands();
  EXPECT_TRUE(host::CommandTable::get().has(300, 21));
  mainMod::gSQLServer.reset();
}

TEST(InsertExportNames, DefaultFileNameIsSafeAndPartsAreNumbered) {
  EXPECT_EQ(transfer::insertExportFileName(QStringLiteral("dbo"), QStringLiteral("Orders")), QStringLiteral("dbo_Orders.Sql"));
  EXPECT_EQ(transfer::insertExportFileName(QStringLiteral("me"), QStringLiteral("a/b\\c:d*e?f\"g<h>i|j")),
            QStringLiteral("me_a_b_c_d_e_f_g_h_i_j.Sql"));
  EXPECT_EQ(transfer::insertExportFileName(QStringLiteral("..") , QStringLiteral("x")), QStringLiteral("_._x.Sql"));
  EXPECT_EQ(transfer::insertExportPartName(QStringLiteral("/d.x/dbo_Orders.Sql"), 2), QStringLiteral("/d.x/dbo_Orders_2.Sql"));
  EXPECT_EQ(transfer::insertExportPartName(QStringLiteral("/d.x/noext"), 1), QStringLiteral("/d.x/noext_1"));
}

} // namespace
