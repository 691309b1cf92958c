#pragma once
// The splash window shown at start, which doubles as the about box.

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QFrame;
class QTimer;

class AbSplash : public QDialog {
  Q_OBJECT
public:
  // The shared instance; made (and loaded) when missing.
  static AbSplash *Instance();
  // The shared instance when it exists, else null.
  static AbSplash *Existing();

  // Shows the splash modeless over frmParent, for MinDisplay milliseconds
  // (0: until SplashOff or the end of the program).
  static void SplashOn(QWidget *frmParent, int MinDisplay = 0);
  // As above; the owner is made by makeParent after the splash has loaded.
  static void SplashOn(const std::function<QWidget *()> &makeParent, int MinDisplay = 0);
  static void SplashOff();
  // The about box, modal, owned by frmParent. The two texts are not used.
  static void About(QWidget *frmParent, const QString &lUserName = QString(),
                    const QString &lUserInfo = QString());

  // The maker's contact address and web page.
  static QString ContactAddress();
  static QString WebPage();

  // True while the title bar is removed (splash form).
  bool TitleRemoved() const { return m_titleRemoved; }
  int FullHeight() const { return m_fullHeight; }
  QTimer *Timer1() const { return m_timer; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void reject() override { Unload(); }
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  explicit AbSplash(QWidget *parent = nullptr);
  void Form_Load();
  void prepareSplash(QWidget *frmParent, int MinDisplay);
  void Unload();
  void cmdSysInfo_Click();

  QLabel *m_imgIcon = nullptr;
  QLabel *m_lblTitle = nullptr;
  QLabel *m_lblVersion = nullptr;
  QLabel *m_lblCompanyName = nullptr;
  QLabel *m_lblCopyright = nullptr;
  QLabel *m_lblTrademark = nullptr;
  QLabel *m_lblFileDescription = nullptr;
  QLabel *m_lblMisc = nullptr;
  QLabel *m_lblUserName = nullptr;
  QLabel *m_lblUserInfo = nullptr;
  QFrame *m_linDivide[2] = {nullptr, nullptr};
  QLabel *m_lblContact[2] = {nullptr, nullptr};
  QPushButton *m_cmdOK = nullptr;
  QPushButton *m_cmdSysInfo = nullptr;
  QTimer *m_timer = nullptr;
  int m_fullHeight = 0;
  bool m_titleRemoved = false;
};
