#include "fChoseBK.h"

#include "BackupShared.h"
#include "SQLServer.h"
#include "bSvrIni.h"
#include "fBr4Fold.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using mainMod::GetText;

fChoseBK::fChoseBK(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fChoseBK"));
  setWindowTitle(GetText(375));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  opt_[0] = new QRadioButton(GetText(350), this);
  opt_[1] = new QRadioButton(GetText(1955), this);
  opt_[0]->setObjectName(QStringLiteral("opt0"));
  opt_[1]->setObjectName(QStringLiteral("opt1"));
  tBck_ = new QLineEdit(this);
  tBck_->setObjectName(QStringLiteral("tBck"));
  tBck_->setReadOnly(true);
  tBck_->setMinimumWidth(360);
  browse_ = new QPushButton(QStringLiteral(".."), this);
  browse_->setObjectName(QStringLiteral("cmd3"));
  browse_->setFixedWidth(32);
  chkLockEdit_ = new QCheckBox(GetText(376), this);
  chkLockEdit_->setObjectName(QStringLiteral("chkLockEdit"));
  cbo_ = new QComboBox(this);
  cbo_->setObjectName(QStringLiteral("cbo"));
  auto *grid = new QGridLayout;
  grid->addWidget(opt_[0], 0, 0, 1, 2);
  grid->addWidget(tBck_, 1, 0);
  grid->addWidget(browse_, 1, 1);
  grid->addWidget(chkLockEdit_, 2, 0, 1, 2);
  grid->addWidget(opt_[1], 3, 0, 1, 2);
  grid->addWidget(cbo_, 4, 0, 1, 2);
  auto *buttons = new QDialogButtonBox(this);
  auto *cancel = buttons->addButton(GetText(1), QDialogButtonBox::RejectRole);
  auto *ok = buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
  cancel->setObjectName(QStringLiteral("cmd0"));
  ok->setObjectName(QStringLiteral("cmd1"));
  // Enter in the path box confirms; it never opens the file browser.
  browse_->setAutoDefault(false);
  ok->setDefault(true);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  setFixedSize(sizeHint());

  connect(opt_[0], &QRadioButton::toggled, this, [this](bool on) { if (on) optionChosen(0); });
  connect(opt_[1], &QRadioButton::toggled, this, [this](bool on) { if (on) optionChosen(1); });
  connect(chkLockEdit_, &QCheckBox::toggled, this, [this](bool on) { tBck_->setReadOnly(!on); });
  connect(browse_, &QPushButton::clicked, this, &fChoseBK::Browse);
  connect(cancel, &QPushButton::clicked, this, [this] {
    confirm_ = false;
    reject();
  });
  connect(ok, &QPushButton::clicked, this, &fChoseBK::Ok);
  opt_[1]->setChecked(true);
  mainMod::CenterForm(this);
}

QString fChoseBK::UserBackupFolder() { return admin::ServerFolder(int(ServerSettingId::UserBck)); }

void fChoseBK::InitDevice() {
  cbo_->clear();
  if (mainMod::gSQLServer) {
    try {
      for (const auto &d : mainMod::gSQLServer->BackupDevices())
        cbo_->addItem(d->Name());
    } catch (const SQLDMO::Error &) {
    }
  }
  cbo_->setCurrentIndex(-1);
  tBck_->setText(UserBackupFolder());
  optionChosen(opt_[0]->isChecked() ? 0 : 1);
}

void fChoseBK::optionChosen(int i) {
  tBck_->setEnabled(i == 0);
  browse_->setEnabled(i == 0);
  chkLockEdit_->setEnabled(i == 0);
  cbo_->setEnabled(i == 1);
}

bool fChoseBK::DeviceType() const { return opt_[0]->isChecked(); }

QString fChoseBK::DeviceName() const { return DeviceType() ? tBck_->text().trimmed() : cbo_->currentText(); }

void fChoseBK::Browse() {
  onServer_ = false;
  const QString start = tBck_->text();
  // Backup files live on the server host: its browser shows them.
  fBr4Fold browser(this);
  browser.setFileMustExist(!IsBackupOp);
  browser.Init(1, GetText(377), start);
  qint32 number = 0;
  QString message, chosen;
  if (browser.ErrLoadingInit()) {
    browser.GetError(number, message);
  } else {
    browser.exec();
    if (!browser.Cancelled())
      chosen = browser.FullPath();
  }
  if (number != 0) {
    mainMod::Beep();
    mainMod::ShowError(this, number, message);
    return;
  }
  tBck_->setText(chosen.isEmpty() ? UserBackupFolder() : chosen);
}

void fChoseBK::Ok() {
  confirm_ = false;
  if (opt_[0]->isChecked()) {
    const QString path = tBck_->text().trimmed();
    tBck_->setText(path);
    if (!path.isEmpty()) {
      if (MustExist) {
        // A path on the server host: the server tells whether it exists.
        confirm_ = true;
      } else if (!path.endsWith(QLatin1Char('\\')) && path.contains(QLatin1Char('\\'))) {
        confirm_ = true;
      }
      onServer_ = confirm_ && admin::FilesAreOnServerHost();
    }
  } else {
    confirm_ = cbo_->currentIndex() >= 0;
  }
  hide();
  done(confirm_ ? QDialog::Accepted : QDialog::Rejected);
}
