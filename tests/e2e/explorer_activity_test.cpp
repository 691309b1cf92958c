// The explorer's activity and logs against the local server: the processes
// with their status pictures, the lock nodes and the locks grid of other
// connections that hold locks, and an error log longer than the row limit
// with each choice of the large-result dialog.

#include "ExplorerFixture.h"

#include "FlexEdit.h"
#include "frmMainInternal.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

using mainMod::GetText;

struct ActivityTag {};

class Activity : public e2e::ExplorerSuite<ActivityTag> {
protected:
  static qint64 spidOf(SQLDMO::SQLServer &s) {
    return s.ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1);
  }
  QString logFolder() const {
    return QString::fromStdString(server().dataDir()) + QStringLiteral("/C/MSSQL7/LOG");
  }
  // An archived log of `lines` entries, each line numbered.
  void writeLog(int number, int lines) const {
    QFile f(logFolder() + QStringLiteral("/ERRORLOG.") + QString::number(number));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&f);
    for (int i = 1; i <= lines; ++i)
      out << "2026-12-01 10:00:00.00 spid5    e2e line " << i << "\r\n";
  }
  static int entries(const QString &text) {
    return int(text.count(QRegularExpression(QStringLiteral("e2e line \\d+"))));
  }
  // Clicks the log node and answers the large-result dialog with the
  // choice at `index` (and, for saving, the file `saveTo`).
  void openLog(const QString &key, int index, const QString &saveTo = QString()) {
    gui::ModalAnswer answer([index, saveTo](QWidget *w) {
      auto *choices = w->findChild<QComboBox *>(QStringLiteral("cboAction"));
      if (!choices) {
        w->close();
        return;
      }
      choices->setCurrentIndex(index);
      if (!saveTo.isEmpty())
        gui::onNextModal(
            [saveTo](QWidget *d) {
              auto *fd = qobject_cast<QFileDialog *>(d);
              if (!fd) {
                d->close();
                return;
              }
              fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(saveTo);
              QMetaObject::invokeMethod(fd, "accept");
            },
            w);
      w->findChild<QPushButton *>(QStringLiteral("cmd(1)"))->click();
    });
    click(key);
    EXPECT_EQ(answer.name(), QStringLiteral("fDlgQry"));
  }
  QStringList leftOverTempFiles() const { return QDir(temp.path()).entryList({QStringLiteral("*.TMP")}, QDir::Files); }

  QTemporaryDir temp;
};

