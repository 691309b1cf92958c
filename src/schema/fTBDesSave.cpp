// The table designer's saving: the confirmation, the save on a worker with
// its progress and Stop, the error window, the script view and the question
// when a window with changes closes.

#include "fTBDes.h"

#include "LongWork.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "WindowHost.h"
#include "fResult.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>

using mainMod::GetText;

namespace {
constexpr int kTbdesHelp = 200;

QString tbdesErrorLine(qint32 number, const QString &description) {
  return GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") + description;
}
} // namespace

void fTBDes::Save() {
  CommitPending();
  if (Saving() || !dirty_ || !editable_)
    return;
  // Only the seed or increment changed, or a new table without a named
  // column: there is nothing to send.
  if (!design_.changed())
    return;
  if (!design_.computedPositions().isEmpty() && !confirmComputed())
    return;
  runSave();
}

bool fTBDes::confirmComputed() {
  fResult w(this);
  w.Action(fResult::TextConfirm);
  w.WWrapVisible(false);
  w.setWindowTitle(GetText(96));
  w.setHelpContextID(kTbdesHelp);
  w.SetText(GetText(91) + QStringLiteral("\n\n") + computedReport());
  w.exec();
  return w.Confirm();
}

void fTBDes::runSave() {
  const auto server = host::current()->server();
  if (!server) {
    mainMod::Beep();
    showSaveError(tbdesErrorLine(SQLDMO::kErrNotConnected, QStringLiteral("Not connected")));
    return;
  }
  // The alter batch (one step) when it applies, else the CREATE or the rebuild.
  const QList<schema::SaveStep> steps = design_.steps(alter_);
  auto outcome = std::make_shared<schema::TableSaver::Outcome>();
  const QString db = dbName_;
  const SQLDMO::CorePtr core = server->core();

  work_ = new work::LongWork(nullptr);
  connect(work_, &work::LongWork::progress, progress_, [this](int percent, const QString &) {
    progress_->setValue(percent);
  });
  connect(work_, &work::LongWork::finished, this, [this, outcome] {
    saveFinished(outcome->ok, 0, QString(), outcome->log, outcome->cancelled);
  });
  connect(work_, &work::LongWork::aborted, this, [this, outcome](qint32 number, const QString &description) {
    // A Stop that came after the commit: the table is saved all the same.
    if (outcome->ok) {
      saveFinished(true, 0, QString(), QString(), false);
      return;
    }
    const bool cancelled = number == SQLDMO::kErrCancelled;
    saveFinished(false, number, description, tbdesErrorLine(number, description), cancelled);
  });
  // The grid and the toolbar rest while the server works; Stop stays.
  tBar_->setEnabled(false);
  flex_->setEnabled(false);
  progress_->setValue(0);
  saveStrip_->show();
  stop_->setEnabled(true);
  work_->start(core, [db, steps, outcome](work::WorkContext &ctx) {
    *outcome = schema::TableSaver::run(
        ctx.connection(), db, steps,
        [&ctx](int done, int total) { ctx.progress(total > 0 ? done * 100 / total : 100); },
        [&ctx] { return ctx.isCancelled(); });
  });
}

void fTBDes::saveFinished(bool ok, qint32 number, const QString &description, const QString &log,
                          bool cancelled) {
  const bool wasAlter = !design_.isNew && design_.alterApplies(alter_);
  if (work_) {
    work_->deleteLater();
    work_ = nullptr;
  }
  saveStrip_->hide();
  tBar_->setEnabled(true);
  flex_->setEnabled(true);
  mainMod::NormalCursor();
  if (ok) {
    newTbl_ = false;
    LoadTbl(false);
    host::current()->objectsChanged(dbName_, host::Objects::Tables, name_);
    emit saveEnded(true);
    if (closeAfterSave_) {
      closeAfterSave_ = false;
      close();
    }
    return;
  }
  // The rows and the dirty flag stay: the design can be mended and saved again.
  closeAfterSave_ = false;
  flex_->setFocus(Qt::OtherFocusReason);
  if (!cancelled) {
    mainMod::Beep();
    if (wasAlter)
      QMessageBox::critical(this, mainMod::ExeBaseName(), log.isEmpty() ? tbdesErrorLine(number, description) : log);
    else
      showSaveError(log);
  }
  emit saveEnded(false);
}

void fTBDes::showSaveError(const QString &log) {
  fResult w(this);
  w.Action(fResult::TextView);
  w.WWrapVisible(false);
  w.setObjectName(QStringLiteral("fResultSaveError"));
  w.setWindowTitle(GetText(99) + QLatin1Char(' ') + name_);
  w.setHelpContextID(kTbdesHelp);
  w.SetText(GetText(design_.isNew ? 260 : 261) + QStringLiteral(" '") + owner_ + QLatin1Char('.') + name_ +
            QStringLiteral("'\n") + log);
  w.exec();
}

void fTBDes::showScript() {
  fResult w(this);
  w.Action(fResult::ScriptView);
  w.setObjectName(QStringLiteral("fResultScript"));
  w.setWindowTitle(GetText(313));
  w.setHelpContextID(kTbdesHelp);
  w.SetText(design_.scriptSql().text());
  w.exec();
}

bool fTBDes::closeCheck() {
  if (!dirty_)
    return true;
  const auto answer =
      QMessageBox::question(this, mainMod::ExeBaseName(), GetText(239) + QLatin1Char('\n') + GetText(238),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer == QMessageBox::No)
    return true;
  if (answer != QMessageBox::Yes)
    return false;
  if (!editable_ || !design_.changed())
    return true; // nothing to save
  if (!design_.computedPositions().isEmpty() && !confirmComputed())
    return false;
  runSave();
  // The window closes when the save succeeds; a failed one keeps it open
  // with its changes.
  if (Saving())
    closeAfterSave_ = true;
  return false;
}
