// The performance condition of an alert: splitting a stored condition,
// its comparable form, composing it from the rows, the lists the rows offer
// and the checks before a save.

#include "AlertPerfCondition.h"

#include <gtest/gtest.h>

using namespace agent;

namespace {

// One entry for each object, counter and instance, so a counter with two instances appears twice.
// A null instance marks a counter that has none. The order matters: the tests expect "Percent Log
// Used" and "master" to come up first.
const CounterCatalogue kCatalogue = {
    {QStringLiteral("SQLServer:Databases"), QStringLiteral("Percent Log Used"), QStringLiteral("master")},
    {QStringLiteral("SQLServer:Databases"), QStringLiteral("Percent Log Used"), QStringLiteral("pubs")},
    {QStringLiteral("SQLServer:Databases"), QStringLiteral("Data File(s) Size (KB)"), QStringLiteral("master")},
    {QStringLiteral("SQLServer:Databases"), QStringLiteral("Data File(s) Size (KB)"), QStringLiteral("pubs")},
    {QStringLiteral("SQLServer:General Statistics"), QStringLiteral("User Connections"), QString()},
    {QStringLiteral("SQLServer:Locks"), QStringLiteral("Lock Waits/sec"), QString()},
};

// text is the stored condition, the next five fields are the parts expected from splitting it, and
// normal is the form used for comparing.
struct ParseCase {
  const char *text;
  const char *object, *counter, *instance, *comparator;
  int value;
  const char *normal;
};

// Value and the normal form are not the same reading of the number: 12.6 is rounded to 13 in Value
// but stays 12.6 in the normal form. Leading digits count, so "7 extra" gives 7, and a text
// without any, such as "x", gives 0. Neither function reports an error for these.
TEST(AlertPerfCondition, ParseAndNormaliseTable) {
  const ParseCase cases[] = {
      {"SQLServer:Databases|Percent Log Used|pubs|>|80", "SQLServer:Databases", "Percent Log Used", "pubs", ">", 80,
       "SQLServer:Databases|Percent Log Used|pubs|>|80"},
      {"SQLServer:Databases|Percent Log Used|pubs|>|080", "SQLServer:Databases", "Percent Log Used", "pubs", ">", 80,
       "SQLServer:Databases|Percent Log Used|pubs|>|80"},
      {"SQLServer:General Statistics|User Connections||<|5", "SQLServer:General Statistics", "User Connections", "", "<",
       5, "SQLServer:General Statistics|User Connections||<|5"},
      {"a|b|c|=|12.6", "a", "b", "c", "=", 13, "a|b|c|=|12.6"},
      {"a|b|c|=|7 extra", "a", "b", "c", "=", 7, "a|b|c|=|7"},
      {"a|b|c|=|x", "a", "b", "c", "=", 0, "a|b|c|=|0"},
      // not five parts: the defaults, and no condition
      {"", "", "", "", ">", 0, "|||>|0"},
      {"a|b|c|>", "", "", "", ">", 0, "|||>|0"},
      {"a|b|c|>|1|2", "", "", "", ">", 0, "|||>|0"},
      {"just text", "", "", "", ">", 0, "|||>|0"},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.text);
    // Exactly four bars make a condition. With three, as in "a|b|c|>", or five, as in
    // "a|b|c|>|1|2", the parts that could be read are dropped too and the defaults come back: '>'
    // and 0 with the names empty.
    const PerfConditionParts p = ParsePerfCondition(QString::fromLatin1(c.text));
    EXPECT_EQ(p.Object, QString::fromLatin1(c.object));
    EXPECT_EQ(p.Counter, QString::fromLatin1(c.counter));
    EXPECT_EQ(p.Instance, QString::fromLatin1(c.instance));
    EXPECT_EQ(p.Comparator, QString::fromLatin1(c.comparator));
    EXPECT_EQ(p.Value, c.value);
    // The normal form is made from the raw text, not from the parts above, as the rounded Value
    // could not give back 12.6.
    EXPECT_EQ(NormalizePerfCondition(QString::fromLatin1(c.text)), QString::fromLatin1(c.normal));
  }
}

TEST(AlertPerfCondition, ComposedRowsCompareWithTheStoredForm) {
  PerfConditionParts p;
  EXPECT_EQ(ComposePerfCondition(p), kNoPerfCondition); // an event alert has none
  p.Object = QStringLiteral("SQLServer:Databases");
  p.Counter = QStringLiteral("Percent Log Used");
  p.Instance = QStringLiteral("pubs");
  // No comparator is set on p, so the '>' in the composed text is the default one.
  p.Value = 80;
  const QString composed = ComposePerfCondition(p);
  EXPECT_EQ(composed, QStringLiteral("SQLServer:Databases|Percent Log Used|pubs|>|80"));
  // A stored "080" is the same condition: no change to send.
  EXPECT_EQ(composed, NormalizePerfCondition(QStringLiteral("SQLServer:Databases|Percent Log Used|pubs|>|080")));
  // Composed, split again: the same rows.
  const PerfConditionParts back = ParsePerfCondition(composed);
  // Splitting must undo composing, or a condition loaded into the rows and left alone would look
  // changed.
  EXPECT_EQ(back.Object, p.Object);
  EXPECT_EQ(back.Instance, p.Instance);
  EXPECT_EQ(back.Value, 80);
}

