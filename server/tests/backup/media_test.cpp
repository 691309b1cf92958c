// The media: labels and set headers, INIT and SKIP, striping over several
// files, and files that are not (or no longer) good backups.

#include "BackupFixture.h"

#include "SqlConvert.h"

#include <algorithm>
#include <functional>

namespace septima::srv::backup::test {
namespace {

DateTimeValue date(int year, int month, int day) { return conv::makeDateTime({year, month, day, 10, 30, 0, 0}); }

class MediaTest : public BackupTest {
protected:
  BackupSet backupAt(DateTimeValue now, BackupRequest req) {
    req.clock = [now] { return now; };
    auto r = backupDatabase(req);
    chain = r.chain;
    return r.set;
  }
};

TEST_F(MediaTest, LabelHeadersAndFileListDescribeWhatWasWritten) {
  makeDatabase(500);
  auto req = request(SetType::Database, {media("label.bak")});
  req.mediaName = "Weekly";
  req.mediaDescription = "Sales, every Sunday";
  req.description = "first full";
  req.retainDays = 7;
  backupAt(date(2024, 3, 1), req);
  req = request(SetType::Log, {media("label.bak")});
  req.expirationDate = date(2024, 4, 1);
  backupAt(date(2024, 3, 2), req);

  const MediaLabel label = readMediaLabel({media("label.bak")});
  EXPECT_EQ(label.mediaName, "Weekly");
  EXPECT_EQ(label.mediaDescription, "Sales, every Sunday");
  EXPECT_EQ(label.familyCount, 1);
  EXPECT_EQ(label.familySequence, 1);
  EXPECT_EQ(label.mediaSetId.size(), 16u);
  EXPECT_EQ(label.softwareName, "Septima Local Server");
  EXPECT_EQ(label.mediaDate, date(2024, 3, 1));

  const auto sets = readBackupSets({media("label.bak")});
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].description, "first full");
  EXPECT_EQ(sets[0].expirationDate, date(2024, 3, 8));
  EXPECT_EQ(sets[1].expirationDate, date(2024, 4, 1));
  EXPECT_EQ(sets[0].backupStartDate, date(2024, 3, 1));
  EXPECT_EQ(sets[1].backupFinishDate, date(2024, 3, 2));
  EXPECT_EQ(sets[0].serverName, "HOST");
  EXPECT_EQ(sets[0].userName, "sa");
  EXPECT_EQ(sets[0].softwareVersionMajor, 7);
  EXPECT_GT(sets[0].backupSize, sets[0].databasePages * int64_t(sets[0].pageSize));
  EXPECT_NE(sets[0].backupSetId, sets[1].backupSetId);

  const BackupSet second = readBackupSet({media("label.bak")}, 2);
  ASSERT_EQ(second.files.size(), 2u);
  EXPECT_EQ(second.files[1].logicalName, "sales_Log");
  EXPECT_EQ(second.files[1].physicalName, "C:\\MSSQL7\\DATA\\sales_log.ldf");
  EXPECT_EQ(second.files[1].type, 'L');
  EXPECT_EQ(second.files[1].fileGroup, "");
  EXPECT_EQ(second.files[1].maxSizeBytes, 1 << 24);
  EXPECT_EQ(second.files[0].maxSizeBytes, -1);
  EXPECT_EQ(verifyMedia({media("label.bak")}, std::nullopt).size(), 2u);
}

