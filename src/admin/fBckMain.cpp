#include "fBckMain.h"

#include "AdminCommon.h"
#include "BackupProgress.h"
#include "BackupShared.h"
#include "DmoBackup.h"
#include "DmoDatabase.h"
#include "ExplorerSeams.h"
#include "SqlQuote.h"
#include "SQLServer.h"
#include "WorkRunner.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "fBckCont.h"
#include "fChoseBK.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

QString today() { return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")); }
} // namespace

fBckMain::fBckMain(QWidget *parent) : admin::MediaWindow(parent) {
  setObjectName(QStringLiteral("fBckMain"));
  setWindowTitle(QStringLiteral("BackUp"));
  buildControls();
  tDati_[4]->setText(today());
  setFixedSize(sizeHint());
  mainMod::CenterForm(this);
}

fBckMain::~fBckMain() = default;

void fBckMain::buildControls() {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tStrip"));
  // Names, descriptions and media names: letters, digits, blank, "-", "." and "_".
  auto *plain = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9 ._-]*")), this);
  auto box = [&](int i, int maxLength) {
    tDati_[i] = new QLineEdit(this);
    tDati_[i]->setObjectName(QStringLiteral("tDati%1").arg(i));
    if (maxLength > 0)
      tDati_[i]->setMaxLength(maxLength);
    tDati_[i]->installEventFilter(this);
    return tDati_[i];
  };
  auto button = [&](int i, const QString &text) {
    cmd_[i] = new QPushButton(text, this);
    cmd_[i]->setObjectName(QStringLiteral("cmd%1").arg(i));
    return cmd_[i];
  };

  // General
  auto *general = new QWidget;
  cbo_ = new QComboBox(general);
  cbo_->setObjectName(QStringLiteral("cbo"));
  cbo_->setMinimumWidth(260);
  box(0, 0)->setValidator(plain);
  box(1, 255)->setValidator(plain);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Database"), cbo_);
  form->addRow(GetText(200), tDati_[0]);
  form->addRow(GetText(360), tDati_[1]);
  auto *typeFrame = new QGroupBox(QStringLiteral("BackUp"), general);
  auto *typeLayout = new QVBoxLayout(typeFrame);
  for (int i = 0; i < 3; ++i) {
    opt_[i] = new QRadioButton(TypeCaption(i), typeFrame);
    opt_[i]->setObjectName(QStringLiteral("opt%1").arg(i));
    typeLayout->addWidget(opt_[i]);
  }
  opt_[0]->setChecked(true);
  auto *destFrame = new QGroupBox(GetText(362), general);
  auto *destLayout = new QGridLayout(destFrame);
  box(5, 255)->setReadOnly(true);
  destLayout->addWidget(tDati_[5], 0, 0, 1, 5);
  destLayout->addWidget(button(3, GetText(361)), 1, 0);
  destLayout->addWidget(button(4, GetText(8)), 1, 1);
  destLayout->addWidget(button(5, GetText(201)), 1, 2);
  destLayout->addWidget(button(6, QStringLiteral("SQL")), 1, 3);
  destLayout->addWidget(button(7, GetText(2382)), 1, 4);
  chk_[0] = new QCheckBox(GetText(363), general);
  auto *generalLayout = new QVBoxLayout(general);
  generalLayout->addLayout(form);
  generalLayout->addWidget(typeFrame);
  generalLayout->addWidget(destFrame);
  generalLayout->addWidget(chk_[0]);
  generalLayout->addStretch(1);
  tabs_->addTab(general, QStringLiteral("General"));

  // Options
  auto *options = new QWidget;
  chk_[1] = new QCheckBox(GetText(368), options);
  chk_[4] = new QCheckBox(GetText(369), options);
  chk_[2] = new QCheckBox(GetText(370), options);
  box(2, 128)->setValidator(plain);
  expiry_ = new QGroupBox(options);
  expiry_->setObjectName(QStringLiteral("fraDati2"));
  chk_[3] = new QCheckBox(GetText(372), expiry_);
  opt_[4] = new QRadioButton(GetText(373), expiry_);
  opt_[5] = new QRadioButton(GetText(374), expiry_);
  opt_[4]->setObjectName(QStringLiteral("opt4"));
  opt_[5]->setObjectName(QStringLiteral("opt5"));
  days_ = new QSpinBox(expiry_);
  days_->setObjectName(QStringLiteral("tDati3"));
  days_->setRange(1, 99);
  days_->setValue(1);
  days_->setAlignment(Qt::AlignRight);
  box(4, 10)->setParent(expiry_);
  tDati_[4]->setInputMask(QStringLiteral("99/99/9999"));
  auto *expiryLayout = new QGridLayout(expiry_);
  expiryLayout->addWidget(chk_[3], 0, 0, 1, 2);
  expiryLayout->addWidget(opt_[4], 1, 0);
  expiryLayout->addWidget(days_, 1, 1);
  expiryLayout->addWidget(opt_[5], 2, 0);
  expiryLayout->addWidget(tDati_[4], 2, 1);
  opt_[4]->setChecked(true);
  auto *mediaRow = new QHBoxLayout;
  mediaRow->addWidget(new QLabel(GetText(371), options));
  mediaRow->addWidget(tDati_[2], 1);
  auto *optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(chk_[1]);
  optionsLayout->addWidget(chk_[4]);
  optionsLayout->addWidget(chk_[2]);
  optionsLayout->addLayout(mediaRow);
  optionsLayout->addWidget(expiry_);
  optionsLayout->addStretch(1);
  tabs_->addTab(options, GetText(367));
  for (int i = 0; i < 5; ++i)
    chk_[i]->setObjectName(QStringLiteral("chk%1").arg(i));

  auto *bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(button(0, GetText(997)));
  bottom->addWidget(button(1, QStringLiteral("&Ok")));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(bottom);

  chk_[1]->setChecked(true);
  chk_[4]->setChecked(true);
  chk_[2]->setChecked(true);
  optionRules();
  destinationSet(false);
  // Schedule needs the Agent's schedule editor; without it the button stays
  // unavailable.
  cmd_[7]->setEnabled(false);
  // Enter in a box is not a click on the first button (the chooser).
  for (QPushButton *b : findChildren<QPushButton *>())
    b->setAutoDefault(false);

  connect(cbo_, &QComboBox::activated, this, [this](int) { DatabaseChosen(); });
  for (int i = 0; i < 3; ++i)
    connect(opt_[i], &QRadioButton::toggled, this, [this] { optionRules(); });
  for (int i = 4; i < 6; ++i)
    connect(opt_[i], &QRadioButton::toggled, this, [this] { optionRules(); });
  for (int i : {0, 2, 3})
    connect(chk_[i], &QCheckBox::toggled, this, [this] { optionRules(); });
  connect(opt_[4], &QRadioButton::clicked, this, [this] {
    if (!bMask::IsValidDateText(tDati_[4]->text(), 10))
      tDati_[4]->setText(today());
  });
  // Leaving the date box with no valid date puts the empty template back.
  connect(tDati_[4], &QLineEdit::editingFinished, this, [this] {
    if (!bMask::IsValidDateText(tDati_[4]->text(), 10))
      tDati_[4]->clear();
  });
  connect(cmd_[0], &QPushButton::clicked, this, &QWidget::close);
  connect(cmd_[1], &QPushButton::clicked, this, [this] { RunBackup(); });
  connect(cmd_[3], &QPushButton::clicked, this, &fBckMain::AddDestination);
  connect(cmd_[4], &QPushButton::clicked, this, &fBckMain::DropDestination);
  connect(cmd_[5], &QPushButton::clicked, this, &fBckMain::ShowContents);
  connect(cmd_[6], &QPushButton::clicked, this, &fBckMain::ShowScript);
  connect(cmd_[7], &QPushButton::clicked, this, &fBckMain::ScheduleBackup);
}

