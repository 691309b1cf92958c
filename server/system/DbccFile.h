#pragma once
// What the DBCC commands read from a database's SQLite file (page counts, the
// space each table takes), through a short-lived read-only connection of
// their own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace septima::srv::procs::dbfile {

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

// The file list a database's primary file keeps of itself; nullopt when the
// file is not the primary file of a database of this server.
struct StoredFile {
  int64_t fileid = 0, groupid = 0, size = 0, maxsize = 0, growth = 0, status = 0;
  std::string name, fileName;
};
std::optional<std::vector<StoredFile>> storedFiles(const std::string &hostPath);

} // namespace septima::srv::procs::dbfile
