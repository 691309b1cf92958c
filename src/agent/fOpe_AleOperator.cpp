// Operator mode of the operator and alert window: rows, load, the pager
// schedule rule and the save.

#include "fOpe_Ale.h"

#include "JobMod.h"

#include "CellEditor.h"
#include "DmoAlerts.h"
#include "SQLServer.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCheckBox>
#include <QTableWidget>

using mainMod::GetText;

namespace agent {

namespace {

// r must be a check row: the text of a time row, such as "08:00:00", also converts to true.
bool opeDayTicked(const std::vector<fOpe_Ale::AgentPropertyRow> &rows, int r) { return rows[size_t(r)].row.Value.toBool(); }

} // namespace

// Takes the date as a yyyymmdd number and splits it by division: 20240307 gives day 7, month 3,
// year 2024, so "07/03/2024 " followed by the time. The date part is exactly ten characters wide,
// which LoadOperator relies on when it cuts it out with left(10). A zero or negative date gives
// ".." and the time is ignored.
QString fOpe_Ale::DateValueText(qint32 ymd, qint32 hms) {
  if (ymd <= 0)
    return QStringLiteral("..");
  return QStringLiteral("%1/%2/%3 ")
             .arg(ymd % 100, 2, 10, QLatin1Char('0'))
             .arg(ymd / 100 % 100, 2, 10, QLatin1Char('0'))
             .arg(ymd / 10000, 4, 10, QLatin1Char('0')) +
         JobMod::HmsToTimeText(hms);
}

// Fills the window in layers: alert lines first, then every row with its defaults, then the stored
// operator's values on top, and last the snapshots that a save compares against. With stuff_ empty
// there is no operator to read and the defaults stand as a new one.
void fOpe_Ale::LoadOperator() {
  // Held up until the grids are filled; each early return on an error has to lower it again.
  loading_ = true;
  SQLDMO::SQLServer &server = *mainMod::gSQLServer;
  isNT_ = server.IsOS(2);
  // The lists are appended to below, so a reload, such as the one after a save, would double them
  // if they were not emptied first.
  jobLines_.clear();
  loadedLines_.clear();
  lines_.clear();
  mainMod::WaitCursor wait;
  std::shared_ptr<SQLDMO::Operator> op;
  try {
    server.JobServer().Operators().Refresh();
    server.JobServer().Alerts().Refresh();
    for (const auto &a : server.JobServer().Alerts()) {
      // Each alert gets a line, linked to the operator or not, so that it can be ticked. Index 2
      // is net send, which is disabled when the server is not NT.
      NotificationRow n;
      n.Name = a->Name();
      n.Disabled[2] = !isNT_;
      lines_ << n;
    }
    if (!stuff_.isEmpty())
      op = server.JobServer().Operators().Item(stuff_);
  } catch (const SQLDMO::Error &e) {
    loading_ = false;
    errLoading_ = true;
    showError(e.Number(), e.Description());
    return;
  }
  // Starts from blank rows so that no ReadOnly flag or value of an earlier load survives. The
  // indexing below needs all OperatorRowCount rows to exist.
  rows_.assign(OperatorRowCount, AgentPropertyRow());
  auto set = [this](int r, const QString &caption, CellEditKind kind, qint16 len, const QVariant &value, bool ro = false) {
    AgentPropertyRow &a = rows_[size_t(r)];
    a.row.Caption = caption;
    a.row.EditKind = static_cast<qint32>(kind);
    a.row.MaxLength = len;
    a.row.Value = value;
    a.ReadOnly = ro;
  };
  set(oName, GetText(200), CellEditKind::Text, 128, QString());
  set(oId, GetText(1756), CellEditKind::Integer, 0, QString(), true);
  set(oEnabled, GetText(1911), CellEditKind::Check, 0, true);
  set(oEmail, GetText(2235), CellEditKind::Text, 128, QString());
  set(oPager, GetText(2236), CellEditKind::Text, 128, QString());
  set(oNetSend, GetText(2237), CellEditKind::Text, 128, QString(), !isNT_);
  set(oHeading, GetText(2238), CellEditKind::Text, 0, QString(), true);
  // Captions and rows advance together, so the weekday rows must stay consecutive: oMonday + 2
  // takes text 2241.
  for (int r = oMonday; r <= oFriday; ++r)
    set(r, GetText(2239 + (r - oMonday)), CellEditKind::Check, 0, false);
  const QString eight = QStringLiteral("08:00:00"), six = QStringLiteral("18:00:00");
  set(oWorkdayBegin, GetText(2244), CellEditKind::Time, 8, eight);
  set(oWorkdayEnd, GetText(2245), CellEditKind::Time, 8, six);
  set(oSaturday, GetText(2246), CellEditKind::Check, 0, false);
  set(oSaturdayBegin, GetText(2247), CellEditKind::Time, 8, eight);
  set(oSaturdayEnd, GetText(2248), CellEditKind::Time, 8, six);
  set(oSunday, GetText(2249), CellEditKind::Check, 0, false);
  set(oSundayBegin, GetText(2250), CellEditKind::Time, 8, eight);
  set(oSundayEnd, GetText(2251), CellEditKind::Time, 8, six);
  const QString recent = GetText(2255) + QLatin1Char(' ');
  set(oLastEmail, recent + GetText(2256), CellEditKind::Text, 0, QString(), true);
  set(oLastPage, recent + GetText(2257), CellEditKind::Text, 0, QString(), true);
  set(oLastNetSend, recent + GetText(2258), CellEditKind::Text, 0, QString(), true);
  // The name is locked for an existing operator because SaveOperator finds it by stuff_ and sends
  // no rename.
  if (op) {
    rows_[oName].row.Value = op->Name();
    rows_[oName].ReadOnly = true;
    rows_[oId].row.Value = op->ID();
    rows_[oEnabled].row.Value = op->Enabled();
    rows_[oEmail].row.Value = op->EmailAddress();
    rows_[oPager].row.Value = op->PagerAddress();
    rows_[oNetSend].row.Value = op->NetSendAddress();
    // PagerDays is a bit mask with Sunday as 1, Monday as 2 and so on up to Saturday as 64. A
    // value of 62 (2+4+8+16+32) ticks Monday to Friday and leaves the weekend clear.
    const qint32 days = op->PagerDays();
    const int bits[5] = {2, 4, 8, 16, 32};
    for (int i = 0; i < 5; ++i)
      rows_[size_t(oMonday + i)].row.Value = (days & bits[i]) != 0;
    rows_[oSaturday].row.Value = (days & 64) != 0;
    rows_[oSunday].row.Value = (days & 1) != 0;
    rows_[oWorkdayBegin].row.Value = JobMod::HmsToTimeText(op->WeekdayPagerStartTime());
    rows_[oWorkdayEnd].row.Value = JobMod::HmsToTimeText(op->WeekdayPagerEndTime());
    rows_[oSaturdayBegin].row.Value = JobMod::HmsToTimeText(op->SaturdayPagerStartTime());
    rows_[oSaturdayEnd].row.Value = JobMod::HmsToTimeText(op->SaturdayPagerEndTime());
    rows_[oSundayBegin].row.Value = JobMod::HmsToTimeText(op->SundayPagerStartTime());
    rows_[oSundayEnd].row.Value = JobMod::HmsToTimeText(op->SundayPagerEndTime());
    rows_[oLastEmail].row.Value = DateValueText(op->LastEmailDate(), op->LastEmailTime());
    rows_[oLastPage].row.Value = DateValueText(op->LastPageDate(), op->LastPageTime());
    // Only the ten date characters are kept, then a dash and the time are added, so 20240307
    // starts as "07/03/2024-". Without a date the text starts with "..-".
    rows_[oLastNetSend].row.Value = (op->LastNetSendDate() > 0 ? DateValueText(op->LastNetSendDate(), 0).left(10)
                                                               : QStringLiteral("..")) +
                                    QStringLiteral("-") + JobMod::HmsToTimeText(op->LastNetSendTime());
    try {
      auto n = op->EnumNotifications(7, 1);
      // Rows and columns of the result count from 1. Column 2 is matched to an alert line by name
      // without regard to case, and columns 3 to 5 fill methods 0 to 2; a name with no line is
      // dropped.
      for (int r = 1; n && r <= n->Rows(); ++r) {
        const QString alert = n->GetColumnString(r, 2);
        for (NotificationRow &line : lines_)
          if (line.Name.compare(alert, Qt::CaseInsensitive) == 0)
            for (int m = 0; m < 3; ++m)
              line.Methods[size_t(m)] = n->GetColumnLong(r, 3 + m) != 0;
      }
      auto j = op->EnumJobNotifications();
      for (int r = 1; j && r <= j->Rows(); ++r) {
        JobNotificationRow line;
        line.JobName = j->GetColumnString(r, 2);
        line.Levels[0] = JobMod::JobNotifyLevelText(j->GetColumnLong(r, 3));
        // The order is crossed on purpose of the indexes: level 1 comes from column 5 and level 2
        // from column 4.
        line.Levels[1] = JobMod::JobNotifyLevelText(j->GetColumnLong(r, 5));
        line.Levels[2] = JobMod::JobNotifyLevelText(j->GetColumnLong(r, 4));
        jobLines_ << line;
      }
    } catch (const SQLDMO::Error &e) {
      loading_ = false;
      errLoading_ = true;
      showError(e.Number(), e.Description());
      return;
    }
  }
  loadedOperator_.clear();
  for (const AgentPropertyRow &a : rows_)
    loadedOperator_.push_back(a.row.Value);
  // checkOperator and SaveOperator index both lists with the same i, so the snapshot must keep the
  // size and order of lines_.
  loadedLines_ = lines_;
  // Runs before the grid is filled, so the read-only flags are already settled by then.
  ApplyPagerSchedule();
  editor_->FillGrid(0, GetText(16), GetText(58));
  chkType_->setChecked(true);
  fillNotifyGrid();
  loading_ = false;
}

// Only the ReadOnly flags change here; ticks and hours keep their values and are still saved.
// Without a pager address the whole block from oMonday to oSundayEnd is locked. With one, the
// block is opened first and the hours of days not ticked are then locked again.
void fOpe_Ale::ApplyPagerSchedule() {
  const bool noPager = rows_[oPager].row.Value.toString().trimmed().isEmpty();
  for (int r = oMonday; r <= oSundayEnd; ++r)
    rows_[size_t(r)].ReadOnly = noPager;
  if (noPager)
    return;
  // The five weekdays share one pair of hours, so a single ticked weekday is enough to open it.
  bool workday = false;
  for (int r = oMonday; r <= oFriday; ++r)
    workday |= opeDayTicked(rows_, r);
  rows_[oWorkdayBegin].ReadOnly = rows_[oWorkdayEnd].ReadOnly = !workday;
  rows_[oSaturdayBegin].ReadOnly = rows_[oSaturdayEnd].ReadOnly = !opeDayTicked(rows_, oSaturday);
  rows_[oSundayBegin].ReadOnly = rows_[oSundayEnd].ReadOnly = !opeDayTicked(rows_, oSunday);
}

// What keeps the operator from being saved; empty when nothing does.
QString fOpe_Ale::checkOperator() const {
  const QString name = rows_[oName].row.Value.toString().trimmed();
  if (name.isEmpty())
    return GetText(2260);
  // Only a new operator is tested for a duplicate; an existing one would always find itself.
  if (stuff_.isEmpty() && mainMod::gSQLServer->JobServer().Operators().Contains(name))
    return QStringLiteral("An operator named \"%1\" already exists.").arg(name);
  // Hours matter only when there is a pager to call, so without an address even reversed hours
  // pass.
  if (!rows_[oPager].row.Value.toString().trimmed().isEmpty()) {
    bool workday = false;
    for (int r = oMonday; r <= oFriday; ++r)
      workday |= opeDayTicked(rows_, r);
    // Each entry ties a tick to its begin and end row. The times are compared as hhmmss numbers:
    // 18:00:00 to 06:00:00 is refused because 60000 is below 180000, while equal times pass.
    const struct {
      bool on;
      int begin, end;
    } duty[3] = {{workday, oWorkdayBegin, oWorkdayEnd},
                 {opeDayTicked(rows_, oSaturday), oSaturdayBegin, oSaturdayEnd},
                 {opeDayTicked(rows_, oSunday), oSundayBegin, oSundayEnd}};
    for (const auto &d : duty)
      if (d.on && JobMod::TimeTextToHms(rows_[size_t(d.end)].row.Value.toString()) <
                      JobMod::TimeTextToHms(rows_[size_t(d.begin)].row.Value.toString()))
        return QStringLiteral("%1 (%2) is before %3 (%4).")
            .arg(rows_[size_t(d.end)].row.Caption, rows_[size_t(d.end)].row.Value.toString(),
                 rows_[size_t(d.begin)].row.Caption, rows_[size_t(d.begin)].row.Value.toString());
  }
  // Both arrays follow the index order of Methods: e-mail, pager, net send.
  const int addressRow[3] = {oEmail, oPager, oNetSend};
  const QString method[3] = {QStringLiteral("e-mail"), QStringLiteral("pager"), QStringLiteral("net send")};
  for (int i = 0; i < lines_.size(); ++i) {
    // Lines that were not touched are skipped, so an old link to a method without an address does
    // not block other edits.
    if (lines_[i].Methods == loadedLines_[i].Methods)
      continue;
    for (int m = 0; m < 3; ++m)
      if (lines_[i].Methods[size_t(m)] && !lines_[i].Disabled[size_t(m)] &&
          rows_[size_t(addressRow[m])].row.Value.toString().trimmed().isEmpty())
        return QStringLiteral("The alert \"%1\" cannot notify the operator by %2: the operator has no %2 address.")
            .arg(lines_[i].Name, method[m]);
  }
  return QString();
}

// Checks the rows, creates or updates the operator, replaces the changed notifications and
// reloads. Calls go to the server one by one, so an error midway leaves the earlier ones in force;
// the method then shows the error and returns false.
bool fOpe_Ale::SaveOperator() {
  mainMod::WaitCursor wait;
  const QString problem = checkOperator();
  if (!problem.isEmpty()) {
    showError(kInvalidInput, problem);
    return false;
  }
  SQLDMO::SQLServer &server = *mainMod::gSQLServer;
  auto text = [this](int r) { return rows_[size_t(r)].row.Value.toString().trimmed(); };
  // Builds the mask that LoadOperator takes apart: Monday and Friday ticked give 2 + 32 = 34, and
  // Sunday added makes 35.
  qint32 days = 0;
  const int bits[5] = {2, 4, 8, 16, 32};
  for (int i = 0; i < 5; ++i)
    if (opeDayTicked(rows_, oMonday + i))
      days |= bits[i];
  if (opeDayTicked(rows_, oSaturday))
    days |= 64;
  if (opeDayTicked(rows_, oSunday))
    days |= 1;
  auto hms = [this](int r) { return JobMod::TimeTextToHms(rows_[size_t(r)].row.Value.toString()); };
  const QString name = text(oName);
  try {
    std::shared_ptr<SQLDMO::Operator> op;
    if (stuff_.isEmpty()) {
      SQLDMO::OperatorDefinition d;
      d.Name = name;
      d.Enabled = rows_[oEnabled].row.Value.toBool();
      d.EmailAddress = text(oEmail);
      d.PagerAddress = text(oPager);
      d.NetSendAddress = text(oNetSend);
      d.PagerDays = days;
      d.WeekdayPagerStartTime = hms(oWorkdayBegin);
      d.WeekdayPagerEndTime = hms(oWorkdayEnd);
      d.SaturdayPagerStartTime = hms(oSaturdayBegin);
      d.SaturdayPagerEndTime = hms(oSaturdayEnd);
      d.SundayPagerStartTime = hms(oSundayBegin);
      d.SundayPagerEndTime = hms(oSundayEnd);
      SQLDMO::AddOperator(server, d);
      // The notifications below are set on the operator object, so the new one has to be fetched
      // by name first.
      op = server.JobServer().Operators().Item(name);
    } else {
      op = server.JobServer().Operators().Item(stuff_);
      // Each assignment applies at once; unchanged values are not sent again.
      if (op->Enabled() != rows_[oEnabled].row.Value.toBool())
        op->SetEnabled(rows_[oEnabled].row.Value.toBool());
      if (op->EmailAddress() != text(oEmail))
        op->SetEmailAddress(text(oEmail));
      if (op->PagerAddress() != text(oPager))
        op->SetPagerAddress(text(oPager));
      if (op->NetSendAddress() != text(oNetSend))
        op->SetNetSendAddress(text(oNetSend));
      if (op->PagerDays() != days)
        op->SetPagerDays(days);
      if (op->WeekdayPagerStartTime() != hms(oWorkdayBegin))
        op->SetWeekdayPagerStartTime(hms(oWorkdayBegin));
      if (op->WeekdayPagerEndTime() != hms(oWorkdayEnd))
        op->SetWeekdayPagerEndTime(hms(oWorkdayEnd));
      if (op->SaturdayPagerStartTime() != hms(oSaturdayBegin))
        op->SetSaturdayPagerStartTime(hms(oSaturdayBegin));
      if (op->SaturdayPagerEndTime() != hms(oSaturdayEnd))
        op->SetSaturdayPagerEndTime(hms(oSaturdayEnd));
      if (op->SundayPagerStartTime() != hms(oSundayBegin))
        op->SetSundayPagerStartTime(hms(oSundayBegin));
      if (op->SundayPagerEndTime() != hms(oSundayEnd))
        op->SetSundayPagerEndTime(hms(oSundayEnd));
    }
    for (int i = 0; i < lines_.size(); ++i) {
      const NotificationRow &now = lines_[i], &was = loadedLines_[i];
      if (now.Methods == was.Methods)
        continue;
      // A changed line is replaced, not amended: the old link is removed whole and then added
      // again with the new methods.
      if (was.Methods[0] || was.Methods[1] || was.Methods[2])
        op->RemoveNotification(now.Name);
      // Method m counts as 1 << m, so e-mail and net send together give 1 + 4 = 5. With nothing
      // ticked the sum is 0 and the removal above is all that happens.
      int sum = 0;
      for (int m = 0; m < 3; ++m)
        if (now.Methods[size_t(m)] && !now.Disabled[size_t(m)])
          sum += 1 << m;
      if (sum)
        op->AddNotification(now.Name, sum);
    }
  } catch (const SQLDMO::Error &e) {
    showError(e.Number(), e.Description());
    return false;
  }
  // Must come before the reload, which would otherwise show a blank new operator instead of the
  // one just created.
  if (stuff_.isEmpty())
    stuff_ = name;
  savedOperation_ = true;
  // The reload also renews loadedLines_, so the next save compares with what is now on the server.
  LoadOperator();
  return true;
}

} // namespace agent
