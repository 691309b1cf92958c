// BACKUP and RESTORE through the wire: a chain of sets on one file restored
// exactly, the media statements, bad input refused with nothing damaged,
// media name and expiry checks, a backup taken while another connection
// writes, dump devices, msdb history and who may back up or restore.
#include "E2eServer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace e2e;

namespace {

class Backups : public SuiteServer {
protected:
  // Where a C: path of the server lives here.
  static std::string host(std::string win) {
    std::replace(win.begin(), win.end(), '\\', '/');
    return server->dataDir() + "/C/" + win.substr(3);
  }
  static int smallint(const Cell &c) {
    int16_t v = 0;
    if (c && c->size() == 2) std::memcpy(&v, c->data(), 2);
    return v;
  }
  static std::string str(const Cell &c) { return c ? *c : "NULL"; }
  // The numbers of the errors a batch raised.
  static std::vector<int> errorsOf(Db &db, const std::string &sql) {
    Db::takeMessages();
    db.run(sql);
    std::vector<int> out;
    for (const auto &m : Db::takeMessages())
      if (m.severity > 10) out.push_back(m.number);
    return out;
  }
  static std::string ids(Db &db, const std::string &table) {
    std::string out;
    for (const auto &r : db.rows("SELECT CONVERT(varchar(10), id) FROM " + table + " ORDER BY id"))
      out += str(r[0]) + " ";
    return out;
  }
  static void makeDatabase(Db &db, const std::string &name) {
    ASSERT_TRUE(db.run("CREATE DATABASE " + name));
    ASSERT_TRUE(db.run("EXEC sp_dboption '" + name + "', 'trunc. log on chkpt.', 'false'"));
    ASSERT_TRUE(db.run("CREATE TABLE " + name + "..t (id int PRIMARY KEY, v varchar(40))"));
  }
};

TEST_F(Backups, FullDifferentialAndTwoLogsRestoreExactlyTheRowsOfTheLastLog) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "bk_chain");
  const std::string file = "DISK = N'C:\\MSSQL7\\BACKUP\\chain.bak'";
  ASSERT_TRUE(db.run("INSERT bk_chain..t VALUES (1, 'one')"));
  ASSERT_TRUE(db.run("BACKUP DATABASE bk_chain TO " + file + " WITH INIT, NAME = N'full', MEDIANAME = N'chain media'"));
  ASSERT_TRUE(db.run("INSERT bk_chain..t VALUES (2, 'two')"));
  ASSERT_TRUE(db.run("BACKUP DATABASE bk_chain TO " + file + " WITH DIFFERENTIAL, NAME = N'diff'"));
  ASSERT_TRUE(db.run("INSERT bk_chain..t VALUES (3, 'three')"));
  ASSERT_TRUE(db.run("BACKUP LOG bk_chain TO " + file + " WITH NAME = N'log 1'"));
  ASSERT_TRUE(db.run("INSERT bk_chain..t VALUES (4, 'four') DELETE bk_chain..t WHERE id = 1"));
  ASSERT_TRUE(db.run("BACKUP LOG bk_chain TO " + file + " WITH NAME = N'log 2'"));
  ASSERT_TRUE(db.run("INSERT bk_chain..t VALUES (5, 'after the last log')"));

  const auto header = db.rows("RESTORE HEADERONLY FROM " + file);
  ASSERT_EQ(header.size(), 4u);
  const struct {
    const char *name;
    int type, position;
  } sets[] = {{"full", 1, 1}, {"diff", 5, 2}, {"log 1", 2, 3}, {"log 2", 2, 4}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(str(header[i][0]), sets[i].name);
    EXPECT_EQ(smallint(header[i][2]), sets[i].type) << sets[i].name;
    EXPECT_EQ(smallint(header[i][5]), sets[i].position) << sets[i].name;
    EXPECT_EQ(str(header[i][9]), "bk_chain");
  }
  const auto label = db.rows("RESTORE LABELONLY FROM " + file);
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(str(label[0][0]), "chain media");

  // beside the original, under a new name and at new paths
  const std::string move = ", MOVE N'bk_chain_Data' TO N'C:\\MSSQL7\\DATA\\bk_copy.mdf', "
                           "MOVE N'bk_chain_Log' TO N'C:\\MSSQL7\\DATA\\bk_copy.ldf'";
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_copy FROM " + file + " WITH FILE = 1, NORECOVERY" + move));
  EXPECT_EQ(db.scalarInt("SELECT DATABASEPROPERTY('bk_copy', 'IsInLoad')"), 1);
  EXPECT_EQ(errorsOf(db, "SELECT COUNT(*) FROM bk_copy..t"), std::vector<int>{927});
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_copy FROM " + file + " WITH FILE = 2, NORECOVERY"));
  // a log out of order is refused and the sequence stays where it was
  const auto early = errorsOf(db, "RESTORE LOG bk_copy FROM " + file + " WITH FILE = 4, NORECOVERY");
  ASSERT_EQ(early.size(), 2u);
  EXPECT_TRUE(early[0] == 4305 || early[0] == 4326) << early[0];
  EXPECT_EQ(early[1], 3013);
  ASSERT_TRUE(db.run("RESTORE LOG bk_copy FROM " + file + " WITH FILE = 3, NORECOVERY"));
  ASSERT_TRUE(db.run("RESTORE LOG bk_copy FROM " + file + " WITH FILE = 4, RECOVERY"));
  EXPECT_EQ(ids(db, "bk_copy..t"), "2 3 4 ");
  EXPECT_EQ(ids(db, "bk_chain..t"), "2 3 4 5 ");
  EXPECT_EQ(db.scalarInt("SELECT DATABASEPROPERTY('bk_copy', 'IsInLoad')"), 0);
  const auto files = db.rows("SELECT rtrim(filename) FROM bk_copy..sysfiles ORDER BY fileid");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(str(files[0][0]), "C:\\MSSQL7\\DATA\\bk_copy.mdf");
  EXPECT_EQ(str(files[1][0]), "C:\\MSSQL7\\DATA\\bk_copy.ldf");
  EXPECT_TRUE(fs::exists(host("C:\\MSSQL7\\DATA\\bk_copy.ldf")));
  // the sequence is over: another log is refused
  EXPECT_EQ(errorsOf(db, "RESTORE LOG bk_copy FROM " + file + " WITH FILE = 4"), (std::vector<int>{4306, 3013}));

  // a database left loading can be dropped, files and all
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_left FROM " + file + " WITH FILE = 1, NORECOVERY, "
                     "MOVE N'bk_chain_Data' TO N'C:\\MSSQL7\\DATA\\bk_left.mdf', "
                     "MOVE N'bk_chain_Log' TO N'C:\\MSSQL7\\DATA\\bk_left.ldf'"));
  ASSERT_TRUE(db.run("DROP DATABASE bk_left"));
  EXPECT_FALSE(fs::exists(host("C:\\MSSQL7\\DATA\\bk_left.mdf")));
  EXPECT_FALSE(fs::exists(host("C:\\MSSQL7\\DATA\\bk_left.ldf")));
  // or brought into use as it stands
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_left FROM " + file + " WITH FILE = 1, NORECOVERY, "
                     "MOVE N'bk_chain_Data' TO N'C:\\MSSQL7\\DATA\\bk_left.mdf', "
                     "MOVE N'bk_chain_Log' TO N'C:\\MSSQL7\\DATA\\bk_left.ldf'"));
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_left WITH RECOVERY"));
  EXPECT_EQ(ids(db, "bk_left..t"), "1 ");
  EXPECT_EQ(errorsOf(db, "RESTORE DATABASE bk_left WITH RECOVERY"), (std::vector<int>{3153, 3013}));

  // msdb's history of both
  std::string types;
  for (const auto &r : db.rows("SELECT type FROM msdb..backupset WHERE database_name = 'bk_chain' ORDER BY backup_set_id"))
    types += str(r[0]);
  EXPECT_EQ(types, "DILL");
  std::string restores;
  for (const auto &r : db.rows("SELECT restore_type, CONVERT(char(1), recovery) FROM msdb..restorehistory "
                               "WHERE destination_database_name = 'bk_copy' ORDER BY restore_history_id"))
    restores += str(r[0]) + str(r[1]) + " ";
  EXPECT_EQ(restores, "D0 I0 L0 L1 ");
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM msdb..backupmediafamily f JOIN msdb..backupset b ON b.media_set_id = "
                         "f.media_set_id WHERE b.database_name = 'bk_chain' AND f.device_type = 2 AND "
                         "f.physical_device_name = 'C:\\MSSQL7\\BACKUP\\chain.bak'"),
            4);
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM msdb..restorefile f JOIN msdb..restorehistory h ON "
                         "h.restore_history_id = f.restore_history_id WHERE h.destination_database_name = 'bk_copy' "
                         "AND f.destination_phys_name = 'C:\\MSSQL7\\DATA\\bk_copy.mdf'"),
            4);
}

