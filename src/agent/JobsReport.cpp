/*
 * Produces an HTML page about the chosen jobs and opens it for the user. JobsReportHtml reads each
 * job from the connected server and collects the page as a list of text pieces, using the row
 * helpers for table cells. Those helpers insert their arguments as they are, so server values pass
 * through jobsReportEscape beforehand. WriteJobsDocumentation stores the result at JobsReportPath
 * as UTF-8 and starts the desktop's viewer once the file is complete.
 */
#include "JobsReport.h"

#include "JobMod.h"
#include "SQLServer.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "shFolder.h"
#include "shellW.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using mainMod::GetText;

namespace agent {

namespace {

// A value from the server as HTML text: escaped, line breaks kept.
QString jobsReportEscape(const QString &value) {
  // Escaping has to come before the line breaks, or the inserted <BR> tags would be shown as text.
  // "a<b" followed by a line break and "c" becomes "a&lt;b<BR>c".
  QString s = value.toHtmlEscaped();
  // The pair goes first; replacing the single line feed first would leave a stray carriage return
  // behind.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("<BR>"));
  s.replace(QLatin1Char('\n'), QStringLiteral("<BR>"));
  return s;
}

// Closes the table row but does not open it: the caller writes the <tr>. Both arguments must
// already be HTML.
QString jobsReportRow(const QString &label, const QString &value) {
  return QStringLiteral("<td width=\"30%\">") + label + QStringLiteral("</td><td width=\"70%\">") + value +
         QStringLiteral("</td></tr>");
}

// Four cells for the schedule and step tables, with the wide last one for the sentence or the
// command. As with jobsReportRow, the caller opens the row.
QString jobsReportRow4(const QString &a, const QString &b, const QString &c, const QString &d) {
  return QStringLiteral("<td width=\"10%\">") + a + QStringLiteral("</td><td width=\"10%\">") + b +
         QStringLiteral("</td><td width=\"10%\">") + c + QStringLiteral("</td><td width=\"70%\">") + d +
         QStringLiteral("</td></tr>");
}

QString jobsReportBold(int id) { return QStringLiteral("<B>") + GetText(id) + QStringLiteral("</B>"); }

// Used at the top and at the foot of the page. Each call reads the clock, so the two times can
// differ when the jobs take long to read.
QString jobsReportLink() {
  const QString provided = mainMod::ReplaceTokens(GetText(1209), {QStringLiteral("1%")},
                                                  {mainMod::ExeBaseName() + QStringLiteral("  ") +
                                                   QCoreApplication::applicationVersion()});
  return QStringLiteral("<P><A href='https://septima.invalid/'>") + provided.toHtmlEscaped() + QStringLiteral("</A> -") +
         QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral("<P>");
}

QString jobsReportBool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace

// The name depends only on the program's name, so a new report takes the place of the previous
// one.
QString JobsReportPath() {
  int folder = shFolder::Personal;
  return QDir(shFolder::GetSpecialFolderPath(folder)).filePath(QStringLiteral("Job_info_") + mainMod::ExeBaseName() +
                                                               QStringLiteral(".htm"));
}

QString JobsReportHtml(const QStringList &jobNames) {
  QStringList out;
  const QString title = GetText(2661).toHtmlEscaped();
  out << QStringLiteral("<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><TITLE>") + title + QStringLiteral("</TITLE></HEAD><BODY><div align=\"center\"><H2>") +
             title + QStringLiteral("</H2></div><BR>");
  out << jobsReportLink();
  // mainMod::gSQLServer must be set before this is called.
  auto &agent = mainMod::gSQLServer->JobServer();
  try {
    // If the refresh fails, the report goes on with the job list as it was last loaded.
    agent.Jobs().Refresh(true);
  } catch (const SQLDMO::Error &) {
  }
  for (const QString &name : jobNames) {
    // A failed lookup leaves the pointer empty. That job then contributes only the closing rule,
    // and the remaining jobs are still reported.
    std::shared_ptr<SQLDMO::Job> job;
    try {
      job = agent.Jobs().Item(name);
    } catch (const SQLDMO::Error &) {
    }
    if (job) {
      // Escaped once here and reused in the heading, the name row and the sentences for missing
      // schedules or steps.
      const QString jobName = jobsReportEscape(job->Name());
      out << QStringLiteral("<table border=\"1\" width=\"100%\" bgcolor=\"#900000\"><tr><td width=\"100%\"><font "
                            "color=\"#FFFFFF\">") +
                 mainMod::ReplaceTokens(GetText(2653), {QStringLiteral("#1%#")}, {jobName}) +
                 QStringLiteral("</font></td></tr></table><BR>");
      out << QStringLiteral("<table border=\"1\" width=\"100%\"><tr>") + jobsReportRow(jobsReportBold(16), jobsReportBold(58));
      // Gives for example "outcome - (31/12/2000-07:00:00)". A date of 0 shows as "..", so a job
      // without a run gets "..-00:00:00" in the brackets.
      const QString last = JobMod::RunOutcomeText(job->LastRunOutcome()) + QStringLiteral(" - (") +
                           JobMod::YmdToDateText(job->LastRunDate()) + QLatin1Char('-') +
                           JobMod::HmsToTimeText(job->LastRunTime()) + QLatin1Char(')');
      const QString next = JobMod::YmdToDateText(job->NextRunDate()) + QLatin1Char('-') + JobMod::HmsToTimeText(job->NextRunTime());
      // Pairs of a text id and a value that is already HTML; the loop below escapes only the
      // labels. In the notification rows the <BR> is added between two escaped parts so that it
      // stays a tag. The order here is the order on the page.
      const QList<QPair<int, QString>> props{
          {1756, jobsReportEscape(job->JobID())},
          {200, jobName},
          {1911, jobsReportBool(job->Enabled())},
          {515, jobsReportEscape(job->Owner())},
          {59, jobsReportEscape(mainMod::DateText(job->DateCreated().toDateTime()))},
          {1720, jobsReportEscape(job->Category())},
          {482, jobsReportEscape(mainMod::DateText(job->DateLastModified().toDateTime()))},
          {360, jobsReportEscape(job->Description())},
          {753, jobsReportEscape(JobMod::JobExecutionStatusText(job->CurrentRunStatus()))},
          {1723, jobsReportEscape(last)},
          {1724, jobsReportEscape(next)},
          {2650, jobsReportEscape(JobMod::NotifyLevelText(job->EmailLevel())) + QStringLiteral("<BR>") +
                     jobsReportEscape(job->OperatorToEmail())},
          {2651, jobsReportEscape(JobMod::NotifyLevelText(job->PageLevel())) + QStringLiteral("<BR>") +
                     jobsReportEscape(job->OperatorToPage())},
          {2652, jobsReportEscape(JobMod::NotifyLevelText(job->NetSendLevel())) + QStringLiteral("<BR>") +
                     jobsReportEscape(job->OperatorToNetSend())},
      };
      for (const auto &p : props)
        out << QStringLiteral("<tr>") + jobsReportRow(GetText(p.first).toHtmlEscaped(), p.second);
      out << QStringLiteral("</table><P>");
      // Both lists share one try: if the schedules fail, the steps are not refreshed either, and
      // the tables show what is already loaded.
      try {
        job->JobSchedules().Refresh(true);
        job->JobSteps().Refresh(true);
      } catch (const SQLDMO::Error &) {
      }
      // Both the job's own flag and the refreshed list must agree before a table is written;
      // otherwise a sentence with the job's name takes its place. The collection counts from 1, as
      // the loop does.
      if (job->HasSchedule() && job->JobSchedules().Count() > 0) {
        out << QStringLiteral("<B>") + GetText(2302) + QStringLiteral("</B><BR>");
        out << QStringLiteral("<table border=\"1\" width=\"100%\"><tr>") +
                   jobsReportRow4(QStringLiteral("<B>ID</B>"), jobsReportBold(200), jobsReportBold(1911), jobsReportBold(2382));
        for (int i = 1; i <= job->JobSchedules().Count(); ++i) {
          const auto s = job->JobSchedules().Item(i);
          // DescribeSchedule takes a pointer, so the schedule is copied into a local that lives
          // through the call.
          const SQLDMO::Schedule sched = s->Schedule();
          out << QStringLiteral("<tr>") + jobsReportRow4(QString::number(s->ScheduleID()), jobsReportEscape(s->Name()),
                                                         jobsReportBool(s->Enabled()),
                                                         jobsReportEscape(JobMod::DescribeSchedule(&sched)));
        }
        out << QStringLiteral("</table><P>");
      } else {
        out << mainMod::ReplaceTokens(GetText(2654), {QStringLiteral("1%")}, {jobName});
      }
      // Same pattern as the schedules. The command may span several lines, which jobsReportEscape
      // keeps as <BR> inside the cell.
      if (job->HasStep() && job->JobSteps().Count() > 0) {
        out << QStringLiteral("<B>") + GetText(2301) + QStringLiteral("</B><BR>");
        out << QStringLiteral("<table border=\"1\" width=\"100%\"><tr>") +
                   jobsReportRow4(QStringLiteral("<B>ID</B>"), jobsReportBold(200), jobsReportBold(170), jobsReportBold(2385));
        for (int i = 1; i <= job->JobSteps().Count(); ++i) {
          const auto s = job->JobSteps().Item(i);
          out << QStringLiteral("<tr>") + jobsReportRow4(QString::number(s->StepID()), jobsReportEscape(s->Name()),
                                                         jobsReportEscape(s->SubSystem()), jobsReportEscape(s->Command()));
        }
        out << QStringLiteral("</table><P>");
      } else {
        out << mainMod::ReplaceTokens(GetText(2655), {QStringLiteral("1%")}, {jobName});
      }
    }
    // Written outside the test for the job, so it also follows a name that was not found.
    out << QStringLiteral("<P><HR><P>");
  }
  out << jobsReportLink();
  out << QStringLiteral("</BODY></HTML>");
  return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool WriteJobsDocumentation(QWidget *parent, const QStringList &jobNames) {
  const QString path = JobsReportPath();
  QString failure;
  {
    // The block ends the wait cursor before the message box can open, and it also destroys the
    // QSaveFile, which drops its temporary file if the commit did not succeed.
    mainMod::WaitCursor wait;
    const QString html = JobsReportHtml(jobNames);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an earlier
    // report stays whole if writing fails.
    QSaveFile out(path);
    // The conditions stop at the first failure, so errorString belongs to the step that failed.
    // UTF-8 matches the charset named in the page's header.
    if (!out.open(QIODevice::WriteOnly) || out.write(html.toUtf8()) < 0 || !out.commit())
      failure = out.errorString();
  }
  if (!failure.isEmpty()) {
    // The file error has no server number, so the line carries the fixed number 75 with the text
    // from QSaveFile.
    mainMod::ShowInfo(parent, JobMod::ErrorLine(75, failure));
    return false;
  }
  // Runs only after the commit, when the page exists under its final name. The result tells that
  // the file was written, not that a viewer opened.
  shellW::RunShellExecute(QStringLiteral("Open"), path, QString(), QString(), 1, false);
  return true;
}

} // namespace agent
