// What the server says about itself and its machine.

#include "Handlers.h"
#include "HostAccounts.h"
#include "Names.h"
#include "ProcSupport.h"
#include "TextCodec.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace septima::srv::procs {

// Answers from the process and the machine it runs on, not from stored tables, except for the
// login lookup at the end, which reads master..syslogins. Each procedure gathers its values,
// shapes them into rows and hands them to sendResult, returning 0 on success and nonzero on
// failure. The first one builds its full table on every call and then filters it by the names
// asked for. The domain, group and login procedures rest on hostaccounts, which decides what
// counts as a user or group of this host. Nothing is kept between calls, so they may run in any
// order.
int xpMsVer(ProcContext &ctx, const Args &args, ResultSink &sink) {
  // These values stand for the parts of the version text that sscanf cannot read: a text of "7.5"
  // leaves build at 0.
  int major = 7, minor = 0, build = 0;
  std::sscanf(ctx.version().c_str(), "%d.%d.%d", &major, &minor, &build);
  // hardware_concurrency() may return 0 when the count is unknown, so at least one processor is
  // reported.
  const int64_t cpus = std::max(1u, std::thread::hardware_concurrency());
  // sysconf returns -1 on failure. Both values must be positive before they are multiplied,
  // otherwise the memory is reported as 0.
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  const int64_t memBytes = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0;
  const int64_t memMb = memBytes / (1024 * 1024);
  char mask[16];
  // One bit for each processor, as eight hex digits: 4 processors give (1 << 4) - 1 = 15, shown as
  // 0000000f. From 32 processors on, the mask stays at ffffffff.
  std::snprintf(mask, sizeof mask, "%08llx",
                static_cast<unsigned long long>(cpus >= 32 ? 0xFFFFFFFFull : ((1ull << cpus) - 1)));
  const Value null;
  // One line of the report. Either value may be NULL, and the position in the list below, counted
  // from 1, becomes the Index column, so a row put in the middle renumbers those after it.
  struct Row {
    const char *name;
    Value internal;
    Value text;
  };
  // The host is reported as the Windows NT machine it emulates.
  const std::vector<Row> all{
      {"ProductName", null, std::string("Septima Local Server")},
      {"ProductVersion", int64_t((major << 16) | minor), ctx.version()},
      {"Language", int64_t(1033), std::string("English (United States)")},
      {"Platform", null, std::string("NT INTEL X86")},
      {"Comments", null, std::string("NT INTEL X86")},
      {"CompanyName", null, std::string("Septima")},
      {"FileDescription", null, std::string("Septima Local Server")},
      {"FileVersion", null, ctx.version()},
      {"InternalName", null, std::string("SEPTIMA-SERVER")},
      {"LegalCopyright", null, null},
      {"LegalTrademarks", null, null},
      {"OriginalFilename", null, std::string("septima-server")},
      {"PrivateBuild", null, null},
      {"SpecialBuild", int64_t(int64_t(build) << 16), null},
      {"WindowsVersion", int64_t((1381 << 16) | 4), std::string("4.0 (1381)")},
      {"ProcessorCount", cpus, std::to_string(cpus)},
      {"ProcessorActiveMask", cpus >= 31 ? int64_t(-1) : int64_t((1ll << cpus) - 1), std::string(mask)},
      {"ProcessorType", int64_t(586), std::string("PROCESSOR_INTEL_PENTIUM")},
      {"PhysicalMemory", std::min<int64_t>(memMb, 2147483647),
       std::to_string(memMb) + " (" + std::to_string(memBytes) + ")"},
      {"Product ID", null, null},
  };
  // Names asked for (any number of arguments); none: every row.
  std::vector<std::string> wanted;
  // Arguments that yield no text are skipped. If none yields text, the list stays empty and the
  // caller gets every row.
  for (size_t i = 0; i < args.size(); ++i)
    if (auto t = argText(args, i))
      wanted.push_back(*t);
  std::vector<std::vector<Value>> rows;
  // The walk goes over the table, not over the names, so rows keep their order, a name given twice
  // yields one row and an unknown name yields none. The Index is the place in the full table:
  // asking for Platform alone still returns 4.
  for (size_t i = 0; i < all.size(); ++i) {
    bool take = wanted.empty();
    for (const auto &w : wanted)
      take = take || iequals(w, all[i].name);
    if (take)
      rows.push_back({int64_t(i + 1), std::string(all[i].name), all[i].internal, all[i].text});
  }
  sendResult(sink,
             {smallintColumn("Index"), ncharColumn("Name", 128), intColumn("Internal_Value"),
              ncharColumn("Character_Value", 255)},
             rows);
  return 0;
}

