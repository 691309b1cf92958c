// The main window's grid on the Agent's folders: alerts, operators, jobs.

#include "AgentGrids.h"

#include "DmoJobServer.h"
#include "FlexEdit.h"
#include "GridHelpers.h"
#include "JobMod.h"
#include "RowCacheModel.h"
#include "SQLServer.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QMessageBox>
#include <QTableView>

using mainMod::GetText;

namespace agent {

namespace {

// Same role the explorer keeps the picture id under.
constexpr int agentGridPictureIdRole = Qt::UserRole + 0x110;

// Either pointer may be null; LoadAgentGrid checks both before a loader runs.
struct AgentGridTarget {
  QTableView *view = nullptr;
  RowCacheModel *model = nullptr;
};

// Finds the view by its object name "Flex". The model stays null when there is no such view or its
// model is of another class, because qobject_cast then gives null.
AgentGridTarget agentGridOf(QWidget &main) {
  AgentGridTarget t;
  t.view = main.findChild<QTableView *>(QStringLiteral("Flex"));
  if (t.view)
    t.model = qobject_cast<RowCacheModel *>(t.view->model());
  return t;
}

// Shows a yes/no value as a picture, id 104 for on and 103 for off. The id goes under two roles,
// the explorer's own and FlexEdit's, so both must be written together to stay in step.
void agentGridPicture(RowCacheModel *model, int row, int column, bool on) {
  const int id = on ? 104 : 103;
  model->setCellRole(row, column, agentGridPictureIdRole, id);
  model->setCellRole(row, column, FlexEdit::PictureRole, id);
  model->setCellRole(row, column, FlexEdit::PictureAlignRole, int(Qt::AlignCenter));
}

// Empties the grid and sets its columns, each a pair of text id and width. Updates stay off from
// here, so every way out of a loader must reach agentGridEnd, directly or through agentGridFail;
// otherwise the view stays frozen.
void agentGridBegin(const AgentGridTarget &g, const QList<Grid::GridColumn> &columns, int tipId) {
  g.view->setUpdatesEnabled(false);
  g.view->clearSpans();
  QStringList headers;
  for (int i = 0; i < columns.size(); ++i)
    headers << QString();
  // The model needs its column count first, so it is reset with one blank heading per column
  // before SetColumns is given the pairs.
  g.model->reset(headers);
  Grid::SetColumns(g.view, g.model, columns);
  g.view->setToolTip(GetText(tipId));
}

// The closing half of agentGridBegin; agentGridNotUsable, which switches updates off itself, ends
// here too.
void agentGridEnd(const AgentGridTarget &g) {
  Grid::FixHeader(g.view, g.model);
  g.view->setUpdatesEnabled(true);
}

// Operators and alerts need sysadmin: the grid says so and lists nothing.
bool agentGridNotUsable(const AgentGridTarget &g) {
  if (mainMod::gSQLServer->Issysadmin())
    return false;
  // The message names the job server's present state, put in place of the "1%" mark in text 1700.
  qint32 status = 0;
  JobMod::IsJobServerRunning(status);
  const QString text =
      mainMod::ReplaceTokens(GetText(1700), {QStringLiteral("1%")}, {JobMod::JobServerStatusText(status)});
  g.view->setUpdatesEnabled(false);
  g.model->reset(QStringList{QString()});
  g.model->appendRow(tds::Row{text});
  g.view->setToolTip(text);
  // The one message column fills the visible width but is at least 400 pixels wide, so a narrow
  // window still shows the text.
  g.view->setColumnWidth(0, qMax(g.view->viewport()->width(), 400));
  agentGridEnd(g);
  return true;
}

// Ends a load that threw: rows added before the error stay in the grid and painting comes back on.
// The wait cursor is undone first because the caller's WaitCursor is still alive while the message
// box is open. Error 381 ends the load without a message.
void agentGridFail(const AgentGridTarget &g, const SQLDMO::Error &e) {
  mainMod::NormalCursor();
  agentGridEnd(g);
  if (e.Number() != 381)
    QMessageBox::critical(g.view->window(), GetText(1986), e.Description());
}

void loadOperatorsGrid(const AgentGridTarget &g) {
  if (agentGridNotUsable(g))
    return;
  mainMod::WaitCursor wait;
  agentGridBegin(g, {{200, 2500}, {1911, 900}, {1711, 1800}, {1712, 1800}, {1713, 1500}}, 1719);
  try {
    auto &ops = mainMod::gSQLServer->JobServer().Operators();
    ops.Refresh(true);
    // These collections count from 1, so the loop runs up to and including Count().
    for (int i = 1; i <= ops.Count(); ++i) {
      const auto o = ops.Item(i);
      // The second cell is left blank because agentGridPicture puts the enabled picture there once
      // the row exists. Net send shows a date only, while e-mail and pager show date and time.
      g.model->appendRow(tds::Row{o->Name(), QString(), JobMod::DateValueText(o->LastEmailDate(), o->LastEmailTime()),
                                  JobMod::DateValueText(o->LastPageDate(), o->LastPageTime()),
                                  JobMod::YmdToDateText(o->LastNetSendDate())});
      agentGridPicture(g.model, g.model->rowCount() - 1, 1, o->Enabled());
    }
  } catch (const SQLDMO::Error &e) {
    agentGridFail(g, e);
    return;
  }
  agentGridEnd(g);
}

// Unlike the operators and alerts, the jobs are listed without the sysadmin check.
void loadJobsGrid(const AgentGridTarget &g) {
  mainMod::WaitCursor wait;
  agentGridBegin(g, {{200, 2500}, {1720, 1800}, {515, 1200}, {1911, 800}, {1722, 900}, {753, 1100}, {1723, 2800}, {1724, 2000}},
                 1729);
  try {
    auto &jobs = mainMod::gSQLServer->JobServer().Jobs();
    jobs.Refresh(true);
    for (int i = 1; i <= jobs.Count(); ++i) {
      const auto j = jobs.Item(i);
      // Builds "outcome (date-time)" for the last run in a single cell.
      const QString last = JobMod::RunOutcomeText(j->LastRunOutcome()) + QStringLiteral(" (") +
                           JobMod::YmdToDateText(j->LastRunDate()) + QLatin1Char('-') +
                           JobMod::HmsToTimeText(j->LastRunTime()) + QLatin1Char(')');
      const QString next =
          JobMod::YmdToDateText(j->NextRunDate()) + JobMod::TimeSuffixText(j->NextRunDate(), j->NextRunTime());
      // Cells 3 and 4 stay blank for the enabled and has-schedule pictures set below.
      g.model->appendRow(tds::Row{j->Name(), j->Category(), j->Owner(), QString(), QString(),
                                  JobMod::JobExecutionStatusText(j->CurrentRunStatus()), last, next});
      const int row = g.model->rowCount() - 1;
      agentGridPicture(g.model, row, 3, j->Enabled());
      agentGridPicture(g.model, row, 4, j->HasSchedule());
    }
  } catch (const SQLDMO::Error &e) {
    agentGridFail(g, e);
    return;
  }
  agentGridEnd(g);
}

void loadAlertsGrid(const AgentGridTarget &g) {
  if (agentGridNotUsable(g))
    return;
  mainMod::WaitCursor wait;
  // Columns 6 and 8 have text id 0, as their headings are literals set right after. That must
  // follow agentGridBegin, whose reset replaces the headings.
  agentGridBegin(g, {{200, 2500}, {1911, 800}, {1701, 800}, {1702, 800}, {1703, 1800}, {1704, 900}, {0, 700}, {1705, 700}, {0, 800}},
                 1709);
  g.model->setHeaderData(6, Qt::Horizontal, QStringLiteral("e-Mail"));
  g.model->setHeaderData(8, Qt::Horizontal, QStringLiteral("Net Send"));
  try {
    auto &alerts = mainMod::gSQLServer->JobServer().Alerts();
    alerts.Refresh(true);
    for (int i = 1; i <= alerts.Count(); ++i) {
      const auto a = alerts.Item(i);
      bool used[3] = {false, false, false};
      // Asked once for each alert, so a long list costs that many calls. The three flags fill
      // columns 6 to 8 in order: used[0] goes under "e-Mail", used[2] under "Net Send".
      JobMod::GetUsedNotifyMethods(a->EnumNotifications(7, 2), used);
      g.model->appendRow(tds::Row{a->Name(), QString(), QString::number(a->MessageID()), QString::number(a->Severity()),
                                  JobMod::DateValueText(a->LastOccurrenceDate(), a->LastOccurrenceTime()),
                                  QString::number(a->OccurrenceCount()), QString(), QString(), QString()});
      const int row = g.model->rowCount() - 1;
      agentGridPicture(g.model, row, 1, a->Enabled());
      for (int m = 0; m < 3; ++m)
        agentGridPicture(g.model, row, 6 + m, used[m]);
    }
  } catch (const SQLDMO::Error &e) {
    agentGridFail(g, e);
    return;
  }
  agentGridEnd(g);
}

} // namespace

// Does nothing without a grid, its model or a server connection, and leaves the grid as it was for
// a kind it does not know.
void LoadAgentGrid(QWidget &main, int kind) {
  const AgentGridTarget g = agentGridOf(main);
  if (!g.view || !g.model || !mainMod::gSQLServer)
    return;
  switch (kind) {
  case 1610: loadAlertsGrid(g); break;
  case 1620: loadOperatorsGrid(g); break;
  case 1630: loadJobsGrid(g); break;
  default: break;
  }
}

} // namespace agent
