#pragma once
// Where a backup goes or a restore comes from: a file on the server host,
// typed or browsed, or one of the server's backup devices.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class fChoseBK : public QDialog {
  Q_OBJECT
public:
  explicit fChoseBK(QWidget *parent = nullptr);

  bool IsOnServerFileSystem() const { return onServer_; }
  bool IsBackupOp = false;
  // The file must exist (restore).
  bool MustExist = false;
  // Fills the device list and proposes the backup folder; call after MustExist.
  void InitDevice();
  bool Confirm() const { return confirm_; }
  // True for a file, false for a device.
  bool DeviceType() const;
  QString DeviceName() const;

  void Browse();
  void Ok();

  QRadioButton *FileOption() const { return opt_[0]; }
  QRadioButton *DeviceOption() const { return opt_[1]; }
  QLineEdit *PathBox() const { return tBck_; }
  QComboBox *DeviceList() const { return cbo_; }
  QCheckBox *AllowEditing() const { return chkLockEdit_; }

  // The registered server's backup folder, else the server's data root, with
  // a trailing "\".
  static QString UserBackupFolder();

private:
  void optionChosen(int i);

  QRadioButton *opt_[2] = {nullptr, nullptr};
  QLineEdit *tBck_ = nullptr;
  QPushButton *browse_ = nullptr;
  QCheckBox *chkLockEdit_ = nullptr;
  QComboBox *cbo_ = nullptr;
  bool confirm_ = false;
  bool onServer_ = false;
};
