#include "Names.h"
#include "JobRunner.h"

#include "CmdExec.h"
#include "TextCodec.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace septima::srv::agent {
namespace {

constexpr size_t kMessageChars = 1024; // sysjobhistory.message

// Number of UTF-8 characters.
size_t charCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

// The first `chars` characters.
std::string firstChars(std::string_view s, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == chars)
      break;
  }
  return std::string(s.substr(0, i));
}

std::string trimmedOutput(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return std::string(s);
}

// head + body + tail within the column's size; the body gives way.
std::string historyMessage(const std::string &head, const std::string &body, const std::string &tail) {
  const size_t fixed = charCount(head) + charCount(tail);
  std::string text = body;
  if (fixed + charCount(text) > kMessageChars)
    text = fixed + 3 < kMessageChars ? firstChars(text, kMessageChars - fixed - 3) + "..." : "";
  std::string out = head + text + tail;
  return charCount(out) > kMessageChars ? firstChars(out, kMessageChars) : out;
}

template <class F> void guarded(const AgentContext &ctx, const std::string &what, F &&f) {
  ctx.log.guard("LOG", what + " could not be recorded", f);
}

bool levelMatches(int level, bool succeeded) {
  return level == kNotifyAlways || (level == kNotifyOnSuccess && succeeded) ||
         (level == kNotifyOnFailure && !succeeded);
}

const Subsystem *findSubsystem(const std::string &name) {
  for (const auto &s : subsystems())
    if (iequals(s.name, name))
      return &s;
  return nullptr;
}

struct StepRun {
  bool succeeded = false;
  bool cancelled = false;
  int sqlMessageId = 0;
  int sqlSeverity = 0;
  std::string message;
};

class Runner {
public:
  Runner(const AgentContext &ctx, const Job &job, const std::vector<Operator> &operators, RunState &state)
      : ctx_(ctx), job_(job), operators_(operators), state_(state) {}

  RunOutcome run();

private:
  StepRun runStep(const JobStep &step);
  // The attempts of one step; writes their history rows and the step's last run.
  StepRun runWithRetries(const JobStep &step);
  void writeOutputFile(const JobStep &step, const std::string &realPath, Moment began, const std::string &output);
  bool stopping() const { return state_.cancel.cancelled() || state_.shuttingDown; }
  const Operator *findOperator(int id) const {
    for (const auto &op : operators_)
      if (op.id == id)
        return &op;
    return nullptr;
  }

  const AgentContext &ctx_;
  const Job &job_;
  const std::vector<Operator> &operators_;
  RunState &state_;
};

StepRun Runner::runStep(const JobStep &step) {
  StepRun r;
  const std::string ending = "  The step failed.";
  const Subsystem *sub = findSubsystem(step.subsystem);
  if (!sub) {
    r.message = "The subsystem '" + step.subsystem + "' is not valid." + ending;
    return r;
  }
  if (!sub->available) {
    r.message = "The subsystem '" + std::string(sub->name) + "' is not available on this server." + ending;
    return r;
  }
  const bool cmdExec = iequals(sub->name, "CmdExec");
  const bool ownerIsSysadmin = ctx_.host.isSysadmin(job_.owner);
  if (cmdExec && !ownerIsSysadmin) {
    r.message = "Non-SysAdmins have been denied permission to run CmdExec job steps." + ending;
    return r;
  }

  std::string login = job_.owner;
  const std::string userName = ownerIsSysadmin ? step.databaseUserName : std::string();
  // The output file must be writable before the command runs.
  std::optional<std::string> outputPath;
  if (!step.outputFileName.empty()) {
    if (ctx_.config.hostPath)
      outputPath = ctx_.config.hostPath(step.outputFileName);
    std::error_code ec;
    if (!outputPath || fs::is_directory(*outputPath, ec) || !fs::is_directory(fs::path(*outputPath).parent_path(), ec)) {
      r.message = "Executed as user: " + login + ". Unable to open Step output file." + ending;
      return r;
    }
  }

  const Moment began = ctx_.clock.now();
  std::string executedAs = login;
  std::string output;
  std::string detail; // after the output: the exit code of a process
  if (cmdExec) {
    const ProcessResult p =
        runShellCommand(step.command, ctx_.config.cmdExecFolder, ctx_.config.cmdExecTimeLimit, state_.cancel);
    output = trimmedOutput(p.output);
    if (!p.started) {
      detail = "  The process could not be created.";
    } else if (p.timedOut) {
      detail = "  The process was stopped after its time limit of " +
               std::to_string(ctx_.config.cmdExecTimeLimit.count()) + " seconds.";
    } else if (p.exited) {
      detail = "  Process Exit Code " + std::to_string(p.exitCode) + ".";
      r.succeeded = p.exitCode == step.cmdExecSuccessCode;
    } else if (!p.cancelled) {
      detail = "  The process ended abnormally.";
    }
  } else {
    const std::string database = step.databaseName.empty() ? std::string("master") : step.databaseName;
    StepContext sc{job_, step, login, userName, database, state_.cancel};
    try {
      StepResult res = ctx_.host.runTsql(sc);
      r.succeeded = res.succeeded;
      r.sqlMessageId = res.sqlMessageId;
      r.sqlSeverity = res.sqlSeverity;
      if (!res.executedAs.empty())
        executedAs = res.executedAs;
      output = trimmedOutput(res.output);
    } catch (const std::exception &e) {
      output = e.what();
    }
  }
  state_.cancel.onCancel(nullptr);
  r.cancelled = !r.succeeded && state_.cancel.cancelled();

  if (outputPath)
    writeOutputFile(step, *outputPath, began, output);
  const bool toHistory = !outputPath || (step.flags & kOutputToHistory);
  const std::string tail = detail + (r.cancelled    ? "  The step was cancelled (stopped) as the result of a stop job request."
                                     : r.succeeded ? "  The step succeeded."
                                                   : ending);
  r.message = historyMessage("Executed as user: " + executedAs + ".",
                             toHistory && !output.empty() ? " " + output : std::string(), tail);
  return r;
}

