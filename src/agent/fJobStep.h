#pragma once
// The job step editor: one step's name, subsystem and its settings, command,
// flow after success and failure, retries and output file. It fills a
// cJobStep; the job editor decides what becomes of it.

#include "JobCopies.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace agent {

class fJobStep : public QDialog {
  Q_OBJECT
public:
  explicit fJobStep(QWidget *parent = nullptr);

  // The step to edit (null: a new one) and the job's steps not deleted.
  void Stuff(const cJobStep *step, const QList<cJobStep> &others);
  bool Cancelled() const { return !saved_; }
  const cJobStep &SavedStep() const { return step_; }

  QLineEdit *txtName() const { return txtName_; }
  QComboBox *cboSubsystem() const { return cboSubsystem_; }
  QComboBox *cboDatabase() const { return cboDatabase_; }
  QPlainTextEdit *txtCommand() const { return txtCommand_; }
  QComboBox *cboOnSuccess() const { return cboOnSuccess_; }
  QComboBox *cboOnFail() const { return cboOnFail_; }
  QLineEdit *txtOutputFile() const { return txtOutput_; }
  QTabWidget *tabs() const { return tabs_; }

  // The server's copy of an output file, every line of it; empty with
  // `error` set when it cannot be read. Kept in the temporary folder.
  static QString CopyOutputFile(const QString &path, QString &error);

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  int code() const;
  void fillFlowLists();
  void fillUsers();
  void subsystemChosen();
  void updateOutput();
  void parseCommand();
  void viewOutputFile();
  void browseOutputFile();
  void openCommandFile();
  void saveCommandToFile();
  void commandMenu(const QPoint &at);
  bool saveStep();
  void save();

  struct Subsystem {
    QString name;
    int code;
  };
  QList<Subsystem> subsystems_;
  cJobStep step_;
  QList<cJobStep> others_;
  bool isNew_ = true;
  bool saved_ = false;
  bool loading_ = false;

  QTabWidget *tabs_ = nullptr;
  QLineEdit *txtName_ = nullptr;
  QComboBox *cboSubsystem_ = nullptr;
  QWidget *panLanguage_ = nullptr, *panExitCode_ = nullptr, *panDatabase_ = nullptr;
  QRadioButton *optLanguage_[3] = {};
  QLineEdit *txtLanguage_ = nullptr, *txtExitCode_ = nullptr;
  QComboBox *cboDatabase_ = nullptr;
  QPlainTextEdit *txtCommand_ = nullptr;
  QPushButton *cmdOpen_ = nullptr, *cmdParse_ = nullptr;
  QComboBox *cboOnSuccess_ = nullptr, *cboOnFail_ = nullptr;
  QLineEdit *txtRetries_ = nullptr, *txtInterval_ = nullptr;
  QWidget *panOutput_ = nullptr, *panReplication_ = nullptr;
  QLabel *lblOutput_ = nullptr, *lblUser_ = nullptr;
  QLineEdit *txtOutput_ = nullptr;
  QPushButton *cmdView_ = nullptr, *cmdBrowse_ = nullptr;
  QRadioButton *optOverwrite_ = nullptr, *optAppend_ = nullptr;
  QCheckBox *chkHistory_ = nullptr;
  QComboBox *cboUser_ = nullptr;
  QLineEdit *txtServer_ = nullptr, *txtReplDb_ = nullptr;
  QPushButton *cmdClose_ = nullptr, *cmdSave_ = nullptr;
};

} // namespace agent
