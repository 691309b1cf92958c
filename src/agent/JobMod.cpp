/*
 * Turns the Agent's numeric codes, dates and times into texts for the windows and back again, and
 * answers a few questions about jobs. Codes are looked up in small tables by jobModPick, which
 * fetches the matching text through GetText. The job functions work on the server held in
 * mainMod::gSQLServer and turn its errors into a false result or a message box. DescribeSchedule
 * builds on the helpers: it formats the times, words the days and ordinals, and fills them into a
 * sentence template.
 */
#include "JobMod.h"

#include "DmoJobServer.h"
#include "SQLServer.h"
#include "bMask.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>

using mainMod::GetText;

namespace JobMod {

namespace {

QString jobModText(int id) { return GetText(id); }

// The first pair whose value matches wins. A value outside the table gives the text of
// `otherwise`, or an empty string when that is left at -1, so such callers show nothing for a code
// they do not list.
QString jobModPick(qint32 value, std::initializer_list<std::pair<qint32, int>> table, int otherwise = -1) {
  for (const auto &[v, id] : table)
    if (v == value)
      return id < 0 ? QString() : jobModText(id);
  return otherwise < 0 ? QString() : jobModText(otherwise);
}

// Looks at the shape only, two digits in each of three places, and not at the range of the hours,
// minutes or seconds.
bool jobModTimePattern(const QString &text) {
  static const QRegularExpression re(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
  return re.match(text).hasMatch();
}

} // namespace

bool IsJobServerRunning(qint32 &status) {
  status = 0;
  if (!mainMod::gSQLServer)
    return false;
  try {
    SQLDMO::JobServer &agent = mainMod::gSQLServer->JobServer();
    agent.Refresh();
    status = agent.Status();
  } catch (const SQLDMO::Error &) {
    status = 0;
  }
  // A paused Agent (2) gives false here, while the caller still receives the 2 through `status`.
  return status == 1;
}

bool JobServerStateIs(bool bStopped) {
  // With no server the status counts as 0, which is neither stopped nor running, so both questions
  // are answered with false.
  const qint32 s = mainMod::gSQLServer ? mainMod::gSQLServer->JobServer().Status() : 0;
  return bStopped ? s == 3 : (s == 1 || s == 2);
}

QString JobServerStatusText(qint32 status) {
  return jobModPick(status, {{0, 12}, {1, 1730}, {2, 1740}, {3, 1741}, {4, 1742}, {5, 1743}, {6, 1744}, {7, 1745}});
}

QString JobExecutionStatusText(qint32 status) {
  return jobModPick(status, {{0, 12}, {1, 1730}, {2, 1731}, {3, 1732}, {4, 1733}, {5, 1734}, {6, 1735}, {7, 1736}});
}

QString RunOutcomeText(qint32 outcome) {
  return jobModPick(outcome, {{0, 1749}, {1, 1748}, {3, 1750}, {4, 1751}, {5, 12}});
}

// Levels 3 and 6 share one text, and a level outside the table falls back to text 12 instead of an
// empty string.
QString NotifyLevelText(qint32 level) { return jobModPick(level, {{0, 2632}, {1, 2321}, {2, 2322}, {3, 136}, {6, 136}}, 12); }

QString JobNotifyLevelText(qint32 level) { return jobModPick(level, {{1, 2200}, {2, 2201}, {3, 2202}}); }

QString StepActionText(qint32 action, qint32 step) {
  // Action 4 is the one that refers to another step, so its text carries the number: step 3
  // appends " ( 3 )".
  if (action == 4)
    return jobModText(2328) + QStringLiteral(" ( ") + QString::number(step) + QStringLiteral(" )");
  return jobModPick(action, {{0, 12}, {1, 2325}, {2, 2326}, {3, 2327}});
}

QString AlertTypeText(qint32 type) { return jobModPick(type, {{1, 1758}, {2, 1759}}); }

QString YmdToDateText(qint32 value) {
  if (value == 0)
    return QStringLiteral("..");
  const QString s = QString::number(value);
  // 20001231 is cut into "31", "12" and "2000". The cuts count characters, so they rely on a value
  // of eight digits.
  return s.right(2) + QLatin1Char('/') + s.mid(4, 2) + QLatin1Char('/') + s.left(4);
}

qint32 DateTextToYmd(const QString &text) {
  QString t = text;
  // The check comes first because the cuts below take fixed places: "31/12/2000" gives "2000",
  // "12" and "31", joined and read as 20001231.
  if (!bMask::IsValidDateText(t, 10))
    t = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
  return (t.mid(6, 4) + t.mid(3, 2) + t.left(2)).toInt();
}

QString HmsToTimeText(qint32 value) {
  // Padding to six digits brings back the leading zeros that an integer cannot hold: 70000 becomes
  // "070000", and 0 ends up as "00:00:00".
  const QString s = QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
  return s.left(2) + QLatin1Char(':') + s.mid(2, 2) + QLatin1Char(':') + s.right(2);
}

qint32 TimeTextToHms(const QString &text) {
  const QString t = jobModTimePattern(text) ? text : QStringLiteral("00:00:00");
  return QString(t).remove(QLatin1Char(':')).toInt();
}

QString TimeOfDayText(const QDateTime &date) {
  QString t = date.time().toString(QStringLiteral("HH:mm:ss"));
  return jobModTimePattern(t) ? t : QStringLiteral("00:00:00");
}

QString DateValueText(const QDateTime &date) {
  if (!date.isValid() || date.toMSecsSinceEpoch() == 0)
    return QStringLiteral("..");
  return mainMod::DateText(date);
}

QString DateValueText(qint32 ymd, qint32 hms) {
  if (ymd <= 0)
    return QStringLiteral("..");
  // Division and remainder split 20001231 into 2000, 12 and 31, and the time likewise. An
  // impossible time is replaced by midnight so that the date still shows; an impossible date gives
  // "..".
  const QDate d(ymd / 10000, ymd / 100 % 100, ymd % 100);
  const QTime t(hms / 10000, hms / 100 % 100, hms % 100);
  return d.isValid() ? DateValueText(QDateTime(d, t.isValid() ? t : QTime(0, 0))) : QStringLiteral("..");
}

QString TimeSuffixText(qint32 flag, qint32 hms) { return flag != 0 ? QStringLiteral(" - ") + HmsToTimeText(hms) : QString(); }

bool CanEditJob(const QString &jobName) {
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!server)
    return false;
  try {
    // The list is refreshed first, so that the owner compared below is the current one. An SQLDMO
    // error on the way, here or in the lookup, counts as not editable.
    auto &jobs = server->JobServer().Jobs();
    jobs.Refresh(true);
    const auto job = jobs.Item(jobName);
    return server->Issysadmin() || job->Owner().compare(server->Login(), Qt::CaseInsensitive) == 0 ||
           job->Owner().compare(server->TrueLogin(), Qt::CaseInsensitive) == 0;
  } catch (const SQLDMO::Error &) {
    return false;
  }
}

bool CheckOrStopJob(QWidget *parent, const QString &jobName, bool bCheckOnly) {
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!server)
    return false;
  bool result = false;
  qint32 number = 0;
  QString description;
  {
    // The wait cursor belongs to this block, so it is gone before the message box below opens. For
    // the same reason the error is kept in variables instead of being shown in the handler.
    mainMod::WaitCursor wait;
    try {
      SQLDMO::JobServer &agent = server->JobServer();
      agent.Refresh();
      agent.Jobs().Refresh(true);
      const auto job = agent.Jobs().Item(jobName);
      const qint32 status = job->CurrentRunStatus();
      if (bCheckOnly) {
        result = status == 4;
      } else if (status != 4 && status != 5 && status != 0) {
        // Reached with a status other than 4, 5 and 0, so an idle job gets no stop request.
        job->Stop();
      }
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
    }
  }
  if (number != 0 || !description.isEmpty())
    mainMod::ShowInfo(parent, ErrorLine(number, description));
  return result;
}

