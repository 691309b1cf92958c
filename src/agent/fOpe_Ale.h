#pragma once
// The operator and alert window: one modal window that edits an Agent
// operator (Action 1620) or an Agent alert (Action 1610). A property grid on
// the General tab, edited in place; a second tab with the notifications (and,
// for an alert, its job, message and delay). Caller: Stuff (empty for a new
// object), then Action, then exec() unless ErrLoading.

#include "AlertPerfCondition.h"
#include "PropertyRow.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class CellEditor;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolBar;

namespace agent {

// One alert that runs a job, as the job editor lists them.
struct cAl4Job {
  qint32 Id = 0;
  QString Name;
  qint32 aType = 1;
  bool Enabled = true;
};

class fOpe_Ale : public QDialog {
  Q_OBJECT
public:
  enum Mode : qint32 { AlertMode = 1610, OperatorMode = 1620 };
  // The grids' lists.
  enum CellListId : qint32 { ListNone = 0, ListAlertTypes, ListSeverities, ListDatabases, ListObjects, ListCounters,
                             ListInstances, ListComparators };
  enum AlertRow : int { aName = 0, aId, aEnabled, aType, aError, aSeverity, aDatabase, aKeyword, aObject, aCounter,
                        aInstance, aComparator, aValue, aLastOccurred, aLastResponse, aCount, aReset, AlertRowCount };
  enum OperatorRow : int { oName = 0, oId, oEnabled, oEmail, oPager, oNetSend, oHeading, oMonday, oTuesday, oWednesday,
                           oThursday, oFriday, oWorkdayBegin, oWorkdayEnd, oSaturday, oSaturdayBegin, oSaturdayEnd,
                           oSunday, oSundayBegin, oSundayEnd, oLastEmail, oLastPage, oLastNetSend, OperatorRowCount };

  struct AgentPropertyRow {
    PropertyRow row;
    RowEditType EditType = RowEditType::InPlace;
    bool ReadOnly = false;
    CellListId ListId = ListNone;
  };
  struct NotificationRow {
    QString Name;
    std::array<bool, 3> Methods{}; // e-mail, pager, net send
    std::array<bool, 3> Disabled{};
    // The addresses of an operator line (alert mode): a method needs one.
    std::array<QString, 3> Addresses;
  };
  struct JobNotificationRow {
    QString JobName;
    std::array<QString, 3> Levels; // e-mail, pager, net send
  };

  explicit fOpe_Ale(QWidget *parent = nullptr);
  ~fOpe_Ale() override;

  void JobNameString(const QString &sJobName) { jobNameString_ = sJobName; }
  bool SavedOperation() const { return savedOperation_; }
  bool ErrLoading() const { return errLoading_; }
  // Prepares the window for the mode and loads the object; again: reloads.
  void Action(qint32 iVal);
  qint32 Action() const { return action_; }
  void Stuff(const QString &sVal) { stuff_ = sVal; }
  QString Stuff() const { return stuff_; }

  static bool IsValidTimeText(const QString &text);
  // An Agent date YYYYMMDD and time HHMMSS as the window shows them:
  // "DD/MM/YYYY HH:MM:SS", ".." when there is no date.
  static QString DateValueText(qint32 yyyymmdd, qint32 hhmmss);
  // The validation errors of the window.
  static constexpr qint32 kInvalidInput = -2147220991;
  // "010 - Information"
  static QString SeverityText(int severity);

  // What tests look at.
  const AgentPropertyRow &Row(int r) const { return rows_[size_t(r)]; }
  const QList<NotificationRow> &Notifications() const { return lines_; }
  const QList<JobNotificationRow> &JobNotifications() const { return jobLines_; }
  QTableWidget *Flex(int i) const;
  QAction *Button(const QString &key) const;
  QLineEdit *tFlex() const;
  QComboBox *cbo() const;
  QStatusBar *stBar() const { return stBar_; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // Frame.
  void buildFrame();
  void buildAlertResponse(QWidget *frame);
  void buildOperatorNotifications(QWidget *frame);
  void toolbar(const QString &key);
  void setSaveEnabled(bool on);
  void refillGrid();
  void fillNotifyGrid();
  void toggleNotification(int line, int method);
  void fitGrids();
  void tabChanged(int index);
  void showError(qint32 number, const QString &description);
  QTableWidget *notifyGrid() const;
  bool numberEditing() const;

  // Operator mode (fOpe_AleOperator.cpp).
  void LoadOperator();
  void ApplyPagerSchedule();
  bool SaveOperator();
  QString checkOperator() const;

  // Alert mode (fOpe_AleAlert.cpp).
  bool LoadPerfCounters();
  void LoadAlert();
  void ApplyAlertType(int type);
  void PickMessage();
  void ResetAlertCount();
  bool SaveAlert();
  QString checkAlert() const;
  void alertListChosen(int r);
  QList<QPair<QString, int>> FillCellList(CellListId id) const;
  void setInstanceLock();
  PerfConditionParts conditionRows() const;
  void responseChanged();

  qint32 action_ = 0;
  QString stuff_;
  QString jobNameString_;
  bool savedOperation_ = false;
  bool errLoading_ = false;
  bool loading_ = false;
  bool prepared_ = false;
  bool isNT_ = true;
  std::vector<AgentPropertyRow> rows_;
  QList<NotificationRow> lines_, loadedLines_;
  QList<JobNotificationRow> jobLines_;
  QStringList jobIds_;
  CounterCatalogue catalogue_;
  // The loaded alert's definition, against which the save finds the changes.
  struct LoadedAlert {
    qint32 MessageID = 0, Severity = 0, Include = 0, Delay = 0;
    bool Enabled = true;
    QString Condition, Database, Keyword, JobID, Message;
  } loadedAlert_;
  // The loaded operator's values.
  std::vector<QVariant> loadedOperator_;

  QToolBar *tBar_ = nullptr;
  QTabWidget *tStrip_ = nullptr;
  QStatusBar *stBar_ = nullptr;
  QLabel *status_ = nullptr;
  QTableWidget *flex_[3] = {nullptr, nullptr, nullptr};
  CellEditor *editor_ = nullptr;
  QCheckBox *chkType_ = nullptr;
  QCheckBox *chkJob_ = nullptr;
  QComboBox *cboJob_ = nullptr;
  QCheckBox *chkAlertNotify_[3] = {nullptr, nullptr, nullptr};
  QPlainTextEdit *txtAdditional_ = nullptr;
  QLineEdit *tInterval_[2] = {nullptr, nullptr};
  QLabel *lblAlert_[3] = {nullptr, nullptr, nullptr};
};

} // namespace agent
