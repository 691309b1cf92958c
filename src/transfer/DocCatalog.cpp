#include "DocCatalog.h"

#include "DmoCatalogLoader.h"
#include "SqlQuote.h"

namespace transfer {

DocCatalog readDocCatalog(const SQLDMO::CorePtr &core, const QString &database) {
  DocCatalog c;
  SQLDMO::CatalogLoader loader(core, database);
  c.model = loader.model(SQLDMO::catalog::kAllSections);
  c.queries = loader.queries();
  // Row counts and dependencies only add to the pages: a server that cannot
  // answer them leaves the counts and lists out.
  try {
    const auto r = core->runIn(database, "SELECT USER_NAME(o.uid), o.name, i.rows FROM sysobjects o "
                                         "JOIN sysindexes i ON i.id = o.id AND i.indid < 2 "
                                         "WHERE o.type IN ('U', 'S')"_sql);
    ++c.queries;
    if (!r.hasError() && !r.sets.isEmpty())
      for (const auto &row : r.sets.first().rows)
        if (row.size() >= 3)
          c.rows.insert((row[0].toString() + QLatin1Char('.') + row[1].toString()).toLower(), row[2].toLongLong());
  } catch (const std::exception &) {
  }
  try {
    const auto r = core->runIn(database, "SELECT DISTINCT USER_NAME(o.uid), o.name, o.type, USER_NAME(r.uid), r.name, "
                                         "r.type FROM sysdepends d JOIN sysobjects o ON o.id = d.id "
                                         "JOIN sysobjects r ON r.id = d.depid"_sql);
    ++c.queries;
    if (!r.hasError() && !r.sets.isEmpty())
      for (const auto &row : r.sets.first().rows)
        if (row.size() >= 6)
          c.dependencies.append({row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString(),
                                 row[4].toString(), row[5].toString()});
  } catch (const std::exception &) {
  }
  return c;
}

} // namespace transfer