int ComboIndexOfItemData(qint32 value, const QComboBox *combo) {
  if (!combo)
    return -1;
  // The isValid test matters when `value` is 0: an entry without data also converts to 0 and would
  // otherwise match.
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemData(i).toInt() == value && combo->itemData(i).isValid())
      return i;
  return -1;
}

void GetUsedNotifyMethods(const SQLDMO::QueryResultsPtr &results, bool flags[3]) {
  flags[0] = flags[1] = flags[2] = false;
  if (!results || results->ResultSets() < 1)
    return;
  results->SetCurrentResultSet(1);
  if (results->Columns() < 5)
    return;
  for (int r = 1; r <= results->Rows(); ++r) {
    // Result columns count from 1, so m + 3 reads columns 3, 4 and 5, which is why fewer than five
    // columns end the method above. A flag once set is not read again.
    for (int m = 0; m < 3; ++m)
      if (!flags[m])
        flags[m] = results->GetColumnLong(r, m + 3) != 0;
    if (flags[0] && flags[1] && flags[2])
      return;
  }
}

QString ErrorLine(qint32 number, const QString &description) {
  return GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") + description;
}

// ---- the sentence

namespace {

QString describeDays(qint32 interval) {
  static const int names[] = {2249, 2239, 2240, 2241, 2242, 2243, 2246};
  QString days;
  // The interval is a bit mask with one bit for each weekday. 42 is 2 + 8 + 32, so bits 1, 3 and 5
  // pick texts 2239, 2241 and 2243. The comma after the last name is cut off below.
  for (int bit = 0; bit < 7; ++bit)
    if (interval & (1 << bit))
      days += QLatin1Char(' ') + jobModText(names[bit]) + QLatin1Char(',');
  if (days.endsWith(QLatin1Char(',')))
    days.chop(1);
  return days;
}

QString describeDayKind(qint32 interval) {
  return jobModPick(interval, {{1, 2249}, {2, 2239}, {3, 2240}, {4, 2241}, {5, 2242}, {6, 2243}, {7, 2246}, {8, 2347},
                               {9, 2348}, {10, 2349}});
}

QString describeOrdinal(qint32 relative) {
  return jobModPick(relative, {{1, 2350}, {2, 2351}, {4, 2352}, {8, 2353}, {16, 2354}});
}

QString describeFill(int id, const QStringList &values) {
  QStringList tokens;
  // The pattern "%1%" with its argument filled in becomes "1%", "2%" and so on, so the first value
  // replaces "1%" in the template. The order of `values` must therefore follow the numbering in
  // the text.
  for (int i = 0; i < values.size(); ++i)
    tokens << QStringLiteral("%1%").arg(i + 1);
  return jobModText(2330) + QLatin1Char(' ') + mainMod::ReplaceTokens(jobModText(id), tokens, values);
}

} // namespace

