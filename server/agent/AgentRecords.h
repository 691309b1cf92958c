#pragma once
// The Agent's data as msdb keeps it (sysjobs, sysjobsteps, sysjobschedules,
// sysjobhistory, sysoperators, sysalerts, sysnotifications), with msdb's
// codes. Plain records: the store fills them, the Agent reads them.

#include "Schedule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace septima::srv::agent {

struct AgentError {
  int number = 0;
  int severity = 16;
  std::string text;
};

// sysjobhistory.run_status, sysjobsteps/sysjobservers.last_run_outcome
enum RunStatus : int { kRunFailed = 0, kRunSucceeded = 1, kRunRetry = 2, kRunCancelled = 3, kRunInProgress = 4, kRunUnknown = 5 };

// on_success_action / on_fail_action
enum StepAction : int { kQuitWithSuccess = 1, kQuitWithFailure = 2, kGoToNextStep = 3, kGoToStep = 4 };

// notify_level_* and delete_level
enum NotifyLevel : int { kNotifyNever = 0, kNotifyOnSuccess = 1, kNotifyOnFailure = 2, kNotifyAlways = 3 };

// sysnotifications.notification_method and include_event_description bits
enum NotifyMethod : int { kByEmail = 1, kByPager = 2, kByNetSend = 4 };

// A job's current execution status (xp_sqlagent_enum_jobs job_state).
enum ExecutionStatus : int {
  kExecuting = 1,
  kWaitingForThread = 2,
  kBetweenRetries = 3,
  kIdle = 4,
  kSuspended = 5,
  kPerformingCompletionActions = 7,
};

// What asked for a run (xp_sqlagent_enum_jobs request_source).
enum RequestSource : int { kByScheduler = 1, kByAlerter = 2, kByBoot = 3, kByUser = 4, kByIdle = 6 };

// step flags
enum StepFlags : int { kAppendOutputFile = 2, kOutputToHistory = 4 };

struct JobStep {
  int stepId = 1;
  std::string name;
  std::string subsystem = "TSQL";
  std::string command;
  int flags = 0;
  int cmdExecSuccessCode = 0;
  int onSuccessAction = kQuitWithSuccess;
  int onSuccessStepId = 0;
  int onFailAction = kQuitWithFailure;
  int onFailStepId = 0;
  std::string server;
  std::string databaseName;     // empty: master
  std::string databaseUserName; // empty: the job's owner
  int retryAttempts = 0;
  int retryInterval = 0; // minutes
  std::string outputFileName; // a server (Windows) path, empty for none
};

struct JobSchedule {
  int scheduleId = 0;
  std::string name;
  bool enabled = true;
  ScheduleSpec spec;
  int nextRunDate = 0; // as stored; the Agent keeps it up to date
  int nextRunTime = 0;
};

struct Job {
  std::string jobId; // uniqueidentifier text
  std::string name;
  bool enabled = true;
  std::string description;
  int startStepId = 1;
  std::string category;
  std::string owner; // login
  int notifyLevelEventlog = kNotifyOnFailure;
  int notifyLevelEmail = kNotifyNever;
  int notifyLevelNetsend = kNotifyNever;
  int notifyLevelPage = kNotifyNever;
  int notifyEmailOperatorId = 0;
  int notifyNetsendOperatorId = 0;
  int notifyPageOperatorId = 0;
  int deleteLevel = kNotifyNever;
  std::vector<JobStep> steps;
  std::vector<JobSchedule> schedules;

  const JobStep *step(int stepId) const;
};

// The last run of a step (sysjobsteps.last_run_*) or of a job (sysjobservers).
struct LastRun {
  int outcome = kRunUnknown;
  int date = 0;
  int time = 0;
  int duration = 0; // HHMMSS
  int retries = 0;  // steps only
};

struct HistoryRow {
  int64_t instanceId = 0; // given by the store
  std::string jobId;
  int stepId = 0; // 0: the job's outcome
  std::string stepName;
  int sqlMessageId = 0;
  int sqlSeverity = 0;
  std::string message; // at most 1024 characters
  int runStatus = kRunFailed;
  int runDate = 0;
  int runTime = 0;
  int runDuration = 0;
  int operatorIdEmailed = 0;
  int operatorIdNetsent = 0;
  int operatorIdPaged = 0;
  int retriesAttempted = 0;
  std::string server;
};

struct Operator {
  int id = 0;
  std::string name;
  bool enabled = true;
  std::string emailAddress;
  std::string pagerAddress;
  std::string netsendAddress;
  int pagerDays = 0; // Sunday 1 .. Saturday 64
  int weekdayPagerStartTime = 80000;
  int weekdayPagerEndTime = 180000;
  int saturdayPagerStartTime = 80000;
  int saturdayPagerEndTime = 180000;
  int sundayPagerStartTime = 80000;
  int sundayPagerEndTime = 180000;
};

struct Alert {
  int id = 0;
  std::string name;
  bool enabled = true;
  int messageId = 0; // event alerts: a message number, or 0 and a severity
  int severity = 0;
  std::string databaseName;
  std::string eventDescriptionKeyword;
  std::string performanceCondition; // "object|counter|instance|comparator|value"
  int delayBetweenResponses = 0;    // seconds
  int lastResponseDate = 0;
  int lastResponseTime = 0;
  std::string notificationMessage;
  int includeEventDescription = 0; // NotifyMethod bits
  std::string jobId;               // empty or all zeros: none

  bool isPerformanceAlert() const { return !performanceCondition.empty(); }
};

struct Notification {
  int alertId = 0;
  int operatorId = 0;
  int methods = 0; // NotifyMethod bits
};

struct AgentData {
  std::vector<Job> jobs;
  std::vector<Operator> operators;
  std::vector<Alert> alerts;
  std::vector<Notification> notifications;
};

// A run in progress as the store keeps it, so that a run cut short by a
// crash gets its outcome written at the next start.
struct RunMarker {
  std::string jobId;
  std::string jobName;
  int startDate = 0;
  int startTime = 0;
  std::string invokedBy; // "User sa", "Schedule 3 (Nightly)", ...
  int lastStepId = 0;    // 0 before the first step
  std::string lastStepName;
};

// An error written to the server's error log (the feed of event alerts).
struct LoggedError {
  int number = 0;
  int severity = 0;
  std::string database;
  std::string text;
};

// A performance counter's current value (sysperfinfo).
struct PerfCounter {
  std::string object;
  std::string counter;
  std::string instance; // empty for counters without instances
  double value = 0;
};

} // namespace septima::srv::agent
