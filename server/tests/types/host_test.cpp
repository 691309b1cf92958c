// The Windows-like host, the error log and the text encodings.
#include "ErrorLog.h"
#include "Host.h"
#include "ServerSettings.h"
#include "Names.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace septima::srv;

namespace {

// Gives a test its own temporary tree: "data" serves as the host folder with drive C inside it,
// and "outside" lies next to it as a place that paths must not reach.
class HostFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("septima-host-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    host = std::make_unique<HostPaths>((root / "data").string());
    // The layout has to exist before the next line, because an ofstream does not create missing
    // folders.
    ASSERT_TRUE(host->createLayout());
    std::ofstream(root / "data" / "C" / "MSSQL7" / "DATA" / "Master.MDF") << "x";
    fs::create_directories(root / "outside");
  }
  void TearDown() override { fs::remove_all(root); }
  // The temporary folder may itself be reached through a symlink, and HostPaths resolves its data
  // folder. Without canonical here the expected strings could differ from equal paths.
  std::string real(const std::string &rel) { return (fs::canonical(root / "data") / rel).string(); }
  fs::path root;
  std::unique_ptr<HostPaths> host;
};

// Existing names come back in their spelling on disk, whatever case was asked for. A name that
// does not exist yet, like new.ndf, keeps the spelling of the request.
TEST_F(HostFixture, WindowsPathsMapCaseInsensitively) {
  EXPECT_EQ(host->toReal("C:\\MSSQL7\\DATA\\master.mdf"), real("C/MSSQL7/DATA/Master.MDF"));
  EXPECT_EQ(host->toReal("c:/mssql7/data/MASTER.mdf"), real("C/MSSQL7/DATA/Master.MDF"));
  EXPECT_EQ(host->toReal("C:\\MSSQL7\\DATA\\new.ndf"), real("C/MSSQL7/DATA/new.ndf"));
  EXPECT_EQ(host->toReal("C:\\MSSQL7\\LOG\\..\\DATA\\.\\x.mdf"), real("C/MSSQL7/DATA/x.mdf"));
  EXPECT_EQ(host->toReal("C:\\"), real("C"));
  EXPECT_EQ(host->toWindows(real("C/MSSQL7/DATA/Master.MDF")), "C:\\MSSQL7\\DATA\\Master.MDF");
  EXPECT_EQ(host->toWindows(real("C")), "C:\\");
  EXPECT_EQ(host->drives(), std::vector<char>{'C'});
  EXPECT_EQ(HostPaths::windowsFolder("C:\\MSSQL7\\DATA\\master.mdf"), "C:\\MSSQL7\\DATA");
  EXPECT_EQ(HostPaths::windowsFolder("C:\\master.mdf"), "C:\\");
}

TEST_F(HostFixture, PathsLeavingTheHostAreRefused) {
  fs::create_symlink(root / "outside", root / "data" / "C" / "MSSQL7" / "escape");
  const char *refused[] = {
      "C:\\..\\outside\\x",          // above the drive root
      "C:\\MSSQL7\\..\\..\\etc",     //
      "D:\\x",                        // no such drive
      "\\\\server\\share\\x",         // UNC
      "MSSQL7\\DATA\\x.mdf",          // relative
      "C:\\MSSQL7\\escape\\x.mdf",    // symlink pointing out
      "C:\\MSSQL7\\a:b",              // stream names
      "",
  };
  for (const char *p : refused)
    EXPECT_FALSE(host->toReal(p)) << p;
  EXPECT_FALSE(host->toWindows((root / "outside").string()));
  // Drives are looked up on each call, so the same HostPaths object accepts D: as soon as its
  // folder exists.
  fs::create_directories(root / "data" / "D");
  EXPECT_TRUE(host->toReal("d:\\x"));
}

