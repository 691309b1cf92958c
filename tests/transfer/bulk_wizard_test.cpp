// The bulk copy wizard driven by clicks and keys against a local server: a
// table copied from one database to another through the wizard's own
// connection (export to a native file, then import of that file), the log
// of each transfer; the steps refusing to go on without a database, object
// or data file; a custom format written from the table's columns; the close
// box refused while a copy runs.

#include "ServerFixture.h"

#include "DmoCore.h"
#include "GuiWait.h"
#include "SQLServer.h"
#include "WindowWatch.h"
#include "bMask.h"
#include "fBCP.h"
#include "gServer.h"
#include "mainMod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

using mainMod::GetText;

struct WizardTag {};
class BulkWizard : public e2e::ServerSuite<WizardTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = server().connect();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }
  tds::BatchResult run(const QString &sql) { return mainMod::gSQLServer->core()->run(tds::Sql::fromUserBatch(sql)); }
  QList<tds::Row> rows(const QString &sql) {
    tds::BatchResult r = run(sql);
    return r.sets.isEmpty() ? QList<tds::Row>() : r.sets.first().rows;
  }
  // A picture of the wizard at a step, when pictures are asked for.
  static void shot(QWidget &w, const QString &name) {
    const QString d = qEnvironmentVariable("SEPTIMA_SHOT_DIR");
    if (!d.isEmpty())
      w.grab().save(QDir(d).filePath(QStringLiteral("BulkWizard_") + name + QStringLiteral(".png")));
  }
  static void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
  static void type(QLineEdit *e, const QString &text) {
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }
  // Clicks the object node under database / folder.
  static bool pick(fBCP &w, const QString &db, const QString &folder, const QString &object) {
    auto *tree = w.findChild<QTreeWidget *>(QStringLiteral("tvObjects"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem *root = tree->topLevelItem(i);
      if (root->text(0) != db)
        continue;
      for (int f = 0; f < root->childCount(); ++f) {
        if (root->child(f)->text(0) != folder)
          continue;
        root->setExpanded(true);
        root->child(f)->setExpanded(true);
        for (int k = 0; k < root->child(f)->childCount(); ++k)
          if (root->child(f)->child(k)->text(0) == object) {
            QTreeWidgetItem *it = root->child(f)->child(k);
            tree->scrollToItem(it);
            const QRect r = tree->visualItemRect(it);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
            return true;
          }
      }
    }
    return false;
  }
  QTemporaryDir dir;
};

