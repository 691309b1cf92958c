#pragma once
// The schedule editor: one Agent schedule (name, on or off, one time,
// recurring daily, weekly or monthly, at Agent start or when the processor
// is idle), kept in step with the controls at every change, its sentence
// shown below them. Used by the job editor and the scheduled backup.

#include "JobCopies.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace agent {

class fSchedu : public QDialog {
  Q_OBJECT
public:
  explicit fSchedu(QWidget *parent = nullptr);

  // The schedule to edit (null: a new one) and the names a new one may not take.
  void Stuff(const ScheduleEdit *schedule, const QStringList &excludedNames);
  bool Cancelled() const { return !saved_; }
  const ScheduleEdit &SavedSchedule() const { return sched_; }

  QLineEdit *txtName() const { return txtName_; }
  QPlainTextEdit *txtDescription() const { return txtDescription_; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void loadSchedule(bool isNew);
  bool applyControls(bool validate);
  void showDescription();
  void updateEnabling();
  void changed();
  void checkBox(QLineEdit *box);
  void save();

  ScheduleEdit sched_;
  QStringList excluded_;
  bool isNew_ = true;
  bool saved_ = false;
  bool loading_ = false;
  bool applying_ = false;

  QLineEdit *txtName_ = nullptr;
  QCheckBox *chkEnabled_ = nullptr;
  QRadioButton *optType_[4] = {}; // Agent start, idle, one time, recurring
  QLineEdit *txtOnceDate_ = nullptr, *txtOnceTime_ = nullptr;
  QGroupBox *fraOccurs_ = nullptr, *fraDaily_ = nullptr, *fraDuration_ = nullptr;
  QRadioButton *optFreq_[3] = {}; // daily, weekly, monthly
  QWidget *panel_[3] = {};
  QComboBox *cboDays_ = nullptr, *cboWeeks_ = nullptr;
  QCheckBox *chkDay_[7] = {}; // Monday .. Sunday
  QRadioButton *optMonthly_[2] = {};
  QComboBox *cboMonthDay_ = nullptr, *cboMonthEvery_ = nullptr, *cboOrdinal_ = nullptr, *cboDayKind_ = nullptr,
            *cboMonthEvery2_ = nullptr;
  QRadioButton *optSubDay_[2] = {}; // once at, every
  QLineEdit *txtOnceAt_ = nullptr, *txtEvery_ = nullptr, *txtStartAt_ = nullptr, *txtEndAt_ = nullptr;
  QComboBox *cboUnit_ = nullptr;
  QLineEdit *txtStartDate_ = nullptr, *txtEndDate_ = nullptr;
  QRadioButton *optEnd_[2] = {}; // end date, no end date
  QPlainTextEdit *txtDescription_ = nullptr;
  QPushButton *cmdClose_ = nullptr, *cmdSave_ = nullptr;
};

} // namespace agent
