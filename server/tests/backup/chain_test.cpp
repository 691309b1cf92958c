// Full, differential and log sets: what they hold, the order they restore in,
// consistency while others write, and cancelling.

#include "BackupFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace septima::srv::backup::test {
namespace {

class ChainTest : public BackupTest {
protected:
  // full, diff, log, log appended to one file; rows[k] = the rows when set k+1 was taken.
  void makeChain() {
    makeDatabase(2000);
    Db db(source);
    auto take = [&](SetType type) {
      backup(type, {media("chain.bak")});
      rowsAt.push_back(db.rows());
    };
    take(SetType::Database);
    insert(db, 2001, 300);
    db.exec("UPDATE t SET payload = randomblob(150) WHERE id % 97 = 0");
    take(SetType::Differential);
    db.exec("DELETE FROM t WHERE id BETWEEN 100 AND 400");
    take(SetType::Log);
    insert(db, 2301, 50);
    take(SetType::Log);
    insert(db, 2351, 50); // after the last log: never restored
  }
  std::vector<RestoreStep> steps(const std::vector<int> &positions, const std::string &file = "chain.bak") {
    std::vector<RestoreStep> out;
    for (int p : positions) out.push_back({{media(file)}, p});
    return out;
  }

  std::vector<std::string> rowsAt;
};

TEST_F(ChainTest, FourSetsOnOneFileRestoreToTheRowsOfTheLastLog) {
  makeChain();
  const auto headers = readBackupSets({media("chain.bak")});
  ASSERT_EQ(headers.size(), 4u);
  const SetType types[] = {SetType::Database, SetType::Differential, SetType::Log, SetType::Log};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(headers[i].position, i + 1);
    EXPECT_EQ(headers[i].type, types[i]);
    EXPECT_EQ(headers[i].databaseName, "sales");
    if (i > 0) {
      EXPECT_EQ(headers[i].databaseBackupLsn, headers[0].checkpointLsn) << i;
    }
  }
  EXPECT_EQ(headers[0].databaseBackupLsn, 0u); // no full backup before it
  EXPECT_EQ(headers[0].firstLsn, headers[0].lastLsn);
  EXPECT_EQ(headers[1].checkpointLsn, headers[1].lastLsn);
  EXPECT_EQ(headers[2].firstLsn, headers[1].lastLsn);
  EXPECT_EQ(headers[3].firstLsn, headers[2].lastLsn);
  EXPECT_LT(headers[2].firstLsn, headers[2].lastLsn);
  // the later sets hold only what changed
  EXPECT_EQ(headers[0].storedPages, headers[0].databasePages);
  for (int i = 1; i < 4; ++i) EXPECT_LT(headers[i].storedPages, headers[0].databasePages / 2) << i;

  const std::string target = path("restored.mdf");
  int64_t done = 0, total = -1;
  const auto result = restoreChain(steps({1, 2, 3, 4}), target, {[&](int64_t d, int64_t t) { done = d, total = t; }, {}});
  EXPECT_EQ(done, total);
  EXPECT_EQ(result.set.position, 4);
  EXPECT_EQ(result.state.lastLsn, headers[3].lastLsn);
  Db restored(target);
  EXPECT_EQ(restored.integrity(), "ok\n");
  EXPECT_TRUE(restored.rows() == rowsAt[3]);
}

TEST_F(ChainTest, EachPrefixOfTheChainRestoresItsOwnRows) {
  makeChain();
  const std::vector<std::pair<std::vector<int>, int>> cases = {{{1}, 0}, {{1, 2}, 1}, {{1, 2, 3}, 2}};
  for (const auto &[positions, rowsIndex] : cases) {
    const std::string target = path("prefix" + std::to_string(positions.size()) + ".mdf");
    restoreChain(steps(positions), target);
    Db restored(target);
    EXPECT_EQ(restored.integrity(), "ok\n");
    EXPECT_TRUE(restored.rows() == rowsAt[size_t(rowsIndex)]) << positions.size();
  }
}

