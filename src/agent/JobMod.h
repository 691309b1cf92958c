#pragma once
// What the Agent's windows and the main window share: the Agent's state and
// its texts, the texts of the Agent's code values, the conversions between
// its integer dates and times (YYYYMMDD, HHMMSS) and the DD/MM/YYYY and
// HH:MM:SS the windows show, the job checks, and the sentence of a schedule.
// Nothing here keeps state; the server is mainMod::gSQLServer.

#include "DmoQueryResults.h"

#include <QDateTime>
#include <QString>

class QComboBox;
class QWidget;

namespace SQLDMO {
struct Schedule;
}

namespace JobMod {

// ---- the Agent service
// Refreshes the Agent and reads its status (0 when that fails); true when 1.
bool IsJobServerRunning(qint32 &status);
// The last status read, no refresh: stopped (3) or running/paused (1, 2).
bool JobServerStateIs(bool bStopped);
QString JobServerStatusText(qint32 status);

// ---- code texts
QString JobExecutionStatusText(qint32 status);
QString RunOutcomeText(qint32 outcome);
// The jobs report's levels: none, on success, on failure, always.
QString NotifyLevelText(qint32 level);
// The level lists of the job editor (1, 2, 3) and the operator window.
QString JobNotifyLevelText(qint32 level);
QString StepActionText(qint32 action, qint32 step);
QString AlertTypeText(qint32 type);

// ---- dates and times
// 20001231 -> "31/12/2000"; 0 -> "..".
QString YmdToDateText(qint32 value);
// "31/12/2000" -> 20001231; a text that is no valid date gives today.
qint32 DateTextToYmd(const QString &text);
// 70000 -> "07:00:00".
QString HmsToTimeText(qint32 value);
// "23:59:59" -> 235959; anything not "##:##:##" gives 0.
qint32 TimeTextToHms(const QString &text);
QString TimeOfDayText(const QDateTime &date);
// A date-time in the locale's general form; invalid or null gives "..".
QString DateValueText(const QDateTime &date);
// The Agent's pair (YYYYMMDD, HHMMSS) the same way; a date of 0 gives "..".
QString DateValueText(qint32 ymd, qint32 hms);
// " - HH:MM:SS" when flag is not 0, else empty.
QString TimeSuffixText(qint32 flag, qint32 hms);

// ---- jobs
// The job exists and the login owns it or is sysadmin.
bool CanEditJob(const QString &jobName);
// bCheckOnly: true when the job is idle. Otherwise stops a running job and
// gives false. Errors are shown in a box over `parent`.
bool CheckOrStopJob(QWidget *parent, const QString &jobName, bool bCheckOnly);

// ---- lists
// The first entry whose item data is `value`, or -1.
int ComboIndexOfItemData(qint32 value, const QComboBox *combo);
// From an alert's notification rows (c2 e-mail, c3 pager, c4 net send):
// whether any operator is notified by each method.
void GetUsedNotifyMethods(const SQLDMO::QueryResultsPtr &results, bool flags[3]);

// ---- the sentence of a schedule ("This job will execute every 1 weeks on ...").
QString DescribeSchedule(const SQLDMO::Schedule *schedule);

// "Error: n - description", the Agent windows' one-line error text.
QString ErrorLine(qint32 number, const QString &description);

} // namespace JobMod
