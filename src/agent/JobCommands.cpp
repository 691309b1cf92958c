// The job commands of the Agent's grid and the Agent's grids themselves.

#include "AgentCommands.h"

#include "AgentGrids.h"
#include "CommandTable.h"
#include "ExplorerSeams.h"
#include "JobMod.h"
#include "JobsReport.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "fJobCat.h"
#include "fJobHist.h"
#include "fJobMgr.h"
#include "fLista.h"
#include "fResult.h"
#include "fSchedu.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <algorithm>
#include <QWidget>

using host::CommandCall;
using mainMod::GetText;

namespace agent {

namespace {

// Dialogs are parented to the main window when there is one, otherwise to the window the command
// came from.
QWidget *jobCommandsOwner(const CommandCall &c) {
  if (QWidget *m = c.host.mainWindow())
    return m;
  return c.window;
}

QString jobCommandsFirst(const CommandCall &c) { return c.args.isEmpty() ? QString() : c.args.first(); }

// The explorer reads the grid again.
void jobCommandsRefresh(const CommandCall &c) { c.refresh = true; }

void jobCommandsEditor(const CommandCall &c) {
  fJobMgr w(jobCommandsOwner(c));
  // Command 1 opens the editor with an empty name for a new job; command 14 passes the first
  // selected job.
  w.Stuff(c.command == 1 ? QString() : jobCommandsFirst(c));
  if (!w.ErrLoading())
    w.exec();
  jobCommandsRefresh(c);
}

// Runs in three stages: check the job, choose a step if there are several, then start it and
// refresh. Errors are collected in number and description and shown once at the end, after the
// grid has been refilled.
void jobCommandsStart(const CommandCall &c) {
  QWidget *owner = jobCommandsOwner(c);
  const QString name = jobCommandsFirst(c);
  if (!JobMod::CheckOrStopJob(owner, name, true))
    return;
  qint32 number = 0;
  QString description;
  // Set just before the start call, so an error while reading the steps is reported without a
  // status text or a grid reload.
  bool attempted = false;
  try {
    mainMod::WaitCursor wait;
    auto &agent = mainMod::gSQLServer->JobServer();
    const auto job = agent.Jobs().Item(name);
    job->JobSteps().Refresh(true);
    const int count = job->JobSteps().Count();
    QString step;
    // No steps gives message 2640 and no start. Exactly one step leaves step empty, so the job is
    // invoked as a whole. Two or more open the step window.
    if (count == 0) {
      number = 2640;
      description = GetText(2640);
    } else if (count > 1) {
      QList<fJobStar::Step> steps;
      // The collection counts from 1, so the loop runs up to and including count.
      for (int i = 1; i <= count; ++i) {
        const auto s = job->JobSteps().Item(i);
        steps.append({s->StepID(), s->Name(), s->SubSystem()});
      }
      std::stable_sort(steps.begin(), steps.end(), [](const fJobStar::Step &a, const fJobStar::Step &b) { return a.id < b.id; });
      fJobStar w(owner);
      w.LoadSteps(job->Name(), steps, job->StartStepID());
      // The wait cursor's scope is still open here, so the normal pointer is restored before the
      // user has to pick a step.
      mainMod::NormalCursor();
      w.exec();
      qint32 id = 0;
      // An empty name ends the command without a start or a message. A name with a negative id
      // means no particular step, so it is cleared and Invoke is used instead of Start.
      step = w.StartUpStep(id);
      if (step.isEmpty())
        return;
      if (id < 0)
        step.clear();
    }
    if (number == 0) {
      attempted = true;
      if (step.isEmpty())
        job->Invoke();
      else
        job->Start(step);
    }
  } catch (const SQLDMO::Error &e) {
    number = e.Number();
    description = e.Description();
  }
  if (attempted) {
    c.host.status(GetText(2996));
    // A failed refresh is swallowed so that it cannot replace the outcome of the start itself,
    // which is still reported below.
    try {
      mainMod::gSQLServer->JobServer().Refresh();
    } catch (const SQLDMO::Error &) {
    }
    // A start refills the jobs grid itself: the command asks no refresh.
    if (QWidget *main = c.host.mainWindow())
      LoadAgentGrid(*main, 1630);
  }
  // The text is tested as well as the number, so an error that carries number 0 is still shown.
  if (number != 0 || !description.isEmpty())
    mainMod::ShowInfo(owner, JobMod::ErrorLine(number, description));
}

void jobCommandsStop(const CommandCall &c) {
  // The same helper is used by the start with true; here the result is ignored and the grid is
  // refreshed either way.
  JobMod::CheckOrStopJob(jobCommandsOwner(c), jobCommandsFirst(c), false);
  jobCommandsRefresh(c);
}

void jobCommandsCategories(const CommandCall &c) {
  fJobCat w(jobCommandsOwner(c));
  w.LoadCategories(QString());
  w.exec();
  // The grid is read again only when the category window reports a change.
  if (w.Changed())
    jobCommandsRefresh(c);
}

void jobCommandsHistory(const CommandCall &c) {
  fJobHist w(jobCommandsOwner(c));
  w.ShowHistory(jobCommandsFirst(c));
  w.exec();
}

void jobCommandsReport(const CommandCall &c) {
  if (!c.args.isEmpty())
    WriteJobsDocumentation(jobCommandsOwner(c), c.args);
}

void jobCommandsDrop(const CommandCall &c) {
  QWidget *owner = jobCommandsOwner(c);
  {
    QVariantList objects;
    for (const QString &a : c.args)
      objects << a;
    fLista list(owner);
    list.Stuff_Exec(fLista::Jobs, QString(), objects);
    list.setHelpContextID(1012);
    list.exec();
    // Leaving here skips the log and the refresh, since nothing has been removed.
    if (!list.Confirm())
      return;
  }
  QString text;
  {
    mainMod::WaitCursor wait;
    auto &jobs = mainMod::gSQLServer->JobServer().Jobs();
    for (const QString &name : c.args) {
      if (!text.isEmpty())
        text += QStringLiteral("\r\n");
      text += QString(20, QLatin1Char('=')) + QStringLiteral("\r\n") + GetText(2604) + QStringLiteral(" '") + name +
              QLatin1Char('\'');
      qint32 number = 0;
      QString description;
      // Each job has its own try, so one failure is logged under its name and the remaining jobs
      // are still handled.
      try {
        // Removal goes by position and positions shift after each removal, so the collection is
        // read again for every name.
        jobs.Refresh(true);
        const auto job = jobs.Item(name);
        const QString key = job->Owner() + QLatin1Char('.') + job->Name();
        int found = 0;
        // Looks for the position of the job whose "owner.name" equals the key, ignoring case.
        // found doubles as the stop condition: positions start at 1, so 0 means not found.
        for (int i = 1; i <= jobs.Count() && !found; ++i) {
          const auto j = jobs.Item(i);
          if ((j->Owner() + QLatin1Char('.') + j->Name()).compare(key, Qt::CaseInsensitive) == 0)
            found = i;
        }
        if (found)
          jobs.Remove(found);
        else {
          // The job was read by name but no position matched its key; message 982 is logged in
          // place of an exception's text.
          number = 982;
          description = GetText(982);
        }
      } catch (const SQLDMO::Error &e) {
        number = e.Number();
        description = e.Description();
      }
      // Success is number 0 together with an empty description; anything else is written as an
      // error.
      text += number == 0 && description.isEmpty()
                  ? QStringLiteral("\tok.")
                  : GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description;
    }
  }
  fResult log(owner);
  log.Action(fResult::TextView);
  log.WWrapVisible(false);
  log.SetText(text);
  log.setWindowTitle(GetText(579) + QLatin1Char(' ') + GetText(2604));
  log.setHelpContextID(1012);
  log.exec();
  jobCommandsRefresh(c);
}

} // namespace

void RegisterJobCommands() {
  auto &table = host::CommandTable::get();
  // Commands 1 and 14 share one handler, which tells new from existing by c.command.
  table.add(1630, 1, jobCommandsEditor);
  table.add(1630, 14, jobCommandsEditor);
  table.add(1630, 3, jobCommandsStart);
  table.add(1630, 4, jobCommandsStop);
  table.add(1630, 6, jobCommandsCategories);
  table.add(1630, 7, jobCommandsHistory);
  table.add(1630, 9, jobCommandsReport);
  table.add(1630, 12, jobCommandsDrop);
  // The host reaches the grid loader and the schedule editor through these function slots, so they
  // must be registered before it calls them.
  host::Seams::get().loadAgentGrid = [](QWidget &main, int kind) { LoadAgentGrid(main, kind); };
  host::CommandWindows::get().scheduleEditor = [](QWidget *owner, host::ScheduleSpec &spec) {
    fSchedu w(owner);
    w.Stuff(nullptr, {});
    w.exec();
    // A cancel returns false before spec is written, so the caller's values stay as they were.
    if (w.Cancelled())
      return false;
    const ScheduleEdit &e = w.SavedSchedule();
    const SQLDMO::Schedule &s = e.Schedule;
    // The editor's result is copied field by field into the host's own type, which keeps
    // SQLDMO::Schedule out of that interface.
    spec.name = e.Name;
    spec.enabled = e.Enabled;
    spec.frequencyType = s.FrequencyType;
    spec.frequencyInterval = s.FrequencyInterval;
    spec.frequencyRelativeInterval = s.FrequencyRelativeInterval;
    spec.frequencyRecurrenceFactor = s.FrequencyRecurrenceFactor;
    spec.frequencySubDay = s.FrequencySubDay;
    spec.frequencySubDayInterval = s.FrequencySubDayInterval;
    spec.activeStartDate = s.ActiveStartDate;
    spec.activeEndDate = s.ActiveEndDate;
    spec.activeStartTimeOfDay = s.ActiveStartTimeOfDay;
    spec.activeEndTimeOfDay = s.ActiveEndTimeOfDay;
    return true;
  };
}

} // namespace agent