TEST_F(MediaTest, InitAndNoSkipGuardUnexpiredSetsAndTheMediaName) {
  makeDatabase(200);
  const DateTimeValue day1 = date(2024, 5, 1), day5 = date(2024, 5, 5), day20 = date(2024, 5, 20);
  struct Case {
    const char *name;
    bool init, skip;
    std::optional<std::string> mediaName;
    DateTimeValue now;
    int error;
    size_t setsAfter;
  };
  const Case cases[] = {
      {"append", false, false, std::nullopt, day5, 0, 2},
      {"append with its name", false, false, "Daily", day5, 0, 2},
      {"append with another name", false, false, "Monthly", day5, kMediaNameMismatch, 1},
      {"append with another name, skipped", false, true, "Monthly", day5, 0, 2},
      {"overwrite unexpired", true, false, std::nullopt, day5, kMediaNotExpired, 1},
      {"overwrite unexpired, skipped", true, true, std::nullopt, day5, 0, 1},
      {"overwrite expired", true, false, "Daily", day20, 0, 1},
      {"overwrite with another name", true, false, "Monthly", day20, kMediaNameMismatch, 1},
  };
  for (const auto &c : cases) {
    std::filesystem::remove(path("guard.bak"));
    auto first = request(SetType::Database, {media("guard.bak")});
    first.mediaName = "Daily";
    first.retainDays = 10;
    backupAt(day1, first);
    const std::string old = bytesOf(path("guard.bak"));
    const Bytes setId = readMediaLabel({media("guard.bak")}).mediaSetId;

    auto req = request(SetType::Database, {media("guard.bak")});
    req.init = c.init;
    req.skip = c.skip;
    req.mediaName = c.mediaName;
    EXPECT_EQ(errorOf([&] { backupAt(c.now, req); }), c.error) << c.name;
    EXPECT_EQ(readBackupSets({media("guard.bak")}).size(), c.setsAfter) << c.name;
    if (c.error) {
      EXPECT_TRUE(bytesOf(path("guard.bak")) == old) << c.name;
    }
    const MediaLabel label = readMediaLabel({media("guard.bak")});
    EXPECT_EQ(label.mediaSetId, setId) << c.name; // INIT keeps the label
    EXPECT_EQ(label.mediaName, "Daily") << c.name;
  }
}

TEST_F(MediaTest, StripedSetsSpreadOverEveryFamilyAndNeedThemAll) {
  makeDatabase(12000, 300); // about 4 MB: several stripe units
  const std::vector<MediaPath> set = {media("s1.bak"), media("s2.bak"), media("s3.bak")};
  backup(SetType::Database, set);
  {
    Db db(source);
    db.exec("UPDATE t SET payload = randomblob(300) WHERE id % 50 = 0");
  }
  backup(SetType::Log, set);
  const std::string expected = Db(source).rows();

  for (int i = 0; i < 3; ++i) {
    const MediaLabel label = readMediaLabel({set[size_t(i)]});
    EXPECT_EQ(label.familyCount, 3);
    EXPECT_EQ(label.familySequence, i + 1);
    const auto sets = readBackupSets({set[size_t(i)]});
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].position, 2);
    EXPECT_GT(std::filesystem::file_size(set[size_t(i)].hostPath), 1u << 20) << "every family holds a share";
  }
  EXPECT_EQ(verifyMedia(set, std::nullopt).size(), 2u);
  const std::vector<MediaPath> shuffled = {set[2], set[0], set[1]};
  restoreChain({{shuffled, 1}, {shuffled, 2}}, path("striped.mdf"));
  Db restored(path("striped.mdf"));
  EXPECT_EQ(restored.integrity(), "ok\n");
  EXPECT_TRUE(restored.rows() == expected);

  // a second media set to mix in
  backup(SetType::Database, {media("x1.bak"), media("x2.bak")});
  struct Case {
    const char *name;
    std::vector<MediaPath> given;
    int read, append;
  };
  const std::vector<Case> cases = {
      {"a family missing", {set[0], set[1]}, kMissingFamilies, kFamilyCountMismatch},
      {"a family of another set", {set[0], set[1], media("x2.bak")}, kFamilyCountMismatch, kFamilyCountMismatch},
      {"a family twice", {set[0], set[1], set[1]}, kFamilyCountMismatch, kCannotOpenDevice},
      {"one family too many", {set[0], set[1], set[2], media("x1.bak")}, kFamilyCountMismatch, kFamilyCountMismatch},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(errorOf([&] { verifyMedia(c.given, std::nullopt); }), c.read) << c.name;
    EXPECT_EQ(errorOf([&] { restoreChain({{c.given, 1}}, path("never.mdf")); }), c.read) << c.name;
    EXPECT_EQ(errorOf([&] { backupDatabase(request(SetType::Database, c.given)); }), c.append) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path("never.mdf")));
  }
  EXPECT_EQ(readBackupSets({set[0]}).size(), 2u);
}

