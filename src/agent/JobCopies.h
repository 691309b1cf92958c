#pragma once
// The job editor's edit copies of one step (cJobStep) and one schedule
// (cSchedu): what the step and schedule editors change and the job's save
// writes. Status: 0 loaded, 1 new, 2 changed, 3 deleted.

#include "DmoJobServer.h"

#include <QList>
#include <QString>

namespace agent {

struct cJobStep {
  QString Name;
  qint32 CmdExecSuccessCode = 0;
  QString Command;
  QString DatabaseName;
  QString DatabaseUserName;
  qint32 Flags = 0;
  qint32 OnFailAction = 0;
  qint32 OnFailStep = 0;
  qint32 OnSuccessAction = 0;
  qint32 OnSuccessStep = 0;
  QString OutputFileName;
  qint32 RetryAttempts = 0;
  qint32 RetryInterval = 0;
  qint32 StepID = 0;
  QString SubSystem;
  QString Server;
  qint32 LastRunOutcome = 0, LastRunTime = 0, LastRunRetries = 0, LastRunDuration = 0, LastRunDate = 0;
  qint32 Status = 0;

  void SetStep(qint32 reason, const SQLDMO::JobStep &step);
  void ResetFields();
};

// A schedule as the schedule editor edits it: its name, whether it is on,
// and the Agent's encoding.
struct ScheduleEdit {
  QString Name;
  bool Enabled = true;
  SQLDMO::Schedule Schedule;
};

struct cSchedu {
  ScheduleEdit Edit;
  qint32 ScheduleIDOverride = 0;
  qint32 Status = 0;

  void SetSchedule(qint32 reason, const ScheduleEdit &schedule) {
    Status = reason;
    Edit = schedule;
  }
  ScheduleEdit GetSchedule() const { return Edit; }
  qint32 ScheduleID() const { return ScheduleIDOverride; }
  const QString &Name() const { return Edit.Name; }
};

// Step renumbering of the job editor, kept apart so it can be tested alone.
namespace steps {
// Steps not deleted.
QList<cJobStep *> Active(QList<cJobStep> &copies);
qint32 NextStepId(const QList<cJobStep> &copies);
// Ids from stepId on move by +1 (insert) or -1 (delete), and the go-to-step
// references with them.
void RenumberSteps(QList<cJobStep> &copies, qint32 stepId, bool insert);
// Go-to-step references to stepId become quit with failure / next step.
void ClearStepReferences(QList<cJobStep> &copies, qint32 stepId);
// Swaps the step at `position` with its neighbour above or below, with the
// references to both.
void MoveStep(QList<cJobStep> &copies, int position, bool up);
// The last step always ends the job.
void FinishLastStep(QList<cJobStep> &copies);
} // namespace steps

} // namespace agent