QString DescribeSchedule(const SQLDMO::Schedule *s) {
  if (!s)
    return QString();
  const QString start = HmsToTimeText(s->ActiveStartTimeOfDay), end = HmsToTimeText(s->ActiveEndTimeOfDay);
  const QString interval = QString::number(s->FrequencyInterval), factor = QString::number(s->FrequencyRecurrenceFactor),
                sub = QString::number(s->FrequencySubDayInterval);
  // Picks the text of the sub-day kind: once, every n minutes, every n hours.
  const auto bySubDay = [&](int once, int minutes, int hours, const QStringList &head, const QStringList &onceTail) {
    // The head values take the first tokens and the times follow. For a weekly schedule repeated
    // by minutes, 1% is the week factor, 2% the days, 3% the sub-day interval, 4% the start and 5%
    // the end. Another sub-day kind gives an empty sentence.
    switch (s->FrequencySubDay) {
    case 1: return describeFill(once, head + onceTail);
    case 4: return describeFill(minutes, head + QStringList{sub, start, end});
    case 8: return describeFill(hours, head + QStringList{sub, start, end});
    default: return QString();
    }
  };
  switch (s->FrequencyType) {
  case 0: return jobModText(12);
  case 64: return jobModText(2330) + QLatin1Char(' ') + jobModText(2336);
  case 128: return jobModText(2330) + QLatin1Char(' ') + jobModText(2337);
  case 1: return describeFill(2338, {YmdToDateText(s->ActiveStartDate), start});
  case 4: return bySubDay(2361, 2362, 2363, {interval}, {start});
  case 8: return bySubDay(2341, 2342, 2343, {factor, describeDays(s->FrequencyInterval)}, {start});
  case 16: return bySubDay(2344, 2345, 2346, {interval, factor}, {start});
  case 32: {
    const QString kind = describeDayKind(s->FrequencyInterval), ordinal = describeOrdinal(s->FrequencyRelativeInterval);
    // Interval 8 yields text 2347, and its templates already contain that word, so they take the
    // ordinal and the factor only. The other kinds need one more token, which shifts the numbering
    // by one.
    if (kind.compare(jobModText(2347), Qt::CaseInsensitive) == 0)
      return bySubDay(2355, 2357, 2359, {ordinal, factor}, {start});
    return bySubDay(2356, 2358, 2360, {ordinal, kind, factor}, {start});
  }
  default: return QString();
  }
}

} // namespace JobMod