// The rules of the options: expiry only when appending, the media set name
// only when it is checked, "remove old data" only for a log backup.
void fBckMain::optionRules() {
  if (!chk_[0]->isChecked())
    chk_[3]->setChecked(false);
  expiry_->setEnabled(chk_[0]->isChecked());
  tDati_[2]->setEnabled(chk_[2]->isChecked());
  const bool expires = chk_[3]->isChecked();
  opt_[4]->setEnabled(expires);
  opt_[5]->setEnabled(expires);
  days_->setEnabled(expires && opt_[4]->isChecked());
  tDati_[4]->setEnabled(expires && opt_[5]->isChecked());
  chk_[4]->setEnabled(opt_[2]->isChecked());
}

void fBckMain::InitDB(const QString &sVal) {
  if (admin::FillDatabaseList(cbo_, sVal))
    DatabaseChosen();
}

void fBckMain::DatabaseChosen() {
  const QString db = cbo_->currentText();
  bool truncates = false;
  try {
    // read afresh: the option may have changed since the list was read
    truncates = SQLDMO::DBOption(mainMod::gSQLServer->core(), db).TruncateLogOnCheckpoint();
  } catch (const SQLDMO::Error &) {
    // An unreadable option (an offline database): its log is not offered.
    truncates = true;
  }
  tDati_[0]->setText(db + QStringLiteral(" BackUp"));
  opt_[2]->setEnabled(!truncates);
  if (truncates && opt_[2]->isChecked())
    opt_[0]->setChecked(true);
  tDati_[5]->clear();
  destinationSet(false);
  bool diskFile = true;
  QString device;
  isFile_ = true;
  onServer_ = true;
  if (lastMedia(db, diskFile, device)) {
    isFile_ = diskFile;
    tDati_[5]->setText(device);
    destinationSet(true);
  }
  optionRules();
}

