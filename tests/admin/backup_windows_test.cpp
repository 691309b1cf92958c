// The backup and restore windows against a local server, driven as the user
// would: backups with the progress window, the media contents, restores under
// new names and from devices, backup devices, and Stop during a backup; the
// windows stay live while the server is held up reading a backup file.

#include "ServerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"
#include "ChooseFile.h"

#include "BackupCommands.h"
#include "BackupProgress.h"
#include "CommandTable.h"
#include "WindowHost.h"
#include "INIbas.h"
#include "frmMain.h"
#include "BackupShared.h"
#include "DmoBackup.h"
#include "bMask.h"
#include "fBckCont.h"
#include "fBckD.h"
#include "fBckMain.h"
#include "fChoseBK.h"
#include "fResMain.h"
#include "fResult.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using gui::Boxes;
using gui::OnWindow;

// A backup file the server is held up on: a FIFO where the file should be,
// so that the server's opening of it waits until the test lets it go (and
// then fails: it is no file). What still waits is let go when it goes. A
// window that blocked its own event loop would leave the test nothing to let
// go with: the guard lets go after a minute, so that the fault fails the
// test instead of hanging it.
class StuckFile {
public:
  explicit StuckFile(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    guard_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (ended_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; }))
        return;
      while (!ended_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }))
        letGo();
    });
  }
  ~StuckFile() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    ended_.notify_all();
    guard_.join();
    letGo();
    ::unlink(path_.c_str());
  }
  bool made() const { return made_; }
  // Lets go the server's opening that waits now; false when none waits.
  bool letGo() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return false;
    ::close(fd);
    return true;
  }

private:
  std::string path_;
  bool made_ = false;
  std::mutex m_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread guard_;
};

TEST(BackupScriptText, CommasBreakLinesOnlyBetweenParts) {
  struct Case {
    const char *sql, *expected;
  } cases[] = {
      {"BACKUP DATABASE [d] TO DISK = N'C:\\a.bak' WITH INIT, NOSKIP",
       "BACKUP DATABASE [d] TO DISK = N'C:\\a.bak' WITH INIT,\r\n NOSKIP"},
      // a path holding commas, and quotes doubled inside it
      {"TO DISK = N'C:\\x,y\\it''s, here.bak', DISK = N'b'", "TO DISK = N'C:\\x,y\\it''s, here.bak',\r\n DISK = N'b'"},
      // a bracketed name with a comma
      {"RESTORE DATABASE [a,b] FROM DISK = N'f' WITH FILE = 2, RECOVERY",
       "RESTORE DATABASE [a,b] FROM DISK = N'f' WITH FILE = 2,\r\n RECOVERY"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(admin::BreakAtCommas(QString::fromUtf8(c.sql)), QString::fromUtf8(c.expected)) << c.sql;

  const QStringList lines = admin::ScriptHeader({{QStringLiteral("Name"), QStringLiteral("x")}}).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 5);
  EXPECT_EQ(lines[0].size(), lines[1].size());
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_EQ(lines[3], QStringLiteral("/*   Name: x   */"));
  EXPECT_TRUE(lines[4].isEmpty());
}

TEST(BackupDeviceFile, AnExtensionIsAddedWhenThereIsNone) {
  const std::pair<const char *, const char *> cases[] = {
      {"C:\\MSSQL7\\BACKUP\\dev", "C:\\MSSQL7\\BACKUP\\dev.Bak"},
      {"C:\\MSSQL7\\BACKUP\\dev.", "C:\\MSSQL7\\BACKUP\\dev..Bak"},
      {"C:\\MSSQL7\\BACKUP\\dev.bck", "C:\\MSSQL7\\BACKUP\\dev.bck"},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(fBckD::DeviceFileName(QString::fromUtf8(in)), QString::fromUtf8(out));
}

struct BackupTag {};
class BackupWindows : public e2e::ServerSuite<BackupTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = server().connect();
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }
  SQLDMO::SQLServer &srv() { return *mainMod::gSQLServer; }
  static QString backupFolder() { return QStringLiteral("C:\\MSSQL7\\BACKUP\\"); }

  // A database whose log is kept, with one table of `rows` rows.
  void makeDatabase(const QString &name, int doublings = 0) {
    const tds::Sql db = tds::quoteName(name);
    srv().ExecuteImmediate("CREATE DATABASE "_sql + db);
    srv().ExecuteImmediate("EXEC sp_dboption "_sql + tds::quoteLiteral(name) + ", 'trunc. log on chkpt.', 'false'"_sql);
    srv().ExecuteImmediate("CREATE TABLE "_sql + db + "..pad (id int IDENTITY, filler char(4000))"_sql);
    srv().ExecuteImmediate("INSERT "_sql + db + "..pad (filler) VALUES ('x')"_sql);
    for (int i = 0; i < doublings; ++i)
      srv().ExecuteImmediate("INSERT "_sql + db + "..pad (filler) SELECT filler FROM "_sql + db + "..pad"_sql);
    srv().Databases().Refresh();
  }
  int rowCount(const QString &db) {
    return srv().ExecuteWithResults("SELECT COUNT(*) FROM "_sql + tds::quoteName(db) + "..pad"_sql)->GetColumnLong(1, 1);
  }
  double logUsed(const QString &db) {
    const auto r = srv().ExecuteWithResults("DBCC SQLPERF(LOGSPACE)"_sql);
    for (int i = 1; i <= r->Rows(); ++i)
      if (r->GetColumnString(i, 1).compare(db, Qt::CaseInsensitive) == 0)
        return r->GetColumnDouble(i, 3);
    return -1;
  }
  // The sets on a file: (name, type) per set.
  QStringList sets(const QString &file) {
    SQLDMO::Restore r;
    r.Files = admin::BracketFile(file);
    const auto h = r.ReadBackupHeader(srv());
    QStringList out;
    for (int i = 1; i <= h->Rows(); ++i)
      out << h->GetColumnString(i, 1) + QLatin1Char('/') + QString::number(h->GetColumnLong(i, 3));
    return out;
  }
  // Where the server keeps a file of its backup folder.
  static std::string hostBackupPath(const char *name) {
    return server().dataDir() + "/C/MSSQL7/BACKUP/" + name;
  }
  // Sessions running that command now, as the server lists them.
  static int running(const char *command) {
    return mainMod::gSQLServer->core()
        ->scalar("SELECT COUNT(*) FROM master..sysprocesses WHERE cmd = "_sql + tds::quoteLiteral(QLatin1String(command)))
        .toInt();
  }
  static void chooseFile(QPushButton *opener, const QString &path) { admintest::chooseFile(opener, path); }
  // Runs the window's backup, answering its message boxes.
  bool backup(fBckMain &w, QStringList *said = nullptr) {
    Boxes boxes;
    const bool ok = w.RunBackup();
    if (said)
      *said = boxes.texts;
    return ok;
  }
};

