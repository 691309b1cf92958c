// Alert mode of the operator and alert window: the counter catalogue, rows,
// load, the lists and their effects, the message picker and the save.

#include "fOpe_Ale.h"

#include "JobMod.h"

#include "CellEditor.h"
#include "DmoAlerts.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "fMessage.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

using mainMod::GetText;

namespace agent {

namespace {

// An empty id, or one made up only of zeros, dashes and spaces, counts as no job. The first other
// character is enough to return true. LoadAlert uses this both to tick the job box and to decide
// which job id it remembers as loaded.
bool aleNamesJob(const QString &id) {
  for (QChar c : id)
    if (c != QLatin1Char('0') && c != QLatin1Char('-') && c != QLatin1Char(' '))
      return true;
  return false;
}

} // namespace

// Refills the counter catalogue from msdb. The object, counter and instance lists, the instance
// lock and the condition check all read it, so it has to be filled before a performance alert is
// loaded or edited. On a server error the message is shown and false is returned.
bool fOpe_Ale::LoadPerfCounters() {
  mainMod::WaitCursor wait;
  catalogue_.clear();
  try {
    const QString msdb = bObjDmo::DatabaseExactName(QStringLiteral("msdb"));
    auto r = mainMod::gSQLServer->ExecuteWithResults("EXECUTE "_sql + tds::quoteName(msdb) +
                                                     ".dbo.sp_sqlagent_get_perf_counters 1"_sql);
    // Result rows and columns count from 1. A null result leaves the catalogue empty but still
    // returns true.
    for (int i = 1; r && i <= r->Rows(); ++i)
      catalogue_ << cAgePERF{r->GetColumnString(i, 1).trimmed(), r->GetColumnString(i, 2).trimmed(),
                             r->GetColumnString(i, 3).trimmed()};
  } catch (const SQLDMO::Error &e) {
    showError(e.Number(), e.Description());
    return false;
  }
  return true;
}

// Builds the entries of one drop-down as text and number. The number matters only for alert types
// and severities, where the row's MaxLength carries it and alertListChosen and the save read it
// back. The other lists pass 0 because their text is the value.
QList<QPair<QString, int>> fOpe_Ale::FillCellList(CellListId id) const {
  QList<QPair<QString, int>> items;
  const auto value = [this](int r) { return rows_[size_t(r)].row.Value.toString(); };
  switch (id) {
  case ListAlertTypes:
    items << qMakePair(GetText(1758), 1) << qMakePair(GetText(1759), 2);
    break;
  case ListSeverities:
    for (int s = 1; s <= 25; ++s)
      items << qMakePair(SeverityText(s), s);
    break;
  case ListDatabases:
    // The blank entry comes first so that a database restriction can be taken off again. It is
    // also what remains in the list if the databases cannot be read, since that error is not
    // shown.
    items << qMakePair(QString(), 0);
    try {
      for (const auto &d : mainMod::gSQLServer->Databases())
        items << qMakePair(d->Name(), 0);
    } catch (const SQLDMO::Error &) {
    }
    break;
  case ListObjects:
    for (const QString &s : PerfObjects(catalogue_))
      items << qMakePair(s, 0);
    break;
  // The counters depend on the object row and the instances on both the object and counter rows,
  // so these lists are built from the values the grid holds at the moment of the call.
  case ListCounters:
    for (const QString &s : PerfCounters(catalogue_, value(aObject)))
      items << qMakePair(s, 0);
    break;
  case ListInstances:
    for (const QString &s : PerfInstances(catalogue_, value(aObject), value(aCounter)))
      items << qMakePair(s, 0);
    break;
  case ListComparators:
    items << qMakePair(QStringLiteral("<"), 0) << qMakePair(QStringLiteral("="), 0) << qMakePair(QStringLiteral(">"), 0);
    break;
  case ListNone:
    break;
  }
  return items;
}

// Fills the window in three layers: server lists first, then the defaults of a new alert, then the
// values of the alert named by stuff_. It ends by keeping copies that SaveAlert compares with.
// SaveAlert also calls it after a successful save, so it must be able to start over from a window
// already in use. Every way out has to set loading_ back to false.
void fOpe_Ale::LoadAlert() {
  loading_ = true;
  mainMod::WaitCursor wait;
  SQLDMO::SQLServer &server = *mainMod::gSQLServer;
  isNT_ = server.IsOS(2);
  lines_.clear();
  loadedLines_.clear();
  jobIds_.clear();
  std::shared_ptr<SQLDMO::Alert> alert;
  QList<QPair<QString, QString>> jobs;
  try {
    server.JobServer().Alerts().Refresh();
    server.JobServer().Operators().Refresh();
    for (const auto &o : server.JobServer().Operators()) {
      NotificationRow n;
      n.Name = o->Name();
      // Net send is open only when the server reports NT. A disabled method is skipped by the
      // address check and left out of the mask that the save sends.
      n.Disabled[2] = !isNT_;
      n.Addresses = {o->EmailAddress(), o->PagerAddress(), o->NetSendAddress()};
      lines_ << n;
    }
    server.JobServer().Jobs().Refresh();
    // Jobs go into a local list first, so the job box and the rows are not touched until all these
    // server reads have succeeded.
    for (const auto &j : server.JobServer().Jobs())
      jobs << qMakePair(j->Name(), j->JobID());
    // An empty stuff_ means a new alert: the pointer stays null and the defaults below are what
    // the user sees.
    if (!stuff_.isEmpty())
      alert = server.JobServer().Alerts().Item(stuff_);
  } catch (const SQLDMO::Error &e) {
    loading_ = false;
    errLoading_ = true;
    showError(e.Number(), e.Description());
    return;
  }
  // Response tab defaults.
  chkAlertNotify_[0]->setChecked(true);
  chkAlertNotify_[1]->setChecked(false);
  chkAlertNotify_[2]->setChecked(isNT_);
  chkAlertNotify_[2]->setEnabled(isNT_);
  txtAdditional_->setPlainText(QString());
  tInterval_[0]->setText(QStringLiteral("1"));
  tInterval_[1]->setText(QStringLiteral("0"));
  chkJob_->setChecked(false);
  cboJob_->clear();
  // jobIds_ runs parallel to the entries of the job box, and SaveAlert uses the box's index to
  // pick the id. Sorting the box or adding an entry to only one of the two would attach the wrong
  // job.
  for (const auto &[name, id] : jobs) {
    cboJob_->addItem(name);
    jobIds_ << id;
  }
  // Qt selects the first entry when items are added to an empty combo box, so the choice is
  // cleared explicitly.
  cboJob_->setCurrentIndex(-1);
  cboJob_->setEnabled(false);

  rows_.assign(AlertRowCount, AgentPropertyRow());
  // Writes one row's caption, editing kind and default. MaxLength has a second use: in the type
  // row it holds the type number, here 1, and in the severity row the severity number, here 10.
  // Code that needs those numbers reads MaxLength, not the displayed text. The performance rows
  // start read-only because a new alert starts as type 1.
  auto set = [this](int r, int caption, CellEditKind kind, qint16 len, const QVariant &value, RowEditType type,
                    CellListId list, bool ro) {
    AgentPropertyRow &a = rows_[size_t(r)];
    a.row.Caption = GetText(caption);
    a.row.EditKind = static_cast<qint32>(kind);
    a.row.MaxLength = len;
    a.row.Value = value;
    a.EditType = type;
    a.ListId = list;
    a.ReadOnly = ro;
  };
  const auto text = CellEditKind::Text, integer = CellEditKind::Integer, none = static_cast<CellEditKind>(0);
  const auto inPlace = RowEditType::InPlace, list = RowEditType::List;
  set(aName, 200, text, 256, QString(), inPlace, ListNone, false);
  set(aId, 1756, integer, 3, QString(), inPlace, ListNone, true);
  set(aEnabled, 1911, CellEditKind::Check, 0, true, inPlace, ListNone, false);
  set(aType, 170, text, 1, GetText(1758), list, ListAlertTypes, false);
  set(aError, 1701, integer, 7, 0, RowEditType::Dialog, ListNone, false);
  set(aSeverity, 1702, none, 10, SeverityText(10), list, ListSeverities, false);
  set(aDatabase, 752, none, 0, QString(), list, ListDatabases, false);
  set(aKeyword, 1800, text, 100, QString(), inPlace, ListNone, false);
  set(aObject, 514, none, 0, QString(), list, ListObjects, true);
  set(aCounter, 1801, none, 0, QString(), list, ListCounters, true);
  set(aInstance, 1802, none, 0, QString(), list, ListInstances, true);
  set(aComparator, 1803, none, 0, QStringLiteral(">"), list, ListComparators, true);
  set(aValue, 58, integer, 7, 0, inPlace, ListNone, true);
  set(aLastOccurred, 1804, none, 0, QString(), inPlace, ListNone, true);
  set(aLastResponse, 1805, none, 0, QString(), inPlace, ListNone, true);
  set(aCount, 1806, none, 0, QString(), inPlace, ListNone, true);
  set(aReset, 1807, none, 0, QString(), RowEditType::Button, ListNone, true);
  loadedAlert_ = LoadedAlert();
  if (alert) {
    // Type 2 is a performance alert; every other value is handled as an event alert, type 1.
    const int type = alert->Type() == 2 ? 2 : 1;
    rows_[aName].row.Value = alert->Name();
    // The name is locked for an existing alert because the save looks the alert up by it and has
    // no step for renaming.
    rows_[aName].ReadOnly = true;
    rows_[aId].row.Value = alert->ID();
    rows_[aEnabled].row.Value = alert->Enabled();
    rows_[aType].row.MaxLength = qint16(type);
    rows_[aType].row.Value = JobMod::AlertTypeText(type == 2 ? 2 : 1);
    rows_[aError].row.Value = alert->MessageID();
    // Number and text are set together. Severity 0 means that the alert is not triggered by
    // severity, and it shows as an empty cell.
    rows_[aSeverity].row.MaxLength = qint16(alert->Severity());
    rows_[aSeverity].row.Value = alert->Severity() ? SeverityText(alert->Severity()) : QString();
    rows_[aDatabase].row.Value = alert->DatabaseName();
    rows_[aKeyword].row.Value = alert->EventDescriptionKeyword();
    // This loop relies on the error, severity, database and keyword rows being consecutive in
    // AlertRow. A row inserted between them would be locked and unlocked with them.
    for (int r = aError; r <= aKeyword; ++r)
      rows_[size_t(r)].ReadOnly = type != 1;
    if (aleNamesJob(alert->JobID())) {
      chkJob_->setChecked(true);
      cboJob_->setEnabled(true);
      cboJob_->setCurrentIndex(mainMod::ComboIndexOfText(alert->JobName(), cboJob_));
    }
    const qint32 include = alert->IncludeEventDescription();
    // The value is a bit mask over the three boxes: 5 is 1 + 4, which ticks the first and third
    // box and clears the second.
    for (int m = 0; m < 3; ++m)
      chkAlertNotify_[m]->setChecked((include & (1 << m)) != 0);
    txtAdditional_->setPlainText(alert->NotificationMessage());
    // The delay is stored in seconds and shown as minutes and seconds: 90 gives 1 and 30.
    // SaveAlert puts the two fields together again.
    tInterval_[0]->setText(QString::number(alert->DelayBetweenResponses() / 60));
    tInterval_[1]->setText(QString::number(alert->DelayBetweenResponses() % 60));
    if (type == 2) {
      const PerfConditionParts p = ParsePerfCondition(alert->PerformanceCondition());
      rows_[aObject].row.Value = p.Object;
      rows_[aCounter].row.Value = p.Counter;
      rows_[aInstance].row.Value = p.Instance;
      rows_[aComparator].row.Value = p.Comparator;
      rows_[aValue].row.Value = p.Value;
      // The instance row is left out on purpose, because whether it can be edited depends on the
      // chosen counter. setInstanceLock decides that and needs the object, counter and instance
      // values set above.
      for (int r : {int(aObject), int(aCounter), int(aComparator), int(aValue)})
        rows_[size_t(r)].ReadOnly = false;
      setInstanceLock();
    }
    rows_[aLastOccurred].row.Value = DateValueText(alert->LastOccurrenceDate(), alert->LastOccurrenceTime());
    rows_[aLastResponse].row.Value = DateValueText(alert->LastResponseDate(), alert->LastResponseTime());
    QString count = bMask::FormatLong(alert->OccurrenceCount());
    // The reset date is added to the count only when there is one; date 0 means that the count was
    // never reset.
    if (alert->CountResetDate() != 0)
      count += QStringLiteral("  ") + mainMod::ReplaceTokens(GetText(1816), {QStringLiteral("1%")},
                                                              {DateValueText(alert->CountResetDate(), alert->CountResetTime())});
    rows_[aCount].row.Value = count;
    rows_[aReset].ReadOnly = false;
    try {
      auto n = alert->EnumNotifications(7, 1);
      for (int r = 1; n && r <= n->Rows(); ++r) {
        const QString op = n->GetColumnString(r, 2);
        // Operators are matched by name without regard to case. Columns 3 to 5 hold the flags for
        // e-mail, pager and net send, in the order of Methods.
        for (NotificationRow &line : lines_)
          if (line.Name.compare(op, Qt::CaseInsensitive) == 0)
            for (int m = 0; m < 3; ++m)
              line.Methods[size_t(m)] = n->GetColumnLong(r, 3 + m) != 0;
      }
    } catch (const SQLDMO::Error &e) {
      loading_ = false;
      errLoading_ = true;
      showError(e.Number(), e.Description());
      return;
    }
    // The comparison values come from the alert itself, not from the rows, so they stay as loaded
    // while the user edits.
    loadedAlert_.MessageID = alert->MessageID();
    loadedAlert_.Severity = alert->Severity();
    loadedAlert_.Condition = alert->PerformanceCondition();
    loadedAlert_.Database = alert->DatabaseName();
    loadedAlert_.Keyword = alert->EventDescriptionKeyword();
    // An id that names no job is kept as an empty string, the same form SaveAlert uses for no job.
    loadedAlert_.JobID = aleNamesJob(alert->JobID()) ? alert->JobID() : QString();
    loadedAlert_.Include = include;
    loadedAlert_.Message = alert->NotificationMessage();
    loadedAlert_.Delay = alert->DelayBetweenResponses();
    loadedAlert_.Enabled = alert->Enabled();
  }
  // Copied only after the notifications have been read in. The check and the save compare both
  // lists by index, so lines_ must keep its order and length until the next load.
  loadedLines_ = lines_;
  // A job name handed in by the caller overrides the alert's own job in the box. loadedAlert_ is
  // not changed, so the save sees the new job as a change. A name that is not in the list changes
  // nothing.
  if (!jobNameString_.isEmpty()) {
    const int i = cboJob_->findText(jobNameString_, Qt::MatchFixedString);
    if (i >= 0) {
      chkJob_->setChecked(true);
      cboJob_->setEnabled(true);
      cboJob_->setCurrentIndex(i);
    }
  }
  // The grids are filled last, when the rows and the operator lines are complete.
  editor_->FillGrid(0, GetText(16), GetText(58));
  fillNotifyGrid();
  loading_ = false;
}

// Opens the instance row only if the catalogue says that an instance applies to the current object
// and counter. It must run again whenever either of them changes.
void fOpe_Ale::setInstanceLock() {
  const auto v = [this](int r) { return rows_[size_t(r)].row.Value.toString(); };
  rows_[aInstance].ReadOnly = !InstanceApplies(catalogue_, v(aObject), v(aCounter), v(aInstance));
}

// Clears the values that belong to the other alert type and swaps which rows can be edited. Going
// from type 2 back to type 1 leaves both error number and severity at 0, so checkAlert refuses the
// save until the user picks one.
void fOpe_Ale::ApplyAlertType(int type) {
  if (rows_[aError].row.Value.toInt() != 0) {
    rows_[aSeverity].row.Value = QString();
    rows_[aSeverity].row.MaxLength = 0;
  }
  if (type == 1) {
    rows_[aObject].row.Value = rows_[aCounter].row.Value = rows_[aInstance].row.Value = QString();
    rows_[aComparator].row.Value = QStringLiteral(">");
    rows_[aValue].row.Value = 0;
  } else {
    rows_[aError].row.Value = 0;
    rows_[aSeverity].row.Value = QString();
    rows_[aSeverity].row.MaxLength = 0;
    rows_[aDatabase].row.Value = rows_[aKeyword].row.Value = QString();
    rows_[aValue].row.Value = 1000;
  }
  for (int r = aError; r <= aKeyword; ++r)
    rows_[size_t(r)].ReadOnly = type != 1;
  // This opens the instance row together with the other performance rows for type 2, so
  // setInstanceLock has to come after it to close the row again where no instance applies.
  for (int r = aObject; r <= aValue; ++r)
    rows_[size_t(r)].ReadOnly = type == 1;
  if (type != 1)
    setInstanceLock();
}

// A list choice was committed on row r.
void fOpe_Ale::alertListChosen(int r) {
  editor_->ListBox()->hide();
  const auto v = [this](int row) { return rows_[size_t(row)].row.Value.toString(); };
  switch (r) {
  case aType:
    // The list's number, 1 or 2, is read from MaxLength; the cell text is a display string.
    ApplyAlertType(rows_[aType].row.MaxLength);
    break;
  case aSeverity:
    // An alert is triggered by a severity or by a message number, not by both, so choosing a
    // severity resets the number.
    if (rows_[aSeverity].row.MaxLength != 0)
      rows_[aError].row.Value = 0;
    break;
  case aObject:
    // The counter has to be set before the instance, because the next line reads the new counter
    // from its row. In the other order the instance would be looked up for the previous object's
    // counter.
    rows_[aCounter].row.Value = FirstCounterOrInstance(catalogue_, v(aObject), QString(), true);
    rows_[aInstance].row.Value = FirstCounterOrInstance(catalogue_, v(aObject), v(aCounter), false);
    setInstanceLock();
    break;
  case aCounter:
    rows_[aInstance].row.Value = FirstCounterOrInstance(catalogue_, v(aObject), v(aCounter), false);
    setInstanceLock();
    break;
  default:
    // No other row depends on these choices, so the grid need not be refilled.
    return;
  }
  refillGrid();
}

// Lets the user choose the message number in a picker that opens on the current one. A number
// excludes a severity, so the severity's text and number are both blanked; the number in MaxLength
// is the one that the save uses.
void fOpe_Ale::PickMessage() {
  const qint32 current = bMask::TextToLong(rows_[aError].row.Value.toString());
  rows_[aSeverity].row.Value = QString();
  rows_[aSeverity].row.MaxLength = 0;
  editor_->RefreshRow(0, aSeverity);
  fMessage picker(this);
  picker.SelectedError(current);
  picker.setProperty("HelpContextID", property("HelpContextID"));
  picker.exec();
  if (!picker.Cancelled()) {
    rows_[aError].row.Value = picker.SelectedError();
    editor_->RefreshRow(0, aError);
  }
  flex_[0]->setFocus();
}

// Resets the occurrence count on the server at once, without waiting for a save. It needs an
// existing alert in stuff_; the reset row stays read-only until one is loaded.
void fOpe_Ale::ResetAlertCount() {
  mainMod::WaitCursor wait;
  try {
    auto alert = mainMod::gSQLServer->JobServer().Alerts().Item(stuff_);
    alert->ResetOccurrenceCount();
    // The alert is fetched again after the refresh so that the rows show the server's values after
    // the reset.
    mainMod::gSQLServer->JobServer().Alerts().Refresh();
    alert = mainMod::gSQLServer->JobServer().Alerts().Item(stuff_);
    rows_[aLastOccurred].row.Value = DateValueText(alert->LastOccurrenceDate(), alert->LastOccurrenceTime());
    rows_[aLastResponse].row.Value = DateValueText(alert->LastResponseDate(), alert->LastResponseTime());
    rows_[aCount].row.Value = bMask::FormatLong(alert->OccurrenceCount()) + QStringLiteral("  ") +
                              mainMod::ReplaceTokens(GetText(1816), {QStringLiteral("1%")},
                                                     {DateValueText(alert->CountResetDate(), alert->CountResetTime())});
    // Only the three rows changed here are redrawn. A full reload would throw away edits not yet
    // saved.
    for (int r : {int(aLastOccurred), int(aLastResponse), int(aCount)})
      editor_->RefreshRow(0, r);
  } catch (const SQLDMO::Error &e) {
    showError(e.Number(), e.Description());
  }
}

PerfConditionParts fOpe_Ale::conditionRows() const {
  PerfConditionParts p;
  p.Object = rows_[aObject].row.Value.toString();
  p.Counter = rows_[aCounter].row.Value.toString();
  p.Instance = rows_[aInstance].row.Value.toString();
  p.Comparator = rows_[aComparator].row.Value.toString();
  p.Value = rows_[aValue].row.Value.toInt();
  return p;
}

// What keeps the alert from being saved; empty when nothing does.
QString fOpe_Ale::checkAlert() const {
  const QString name = rows_[aName].row.Value.toString().trimmed();
  if (name.isEmpty())
    return GetText(2261);
  SQLDMO::SQLServer &server = *mainMod::gSQLServer;
  // Only a new alert can clash with an existing name; an existing one would find itself.
  if (stuff_.isEmpty() && server.JobServer().Alerts().Contains(name))
    return QStringLiteral("An alert named \"%1\" already exists.").arg(name);
  const int type = rows_[aType].row.MaxLength;
  if (type == 2) {
    const PerfConditionParts p = conditionRows();
    if (p.Object.isEmpty())
      return GetText(2262);
    if (p.Counter.isEmpty())
      return GetText(2263);
    // An empty instance is an error only when the row is open. A locked row means that the counter
    // takes no instance.
    if (p.Instance.isEmpty() && !rows_[aInstance].ReadOnly)
      return GetText(2264);
    if (p.Comparator.isEmpty())
      return GetText(2265);
    const QString text = ComposePerfCondition(p);
    const PerfProblem problem = CheckPerfCondition(catalogue_, text);
    if (problem != PerfProblem::None)
      return PerfProblemText(problem, text);
  } else {
    const qint32 error = rows_[aError].row.Value.toInt();
    // An event alert needs a message number or a severity; with both at 0 nothing would trigger
    // it.
    if (error == 0 && rows_[aSeverity].row.MaxLength == 0)
      return GetText(2266);
    if (error != 0 && !SQLDMO::MessageExists(server, error))
      return QStringLiteral("The server has no message number %1.").arg(error);
  }
  const QString method[3] = {QStringLiteral("e-mail"), QStringLiteral("pager"), QStringLiteral("net send")};
  for (int i = 0; i < lines_.size(); ++i) {
    // Lines the user did not touch are not checked, so an old notification to an operator without
    // an address does not block an unrelated change.
    if (lines_[i].Methods == loadedLines_[i].Methods)
      continue;
    for (int m = 0; m < 3; ++m)
      if (lines_[i].Methods[size_t(m)] && !lines_[i].Disabled[size_t(m)] && lines_[i].Addresses[size_t(m)].trimmed().isEmpty())
        return QStringLiteral("The operator \"%1\" cannot be notified by %2: it has no %2 address.")
            .arg(lines_[i].Name, method[m]);
  }
  return QString();
}

// Checks the input, then either adds the alert or sends only what differs from loadedAlert_, then
// brings the notifications and the job into line, and finally reloads. A false return means that
// the error has been shown; savedOperation_ is not set and the rows keep the user's input.
bool fOpe_Ale::SaveAlert() {
  mainMod::WaitCursor wait;
  QString problem;
  try {
    // The check itself asks the server about names and messages, so it can throw and needs its own
    // handler.
    problem = checkAlert();
  } catch (const SQLDMO::Error &e) {
    showError(e.Number(), e.Description());
    return false;
  }
  if (!problem.isEmpty()) {
    showError(kInvalidInput, problem);
    return false;
  }
  SQLDMO::SQLServer &server = *mainMod::gSQLServer;
  const QString name = rows_[aName].row.Value.toString().trimmed();
  const int type = rows_[aType].row.MaxLength;
  const qint32 error = rows_[aError].row.Value.toInt();
  const qint32 severity = rows_[aSeverity].row.MaxLength;
  const QString database = rows_[aDatabase].row.Value.toString();
  const QString keyword = rows_[aKeyword].row.Value.toString();
  const QString composed = ComposePerfCondition(conditionRows());
  // Both forms are needed: composed is compared with the loaded condition, while condition, with
  // the placeholder for no condition turned into an empty string, is what goes to the server.
  const QString condition = composed == kNoPerfCondition ? QString() : composed;
  const bool enabled = rows_[aEnabled].row.Value.toBool();
  // An unticked box gives -1 and so an empty job id, even if an entry is still selected in the
  // list.
  const int jobIndex = chkJob_->isChecked() ? cboJob_->currentIndex() : -1;
  const QString jobId = jobIndex >= 0 && jobIndex < jobIds_.size() ? jobIds_[jobIndex] : QString();
  qint32 include = 0;
  for (int m = 0; m < 3; ++m)
    if (chkAlertNotify_[m]->isChecked())
      include += 1 << m;
  const QString message = txtAdditional_->toPlainText().trimmed();
  // Minutes and seconds become seconds again: 2 and 15 give 135.
  const qint32 delay = bMask::TextToLong(tInterval_[0]->text()) * 60 + bMask::TextToLong(tInterval_[1]->text());
  try {
    if (stuff_.isEmpty()) {
      SQLDMO::AlertDefinition d;
      d.Name = name;
      d.Enabled = enabled;
      if (type == 2) {
        d.PerformanceCondition = condition;
      } else {
        d.Severity = severity;
        // A severity takes precedence, so the two triggers are never sent together for a new
        // alert.
        d.MessageID = severity ? 0 : error;
        d.DatabaseName = database;
        d.EventDescriptionKeyword = keyword;
      }
      d.JobID = jobId;
      d.IncludeEventDescription = include;
      d.NotificationMessage = message;
      d.DelayBetweenResponses = delay;
      SQLDMO::AddAlert(server, d);
    } else {
      auto alert = server.JobServer().Alerts().Item(stuff_);
      if (loadedAlert_.Enabled != enabled)
        alert->SetEnabled(enabled);
      // Handles only a change to another job; taking the job away is done at the end. Ids are
      // compared without regard to case, so a difference in letter case alone is not a change.
      if (!jobId.isEmpty() && jobId.compare(loadedAlert_.JobID, Qt::CaseInsensitive) != 0)
        SQLDMO::SetAlertJobID(server, stuff_, jobId);
      if (loadedAlert_.Include != include)
        alert->SetIncludeEventDescription(include);
      if (loadedAlert_.Message != message)
        alert->SetNotificationMessage(message);
      if (loadedAlert_.Delay != delay)
        alert->SetDelayBetweenResponses(delay);
      // Only the changed parts of the definition are sent.
      tds::Sql changes;
      if (error != loadedAlert_.MessageID)
        changes = changes + ", @message_id = "_sql + tds::Sql::number(error);
      if (severity != loadedAlert_.Severity)
        changes = changes + ", @severity = "_sql + tds::Sql::number(severity);
      // The loaded condition is normalised first, so that a mere difference in formatting does not
      // count as a change.
      if (composed != NormalizePerfCondition(loadedAlert_.Condition))
        changes = changes + ", @performance_condition = "_sql + tds::quoteLiteral(condition);
      if (database != loadedAlert_.Database)
        changes = changes + ", @database_name = "_sql + tds::quoteLiteral(database);
      if (keyword != loadedAlert_.Keyword)
        changes = changes + ", @event_description_keyword = "_sql + tds::quoteLiteral(keyword);
      // All changed parts go out in one call. Each part begins with a comma because it follows
      // @name; if only the keyword changed, the call has @name and @event_description_keyword.
      if (!changes.isEmpty()) {
        server.JobServer().Alerts().Refresh(true);
        server.ExecuteImmediate(tds::quoteName(bObjDmo::DatabaseExactName(QStringLiteral("msdb"))) +
                                "..sp_update_alert @name = "_sql + tds::quoteLiteral(stuff_) + changes);
      }
    }
    // The collection is refreshed before the lookup so that an alert added just now can be found
    // by name.
    server.JobServer().Alerts().Refresh(true);
    auto alert = server.JobServer().Alerts().Item(name);
    for (int i = 0; i < lines_.size(); ++i) {
      const NotificationRow &now = lines_[i], &was = loadedLines_[i];
      if (now.Methods == was.Methods)
        continue;
      // A changed line is removed and added again with its full mask. Going from e-mail to e-mail
      // and pager removes the entry and adds it with 1 + 2 = 3. If no method is left, the sum is 0
      // and it stays removed.
      if (was.Methods[0] || was.Methods[1] || was.Methods[2])
        alert->RemoveNotification(now.Name);
      int sum = 0;
      for (int m = 0; m < 3; ++m)
        if (now.Methods[size_t(m)] && !now.Disabled[size_t(m)])
          sum += 1 << m;
      if (sum)
        alert->AddNotification(now.Name, sum);
    }
    // From here on the window edits an existing alert, and the reload below finds it by this name.
    if (stuff_.isEmpty())
      stuff_ = name;
    // No job chosen: the alert's job is taken away.
    if (jobId.isEmpty())
      SQLDMO::SetAlertJobID(server, stuff_, QString());
  } catch (const SQLDMO::Error &e) {
    showError(e.Number(), e.Description());
    return false;
  }
  savedOperation_ = true;
  // The reload replaces the comparison values, so a second save sends only what was changed after
  // this one.
  LoadAlert();
  return true;
}

} // namespace agent