// Export from one database and import into another, both through the
// wizard's own connection, every step reached by its buttons.
TEST_F(BulkWizard, CopiesBetweenTwoDatabasesThroughItsOwnConnection) {
  run(QStringLiteral("IF DB_ID('WizA') IS NULL CREATE DATABASE WizA"));
  run(QStringLiteral("IF DB_ID('WizB') IS NULL CREATE DATABASE WizB"));
  const QString table = QStringLiteral("CREATE TABLE Items (id int IDENTITY(1,1) NOT NULL, name varchar(20) NULL, "
                                       "note text NULL, price money NULL)");
  run(QStringLiteral("USE WizA ") + table + QStringLiteral(" INSERT Items VALUES ('one  ', 'long', 1.5) "
                                                           "INSERT Items VALUES (NULL, NULL, NULL) "
                                                           "INSERT Items VALUES ('three', '', -2)"));
  run(QStringLiteral("USE WizB ") + table);
  const QString data = dir.filePath(QStringLiteral("items.dat"));
  gui::Boxes boxes;
  fBCP w;
  w.show();
  shot(w, QStringLiteral("step0"));
  // Step 0: a connection of the wizard's own, export.
  w.useThisConnection()->setFocus();
  QTest::keyClick(w.useThisConnection(), Qt::Key_Space);
  EXPECT_FALSE(w.useThisConnection()->isChecked());
  auto *servers = w.findChild<QComboBox *>(QStringLiteral("cboServer"));
  EXPECT_TRUE(servers->isEnabled());
  type(servers->lineEdit(), server().name());
  type(w.findChild<QLineEdit *>(QStringLiteral("txtUser")), QStringLiteral("sa"));
  click(w.findChild<QPushButton *>(QStringLiteral("cmdExport")));
  EXPECT_FALSE(w.isImport());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Bulkwise - ") + GetText(114) + QStringLiteral(" Data"));
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 1);
  // Step 1 without an object stays, with a box that says so.
  click(w.navButton(3));
  EXPECT_EQ(w.step(), 1);
  EXPECT_TRUE(boxes.all().contains(GetText(117))) << boxes.all().toStdString();
  ASSERT_TRUE(pick(w, QStringLiteral("WizA"), QStringLiteral("Tables"), QStringLiteral("dbo.Items")));
  click(w.navButton(3));
  EXPECT_TRUE(boxes.all().contains(GetText(119))) << boxes.all().toStdString();
  type(w.findChild<QLineEdit *>(QStringLiteral("txtDataFile")), data);
  shot(w, QStringLiteral("step1"));
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 2);
  // Step 2: native format, the identity values kept.
  auto *format = w.findChild<QComboBox *>(QStringLiteral("cboFormat"));
  format->setFocus();
  QTest::keyClick(format, Qt::Key_Down);
  EXPECT_EQ(format->currentIndex(), fBCP::FormatNative);
  EXPECT_TRUE(w.findChild<QCheckBox *>(QStringLiteral("chkIdentity"))->isChecked());
  type(w.findChild<QLineEdit *>(QStringLiteral("txtErrorFile")), dir.filePath(QStringLiteral("err.log")));
  shot(w, QStringLiteral("step2"));
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 4);
  EXPECT_TRUE(w.navButton(4)->isEnabled());
  click(w.navButton(4));
  EXPECT_FALSE(w.navButton(4)->isEnabled());
  gui::PressCloseBox(&w);
  EXPECT_TRUE(w.isVisible());
  ASSERT_TRUE(gui::waitFor([&] { return !w.isRunning(); }));
  shot(w, QStringLiteral("step4_export"));
  EXPECT_TRUE(w.logText().contains(GetText(151) + QStringLiteral("3"))) << w.logText().toStdString();
  EXPECT_TRUE(QFile::exists(data));

  // Back to the start: import the file into the other database.
  click(w.navButton(2));
  EXPECT_EQ(w.step(), 2);
  click(w.navButton(2));
  click(w.navButton(2));
  ASSERT_EQ(w.step(), 0);
  click(w.findChild<QPushButton *>(QStringLiteral("cmdImport")));
  click(w.navButton(3));
  ASSERT_TRUE(pick(w, QStringLiteral("WizB"), QStringLiteral("Tables"), QStringLiteral("dbo.Items")));
  type(w.findChild<QLineEdit *>(QStringLiteral("txtDataFile")), data);
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 2);
  EXPECT_EQ(format->currentIndex(), fBCP::FormatNative) << "the format chosen before stays";
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 4);
  click(w.navButton(4));
  ASSERT_TRUE(gui::waitFor([&] { return !w.isRunning(); }));
  shot(w, QStringLiteral("step4_import"));
  EXPECT_TRUE(w.logText().contains(GetText(151) + QStringLiteral("3"))) << w.logText().toStdString();
  const QString q = QStringLiteral("SELECT id, name, CONVERT(varchar(10), note), price FROM %1.dbo.Items ORDER BY id");
  EXPECT_EQ(rows(q.arg(QStringLiteral("WizB"))), rows(q.arg(QStringLiteral("WizA"))));
  QTest::mouseClick(w.navButton(1), Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
}

// The custom format: the rows come from the table's columns, the grid
// shows them, Done writes the format file and copies with it.
TEST_F(BulkWizard, CustomFormatWrittenAndUsed) {
  run(QStringLiteral("IF DB_ID('WizA') IS NULL CREATE DATABASE WizA"));
  run(QStringLiteral("USE WizA IF OBJECT_ID('Fmt') IS NOT NULL DROP TABLE Fmt "
                     "CREATE TABLE Fmt (id int NOT NULL, name varchar(20) NULL) INSERT Fmt VALUES (1, 'a b  ')"));
  gui::Boxes boxes;
  fBCP w;
  w.show();
  click(w.findChild<QPushButton *>(QStringLiteral("cmdExport")));
  click(w.navButton(3));
  ASSERT_TRUE(pick(w, QStringLiteral("WizA"), QStringLiteral("Tables"), QStringLiteral("dbo.Fmt")));
  type(w.findChild<QLineEdit *>(QStringLiteral("txtDataFile")), dir.filePath(QStringLiteral("fmt.dat")));
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 2);
  type(w.findChild<QLineEdit *>(QStringLiteral("txtFormatFile")), dir.filePath(QStringLiteral("fmt.fmt")));
  type(w.findChild<QLineEdit *>(QStringLiteral("txtErrorFile")), dir.filePath(QStringLiteral("fmt.err")));
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 3) << boxes.all().toStdString();
  auto *grid = w.findChild<QTableWidget *>(QStringLiteral("Flex"));
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("name"));
  EXPECT_EQ(grid->item(1, 4)->text(), QStringLiteral("\\r\\n"));
  shot(w, QStringLiteral("step3"));
  click(w.navButton(3));
  ASSERT_EQ(w.step(), 4);
  click(w.navButton(4));
  ASSERT_TRUE(gui::waitFor([&] { return !w.isRunning(); }));
  EXPECT_TRUE(w.logText().contains(GetText(151) + QStringLiteral("1"))) << w.logText().toStdString();
  QFile f(dir.filePath(QStringLiteral("fmt.dat")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("1\ta b  \r\n"));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("fmt.fmt"))));
}

} // namespace