TEST_F(BackupWindows, FullBackupWithVerifyThenAnAppendedSetBothListedInTheContents) {
  makeDatabase(QStringLiteral("bk_full"));
  const QString file = backupFolder() + QStringLiteral("bk, full.bak"); // a comma in the path
  fBckMain w;
  w.InitDB(QStringLiteral("bk_full"));
  w.show();
  EXPECT_EQ(w.DatabaseList()->currentText(), "bk_full");
  EXPECT_EQ(w.Text(0)->text(), "bk_full BackUp");
  // No history yet: no destination, and the buttons that need one are off.
  EXPECT_TRUE(w.Text(5)->text().isEmpty());
  EXPECT_TRUE(w.Button(3)->isEnabled());
  EXPECT_FALSE(w.Button(4)->isEnabled());
  EXPECT_FALSE(w.Button(6)->isEnabled());
  // The user picks a file in the chooser.
  {
    OnWindow<fChoseBK> chooser([&](fChoseBK *c) {
      c->FileOption()->setChecked(true);
      c->AllowEditing()->setChecked(true);
      c->PathBox()->setText(file);
      c->Ok();
    });
    w.Button(3)->click();
    ASSERT_EQ(chooser.count, 1);
  }
  EXPECT_EQ(w.Text(5)->text(), file);
  EXPECT_TRUE(w.DestinationIsFile());
  EXPECT_TRUE(w.Check(1)->isChecked()); // verify
  EXPECT_FALSE(w.Button(7)->isEnabled()); // no schedule editor to open

  QStringList said;
  ASSERT_TRUE(backup(w, &said)) << w.LastErrorText().toStdString();
  EXPECT_TRUE(said.value(0).startsWith("BACKUP DATABASE successfully processed")) << said.join('|').toStdString();
  // the check of the set reports nothing when it passes
  EXPECT_EQ(said.size(), 1) << said.join('|').toStdString();

  // Appended: a second set with another name. Expiry applies only when
  // appending; unchecking "Add to media" clears it.
  EXPECT_FALSE(w.Check(3)->isEnabledTo(&w));
  w.Check(0)->setChecked(true);
  w.Check(3)->setChecked(true);
  struct Expiry {
    bool onDate;
    const char *date;
    int days;
    const char *expected; // in the script; "" for no expiry at all
  } expiries[] = {
      {false, "", 7, "RETAINDAYS = 7"},
      {true, "31/01/2031", 1, "EXPIREDATE = N'2031/01/31'"},
      {true, "31/02/2031", 1, ""}, // not a date: no expiry
  };
  w.Text(0)->setText(QStringLiteral("second"));
  for (const auto &e : expiries) {
    (e.onDate ? w.Option(5) : w.Option(4))->setChecked(true);
    w.Text(4)->setText(QString::fromUtf8(e.date));
    w.Days()->setValue(e.days);
    const QString script = w.BackupScript();
    if (*e.expected)
      EXPECT_TRUE(script.contains(QString::fromUtf8(e.expected))) << script.toStdString();
    else
      EXPECT_FALSE(script.contains(QStringLiteral("EXPIREDATE")) || script.contains(QStringLiteral("RETAINDAYS")));
  }
  w.Check(0)->setChecked(false);
  EXPECT_FALSE(w.Check(3)->isChecked());
  EXPECT_FALSE(w.BackupScript().contains(QStringLiteral("RETAINDAYS")));
  w.Check(0)->setChecked(true);
  ASSERT_TRUE(backup(w)) << w.LastErrorText().toStdString();
  EXPECT_EQ(sets(file), (QStringList{"bk_full BackUp/1", "second/1"}));

  // The contents window lists both, read-only, with the type in words.
  QStringList listed;
  bool applyShown = true;
  OnWindow<fBckCont> contents([&](fBckCont *c) {
    QTableWidget *g = c->Grid(0);
    for (int r = 0; r < g->rowCount(); ++r)
      listed << g->item(r, 0)->text() + QLatin1Char('/') + g->item(r, 2)->text();
    applyShown = c->ApplyButton()->isVisible();
    c->reject();
  });
  w.Button(5)->click();
  ASSERT_EQ(contents.count, 1);
  EXPECT_EQ(listed, (QStringList{"bk_full BackUp/Database", "second/Database"}));
  EXPECT_FALSE(applyShown);

  // The script keeps the comma of the path inside its literal.
  const QString script = w.BackupScript();
  EXPECT_TRUE(script.contains(QStringLiteral("DISK = N'C:\\MSSQL7\\BACKUP\\bk, full.bak'"))) << script.toStdString();
  EXPECT_TRUE(script.contains(QStringLiteral("/*   Backup Database: bk_full   */")));
  EXPECT_TRUE(script.contains(QStringLiteral("NOINIT,\r\n")));

  // A new opening proposes the last backup's file from the history.
  fBckMain again;
  again.InitDB(QStringLiteral("bk_full"));
  EXPECT_EQ(again.Text(5)->text(), file);
  EXPECT_FALSE(again.Button(3)->isEnabled());
  EXPECT_TRUE(again.Button(6)->isEnabled());
}