void Runner::writeOutputFile(const JobStep &step, const std::string &realPath, Moment began,
                             const std::string &output) {
  const std::string text = "Job '" + job_.name + "' : Step " + std::to_string(step.stepId) + ", '" + step.name +
                           "' : Began Executing " + stampText(began) + "\n\n" + output + "\n";
  bool ok = false;
  if (step.flags & kAppendOutputFile) {
    if (std::FILE *f = std::fopen(realPath.c_str(), "ab")) {
      ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      ok = std::fclose(f) == 0 && ok;
    }
  } else {
    // Replaced whole, never left half written.
    const std::string tmp = realPath + ".tmp";
    if (std::FILE *f = std::fopen(tmp.c_str(), "wb")) {
      ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      ok = std::fclose(f) == 0 && ok;
      std::error_code ec;
      if (ok)
        fs::rename(tmp, realPath, ec);
      ok = ok && !ec;
      if (!ok)
        fs::remove(tmp, ec);
    }
  }
  if (!ok)
    ctx_.log.write(LogType::Warning, "LOG",
                   "The output of step " + std::to_string(step.stepId) + " of job '" + job_.name +
                       "' could not be written to " + step.outputFileName + ".");
}

StepRun Runner::runWithRetries(const JobStep &step) {
  for (int attempt = 0;; ++attempt) {
    state_.retryAttempt = attempt;
    const Moment start = ctx_.clock.now();
    StepRun r = runStep(step);
    const Moment end = ctx_.clock.now();
    const bool retry = !r.succeeded && !r.cancelled && attempt < step.retryAttempts && !stopping();

    HistoryRow row;
    row.jobId = job_.jobId;
    row.stepId = step.stepId;
    row.stepName = step.name;
    row.sqlMessageId = r.sqlMessageId;
    row.sqlSeverity = r.sqlSeverity;
    row.message = r.message;
    row.runStatus = r.cancelled ? kRunCancelled : r.succeeded ? kRunSucceeded : retry ? kRunRetry : kRunFailed;
    row.runDate = ymdOf(start);
    row.runTime = hmsOf(start);
    row.runDuration = durationHms(end - start);
    row.retriesAttempted = attempt;
    row.server = ctx_.config.serverName;
    guarded(ctx_, "The history of job '" + job_.name + "'", [&] { ctx_.store.appendHistory(row); });
    if (!r.succeeded && !r.cancelled)
      ctx_.log.write(retry ? LogType::Warning : LogType::Error, "LOG",
                     "Step " + std::to_string(step.stepId) + " (" + step.name + ") of job '" + job_.name + "' failed" +
                         (retry ? " and will be retried." : ".") + " " + r.message);

    if (!retry) {
      LastRun last{r.cancelled ? kRunCancelled : r.succeeded ? kRunSucceeded : kRunFailed, row.runDate, row.runTime,
                   row.runDuration, attempt};
      guarded(ctx_, "The last run of step " + std::to_string(step.stepId) + " of job '" + job_.name + "'",
              [&] { ctx_.store.recordStepRun(job_.jobId, step.stepId, last); });
      return r;
    }
    state_.status = kBetweenRetries;
    state_.retryAttempt = attempt + 1;
    const bool goOn = state_.waitUntil(end + int64_t(step.retryInterval) * 60);
    state_.status = kExecuting;
    if (!goOn) {
      r.cancelled = true;
      const LastRun last{kRunCancelled, row.runDate, row.runTime, row.runDuration, attempt};
      guarded(ctx_, "The last run of step " + std::to_string(step.stepId) + " of job '" + job_.name + "'",
              [&] { ctx_.store.recordStepRun(job_.jobId, step.stepId, last); });
      return r;
    }
  }
}

