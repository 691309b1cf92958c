// The management library's Backup, Restore and backup devices: the T-SQL
// they make, running it with progress and completion events, reading media,
// and the history members that read msdb.

#include "ServerFixture.h"
#include "bObjDmo.h"
#include "gServer.h"

#include <QDir>
#include <QFile>

namespace {

struct BackupTag {};
using DmoBackups = e2e::ServerSuite<BackupTag>;

TEST(DmoBackupSql, SettingsBecomeTheStatement) {
  const QString file = QStringLiteral("[C:\\MSSQL7\\BACKUP\\it's a]]b.bak]");
  struct Case {
    qint32 action, truncateLog;
    bool init;
    qint32 retainDays;
    const char *expected;
  } cases[] = {
      {0, 0, true, 0, "BACKUP DATABASE [my]]db] TO DISK = N'C:\\MSSQL7\\BACKUP\\it''s a]b.bak' WITH INIT, NOSKIP, "
                      "NAME = N'my]db BackUp', STATS = 10"},
      {1, 0, false, 7, "BACKUP DATABASE [my]]db] TO DISK = N'C:\\MSSQL7\\BACKUP\\it''s a]b.bak' WITH DIFFERENTIAL, "
                       "NOINIT, NOSKIP, NAME = N'my]db BackUp', RETAINDAYS = 7, STATS = 10"},
      // the published numbering: 0 back up then truncate, 1 NO_TRUNCATE, 2 NO_LOG, 3 TRUNCATE_ONLY
      {3, 0, false, 0, "BACKUP LOG [my]]db] TO DISK = N'C:\\MSSQL7\\BACKUP\\it''s a]b.bak' WITH NOINIT, NOSKIP, "
                       "NAME = N'my]db BackUp', STATS = 10"},
      {3, 1, false, 0, "BACKUP LOG [my]]db] TO DISK = N'C:\\MSSQL7\\BACKUP\\it''s a]b.bak' WITH NO_TRUNCATE, NOINIT, "
                       "NOSKIP, NAME = N'my]db BackUp', STATS = 10"},
      {3, 2, false, 0, "BACKUP LOG [my]]db] WITH NO_LOG"},
      {3, 3, false, 0, "BACKUP LOG [my]]db] WITH TRUNCATE_ONLY"},
  };
  for (const auto &c : cases) {
    SQLDMO::Backup b;
    b.Database = QStringLiteral("my]db");
    b.Action = c.action;
    b.TruncateLog = c.truncateLog;
    b.Files = file;
    b.Initialize = c.init;
    b.RetainDays = c.retainDays;
    b.BackupSetName = QStringLiteral("my]db BackUp");
    EXPECT_EQ(b.GenerateSQL().text(), QString::fromUtf8(c.expected));
  }

  SQLDMO::Backup two;
  two.Database = QStringLiteral("d");
  two.Files = QStringLiteral("[C:\\a.bak],[C:\\b.bak]");
  two.SkipTapeHeader = true;
  two.ExpirationDate = QStringLiteral("2030/01/31");
  two.MediaName = QStringLiteral("m");
  EXPECT_EQ(two.GenerateSQL().text(), QStringLiteral("BACKUP DATABASE [d] TO DISK = N'C:\\a.bak', DISK = N'C:\\b.bak' WITH "
                                                     "NOINIT, SKIP, MEDIANAME = N'm', EXPIREDATE = N'2030/01/31', STATS = 10"));

  SQLDMO::Restore r;
  r.Database = QStringLiteral("new db");
  r.Files = QStringLiteral("/home/me/short.bak"); // a path without brackets is one file
  r.FileNumber = 2;
  r.LastRestore = false;
  r.ReplaceDatabase = true;
  r.RelocateFiles = QStringLiteral("[d]]1],[C:\\x's.mdf],[l],[C:\\x.ldf]");
  EXPECT_EQ(r.GenerateSQL().text(),
            QStringLiteral("RESTORE DATABASE [new db] FROM DISK = N'/home/me/short.bak' WITH FILE = 2, NORECOVERY, REPLACE, "
                           "MOVE N'd]1' TO N'C:\\x''s.mdf', MOVE N'l' TO N'C:\\x.ldf', STATS = 10"));
  r.Action = SQLDMO::Restore::ActionLog;
  r.RelocateFiles = QStringLiteral("[only one]");
  EXPECT_THROW(r.GenerateSQL(), SQLDMO::Error);
  r.RelocateFiles.clear();
  r.LastRestore = true;
  r.ReplaceDatabase = false;
  r.Devices = QStringLiteral("[dev]]1]");
  r.Files.clear();
  EXPECT_EQ(r.GenerateSQL().text(), QStringLiteral("RESTORE LOG [new db] FROM [dev]]1] WITH FILE = 2, RECOVERY, STATS = 10"));
}

// A database big enough for several progress steps.
void makeDatabase(SQLDMO::SQLServer &s, const QString &name) {
  s.ExecuteImmediate("CREATE DATABASE "_sql + tds::quoteName(name));
  s.ExecuteImmediate("EXEC sp_dboption "_sql + tds::quoteLiteral(name) + ", 'trunc. log on chkpt.', 'false'"_sql);
  s.ExecuteImmediate("CREATE TABLE "_sql + tds::quoteName(name) + "..pad (id int IDENTITY, filler char(4000))"_sql);
  s.ExecuteImmediate("INSERT "_sql + tds::quoteName(name) + "..pad (filler) VALUES ('x')"_sql);
  for (int i = 0; i < 12; ++i)
    s.ExecuteImmediate("INSERT "_sql + tds::quoteName(name) + "..pad (filler) SELECT filler FROM "_sql +
                       tds::quoteName(name) + "..pad"_sql);
}

TEST_F(DmoBackups, ProgressArrivesWhileTheBackupRunsAndCompleteAtTheEnd) {
  auto s = server().connect();
  auto watcher = server().connect();
  makeDatabase(*s, QStringLiteral("dmo_big"));
  SQLDMO::Backup b;
  b.Database = QStringLiteral("dmo_big");
  b.Files = QStringLiteral("[C:\\MSSQL7\\BACKUP\\dmo_big.bak]");
  b.Initialize = true;
  b.SQLBackup(*s); // the first set
  b.Initialize = false;
  QList<qint32> percents;
  QList<int> setsSeen;
  QStringList completes;
  SQLDMO::Restore header;
  header.Files = b.Files;
  b.Events.PercentComplete = [&](const QString &message, qint32 percent) {
    EXPECT_TRUE(message.endsWith(QStringLiteral(" percent backed up."))) << message.toStdString();
    percents << percent;
    // the set being written is not on the media yet
    if (percent < 100)
      setsSeen << header.ReadBackupHeader(*watcher)->Rows();
  };
  b.Events.Complete = [&](const QString &message) { completes << message; };
  b.SQLBackup(*s);
  ASSERT_GE(percents.size(), 3);
  EXPECT_EQ(percents.first(), 10);
  EXPECT_EQ(percents.last(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  ASSERT_FALSE(setsSeen.isEmpty());
  for (int n : setsSeen)
    EXPECT_EQ(n, 1);
  EXPECT_EQ(header.ReadBackupHeader(*watcher)->Rows(), 2);
  ASSERT_EQ(completes.size(), 1);
  EXPECT_TRUE(completes.first().startsWith(QStringLiteral("BACKUP DATABASE successfully processed "))) << completes.first().toStdString();
}

TEST_F(DmoBackups, RestoreReadsTheMediaVerifiesAndRestoresUnderANewName) {
  auto s = server().connect();
  mainMod::gSQLServer = s;
  s->ExecuteImmediate("CREATE DATABASE dmo_src"_sql);
  s->ExecuteImmediate("EXEC sp_dboption 'dmo_src', 'trunc. log on chkpt.', 'false'"_sql);
  s->ExecuteImmediate("CREATE TABLE dmo_src..t (id int) INSERT dmo_src..t VALUES (5)"_sql);
  EXPECT_FALSE(s->Databases().Item(QStringLiteral("dmo_src"))->TransactionLog().LastBackup().isValid());
  SQLDMO::Backup b;
  b.Database = QStringLiteral("dmo_src");
  b.Files = QStringLiteral("[C:\\MSSQL7\\BACKUP\\dmo_src.bak]");
  b.Initialize = true;
  b.SQLBackup(*s);
  b.Action = SQLDMO::Backup::ActionLog;
  b.Initialize = false;
  b.SQLBackup(*s);
  EXPECT_TRUE(s->Databases().Item(QStringLiteral("dmo_src"))->TransactionLog().LastBackup().isValid());

  SQLDMO::Restore r;
  r.Database = QStringLiteral("dmo_copy");
  r.Files = b.Files;
  EXPECT_FALSE(bObjDmo::ReadBackupHeaderFails(r));
  const auto header = r.ReadBackupHeader(*s);
  ASSERT_EQ(header->Rows(), 2);
  EXPECT_EQ(header->GetColumnLong(1, 3), 1); // BackupType
  EXPECT_EQ(header->GetColumnLong(2, 3), 2);
  EXPECT_EQ(header->GetColumnLong(2, 6), 2); // Position
  r.FileNumber = 1;
  const auto files = r.ReadFileList(*s);
  ASSERT_EQ(files->Rows(), 2);
  EXPECT_EQ(files->GetColumnString(1, 1), QStringLiteral("dmo_src_Data"));
  EXPECT_EQ(files->GetColumnString(1, 2), QStringLiteral("C:\\MSSQL7\\DATA\\dmo_src_Data.MDF"));
  QStringList completes;
  r.Events.Complete = [&](const QString &m) { completes << m; };
  r.SQLVerify(*s);
  r.RelocateFiles = QStringLiteral("[dmo_src_Data],[C:\\MSSQL7\\DATA\\dmo_copy.mdf],[dmo_src_Log],[C:\\MSSQL7\\DATA\\dmo_copy.ldf]");
  r.LastRestore = false;
  r.SQLRestore(*s);
  r.FileNumber = 2;
  r.Action = SQLDMO::Restore::ActionLog;
  r.RelocateFiles.clear();
  r.LastRestore = true;
  r.SQLRestore(*s);
  ASSERT_EQ(completes.size(), 3);
  EXPECT_EQ(completes[0], QStringLiteral("The backup set is valid."));
  EXPECT_TRUE(completes[1].startsWith(QStringLiteral("RESTORE DATABASE successfully processed "))) << completes[1].toStdString();
  EXPECT_TRUE(completes[2].startsWith(QStringLiteral("RESTORE LOG successfully processed "))) << completes[2].toStdString();
  EXPECT_EQ(s->ExecuteWithResults("SELECT id FROM dmo_copy..t"_sql)->GetColumnLong(1, 1), 5);

  // not a backup, or no file at all: the header cannot be read
  QFile text(QString::fromStdString(server().dataDir()) + QStringLiteral("/C/MSSQL7/BACKUP/text.bak"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("plain text\n");
  text.close();
  for (const char *path : {"[C:\\MSSQL7\\BACKUP\\text.bak]", "[C:\\MSSQL7\\BACKUP\\missing.bak]"}) {
    SQLDMO::Restore bad;
    bad.Files = QString::fromUtf8(path);
    EXPECT_TRUE(bObjDmo::ReadBackupHeaderFails(bad)) << path;
  }
  mainMod::gSQLServer.reset();
}

TEST_F(DmoBackups, AFailedBackupRaisesTheServersErrorAndNoComplete) {
  auto s = server().connect();
  SQLDMO::Backup b;
  b.Database = QStringLiteral("master");
  b.Files = QStringLiteral("[C:\\NO\\SUCH\\FOLDER\\x.bak]");
  bool completed = false;
  b.Events.Complete = [&](const QString &) { completed = true; };
  try {
    b.SQLBackup(*s);
    ADD_FAILURE() << "the backup did not fail";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 3201);
    EXPECT_TRUE(e.Description().contains(QStringLiteral("BACKUP DATABASE is terminating abnormally."))) << e.Description().toStdString();
  }
  EXPECT_FALSE(completed);
}

TEST_F(DmoBackups, DevicesAreAddedAndTheirMediaRead) {
  auto s = server().connect();
  auto device = std::make_shared<SQLDMO::BackupDevice>();
  device->SetName(QStringLiteral("dmo device"));
  device->SetPhysicalLocation(QStringLiteral("C:\\MSSQL7\\BACKUP\\dmo device.bak"));
  device->SetType(2);
  s->BackupDevices().Add(device);
  auto added = s->BackupDevices().Item(QStringLiteral("dmo device"));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->PhysicalLocation(), QStringLiteral("C:\\MSSQL7\\BACKUP\\dmo device.bak"));
  EXPECT_EQ(added->Type(), 2);
  EXPECT_THROW(added->ReadBackupHeader(), SQLDMO::Error); // nothing written there yet
  s->ExecuteImmediate("BACKUP DATABASE master TO [dmo device] WITH INIT, MEDIANAME = N'dmo media'"_sql);
  const auto header = added->ReadBackupHeader();
  ASSERT_EQ(header->Rows(), 1);
  EXPECT_EQ(header->GetColumnLong(1, 7), 102); // DeviceType: a dump device
  const auto label = added->ReadMediaHeader();
  ASSERT_EQ(label->Rows(), 1);
  EXPECT_EQ(label->GetColumnString(1, 1), QStringLiteral("dmo media"));
}

} // namespace
