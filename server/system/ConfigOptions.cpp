#include "ConfigOptions.h"

#include "Handlers.h"
#include "ProcSupport.h"
#include "TextCodec.h"

#include <algorithm>
#include <vector>

namespace septima::srv {
namespace {

constexpr int kMaxInt = 2147483647;
constexpr bool A = true, D = true, N = false;

// name, config number, minimum, maximum, default, comment, advanced, dynamic
const ConfigOption kOptions[] = {
    {"affinity mask", 1535, 0, kMaxInt, 0, "affinity mask", A, N},
    {"allow updates", 102, 0, 1, 0, "Allow updates to system tables", N, D},
    {"cost threshold for parallelism", 1538, 0, 32767, 5, "cost threshold for parallelism", A, D},
    {"cursor threshold", 1531, -1, kMaxInt, -1, "cursor threshold", A, D},
    {"default language", 124, 0, 9999, 0, "default language", N, D},
    {"default sortorder id", 1123, 0, 255, 52, "default sortorder ID", A, N},
    {"extended memory size (MB)", 1510, 0, kMaxInt, 0, "Extended memory size in megabytes", A, N},
    {"fill factor (%)", 109, 0, 100, 0, "Default fill factor percentage", A, N},
    {"index create memory (KB)", 1505, 704, 1600000, 1216, "Memory for index create sorts (kBytes)", A, D},
    {"language in cache", 125, 3, 100, 3, "Number of languages in cache", A, N},
    {"lightweight pooling", 1546, 0, 1, 0, "User mode scheduler uses lightweight pooling", A, N},
    {"locks", 106, 5000, kMaxInt, 0, "Number of locks for all users", A, N},
    {"max async IO", 502, 1, 255, 32, "Maximum outstanding async IOs", A, N},
    {"max degree of parallelism", 1539, 0, 32, 0, "maximum degree of parallelism", A, D},
    {"max server memory (MB)", 1544, 4, kMaxInt, kMaxInt, "Maximum size of server memory (MB)", A, D},
    {"max text repl size (B)", 1536, 0, kMaxInt, 65536, "Maximum size of a text field in replication.", N, D},
    {"max worker threads", 503, 10, 1024, 255, "Maximum worker threads", A, N},
    {"media retention", 1537, 0, 365, 0, "Tape retention period in days", A, N},
    {"min memory per query (KB)", 1540, 512, kMaxInt, 1024, "minimum memory per query (kBytes)", A, D},
    {"min server memory (MB)", 1543, 0, kMaxInt, 0, "Minimum size of server memory (MB)", A, D},
    {"nested triggers", 115, 0, 1, 1, "Allow triggers to be invoked within triggers", N, D},
    {"network packet size (B)", 505, 512, 65535, 4096, "Network packet size", A, D},
    {"open objects", 107, 0, kMaxInt, 0, "Number of open database objects", A, N},
    {"priority boost", 1517, 0, 1, 0, "Priority boost", A, N},
    {"query governor cost limit", 1545, 0, kMaxInt, 0, "Maximum estimated cost allowed by query governor", A, D},
    {"query wait (s)", 1541, -1, kMaxInt, -1, "maximum time to wait for query memory (s)", A, D},
    {"recovery interval (min)", 101, 0, 32767, 0, "Maximum recovery interval in minutes", A, D},
    {"remote access", 117, 0, 1, 1, "Allow remote access", N, N},
    {"remote login timeout (s)", 1519, 0, kMaxInt, 5, "remote login timeout", N, D},
    {"remote proc trans", 542, 0, 1, 0, "Create DTC transaction for remote procedures", N, D},
    {"remote query timeout (s)", 1520, 0, kMaxInt, 0, "remote query timeout", N, D},
    {"resource timeout (s)", 1533, 5, kMaxInt, 10, "Maximum time to wait for resources (s)", A, D},
    {"scan for startup procs", 1547, 0, 1, 0, "scan for startup stored procedures", A, N},
    {"set working set size", 1532, 0, 1, 0, "set working set size", A, N},
    {"show advanced options", kShowAdvancedOptions, 0, 1, 0, "show advanced options", N, D},
    {"spin counter", 1514, 1, kMaxInt, 10000, "spin counter", A, D},
    {"time slice (ms)", 1110, 50, 1000, 100, "Average time slice per process in milliseconds", A, N},
    {"two digit year cutoff", 1127, 1753, 9999, 2049, "two digit year cutoff", A, D},
    {"Unicode comparison style", 1125, 0, kMaxInt, 196609, "Unicode comparison style", A, N},
    {"Unicode locale id", 1124, 0, kMaxInt, 1033, "Unicode locale id", A, N},
    {"user connections", 103, 0, 32767, 0, "Number of user connections allowed", A, N},
    {"user options", 1534, 0, 4095, 0, "user options", N, D},
};

void send(ProcContext &ctx, ResultSink &sink, int number, int severity, std::string text) {
  procs::sendMessage(ctx, sink, "sp_configure", number, severity, std::move(text));
}

void list(ConfigStore &store, ResultSink &sink, const std::vector<const ConfigOption *> &options) {
  std::vector<std::vector<Value>> rows;
  for (const auto *o : options)
    rows.push_back({std::string(o->name), int64_t(o->minimum), int64_t(o->maximum), int64_t(store.configValue(*o)),
                    int64_t(store.runValue(*o))});
  procs::sendResult(sink,
                    {procs::ncharColumn("name", 35), procs::intColumn("minimum"), procs::intColumn("maximum"),
                     procs::intColumn("config_value"), procs::intColumn("run_value")},
                    rows);
}

bool containsNoCase(std::string_view hay, std::string_view needle) {
  return lowerAscii(hay).find(lowerAscii(needle)) != std::string::npos;
}

} // namespace

std::span<const ConfigOption> configOptions() { return kOptions; }

const ConfigOption *findConfigOption(int number) {
  for (const auto &o : kOptions)
    if (o.number == number)
      return &o;
  return nullptr;
}

const ConfigOption *findConfigOptionByName(std::string_view name) {
  for (const auto &o : kOptions)
    if (iequals(o.name, name))
      return &o;
  return nullptr;
}

int spConfigure(ProcContext &ctx, const std::vector<ProcArg> &args, ResultSink &sink) {
  ConfigStore *store = ctx.configStore();
  if (!store) {
    send(ctx, sink, 15123, 16, "The configuration options cannot be read on this server.");
    return 1;
  }
  const auto *showOpt = findConfigOption(kShowAdvancedOptions);
  const bool showAdvanced = store->runValue(*showOpt) == 1;
  std::vector<const ConfigOption *> visible;
  for (const auto &o : kOptions)
    if (showAdvanced || !o.advanced)
      visible.push_back(&o);

  auto name = procs::argText(args, 0);
  if (!name) {
    list(*store, sink, visible);
    return 0;
  }
  std::vector<const ConfigOption *> matches;
  for (const auto *o : visible)
    if (iequals(o->name, *name))
      matches = {o};
  if (matches.empty())
    for (const auto *o : visible)
      if (containsNoCase(o->name, *name))
        matches.push_back(o);
  if (matches.empty()) {
    send(ctx, sink, 15123, 16,
         "The configuration option '" + *name + "' does not exist, or it may be an advanced option.");
    return 1;
  }
  if (matches.size() > 1) {
    send(ctx, sink, 15124, 16, "The configuration option '" + *name + "' is not unique.");
    list(*store, sink, matches);
    return 1;
  }
  const ConfigOption &o = *matches.front();
  const bool hasValue = args.size() >= 2 && !args[1].isDefault && !isNull(args[1].value);
  if (!hasValue) {
    list(*store, sink, matches);
    return 0;
  }
  if (!ctx.isServerRoleMember("serveradmin")) {
    send(ctx, sink, 15247, 16, "User does not have permission to perform this action.");
    return 1;
  }
  const auto value = procs::argInt(args, 1);
  // The default is always accepted (locks: 0 sizes itself).
  if (!value || ((*value < o.minimum || *value > o.maximum) && *value != o.defaultValue)) {
    send(ctx, sink, 15129, 16,
         "'" + procs::argText(args, 1).value_or("") + "' is not a valid value for configuration option '" + o.name +
             "'.");
    return 1;
  }
  const int old = store->configValue(o);
  store->setConfigValue(o, int(*value));
  send(ctx, sink, 15457, 0,
       "Configuration option '" + std::string(o.name) + "' changed from " + std::to_string(old) + " to " +
           std::to_string(*value) + ". Run the RECONFIGURE statement to install.");
  return 0;
}

bool reconfigure(ProcContext &ctx, ConfigStore &store, bool withOverride, ResultSink &sink) {
  auto fail = [&](int number, int severity, std::string text) {
    procs::sendMessage(ctx, sink, "", number, severity, std::move(text));
    return false;
  };
  if (!ctx.isServerRoleMember("serveradmin"))
    return fail(5812, 14, "You do not have permission to run the RECONFIGURE statement.");
  auto value = [&](int number) { return store.configValue(*findConfigOption(number)); };
  const int minMem = value(1543), maxMem = value(1544);
  if (minMem > maxMem)
    return fail(5831, 16,
                "Minimum server memory value (" + std::to_string(minMem) +
                    ") must be less than or equal to the maximum value (" + std::to_string(maxMem) + ").");
  if (!withOverride) {
    if (value(102) == 1)
      return fail(5808, 16,
                  "Ad hoc updates to system catalogs not recommended. Use the RECONFIGURE WITH OVERRIDE statement "
                  "to force this configuration.");
    if (value(101) > 60)
      return fail(5807, 16,
                  "Recovery intervals above 60 minutes not recommended. Use the RECONFIGURE WITH OVERRIDE "
                  "statement to force this configuration.");
  }
  for (const auto &o : kOptions)
    if (o.dynamic)
      store.setRunValue(o, store.configValue(o));
  return true;
}

void applyConfigAtStart(ConfigStore &store) {
  for (const auto &o : kOptions)
    store.setRunValue(o, store.configValue(o));
}

namespace procs {
int spConfigureProc(ProcContext &ctx, const Args &args, ResultSink &sink) { return spConfigure(ctx, args, sink); }
} // namespace procs

} // namespace septima::srv
