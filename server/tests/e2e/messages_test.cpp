// master..sysmessages as a client reads it: a row for each message the
// server raises, with SQL Server 7's severity and error-log flag.
#include "E2eServer.h"

namespace {

using namespace e2e;

class Messages : public SuiteServer {};

// severity * 1000 + dlevel of a message, -1 when sysmessages lacks it
long long levels(Db &db, int number) {
  return db.scalarInt("select severity * 1000 + dlevel from master..sysmessages where msglangid = 1033 and error = " +
                      std::to_string(number));
}

TEST_F(Messages, ListedWithSqlServerSeverityAndLogFlag) {
  Db db(server->port());
  ASSERT_TRUE(db);
  struct Listed {
    int number, severity, dlevel;
  };
  const Listed cases[] = {
      // parsing and names
      {102, 15, 0}, {131, 15, 0}, {156, 15, 0}, {207, 16, 0}, {208, 16, 0}, {2715, 16, 0}, {2812, 16, 0},
      // values and constraints
      {245, 16, 0}, {515, 16, 0}, {547, 16, 0}, {2601, 14, 0}, {2627, 14, 0}, {3604, 10, 0}, {8134, 16, 0},
      {8152, 16, 0},
      // databases, files, backup and restore
      {911, 16, 0}, {942, 14, 0}, {3101, 16, 0}, {3013, 16, 0}, {3201, 16, 0}, {3014, 10, 0}, {4035, 10, 0},
      {5170, 16, 0}, {3708, 16, 0}, {823, 24, 128},
      // rights, logins and the session
      {229, 14, 0}, {262, 14, 0}, {916, 14, 0}, {4060, 11, 0}, {5701, 10, 0}, {5703, 10, 0}, {1204, 19, 128},
      {18452, 14, 128}, {18456, 14, 128},
      // system procedures, DBCC, the Agent, extended procedures
      {15007, 16, 0}, {15101, 16, 0}, {15102, 16, 0}, {15103, 16, 0}, {15247, 16, 0}, {15457, 0, 128},
      {2528, 10, 0}, {8928, 16, 0}, {14262, 16, 0}, {22022, 16, 0}, {22027, 15, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(levels(db, c.number), c.severity * 1000LL + c.dlevel) << "message " << c.number;
  // one row each, and the number users' messages start at left to them
  EXPECT_EQ(db.scalarInt("select count(*) from (select error from master..sysmessages where msglangid = 1033 "
                         "group by error having count(*) > 1) d"),
            0);
  EXPECT_EQ(db.scalarInt("select count(*) from master..sysmessages where error >= 50000"), 0);
}

// What a batch raises is in sysmessages, at the severity it was sent with
// (informational messages go out at 0, as SQL Server sends them).
TEST_F(Messages, WhatTheServerSendsIsListedAtItsSeverity) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const char *batches[] = {
      "select * from no_such_table",
      "select no_such_column from sysobjects",
      "create table #k (a int primary key) insert #k values (1) insert #k values (1)",
      "create table #c (a int check (a > 0)) insert #c values (-1)",
      "select convert(int, 'abc')",
      "select 1 / 0",
      "commit tran",
      "exec no_such_procedure",
      "exec sp_droplogin 'no_such_login'",
      "dbcc checkdb ('no_such_database')",
      "backup database master to disk = 'Z:\\nowhere\\m.bak'",
      "exec msdb.dbo.sp_start_job @job_name = 'no such job'",
      "fetch next from no_such_cursor",
      "declare @v varchar(8001)",
      "create table #o (a varchar(8001))",
      "exec sp_executesql N'set @p = 1', N'@p int output', @p = 1 output",
      "use tempdb create table bd (t timestamp) exec('create default bd_zero as 0') "
      "exec sp_bindefault 'bd_zero', 'bd.t' drop table bd drop default bd_zero",
  };
  for (const char *batch : batches) {
    Db::takeMessages();
    db.run(batch);
    const auto sent = Db::takeMessages();
    bool raised = false;
    for (const Msg &m : sent) {
      if (m.number == 0 || m.number >= 50000) continue;
      if (m.severity <= 10) {
        EXPECT_GE(levels(db, m.number), 0) << batch << ": message " << m.number << " " << m.text;
        continue;
      }
      raised = true;
      EXPECT_EQ(levels(db, m.number) / 1000, m.severity) << batch << ": message " << m.number << " " << m.text;
    }
    EXPECT_TRUE(raised) << batch;
  }
}

} // namespace
