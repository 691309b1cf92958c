// The key that seals the text of objects made WITH ENCRYPTION: text opened
// only with the key that sealed it and only as it was written, and a key
// file never replaced once there.

#include "ModuleText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace septima::srv;
namespace fs = std::filesystem;

namespace {

struct Folder {
  Folder() {
    std::string t = (fs::temp_directory_path() / "septima-modulekey-XXXXXX").string();
    if (mkdtemp(t.data())) path = t;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

} // namespace

TEST(ModuleKey, OpensOnlyWhatItSealedUnaltered) {
  Folder dir;
  ModuleKey key(dir.path.string());
  const std::string text = "create procedure p as select 'words'\r\n-- \xC3\xA9t\xC3\xA9";
  const std::string sealed = key.seal(text);
  EXPECT_EQ(sealed.find("words"), std::string::npos);
  EXPECT_NE(sealed, key.seal(text)); // a fresh nonce each time
  EXPECT_EQ(key.open(sealed), text);
  EXPECT_EQ(key.open(key.seal("")), std::string());

  // the same folder's key, read back by another instance (a restart)
  ModuleKey again(dir.path.string());
  EXPECT_EQ(again.open(sealed), text);

  std::string flipped = sealed;
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  for (const std::string &bad : {flipped, sealed.substr(0, sealed.size() - 4), std::string("not sealed"), std::string()})
    EXPECT_EQ(key.open(bad), std::nullopt) << bad;

  // another server's key opens nothing
  Folder other;
  ModuleKey stranger(other.path.string());
  stranger.seal("x");
  EXPECT_EQ(stranger.open(sealed), std::nullopt);
}

TEST(ModuleKey, AKeyFileItCannotUseIsLeftAlone) {
  struct Case {
    const char *what;
    std::string content;
    fs::perms perms;
  };
  const Case cases[] = {
      {"too short", "short", fs::perms::owner_read | fs::perms::owner_write},
      {"not readable", std::string(32, 'k'), fs::perms::none},
  };
  for (const auto &c : cases) {
    Folder dir;
    const fs::path file = dir.path / "module-text.key";
    std::ofstream(file) << c.content;
    fs::permissions(file, c.perms);
    if (c.perms == fs::perms::none && std::ifstream(file)) continue; // root reads it anyway
    ModuleKey key(dir.path.string());
    EXPECT_THROW(key.seal("text"), std::runtime_error) << c.what;
    EXPECT_EQ(key.open("AAAA"), std::nullopt) << c.what;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(file), c.content.size()) << c.what;
  }
}
