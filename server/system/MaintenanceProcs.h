#pragma once
// The maintenance procedures (MaintenanceProcs.cpp, MaintenanceDatabases.cpp,
// MaintenanceActivity.cpp) and what they share.

#include "Handlers.h"
#include "ProcSupport.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace septima::srv::procs {

// Arguments matched to a procedure's parameters: by @name when named, else by
// position, as the server binds them.
class Params {
public:
  Params(const Args &args, std::initializer_list<const char *> names);
  // The 8145 refusal when an argument names no parameter; false then.
  bool check(Call &c) const;
  std::optional<std::string> text(size_t param) const;
  std::optional<int64_t> number(size_t param) const;
  // Position of the argument given for a parameter (for setOutput).
  std::optional<size_t> position(size_t param) const;

private:
  const Args &args_;
  std::vector<std::optional<size_t>> at_;
  std::string unknown_;
};

int spDetachDb(ProcContext &, const Args &, ResultSink &);
int spAttachDb(ProcContext &, const Args &, ResultSink &);
int spAttachSingleFileDb(ProcContext &, const Args &, ResultSink &);
int spAddUmpDevice(ProcContext &, const Args &, ResultSink &);
int spDropDevice(ProcContext &, const Args &, ResultSink &);
int spDeleteBackupHistory(ProcContext &, const Args &, ResultSink &);
int spMsSetCurrentActivity(ProcContext &, const Args &, ResultSink &);
int spMsGetCurrentActivity(ProcContext &, const Args &, ResultSink &);

} // namespace septima::srv::procs
