#pragma once
// Creates a disk backup device on the server (its name and its file on the
// server host), or shows an existing one and the sets it holds.

#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;

namespace SQLDMO {
class BackupDevice;
}

class fBckD : public QDialog {
  Q_OBJECT
public:
  explicit fBckD(QWidget *parent = nullptr);
  ~fBckD() override;

  // Shows the existing device sVal instead of a new one.
  void LoadDevice(const QString &sVal);
  bool IsNew() const { return isNew_; }

  // Creates the device; false (and an error box) when it was not made.
  bool CreateDevice();
  void Browse();
  void ShowContents();

  QLineEdit *NameBox() const { return tBck_; }
  QLineEdit *FileBox() const { return txtPhisLoc_; }
  QPushButton *Button(int i) const { return cmd_[i]; }
  // The file as it is stored: ".Bak" added when it has no extension.
  static QString DeviceFileName(const QString &file);

private:
  QString folder_;
  bool isNew_ = true;
  std::shared_ptr<SQLDMO::BackupDevice> device_;
  QLineEdit *tBck_ = nullptr;
  QLineEdit *txtPhisLoc_ = nullptr;
  QPushButton *cmd_[4] = {};
};
