/*
 * Translates between Windows paths such as C:\MSSQL7\DATA and real files below one data folder,
 * where a drive is a subfolder named by a single letter. toReal checks the form, resolves dots,
 * matches names on disk without regard to case and finally checks where symlinks lead. toWindows
 * goes the other way from a resolved path. A path that cannot be mapped gives nullopt.
 */
#include "Host.h"

#include "Names.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace septima::srv {
namespace {

// Compares whole components rather than characters, so /data/C2 does not count as lying within
// /data/C. Callers resolve the paths first, since ".." is not interpreted here.
bool within(const fs::path &p, const fs::path &root) {
  auto r = root.begin();
  auto i = p.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty())
      continue;
    if (i == p.end() || *i != *r)
      return false;
  }
  return true;
}

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

} // namespace

HostPaths::HostPaths(std::string dataDir) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(dataDir, ec), ec);
  dataDir_ = ec ? dataDir : p.lexically_normal().string();
  // A trailing slash would add an empty component to the path; the root "/" itself is kept.
  while (dataDir_.size() > 1 && dataDir_.back() == '/')
    dataDir_.pop_back();
}

std::optional<std::string> HostPaths::toReal(std::string_view w) const {
  if (w.size() < 3 || w[1] != ':' || (w[2] != '\\' && w[2] != '/'))
    return std::nullopt;
  const char letter = upperLetter(w[0]);
  if (letter < 'A' || letter > 'Z')
    return std::nullopt;
  const fs::path driveRoot = fs::path(dataDir_) / std::string(1, letter);
  std::error_code ec;
  if (!fs::is_directory(driveRoot, ec))
    return std::nullopt;

  // Split on either separator; resolve "." and ".." lexically inside the drive.
  std::vector<std::string> parts;
  std::string cur;
  // Ends one component and returns false if the path must be refused. Empty parts and "." vanish,
  // so doubled separators do no harm, and ".." with nothing left to remove would climb above the
  // drive.
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
      cur.clear();
      return true;
    }
    if (cur == "..") {
      if (parts.empty())
        return false;
      parts.pop_back();
    } else {
      for (char c : cur)
        if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' || c == '\0')
          return false;
      parts.push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (size_t i = 3; i < w.size(); ++i) {
    if (w[i] == '\\' || w[i] == '/') {
      if (!flush())
        return std::nullopt;
    } else {
      cur += w[i];
    }
  }
  // The last component has no separator after it and needs its own flush. For "C:\" nothing is
  // pending, and the result is the drive folder.
  if (!flush())
    return std::nullopt;

  // Case-insensitive match of each existing component.
  fs::path real = driveRoot;
  bool existing = true;
  for (const auto &part : parts) {
    if (existing && fs::is_directory(real, ec)) {
      std::string found;
      for (const auto &e : fs::directory_iterator(real, ec)) {
        const std::string name = e.path().filename().string();
        // An exact match wins at once. Otherwise the first name equal but for case is kept while
        // the search goes on, because Linux can hold both "a" and "A".
        if (name == part) {
          found = name;
          break;
        }
        if (found.empty() && iequals(name, part))
          found = name;
      }
      if (!found.empty()) {
        real /= found;
        continue;
      }
    }
    // From the first name not found, the rest is added as typed, so a file yet to be created can
    // be named.
    existing = false;
    real /= part;
  }

  // Symlinks must not lead out of the drive: check the deepest existing ancestor.
  const fs::path canonRoot = fs::canonical(driveRoot, ec);
  if (ec)
    return std::nullopt;
  const fs::path canon = fs::weakly_canonical(real, ec);
  if (ec || !within(canon, canonRoot))
    return std::nullopt;
  // Returns the path as matched, not the resolved one, so links that stay inside the drive remain
  // visible in it.
  return real.string();
}

std::optional<std::string> HostPaths::toWindows(std::string_view realPath) const {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(fs::path(realPath), ec), ec).lexically_normal();
  const fs::path root(dataDir_);
  if (!within(p, root))
    return std::nullopt;
  const fs::path rel = p.lexically_relative(root);
  auto it = rel.begin();
  if (it == rel.end())
    return std::nullopt;
  // The first component below the data folder is the drive. For the data folder itself it is ".",
  // which fails the letter test.
  const std::string drive = it->string();
  if (drive.size() != 1 || upperLetter(drive[0]) < 'A' || upperLetter(drive[0]) > 'Z')
    return std::nullopt;
  std::string out = std::string(1, upperLetter(drive[0])) + ":\\";
  bool first = true;
  for (++it; it != rel.end(); ++it) {
    if (it->empty() || *it == ".")
      continue;
    // The prefix already ends in a backslash, so one is added only from the second component on.
    if (!first)
      out += '\\';
    out += it->string();
    first = false;
  }
  return out;
}

std::vector<char> HostPaths::drives() const {
  std::vector<char> out;
  std::error_code ec;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (fs::is_directory(fs::path(dataDir_) / std::string(1, c), ec))
      out.push_back(c);
  return out;
}

std::string HostPaths::windowsFolder(std::string_view w) {
  const auto pos = w.find_last_of('\\');
  if (pos == std::string_view::npos)
    return std::string(w);
  // For a file directly on the drive the backslash stays: "C:\master.mdf" gives "C:\", because
  // "C:" alone does not name the root on Windows.
  if (pos == 2 && w.size() > 1 && w[1] == ':')
    return std::string(w.substr(0, 3));
  return std::string(w.substr(0, pos));
}

bool HostPaths::createLayout() const {
  std::error_code ec;
  const fs::path base = fs::path(dataDir_) / "C" / "MSSQL7";
  for (const char *sub : {"DATA", "LOG", "BACKUP", "JOBS"}) {
    // Folders that already exist are no error, so this can run again on a layout in use.
    fs::create_directories(base / sub, ec);
    if (ec)
      return false;
  }
  return true;
}

} // namespace septima::srv
