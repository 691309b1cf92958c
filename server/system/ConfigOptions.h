#pragma once
// The server's configuration options (sp_configure): the table behind
// master's sysconfigures / syscurconfigs / spt_values rows of type 'C', and
// sp_configure and RECONFIGURE over an abstract store of the two values each
// option has: the configured value (sysconfigures) and the running one
// (syscurconfigs).
//
// sysconfigures.status: 0 static, 1 dynamic, 2 advanced, 3 dynamic and advanced
// (ConfigOption::status()). A dynamic option takes its configured value at
// RECONFIGURE; a static one when the server starts (applyConfigAtStart).

#include "SystemProcs.h"

#include <span>

namespace septima::srv {

struct ConfigOption {
  const char *name;
  int number; // sysconfigures.config
  int minimum;
  int maximum;
  int defaultValue;
  const char *description; // sysconfigures.comment
  bool advanced;
  bool dynamic;
  int status() const { return (dynamic ? 1 : 0) | (advanced ? 2 : 0); }
};

// Every option, in name order (the order sp_configure lists them).
std::span<const ConfigOption> configOptions();
const ConfigOption *findConfigOption(int number);
const ConfigOption *findConfigOptionByName(std::string_view exactName); // without regard to case

constexpr int kShowAdvancedOptions = 518;

class ConfigStore {
public:
  virtual ~ConfigStore() = default;
  // An option the store has no value for reads as its default.
  virtual int configValue(const ConfigOption &o) = 0;
  virtual int runValue(const ConfigOption &o) = 0;
  virtual void setConfigValue(const ConfigOption &o, int value) = 0;
  virtual void setRunValue(const ConfigOption &o, int value) = 0;
};

// sp_configure [@configname [, @configvalue]]: lists every option (advanced ones
// only when 'show advanced options' runs at 1), one option (the exact name, else
// the only one whose name contains the text), or sets one (sysadmin or
// serveradmin). Needs ctx.configStore(). Returns the procedure's status.
int spConfigure(ProcContext &ctx, const std::vector<ProcArg> &args, ResultSink &sink);
// RECONFIGURE [WITH OVERRIDE]: dynamic options take their configured value. Without
// OVERRIDE, values the server advises against are refused (nothing changes).
// Returns false when it sent an error.
bool reconfigure(ProcContext &ctx, ConfigStore &store, bool withOverride, ResultSink &sink);
// At server start every option runs with its configured value.
void applyConfigAtStart(ConfigStore &store);

} // namespace septima::srv
