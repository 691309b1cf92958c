#pragma once
// Catalog queries are kept as .sql resources. A query names its arguments:
//   {key}    a name, written bracketed with tds::quoteName
//   {'key'}  a text value, written as an N'' literal with quotes doubled
//   {#key}   a whole number
// so no argument can change the statement it goes into.

#include <QHash>
#include <QString>
#include <QVariant>

namespace SQLDMO {

using SqlArgs = QHash<QString, QVariant>;

// The text of resource sql/<name>.sql; throws Error when it is missing.
QString queryText(const QString &name);
// Fills the placeholders; throws Error for an argument that is not given.
QString fillQuery(const QString &text, const SqlArgs &args);
// Both at once.
QString query(const QString &name, const SqlArgs &args = {});

} // namespace SQLDMO
