#pragma once
// Reads the catalog model of a database with a fixed set of queries, one per
// kind of object, however many objects there are; and keeps what it read for
// the length of a script run.

#include "DmoCatalogModel.h"
#include "DmoCore.h"

#include <optional>

namespace SQLDMO {

class SQLServer;

// Fills a model of database `database` from the server: every object
// (objectId 0), one object with what it owns and its table (objectId > 0),
// or no object at all (-1: users, roles, types, files only).
class CatalogLoader {
public:
  CatalogLoader(CorePtr core, QString database, qint64 objectId = 0);
  // The model with at least the given catalog::Section bits read.
  const catalog::DatabaseModel &model(int sections);
  // Catalog queries sent so far.
  int queries() const { return queries_; }

private:
  // Runs the queries of a section in one batch (in the database, or naming
  // it) and gives one result set per query.
  QList<tds::ResultSet> read(const QStringList &queryNames, const SqlArgs &args, bool inDatabase);
  void readObjects();
  void readTypes();
  void readPrincipals();
  void readStorage();

  CorePtr core_;
  catalog::DatabaseModel model_;
  qint64 objectId_ = 0;
  int queries_ = 0;
  std::optional<tds::ResultSet> allPermissions_;  // of a whole database
};

QList<catalog::Login> readLogins(const CorePtr &core, int *queries = nullptr);

// What a run keeps: one loader per database, the logins, and how many runs
// are open on the server object.
struct ScriptCache {
  int runs = 0;
  QHash<QString, std::shared_ptr<CatalogLoader>> loaders;  // by database name, lower case
  std::optional<QList<catalog::Login>> logins;
  int loginQueries = 0;
};

// While a run lives, every Script member of this server's objects reads each
// database's catalog once and shares it (runs nest). Without a run each
// Script call reads only what its own object needs, still with one query
// per kind.
class ScriptRun {
public:
  explicit ScriptRun(const CorePtr &core);
  explicit ScriptRun(SQLServer &server);
  ~ScriptRun();
  ScriptRun(const ScriptRun &) = delete;
  ScriptRun &operator=(const ScriptRun &) = delete;

  const catalog::DatabaseModel &database(const QString &name, int sections = catalog::kAllSections);
  const QList<catalog::Login> &logins();
  // Catalog queries sent by this server's runs so far.
  int queries() const;

private:
  CorePtr core_;
};

// The catalog a Script call reads from: the open run's (the whole database),
// else a fresh loader limited as CatalogLoader's objectId says.
std::shared_ptr<CatalogLoader> catalogFor(const CorePtr &core, const QString &database, qint64 objectId);
QList<catalog::Login> loginsFor(const CorePtr &core);

} // namespace SQLDMO