void fBckMain::destinationSet(bool set) {
  cmd_[3]->setEnabled(!set);
  for (int i = 4; i <= 6; ++i)
    cmd_[i]->setEnabled(set);
  cmd_[7]->setEnabled(set && bool(host::CommandWindows::get().scheduleEditor));
}

void fBckMain::SetDestination(bool isFile, const QString &name) {
  isFile_ = isFile;
  onServer_ = isFile && admin::FilesAreOnServerHost();
  tDati_[5]->setText(name);
  destinationSet(true);
}

void fBckMain::AddDestination() {
  onServer_ = false;
  fChoseBK chooser(this);
  chooser.MustExist = false;
  chooser.IsBackupOp = true;
  chooser.InitDevice();
  chooser.exec();
  if (chooser.Confirm()) {
    SetDestination(chooser.DeviceType(), chooser.DeviceName());
    onServer_ = chooser.DeviceType() && chooser.IsOnServerFileSystem();
  }
}

void fBckMain::DropDestination() {
  isFile_ = false;
  tDati_[5]->clear();
  destinationSet(false);
}

QString fBckMain::destinationFiles() const {
  const QString dest = tDati_[5]->text();
  return admin::BracketFile(isFile_ ? dest : admin::DevicePhysicalLocation(dest));
}

void fBckMain::ShowContents() {
  SQLDMO::Restore r;
  QString files;
  try {
    files = tDati_[5]->text().isEmpty() ? QString() : destinationFiles();
  } catch (const SQLDMO::Error &) {
  }
  if (files.isEmpty()) {
    mainMod::ShowInfo(this, GetText(379));
    return;
  }
  r.Database = cbo_->currentText();
  r.Files = files;
  fBckCont contents(this);
  QString why;
  if (!contents.LoadFromDisk(&r, -1)) {
    if (contents.ErrReadingDevice(why) != SQLDMO::kErrCancelled)
      mainMod::ShowInfo(this, GetText(379));
    return;
  }
  contents.exec();
}

bool fBckMain::validate() {
  if (tDati_[0]->text().trimmed().isEmpty()) {
    mainMod::ShowInfo(this, GetText(364));
    return false;
  }
  if (tDati_[5]->text().trimmed().isEmpty()) {
    mainMod::ShowInfo(this, GetText(365));
    return false;
  }
  return true;
}

qint32 fBckMain::action() const {
  return opt_[2]->isChecked() ? SQLDMO::Backup::ActionLog : opt_[1]->isChecked() ? SQLDMO::Backup::ActionIncremental
                                                                                  : SQLDMO::Backup::ActionDatabase;
}