// Pages past the end, freed and reused: the file shrinks and grows between sets.
TEST_F(ChainTest, ADatabaseThatShrinksAndGrowsRestoresExactly) {
  makeDatabase(8000, 300); // larger than the copy's page cache
  Db db(source);
  std::vector<std::string> at;
  auto take = [&](SetType type) {
    backup(type, {media("size.bak")});
    at.push_back(db.rows());
  };
  take(SetType::Database);
  db.exec("DELETE FROM t WHERE id % 5 <> 0");
  db.exec("VACUUM");
  take(SetType::Log);
  insert(db, 8001, 9000, 300);
  take(SetType::Differential);
  db.exec("DELETE FROM t WHERE id > 12000");
  db.exec("VACUUM");
  take(SetType::Log);

  const auto sets = readBackupSets({media("size.bak")});
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_LT(sets[1].databasePages, sets[0].databasePages);
  EXPECT_GT(sets[2].databasePages, sets[0].databasePages);
  const std::vector<std::pair<std::vector<int>, size_t>> cases = {{{1, 2}, 1}, {{1, 3}, 2}, {{1, 3, 4}, 3}};
  for (const auto &[positions, rows] : cases) {
    const std::string target = path("size" + std::to_string(rows) + ".mdf");
    restoreChain(steps(positions, "size.bak"), target);
    EXPECT_EQ(fs::file_size(target), uint64_t(sets[positions.back() - 1].databasePages) * sets[0].pageSize);
    Db restored(target);
    EXPECT_EQ(restored.integrity(), "ok\n");
    EXPECT_TRUE(restored.rows() == at[rows]) << rows;
  }
}

TEST_F(ChainTest, SetsOutOfOrderAreRefusedAndLeaveNoFile) {
  makeChain();
  // a full set of another database
  const std::string other = source;
  source = path("other.mdf");
  chain = {};
  makeDatabase(10);
  backup(SetType::Database, {media("other.bak")});
  source = other;

  struct Case {
    std::vector<RestoreStep> steps;
    int error;
  };
  const std::vector<Case> cases = {
      {steps({1, 3}), kLogTooLate},          // the differential skipped
      {steps({1, 2, 4}), kLogTooLate},       // a log skipped
      {steps({1, 2, 3, 3}), kLogTooEarly},   // a log twice
      {steps({2}), kNoFilesToRollForward},   // no full set first
      {steps({4}), kNoFilesToRollForward},
      {steps({1, 2, 2}), kDiffBaseMismatch}, // a differential onto a differential
      {steps({1, 3, 2}), kLogTooLate},
      {{{{media("other.bak")}, 1}, {{media("chain.bak")}, 2}}, kInconsistentRecoveryPath},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string target = path("refused" + std::to_string(i) + ".mdf");
    EXPECT_EQ(errorOf([&] { restoreChain(cases[i].steps, target); }), cases[i].error) << i;
    EXPECT_FALSE(fs::exists(target)) << i;
  }

  // a sequence that ended WITH RECOVERY takes no more sets
  const std::string target = path("recovered.mdf");
  auto full = restoreChain(steps({1}), target);
  full.state.recovered = true;
  RestoreRequest next{{media("chain.bak")}, 2, target, &full.state, {}, true};
  EXPECT_EQ(errorOf([&] { restoreSet(next); }), kPrecedingRestoreRecovered);
  Db restored(target);
  EXPECT_TRUE(restored.rows() == rowsAt[0]);
}

TEST_F(ChainTest, LogAndDifferentialNeedACurrentFullBackup) {
  makeDatabase(100);
  EXPECT_EQ(errorOf([&] { backup(SetType::Differential, {media("a.bak")}); }), kNoCurrentFullForDiff);
  EXPECT_EQ(errorOf([&] { backup(SetType::Log, {media("a.bak")}); }), kNoCurrentFullForLog);
  EXPECT_FALSE(fs::exists(path("a.bak")));

  backup(SetType::Database, {media("a.bak")});
  backup(SetType::Log, {media("a.bak")});
  chain.breakLogChain(); // TRUNCATE_ONLY
  EXPECT_EQ(errorOf([&] { backup(SetType::Log, {media("a.bak")}); }), kNoCurrentFullForLog);
  backup(SetType::Differential, {media("a.bak")}); // starts the log chain again
  backup(SetType::Log, {media("a.bak")});

  // the database's file replaced (a restore put another file there): its digests are no base
  const std::string copy = path("copy.mdf");
  fs::copy_file(source, copy);
  fs::rename(copy, source);
  fs::remove(source + "-wal");
  fs::remove(source + "-shm");
  EXPECT_EQ(errorOf([&] { backup(SetType::Differential, {media("a.bak")}); }), kNoCurrentFullForDiff);
  EXPECT_EQ(errorOf([&] { backup(SetType::Log, {media("a.bak")}); }), kNoCurrentFullForLog);
  EXPECT_EQ(readBackupSets({media("a.bak")}).size(), 4u);

  // what the server stores between backups comes back the same
  const auto again = ChainState::decode(chain.encode());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->encode(), chain.encode());
  EXPECT_FALSE(ChainState::decode("not a chain"));
}

