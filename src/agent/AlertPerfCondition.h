#pragma once
// The performance condition of an alert: the counter catalogue the server
// offers, the condition's text form "object|counter|instance|comparator|value"
// and the checks a condition passes before it is saved.

#include <QList>
#include <QString>
#include <QStringList>

namespace agent {

// One counter of the catalogue; the instance is empty for a counter without instances.
struct cAgePERF {
  QString ObjName;
  QString CounterName;
  QString InstanceName;
};
using CounterCatalogue = QList<cAgePERF>;

struct PerfConditionParts {
  QString Object;
  QString Counter;
  QString Instance;
  QString Comparator = QStringLiteral(">");
  qint32 Value = 0;
};

// The five parts of a stored condition; anything but exactly five parts
// leaves the defaults ("", "", "", ">" and 0). The value is the number the
// fifth part starts with, rounded; 0 when it starts with none.
PerfConditionParts ParsePerfCondition(const QString &text);
// The comparable form: four parts each followed by "|" and the value as a
// plain number ("080" -> "80"); "|||>|0" for anything without five parts.
QString NormalizePerfCondition(const QString &text);
// The condition of the rows; "|||>|0" means none.
QString ComposePerfCondition(const PerfConditionParts &parts);
inline const QString kNoPerfCondition = QStringLiteral("|||>|0");

// The counter's first counter (bCounter) or the first instance of object and counter.
QString FirstCounterOrInstance(const CounterCatalogue &c, const QString &object, const QString &counter, bool bCounter);
// Some entry has that object, counter and a non-empty instance equal to the given one.
bool InstanceApplies(const CounterCatalogue &c, const QString &object, const QString &counter, const QString &instance);
// The counter has instances at all.
bool CounterHasInstances(const CounterCatalogue &c, const QString &object, const QString &counter);

// The lists of the Object, Counter and Instance rows.
QStringList PerfObjects(const CounterCatalogue &c);
QStringList PerfCounters(const CounterCatalogue &c, const QString &object);
QStringList PerfInstances(const CounterCatalogue &c, const QString &object, const QString &counter);

// Why a composed condition cannot be saved: 0 when it can, else a reason:
enum class PerfProblem { None, Unparseable, UnknownObject, UnknownCounter, UnknownInstance, NoInstance, BadComparator };
PerfProblem CheckPerfCondition(const CounterCatalogue &c, const QString &text);
// The message shown for a problem.
QString PerfProblemText(PerfProblem p, const QString &text);

} // namespace agent