bool fBckMain::RunBackup() {
  if (!validate())
    return false;
  noteRun();
  for (int i = 0; i < 3; ++i)
    tDati_[i]->setText(tDati_[i]->text().trimmed());
  const QString db = cbo_->currentText();
  admin::BusyCursor();
  BackupProgress run(this);
  run.setWindowTitle(QStringLiteral("BackUp DB ['") + db + QStringLiteral("']"));
  run.DBName = db;
  run.BckSetName = tDati_[0]->text();
  run.BckSetDesc = tDati_[1]->text();
  run.MediaName = tDati_[2]->text();
  if (isFile_)
    run.BckFiles = admin::BracketFile(tDati_[5]->text());
  else
    run.BckDevice = tDati_[5]->text();
  run.Init = !chk_[0]->isChecked();
  run.SkipTapeHead = chk_[2]->isChecked();
  if (chk_[3]->isChecked()) {
    run.VerifyExp = true;
    if (opt_[5]->isChecked()) {
      if (bMask::IsValidDateText(tDati_[4]->text(), 10))
        run.ExpireDate = QDate::fromString(tDati_[4]->text(), QStringLiteral("dd/MM/yyyy")).toString(QStringLiteral("yyyy/MM/dd"));
    } else {
      run.RetainDay = qint16(days_->value());
    }
  }
  if (chk_[4]->isEnabled())
    run.DropLog = chk_[4]->isChecked();
  run.Action = action();
  run.PercentType = BackupProgress::BackupTask;
  run.exec();
  lastError_ = run.ErrCode();
  lastErrorText_ = run.ErrMsg();
  show();
  raise();
  if (run.Stopped()) {
    // A Stop the user asked for is told as such, not as a failure.
    admin::NormalCursor();
    mainMod::ShowInfo(this, GetText(1949));
    return false;
  }

  // The written set is read back before it is called good, on a worker.
  if (lastError_ == 0 && chk_[1]->isChecked()) {
    SQLDMO::Restore verify;
    verify.Database = db;
    try {
      verify.Files = destinationFiles();
      const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
      work::save(this, server, [verify, server](work::WorkContext &) mutable { verify.SQLVerify(*server); });
    } catch (const SQLDMO::Error &e) {
      lastError_ = e.Number();
      lastErrorText_ = e.Description();
    }
  }
  admin::NormalCursor();
  if (lastError_ != 0) {
    mainMod::Beep();
    mainMod::ShowError(this, lastError_, lastErrorText_);
    return false;
  }
  return true;
}

QString fBckMain::BackupScript() {
  for (int i = 0; i < 3; ++i)
    tDati_[i]->setText(tDati_[i]->text().trimmed());
  const int type = opt_[2]->isChecked() ? 2 : opt_[1]->isChecked() ? 1 : 0;
  SQLDMO::Backup b;
  b.Database = cbo_->currentText();
  b.BackupSetName = tDati_[0]->text();
  b.BackupSetDescription = tDati_[1]->text();
  b.MediaName = tDati_[2]->text();
  b.Files = destinationFiles();
  b.Initialize = !chk_[0]->isChecked();
  b.SkipTapeHeader = !chk_[2]->isChecked();
  if (chk_[3]->isChecked()) {
    if (opt_[5]->isChecked()) {
      if (bMask::IsValidDateText(tDati_[4]->text(), 10))
        b.ExpirationDate = QDate::fromString(tDati_[4]->text(), QStringLiteral("dd/MM/yyyy")).toString(QStringLiteral("yyyy/MM/dd"));
    } else {
      b.RetainDays = days_->value();
    }
  }
  b.Action = action();
  if (b.Action == SQLDMO::Backup::ActionLog)
    b.TruncateLog = chk_[4]->isChecked() ? SQLDMO::Backup::TruncateLogTruncate : SQLDMO::Backup::TruncateLogNoTruncate;
  const QString header = admin::ScriptHeader({
      {QString(), QStringLiteral("Backup Database: ") + b.Database},
      {GetText(200), b.BackupSetName},
      {GetText(360), b.BackupSetDescription},
      {GetText(371), b.MediaName},
      {GetText(360), b.MediaDescription},
      {GetText(170), TypeCaption(type)},
  });
  return header + admin::BreakAtCommas(b.GenerateSQL().text());
}