TEST_F(Backups, BadInputGetsItsErrorAndDamagesNothing) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "bk_src");
  makeDatabase(db, "bk_other");
  ASSERT_TRUE(db.run("INSERT bk_src..t VALUES (1, 'source') INSERT bk_other..t VALUES (7, 'other')"));
  ASSERT_TRUE(db.run("BACKUP DATABASE bk_src TO DISK = N'C:\\MSSQL7\\BACKUP\\good.bak' WITH INIT"));
  // media that are not whole backups
  const std::string good = host("C:\\MSSQL7\\BACKUP\\good.bak");
  std::ofstream(host("C:\\MSSQL7\\BACKUP\\text.bak")) << "not a backup at all\n";
  fs::copy_file(good, host("C:\\MSSQL7\\BACKUP\\altered.bak"));
  {
    std::fstream f(host("C:\\MSSQL7\\BACKUP\\altered.bak"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(fs::file_size(good) / 2));
    f.put('\x5a');
  }
  fs::copy_file(good, host("C:\\MSSQL7\\BACKUP\\truncated.bak"));
  fs::resize_file(host("C:\\MSSQL7\\BACKUP\\truncated.bak"), fs::file_size(good) / 2);

  const std::string moveNew = " WITH MOVE N'bk_src_Data' TO N'C:\\MSSQL7\\DATA\\bk_new.mdf', "
                              "MOVE N'bk_src_Log' TO N'C:\\MSSQL7\\DATA\\bk_new.ldf'";
  const struct {
    std::string sql;
    std::vector<int> errors;
  } cases[] = {
      {"RESTORE HEADERONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\text.bak'", {3241, 3013}},
      {"RESTORE VERIFYONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\truncated.bak'", {3203, 3013}},
      {"RESTORE VERIFYONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\altered.bak'", {3189, 3013}},
      {"RESTORE FILELISTONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\good.bak' WITH FILE = 9", {3246, 3013}},
      {"RESTORE HEADERONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\missing.bak'", {3201, 3013}},
      // a different existing database without REPLACE
      {"RESTORE DATABASE bk_other FROM DISK = N'C:\\MSSQL7\\BACKUP\\good.bak'", {3154, 3013}},
      // a damaged set over an existing database, even WITH REPLACE
      {"RESTORE DATABASE bk_other FROM DISK = N'C:\\MSSQL7\\BACKUP\\altered.bak' WITH REPLACE, "
       "MOVE N'bk_src_Data' TO N'C:\\MSSQL7\\DATA\\bk_other_Data.MDF', "
       "MOVE N'bk_src_Log' TO N'C:\\MSSQL7\\DATA\\bk_other_Log.LDF'",
       {3189, 3013}},
      // a damaged set under a new name
      {"RESTORE DATABASE bk_new FROM DISK = N'C:\\MSSQL7\\BACKUP\\altered.bak'" + moveNew, {3189, 3013}},
      // MOVE outside the server's drives, or onto another database's file
      {"RESTORE DATABASE bk_new FROM DISK = N'C:\\MSSQL7\\BACKUP\\good.bak' WITH "
       "MOVE N'bk_src_Data' TO N'C:\\..\\..\\outside.mdf', MOVE N'bk_src_Log' TO N'C:\\MSSQL7\\DATA\\bk_new.ldf'",
       {5105, 3156, 3013}},
      {"RESTORE DATABASE bk_new FROM DISK = N'C:\\MSSQL7\\BACKUP\\good.bak' WITH "
       "MOVE N'bk_src_Data' TO N'C:\\MSSQL7\\DATA\\bk_other_Data.MDF', MOVE N'bk_src_Log' TO N'C:\\MSSQL7\\DATA\\bk_new.ldf'",
       {1834, 3156, 3013}},
      {"RESTORE DATABASE bk_new FROM DISK = N'C:\\MSSQL7\\BACKUP\\good.bak' WITH MOVE N'no_such_file' TO N'C:\\x.mdf'",
       {3234, 3013}},
      {"BACKUP DATABASE no_such_db TO DISK = N'C:\\MSSQL7\\BACKUP\\x.bak'", {911}},
      {"BACKUP DATABASE bk_src TO DISK = N'C:\\NO\\SUCH\\FOLDER\\x.bak'", {3201, 3013}},
      {"BACKUP DATABASE bk_src TO no_such_device", {3206, 3013}},
      {"BEGIN TRAN BACKUP DATABASE bk_src TO DISK = N'C:\\MSSQL7\\BACKUP\\x.bak' ROLLBACK", {3021, 3013}},
      {"BACKUP LOG Emporium TO DISK = N'C:\\MSSQL7\\BACKUP\\x.bak'", {4208, 3013}},
      {"BACKUP DATABASE bk_other TO DISK = N'C:\\MSSQL7\\BACKUP\\x.bak' WITH DIFFERENTIAL", {3035, 3013}},
      {"BACKUP LOG bk_other TO DISK = N'C:\\MSSQL7\\BACKUP\\x.bak'", {4214, 3013}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(errorsOf(db, c.sql), c.errors);
  }
  // the old database as it was; the new name left nothing behind
  EXPECT_EQ(ids(db, "bk_other..t"), "7 ");
  EXPECT_EQ(ids(db, "bk_src..t"), "1 ");
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'bk_new'"), 0);
  EXPECT_FALSE(fs::exists(host("C:\\MSSQL7\\DATA\\bk_new.mdf")));
  EXPECT_FALSE(fs::exists(host("C:\\MSSQL7\\DATA\\bk_new.ldf")));
  EXPECT_EQ(fs::file_size(good), fs::file_size(host("C:\\MSSQL7\\BACKUP\\truncated.bak")) * 2 +
                                     fs::file_size(good) % 2);
  // the good set restores where the bad ones failed
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_new FROM DISK = N'C:\\MSSQL7\\BACKUP\\good.bak'" + moveNew));
  EXPECT_EQ(ids(db, "bk_new..t"), "1 ");
}

TEST_F(Backups, QuotesAndBracketsInPathsAndNamesAreTakenAsTheyAre) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("CREATE DATABASE [bk]]odd's]"));
  ASSERT_TRUE(db.run("CREATE TABLE [bk]]odd's]..t (id int)"));
  ASSERT_TRUE(db.run("INSERT [bk]]odd's]..t VALUES (42)"));
  const std::string file = "DISK = N'C:\\MSSQL7\\BACKUP\\it''s [odd].bak'";
  ASSERT_TRUE(db.run("BACKUP DATABASE [bk]]odd's] TO " + file + " WITH INIT, NAME = N'o''brien [1]'"));
  EXPECT_TRUE(fs::exists(host("C:\\MSSQL7\\BACKUP\\it's [odd].bak")));
  const auto header = db.rows("RESTORE HEADERONLY FROM " + file);
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(str(header[0][0]), "o'brien [1]");
  EXPECT_EQ(str(header[0][9]), "bk]odd's");
  ASSERT_TRUE(db.run("INSERT [bk]]odd's]..t VALUES (43)"));
  ASSERT_TRUE(db.run("RESTORE DATABASE [bk]]odd's] FROM " + file));
  EXPECT_EQ(ids(db, "[bk]]odd's]..t"), "42 ");
}