// Files that are not good backups: a clear error, nothing written.
TEST_F(MediaTest, BadFilesGiveTheirErrorAndAreLeftAlone) {
  makeDatabase(1500);
  backup(SetType::Database, {media("good.bak")});
  const std::string good = bytesOf(path("good.bak"));
  const BackupSet set = readBackupSet({media("good.bak")}, 1);
  const size_t dataAt = 8192 + size_t(set.databasePages / 2) * set.pageSize + 100;
  const size_t descriptorAt = good.size() - 200;

  struct Case {
    const char *name;
    std::function<std::string()> make; // the file's bytes
    int label, headers, verify, restore, append;
  };
  auto altered = [&](size_t at) {
    return [&good, at] {
      std::string b = good;
      b[at] = char(b[at] ^ 0x5A);
      return b;
    };
  };
  constexpr int bad = kMediaIncorrectlyFormed;
  const std::vector<Case> cases = {
      {"not a backup", [] { return std::string("just some text, not a backup at all\n"); }, bad, bad, bad, bad, bad},
      {"a database file", [&] { return bytesOf(source); }, bad, bad, bad, bad, bad},
      {"cut short", [&] { return good.substr(0, good.size() / 2); }, kReadFailed, kReadFailed, kReadFailed,
       kReadFailed, kCannotAppend},
      {"a page altered", altered(dataAt), 0, 0, kSetDamaged, kSetDamaged, 0},
      {"its descriptor altered", altered(descriptorAt), 0, bad, bad, bad, bad},
      {"empty", [] { return std::string(); }, bad, 0, bad, bad, 0},
  };
  for (const auto &c : cases) {
    const std::string file = path("bad.bak");
    const std::string bytes = c.make();
    writeBytes(file, bytes);
    EXPECT_EQ(errorOf([&] { readMediaLabel({media("bad.bak")}); }), c.label) << c.name;
    EXPECT_EQ(errorOf([&] { readBackupSets({media("bad.bak")}); }), c.headers) << c.name;
    if (bytes.empty()) {
      EXPECT_TRUE(readBackupSets({media("bad.bak")}).empty()); // a medium without sets
    }
    EXPECT_EQ(errorOf([&] { verifyMedia({media("bad.bak")}, std::nullopt); }), c.verify) << c.name;
    EXPECT_EQ(errorOf([&] { restoreChain({{{media("bad.bak")}, 1}}, path("bad.mdf")); }), c.restore) << c.name;
    EXPECT_FALSE(fs::exists(path("bad.mdf"))) << c.name;
    EXPECT_TRUE(bytesOf(file) == bytes) << c.name;
    // appending to a file that cannot take a set is refused rather than writing over what is there
    EXPECT_EQ(errorOf([&] { backupDatabase(request(SetType::Database, {media("bad.bak")})); }), c.append) << c.name;
    if (c.append) {
      EXPECT_TRUE(bytesOf(file) == bytes) << c.name;
    }
  }

  EXPECT_EQ(errorOf([&] { readBackupSets({media("missing.bak")}); }), kCannotOpenDevice);
  EXPECT_EQ(errorOf([&] { backupDatabase(request(SetType::Database, {media("no folder/x.bak")})); }),
            kCannotOpenDevice);
  EXPECT_EQ(errorOf([&] { backupDatabase(request(SetType::Database, {{dir.string(), "C:\\"}})); }),
            kCannotOpenDevice);
  for (int position : {0, 2}) {
    EXPECT_EQ(errorOf([&] { readBackupSet({media("good.bak")}, position); }), kFileIdNotFound);
    EXPECT_EQ(errorOf([&] { verifyMedia({media("good.bak")}, position); }), kFileIdNotFound);
    EXPECT_EQ(errorOf([&] { restoreChain({{{media("good.bak")}, position}}, path("none.mdf")); }), kFileIdNotFound);
  }
  // a restore never writes over an existing file
  writeBytes(path("exists.mdf"), "keep");
  EXPECT_EQ(errorOf([&] { restoreChain({{{media("good.bak")}, 1}}, path("exists.mdf")); }), kIoErrorOnDatabase);
  EXPECT_EQ(bytesOf(path("exists.mdf")), "keep");
  EXPECT_TRUE(bytesOf(path("good.bak")) == good);
}

} // namespace
} // namespace septima::srv::backup::test
