#pragma once
// The metadata functions of the dialect: OBJECTPROPERTY, COLUMNPROPERTY,
// INDEXPROPERTY, TYPEPROPERTY, DATABASEPROPERTY, PERMISSIONS and
// HAS_DBACCESS, read from the catalog of the session's databases.

struct sqlite3;

namespace septima::srv {

class SessionImpl;

// Bits of sysobjects.status this engine gives a meaning to (the executor
// sets them, the property functions read them).
namespace objstatus {
constexpr long long kStartup = 0x2;              // procedure run when the server starts
constexpr long long kDisabled = 0x800;           // constraint under NOCHECK, trigger disabled
constexpr long long kNotTrusted = 0x1000;        // constraint added or enabled WITH NOCHECK
constexpr long long kNotForRepl = 0x200000;      // constraint NOT FOR REPLICATION
constexpr long long kAnsiNulls = 0x20000000;     // ANSI_NULLS was ON at CREATE
constexpr long long kQuotedIdent = 0x40000000;   // QUOTED_IDENTIFIER was ON at CREATE
constexpr long long kShipped = 0x80000000LL;     // shipped with the server
} // namespace objstatus

// Bits of syscolumns.colstat beside 1 (identity).
namespace colstat {
constexpr long long kRowGuidCol = 0x2;           // ROWGUIDCOL
constexpr long long kIdNotForRepl = 0x8;         // IDENTITY ... NOT FOR REPLICATION
} // namespace colstat

// Bits of syscolumns.status beside 8 (nullable), 64 (output) and 128 (identity).
namespace colstatus {
constexpr long long kAnsiPadded = 0x10;          // char/binary column made under ANSI_PADDING ON
} // namespace colstatus

// Registers tsql_objectproperty, tsql_columnproperty, tsql_indexproperty,
// tsql_typeproperty, tsql_databaseproperty, tsql_permissions and
// tsql_has_dbaccess on one connection.
void registerPropertyFunctions(sqlite3 *db, SessionImpl *s);

} // namespace septima::srv