RunOutcome Runner::run() {
  const Moment start = ctx_.clock.now();
  RunMarker marker{job_.jobId, job_.name, ymdOf(start), hmsOf(start), state_.invokedBy, 0, {}};
  guarded(ctx_, "The start of job '" + job_.name + "'", [&] { ctx_.store.saveRunMarker(marker); });

  int stepId = state_.startStepId > 0 ? state_.startStepId : job_.startStepId;
  const JobStep *last = nullptr;
  int outcome = kRunFailed;
  std::string reason;
  for (int stepsRun = 0;; ++stepsRun) {
    if (stopping()) {
      outcome = kRunCancelled;
      break;
    }
    const JobStep *step = job_.step(stepId);
    if (!step) {
      reason = "  Step " + std::to_string(stepId) + ", the step to run next, does not exist.";
      break;
    }
    if (stepsRun >= ctx_.config.maxStepsPerRun) {
      reason = "  The job was ended after " + std::to_string(stepsRun) +
               " steps: its go-to-step actions run in a loop.";
      break;
    }
    marker.lastStepId = step->stepId;
    marker.lastStepName = step->name;
    guarded(ctx_, "The progress of job '" + job_.name + "'", [&] { ctx_.store.saveRunMarker(marker); });
    state_.currentStep = step->stepId;
    const StepRun r = runWithRetries(*step);
    last = step;
    if (r.cancelled) {
      outcome = kRunCancelled;
      break;
    }
    const int action = r.succeeded ? step->onSuccessAction : step->onFailAction;
    const int target = r.succeeded ? step->onSuccessStepId : step->onFailStepId;
    if (action == kGoToNextStep) {
      stepId = step->stepId + 1;
    } else if (action == kGoToStep) {
      stepId = target;
    } else if (action == kQuitWithSuccess) {
      outcome = kRunSucceeded;
      break;
    } else if (action == kQuitWithFailure) {
      outcome = kRunFailed;
      break;
    } else {
      outcome = r.succeeded ? kRunSucceeded : kRunFailed;
      break;
    }
  }

  // Completion actions.
  state_.status = kPerformingCompletionActions;
  state_.currentStep = 0;
  const Moment end = ctx_.clock.now();
  const bool succeeded = outcome == kRunSucceeded;
  std::string message = outcome == kRunSucceeded ? "The job succeeded."
                        : outcome == kRunFailed  ? "The job failed."
                                                 : "The job was stopped prior to completion by " +
                                                      (state_.cancel.cancelled() ? state_.cancel.cancelledBy()
                                                                                 : std::string(kAgentShutdown)) +
                                                      ".";
  message += "  The Job was invoked by " + state_.invokedBy + ".";
  if (last)
    message += "  The last step to run was step " + std::to_string(last->stepId) + " (" + last->name + ").";
  message += reason;

  HistoryRow row;
  row.jobId = job_.jobId;
  row.stepId = 0;
  row.stepName = "(Job outcome)";
  row.runStatus = outcome;
  row.runDate = ymdOf(start);
  row.runTime = hmsOf(start);
  row.runDuration = durationHms(end - start);
  row.server = ctx_.config.serverName;

  const char *statusText = succeeded ? "Succeeded" : outcome == kRunFailed ? "Failed" : "Cancelled";
  const std::string subject =
      "SQL Server Job System: '" + job_.name + "' completed on \\\\" + ctx_.config.serverName + ".";
  const std::string body = "JOB RUN:\t'" + job_.name + "' was run on " + stampText(start) + "\nDURATION:\t" +
                           std::to_string((end - start) / 3600) + " hours, " +
                           std::to_string((end - start) / 60 % 60) + " minutes, " +
                           std::to_string((end - start) % 60) + " seconds\nSTATUS:\t" + statusText +
                           "\nMESSAGES:\t" + message;
  struct Way {
    int level;
    int operatorId;
    NotifyMethod method;
    int *stamp;
    const char *name;
  };
  const Way ways[] = {{job_.notifyLevelEmail, job_.notifyEmailOperatorId, kByEmail, &row.operatorIdEmailed, "email"},
                      {job_.notifyLevelNetsend, job_.notifyNetsendOperatorId, kByNetSend, &row.operatorIdNetsent,
                       "netsend"},
                      {job_.notifyLevelPage, job_.notifyPageOperatorId, kByPager, &row.operatorIdPaged, "pager"}};
  for (const auto &w : ways) {
    if (!levelMatches(w.level, succeeded) || w.operatorId == 0)
      continue;
    const Operator *op = findOperator(w.operatorId);
    if (op && ctx_.notifier.notify(*op, w.method, subject, body) == NotifyResult::Sent)
      *w.stamp = op->id;
    else
      message += "  NOTE: Failed to notify '" + (op ? op->name : std::to_string(w.operatorId)) + "' via " + w.name + ".";
  }
  row.message = historyMessage("", message, "");

  if (levelMatches(job_.notifyLevelEventlog, succeeded))
    ctx_.log.write(succeeded ? LogType::Info : outcome == kRunFailed ? LogType::Error : LogType::Warning, "LOG",
                   "Job '" + job_.name + "': " + message);
  guarded(ctx_, "The history of job '" + job_.name + "'", [&] { ctx_.store.appendHistory(row); });
  guarded(ctx_, "The outcome of job '" + job_.name + "'", [&] {
    ctx_.store.recordJobRun(job_.jobId, LastRun{outcome, row.runDate, row.runTime, row.runDuration, 0}, row.message);
  });
  guarded(ctx_, "The end of job '" + job_.name + "'", [&] { ctx_.store.clearRunMarker(job_.jobId); });

  RunOutcome out{outcome, false};
  if (levelMatches(job_.deleteLevel, succeeded)) {
    guarded(ctx_, "The deletion of job '" + job_.name + "'", [&] {
      ctx_.store.deleteJob(job_.jobId);
      out.jobDeleted = true;
      ctx_.log.write(LogType::Info, "LOG", "Job '" + job_.name + "' was deleted after its run, as its delete level asks.");
    });
  }
  state_.status = kIdle;
  return out;
}

} // namespace