TEST_F(Backups, NoskipRefusesToOverwriteUnexpiredSetsOrAnotherMediaName) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "bk_expiry");
  const std::string file = "bk_expiry TO DISK = N'C:\\MSSQL7\\BACKUP\\expiry.bak'";
  ASSERT_TRUE(db.run("BACKUP DATABASE " + file + " WITH INIT, RETAINDAYS = 5, MEDIANAME = N'weekly'"));
  EXPECT_EQ(errorsOf(db, "BACKUP DATABASE " + file + " WITH INIT, NOSKIP"), (std::vector<int>{4030, 3013}));
  EXPECT_EQ(errorsOf(db, "BACKUP DATABASE " + file + " WITH NOINIT, MEDIANAME = N'daily'"), (std::vector<int>{4031, 3013}));
  EXPECT_EQ(db.rows("RESTORE HEADERONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\expiry.bak'").size(), 1u);
  ASSERT_TRUE(db.run("BACKUP DATABASE " + file + " WITH NOINIT, MEDIANAME = N'weekly'"));
  EXPECT_EQ(db.rows("RESTORE HEADERONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\expiry.bak'").size(), 2u);
  ASSERT_TRUE(db.run("BACKUP DATABASE " + file + " WITH INIT, SKIP"));
  EXPECT_EQ(db.rows("RESTORE HEADERONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\expiry.bak'").size(), 1u);
}

