#pragma once
// A database's files on the host, worked on without a session: made,
// removed, read (page counts, the space each table takes, the file list the
// primary file keeps of itself), copied while sessions go on working, and
// replaced. The primary file is a SQLite database; the others (further data
// files, the log) exist only to have their sizes.
//
// For BACKUP and RESTORE:
//   copyDatabase(primary, copy)  a consistent copy of the committed state of
//                                a database file, taken with SQLite's online
//                                backup while other connections read and write;
//   replaceDatabase(primary, new) puts a file in a database's place (its log
//                                and shared-memory files go); the engine calls
//                                it only while no session holds the database
//                                (EngineImpl::withDatabaseReleased).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace septima::srv::dbfiles {

constexpr int64_t kPageBytes = 8192; // the pages sysfiles counts in

// A file of `pages` pages where none was (the primary file stays empty for
// SQLite to make): the error, or nullopt when done.
std::optional<std::string> createFile(const std::string &hostPath, int64_t pages, bool primary);
// A file that holds no data (not the primary one) made `pages` pages long.
std::optional<std::string> resizeFile(const std::string &hostPath, int64_t pages);
// The primary file with its write-ahead log and shared-memory files.
void removeDatabase(const std::string &hostPath);
void removeFile(const std::string &hostPath);
// Whether two paths name the same file.
bool sameFile(const std::string &a, const std::string &b);

struct PageInfo {
  int64_t pageSize = 0;
  int64_t pageCount = 0; // the database's pages, the write-ahead log's newest content included
  int64_t freePages = 0;
  int64_t usedBytes() const { return (pageCount - freePages) * pageSize; }
  int64_t totalBytes() const { return pageCount * pageSize; }
};
std::optional<PageInfo> pages(const std::string &hostPath, std::string *error = nullptr);

struct TableSpace {
  int64_t dataBytes = 0;  // the table's own pages
  int64_t indexBytes = 0; // its indexes' pages
};
// The space of each table by lower-case table name.
std::optional<std::map<std::string, TableSpace>> tableSpace(const std::string &hostPath, std::string *error = nullptr);
// Bytes of the write-ahead log not yet written into the file (0 when there is none).
int64_t activeLogBytes(const std::string &hostPath);
// The application id a database file's header holds, read without opening
// the database (changes still in its log are not seen); nullopt when the
// file cannot be read.
std::optional<uint32_t> headerApplicationId(const std::string &hostPath);

// The file list a database's primary file keeps of itself; nullopt when the
// file is not the primary file of a database of this server (master's only
// when asked for).
struct StoredFile {
  int64_t fileid = 0, groupid = 0, size = 0, maxsize = 0, growth = 0, status = 0;
  std::string name, fileName;
};
std::optional<std::vector<StoredFile>> storedFiles(const std::string &hostPath, bool masterToo = false);

// A consistent copy of a database file's committed state into `copyPath`
// (replaced whole when it exists): the error, or nullopt when done.
std::optional<std::string> copyDatabase(const std::string &hostPath, const std::string &copyPath);
// `replacement` moved into the database file's place; the old file's log
// goes with it. Only while no connection has the database open.
std::optional<std::string> replaceDatabase(const std::string &hostPath, const std::string &replacement);

} // namespace septima::srv::dbfiles
