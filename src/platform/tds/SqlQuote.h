#pragma once
// The one place where names and text values are turned into T-SQL tokens.
// Everything that builds a statement for the server goes through these.

#include <QString>

namespace tds {

// [name] with every "]" doubled: the result always stays one identifier.
QString quoteName(const QString &name);
// [owner].[name], or [name] alone when the owner is empty.
QString quoteOwnerName(const QString &owner, const QString &name);
// Every "'" doubled (for use between quotes).
QString escapeLiteral(const QString &text);
// N'text' with every "'" doubled.
QString quoteLiteral(const QString &text);

} // namespace tds