// Another connection keeps writing, in transactions that each add a row
// and move a total, while the backup runs: the restored copy is one
// committed state (ids without gaps, the total equal to the rows).
TEST_F(Backups, ABackupTakenWhileAnotherConnectionWritesIsConsistent) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "bk_busy");
  ASSERT_TRUE(db.run("CREATE TABLE bk_busy..total (n int) INSERT bk_busy..total VALUES (0)"));
  ASSERT_TRUE(db.run("CREATE TABLE bk_busy..pad (id int IDENTITY, filler char(4000))"));
  ASSERT_TRUE(db.run("INSERT bk_busy..pad (filler) VALUES ('x')"));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(db.run("INSERT bk_busy..pad (filler) SELECT filler FROM bk_busy..pad"));
  std::atomic<bool> stop{false}, ended{false};
  std::atomic<int> written{0};
  std::string failure;
  std::thread writer([&] {
    Db w(server->port());
    w.run("USE bk_busy"); // a database is opened outside a transaction
    for (int id = 1; !stop && id < 100000; ++id) {
      if (!w.run("BEGIN TRAN INSERT bk_busy..t VALUES (" + std::to_string(id) +
                 ", 'w') UPDATE bk_busy..total SET n = n + 1 COMMIT TRAN")) {
        for (const auto &m : Db::takeMessages()) failure += std::to_string(m.number) + " " + m.text + "\n";
        break;
      }
      written = id;
    }
    ended = true;
  });
  while (written < 20 && !ended) std::this_thread::yield();
  if (ended) {
    writer.join();
    GTEST_FAIL() << "the writer stopped: " << failure;
  }
  const int before = written;
  const bool backedUp = db.run("BACKUP DATABASE bk_busy TO DISK = N'C:\\MSSQL7\\BACKUP\\busy.bak' WITH INIT");
  stop = true;
  writer.join();
  ASSERT_TRUE(backedUp);
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_busy_copy FROM DISK = N'C:\\MSSQL7\\BACKUP\\busy.bak' WITH "
                     "MOVE N'bk_busy_Data' TO N'C:\\MSSQL7\\DATA\\bk_busy_copy.mdf', "
                     "MOVE N'bk_busy_Log' TO N'C:\\MSSQL7\\DATA\\bk_busy_copy.ldf'"));
  const long long rows = db.scalarInt("SELECT COUNT(*) FROM bk_busy_copy..t");
  EXPECT_GE(rows, before);
  EXPECT_EQ(db.scalarInt("SELECT MAX(id) FROM bk_busy_copy..t"), rows);
  EXPECT_EQ(db.scalarInt("SELECT n FROM bk_busy_copy..total"), rows);
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM bk_busy_copy..pad"), 512);
}

