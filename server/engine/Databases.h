#pragma once
// CREATE DATABASE, ALTER DATABASE and DROP DATABASE.

#include "ExecContext.h"

namespace septima::srv {

struct FileRow {
  int fileid, groupid;
  int64_t sizePages, maxPages, growth;
  int status;
  std::string name, fileName;
};

class Databases : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  FileRow fileRow(const sql::FileSpec &f, int fileid, int groupid, bool log, const std::string &dbName);
  void makeFile(const std::string &winPath, int64_t pages, bool sqliteFile);
  void insertFileRow(const std::string &schema, const FileRow &f);
  void create(sql::CreateDatabaseStmt &cd);
  void alter(sql::AlterDatabaseStmt &ad);
  void moveTempdbFile(const DbInfo &db, const std::string &schema, const sql::FileSpec &f);
  void drop(sql::DropStmt &d);
};

} // namespace septima::srv
