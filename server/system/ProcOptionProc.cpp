// sp_procoption: marks a procedure of master to be run when the server starts.

#include "MaintenanceProcs.h"

namespace septima::srv::procs {

namespace {

constexpr int64_t kStartupBit = 0x2; // sysobjects.status: run at server start

int spProcOption(ProcContext &ctx, const Args &args, ResultSink &sink) {
  Call c{ctx, sink, "sp_procoption"};
  Params p(args, {"@ProcName", "@OptionName", "@OptionValue"});
  if (!p.check(c))
    return 1;
  const auto procName = p.text(0);
  const auto option = p.text(1);
  const auto value = p.text(2);
  // All three arguments are required; there is no form that merely shows the current setting.
  if (!procName || !option || !value)
    return c.fail(15600, "Usage: sp_procoption @ProcName, 'startup', 'true' | 'false'");
  if (!iequals(*option, "startup"))
    return c.fail(15600, "'" + *option + "' is not an option of sp_procoption; the one option is 'startup'.");
  bool on;
  if (iequals(*value, "true") || iequals(*value, "on"))
    on = true;
  else if (iequals(*value, "false") || iequals(*value, "off"))
    on = false;
  else
    return c.fail(15600, "'" + *value + "' is not a value of the option 'startup'; give 'true' or 'false'.");

  auto parts = splitObjectName(*procName);
  const std::string onlyMaster = "Only procedures of the master database owned by dbo can be run at startup.";
  if (parts.size() > 3 || parts.back().empty())
    return c.fail(15009, "The object '" + *procName + "' does not exist in database 'master'.");
  // An empty part counts as not given, so "master..p" and "..p" pass both this test and the owner
  // test.
  if (parts.size() == 3 && !parts[0].empty() && !iequals(parts[0], "master"))
    return c.fail(15398, onlyMaster);
  // The owner is the part before the last in two-part and three-part names alike, so "dbo.p" and
  // "master.dbo.p" are covered by one test.
  if (parts.size() >= 2 && !parts[parts.size() - 2].empty() && !iequals(parts[parts.size() - 2], "dbo"))
    return c.fail(15398, onlyMaster);
  // Names can repeat under different owners, so the sort puts uid 1 first and the front row is
  // dbo's object if there is one. Another owner's object is still found, which gives the 15398
  // refusal below instead of "does not exist". The rtrim lets xtype be compared with "P" exactly.
  auto found = c.run("SELECT id, uid, rtrim(xtype) FROM master..sysobjects WHERE name = @n AND parent_obj = 0 "
                     "ORDER BY CASE WHEN uid = 1 THEN 0 ELSE 1 END",
                     {{"@n", parts.back()}});
  if (!found)
    return 1;
  if (found->rows.empty())
    return c.fail(15009, "The object '" + *procName + "' does not exist in database 'master'.");
  const auto &row = found->rows.front();
  const std::string xtype = valueText(row[2]);
  if (xtype != "P")
    return c.fail(15398, "'" + *procName + "' is not a procedure; only procedures can be run at startup.");
  if (valueInt(row[1]) != 1)
    return c.fail(15398, onlyMaster);
  // Changes only the startup bit: a status of 5 becomes 7 when switched on, and 7 becomes 5 when
  // switched off. Repeating the call changes nothing.
  const std::string sql = on ? "UPDATE master..sysobjects SET status = status | @b WHERE id = @id"
                             : "UPDATE master..sysobjects SET status = status & ~@b WHERE id = @id";
  if (!c.run(sql, {{"@b", kStartupBit}, {"@id", row[0]}}))
    return 1;
  return 0;
}

} // namespace

// The table is built on the first call and lasts as long as the program, so callers may keep the
// reference.
const std::vector<NamedProc> &procOptionProcedures() {
  static const std::vector<NamedProc> table = {
      {"sp_procoption", spProcOption, sysadminOnly()},
  };
  return table;
}

} // namespace septima::srv::procs