TEST_F(BackupWindows, LogBackupRemovingOldDataKeepsARestorableSetAndEmptiesTheLog) {
  makeDatabase(QStringLiteral("bk_log"));
  const QString file = backupFolder() + QStringLiteral("bk_log.bak");
  fBckMain w;
  // A database that empties its log at each checkpoint has no log to back up.
  srv().ExecuteImmediate("EXEC sp_dboption 'bk_log', 'trunc. log on chkpt.', 'true'"_sql);
  w.Option(2)->setChecked(true);
  w.InitDB(QStringLiteral("bk_log"));
  EXPECT_FALSE(w.Option(2)->isEnabled());
  EXPECT_TRUE(w.Option(0)->isChecked());
  srv().ExecuteImmediate("EXEC sp_dboption 'bk_log', 'trunc. log on chkpt.', 'false'"_sql);
  w.InitDB(QStringLiteral("bk_log"));
  EXPECT_TRUE(w.Option(2)->isEnabled());
  w.SetDestination(true, file);
  ASSERT_TRUE(backup(w)) << w.LastErrorText().toStdString();

  // "Remove old data" is offered for a log backup only.
  EXPECT_FALSE(w.Check(4)->isEnabled());
  w.Option(2)->setChecked(true);
  EXPECT_TRUE(w.Check(4)->isEnabled());
  w.Check(0)->setChecked(true); // append

  struct Case {
    bool removeOldData;
    bool logEmptied;
    bool noTruncateInScript;
  } cases[] = {{false, false, true}, {true, true, false}};
  int expectedRows = 1;
  for (const auto &c : cases) {
    srv().ExecuteImmediate("INSERT bk_log..pad (filler) SELECT filler FROM bk_log..pad"_sql);
    expectedRows *= 2;
    const double before = logUsed(QStringLiteral("bk_log"));
    w.Check(4)->setChecked(c.removeOldData);
    EXPECT_EQ(w.BackupScript().contains(QStringLiteral("NO_TRUNCATE")), c.noTruncateInScript);
    EXPECT_FALSE(w.BackupScript().contains(QStringLiteral("NO_LOG")));
    ASSERT_TRUE(backup(w)) << w.LastErrorText().toStdString();
    const double after = logUsed(QStringLiteral("bk_log"));
    if (c.logEmptied)
      EXPECT_LT(after, before);
    else
      EXPECT_GE(after, before);
  }
  // Both log sets were written: type 2 in the header.
  EXPECT_EQ(sets(file), (QStringList{"bk_log BackUp/1", "bk_log BackUp/2", "bk_log BackUp/2"}));

  // They restore: the full set without recovery under a new name, then the logs.
  fResMain r;
  r.InitDB(QStringLiteral("bk_log"));
  EXPECT_EQ(r.Source()->text(), file); // the last backup's file, from the history
  r.DatabaseList()->setEditText(QStringLiteral("bk_log_copy"));
  for (int set = 1; set <= 3; ++set) {
    r.BackupNumber()->setText(QString::number(set));
    r.LoadFileList();
    EXPECT_EQ(r.Option(set == 1 ? 0 : 2)->isChecked(), true) << set; // the set's type chooses the restore's
    if (set == 1)
      for (int i = 0; i < r.PhysicalNames().size(); ++i)
        r.Grid(1)->item(i, 1)->setText(backupFolder() + QStringLiteral("copy_%1.dat").arg(i));
    r.Option(set < 3 ? 6 : 5)->setChecked(true);
    Boxes boxes;
    ASSERT_TRUE(r.RunRestore()) << set << " " << r.LastErrorText().toStdString();
  }
  EXPECT_EQ(rowCount(QStringLiteral("bk_log_copy")), expectedRows);
}

