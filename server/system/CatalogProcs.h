#pragma once
// What the catalog procedures share: their arguments, result columns and
// ODBC's description of the types. The procedures live in HelpProcs.cpp
// (sp_help, sp_helpindex, sp_helpconstraint, sp_helprotect),
// OdbcCatalogProcs.cpp (sp_tables, sp_columns, sp_pkeys, sp_fkeys,
// sp_statistics, sp_stored_procedures, sp_sproc_columns,
// sp_procedure_params_rowset) and DependencyProcs.cpp (sp_MSdependencies);
// CatalogProcs.cpp keeps their registry. Each reads the system tables of the
// caller's current database through a CatalogReader and shapes the answer
// itself; no name the caller gives ever becomes part of the T-SQL text.

#include "CatalogReader.h"
#include "Handlers.h"

#include <initializer_list>

namespace septima::srv::procs::catalog {

// Orders the arguments by the procedure's parameter list: positional ones
// first, then by @name. nullopt (with the error sent) on an unknown name or
// too many arguments.
std::optional<Args> bindArgs(Call &c, const Args &a, std::initializer_list<const char *> names);
// An integer argument; a binary constant (0x40000) counts as its big-endian value.
std::optional<int64_t> argNumber(const Args &a, size_t i);
// True (with 201 sent) when argument i is absent.
bool missing(Call &c, const Args &a, size_t i, const char *param);

// An optional pattern: absent matches everything.
bool matches(const std::optional<std::string> &pattern, std::string_view s);
std::string join(const std::vector<std::string> &items, std::string_view sep = ", ");

ColumnInfo column(std::string name, SqlType t, int length, bool nullable = true);
ColumnInfo sysnameColumn(std::string name, bool nullable = true);
ColumnInfo tinyintColumn(std::string name);
ColumnInfo bitColumn(std::string name);
ColumnInfo datetimeColumn(std::string name);
ColumnInfo numericColumn(std::string name);
Value orNull(const std::optional<int64_t> &v);
Value yesNo(bool b);

// A qualifier must name the current database (15250 otherwise).
bool qualifierOk(Call &c, CatalogReader &cat, const std::optional<std::string> &q);
// Tables named exactly (sp_pkeys, sp_fkeys): owner given, else the caller's own, else dbo's.
const Obj *exactTable(CatalogReader &cat, const std::string &name, const std::optional<std::string> &owner);

struct OdbcType {
  int64_t dataType = 0;              // ODBC 2 code
  std::optional<int64_t> precision;  // nullopt: from the column
  int64_t length = 0;                // 0: from the column
  std::optional<int64_t> scale, radix;
  int64_t ssType = 0, ssNullType = 0;
  bool charLike = false; // CHAR_OCTET_LENGTH applies
};
OdbcType odbcType(const Col &k);

int spHelp(ProcContext &ctx, const Args &in, ResultSink &sink);
int spHelpIndex(ProcContext &ctx, const Args &in, ResultSink &sink);
int spHelpConstraint(ProcContext &ctx, const Args &in, ResultSink &sink);
int spHelpProtect(ProcContext &ctx, const Args &in, ResultSink &sink);
int spTables(ProcContext &ctx, const Args &in, ResultSink &sink);
int spColumns(ProcContext &ctx, const Args &in, ResultSink &sink);
int spPkeys(ProcContext &ctx, const Args &in, ResultSink &sink);
int spFkeys(ProcContext &ctx, const Args &in, ResultSink &sink);
int spStatistics(ProcContext &ctx, const Args &in, ResultSink &sink);
int spStoredProcedures(ProcContext &ctx, const Args &in, ResultSink &sink);
int spSprocColumns(ProcContext &ctx, const Args &in, ResultSink &sink);
int spProcedureParamsRowset(ProcContext &ctx, const Args &in, ResultSink &sink);
int spMsDependencies(ProcContext &ctx, const Args &in, ResultSink &sink);

} // namespace septima::srv::procs::catalog