TEST(AlertPerfCondition, ListsOfferEachNameOnceAndFollowTheRowsAbove) {
  EXPECT_EQ(PerfObjects(kCatalogue), (QStringList{QStringLiteral("SQLServer:Databases"),
                                                  QStringLiteral("SQLServer:General Statistics"),
                                                  QStringLiteral("SQLServer:Locks")}));
  // One counter name per counter, though the catalogue lists it per instance.
  EXPECT_EQ(PerfCounters(kCatalogue, QStringLiteral("sqlserver:databases")),
            (QStringList{QStringLiteral("Percent Log Used"), QStringLiteral("Data File(s) Size (KB)")}));
  // Without an object the result is an empty list, not the counters of all objects; the same goes
  // for instances without a counter below.
  EXPECT_TRUE(PerfCounters(kCatalogue, QString()).isEmpty());
  EXPECT_EQ(PerfInstances(kCatalogue, QStringLiteral("SQLServer:Databases"), QStringLiteral("Percent Log Used")),
            (QStringList{QStringLiteral("master"), QStringLiteral("pubs")}));
  // A counter without instances offers none: the Instance list does not open.
  EXPECT_TRUE(PerfInstances(kCatalogue, QStringLiteral("SQLServer:General Statistics"), QStringLiteral("User Connections")).isEmpty());
  EXPECT_TRUE(PerfInstances(kCatalogue, QStringLiteral("SQLServer:Databases"), QString()).isEmpty());
  // Choosing an object takes its first counter and that counter's first instance.
  EXPECT_EQ(FirstCounterOrInstance(kCatalogue, QStringLiteral("SQLServer:Databases"), QString(), true),
            QStringLiteral("Percent Log Used"));
  EXPECT_EQ(FirstCounterOrInstance(kCatalogue, QStringLiteral("SQLServer:Databases"), QStringLiteral("Data File(s) Size (KB)"), false),
            QStringLiteral("master"));
  // "PUBS" matches the catalogue's "pubs", so instances ignore case as well.
  EXPECT_TRUE(InstanceApplies(kCatalogue, QStringLiteral("SQLServer:Databases"), QStringLiteral("Percent Log Used"), QStringLiteral("PUBS")));
  // The catalogue entry of this counter has a null instance, yet a null instance does not count as
  // a match: the counter simply takes none.
  EXPECT_FALSE(InstanceApplies(kCatalogue, QStringLiteral("SQLServer:General Statistics"), QStringLiteral("User Connections"), QString()));
}

TEST(AlertPerfCondition, ConditionsThatCannotBeSavedAreNamed) {
  // Each row that fails has a single fault, so the table does not settle which problem wins when
  // there are several. A missing object counts as unparseable, not as unknown. An instance left
  // out where the counter has some is NoInstance, while "x" on a counter without instances is
  // UnknownInstance.
  const struct {
    const char *text;
    PerfProblem problem;
    const char *named; // what the message names
  } cases[] = {
      {"SQLServer:Databases|Percent Log Used|pubs|>|80", PerfProblem::None, ""},
      {"SQLServer:General Statistics|User Connections||>|10", PerfProblem::None, ""},
      {"SQLServer:Databases|Percent Log Used|pubs|>", PerfProblem::Unparseable, "cannot be read"},
      {"SQLServer:Databases|Percent Log Used|pubs|>|lots", PerfProblem::Unparseable, "cannot be read"},
      {"|Percent Log Used|pubs|>|80", PerfProblem::Unparseable, "cannot be read"},
      {"SQLServer:Databases|Percent Log Used|pubs|>=|80", PerfProblem::BadComparator, "comparators"},
      {"SQLServer:Nothing|Percent Log Used|pubs|>|80", PerfProblem::UnknownObject, "SQLServer:Nothing"},
      {"SQLServer:Databases|Log Growths|pubs|>|80", PerfProblem::UnknownCounter, "Log Growths"},
      {"SQLServer:Databases|Percent Log Used|nowhere|>|80", PerfProblem::UnknownInstance, "nowhere"},
      {"SQLServer:Databases|Percent Log Used||>|80", PerfProblem::NoInstance, "needs an instance"},
      {"SQLServer:General Statistics|User Connections|x|>|10", PerfProblem::UnknownInstance, "\"x\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromLatin1(c.text);
    // The check takes the raw text, because splitting hides faults: ParsePerfCondition turns a
    // value such as "lots" into 0 and a missing part into defaults, and both would then look like
    // proper values.
    const PerfProblem p = CheckPerfCondition(kCatalogue, text);
    EXPECT_EQ(p, c.problem);
    // The message is built from the problem and the text together, which lets it quote the part at
    // fault, such as "nowhere" for an unknown instance.
    EXPECT_TRUE(PerfProblemText(p, text).contains(QString::fromLatin1(c.named))) << PerfProblemText(p, text).toStdString();
  }
}

} // namespace