TEST_F(Backups, DumpDevicesAndTheHistoryTheConsoleReads) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "bk_dev");
  ASSERT_TRUE(db.run("EXEC sp_addumpdevice 'disk', 'bk_device', 'C:\\MSSQL7\\BACKUP\\bk_device.bak'"));
  ASSERT_TRUE(db.run("BACKUP DATABASE bk_dev TO bk_device WITH INIT"));
  const auto header = db.rows("RESTORE HEADERONLY FROM bk_device");
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(db.rows("RESTORE LABELONLY FROM [bk_device]").size(), 1u);
  // the console's own question for the last backup media
  const auto last = db.rows(
      "use msdb select distinct f.device_type, f.physical_device_name, f.logical_device_name, b.database_name from "
      "backupmediafamily f, backupset b  where b.database_name = N'bk_dev' and b.backup_finish_date = (select "
      "MAX(backup_finish_date) from backupmediafamily INNER JOIN backupset ON "
      "backupmediafamily.media_set_id=backupset.media_set_id where backupset.database_name = N'bk_dev' and "
      "(backupmediafamily.device_type=2 or backupmediafamily.device_type=102)) and b.media_set_id = f.media_set_id");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0][0], std::string(1, char(102)));
  EXPECT_EQ(str(last[0][2]), "bk_device");
  ASSERT_TRUE(db.run("use master"));
  ASSERT_TRUE(db.run("RESTORE DATABASE bk_dev FROM bk_device"));
  ASSERT_TRUE(db.run("USE msdb EXEC sp_delete_backuphistory @oldest_date = '99991231' USE master"));
  for (const char *t : {"backupset", "backupmediaset", "backupmediafamily", "backupfile", "restorehistory",
                        "restorefile", "restorefilegroup"})
    EXPECT_EQ(db.scalarInt(std::string("SELECT COUNT(*) FROM msdb..") + t), 0) << t;
}