TEST_F(BackupWindows, RestoreUnderANewNameWithTheFilesMoved) {
  makeDatabase(QStringLiteral("bk_src"), 2);
  const QString file = backupFolder() + QStringLiteral("bk_src.bak");
  fBckMain w;
  w.InitDB(QStringLiteral("bk_src"));
  w.SetDestination(true, file);
  ASSERT_TRUE(backup(w));

  fResMain r;
  r.InitDB(QString()); // master: no history
  EXPECT_EQ(r.DatabaseList()->currentText().toLower(), "master");
  EXPECT_TRUE(r.Source()->text().isEmpty());
  // Ok with nothing read is refused.
  {
    Boxes boxes;
    EXPECT_FALSE(r.RunRestore());
    EXPECT_EQ(boxes.texts.size(), 1);
  }
  r.DatabaseList()->setEditText(QStringLiteral("bk moved"));
  // The source comes through the chooser (a file that must exist on the host).
  {
    OnWindow<fChoseBK> chooser([&](fChoseBK *c) {
      EXPECT_TRUE(c->MustExist);
      c->FileOption()->setChecked(true);
      c->AllowEditing()->setChecked(true);
      c->PathBox()->setText(file);
      c->Ok();
    });
    r.Button(3)->click();
  }
  ASSERT_EQ(r.LogicalNames().size(), 2) << r.LogicalNames().join(',').toStdString();
  const QString moved0 = QStringLiteral("C:\\MSSQL7\\DATA\\moved, data.mdf");
  const QString moved1 = QStringLiteral("C:\\MSSQL7\\DATA\\moved_log.ldf");
  // Blank names are refused; real ones are taken.
  const int beeps = mainMod::BeepCount();
  r.Grid(1)->item(0, 1)->setText(QStringLiteral("   "));
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  EXPECT_NE(r.PhysicalNames()[0].trimmed(), QString());
  r.Grid(1)->item(0, 1)->setText(moved0);
  r.Grid(1)->item(1, 1)->setText(moved1);
  EXPECT_EQ(r.RelocationList(), "[" + r.LogicalNames()[0] + "],[" + moved0 + "],[" + r.LogicalNames()[1] + "],[" + moved1 + "]");
  // The reset cell puts a file back into the default data folder, once the
  // user agrees to drop the path typed there.
  const QString folder = fResMain::DefaultDataFolder();
  {
    OnWindow<QMessageBox> agree([](QMessageBox *b) { b->button(QMessageBox::Yes)->click(); });
    r.ResetPhysicalName(1);
    EXPECT_EQ(agree.count, 1);
  }
  EXPECT_EQ(r.PhysicalNames()[1], folder + QStringLiteral("moved_log.ldf"));
  r.Grid(1)->item(1, 1)->setText(moved1);

  // The preview keeps the comma of the moved path inside its literal.
  const QString script = r.RestoreScript();
  EXPECT_TRUE(script.contains(QStringLiteral("TO N'C:\\MSSQL7\\DATA\\moved, data.mdf'"))) << script.toStdString();
  EXPECT_TRUE(script.contains(QStringLiteral("/*   Restore Database: bk moved   */")));

  Boxes boxes;
  ASSERT_TRUE(r.RunRestore()) << r.LastErrorText().toStdString();
  EXPECT_TRUE(boxes.texts.value(0).startsWith("RESTORE DATABASE successfully processed")) << boxes.texts.join('|').toStdString();
  EXPECT_EQ(rowCount(QStringLiteral("bk moved")), 4);
  const auto files = srv().ExecuteWithResults("SELECT RTRIM(filename) FROM [bk moved]..sysfiles ORDER BY fileid"_sql);
  ASSERT_EQ(files->Rows(), 2);
  EXPECT_EQ(files->GetColumnString(1, 1), moved0);
  EXPECT_EQ(files->GetColumnString(2, 1), moved1);
  // The source is untouched.
  EXPECT_EQ(rowCount(QStringLiteral("bk_src")), 4);
}

