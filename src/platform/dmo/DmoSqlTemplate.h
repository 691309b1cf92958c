#pragma once
// Catalog queries are kept as .sql resources (sql/<name>.sql). A query names
// its arguments by kind (tds::SqlTemplate):
//   {key}    a name, written bracketed with tds::quoteName
//   {'key'}  a text value, written as an N'' literal with quotes doubled
//   {#key}   a whole number
// so no argument can change the statement it goes into.

#include "SqlQuote.h"

namespace SQLDMO {

using tds::SqlArgs;

// The text of resource sql/<name>.sql; throws Error when it is missing.
tds::Sql queryText(const QString &name);
// Fills the placeholders; throws Error for an argument that is not given or
// a number placeholder given anything but a whole number.
tds::Sql fillQuery(const tds::Sql &text, const SqlArgs &args);
// Both at once.
tds::Sql query(const QString &name, const SqlArgs &args = {});

} // namespace SQLDMO
