// The configuration table, sp_configure and RECONFIGURE over a store in memory.
#include "Support.h"

#include <set>

using namespace systest;

namespace {

// Two maps keyed by option number stand for the configured and the running values. An option with
// no entry reads as its default, so a test can tell a value that was never written from one
// written equal to the default by looking at the maps directly.
class MemoryStore : public ConfigStore {
public:
  // Testing count first keeps a read from inserting an entry. The later checks that run is empty,
  // or lacks a number, hold only because reads leave the maps untouched.
  int configValue(const ConfigOption &o) override { return config.count(o.number) ? config[o.number] : o.defaultValue; }
  int runValue(const ConfigOption &o) override { return run.count(o.number) ? run[o.number] : o.defaultValue; }
  void setConfigValue(const ConfigOption &o, int v) override { config[o.number] = v; }
  void setRunValue(const ConfigOption &o, int v) override { run[o.number] = v; }
  std::map<int, int> config, run;
};

const ConfigOption &option(const char *name) {
  const auto *o = findConfigOptionByName(name);
  EXPECT_NE(o, nullptr) << name;
  return *o;
}

} // namespace

TEST(ConfigTable, OptionsAreConsistent) {
  std::set<int> numbers;
  std::set<std::string> names;
  std::string previous;
  for (const auto &o : configOptions()) {
    EXPECT_TRUE(numbers.insert(o.number).second) << o.name;
    // Names are folded to lower case before comparing, so two options differing only in case count
    // as duplicates. The cast matters because tolower is undefined for negative char values.
    const std::string lower = [&] {
      std::string s = o.name;
      for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
      return s;
    }();
    EXPECT_TRUE(names.insert(lower).second) << o.name;
    // The empty starting value sorts before any real name, so the first option passes without a
    // special case.
    EXPECT_LT(previous, lower) << "listed in name order";
    previous = lower;
    EXPECT_LE(o.minimum, o.maximum) << o.name;
    if (std::string(o.name) != "locks") { // 0: sized by the server
      EXPECT_TRUE(o.defaultValue >= o.minimum && o.defaultValue <= o.maximum) << o.name;
    }
    EXPECT_LE(std::string(o.name).size(), 35u) << o.name;
  }
  // The options the console reads by name.
  for (const char *n : {"show advanced options", "user connections", "user options", "default language",
                        "allow updates", "nested triggers", "two digit year cutoff", "min server memory (MB)",
                        "max server memory (MB)", "min memory per query (KB)", "set working set size"})
    EXPECT_NE(findConfigOptionByName(n), nullptr) << n;
  // Status combines two flags: 1 for an option RECONFIGURE can install at once, 2 for an advanced
  // one that is hidden by default. These four options cover each combination, with 3 being both
  // and 0 neither.
  const auto &adv = option("show advanced options");
  EXPECT_EQ(adv.number, kShowAdvancedOptions);
  EXPECT_EQ(adv.status(), 1);
  EXPECT_EQ(option("user connections").status(), 2);
  EXPECT_EQ(option("two digit year cutoff").status(), 3);
  EXPECT_EQ(option("remote access").status(), 0);
  // Comparing addresses shows that lookup by number and by name reach the same table entry, not
  // equal copies.
  EXPECT_EQ(findConfigOption(1127), &option("two digit year cutoff"));
}

class Configure : public ServerFolder {
protected:
  // Every context points at the fixture's one store, so settings carry over between calls within a
  // test. Each test gets a new fixture and so starts from the defaults.
  std::unique_ptr<FakeProcContext> ctxFor(bool sysadmin) {
    auto c = context(sysadmin);
    c->config = &store;
    return c;
  }
  int configure(std::vector<ProcArg> args, RecordingSink &sink, bool sysadmin = true) {
    auto c = ctxFor(sysadmin);
    return run("sp_configure", std::move(args), sink, c.get());
  }
  std::vector<std::string> listedNames(const RecordingSink &sink) {
    std::vector<std::string> out;
    for (const auto &r : sink.only().rows)
      out.push_back(text(r[0]));
    return out;
  }
  MemoryStore store;
};

TEST_F(Configure, ListsOptionsHidingAdvancedOnesUntilShown) {
  RecordingSink basic;
  EXPECT_EQ(configure({}, basic), 0);
  EXPECT_EQ(shape(basic.only()), "name:nvarchar, minimum:int, maximum:int, config_value:int, run_value:int");
  const auto shown = listedNames(basic);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "nested triggers"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "user connections"), shown.end());
  RecordingSink hidden;
  EXPECT_EQ(configure({arg(std::string("user connections"))}, hidden), 1);
  EXPECT_EQ(hidden.firstError(), 15123);

  // Configured, not yet running: still hidden.
  RecordingSink set;
  // This writes only the configured value. Listing depends on the running value, so the next list
  // is no longer than the first.
  EXPECT_EQ(configure({arg(std::string("show advanced options")), arg(int64_t(1))}, set), 0);
  RecordingSink still;
  configure({}, still);
  EXPECT_EQ(listedNames(still).size(), shown.size());

  auto ctx = ctxFor(true);
  RecordingSink rec;
  // Installing the value makes the running one 1, and from here the list covers the whole table.
  EXPECT_TRUE(reconfigure(*ctx, store, false, rec));
  RecordingSink all;
  configure({}, all);
  EXPECT_EQ(listedNames(all).size(), configOptions().size());

  RecordingSink one;
  // The name matches regardless of case, and the row carries the table's own spelling. Column 2 is
  // the maximum.
  EXPECT_EQ(configure({arg(std::string("USER CONNECTIONS"))}, one), 0);
  ASSERT_EQ(one.only().rows.size(), 1u);
  EXPECT_EQ(text(one.only().rows[0][0]), "user connections");
  EXPECT_EQ(num(one.only().rows[0][2]), 32767);
}