TEST_F(Activity, ProcessesAndTheLocksOfOtherConnections) {
  // Two connections that hold locks: one in a transaction that wrote, one
  // that only uses the database (the server takes one transaction at a
  // time).
  sa("USE Emporium CREATE TABLE e2e_lock_a (id int NOT NULL PRIMARY KEY)"_sql);
  const auto first = server().connect();
  const auto second = server().connect();
  first->ExecuteImmediate("USE Emporium BEGIN TRAN INSERT e2e_lock_a VALUES (1)"_sql);
  second->ExecuteImmediate("USE Emporium"_sql);

  const qint64 a = spidOf(*first), b = spidOf(*second);
  ASSERT_LT(a, b);

  open();
  click(QStringLiteral("ProcInfo"));

  ASSERT_EQ(grid().columnCount(), 19);
  EXPECT_EQ(headers().mid(0, 5), (QStringList{GetText(750), GetText(751), GetText(752), GetText(753), GetText(768)}));
  EXPECT_EQ(headers().value(9), GetText(756));
  EXPECT_EQ(headers().value(18), GetText(759));
  EXPECT_NEAR(columnWidthTwips(0), 600, 15);
  const int r = find(QString::number(a));
  ASSERT_NE(r, -1);
  const QStringList cells = row(r);
  EXPECT_EQ(cells.mid(1, 5), (QStringList{"sa", "Emporium", "sleeping", "1", cells.value(5)}));
  EXPECT_EQ(cells.value(6), QStringLiteral("septima-e2e"));
  // Login time and last batch in the one date form of every window.
  const QRegularExpression date(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
  EXPECT_TRUE(date.match(cells.value(12)).hasMatch()) << cells.value(12).toStdString();
  EXPECT_TRUE(date.match(cells.value(13)).hasMatch()) << cells.value(13).toStdString();
  EXPECT_EQ(cells.value(17), QStringLiteral("0"));
  EXPECT_EQ(grid().index(r, 0).data(frmMainDetail::kPictureIdRole).toInt(), int(FlexEdit::PicProcessSleeping));
  // The server's own processes work in the background: the running picture.
  int background = -1;
  for (int i = 0; i < grid().rowCount() && background < 0; ++i)
    if (row(i).value(3) == u"background")
      background = i;
  ASSERT_NE(background, -1);
  EXPECT_EQ(grid().index(background, 0).data(frmMainDetail::kPictureIdRole).toInt(), int(FlexEdit::PicProcessRunning));

  // Locks / ID: the process that appears last comes first; each click
  // rebuilds the nodes.
  click(QStringLiteral("locksID"));
  QTreeWidgetItem *locks = node(QStringLiteral("locksID"));
  QStringList keys;
  for (int i = 0; i < locks->childCount(); ++i)
    keys << frmMain::NodeKey(locks->child(i));
  const QString keyA = QStringLiteral("*") + QString::number(a), keyB = QStringLiteral("*") + QString::number(b);
  ASSERT_TRUE(keys.contains(keyA) && keys.contains(keyB)) << keys.join(u',').toStdString();
  EXPECT_LT(keys.indexOf(keyB), keys.indexOf(keyA));
  EXPECT_EQ(node(keyA)->text(0), QStringLiteral("spid ") + QString::number(a));
  EXPECT_EQ(grid().rowCount(), 0);

  click(keyA);
  EXPECT_EQ(headers(), (QStringList{GetText(780), GetText(781), GetText(782), GetText(783), GetText(784)}));
  bool sawTable = false;
  for (int i = 0; i < grid().rowCount(); ++i) {
    const QStringList l = row(i);
    EXPECT_EQ(l.value(0), QStringLiteral("Emporium"));
    EXPECT_EQ(l.value(2), QStringLiteral("Granted"));
    sawTable = sawTable || l.value(3) == u"e2e_lock_a";
  }
  EXPECT_TRUE(sawTable);

  // Once the first has gone, the next click on Locks / ID drops its node.
  first->ExecuteImmediate("ROLLBACK"_sql);
  first->DisConnect();
  EXPECT_TRUE(gui::waitFor([&] {
    click(QStringLiteral("locksID"));
    return node(keyA) == nullptr;
  }, 5000));
  EXPECT_NE(node(keyB), nullptr);
}

TEST_F(Activity, ErrorLogLongerThanTheLimit) {
  ASSERT_TRUE(temp.isValid());
  qputenv("TMPDIR", temp.path().toLocal8Bit());
  writeLog(1, 2500);
  writeLog(2, 3000);
  // A short log with one line longer than a row of the server's result.
  const QString longLine = QStringLiteral("2026-12-01 10:00:01.00 spid5    ") + QString(300, u'x') + QStringLiteral(" end");
  {
    QFile f(logFolder() + QStringLiteral("/ERRORLOG.3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("2026-12-01 10:00:00.00 spid5    first\r\n" + longLine.toUtf8() + "\r\n2026-12-01 10:00:02.00 spid5    last\r\n");
  }
  INIbas::WriteSetting(AppSettingId::DefaultQryMaxRows, QStringLiteral("2000"));
  frmMain &w = open();
  ASSERT_NE(node(QStringLiteral("1*")), nullptr);
  ASSERT_NE(node(QStringLiteral("2*")), nullptr);
  EXPECT_TRUE(node(QStringLiteral("1*"))->text(0).startsWith(QStringLiteral("Archive #1     ")));

  // The first rows only, with the notice on top.
  openLog(QStringLiteral("1*"), 1);
  EXPECT_TRUE(w.Flex()->isHidden());
  EXPECT_FALSE(w.Rtf()->isHidden());
  const QString partial = w.Rtf()->toPlainText().remove(u'\r');
  const QString notice = mainMod::ReplaceTokens(GetText(1947), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("|")},
                                                {QStringLiteral("2000"), QStringLiteral("2500"), QStringLiteral("\n")});
  EXPECT_TRUE(partial.startsWith(notice)) << partial.left(200).toStdString();
  EXPECT_EQ(entries(partial), 2000);
  EXPECT_TRUE(partial.contains(QStringLiteral("e2e line 2000\n")));
  EXPECT_FALSE(partial.contains(QStringLiteral("e2e line 2001\n")));

  // All of them, in blocks of 1000 and the rest.
  openLog(QStringLiteral("1*"), 3);
  const QString all = w.Rtf()->toPlainText().remove(u'\r');
  EXPECT_EQ(entries(all), 2500);
  EXPECT_FALSE(all.contains(GetText(1947).left(10)));
  EXPECT_LT(all.indexOf(QStringLiteral("e2e line 1000\n")), all.indexOf(QStringLiteral("e2e line 1001\n")));
  EXPECT_TRUE(all.contains(QStringLiteral("e2e line 2500\n")));

  openLog(QStringLiteral("1*"), 0);
  EXPECT_EQ(w.Rtf()->toPlainText(), GetText(1949));

  // Saved to a file: three whole blocks and no rest.
  const QString saved = temp.filePath(QStringLiteral("log2.txt"));
  openLog(QStringLiteral("2*"), 2, saved);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString written = QString::fromUtf8(file.readAll());
  EXPECT_EQ(entries(written), 3000);
  EXPECT_EQ(written.count(QStringLiteral("\r\n\r\n")), 2) << "a line break before each of the three blocks";
  EXPECT_EQ(w.Rtf()->toPlainText(),
            mainMod::ReplaceTokens(GetText(1948), {QStringLiteral("1%"), QStringLiteral("2%")},
                                   {QStringLiteral("SQL Log file 2"), saved}));

  // A log within the limit shows without asking.
  {
    gui::ModalAnswer none;
    click(QStringLiteral("0*"));
    gui::spin(50);
    EXPECT_FALSE(none.answered());
  }
  EXPECT_GT(w.Rtf()->toPlainText().size(), 0);
  // The log's lines as written: the long one whole, no flag column after them.
  click(QStringLiteral("3*"));
  EXPECT_EQ(w.Rtf()->toPlainText().remove(u'\r').trimmed().split(u'\n'),
            (QStringList{QStringLiteral("2026-12-01 10:00:00.00 spid5    first"), longLine,
                         QStringLiteral("2026-12-01 10:00:02.00 spid5    last")}));
  EXPECT_EQ(leftOverTempFiles(), QStringList()) << "every temporary file is gone";
  qunsetenv("TMPDIR");
}

TEST_F(Activity, ConnectedUsersOfADatabaseWithAQuoteInItsName) {
  sa("CREATE DATABASE [e2e_o'quote]"_sql);
  const auto user = server().connect();
  user->ExecuteImmediate("USE [e2e_o'quote]"_sql);
  const qint64 spid = spidOf(*user);
  frmMain &w = open();
  w.LoadConnectedUsersGrid(QStringLiteral("e2e_o'quote"));
  EXPECT_EQ(headers(), (QStringList{GetText(750), GetText(209), GetText(762), GetText(755), GetText(764), GetText(763),
                                    GetText(754)}));
  EXPECT_EQ(w.Flex()->toolTip(), GetText(770));
  ASSERT_EQ(grid().rowCount(), 1);
  EXPECT_EQ(row(0).mid(0, 2), (QStringList{QString::number(spid), "sa"}));
  EXPECT_EQ(row(0).value(3), QStringLiteral("septima-e2e"));

  // Nobody in the database: the headers alone.
  user->ExecuteImmediate("USE master"_sql);
  w.LoadConnectedUsersGrid(QStringLiteral("e2e_o'quote"));
  EXPECT_EQ(grid().rowCount(), 0);
  EXPECT_EQ(grid().columnCount(), 7);
}

} // namespace
