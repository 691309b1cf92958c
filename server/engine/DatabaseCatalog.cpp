#include "DatabaseCatalog.h"

#include "Catalog.h"
#include "DatabaseFiles.h"
#include "Host.h"

#include <algorithm>
#include <filesystem>

namespace septima::srv::databases {

namespace fs = std::filesystem;

int rename(SessionImpl &s_, std::string_view oldName, std::string_view newName) {
  auto &e = s_.engine();
  auto d = e.database(oldName);
  if (!d) return 911;
  if (e.databaseInUse(d->dbid, &s_)) return 5030;
  s_.exec("UPDATE " + s_.schemaOf(1) + ".sysdatabases SET name = " + quoteLit(newName) + " WHERE dbid = " +
          std::to_string(d->dbid));
  DbInfo renamed = *d;
  renamed.name = std::string(newName);
  e.removeDatabase(d->dbid);
  e.addDatabase(renamed);
  return 0;
}

namespace {

std::string leafName(std::string_view windowsPath) {
  auto slash = windowsPath.find_last_of("\\/");
  return lowerAscii(slash == std::string_view::npos ? windowsPath : windowsPath.substr(slash + 1));
}

} // namespace

namespace {

SqlError notFound(const std::string &windowsPath) {
  return SqlError(5105, "Device activation error. The physical file name '" + windowsPath + "' may be incorrect.");
}

} // namespace

void attach(SessionImpl &s_, std::string_view name, const std::vector<std::string> &windowsFiles) {
  auto &e = s_.engine();
  if (s_.tranCount > 0 || s_.storage().inTransaction())
    throw SqlError(226, "CREATE DATABASE statement not allowed within multi-statement transaction.");
  if (e.database(name)) throw SqlError(1801, "Database '" + std::string(name) + "' already exists.");
  if (windowsFiles.empty())
    throw SqlError(1813, "Could not open new database '" + std::string(name) +
                             "'. The files to attach must be given, the primary file first.");
  std::vector<std::string> given; // host paths, primary first
  std::error_code ec;
  for (const auto &w : windowsFiles) {
    std::string h = e.hostPath(w);
    if (h.empty() || !fs::is_regular_file(h, ec)) throw notFound(w);
    given.push_back(h);
  }
  const auto notPrimary = [&] {
    return SqlError(5172, "The file '" + windowsFiles[0] + "' is not the primary file of a database of this server.");
  };
  auto stored = dbfiles::storedFiles(given[0]);
  if (!stored) throw notPrimary();
  // Where each file of the database is now: the primary where it was given,
  // another given file by its file name, the rest where the primary says.
  struct Placed {
    dbfiles::StoredFile file;
    std::string windows, host;
  };
  std::vector<Placed> placed;
  std::vector<bool> used(windowsFiles.size(), false);
  used[0] = true;
  for (const auto &f : *stored) {
    Placed p{f, f.fileName, {}};
    if (f.fileid == 1) {
      p.windows = windowsFiles[0];
    } else {
      for (size_t i = 1; i < windowsFiles.size(); ++i)
        if (!used[i] && leafName(windowsFiles[i]) == leafName(f.fileName)) {
          p.windows = windowsFiles[i];
          used[i] = true;
          break;
        }
    }
    p.host = e.hostPath(p.windows);
    placed.push_back(std::move(p));
  }
  for (size_t i = 0; i < used.size(); ++i)
    if (!used[i])
      throw SqlError(5173, "The file '" + windowsFiles[i] + "' does not belong to the database whose primary file is '" +
                               windowsFiles[0] + "'.");
  const bool onlyPrimary = windowsFiles.size() == 1;
  for (auto &p : placed) {
    if (!p.host.empty() && fs::exists(p.host, ec)) continue;
    // a lost log is made anew when only the data file was given
    if (!onlyPrimary || !(p.file.status & 0x40)) throw notFound(p.windows);
    if (p.host.empty() || !fs::is_directory(fs::path(p.host).parent_path(), ec)) {
      const std::string old = p.windows;
      p.windows = HostPaths::windowsFolder(windowsFiles[0]) + "\\" + p.windows.substr(p.windows.find_last_of('\\') + 1);
      p.host = e.hostPath(p.windows);
      if (p.host.empty() || fs::exists(p.host, ec)) throw notFound(old);
    }
  }
  // no file may belong to a database the server has
  for (const auto &d : e.databases()) {
    std::vector<std::string> theirs{d.hostPath};
    if (auto files = dbfiles::storedFiles(d.hostPath))
      for (const auto &f : *files) theirs.push_back(e.hostPath(f.fileName));
    for (const auto &p : placed)
      for (const auto &t : theirs)
        if (!t.empty() && fs::exists(p.host, ec) && dbfiles::sameFile(p.host, t))
          throw SqlError(5120, "Unable to open the physical file '" + p.windows + "': database '" + d.name +
                                   "' uses it.");
  }
  for (const auto &p : placed)
    if (!fs::exists(p.host, ec)) dbfiles::createFile(p.host, p.file.size, false);
  const std::string master = s_.schemaOf(1);
  const int dbid = e.newDbid(int(s_.queryInt("SELECT max(dbid) FROM " + master + ".sysdatabases", 4)));
  DbInfo dbi;
  dbi.dbid = dbid;
  dbi.name = std::string(name);
  dbi.fileName = windowsFiles[0];
  dbi.hostPath = given[0];
  e.addDatabase(dbi);
  try {
    const std::string schema = s_.schemaOf(dbid);
    s_.exec("BEGIN");
    for (const auto &p : placed)
      if (p.windows != p.file.fileName)
        s_.exec("UPDATE " + schema + ".sysfiles SET filename = " + quoteLit(p.windows) + " WHERE fileid = " +
                std::to_string(p.file.fileid));
    auto sid = s_.queryText("SELECT hex(sid) FROM " + master + ".sysxlogins WHERE name = " + quoteLit(s_.identity().login) +
                            " COLLATE TSQL AND srvid IS NULL");
    s_.exec("INSERT INTO " + master + ".sysdatabases (name, dbid, sid, mode, status, status2, crdate, reserved, category, "
            "cmptlevel, filename, version) VALUES (" + quoteLit(name) + ", " + std::to_string(dbid) + ", " +
            (sid ? "X'" + *sid + "'" : std::string("X'01'")) + ", 0, 16, 0, " + quoteLit(nowIsoText()) + ", " +
            quoteLit("1900-01-01 00:00:00.000") + ", 0, 70, " + quoteLit(windowsFiles[0]) + ", 515)");
    s_.exec("COMMIT");
  } catch (const std::exception &) {
    try {
      s_.exec("ROLLBACK");
    } catch (const SqlError &) {
    }
    e.removeDatabase(dbid);
    s_.detachStale();
    throw notPrimary();
  }
}

int detach(SessionImpl &s_, std::string_view name) {
  auto &e = s_.engine();
  auto d = e.database(name);
  if (!d) return 15010;
  if (d->dbid <= 4) return 7940;
  if (s_.tranCount > 0 || s_.storage().inTransaction()) return 226;
  if (s_.currentDbId == d->dbid || e.databaseInUse(d->dbid, &s_)) return 3703;
  e.noteDbid(d->dbid);
  try {
    // the committed pages go into the file itself, which then stands alone
    space::refresh(s_, d->dbid, true);
    s_.storage().checkpoint(s_.schemaOf(d->dbid), true);
    s_.exec("DELETE FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(d->dbid));
  } catch (const std::exception &) {
    return 3703;
  }
  e.removeDatabase(d->dbid);
  e.forgetIdentity(d->name + ":", true);
  s_.detachStale();
  return 0;
}

} // namespace septima::srv::databases
