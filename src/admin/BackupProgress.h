#pragma once
// The progress window as the runner of one backup or restore: its opener
// fills the settings and shows it modally; the run starts when it first
// shows, works on a lease of the server's connection while the window stays
// live, shows the server's progress on the bar, offers Stop, and hides when
// it ends. The opener then reads ErrCode and ErrMsg.

#include "DmoError.h"
#include "fPercent.h"

#include <QPointer>

class QPushButton;

#include <memory>

namespace work {
class LongWork;
}
namespace SQLDMO {
class SQLServer;
}

class BackupProgress : public fPercent {
  Q_OBJECT
public:
  enum Task { Progress = 0, BackupTask = 1, RestoreTask = 2 };

  explicit BackupProgress(QWidget *parent = nullptr);
  ~BackupProgress() override;

  // Both.
  QString DBName;
  QString BckDevice; // wins over BckFiles
  QString BckFiles;  // backup: the bracketed list; restore: one path
  qint32 Action = 0;
  // Restore.
  bool IsOnServerFileSystem = false;
  bool OtherRestore = false;
  bool ReplaceDB = false;
  qint16 Rest_FileN = 0;
  QString Rest_MoveFile;
  // Backup.
  bool DropLog = false;
  bool VerifyExp = false;
  QString BckSetName, BckSetDesc, MediaName;
  bool Init = false;
  bool SkipTapeHead = false;
  qint16 RetainDay = 0;
  QString ExpireDate;

  qint32 ErrCode() const { return errCode_; }
  QString ErrMsg() const { return errMsg_; }
  // The run ended because the user asked it to stop: not an error to report.
  bool Stopped() const { return stopAsked_ && errCode_ == SQLDMO::kErrCancelled; }
  // The server's closing message of a run that succeeded.
  QString CompleteMessage() const { return complete_; }

  void ExecBck();
  void ExecRest(bool bIsOnServerFileSystem);
  // Stops the running backup or restore.
  void Stop();
  QPushButton *StopButton() const { return stop_; }
  bool IsRunning() const;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  // Runs the statement's object on a worker, with the bar following it.
  template <class Op>
  void runOp(std::shared_ptr<Op> op, void (Op::*call)(SQLDMO::SQLServer &));
  void finish();
  // The server's closing message of a run that succeeded.
  void showComplete();

  QPushButton *stop_ = nullptr;
  QPointer<work::LongWork> job_;
  bool activated_ = false;
  bool stopAsked_ = false;
  qint32 errCode_ = 0;
  QString errMsg_;
  QString complete_;
};
