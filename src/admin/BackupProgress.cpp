#include "BackupProgress.h"

#include "AdminCommon.h"
#include "BackupShared.h"
#include "DmoBackup.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScreen>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

BackupProgress::BackupProgress(QWidget *parent) : fPercent(parent) {
  setObjectName(QStringLiteral("fPercentRun"));
  setWindowModality(Qt::ApplicationModal);
  // The bar and, beside it, Stop.
  auto *outer = qobject_cast<QVBoxLayout *>(layout());
  outer->removeWidget(pBar);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(pBar, 1);
  stop_ = new QPushButton(QStringLiteral("&Stop"), this);
  stop_->setObjectName(QStringLiteral("cmdStop"));
  stop_->setEnabled(false);
  row->addWidget(stop_);
  outer->addLayout(row);
  setMinimumHeight(stop_->sizeHint().height() + 4);
  resize(width(), minimumHeight());
  connect(stop_, &QPushButton::clicked, this, &BackupProgress::Stop);
}

BackupProgress::~BackupProgress() = default;

bool BackupProgress::IsRunning() const { return job_ && job_->isRunning(); }

void BackupProgress::Stop() {
  if (job_ && job_->isRunning()) {
    stop_->setEnabled(false);
    stopAsked_ = true;
    job_->cancel();
  }
}

void BackupProgress::showEvent(QShowEvent *event) {
  fPercent::showEvent(event);
  if (activated_)
    return;
  activated_ = true;
  // The run starts once the window has painted; a later activation starts none.
  QTimer::singleShot(0, this, [this] {
    if (PercentType == BackupTask)
      ExecBck();
    else if (PercentType == RestoreTask)
      ExecRest(IsOnServerFileSystem);
  });
}

void BackupProgress::closeEvent(QCloseEvent *event) {
  // The window goes only when its run has ended; Stop ends it sooner.
  if (IsRunning()) {
    Stop();
    event->ignore();
    return;
  }
  fPercent::closeEvent(event);
}

void BackupProgress::reject() {
  if (IsRunning()) {
    Stop();
    return;
  }
  fPercent::reject();
}

template <class Op>
void BackupProgress::runOp(std::shared_ptr<Op> op, void (Op::*call)(SQLDMO::SQLServer &)) {
  errCode_ = 0;
  errMsg_.clear();
  complete_.clear();
  auto server = mainMod::gSQLServer;
  if (!server) {
    errCode_ = SQLDMO::kErrNotConnected;
    errMsg_ = QStringLiteral("Not connected");
    finish();
    return;
  }
  work::LongWork job(this);
  job.setBusyCursor(false); // the opener holds the hourglass
  job_ = &job;
  connect(&job, &work::LongWork::progress, pBar, [this](int percent, const QString &) { pBar->setValue(percent); });
  auto completed = std::make_shared<QString>();
  job.start(server->core(), [op, call, server, completed](work::WorkContext &ctx) {
    op->Events.PercentComplete = [&ctx](const QString &message, qint32 percent) { ctx.progress(percent, message); };
    op->Events.Complete = [completed](const QString &message) { *completed = message; };
    ((*op).*call)(*server);
  });
  stop_->setEnabled(true);
  job.wait();
  stop_->setEnabled(false);
  job_ = nullptr;
  errCode_ = job.errorNumber();
  errMsg_ = job.errorDescription();
  if (errCode_ == 0) {
    complete_ = *completed;
    if (!complete_.isEmpty()) {
      admin::NormalCursor();
      showComplete();
      admin::BusyCursor();
    }
  }
  finish();
}

void BackupProgress::showComplete() {
  // Below the bar, not over it: the finished bar stays in sight beside the
  // server's closing message.
  QMessageBox box(QMessageBox::Information, mainMod::ExeBaseName(), complete_, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msgComplete"));
  box.adjustSize();
  const QRect bar = frameGeometry();
  QPoint at(bar.center().x() - box.width() / 2, bar.bottom() + 12);
  if (const QScreen *screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - box.width())));
    if (at.y() + box.height() > area.bottom())
      at.setY(std::max(area.top(), bar.top() - box.height() - 12));
  }
  box.move(at);
  box.exec();
}

void BackupProgress::finish() { done(errCode_ == 0 ? QDialog::Accepted : QDialog::Rejected); }

void BackupProgress::ExecBck() {
  auto b = std::make_shared<SQLDMO::Backup>();
  b->Database = DBName;
  if (!BckSetName.isEmpty())
    b->BackupSetName = BckSetName;
  if (!BckSetDesc.isEmpty())
    b->BackupSetDescription = BckSetDesc;
  if (!MediaName.isEmpty())
    b->MediaName = MediaName;
  if (!BckDevice.isEmpty()) {
    // A device is written as its physical file.
    try {
      BckFiles = admin::DevicePhysicalLocation(BckDevice);
    } catch (const SQLDMO::Error &e) {
      errCode_ = e.Number();
      errMsg_ = e.Description();
      finish();
      return;
    }
    b->Files = admin::BracketFile(BckFiles);
  } else {
    b->Files = BckFiles;
  }
  b->Initialize = Init;
  b->SkipTapeHeader = !SkipTapeHead;
  if (VerifyExp) {
    if (RetainDay != 0)
      b->RetainDays = RetainDay;
    else
      b->ExpirationDate = ExpireDate;
  }
  // A log backup always keeps what it takes out of the log: it truncates
  // after backing up (0) or leaves the log as it is (1), never discards it
  // unsaved (2).
  if (Action == SQLDMO::Backup::ActionLog)
    b->TruncateLog = DropLog ? SQLDMO::Backup::TruncateLogTruncate : SQLDMO::Backup::TruncateLogNoTruncate;
  b->Action = Action;
  runOp<SQLDMO::Backup>(b, &SQLDMO::Backup::SQLBackup);
}

void BackupProgress::ExecRest(bool bIsOnServerFileSystem) {
  auto r = std::make_shared<SQLDMO::Restore>();
  r->Database = DBName;
  if (!BckDevice.isEmpty()) {
    try {
      r->Files = admin::BracketFile(admin::DevicePhysicalLocation(BckDevice));
    } catch (const SQLDMO::Error &e) {
      errCode_ = e.Number();
      errMsg_ = e.Description();
      finish();
      return;
    }
  } else if (bIsOnServerFileSystem || admin::FilesAreOnServerHost()) {
    r->Files = admin::BracketFile(BckFiles);
  } else {
    r->Files = mainMod::GetShortPath(BckFiles);
  }
  r->LastRestore = !OtherRestore;
  r->FileNumber = Rest_FileN;
  r->ReplaceDatabase = ReplaceDB;
  r->RelocateFiles = Rest_MoveFile;
  r->Action = Action;
  runOp<SQLDMO::Restore>(r, &SQLDMO::Restore::SQLRestore);
}
