/*
 * Splits, rebuilds and checks the "|"-separated text of a performance condition, and looks up
 * objects, counters and instances in a catalogue passed in by the caller. Parsing and normalizing
 * fall back to defaults on malformed text, while the check reports the first problem it meets as a
 * code that is then turned into a message. Catalogue lookups ignore case and are plain linear
 * scans, so where a first match is returned the catalogue's order decides it. Nothing here keeps
 * state between calls.
 */
#include "AlertPerfCondition.h"

#include <cmath>

namespace agent {

namespace {

// Names are matched without regard to case everywhere in this code, so "cpu" finds "CPU".
bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The number a text starts with (blanks first allowed), 0 when none.
double leadingNumber(const QString &text, bool *found = nullptr) {
  // Scans an optional sign, digits and at most one point, then converts just that stretch:
  // "12.5abc" gives 12.5. A lone "-" or "." has no digit, so it gives 0 and found is false.
  const QString t = text.trimmed();
  int end = 0;
  if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
    ++end;
  bool digits = false, point = false;
  while (end < t.size()) {
    if (t[end].isDigit())
      digits = true;
    else if (t[end] == QLatin1Char('.') && !point)
      point = true;
    else
      break;
    ++end;
  }
  if (found)
    *found = digits;
  return digits ? t.left(end).toDouble() : 0.0;
}

} // namespace

PerfConditionParts ParsePerfCondition(const QString &text) {
  PerfConditionParts p;
  if (text.isEmpty())
    return p;
  const QStringList parts = text.split(QLatin1Char('|'));
  // split keeps empty parts, so "|||>|0" still counts as five; a missing or extra "|" leaves the
  // defaults in p.
  if (parts.size() != 5)
    return p;
  p.Object = parts[0];
  p.Counter = parts[1];
  p.Instance = parts[2];
  p.Comparator = parts[3];
  // lround rounds halves away from zero, so "2.5" becomes 3 and "-2.5" becomes -3.
  p.Value = qint32(std::lround(leadingNumber(parts[4])));
  return p;
}

QString NormalizePerfCondition(const QString &text) {
  const QStringList parts = text.split(QLatin1Char('|'));
  if (text.isEmpty() || parts.size() != 5)
    return kNoPerfCondition;
  // The first four parts are kept as they are, including case and blanks; only the value is
  // rewritten. Unlike ParsePerfCondition it does not round to a whole number, so "2.50" becomes
  // "2.5".
  return parts[0] + QLatin1Char('|') + parts[1] + QLatin1Char('|') + parts[2] + QLatin1Char('|') + parts[3] +
         QLatin1Char('|') + QString::number(leadingNumber(parts[4]));
}

QString ComposePerfCondition(const PerfConditionParts &p) {
  return p.Object + QLatin1Char('|') + p.Counter + QLatin1Char('|') + p.Instance + QLatin1Char('|') + p.Comparator +
         QLatin1Char('|') + QString::number(p.Value);
}

// With bCounter the counter argument is ignored and the object's first entry decides. Without it
// the first entry matching both names decides, and its instance may be empty. No match gives an
// empty string.
QString FirstCounterOrInstance(const CounterCatalogue &c, const QString &object, const QString &counter, bool bCounter) {
  for (const cAgePERF &e : c) {
    if (!same(e.ObjName, object))
      continue;
    if (bCounter)
      return e.CounterName;
    if (same(e.CounterName, counter))
      return e.InstanceName;
  }
  return QString();
}

// An empty instance is never a match, even when the catalogue holds the counter with an empty
// instance.
bool InstanceApplies(const CounterCatalogue &c, const QString &object, const QString &counter, const QString &instance) {
  for (const cAgePERF &e : c)
    if (same(e.ObjName, object) && same(e.CounterName, counter) && same(e.InstanceName, instance) &&
        !e.InstanceName.isEmpty())
      return true;
  return false;
}

bool CounterHasInstances(const CounterCatalogue &c, const QString &object, const QString &counter) {
  for (const cAgePERF &e : c)
    if (same(e.ObjName, object) && same(e.CounterName, counter) && !e.InstanceName.isEmpty())
      return true;
  return false;
}

// Each name is compared only with the last one added, so the catalogue must keep an object's
// entries together; entries in the order A, B, A would list A twice.
QStringList PerfObjects(const CounterCatalogue &c) {
  QStringList out;
  for (const cAgePERF &e : c)
    if (out.isEmpty() || !same(out.last(), e.ObjName))
      out << e.ObjName;
  return out;
}

namespace {
// Skips empty names and any name already in the list, keeping the first spelling seen. Comparing
// with the last entry first saves the full scan when equal names follow each other.
void addOnce(QStringList &out, const QString &s) {
  if (s.isEmpty() || (!out.isEmpty() && same(out.last(), s)))
    return;
  for (const QString &o : out)
    if (same(o, s))
      return;
  out << s;
}
} // namespace

QStringList PerfCounters(const CounterCatalogue &c, const QString &object) {
  QStringList out;
  if (object.isEmpty())
    return out;
  for (const cAgePERF &e : c)
    if (same(e.ObjName, object))
      addOnce(out, e.CounterName);
  return out;
}

// The result is empty for a counter without instances, because addOnce drops empty names.
QStringList PerfInstances(const CounterCatalogue &c, const QString &object, const QString &counter) {
  QStringList out;
  if (object.isEmpty() || counter.isEmpty())
    return out;
  for (const cAgePERF &e : c)
    if (same(e.ObjName, object) && same(e.CounterName, counter))
      addOnce(out, e.InstanceName);
  return out;
}

// Checks run from form to content: number of parts, value, comparator, object, counter, instance.
// The first failure is returned, so later checks can rely on the earlier ones.
PerfProblem CheckPerfCondition(const CounterCatalogue &c, const QString &text) {
  const QStringList parts = text.split(QLatin1Char('|'));
  if (parts.size() != 5)
    return PerfProblem::Unparseable;
  bool number = false;
  leadingNumber(parts[4], &number);
  bool whole = false;
  // Both tests are needed: "80x" starts with a number but does not convert as a whole, while "nan"
  // converts but has no digits.
  parts[4].trimmed().toDouble(&whole);
  if (parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty() || !number || !whole)
    return PerfProblem::Unparseable;
  const QString cmp = parts[3].trimmed();
  if (cmp != QLatin1String("<") && cmp != QLatin1String("=") && cmp != QLatin1String(">"))
    return PerfProblem::BadComparator;
  bool object = false, counter = false;
  for (const cAgePERF &e : c) {
    if (!same(e.ObjName, parts[0]))
      continue;
    object = true;
    // The object may span many entries, so the flag gathers a match from any of them instead of
    // stopping at the first.
    counter |= same(e.CounterName, parts[1]);
  }
  if (!object)
    return PerfProblem::UnknownObject;
  if (!counter)
    return PerfProblem::UnknownCounter;
  // A counter with instances needs one of them named; a counter without instances must leave the
  // part empty, and a name given there is reported as unknown.
  if (CounterHasInstances(c, parts[0], parts[1])) {
    if (parts[2].isEmpty())
      return PerfProblem::NoInstance;
    if (!InstanceApplies(c, parts[0], parts[1], parts[2]))
      return PerfProblem::UnknownInstance;
  } else if (!parts[2].isEmpty()) {
    return PerfProblem::UnknownInstance;
  }
  return PerfProblem::None;
}

// Names are cut out of the condition text by position: 0 is the object, 1 the counter and 2 the
// instance. The text must therefore be the same one that was given to CheckPerfCondition.
QString PerfProblemText(PerfProblem p, const QString &text) {
  switch (p) {
  case PerfProblem::None:
    return QString();
  case PerfProblem::Unparseable:
    return QStringLiteral("The performance condition \"%1\" cannot be read: it needs an object, a counter, an instance, "
                          "a comparator and a number, separated by \"|\".").arg(text);
  case PerfProblem::BadComparator:
    return QStringLiteral("The performance condition \"%1\" needs one of the comparators <, = or >.").arg(text);
  case PerfProblem::UnknownObject:
    return QStringLiteral("The server has no performance object \"%1\".").arg(text.section(QLatin1Char('|'), 0, 0));
  case PerfProblem::UnknownCounter:
    return QStringLiteral("The performance object \"%1\" has no counter \"%2\".")
        .arg(text.section(QLatin1Char('|'), 0, 0), text.section(QLatin1Char('|'), 1, 1));
  case PerfProblem::UnknownInstance:
    return QStringLiteral("The counter \"%1\" has no instance \"%2\".")
        .arg(text.section(QLatin1Char('|'), 1, 1), text.section(QLatin1Char('|'), 2, 2));
  case PerfProblem::NoInstance:
    return QStringLiteral("The counter \"%1\" needs an instance.").arg(text.section(QLatin1Char('|'), 1, 1));
  }
  // Reached only by a value that is none of the enumerators.
  return QString();
}

} // namespace agent