void fBckMain::ScheduleBackup() {
  const auto &editor = host::CommandWindows::get().scheduleEditor;
  if (!editor || !cmd_[7]->isEnabled() || !validate())
    return;
  QString script;
  {
    mainMod::WaitCursor wait;
    script = BackupScript();
  }
  host::ScheduleSpec spec;
  if (!editor(this, spec))
    return;
  const QString db = cbo_->currentText();
  const QString jobName = QStringLiteral("BackUp DB ['") + db + QStringLiteral("'] - #") +
                          mainMod::DateText(QDateTime::currentDateTime()) + QLatin1Char('#');
  const QString stepName = QStringLiteral("BackUp DB ['") + db + QStringLiteral("']");
  QString failure;
  qint32 number = 0;
  {
    mainMod::WaitCursor wait;
    SQLDMO::SQLServer &server = *mainMod::gSQLServer;
    // The job, its step and its schedule are made together or not at all.
    const tds::Sql batch =
        "DECLARE @id uniqueidentifier\nEXEC msdb.dbo.sp_add_job @job_name = "_sql + tds::quoteLiteral(jobName) +
        ", @owner_login_name = "_sql + tds::quoteLiteral(server.TrueLogin()) + ", @description = "_sql +
        tds::quoteLiteral(stepName) + ", @enabled = 1, @start_step_id = 1, @job_id = @id OUTPUT\n"
        "EXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
        "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_id = 1, @step_name = "_sql + tds::quoteLiteral(stepName) +
        ", @subsystem = N'TSQL', @command = "_sql + tds::quoteLiteral(script) + ", @database_name = "_sql +
        tds::quoteLiteral(db) + ", @on_success_action = 1, @on_fail_action = 2\n"
        "EXEC msdb.dbo.sp_add_jobschedule @job_id = @id, @name = "_sql + tds::quoteLiteral(spec.name) +
        ", @enabled = "_sql + tds::Sql::number(spec.enabled ? 1 : 0) + ", @freq_type = "_sql +
        tds::Sql::number(spec.frequencyType) + ", @freq_interval = "_sql + tds::Sql::number(spec.frequencyInterval) +
        ", @freq_subday_type = "_sql + tds::Sql::number(spec.frequencySubDay ? spec.frequencySubDay : 1) +
        ", @freq_subday_interval = "_sql + tds::Sql::number(spec.frequencySubDayInterval) +
        ", @freq_relative_interval = "_sql + tds::Sql::number(spec.frequencyRelativeInterval) +
        ", @freq_recurrence_factor = "_sql + tds::Sql::number(spec.frequencyRecurrenceFactor) +
        ", @active_start_date = "_sql + tds::Sql::number(spec.activeStartDate) + ", @active_end_date = "_sql +
        tds::Sql::number(spec.activeEndDate) + ", @active_start_time = "_sql +
        tds::Sql::number(spec.activeStartTimeOfDay) + ", @active_end_time = "_sql +
        tds::Sql::number(spec.activeEndTimeOfDay);
    try {
      server.ExecuteImmediate("BEGIN TRANSACTION"_sql);
      server.ExecuteImmediate(batch);
      server.ExecuteImmediate("COMMIT TRANSACTION"_sql);
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      failure = e.Description();
      try {
        server.ExecuteImmediate("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"_sql);
      } catch (const SQLDMO::Error &) {
      }
    }
  }
  if (!failure.isEmpty()) {
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + failure);
    return;
  }
  mainMod::ShowInfo(this, mainMod::ReplaceTokens(GetText(389), {QStringLiteral("#1%#"), QStringLiteral("#2%#"), QStringLiteral("#3%#")},
                                                 {GetText(2811), db, jobName}));
}

void fBckMain::ShowScript() {
  if (validate())
    admin::ShowScriptWindow(this, fResult::BackupScript, [this] { return BackupScript(); });
}
