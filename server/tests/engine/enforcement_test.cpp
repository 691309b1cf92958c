/*
 * Plays several sessions against one engine and checks that what one does or is allowed limits the
 * others. A test usually prepares data, tries a statement and compares the first error number,
 * where 0 means that it passed, then reads the tables to see that a refused statement changed
 * nothing. Locks, blocking and option bits are read back from the system tables in master. The
 * steps inside a test build on each other: open transactions, the current database of a session
 * and rows added earlier all carry over to later checks.
 */
#include "EngineFixture.h"

#include <chrono>
#include <thread>

using namespace septima::srv;
using namespace septima::srv::test;

// Keeps no session of its own: each test opens the ones it needs, because the login, the starting
// database and the moment a session ends are part of what is tested.
class Enforcement : public EngineTest {
protected:
  // Waits (for a while) until the query gives the expected first value.
  static bool eventually(Session &s, const std::string &sql, const std::string &want) {
    // 500 tries with 10 ms between them give at least five seconds before giving up. Polling is
    // needed because nothing signals that another thread's statement has started to wait.
    for (int i = 0; i < 500; ++i) {
      if (scalar(s, sql) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(Enforcement, WriteLocksLastUntilCommitAndWaitersShowWhoBlocksThem) {
  auto a = connect("Emporium");
  auto b = connect("Emporium");
  // A third session does the looking, so the main thread can go on asking while b is stuck in its
  // UPDATE.
  auto watch = connect("master");
  ASSERT_TRUE(a && b && watch);
  rows(*a, "CREATE TABLE LockT (id int NOT NULL PRIMARY KEY, v int NULL) INSERT LockT VALUES (1, 1)");
  const std::string sa = std::to_string(a->spid()), sb = std::to_string(b->spid());
  // Counts the table locks held by a; 0 means it has let go of all of them. The same query is
  // reused after each way of ending a statement or transaction.
  const std::string mine = "SELECT count(*) FROM master..syslockinfo WHERE rsc_type = 5 AND req_spid = " + sa;

  // outside a transaction the statement's lock is gone when it ends
  rows(*a, "UPDATE LockT SET v = 5 WHERE id = 1");
  EXPECT_EQ(scalar(*watch, mine), "0");

  // The transaction stays open after this batch, and the checks down to the COMMIT depend on its
  // lock.
  rows(*a, "BEGIN TRAN UPDATE LockT SET v = 2 WHERE id = 1");
  // The transaction id differs from run to run, so CASE reduces it to 1 for present and 0 for
  // absent.
  auto held = rows(*watch, "SELECT rsc_objid, req_mode, req_status, CASE WHEN req_transactionID > 0 THEN 1 ELSE 0 END "
                           "FROM master..syslockinfo WHERE rsc_type = 5 AND req_spid = " + sa);
  auto objid = scalar(*a, "SELECT OBJECT_ID('LockT')");
  // One UPDATE must show as one table lock. The size is asserted first because held[0] is read
  // next.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0], (std::vector<std::string>{objid, "5", "1", "1"}));
  // the shared database lock, and the transaction count
  EXPECT_EQ(scalar(*watch, "SELECT req_mode FROM master..syslockinfo WHERE rsc_type = 2 AND req_spid = " + sa +
                              " AND rsc_dbid = DB_ID('Emporium')"),
            "3");
  EXPECT_EQ(scalar(*watch, "SELECT open_tran FROM master..sysprocesses WHERE spid = " + sa), "1");

  CaptureSink waited;
  // The UPDATE does not return until a commits, so it needs its own thread. Until the join, b and
  // waited belong to that thread and the main thread must not touch them.
  std::thread writer([&] { waited = run(*b, "UPDATE LockT SET v = 3 WHERE id = 1"); });
  EXPECT_TRUE(eventually(*watch, "SELECT blocked FROM master..sysprocesses WHERE spid = " + sb, sa));
  // The waiter's request is listed too, with status 3, where the holder's granted lock above has
  // status 1.
  EXPECT_EQ(scalar(*watch, "SELECT req_status FROM master..syslockinfo WHERE rsc_type = 5 AND req_spid = " + sb), "3");
  // sp_lock reads the same table
  auto lockList = run(*watch, "EXEC sp_lock");
  ASSERT_FALSE(lockList.sets.empty());
  // The row sought has b's session id in the first column and a status in the eighth that begins
  // with WAIT; rfind with position 0 tests just the beginning, so padding after the word does not
  // matter.
  bool sawWait = false;
  for (auto &r : lockList.sets[0].rows)
    if (text(r[0]) == sb && text(r[7]).rfind("WAIT", 0) == 0) sawWait = true;
  EXPECT_TRUE(sawWait);

  // The commit must come before the join. The other way round the writer would wait for a lock
  // that is never released, and the join for the writer.
  rows(*a, "COMMIT");
  writer.join();
  EXPECT_TRUE(waited.errors().empty()) << waited.errorText();
  EXPECT_EQ(scalar(*watch, mine), "0");
  EXPECT_EQ(scalar(*watch, "SELECT blocked FROM master..sysprocesses WHERE spid = " + sb), "0");
  // The waiting UPDATE ran after a's own: a wrote 2, then b wrote 3.
  EXPECT_EQ(scalar(*a, "SELECT v FROM LockT"), "3");

  // a rollback lets go too
  rows(*a, "BEGIN TRAN DELETE LockT ROLLBACK");
  EXPECT_EQ(scalar(*watch, mine), "0");

  // reads keep their shared lock to the end only under REPEATABLE READ or SERIALIZABLE
  rows(*a, "BEGIN TRAN SELECT * FROM LockT");
  // The transaction is still open here, yet the lock is gone: at the default level a read gives it
  // up when the statement ends.
  EXPECT_EQ(scalar(*watch, mine), "0");
  // COMMIT first ends the transaction left open above, so the new level starts with a fresh one.
  // The read lock now stays, in mode 3 where a write has 5.
  rows(*a, "COMMIT SET TRANSACTION ISOLATION LEVEL REPEATABLE READ BEGIN TRAN SELECT * FROM LockT");
  EXPECT_EQ(scalar(*watch, "SELECT req_mode FROM master..syslockinfo WHERE rsc_type = 5 AND req_spid = " + sa), "3");
  // The level belongs to the session and outlives the transaction, so it is set back for the steps
  // that follow.
  rows(*a, "COMMIT SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
  EXPECT_EQ(scalar(*watch, mine), "0");

  // a table made in a transaction is locked until it ends
  auto made = rows(*a, "BEGIN TRAN CREATE TABLE LockNew (a int NULL) SELECT OBJECT_ID('LockNew')");
  // The id is fetched inside the transaction because the ROLLBACK below takes the table away.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(scalar(*watch, "SELECT req_mode FROM master..syslockinfo WHERE rsc_type = 5 AND req_spid = " + sa +
                              " AND rsc_objid = " + made[0][0]),
            "5");
  rows(*a, "ROLLBACK");
  EXPECT_EQ(scalar(*watch, mine), "0");
}

// Sets one database option after another, tries it from sessions inside and outside, and clears it
// again, since each section needs the database open to start from.
TEST_F(Enforcement, DatabaseOptionsRefuseWhatTheyShould) {
  auto sa = connect("master");
  // The login's default database is master, so it can still connect while OptDb turns it away.
  auto setup = run(*sa, "CREATE DATABASE OptDb\n"
                        "EXEC sp_addlogin 'optuser', 'Pw1', 'master'\n");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  // USE leaves sa inside OptDb, which lets later statements name OptT alone and makes sa count as
  // a user of the database.
  setup = run(*sa, "USE OptDb EXEC sp_grantdbaccess 'optuser' CREATE TABLE OptT (a int NULL) INSERT OptT VALUES (1)");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  // CREATE PROC has to be first in its batch, so it cannot join the setup above. The offline
  // section calls it.
  rows(*sa, "CREATE PROC OptProc AS SELECT 2");

  // read only: reads go on, every write is refused, also to a session that wrote before
  auto other = connect("master");
  // This write succeeds before the option is set, so the refusal below shows that the option is
  // looked at for each write and not just on a session's first.
  rows(*other, "UPDATE OptDb..OptT SET a = a");
  rows(*sa, "EXEC sp_dboption 'OptDb', 'read only', 'true'");
  EXPECT_EQ(firstError(run(*other, "UPDATE OptDb..OptT SET a = a")), 3906);
  EXPECT_EQ(scalar(*sa, "SELECT status & 1024 FROM master..sysdatabases WHERE name = 'OptDb'"), "1024");
  EXPECT_EQ(scalar(*sa, "SELECT count(*) FROM OptT"), "1");
  for (const char *w : {"INSERT OptT VALUES (2)", "UPDATE OptT SET a = 3", "DELETE OptT", "CREATE TABLE OptT2 (a int NULL)",
                        "DROP TABLE OptT"})
    EXPECT_EQ(firstError(run(*sa, w)), 3906) << w;
  // The row with a = 1 is still there, so neither the UPDATE nor the DELETE took effect before
  // being refused.
  EXPECT_EQ(scalar(*sa, "SELECT count(*) FROM OptT WHERE a = 1"), "1");
  rows(*sa, "EXEC sp_dboption 'OptDb', 'read only', 'false'");
  rows(*sa, "INSERT OptT VALUES (2)");
  rows(*other, "UPDATE OptDb..OptT SET a = a");
  other.reset();

  // dbo use only: the owner (sa) goes in, others are refused
  auto user = connect("master", "optuser", "Pw1");
  ASSERT_TRUE(user);
  rows(*sa, "EXEC sp_dboption 'OptDb', 'dbo use only', 'true'");
  EXPECT_EQ(firstError(run(*user, "USE OptDb")), 952);
  LoginRequest direct;
  direct.user = "optuser";
  direct.password = "Pw1";
  direct.database = "OptDb";
  // Logging in straight to the closed database must fail as a whole. The engine is called directly
  // because the test needs the error, not just a session: no session comes back, and the error is
  // the same 952 that USE gives.
  auto refused = engine_->login(direct);
  EXPECT_FALSE(refused.session);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->number, 952);
  rows(*sa, "EXEC sp_dboption 'OptDb', 'dbo use only', 'false'");
  // This also leaves optuser inside OptDb, which the next check needs: with sa and optuser both
  // there, single user is refused with 5070.
  EXPECT_EQ(firstError(run(*user, "USE OptDb")), 0);

  // single user: not while someone else is inside, and then one user only
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_dboption 'OptDb', 'single user', 'true'")), 5070);
  // With optuser back in master, sa is alone in the database and the option can be set.
  rows(*user, "USE master");
  rows(*sa, "EXEC sp_dboption 'OptDb', 'single user', 'true'");
  EXPECT_EQ(firstError(run(*user, "USE OptDb")), 924);
  auto sa2 = connect("master");
  // A second session of the same login is refused as well, so the limit counts sessions and not
  // logins.
  EXPECT_EQ(firstError(run(*sa2, "USE OptDb")), 924);
  rows(*sa, "EXEC sp_dboption 'OptDb', 'single user', 'false'");
  EXPECT_EQ(firstError(run(*sa2, "USE OptDb")), 0);

  // offline: nobody goes in, not even sa; back online it opens again
  rows(*sa, "USE master");
  // Both sa sessions step out first, so nobody is inside when the database goes offline.
  rows(*sa2, "USE master");
  rows(*sa, "EXEC sp_dboption 'OptDb', 'offline', 'true'");
  EXPECT_EQ(firstError(run(*sa2, "USE OptDb")), 942);
  EXPECT_EQ(firstError(run(*user, "USE OptDb")), 942);
  // nor do names that point into it, from a session open before or after
  auto late = connect("master");
  // sa2 was open before the option was set and late came after; each tries all eight statements
  // from master. The three-part names must meet the same 942 as USE, for reads, joins, writes and
  // procedure calls alike.
  for (Session *who : {sa2.get(), late.get()})
    for (const char *r : {"SELECT * FROM OptDb..OptT", "SELECT count(*) FROM OptDb.dbo.sysobjects",
                          "SELECT * FROM master..sysdatabases d JOIN OptDb..OptT t ON t.a = d.dbid",
                          "INSERT OptDb..OptT VALUES (9)", "UPDATE OptDb..OptT SET a = 4", "DELETE OptDb.dbo.OptT",
                          "EXEC OptDb..sp_help 'OptT'", "EXEC OptDb.dbo.OptProc"})
      EXPECT_EQ(firstError(run(*who, r)), 942) << r;
  rows(*sa, "EXEC sp_dboption 'OptDb', 'offline', 'false'");
  EXPECT_EQ(firstError(run(*sa2, "USE OptDb")), 0);
  // One row with a = 1 shows that the refused INSERT, UPDATE and DELETE left the data as it was.
  EXPECT_EQ(scalar(*late, "SELECT count(*) FROM OptDb..OptT WHERE a = 1"), "1");
  EXPECT_EQ(scalar(*late, "EXEC OptDb.dbo.OptProc"), "2");
}

// Follows one plain login through the sources of a right: none, a direct grant, a role's grant
// against a deny, a fixed role, and REFERENCES on one table. Its session stays open throughout, so
// each change by sa must count from the next statement on.
TEST_F(Enforcement, StatementPermissionsAndReferences) {
  auto sa = connect("Emporium");
  auto setup = run(*sa, "EXEC sp_addlogin 'ddluser', 'Pw1', 'Emporium'\n"
                        "EXEC sp_grantdbaccess 'ddluser'\n"
                        "EXEC sp_addrole 'DdlRole'\n"
                        "EXEC sp_addrolemember 'DdlRole', 'ddluser'\n"
                        "CREATE TABLE RefParent (id int NOT NULL PRIMARY KEY)\n");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  auto u = connect("Emporium", "ddluser", "Pw1");
  ASSERT_TRUE(u);

  struct Case {
    const char *sql;
    int error;
  };
  // Nothing has been granted yet to ddluser or to its role, so each kind of CREATE must give 262.
  const Case refused[] = {
      {"CREATE TABLE UTab (a int NULL)", 262},
      {"CREATE VIEW UView AS SELECT 1 AS x", 262},
      {"CREATE PROCEDURE UProc AS SELECT 1", 262},
      {"CREATE DEFAULT UDef AS 0", 262},
      {"CREATE RULE URule AS @x > 0", 262},
      {"CREATE DATABASE UDb", 262},
  };
  for (auto &c : refused) {
    auto r = run(*u, c.sql);
    EXPECT_EQ(firstError(r), c.error) << c.sql;
    // The guard keeps messages[0] from being read when there is none; the number check above
    // already fails in that case.
    if (!r.messages.empty()) EXPECT_NE(r.messages[0].text.find("permission denied"), std::string::npos) << c.sql;
  }
  // A refused CREATE must leave no entry behind either, or the same names could not be used below.
  EXPECT_EQ(scalar(*sa, "SELECT count(*) FROM sysobjects WHERE name IN ('UTab', 'UView', 'UProc', 'UDef', 'URule')"), "0");

  rows(*sa, "GRANT CREATE TABLE, CREATE VIEW TO ddluser");
  EXPECT_EQ(firstError(run(*u, "CREATE TABLE UTab (a int NULL)")), 0);
  EXPECT_EQ(firstError(run(*u, "CREATE VIEW UView AS SELECT 1 AS x")), 0);
  EXPECT_EQ(scalar(*sa, "SELECT count(*) FROM sysobjects WHERE name IN ('UTab', 'UView')"), "2");

  // a grant through a role does not beat a deny to the user
  rows(*sa, "GRANT CREATE PROCEDURE TO DdlRole DENY CREATE PROCEDURE TO ddluser");
  // The role grants and the user is denied, and the deny wins.
  EXPECT_EQ(firstError(run(*u, "CREATE PROCEDURE UProc AS SELECT 1")), 262);
  // REVOKE removes the user's deny and leaves the role's grant, so the same statement now passes.
  rows(*sa, "REVOKE CREATE PROCEDURE FROM ddluser");
  EXPECT_EQ(firstError(run(*u, "CREATE PROCEDURE UProc AS SELECT 1")), 0);

  // db_ddladmin may create without a grant
  rows(*sa, "EXEC sp_addrolemember 'db_ddladmin', 'ddluser'");
  // The same statement gave 262 above; membership alone makes the difference.
  EXPECT_EQ(firstError(run(*u, "CREATE DEFAULT UDef AS 0")), 0);
  // Membership is taken away again so that the foreign key checks rest on explicit grants alone.
  rows(*sa, "EXEC sp_droprolemember 'db_ddladmin', 'ddluser'");

  // a foreign key to another owner's table needs REFERENCES on it
  auto noRef = run(*u, "CREATE TABLE UChild (pid int NULL REFERENCES dbo.RefParent (id))");
  // The user may create tables since the grant above, so the missing right is on the parent table:
  // 229 for an object, not 262 for a statement.
  EXPECT_EQ(firstError(noRef), 229);
  EXPECT_NE(noRef.errorText().find("REFERENCES"), std::string::npos);
  // Adding the key later to the user's own table must need the same right, or ALTER would be a way
  // round the check in CREATE.
  EXPECT_EQ(firstError(run(*u, "ALTER TABLE UTab ADD CONSTRAINT FK_UTab FOREIGN KEY (a) REFERENCES dbo.RefParent (id)")), 229);
  rows(*sa, "GRANT REFERENCES ON RefParent TO ddluser");
  // The same name can be used because the refused CREATE left no table.
  EXPECT_EQ(firstError(run(*u, "CREATE TABLE UChild (pid int NULL REFERENCES dbo.RefParent (id))")), 0);
  EXPECT_EQ(firstError(run(*u, "ALTER TABLE UTab ADD CONSTRAINT FK_UTab FOREIGN KEY (a) REFERENCES dbo.RefParent (id)")), 0);
}

TEST_F(Enforcement, GlobalTemporaryTablesAreSharedUntilTheirMakerEnds) {
  auto maker = connect("Emporium");
  // The second session starts in another database, so ##Shared has to be found without a database
  // name.
  auto other = connect("master");
  ASSERT_TRUE(maker && other);
  rows(*maker, "CREATE TABLE ##Shared (a int NULL) INSERT ##Shared VALUES (7) CREATE TABLE #Own (a int NULL)");
  EXPECT_EQ(scalar(*other, "SELECT a FROM ##Shared"), "7");
  EXPECT_NE(scalar(*other, "SELECT OBJECT_ID('tempdb..##Shared')"), "NULL");
  rows(*other, "INSERT ##Shared VALUES (8)");
  EXPECT_EQ(scalar(*maker, "SELECT count(*) FROM ##Shared"), "2");
  // a local one stays with its session
  EXPECT_EQ(firstError(run(*other, "SELECT * FROM #Own")), 208);
  // The name is taken for all sessions, even when the columns differ.
  EXPECT_EQ(firstError(run(*other, "CREATE TABLE ##Shared (b int NULL)")), 2714);
  // Destroying the session ends it, and the table goes with it. That other has read and written
  // the table does not keep it alive.
  maker.reset();
  EXPECT_EQ(firstError(run(*other, "SELECT * FROM ##Shared")), 208);
  EXPECT_EQ(scalar(*other, "SELECT OBJECT_ID('tempdb..##Shared')"), "NULL");
  // the name is free again
  EXPECT_EQ(firstError(run(*other, "CREATE TABLE ##Shared (b int NULL) DROP TABLE ##Shared")), 0);
}

// Shows which changes a view lets through to its base tables. Each accepted change is read back
// from the base table, because a row can change or leave the view at the same time.
TEST_F(Enforcement, ChangesThroughViews) {
  auto s = connect("Emporium");
  auto setup = run(*s, "CREATE TABLE VDept (did int NOT NULL PRIMARY KEY, dname varchar(20) NULL)\n"
                       "CREATE TABLE VEmp (eid int NOT NULL PRIMARY KEY, ename varchar(20) NULL, did int NULL, pay int NULL)\n"
                       "INSERT VDept VALUES (1, 'Sales') INSERT VDept VALUES (2, 'Stock')\n"
                       "INSERT VEmp VALUES (10, 'Ann', 1, 100) INSERT VEmp VALUES (11, 'Bob', 2, 200)");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  // Each view needs its own batch. This one joins two tables, the next keeps its rows in with
  // CHECK OPTION, VCheap has no such option, and the last has both a join and the option.
  rows(*s, "CREATE VIEW VEmpDept AS SELECT e.eid, e.ename, e.pay, d.did, d.dname FROM VEmp e JOIN VDept d ON d.did = e.did");
  rows(*s, "CREATE VIEW VRich AS SELECT eid, ename, pay FROM VEmp WHERE pay >= 150 WITH CHECK OPTION");
  rows(*s, "CREATE VIEW VCheap AS SELECT eid, ename, pay FROM VEmp WHERE pay < 150");
  rows(*s, "CREATE VIEW VSalesOnly AS SELECT e.eid, e.pay, d.dname FROM VEmp e, VDept d WHERE d.did = e.did AND d.dname = 'Sales' "
           "WITH CHECK OPTION");

  // one base table per statement through a join view
  EXPECT_EQ(firstError(run(*s, "UPDATE VEmpDept SET pay = pay + 1 WHERE dname = 'Sales'")), 0);
  EXPECT_EQ(scalar(*s, "SELECT pay FROM VEmp WHERE eid = 10"), "101");
  // The columns in SET decide which table is written, not those in WHERE: Bob is found in VEmp,
  // but the name changes in VDept. Department 1 must stay as it is.
  EXPECT_EQ(firstError(run(*s, "UPDATE VEmpDept SET dname = 'Shop' WHERE ename = 'Bob'")), 0);
  EXPECT_EQ(scalar(*s, "SELECT dname FROM VDept WHERE did = 2"), "Shop");
  EXPECT_EQ(scalar(*s, "SELECT dname FROM VDept WHERE did = 1"), "Sales");
  // All the named columns belong to VEmp, so the insert is allowed. Its did stays NULL, so the
  // inner join does not show the row and it is looked up in VEmp.
  EXPECT_EQ(firstError(run(*s, "INSERT VEmpDept (eid, ename, pay) VALUES (12, 'Cy', 50)")), 0);
  EXPECT_EQ(scalar(*s, "SELECT ename FROM VEmp WHERE eid = 12"), "Cy");
  struct Case {
    const char *sql;
    int error;
  };
  // The first three would change both tables at once; a DELETE names no columns, so no single
  // table can be picked. In the last three the row would fall out of the view: pay 10 and 20 are
  // below 150, and 'Gone' is not 'Sales'.
  const Case refused[] = {
      {"UPDATE VEmpDept SET pay = 1, dname = 'x' WHERE eid = 10", 4405},
      {"INSERT VEmpDept (eid, did, dname) VALUES (13, 3, 'x')", 4405},
      {"DELETE VEmpDept WHERE eid = 10", 4405},
      // WITH CHECK OPTION: rows must stay visible through the view
      {"UPDATE VRich SET pay = 10 WHERE eid = 11", 550},
      {"INSERT VRich VALUES (14, 'Dee', 20)", 550},
      {"UPDATE VSalesOnly SET dname = 'Gone' WHERE eid = 10", 550},
  };
  for (auto &c : refused) EXPECT_EQ(firstError(run(*s, c.sql)), c.error) << c.sql;
  // Ann, Bob and Cy: no refused INSERT or DELETE left a trace.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM VEmp"), "3");
  EXPECT_EQ(scalar(*s, "SELECT pay FROM VEmp WHERE eid = 11"), "200");
  EXPECT_EQ(scalar(*s, "SELECT dname FROM VDept WHERE did = 1"), "Sales");
  // changes that stay inside pass; a view without the option lets rows go
  EXPECT_EQ(firstError(run(*s, "UPDATE VRich SET pay = 300 WHERE eid = 11 INSERT VRich VALUES (15, 'Eve', 500)")), 0);
  // Bob with 300 and Eve with 500; Ann has 101 and Cy 50, both below the limit.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM VRich"), "2");
  EXPECT_EQ(firstError(run(*s, "UPDATE VSalesOnly SET pay = pay + 10 WHERE eid = 10")), 0);
  // 100 + 1 from the first update + 10 = 111. The pay is not part of that view's condition, so
  // CHECK OPTION has nothing against it.
  EXPECT_EQ(scalar(*s, "SELECT pay FROM VEmp WHERE eid = 10"), "111");
  EXPECT_EQ(firstError(run(*s, "UPDATE VCheap SET pay = 999 WHERE eid = 10")), 0);
  // 999 puts Ann outside VCheap's limit of 150, which is allowed there.
  EXPECT_EQ(scalar(*s, "SELECT pay FROM VEmp WHERE eid = 10"), "999");
}

// Switches constraints off and on and counts rows to show that a switch acts on later changes,
// never on rows already stored. Rows 2 and 3, let in while the constraints are off, stay to the
// end and make the later counts meaningful.
TEST_F(Enforcement, ConstraintsTurnedOffAreNotEnforcedUntilTurnedOn) {
  auto s = connect("Emporium");
  auto setup = run(*s, "CREATE TABLE NcParent (id int NOT NULL PRIMARY KEY)\n"
                       "INSERT NcParent VALUES (1)\n"
                       "CREATE TABLE NcChild (id int NOT NULL PRIMARY KEY, pid int NULL, qty int NULL,\n"
                       "  CONSTRAINT CK_NcQty CHECK (qty > 0), CONSTRAINT FK_NcParent FOREIGN KEY (pid) REFERENCES NcParent (id))\n"
                       "INSERT NcChild VALUES (1, 1, 5)");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  // Each bad row breaks one rule: here the parent exists and the quantity is wrong, in the next
  // line it is the reverse. So each 547 can be put down to one constraint.
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (2, 1, -1)")), 547);
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (3, 9, 1)")), 547);

  rows(*s, "ALTER TABLE NcChild NOCHECK CONSTRAINT CK_NcQty");
  // The switched-off state is visible as bit 2048 in the constraint's own row of sysobjects.
  EXPECT_EQ(scalar(*s, "SELECT status & 2048 FROM sysobjects WHERE name = 'CK_NcQty'"), "2048");
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (2, 1, -1)")), 0);
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (3, 9, 1)")), 547); // the foreign key is still on
  rows(*s, "ALTER TABLE NcChild NOCHECK CONSTRAINT ALL");
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (3, 9, 1)")), 0);

  // on again: the rows already there stay, new ones are checked
  rows(*s, "ALTER TABLE NcChild CHECK CONSTRAINT ALL");
  // Rows 1, 2 and 3. Turning the constraints on neither removes nor refuses the two that break
  // them.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM NcChild"), "3");
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (4, 1, -4)")), 547);
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (5, 8, 4)")), 547);
  // An UPDATE is checked as well, not just an INSERT.
  EXPECT_EQ(firstError(run(*s, "UPDATE NcChild SET qty = -9 WHERE id = 1")), 547);
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (6, 1, 6)")), 0);
  // in a transaction the switch rolls back with it
  rows(*s, "BEGIN TRAN ALTER TABLE NcChild NOCHECK CONSTRAINT CK_NcQty ROLLBACK");
  // Had the ROLLBACK left the check off, this row would have been accepted, as its parent exists.
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild VALUES (7, 1, -7)")), 547);

  // a later rebuild keeps the old rows and the constraints; new constraints check the rows
  EXPECT_EQ(firstError(run(*s, "ALTER TABLE NcChild ADD note varchar(10) NULL")), 0);
  // Rows 1, 2, 3 and 6. Adding a column must carry over rows that break the constraints, so the
  // rebuild may not check them again.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM NcChild"), "4");
  // The columns are named because the table now has a fourth one, note.
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild (id, pid, qty) VALUES (8, 9, 1)")), 547);
  EXPECT_EQ(firstError(run(*s, "INSERT NcChild (id, pid, qty) VALUES (8, 1, -1)")), 547);
  // Row 6 breaks id < 5, so the new constraint is refused, and no entry for it may remain.
  EXPECT_EQ(firstError(run(*s, "ALTER TABLE NcChild ADD CONSTRAINT CK_NcId CHECK (id < 5)")), 547);
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysobjects WHERE name = 'CK_NcId'"), "0");

  // WITH NOCHECK ADD leaves the rows already there alone
  rows(*s, "CREATE TABLE NcLate (id int NOT NULL, pid int NULL) INSERT NcLate VALUES (-1, 9)");
  // The stored row has id -1 and pid 9, so it breaks both constraints added here. Without NOCHECK
  // the first is refused; the same name then works with it.
  EXPECT_EQ(firstError(run(*s, "ALTER TABLE NcLate ADD CONSTRAINT CK_NcLate CHECK (id > 0)")), 547);
  EXPECT_EQ(firstError(run(*s, "ALTER TABLE NcLate WITH NOCHECK ADD CONSTRAINT CK_NcLate CHECK (id > 0)")), 0);
  EXPECT_EQ(firstError(run(*s, "ALTER TABLE NcLate WITH NOCHECK ADD CONSTRAINT FK_NcLate FOREIGN KEY (pid) REFERENCES NcParent (id)")), 0);
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM NcLate"), "1");
  // A table with nothing but the foreign key shows that a plain ADD checks parents too, apart from
  // the CHECK case above.
  rows(*s, "CREATE TABLE NcLate2 (pid int NULL) INSERT NcLate2 VALUES (9)");
  EXPECT_EQ(firstError(run(*s, "ALTER TABLE NcLate2 ADD CONSTRAINT FK_NcLate2 FOREIGN KEY (pid) REFERENCES NcParent (id)")), 547);
  // NOCHECK spared the old row alone: both constraints are in force for new ones, one broken in
  // each of these two lines and neither in the last.
  EXPECT_EQ(firstError(run(*s, "INSERT NcLate VALUES (-2, 1)")), 547);
  EXPECT_EQ(firstError(run(*s, "INSERT NcLate VALUES (2, 9)")), 547);
  EXPECT_EQ(firstError(run(*s, "INSERT NcLate VALUES (2, 1)")), 0);
}
