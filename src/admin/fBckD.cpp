/*
 * Shows one backup device, either a new one to be defined or an existing one with its name locked.
 * While isNew_ holds, the file box follows the name typed and Ok goes to CreateDevice; LoadDevice
 * clears the flag and turns the same window into the property view. CreateDevice ends in
 * LoadDevice, so a new device is read back from the server and its contents can be opened at once.
 * The contents are shown by fBckCont, which has to read the device before it is run.
 */
#include "fBckD.h"

#include "DmoError.h"
#include "DmoSecurity.h"
#include "SQLServer.h"
#include "fBckCont.h"
#include "fBr4Fold.h"
#include "fChoseBK.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using mainMod::GetText;

fBckD::fBckD(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fBckD"));
  setWindowTitle(QStringLiteral("BackUp Device Property"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  tBck_ = new QLineEdit(this);
  tBck_->setObjectName(QStringLiteral("tBck"));
  tBck_->setMaxLength(128);
  txtPhisLoc_ = new QLineEdit(this);
  txtPhisLoc_->setObjectName(QStringLiteral("txtPhisLoc"));
  txtPhisLoc_->setReadOnly(true);
  txtPhisLoc_->setMinimumWidth(380);
  // Gives the read-only box the window's background colour; LoadDevice reuses this palette for the
  // name box.
  QPalette greyed = txtPhisLoc_->palette();
  greyed.setColor(QPalette::Base, greyed.color(QPalette::Window));
  txtPhisLoc_->setPalette(greyed);
  auto button = [&](int i, const QString &text) {
    cmd_[i] = new QPushButton(text, this);
    cmd_[i]->setObjectName(QStringLiteral("cmd%1").arg(i));
    return cmd_[i];
  };
  button(3, QStringLiteral(".."))->setFixedWidth(32);
  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(txtPhisLoc_, 1);
  fileRow->addWidget(cmd_[3]);
  auto *form = new QFormLayout;
  form->addRow(GetText(200), tBck_);
  form->addRow(GetText(184), fileRow);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(button(2, GetText(201)));
  bottom->addStretch(1);
  bottom->addWidget(button(1, QStringLiteral("&Ok")));
  bottom->addWidget(button(0, GetText(997)));
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(bottom);
  // Taken once both rows are in the layout, since the size hint depends on them.
  setFixedSize(sizeHint());

  // Enter in the name box is Ok, never the file browser.
  for (QPushButton *b : {cmd_[0], cmd_[2], cmd_[3]})
    b->setAutoDefault(false);
  cmd_[1]->setDefault(true);
  folder_ = fChoseBK::UserBackupFolder();
  txtPhisLoc_->setText(folder_);
  cmd_[2]->setEnabled(false);
  connect(tBck_, &QLineEdit::textChanged, this, [this](const QString &name) {
    if (isNew_)
      txtPhisLoc_->setText(folder_ + name.trimmed());
  });
  connect(cmd_[0], &QPushButton::clicked, this, &QDialog::reject);
  // For a new device Ok creates it and leaves the window open, now as its property view, and a
  // second Ok closes it. After an error the input stays for correction.
  connect(cmd_[1], &QPushButton::clicked, this, [this] {
    if (!isNew_)
      accept();
    else
      CreateDevice();
  });
  connect(cmd_[2], &QPushButton::clicked, this, &fBckD::ShowContents);
  connect(cmd_[3], &QPushButton::clicked, this, &fBckD::Browse);
  mainMod::CenterForm(this);
}

fBckD::~fBckD() = default;

// When the device cannot be found the error is shown and the window keeps its present mode.
void fBckD::LoadDevice(const QString &sVal) {
  try {
    device_ = mainMod::gSQLServer->BackupDevices().Item(sVal);
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowError(this, e.Number(), e.Description());
    return;
  }
  // Cleared before the name is set, so the textChanged handler leaves the file box alone; the
  // device's own location goes in last.
  isNew_ = false;
  cmd_[2]->setEnabled(true);
  cmd_[3]->hide();
  tBck_->setText(device_->Name());
  tBck_->setReadOnly(true);
  // Greyed as the file box: a device keeps its name.
  tBck_->setPalette(txtPhisLoc_->palette());
  txtPhisLoc_->setText(device_->PhysicalLocation());
}

// Adds the extension to a plain name: Sales becomes Sales.Bak, while Sales.dat stays as it is.
QString fBckD::DeviceFileName(const QString &file) {
  const int dot = file.indexOf(QLatin1Char('.'));
  if (dot < 0 || dot == file.size() - 1)
    return file + QStringLiteral(".Bak");
  return file;
}

// True means the server accepted the device. The file is checked before the name, so with both
// empty the message is about the file.
bool fBckD::CreateDevice() {
  const QString name = tBck_->text().trimmed();
  const QString file = txtPhisLoc_->text().trimmed();
  constexpr qint32 kInvalid = qint32(0x80040201);
  if (file.isEmpty()) {
    mainMod::ShowError(this, kInvalid, GetText(1410));
    return false;
  }
  if (name.isEmpty()) {
    mainMod::ShowError(this, kInvalid, GetText(1989));
    return false;
  }
  auto device = std::make_shared<SQLDMO::BackupDevice>();
  device->SetName(name);
  device->SetPhysicalLocation(DeviceFileName(file));
  device->SetType(2);
  try {
    mainMod::gSQLServer->BackupDevices().Add(device);
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowError(this, e.Number(), e.Description());
    return false;
  }
  // Reads the device back, so the box shows the location the server holds, and switches the window
  // out of its new-device mode.
  LoadDevice(name);
  return true;
}

void fBckD::Browse() {
  fBr4Fold browser(this);
  browser.Init(2, GetText(914) + QStringLiteral(" BackUp"), folder_, QString(),
               {{QStringLiteral("*.Bak"), QStringLiteral("Back File (*.Bak)")},
                {QStringLiteral("*.Bck"), QStringLiteral("Bck File (*.Bck)")},
                {QStringLiteral("*.*"), GetText(101)}});
  if (browser.ErrLoadingInit()) {
    qint32 number = 0;
    QString message;
    browser.GetError(number, message);
    if (mainMod::gSQLServer) {
      try {
        folder_ = mainMod::gSQLServer->Registry().SQLDataRoot();
      } catch (const SQLDMO::Error &) {
      }
    }
    if (number != 0)
      mainMod::ShowError(this, number, message);
    return;
  }
  browser.exec();
  // Cancelling leaves the file box untouched.
  if (browser.Cancelled())
    return;
  QString path = browser.FullPath();
  // D:\Bak\Sales becomes D:\Bak\Sales.bak, so DeviceFileName finds an extension and adds no second
  // one.
  if (!path.isEmpty() && !path.contains(QLatin1Char('.')))
    path += QStringLiteral(".bak");
  txtPhisLoc_->setText(path);
}

void fBckD::ShowContents() {
  QString location;
  // Looks the device up on the server first. A failed lookup and an empty location end the same
  // way, in the information box, and no read is started.
  try {
    location = mainMod::gSQLServer->BackupDevices().Item(tBck_->text().trimmed())->PhysicalLocation();
  } catch (const SQLDMO::Error &) {
  }
  if (location.isEmpty()) {
    mainMod::ShowInfo(this, GetText(379));
    return;
  }
  fBckCont contents(this);
  contents.LoadData(tBck_->text().trimmed());
  QString message;
  if (const qint32 number = contents.ErrReadingDevice(message)) {
    // A cancelled read is not reported, because it comes from closing the window that waited for
    // it. After any error the contents window is not opened.
    if (number != SQLDMO::kErrCancelled)
      mainMod::ShowError(this, number, message);
    return;
  }
  contents.exec();
}
