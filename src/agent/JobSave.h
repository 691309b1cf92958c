#pragma once
// Writes a job with its steps, schedules and notifications in one server
// transaction: either all of it is stored or the job stays as it was.

#include "JobCopies.h"

#include <QDateTime>

namespace SQLDMO {
class SQLServer;
}

namespace agent {

struct JobSaveInput {
  // Empty for a new job.
  QString jobId;
  // The job's last modification as loaded; a different one on the server
  // means another connection changed it meanwhile.
  QVariant loadedModified;
  QString name;
  QString category;
  // Empty: the owner stays as it is.
  QString owner;
  QString description;
  bool enabled = true;
  bool stepsChanged = false;
  QList<cJobStep> steps; // those to store, in order
  bool schedulesChanged = false;
  QList<ScheduleEdit> schedules;
  qint32 startStep = 1;
  // Level 0: no notification on that channel.
  qint32 emailLevel = 0, pageLevel = 0, netSendLevel = 0, eventlogLevel = 0, deleteLevel = 0;
  QString emailOperator, pageOperator, netSendOperator;
};

// The statements of the save after the job exists (its id given).
QList<tds::Sql> JobSaveStatements(const JobSaveInput &in, const QString &jobId);

// Stores it all; gives the job's id. Throws SQLDMO::Error (nothing stored).
QString SaveJobAsOneUnit(SQLDMO::SQLServer &server, const JobSaveInput &in);

} // namespace agent