TEST_F(Configure, SetsAValueWithinItsRange) {
  RecordingSink sink;
  EXPECT_EQ(configure({arg(std::string("nested")), arg(int64_t(0))}, sink), 0); // a unique part of the name
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].number, 15457);
  EXPECT_EQ(sink.messages[0].severity, 0);
  EXPECT_EQ(sink.messages[0].text,
            "Configuration option 'nested triggers' changed from 1 to 0. Run the RECONFIGURE statement to install.");
  EXPECT_EQ(store.config[115], 0);
  // With no running entry, the run value still reads as the default of 1, which the read at the
  // end of this test relies on.
  EXPECT_EQ(store.run.count(115), 0u);

  // Each row should fail for one reason: a number above the maximum, text that is not a number,
  // digits too large for a 64-bit integer, a caller without the right, an unknown name, and a name
  // part matching several options.
  struct Refused {
    std::vector<ProcArg> args;
    bool sysadmin;
    int error;
  } refused[] = {
      {{arg(std::string("nested triggers")), arg(int64_t(2))}, true, 15129},
      {{arg(std::string("default language")), arg(std::string("abc"))}, true, 15129},
      {{arg(std::string("default language")), arg(std::string("9999999999999999999"))}, true, 15129},
      {{arg(std::string("nested triggers")), arg(int64_t(1))}, false, 15247},
      {{arg(std::string("no such option")), arg(int64_t(1))}, true, 15123},
      {{arg(std::string("remote")), arg(int64_t(1))}, true, 15124},
  };
  for (auto &r : refused) {
    RecordingSink s;
    EXPECT_EQ(configure(r.args, s, r.sysadmin), 1);
    EXPECT_EQ(s.firstError(), r.error);
  }
  EXPECT_EQ(store.config[115], 0); // unchanged by the refusals

  // A part of the name shared by several options lists them.
  RecordingSink ambiguous;
  configure({arg(std::string("remote"))}, ambiguous);
  EXPECT_EQ(ambiguous.firstError(), 15124);
  EXPECT_EQ(listedNames(ambiguous), (std::vector<std::string>{"remote access", "remote login timeout (s)",
                                                              "remote proc trans", "remote query timeout (s)"}));
  // Anyone may read.
  RecordingSink read;
  // The two columns differ because the change to 0 was configured but never installed:
  // config_value is 0 while run_value stays 1.
  EXPECT_EQ(configure({arg(std::string("nested triggers"))}, read, false), 0);
  EXPECT_EQ(num(read.only().rows.at(0)[3]), 0);
  EXPECT_EQ(num(read.only().rows.at(0)[4]), 1);
}

TEST_F(Configure, ReconfigureInstallsDynamicOptionsOnly) {
  // Writing to the store directly skips the checks and messages of sp_configure, leaving three
  // pending values for RECONFIGURE to handle.
  store.config[115] = 0;    // nested triggers: dynamic
  store.config[103] = 50;   // user connections: at the next start
  store.config[102] = 1;    // allow updates
  auto ctx = ctxFor(true);
  RecordingSink refused;
  EXPECT_FALSE(reconfigure(*ctx, store, false, refused));
  EXPECT_EQ(refused.firstError(), 5808);
  // A refusal is all or nothing: even nested triggers, which could be installed by itself, gets no
  // running entry.
  EXPECT_TRUE(store.run.empty());

  RecordingSink sink;
  // Passing true as the third argument accepts the same pending values that were just refused.
  EXPECT_TRUE(reconfigure(*ctx, store, true, sink));
  EXPECT_EQ(store.run[115], 0);
  EXPECT_EQ(store.run[102], 1);
  // This must be checked before applyConfigAtStart, which installs the waiting 50 as a server
  // start would.
  EXPECT_EQ(store.run.count(103), 0u);
  applyConfigAtStart(store);
  EXPECT_EQ(store.run[103], 50);

  auto other = ctxFor(false);
  RecordingSink denied;
  EXPECT_FALSE(reconfigure(*other, store, true, denied));
  EXPECT_EQ(denied.firstError(), 5812);
  // The same context succeeds once it holds this role, so sysadmin is not required. The earlier
  // denial came despite the override argument, which does not replace the permission check.
  other->serverRoles = {"serveradmin"};
  RecordingSink allowed;
  EXPECT_TRUE(reconfigure(*other, store, true, allowed));
}
