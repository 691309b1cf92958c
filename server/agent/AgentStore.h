#pragma once
// Where the Agent's data lives (msdb). The engine implements it over the
// msdb tables; tests use an in-memory store. Every member may be called
// from any of the Agent's threads at once, and none may call back into the
// Agent. A member that fails throws; the Agent writes the failure to its log
// and goes on.

#include "AgentRecords.h"

#include <vector>

namespace septima::srv::agent {

class AgentStore {
public:
  virtual ~AgentStore() = default;

  // Every job with its steps and schedules, the operators, the alerts and
  // the alerts' notifications, as committed.
  virtual AgentData load() = 0;

  // Appends one row to sysjobhistory; returns its instance_id.
  virtual int64_t appendHistory(const HistoryRow &row) = 0;
  // sysjobsteps.last_run_* of one step.
  virtual void recordStepRun(const std::string &jobId, int stepId, const LastRun &run) = 0;
  // sysjobservers.last_run_* and last_outcome_message of a job.
  virtual void recordJobRun(const std::string &jobId, const LastRun &run, const std::string &message) = 0;
  // sysjobschedules.next_run_date/time (0 and 0: none).
  virtual void recordNextRun(const std::string &jobId, int scheduleId, int date, int time) = 0;
  // sysalerts: occurrence_count + 1 and last_occurrence_date/time.
  virtual void recordAlertOccurrence(int alertId, int date, int time) = 0;
  // sysalerts.last_response_date/time.
  virtual void recordAlertResponse(int alertId, int date, int time) = 0;
  // sysoperators.last_email_*, last_pager_* or last_netsend_* (by method).
  virtual void recordOperatorNotified(int operatorId, NotifyMethod method, int date, int time) = 0;
  // A job whose delete level matched its outcome: the job, its steps,
  // schedules and history go.
  virtual void deleteJob(const std::string &jobId) = 0;

  // The run of a job in progress: kept (and replaced at every step) while it
  // runs, cleared after its outcome is written.
  virtual void saveRunMarker(const RunMarker &marker) = 0;
  virtual void clearRunMarker(const std::string &jobId) = 0;
  virtual std::vector<RunMarker> runMarkers() = 0;
};

} // namespace septima::srv::agent
