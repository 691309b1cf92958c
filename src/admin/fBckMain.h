#pragma once
// Backs up one database: complete, differential or log, to a file on the
// server host or a backup device, with media and expiry options, a check of
// the written set, and a preview of the T-SQL it sends.

#include "BackupShared.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

class fBckMain : public admin::MediaWindow {
  Q_OBJECT
public:
  explicit fBckMain(QWidget *parent = nullptr);
  ~fBckMain() override;

  // Every database of the server into the list, then sVal (or master) chosen.
  void InitDB(const QString &sVal);

  // The commands of the buttons.
  void DatabaseChosen();
  void AddDestination();
  void DropDestination();
  void ShowContents();
  // Runs the backup; false when it did not start or failed.
  bool RunBackup();
  QString BackupScript();
  // Schedule: the same backup as an Agent job on a schedule the user makes.
  void ScheduleBackup();
  void ShowScript();
  // Sets a destination as the chooser would.
  void SetDestination(bool isFile, const QString &name);

  // The error of the last run (0 = none).
  qint32 LastError() const { return lastError_; }
  QString LastErrorText() const { return lastErrorText_; }

  QComboBox *DatabaseList() const { return cbo_; }
  QLineEdit *Text(int i) const { return tDati_[i]; }
  QRadioButton *Option(int i) const { return opt_[i]; }
  QCheckBox *Check(int i) const { return chk_[i]; }
  QPushButton *Button(int i) const { return cmd_[i]; }
  QSpinBox *Days() const { return days_; }
  QTabWidget *Tabs() const { return tabs_; }
  bool DestinationIsFile() const { return isFile_; }

private:
  void buildControls();
  void destinationSet(bool set);
  bool validate();
  qint32 action() const;
  // "[" + the destination's physical file + "]"; throws for a missing device.
  QString destinationFiles() const;
  void optionRules();

  QTabWidget *tabs_ = nullptr;
  QComboBox *cbo_ = nullptr;
  QLineEdit *tDati_[6] = {};
  QRadioButton *opt_[6] = {};
  QCheckBox *chk_[5] = {};
  QPushButton *cmd_[8] = {};
  QSpinBox *days_ = nullptr;
  QWidget *expiry_ = nullptr;
  bool isFile_ = false;
  bool onServer_ = false;
  qint32 lastError_ = 0;
  QString lastErrorText_;
};
