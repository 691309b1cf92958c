#pragma once
// Object lookup by owner-qualified name, and the splitting and quoting of such
// names. Lookups give null for "not found"; the refresh step's errors reach
// the caller.

#include "SQLServer.h"

namespace bObjDmo2 {

std::shared_ptr<SQLDMO::Table> GetTable(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sObjName, bool refresh = false);
std::shared_ptr<SQLDMO::View> GetView(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sObjName, bool refresh = false);
std::shared_ptr<SQLDMO::StoredProcedure> GetStoredProcedure(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sObjName, bool refresh = false);
std::shared_ptr<SQLDMO::UserDefinedDatatype> GetUserDatatype(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sObjName, bool refresh = false);
std::shared_ptr<SQLDMO::Rule> GetRule(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sObjName);
std::shared_ptr<SQLDMO::Default> GetDefault(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sObjName);

// Divides at the first point, removes every bracket. Without a point only
// name is set and owner keeps the caller's value (without brackets).
void SplitOwnerName(const QString &text, QString &owner, QString &name);
QString OwnerPart(const QString &text);
QString NamePart(const QString &text);
// [owner].[name], [name] without an owner, empty for an empty name; "]"
// inside a part is doubled so the result stays two identifiers.
tds::Sql QuoteName(const QString &text);
// As QuoteName after removing every bracket; without a point "dbo.[name]".
tds::Sql QuoteOwnerName(const QString &text);

} // namespace bObjDmo2
