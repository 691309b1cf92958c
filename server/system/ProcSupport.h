#pragma once
// Small helpers shared by the procedures of this folder.

#include "SystemProcs.h"
#include "Names.h"
#include "TextCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::procs {

ColumnInfo intColumn(std::string name, bool nullable = true);
ColumnInfo smallintColumn(std::string name, bool nullable = true);
ColumnInfo ncharColumn(std::string name, int length, bool nullable = true);  // nvarchar
ColumnInfo charColumn(std::string name, int length, bool nullable = true);   // varchar
ColumnInfo fixedCharColumn(std::string name, int length, bool nullable = true); // char

// Ends a result set: DONEINPROC with the row count.
void endResult(ResultSink &sink, int64_t rows);
// Sends one whole result set.
void sendResult(ResultSink &sink, const std::vector<ColumnInfo> &cols, const std::vector<std::vector<Value>> &rows);
void sendMessage(ProcContext &ctx, ResultSink &sink, std::string_view proc, int number, int severity,
                 std::string text);

// Argument i as text / integer; nullopt when missing, NULL or DEFAULT (or not a number).
std::optional<std::string> argText(const std::vector<ProcArg> &args, size_t i);
std::optional<int64_t> argInt(const std::vector<ProcArg> &args, size_t i);

// Host bytes as UTF-8: kept when valid UTF-8, else read as Windows-1252.
std::string hostText(std::string_view bytes);


} // namespace septima::srv::procs


namespace septima::srv::procs {


// One call of a procedure: its context, sink and name for messages.
struct Call {
  ProcContext &ctx;
  ResultSink &sink;
  std::string proc;

  // Sends an error and gives the failure status.
  int fail(int number, std::string text, int severity = 16);
  // Sends an informational message.
  void note(std::string text);
  // Runs T-SQL; an error is passed on to the sink and gives nullopt.
  std::optional<QueryResult> run(std::string_view sql, const QueryParams &params = {});
  // First column of the first row as text / integer.
  std::optional<std::string> text(std::string_view sql, const QueryParams &params = {});
  std::optional<int64_t> number(std::string_view sql, const QueryParams &params = {});
  // IS_MEMBER on the current database (sysadmin passes).
  bool isDbMember(std::string_view role);
  int denied() { return fail(15247, "User does not have permission to perform this action."); }
};

// Value as text ("" for NULL) / integer (0 for NULL).
std::string valueText(const Value &v);
int64_t valueInt(const Value &v);
ColumnInfo binaryColumn(std::string name, int length, bool nullable = true); // varbinary

} // namespace septima::srv::procs