TEST_F(BackupWindows, ADeviceIsCreatedBackedUpToListedAndRestoredFrom) {
  makeDatabase(QStringLiteral("bk_dev"), 1);
  fBckD d;
  d.NameBox()->setText(QStringLiteral("bkdev"));
  // The name proposes a file in the backup folder.
  EXPECT_TRUE(d.FileBox()->text().endsWith(QStringLiteral("\\bkdev"))) << d.FileBox()->text().toStdString();
  ASSERT_TRUE(d.CreateDevice());
  EXPECT_FALSE(d.IsNew());
  EXPECT_TRUE(d.NameBox()->isReadOnly());
  // The existing device's name takes no typing.
  QTest::keyClicks(d.NameBox(), QStringLiteral("x"));
  EXPECT_EQ(d.NameBox()->text(), "bkdev");
  EXPECT_TRUE(d.FileBox()->text().endsWith(QStringLiteral("\\bkdev.Bak")));
  const QString physical = d.FileBox()->text();
  // A second device of that name is refused and the dialog stays new.
  {
    fBckD twin;
    twin.NameBox()->setText(QStringLiteral("bkdev"));
    Boxes boxes;
    EXPECT_FALSE(twin.CreateDevice());
    EXPECT_TRUE(twin.IsNew());
    EXPECT_EQ(boxes.texts.size(), 1);
  }

  fBckMain w;
  w.InitDB(QStringLiteral("bk_dev"));
  {
    OnWindow<fChoseBK> chooser([&](fChoseBK *c) {
      c->DeviceOption()->setChecked(true);
      c->DeviceList()->setCurrentIndex(c->DeviceList()->findText(QStringLiteral("bkdev")));
      c->Ok();
    });
    w.Button(3)->click();
  }
  EXPECT_FALSE(w.DestinationIsFile());
  EXPECT_EQ(w.Text(5)->text(), "bkdev");
  // A device that is gone is an error of the run, shown to the user.
  {
    fBckMain gone;
    gone.InitDB(QStringLiteral("bk_dev"));
    gone.SetDestination(false, QStringLiteral("no such device"));
    QStringList said;
    EXPECT_FALSE(backup(gone, &said));
    EXPECT_NE(gone.LastError(), 0);
    EXPECT_EQ(said.size(), 1);
  }
  ASSERT_TRUE(backup(w)) << w.LastErrorText().toStdString();
  EXPECT_EQ(sets(physical).size(), 1);

  // The device's contents: its set above, its media header below, where the
  // third column is a count and never a backup type.
  QString setType, mediaThird, mediaThirdHead, finished;
  {
    OnWindow<fBckCont> contents([&](fBckCont *c) {
      setType = c->Grid(0)->item(0, 2)->text();
      for (int col = 0; col < c->Grid(0)->columnCount(); ++col)
        if (c->Grid(0)->horizontalHeaderItem(col)->text() == u"BackupFinishDate")
          finished = c->Grid(0)->item(0, col)->text();
      mediaThirdHead = c->Grid(1)->horizontalHeaderItem(2)->text();
      mediaThird = c->Grid(1)->item(0, 2)->text();
      c->reject();
    });
    d.Button(2)->click();
    ASSERT_EQ(contents.count, 1);
  }
  EXPECT_EQ(setType, "Database");
  // Dates in the one form of every window.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?$")).match(finished).hasMatch())
      << finished.toStdString();
  EXPECT_EQ(mediaThirdHead, "FamilyCount");
  EXPECT_EQ(mediaThird, "1");

  // Restore from the device over the database, chosen in the restore window.
  srv().ExecuteImmediate("DELETE bk_dev..pad"_sql);
  fResMain r;
  r.InitDB(QStringLiteral("bk_dev"));
  // A device is written as its file, so the history names that file.
  EXPECT_EQ(r.Source()->text(), physical);
  r.Button(4)->click();
  EXPECT_TRUE(r.Source()->text().isEmpty());
  {
    OnWindow<fChoseBK> chooser([&](fChoseBK *c) {
      c->DeviceOption()->setChecked(true);
      c->DeviceList()->setCurrentIndex(c->DeviceList()->findText(QStringLiteral("bkdev")));
      c->Ok();
    });
    r.Button(3)->click();
  }
  EXPECT_EQ(r.Source()->text(), "bkdev");
  r.Overwrite()->setChecked(true);
  // The set is picked in the contents window's Restore column.
  OnWindow<fBckCont> pick([&](fBckCont *c) {
    EXPECT_TRUE(c->ApplyButton()->isVisible());
    c->Grid(0)->setCurrentCell(0, 0);
    c->ChooseCurrent();
    EXPECT_TRUE(c->ApplyButton()->isEnabled());
    c->ApplyButton()->click();
  });
  r.Button(5)->click();
  ASSERT_EQ(pick.count, 1);
  EXPECT_EQ(r.BackupNumber()->text(), "1");
  Boxes boxes;
  ASSERT_TRUE(r.RunRestore()) << r.LastErrorText().toStdString();
  EXPECT_EQ(rowCount(QStringLiteral("bk_dev")), 2);
}

