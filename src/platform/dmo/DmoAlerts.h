#pragma once
// New operators and alerts, made in one call each with every property, so
// that a refused value leaves nothing half made; and the alert's job by id.

#include "DmoCore.h"

#include <QString>

namespace SQLDMO {

class SQLServer;

struct OperatorDefinition {
  QString Name;
  bool Enabled = true;
  QString EmailAddress;
  QString PagerAddress;
  QString NetSendAddress;
  qint32 PagerDays = 0; // Sunday 1, Monday 2, ... Saturday 64
  // HHMMSS
  qint32 WeekdayPagerStartTime = 80000;
  qint32 WeekdayPagerEndTime = 180000;
  qint32 SaturdayPagerStartTime = 80000;
  qint32 SaturdayPagerEndTime = 180000;
  qint32 SundayPagerStartTime = 80000;
  qint32 SundayPagerEndTime = 180000;
};

struct AlertDefinition {
  QString Name;
  bool Enabled = true;
  // An event alert has a message number or a severity; a performance alert its condition.
  qint32 MessageID = 0;
  qint32 Severity = 0;
  QString DatabaseName;
  QString EventDescriptionKeyword;
  QString PerformanceCondition;
  QString JobID; // empty: no job
  qint32 IncludeEventDescription = 0;
  QString NotificationMessage;
  qint32 DelayBetweenResponses = 0;
};

// Operators.Add and Alerts.Add of a new object with all its properties.
void AddOperator(SQLServer &server, const OperatorDefinition &d);
void AddAlert(SQLServer &server, const AlertDefinition &d);
// The job the alert runs, by its id; an empty id takes the job away.
void SetAlertJobID(SQLServer &server, const QString &alert, const QString &jobId);
// Whether the server's sysmessages holds the message number.
bool MessageExists(SQLServer &server, qint32 number);

} // namespace SQLDMO
