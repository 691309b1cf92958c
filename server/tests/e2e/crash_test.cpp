// kill -9 of the server in the middle of a stream of committed inserts: every
// row whose COMMIT came back as done is there after a restart on the same
// data folder.
#include "E2eServer.h"

#include <atomic>
#include <thread>

using namespace e2e;

namespace {

TEST(Crash, KillDuringCommittedInsertsLosesNoCommittedRow) {
  septima::test::LocalServer server(serverOptions());
  ASSERT_TRUE(server.start()) << server.error();
  {
    Db db(server.port());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db.run("create table crash_rows (n int not null primary key, note varchar(60) not null)"));
  }

  // The writer records a row only once its COMMIT has returned success.
  std::vector<int> committed;
  std::atomic<int> committedCount{0};
  std::atomic<bool> writerFailed{false};
  std::thread writer([&] {
    Db db(server.port());
    if (!db) {
      writerFailed = true;
      return;
    }
    for (int n = 0; n < 1000000; ++n) {
      // Two rows per transaction, n and its mirror -(n+1): a transaction the
      // kill cut off must leave neither.
      const std::string batch = "begin transaction insert crash_rows values (" + std::to_string(n) +
                                ", 'row " + std::to_string(n) + " written before the kill') " +
                                "insert crash_rows values (" + std::to_string(-(n + 1)) + ", 'mirror of " +
                                std::to_string(n) + "') commit transaction";
      if (!db.run(batch))
        return; // the server is gone
      committed.push_back(n);
      committedCount = int(committed.size());
    }
  });
  while (committedCount < 300 && !writerFailed)
    usleep(1000);
  server.kill();
  writer.join();
  ASSERT_FALSE(writerFailed);
  ASSERT_GE(committed.size(), 300u);

  // The same folder: the killed instance's lock goes with it.
  ASSERT_TRUE(server.start()) << server.error();
  Db db(server.port());
  ASSERT_TRUE(db);
  std::vector<bool> present(committed.size() + 2), mirrored(committed.size() + 2);
  for (const auto &r : db.rows("select n, note from crash_rows")) {
    int32_t n;
    std::memcpy(&n, r[0]->data(), 4);
    const bool mirror = n < 0;
    const int32_t key = mirror ? -n - 1 : n;
    // At most the transaction whose COMMIT answer the kill cut off is there unrecorded.
    ASSERT_LE(size_t(key), committed.size()) << "a row never written is stored: " << n;
    (mirror ? mirrored : present)[size_t(key)] = true;
    EXPECT_EQ(*r[1], mirror ? "mirror of " + std::to_string(key)
                            : "row " + std::to_string(key) + " written before the kill");
  }
  for (size_t k = 0; k < present.size(); ++k)
    EXPECT_EQ(present[k], mirrored[k]) << "transaction " << k << " is there by half";
  size_t lost = 0;
  for (int n : committed)
    if (!present[size_t(n)] && ++lost <= 10)
      ADD_FAILURE() << "committed row " << n << " is lost";
  EXPECT_EQ(lost, 0u) << "of " << committed.size() << " committed rows";

  // The restarted server takes writes as usual.
  EXPECT_TRUE(db.run("insert crash_rows values (2000000000, 'after the restart')"));
  EXPECT_EQ(db.scalarInt("select count(*) from crash_rows where n = 2000000000"), 1);
  server.stop();
}

} // namespace
