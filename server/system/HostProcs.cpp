// Drives, folders and files of the Windows-like host. Only what HostPaths
// maps is visible; an entry whose real target leaves its drive (a symlink
// pointing out) is not shown, and a refused path reads as missing.

#include "Handlers.h"
#include "ProcSupport.h"
#include "TextCodec.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace septima::srv::procs {
namespace {

std::string trimTrailingSeparators(std::string p) {
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/'))
    p.pop_back();
  return p;
}

// Canonical real folder of the drive a Windows path names, when it exists.
std::optional<fs::path> driveRoot(const ProcContext &ctx, std::string_view windowsPath) {
  if (windowsPath.size() < 2 || windowsPath[1] != ':')
    return std::nullopt;
  auto r = ctx.host().toReal(std::string(1, windowsPath[0]) + ":\\");
  if (!r)
    return std::nullopt;
  std::error_code ec;
  fs::path c = fs::canonical(*r, ec);
  if (ec)
    return std::nullopt;
  return c;
}

bool inside(const fs::path &p, const fs::path &root) {
  auto r = root.begin();
  auto i = p.begin();
  for (; r != root.end(); ++r, ++i)
    if (i == p.end() || *i != *r)
      return false;
  return true;
}

struct Entry {
  std::string name;
  fs::path canonical;
  bool folder = false;
};

// Entries of a real folder that stay on the drive, in name order without regard to case.
std::vector<Entry> listFolder(const fs::path &folder, const fs::path &root) {
  std::vector<Entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    fs::path c = fs::canonical(it->path(), ec2);
    if (ec2 || !inside(c, root))
      continue; // broken or pointing off the drive
    Entry e;
    e.name = hostText(it->path().filename().string());
    e.canonical = c;
    e.folder = fs::is_directory(c, ec2);
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
    const std::string la = lowerAscii(a.name), lb = lowerAscii(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  return out;
}

// Real folder of a Windows path when it is one on the host.
std::optional<fs::path> hostFolder(const ProcContext &ctx, const std::string &path, fs::path &root) {
  // A bare drive ("C:") names its root folder.
  const std::string windowsPath = (path.size() == 2 && path[1] == ':') ? path + "\\" : path;
  auto r = ctx.host().toReal(windowsPath);
  auto d = driveRoot(ctx, windowsPath);
  if (!r || !d)
    return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*r, ec))
    return std::nullopt;
  root = *d;
  return fs::canonical(*r, ec);
}

void usage(ProcContext &ctx, ResultSink &sink, const char *proc, const char *text) {
  sendMessage(ctx, sink, proc, 22027, 15, std::string("Usage: EXECUTE ") + proc + " " + text);
}

uint64_t freeBytes(const fs::path &p) {
  struct statvfs st {};
  if (::statvfs(p.c_str(), &st) != 0)
    return 0;
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

} // namespace

int xpAvailableMedia(ProcContext &ctx, const Args &args, ResultSink &sink) {
  // Every drive of the host is a fixed disk (media type 2).
  const int64_t mask = argInt(args, 0).value_or(0xFF);
  std::vector<std::vector<Value>> rows;
  if (mask & 2) {
    for (char letter : ctx.host().drives()) {
      auto d = driveRoot(ctx, std::string(1, letter) + ":\\");
      if (!d)
        continue;
      const uint64_t free = freeBytes(*d);
      rows.push_back({std::string(1, letter) + ":\\", int64_t(int32_t(uint32_t(free & 0xFFFFFFFFu))),
                      int64_t(int32_t(uint32_t(free >> 32))), int64_t(2)});
    }
  }
  sendResult(sink,
             {ncharColumn("name", 128), intColumn("low free"), intColumn("high free"), smallintColumn("media type")},
             rows);
  return 0;
}

int xpFixedDrives(ProcContext &ctx, const Args &, ResultSink &sink) {
  std::vector<std::vector<Value>> rows;
  for (char letter : ctx.host().drives()) {
    auto d = driveRoot(ctx, std::string(1, letter) + ":\\");
    if (!d)
      continue;
    const uint64_t mb = freeBytes(*d) / (1024 * 1024);
    rows.push_back({std::string(1, letter), int64_t(std::min<uint64_t>(mb, 2147483647))});
  }
  sendResult(sink, {fixedCharColumn("drive", 1), intColumn("MB free")}, rows);
  return 0;
}

int xpDirTree(ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto path = argText(args, 0);
  if (!path || path->empty()) {
    usage(ctx, sink, "xp_dirtree", "<directory> [, <depth> [, <file flag>]]");
    return 1;
  }
  const int64_t depth = argInt(args, 1).value_or(0); // 0: every level
  const bool files = argInt(args, 2).value_or(0) != 0;
  std::vector<ColumnInfo> cols{ncharColumn("subdirectory", 255), intColumn("depth")};
  if (files)
    cols.push_back(intColumn("file"));
  sink.columns(cols);

  int64_t count = 0;
  fs::path root;
  if (auto start = hostFolder(ctx, trimTrailingSeparators(*path), root)) {
    std::set<fs::path> seen{*start};
    // Depth-first, a folder's entries right after it, as the server lists them.
    auto walk = [&](auto &self, const fs::path &folder, int64_t level) -> void {
      for (const auto &e : listFolder(folder, root)) {
        if (ctx.cancelled())
          return;
        if (!e.folder && !files)
          continue;
        std::vector<Value> row{e.name, level};
        if (files)
          row.emplace_back(int64_t(e.folder ? 0 : 1));
        sink.row(row);
        ++count;
        if (e.folder && (depth <= 0 || level < depth) && seen.insert(e.canonical).second)
          self(self, e.canonical, level + 1);
      }
    };
    walk(walk, *start, 1);
  }
  endResult(sink, count);
  return 0;
}

int xpSubdirs(ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto path = argText(args, 0);
  if (!path || path->empty()) {
    usage(ctx, sink, "xp_subdirs", "<directory>");
    return 1;
  }
  fs::path root;
  auto folder = hostFolder(ctx, trimTrailingSeparators(*path), root);
  if (!folder) {
    sendMessage(ctx, sink, "xp_subdirs", 22006, 16,
                "xp_subdirs could not access '" + *path +
                    "\\*.*': FindFirstFile() returned error 3, 'The system cannot find the path specified.'");
    return 1;
  }
  std::vector<std::vector<Value>> rows;
  for (const auto &e : listFolder(*folder, root))
    if (e.folder)
      rows.push_back({e.name});
  sendResult(sink, {ncharColumn("subdirectory", 255)}, rows);
  return 0;
}

int xpFileExist(ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto path = argText(args, 0);
  if (!path) {
    usage(ctx, sink, "xp_fileexist", "<filename> [, <file_exists INT> OUTPUT]");
    return 1;
  }
  const std::string p = trimTrailingSeparators(*path);
  std::error_code ec;
  bool exists = false, folder = false, parent = false;
  if (auto r = ctx.host().toReal(p)) {
    const auto st = fs::status(*r, ec);
    folder = fs::is_directory(st);
    exists = fs::exists(st) && !folder; // a folder is not a file
  }
  if (auto r = ctx.host().toReal(HostPaths::windowsFolder(p)))
    parent = fs::is_directory(*r, ec);

  if (args.size() >= 2 && args[1].output) {
    ctx.setOutput(1, int64_t(exists ? 1 : 0));
    return 0;
  }
  sendResult(sink, {intColumn("File Exists"), intColumn("File is a Directory"), intColumn("Parent Directory Exists")},
             {{int64_t(exists), int64_t(folder), int64_t(parent)}});
  return 0;
}

} // namespace septima::srv::procs
