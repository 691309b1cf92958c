#pragma once
// Small helpers shared by the procedures of this folder.

#include "SystemProcs.h"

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
// Cuts a UTF-8 text into pieces of at most `chars` characters (at least one piece).
std::vector<std::string> splitChars(std::string_view text, size_t chars);

std::string lower(std::string_view s);

} // namespace septima::srv::procs

namespace septima::srv::procs {
// Sysadmin-only procedures: false (with the server's 229 refusal sent) for anyone else.
bool requireSysadmin(ProcContext &ctx, ResultSink &sink, std::string_view proc);
} // namespace septima::srv::procs
