#pragma once
// Asks what to do when an operation is about to return more rows than the
// limit configured for its kind.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

enum class LargeResultChoice : qint32 { Abort = 0, DefaultRows = 1, SaveToFile = 2, AllRows = 3 };

class fDlgQry : public QDialog {
  Q_OBJECT
public:
  explicit fDlgQry(QWidget *parent = nullptr);

  // Set before the window is shown: builds the list and the explanation.
  void OperationPending(qint32 lRowsReturneded, qint32 lDefaultRows, const QString &sOperation);
  // The choice; sExportFile receives the file to save to (empty unless 2).
  qint32 DlgResult(QString &sExportFile) const;

public slots:
  void reject() override;

private:
  void okClicked();
  bool askExportFile();

  QLabel *explanation_;
  QComboBox *actions_;
  QPushButton *cancel_;
  QPushButton *ok_;
  QString exportFile_;
  QString operation_;
  qint32 rows_ = 0;
  qint32 defaultRows_ = 0;
  qint32 result_ = 0;
};