RunOutcome runJob(const AgentContext &ctx, const Job &job, const std::vector<Operator> &operators, RunState &state) {
  return Runner(ctx, job, operators, state).run();
}

void recoverInterruptedRuns(AgentStore &store, AgentLog &log, const std::string &serverName) {
  std::vector<RunMarker> markers;
  if (!log.guard("LOG", "The runs in progress could not be read", [&] { markers = store.runMarkers(); }))
    return;
  for (const auto &m : markers) {
    std::string message = "The job failed.  The server stopped while the job was running.  The Job was invoked by " +
                          m.invokedBy + ".";
    if (m.lastStepId > 0)
      message += "  The last step to run was step " + std::to_string(m.lastStepId) + " (" + m.lastStepName + ").";
    HistoryRow row;
    row.jobId = m.jobId;
    row.stepName = "(Job outcome)";
    row.message = historyMessage("", message, "");
    row.runStatus = kRunFailed;
    row.runDate = m.startDate;
    row.runTime = m.startTime;
    row.server = serverName;
    log.guard("LOG", "The interrupted run of job '" + m.jobName + "' could not be recorded", [&] {
      store.appendHistory(row);
      store.recordJobRun(m.jobId, LastRun{kRunFailed, m.startDate, m.startTime, 0, 0}, row.message);
      store.clearRunMarker(m.jobId);
      log.write(LogType::Warning, "LOG",
                "Job '" + m.jobName + "' was running when the server stopped; its run is recorded as failed.");
    });
  }
}

const char *const kAgentShutdown = "the shutdown of SQL Server Agent";

const std::vector<Subsystem> &subsystems() {
  static const std::vector<Subsystem> kAll = {
      {"ActiveScripting", "Active Scripting Subsystem", false},
      {"CmdExec", "Command-Line Subsystem", true},
      {"Distribution", "Replication Distribution Subsystem", false},
      {"LogReader", "Replication Transaction-Log Reader Subsystem", false},
      {"Merge", "Replication Merge Subsystem", false},
      {"QueueReader", "Replication Transaction Queue Reader Subsystem", false},
      {"Snapshot", "Replication Snapshot Subsystem", false},
      {"TSQL", "Transact-SQL Subsystem", true},
  };
  return kAll;
}

} // namespace septima::srv::agent