int xpGetNetName(ProcContext &ctx, const Args &args, ResultSink &sink) {
  // A caller that passes an output parameter gets the name there and no result set; otherwise the
  // name comes as a single row.
  if (!args.empty() && args[0].output) {
    ctx.setOutput(0, ctx.netName());
    return 0;
  }
  sendResult(sink, {ncharColumn("Server Net Name", 128)}, {{ctx.netName()}});
  return 0;
}

} // namespace septima::srv::procs

namespace septima::srv::procs {

// The host answers as a Windows NT machine that is its own only domain: its
// accounts are this machine's users and groups.
int xpNtsecEnumDomains(ProcContext &ctx, const Args &, ResultSink &sink) {
  sendResult(sink, {ncharColumn("Domain", 128)}, {{ctx.netName()}});
  return 0;
}

// xp_enumgroups [domain]: the host's groups; another domain has none to show.
int xpEnumGroups(ProcContext &, const Args &args, ResultSink &sink) {
  const std::string dom = argText(args, 0).value_or("");
  std::vector<std::vector<Value>> rows;
  // No domain given means this host. The result set is sent even when it has no rows, so another
  // domain gets the columns and not an error.
  if (dom.empty() || iequals(dom, hostaccounts::domain()))
    for (const auto &g : hostaccounts::groups())
      rows.push_back({g.name, g.comment});
  sendResult(sink, {ncharColumn("group", 128), ncharColumn("comment", 255)}, rows);
  return 0;
}

// xp_logininfo 'HOST\account': how the account reaches the server: its own
// login and every login of a group it belongs to.
int xpLoginInfo(ProcContext &ctx, const Args &args, ResultSink &sink) {
  Call c{ctx, sink, "xp_logininfo"};
  const std::string account = argText(args, 0).value_or("");
  // The user test comes first and the group test runs only when it fails, so a name is treated as
  // one or the other, never as both.
  const bool user = hostaccounts::isUser(account), group = !user && hostaccounts::isGroup(account);
  if (!user && !group)
    return c.fail(15401, "Windows NT user or group '" + account + "' not found. Check the name again.");
  // The account itself must stay first: index 0 marks its own login further down. Groups are added
  // only for a user, so a group is looked up under its own name alone.
  std::vector<std::string> paths{account};
  if (user)
    for (const std::string &g : hostaccounts::groupsOf(account)) paths.push_back(g);
  std::vector<std::vector<Value>> rows;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Only NT logins with access count. An account or group without such a row adds nothing, so a
    // known account with no way in gets an empty result, not an error.
    auto found = c.run("SELECT name, sysadmin FROM master..syslogins WHERE name = @n AND isntname = 1 AND hasaccess = 1",
                       {{"@n", paths[i]}});
    if (!found) return 1;
    if (found->rows.empty()) continue;
    const auto &r = found->rows[0];
    // The permission path is NULL for the account's own login and names the group otherwise. A
    // user with a login of its own and one through HOST\staff gets two rows, the second with
    // HOST\staff as its path. The mapped name is the account as typed for a user and the stored
    // login name for a group.
    rows.push_back({account, std::string(user ? "user" : "group"), std::string(valueInt(r[1]) ? "admin" : "user"),
                    user ? account : valueText(r[0]), i == 0 ? Value() : Value(valueText(r[0]))});
  }
  sendResult(sink, {ncharColumn("account name", 128), ncharColumn("type", 8), ncharColumn("privilege", 9),
                    ncharColumn("mapped login name", 128), ncharColumn("permission path", 128)}, rows);
  return 0;
}

} // namespace septima::srv::procs