TEST(ErrorLogFile, LineFormatAndCycling) {
  const fs::path dir = fs::temp_directory_path() / ("septima-log-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // The time stamp takes 22 characters and depends on the local time zone, so it is cut off here;
  // the size check below avoids the zone in the same way.
  EXPECT_EQ(ErrorLog::formatLine("spid7", "Hello\nworld", 0).substr(22), " spid7    Hello world");
  EXPECT_EQ(ErrorLog::formatLine("longsource", "x", 0).substr(22), " longsource x");
  EXPECT_EQ(ErrorLog::formatLine("server", "x", 0).size(), std::string("1970-01-01 00:00:00.00 server   x").size());
  // Constructing a log shifts the files, so eight runs leave run 7 in ERRORLOG, run 6 in .1 and so
  // on up to run 1 in .6. Run 0 has been dropped.
  for (int run = 0; run < 8; ++run) {
    ErrorLog log(dir.string());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&log, run, t] {
        // run and t are captured by value because t changes while the threads start. The log can
        // be captured by reference because the threads are joined before it is destroyed.
        for (int i = 0; i < 50; ++i)
          log.write("spid" + std::to_string(t), "run " + std::to_string(run));
      });
    for (auto &w : writers)
      w.join();
  }
  std::ifstream f(dir / "ERRORLOG");
  std::string line;
  int lines = 0;
  while (std::getline(f, line)) {
    ++lines;
    EXPECT_NE(line.find(" spid"), std::string::npos);
    EXPECT_NE(line.find("run 7"), std::string::npos);
  }
  EXPECT_EQ(lines, 200); // whole lines, none interleaved
  std::ifstream old(dir / "ERRORLOG.6");
  std::getline(old, line);
  EXPECT_NE(line.find("run 1"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "ERRORLOG.7"));
  // Passing false opens the log without shifting, so listing the files does not disturb what the
  // runs left behind.
  const auto files = ErrorLog(dir.string(), false).files();
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[0].number, 0);
  EXPECT_EQ(files[6].number, 6);
  EXPECT_GT(files[6].modified, 1000000000);
  fs::remove_all(dir);
}

TEST(TextCodec, Encodings) {
  using namespace septima::srv::conv;
  const std::string s = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"; // café € 😀
  const std::string u = utf8ToUtf16le(s);
  // Nine UTF-16 units: four letters, three spaces and signs with the euro, and two for the emoji,
  // which needs a surrogate pair.
  EXPECT_EQ(u.size(), 2u * 9);
  EXPECT_EQ(utf16leToUtf8(reinterpret_cast<const uint8_t *>(u.data()), u.size()), s);
  EXPECT_EQ(utf16Length(s), 9u);
  // The emoji has no place in code page 1252 and turns into a single question mark, not one for
  // each of its bytes or units.
  EXPECT_EQ(utf8ToCp1252(s), "caf\xE9 \x80 ?");
  EXPECT_EQ(cp1252ToUtf8("\x80\x9F\xE9"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9");
  EXPECT_EQ(utf8ToUtf16le("\xFF"), std::string("\xFD\xFF", 2)); // bad input becomes U+FFFD
  EXPECT_TRUE(iequals("Master", "MASTER"));
}

TEST(Settings, KeyValueFile) {
  const auto m = parseSettings("# comment\n[server]\n Port = 1500 \n; other\nEdition=Standard Edition\nbad line\n");
  // Just two lines count: comments with # or ;, the section header and the line without an equals
  // sign add nothing. Keys are trimmed and lowered, while a value keeps its case and inner spaces.
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at("port"), "1500");
  EXPECT_EQ(m.at("edition"), "Standard Edition");
  std::string err;
  const char *argv[] = {"septima-server", "--data", "/nonexistent-dir", "--port", "1501", "--set", "xp_cmdshell=yes"};
  // The count must match the entries in argv. The data folder does not exist, yet loading
  // succeeds, and settings not given here take their defaults.
  const auto c = loadServerConfig(7, argv, err);
  ASSERT_TRUE(c) << err;
  EXPECT_EQ(c->port, 1501);
  EXPECT_TRUE(c->allowCmdShell);
  EXPECT_EQ(c->listenAddress, "127.0.0.1");
  EXPECT_EQ(c->reportedVersion, "7.00.1063");
  EXPECT_FALSE(c->serverName.empty());
}

} // namespace