TEST_F(BackupWindows, ProgressMovesDuringALongBackupAndStopLeavesNoSetBehind) {
  makeDatabase(QStringLiteral("bk_big"), 15); // 32768 rows of 4 KB
  const QString file = backupFolder() + QStringLiteral("bk_big.bak");
  fBckMain w;
  w.InitDB(QStringLiteral("bk_big"));
  w.SetDestination(true, file);
  w.show();

  // A complete run: the bar moves through several values while it runs.
  // Its watchers end with this block, so that none answers the next run's box.
  {
    QList<int> seen;
    bool stopOffered = false;
    OnWindow<BackupProgress> watch([&](BackupProgress *p) {
      stopOffered = p->StopButton()->isVisible();
      QObject::connect(p->pBar, &QProgressBar::valueChanged, p, [&seen](int v) { seen << v; });
    });
    // The closing message comes below the bar, which stays in sight.
    QRect barAt, boxAt;
    OnWindow<QMessageBox> complete([&](QMessageBox *b) {
      for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<BackupProgress *>(t); p && p->isVisible())
          barAt = p->frameGeometry();
      boxAt = b->frameGeometry();
      QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton);
    });
    ASSERT_TRUE(w.RunBackup()) << w.LastErrorText().toStdString();
    ASSERT_EQ(complete.count, 1);
    ASSERT_TRUE(barAt.isValid());
    EXPECT_FALSE(barAt.intersects(boxAt)) << barAt.y() << " " << boxAt.y();
    EXPECT_TRUE(stopOffered);
    EXPECT_GE(seen.size(), 3);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(sets(file).size(), 1);
  }

  // Stop once the bar has moved: the run ends as cancelled, the medium keeps
  // only the good set, and the database is whole.
  w.Check(0)->setChecked(true); // append
  int stoppedAt = -1;
  OnWindow<BackupProgress> stop([&](BackupProgress *p) {
    ASSERT_TRUE(gui::waitFor([&] { return p->pBar->value() > 0 || !p->isVisible(); }));
    stoppedAt = p->pBar->value();
    p->StopButton()->click();
  });
  QStringList said;
  EXPECT_FALSE(backup(w, &said));
  ASSERT_GT(stoppedAt, 0);
  EXPECT_LT(stoppedAt, 100);
  EXPECT_NE(w.LastError(), 0);
  // The Stop asked for is told as stopped: no error number, no completion message.
  EXPECT_EQ(said, QStringList{mainMod::GetText(1949)}) << said.join('|').toStdString();
  EXPECT_EQ(sets(file).size(), 1);
  EXPECT_EQ(rowCount(QStringLiteral("bk_big")), 32768);
  // The connection serves the next command at once.
  EXPECT_EQ(srv().ExecuteWithResults("SELECT 7"_sql)->GetColumnLong(1, 1), 7);
}

