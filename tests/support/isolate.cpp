/*
 * Builds a fresh folder tree for the running process and points the environment at it, so later
 * lookups of home, configuration, data, cache and temporary folders land inside.
 */
#include "isolate.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace septima::test {
namespace {
std::string g_sandbox;
}

std::string isolateUserFolders() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "septima-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards tmpl holds
  // the real path.
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("cannot make a sandbox folder");
  g_sandbox = tmpl;
  namespace fs = std::filesystem;
  const auto mk = [&](const char *name) {
    fs::path p = fs::path(g_sandbox) / name;
    fs::create_directories(p);
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  setenv("HOME", mk("home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", mk("config").c_str(), 1);
  setenv("XDG_DATA_HOME", mk("data").c_str(), 1);
  setenv("XDG_CACHE_HOME", mk("cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", mk("runtime").c_str(), 1);
  setenv("TMPDIR", mk("tmp").c_str(), 1);
  // With an overwrite flag of 0, a value the caller already set wins, unlike the folders above.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SEPTIMA_SOURCE_DIR", SEPTIMA_TEST_SOURCE_DIR, 0);
  setenv("SEPTIMA_BINARY_DIR", SEPTIMA_TEST_BINARY_DIR, 0);
  return g_sandbox;
}

const std::string &sandboxFolder() { return g_sandbox; }
} // namespace septima::test
