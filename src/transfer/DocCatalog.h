#pragma once
// What the documentation reads from the server, in a fixed number of
// queries however many objects the database holds: the catalog model, the
// tables' row counts and what depends on what. Runs on a worker thread.

#include "DmoCatalogModel.h"
#include "DmoCore.h"
#include "DocWriter.h"

namespace transfer {

struct DocCatalog {
  SQLDMO::catalog::DatabaseModel model;
  QHash<QString, qint64> rows;            // owner.name, lower case
  QList<DocDependency> dependencies;
  int queries = 0;                        // catalog queries sent
};

// Throws SQLDMO::Error when the catalog cannot be read; the row counts and
// dependencies are left empty when their queries fail.
DocCatalog readDocCatalog(const SQLDMO::CorePtr &core, const QString &database);

} // namespace transfer