TEST_F(BackupWindows, TheExplorersCommandsOpenTheWindows) {
  makeDatabase(QStringLiteral("bk_cmd"));
  srv().ExecuteImmediate("EXEC sp_addumpdevice 'disk', 'cmddev', 'C:\\MSSQL7\\BACKUP\\cmddev.bak'"_sql);
  auto &table = host::CommandTable::get();
  table.clear();
  admin::RegisterBackupCommands();
  INIbas::WriteSetting(AppSettingId::ConnectWelcome, QStringLiteral("3"));
  frmMain main;
  main.Form_Load();
  auto shown = [](auto *type) {
    using W = std::remove_pointer_t<decltype(type)>;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *win = qobject_cast<W *>(w); win && win->isVisible())
        return win;
    return static_cast<W *>(nullptr);
  };
  // A database's Backup opens the backup window on it, beside the main window.
  ASSERT_TRUE(table.run({*host::current(), &main, 100, 8, QStringLiteral("bk_cmd"), {QStringLiteral("bk_cmd")}}));
  fBckMain *backupWindow = shown(static_cast<fBckMain *>(nullptr));
  ASSERT_NE(backupWindow, nullptr);
  EXPECT_EQ(backupWindow->DatabaseList()->currentText(), "bk_cmd");
  EXPECT_EQ(backupWindow->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(main.isEnabled());
  QPointer<fBckMain> backupGone(backupWindow);
  QTest::keyClick(backupWindow, Qt::Key_Escape);
  EXPECT_TRUE(gui::waitFor([&] { return backupGone.isNull(); })); // Esc ends it as its close box does
  // The Databases folder's Restore opens the restore window on master.
  ASSERT_TRUE(table.run({*host::current(), &main, 99, 5, QString(), {}}));
  fResMain *restoreWindow = shown(static_cast<fResMain *>(nullptr));
  ASSERT_NE(restoreWindow, nullptr);
  EXPECT_EQ(restoreWindow->DatabaseList()->currentText().toLower(), "master");
  EXPECT_EQ(restoreWindow->windowModality(), Qt::NonModal);
  QPointer<fResMain> restoreGone(restoreWindow);
  QTest::mouseClick(restoreWindow->Button(0), Qt::LeftButton);
  EXPECT_TRUE(gui::waitFor([&] { return restoreGone.isNull(); }));
  // A device's Properties shows it, name locked.
  QString name;
  bool locked = false;
  {
    OnWindow<fBckD> props([&](fBckD *d) {
      name = d->NameBox()->text();
      locked = d->NameBox()->isReadOnly();
      d->reject();
    });
    ASSERT_TRUE(table.run({*host::current(), &main, 400, 5, QString(), {QStringLiteral("cmddev")}}));
  }
  EXPECT_EQ(name, "cmddev");
  EXPECT_TRUE(locked);
  for (auto [kind, command] : {std::pair{99, 3}, {100, 9}, {400, 1}})
    EXPECT_TRUE(table.has(kind, command)) << kind << "/" << command;
  table.clear();
}

