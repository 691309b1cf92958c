#pragma once
// The run history of one job: its runs, with details also each step's run,
// the operators notified and the message of the chosen row; "Clear all"
// purges it.

#include "DmoQueryResults.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace agent {

class fJobHist : public QDialog {
  Q_OBJECT
public:
  explicit fJobHist(QWidget *parent = nullptr);
  void ShowHistory(const QString &jobName);

  QTableWidget *Flex() const { return flex_; }
  QCheckBox *chkDetails() const { return chkDetails_; }
  QLineEdit *txtOperators() const { return txtOperators_; }
  QPlainTextEdit *txtMessage() const { return txtMessage_; }
  QPushButton *cmdClear() const { return cmdClear_; }
  QPushButton *cmdRefresh() const { return cmdRefresh_; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  struct Row {
    qint32 stepId = 0;
    QString stepName, message;
    qint32 status = 0, date = 0, time = 0, duration = 0;
    QString email, netsend, pager;
  };
  void fillGrid();
  void showDetails();
  void clearHistory();

  QString job_;
  QList<Row> history_;
  bool busy_ = false;
  QLineEdit *txtJob_ = nullptr, *txtOperators_ = nullptr;
  QCheckBox *chkDetails_ = nullptr;
  QTableWidget *flex_ = nullptr;
  QLabel *lblMessage_ = nullptr;
  QPlainTextEdit *txtMessage_ = nullptr;
  QPushButton *cmdClose_ = nullptr, *cmdClear_ = nullptr, *cmdRefresh_ = nullptr;
};

// The steps of a job to start it at one of them.
class fJobStar : public QDialog {
  Q_OBJECT
public:
  explicit fJobStar(QWidget *parent = nullptr);
  struct Step {
    qint32 id;
    QString name, subsystem;
  };
  void LoadSteps(const QString &jobName, const QList<Step> &steps, qint32 startStepId);
  // After Start: the chosen step's name and id (negative for the job's
  // start step); empty when the window was closed.
  QString StartUpStep(qint32 &stepId) const;

  QTableWidget *Flex() const { return flex_; }
  QPushButton *cmdStart() const { return cmdStart_; }

private:
  void movePointer();
  bool chosen_ = false;
  bool loading_ = false;
  int pointerRow_ = -1;
  QLineEdit *txtJob_ = nullptr;
  QTableWidget *flex_ = nullptr;
  QPushButton *cmdClose_ = nullptr, *cmdStart_ = nullptr;
};

} // namespace agent
