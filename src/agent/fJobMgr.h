#pragma once
// The job editor: a new job or an existing one, its general properties,
// steps, schedules (with the alerts that run it) and notifications. Steps
// and schedules are edited as copies; Save writes the whole job as one unit
// and loads it again.

#include "JobCopies.h"

#include <QDialog>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace agent {

class fJobMgr : public QDialog {
  Q_OBJECT
public:
  explicit fJobMgr(QWidget *parent = nullptr);

  // The job's name (empty: a new job); loads it at once.
  void Stuff(const QString &name);
  QString Stuff() const { return stuff_; }
  bool ErrLoading() const { return errLoading_; }
  // The job was saved at least once while the window was open.
  bool Saved() const { return savedOnce_; }

  const QList<cJobStep> &StepCopies() const { return steps_; }
  const QList<cSchedu> &ScheduleCopies() const { return schedules_; }

  QTabWidget *tStrip() const { return tabs_; }
  QToolButton *tool(const QString &key) const;
  QLineEdit *txtName() const { return txtName_; }
  QPlainTextEdit *txtDescription() const { return txtDescription_; }
  QComboBox *cboJob(int i) const { return cbo_[i]; }
  QCheckBox *chkJob(int i) const { return chk_[i]; }
  QPushButton *cmd(int i) const { return cmd_[i]; }
  QTableWidget *Flex(int i) const { return flex_[i]; }

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  struct JobAlert {
    qint32 id = 0;
    QString name;
    bool enabled = false;
    qint32 type = 0;
  };
  void loadJob();
  void fillList(int kind, QComboBox *box);
  void fillStartStepList(qint32 stepId);
  void loadJobAlerts();
  void fillStepsGrid();
  void fillSchedulesGrid();
  void startStepPicture();
  void stepsRowChanged();
  void schedulesRowChanged();
  void notifyClicked(int i);
  void setChanged();
  void stepCommand(int command);
  void scheduleCommand(int command);
  void openAgentObject(int button);
  void showCategories();
  void saveJob();
  int stepCopyOfRow(int row) const;
  int scheduleCopyOfRow(int row) const;
  QList<cJobStep> activeSteps() const;
  QStringList scheduleNames() const;
  qint32 selectedStartStep() const;

  QString stuff_;
  QString jobId_;
  QVariant loadedModified_;
  QString loadedOwner_;
  bool ownerChosen_ = false;
  bool errLoading_ = false;
  bool loading_ = false;
  bool refillingStart_ = false;
  bool savedOnce_ = false;
  bool channel_[3] = {false, false, false};
  QList<cJobStep> steps_;
  QList<cSchedu> schedules_;
  QList<JobAlert> alerts_;

  QTabWidget *tabs_ = nullptr;
  QToolButton *tools_[4] = {};
  QLineEdit *txtName_ = nullptr, *txtSource_ = nullptr;
  QPlainTextEdit *txtDescription_ = nullptr;
  QLabel *lblCreated_ = nullptr, *lblModified_ = nullptr;
  QListWidget *lstTargets_ = nullptr;
  QComboBox *cbo_[11] = {};
  QCheckBox *chk_[6] = {};
  QPushButton *cmd_[14] = {};
  QTableWidget *flex_[2] = {};
};

} // namespace agent