TEST_F(BackupWindows, TheCheckAfterABackupWaitsOnTheServerWithTheWindowLive) {
  makeDatabase(QStringLiteral("bk_wait"));
  const std::string host = hostBackupPath("bk_wait.bak");
  fBckMain w;
  w.InitDB(QStringLiteral("bk_wait"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  chooseFile(w.Button(3), backupFolder() + QStringLiteral("bk_wait.bak"));
  ASSERT_TRUE(w.Check(1)->isChecked()); // the written set is checked

  // Once the set is written (its completion box), the file turns into one
  // the server is held up on when it reads the set back.
  std::unique_ptr<StuckFile> stuck;
  QStringList said;
  OnWindow<QMessageBox> boxes([&](QMessageBox *b) {
    said << b->text();
    if (!stuck && ::rename(host.c_str(), (host + ".written").c_str()) == 0)
      stuck = std::make_unique<StuckFile>(host);
    b->button(QMessageBox::Ok)->click();
  });
  gui::Heartbeat heartbeat;
  int mark = 0, contents = 0;
  OnWindow<fBckCont> contentsShown([&](fBckCont *c) {
    ++contents;
    c->reject();
  });
  gui::Steps steps;
  steps.then([&] { return stuck && running("RESTORE DATABASE") == 1; }, [&] { mark = heartbeat.beats(); })
      .then([&] { return heartbeat.beats() > mark + 5; },
            // The window's buttons wait meanwhile: no contents window.
            [&] { QTest::mouseClick(w.Button(5), Qt::LeftButton); })
      .then([&] { return stuck->letGo(); }, [] {});
  QTest::mouseClick(w.Button(1), Qt::LeftButton);
  ASSERT_TRUE(stuck && stuck->made());
  EXPECT_TRUE(steps.finished());
  EXPECT_EQ(contents, 0);
  // The check read no set, and says so.
  EXPECT_NE(w.LastError(), 0);
  ASSERT_EQ(said.size(), 2) << said.join('|').toStdString();
  EXPECT_TRUE(said[0].startsWith("BACKUP DATABASE successfully processed")) << said[0].toStdString();
  EXPECT_TRUE(said[1].contains("not a file")) << said[1].toStdString();
}

TEST_F(BackupWindows, ReadingABackupFileWaitsOnTheServerWithTheWindowsLive) {
  StuckFile stuck(hostBackupPath("stuck.bak"));
  ASSERT_TRUE(stuck.made());
  fResMain r;
  r.InitDB(QString());
  r.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
  Boxes boxes;
  int contents = 0;
  OnWindow<fBckCont> contentsShown([&](fBckCont *c) {
    ++contents;
    c->reject();
  });
  // The chosen file's header and file list: each read waits on the server
  // while the window stays live and holds its buttons.
  gui::Heartbeat heartbeat;
  int mark = 0;
  gui::Steps reads;
  reads.then([] { return running("RESTORE DATABASE") == 1; }, [&] { mark = heartbeat.beats(); })
      .then([&] { return heartbeat.beats() > mark + 5; }, [&] { QTest::mouseClick(r.Button(5), Qt::LeftButton); })
      .then([&] { return stuck.letGo(); }, [] {})
      .then([&] { return stuck.letGo(); }, [] {});
  chooseFile(r.Button(3), backupFolder() + QStringLiteral("stuck.bak"));
  EXPECT_TRUE(reads.finished());
  EXPECT_EQ(contents, 0);
  EXPECT_EQ(r.Source()->text(), backupFolder() + QStringLiteral("stuck.bak"));
  EXPECT_TRUE(r.LogicalNames().isEmpty());
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();

  // The contents window reads the header before it shows: its opener waits
  // live; the unreadable file is told and no window shows.
  gui::Steps header;
  header.then([] { return running("RESTORE DATABASE") == 1; }, [&] { mark = heartbeat.beats(); })
      .then([&] { return heartbeat.beats() > mark + 5; }, [] {})
      .then([&] { return stuck.letGo(); }, [] {});
  QTest::mouseClick(r.Button(5), Qt::LeftButton);
  EXPECT_TRUE(header.finished());
  EXPECT_EQ(contents, 0);
  EXPECT_EQ(boxes.texts, QStringList{mainMod::GetText(379)});
}

} // namespace