TEST_F(Backups, BackupOperatorsBackUpOwnersAndCreatorsRestore) {
  Db db(server->port());
  ASSERT_TRUE(db);
  makeDatabase(db, "bk_rights");
  for (const char *login : {"bk_operator", "bk_reader", "bk_creator"}) {
    ASSERT_TRUE(db.run(std::string("EXEC sp_addlogin '") + login + "', 'Pw.12345', 'bk_rights'"));
    ASSERT_TRUE(db.run(std::string("USE bk_rights EXEC sp_grantdbaccess '") + login + "' USE master"));
  }
  ASSERT_TRUE(db.run("USE bk_rights EXEC sp_addrolemember 'db_backupoperator', 'bk_operator' USE master"));
  ASSERT_TRUE(db.run("EXEC sp_addsrvrolemember 'bk_creator', 'dbcreator'"));
  const std::string file = " DISK = N'C:\\MSSQL7\\BACKUP\\rights.bak'";
  const std::string move = " WITH MOVE N'bk_rights_Data' TO N'C:\\MSSQL7\\DATA\\bk_made.mdf', "
                           "MOVE N'bk_rights_Log' TO N'C:\\MSSQL7\\DATA\\bk_made.ldf'";
  Db op(server->port(), "Pw.12345", "bk_operator");
  Db reader(server->port(), "Pw.12345", "bk_reader");
  Db creator(server->port(), "Pw.12345", "bk_creator");
  ASSERT_TRUE(op && reader && creator);
  EXPECT_EQ(errorsOf(reader, "BACKUP DATABASE bk_rights TO" + file), std::vector<int>{262});
  EXPECT_TRUE(errorsOf(op, "BACKUP DATABASE bk_rights TO" + file + " WITH INIT").empty());
  EXPECT_EQ(errorsOf(op, "RESTORE DATABASE bk_rights FROM" + file), (std::vector<int>{3110, 3013}));
  EXPECT_EQ(errorsOf(reader, "RESTORE HEADERONLY FROM" + file), std::vector<int>{262});
  EXPECT_EQ(op.rows("RESTORE HEADERONLY FROM" + file).size(), 1u);
  EXPECT_TRUE(errorsOf(creator, "RESTORE DATABASE bk_made FROM" + file + move).empty());
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'bk_made'"), 1);
}

// FreeTDS's command-line client sees the same sets, messages and errors.
TEST_F(Backups, TsqlGetsTheSameAnswers) {
  {
    Db db(server->port());
    ASSERT_TRUE(db);
    makeDatabase(db, "bk_tsql");
  }
  const fs::path in = dir->path / "backup.in", out = dir->path / "backup.out";
  std::ofstream(in) << "BACKUP DATABASE bk_tsql TO DISK = N'C:\\MSSQL7\\BACKUP\\tsql.bak' WITH INIT, NAME = N'tsql full', STATS = 50\n"
                       "go\n"
                       "BACKUP DATABASE bk_tsql TO DISK = N'C:\\MSSQL7\\BACKUP\\tsql.bak' WITH DIFFERENTIAL, NAME = N'tsql diff'\n"
                       "go\n"
                       "RESTORE HEADERONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\tsql.bak'\n"
                       "go\n"
                       "RESTORE VERIFYONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\tsql.bak'\n"
                       "go\n"
                       "RESTORE FILELISTONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\tsql.bak' WITH FILE = 2\n"
                       "go\n"
                       "RESTORE LABELONLY FROM DISK = N'C:\\MSSQL7\\BACKUP\\nothing-here.bak'\n"
                       "go\n"
                       "exit\n";
  const std::string cmd = "env TDSVER=7.0 LANG=C.UTF-8 tsql -H 127.0.0.1 -p " + std::to_string(server->port()) +
                          " -U sa -P '" + kSaPassword + "' < " + in.string() + " > " + out.string() + " 2>&1";
  std::system(cmd.c_str());
  std::stringstream s;
  s << std::ifstream(out).rdbuf();
  const std::string text = s.str();
  for (const char *expected :
       {"50 percent backed up.", "100 percent backed up.", "Processed ", "BACKUP DATABASE successfully processed ",
        "tsql full\tNULL\t1\tNULL\t0\t1\t2\tsa", "tsql diff\tNULL\t5\tNULL\t0\t2\t2\tsa", "The backup set is valid.",
        "bk_tsql_Data\tC:\\MSSQL7\\DATA\\bk_tsql_Data.MDF\tD\tPRIMARY", "Msg 3201", "RESTORE LABELONLY is terminating abnormally."})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

} // namespace