TEST_F(ChainTest, BackupWhileAnotherConnectionInsertsIsACommittedState) {
  makeDatabase(20000, 300); // about 7 MB
  Db counter(source);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> committed{20000};
  std::thread writer([&] {
    Db db(source);
    // ten rows a transaction, ids without gaps: any committed state has a count divisible by ten
    for (int64_t next = 20001; !stop; next += 10) {
      db.exec("BEGIN");
      insert(db, int(next), 10, 300);
      db.exec("COMMIT");
      committed = next + 9;
    }
  });
  const int64_t before = committed;
  auto req = request(SetType::Database, {media("busy.bak")});
  req.pagesPerStep = 32;
  int64_t lastDone = 0, lastTotal = 0;
  int64_t seen = before;
  bool heldUp = false;
  req.progress.step = [&](int64_t done, int64_t total) {
    lastDone = done;
    lastTotal = total;
    // Let the writer commit between steps, so that the copy is made while rows come in.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!heldUp && committed == seen) {
      if (std::chrono::steady_clock::now() >= until)
        heldUp = true; // the check below tells
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seen = committed;
  };
  backupDatabase(req);
  const int64_t after = committed;
  stop = true;
  writer.join();

  EXPECT_GT(after, before) << "the writer was not held up";
  EXPECT_EQ(lastDone, lastTotal);
  const std::string target = path("busy.mdf");
  restoreChain({{{media("busy.bak")}, 1}}, target);
  Db restored(target);
  EXPECT_EQ(restored.integrity(), "ok\n");
  const int64_t count = restored.integer("SELECT count(*) FROM t");
  EXPECT_EQ(count % 10, 0);
  EXPECT_EQ(restored.integer("SELECT max(id) FROM t"), count);
  EXPECT_GE(count, before);
  EXPECT_LE(count, after);
}

TEST_F(ChainTest, CancelledBackupLeavesTheMediaAsTheyWere) {
  makeDatabase(3000);
  backup(SetType::Database, {media("kept.bak")});
  const std::string kept = bytesOf(path("kept.bak"));
  const ChainState before = chain;

  struct Case {
    const char *name;
    SetType type;
    bool init;
    const char *file;
  };
  const Case cases[] = {
      {"append", SetType::Database, false, "kept.bak"},
      {"append log", SetType::Log, false, "kept.bak"},
      {"overwrite", SetType::Database, true, "kept.bak"},
      {"new file", SetType::Database, false, "new.bak"},
  };
  for (const auto &c : cases) {
    auto req = request(c.type, {media(c.file)});
    req.init = c.init;
    req.skip = true;
    req.pagesPerStep = 8;
    int steps = 0;
    req.progress.step = [&](int64_t, int64_t) { ++steps; };
    req.progress.cancelled = [&] { return steps >= 3; };
    EXPECT_EQ(errorOf([&] { backupDatabase(req); }), kAborted) << c.name;
    EXPECT_TRUE(bytesOf(path("kept.bak")) == kept) << c.name;
    EXPECT_FALSE(fs::exists(path("new.bak"))) << c.name;
    for (const auto &e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".bak."), std::string::npos) << e.path();
  }
  EXPECT_EQ(chain.encode(), before.encode());
  backup(SetType::Log, {media("kept.bak")}); // the chain goes on from the set that was kept
  restoreChain({{{media("kept.bak")}, 1}, {{media("kept.bak")}, 2}}, path("after.mdf"));

  // a cancelled restore leaves no file
  Progress stop{{}, [] { return true; }};
  EXPECT_EQ(errorOf([&] { restoreChain({{{media("kept.bak")}, 1}}, path("cancelled.mdf"), stop); }), kAborted);
  EXPECT_FALSE(fs::exists(path("cancelled.mdf")));
}

TEST_F(ChainTest, ASourceThatCannotBeReadWritesNothing) {
  writeBytes(source, "this is not a database, it only has the name of one");
  const std::vector<std::string> sources = {source, path("missing.mdf"), dir.string()};
  for (const auto &s : sources) {
    auto req = request(SetType::Database, {media("none.bak")});
    req.sourcePath = s;
    EXPECT_EQ(errorOf([&] { backupDatabase(req); }), kIoErrorOnDatabase) << s;
    EXPECT_FALSE(fs::exists(path("none.bak"))) << s;
  }
  EXPECT_FALSE(fs::exists(path("missing.mdf")));
}

} // namespace
} // namespace septima::srv::backup::test
