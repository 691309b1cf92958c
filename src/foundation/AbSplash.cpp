#include "AbSplash.h"

#include "cLang.h"
#include "mainMod.h"
#include "mainModStart.h"
#include "mainModUtil.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace {

QPointer<AbSplash> gSplash;

// Pixel positions of the two divider lines (1440 and 3000 twips).
constexpr int kDivide0 = 96;
constexpr int kDivide1 = 200;
constexpr int kWidth = 500;
constexpr int kFullHeight = 292;

// What the program's version information says.
const char *const kCompany = "The Septima developers";
const char *const kCopyright = "Copyright (c) 2026 The Septima developers";
const char *const kTrademarks = "none";
const char *const kDescription = "Administration console for SQL Server 7.0 and MSDE 1.0";

// The account's full name (first field of the comment), else its login name.
QString registeredOwner() {
  struct passwd pw{};
  struct passwd *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) != 0 || !found)
    return QString();
  QString name = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(u',', 0, 0).trimmed();
  if (name.isEmpty())
    name = QString::fromLocal8Bit(found->pw_name ? found->pw_name : "");
  return name;
}

QLabel *label(QWidget *parent, const char *name, const QRect &rect) {
  auto *l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(rect);
  return l;
}

} // namespace

AbSplash *AbSplash::Existing() { return gSplash; }

AbSplash *AbSplash::Instance() {
  if (!gSplash) {
    gSplash = new AbSplash();
    gSplash->Form_Load();
  }
  return gSplash;
}

QString AbSplash::ContactAddress() { return QStringLiteral("septima@example.org"); }
QString AbSplash::WebPage() { return QStringLiteral("https://example.org/septima"); }

AbSplash::AbSplash(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AbSplash"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  m_imgIcon = label(this, "imgIcon", QRect(16, 16, 64, 64));
  m_imgIcon->setScaledContents(true);
  m_lblTitle = label(this, "lblTitle", QRect(96, 10, kWidth - 106, 34));
  QFont big = m_lblTitle->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  m_lblTitle->setFont(big);
  m_lblVersion = label(this, "lblVersion", QRect(96, 46, kWidth - 106, 20));
  m_lblCompanyName = label(this, "lblCompanyName", QRect(96, 68, kWidth - 106, 20));

  for (int i = 0; i < 2; ++i) {
    m_linDivide[i] = new QFrame(this);
    m_linDivide[i]->setObjectName(QStringLiteral("linDivide(%1)").arg(i));
    m_linDivide[i]->setFrameShape(QFrame::HLine);
    m_linDivide[i]->setFrameShadow(QFrame::Sunken);
    m_linDivide[i]->setGeometry(8, i == 0 ? kDivide0 : kDivide1, kWidth - 16, 2);
  }

  m_lblCopyright = label(this, "lblCopyright", QRect(16, 104, kWidth - 32, 18));
  m_lblTrademark = label(this, "lblTrademark", QRect(16, 122, kWidth - 32, 18));
  m_lblFileDescription = label(this, "lblFileDescription", QRect(16, 140, kWidth - 32, 18));
  m_lblMisc = label(this, "lblMisc(0)", QRect(16, 162, 130, 18));
  m_lblMisc->setText(QStringLiteral("User Information:"));
  m_lblUserName = label(this, "lblUserName", QRect(150, 162, kWidth - 166, 18));
  m_lblUserInfo = label(this, "lblUserInfo", QRect(150, 180, kWidth - 166, 18));

  for (int i = 0; i < 2; ++i) {
    m_lblContact[i] = label(this, i == 0 ? "lblContact(0)" : "lblContact(1)", QRect(16, 212 + i * 22, 300, 20));
    QFont f = m_lblContact[i]->font();
    f.setUnderline(true);
    m_lblContact[i]->setFont(f);
    m_lblContact[i]->setStyleSheet(QStringLiteral("color: blue;"));
    m_lblContact[i]->setCursor(Qt::PointingHandCursor);
    m_lblContact[i]->installEventFilter(this);
  }

  m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setGeometry(kWidth - 136, 210, 120, 28);
  m_cmdOK->setDefault(true);
  m_cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
  m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
  m_cmdSysInfo->setGeometry(kWidth - 136, 248, 120, 28);
  connect(m_cmdOK, &QPushButton::clicked, this, [this] { Unload(); });
  connect(m_cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });

  m_timer = new QTimer(this);
  m_timer->setObjectName(QStringLiteral("Timer1"));
  m_timer->setSingleShot(true);
  connect(m_timer, &QTimer::timeout, this, [this] {
    m_timer->stop();
    Unload();
  });

  setFixedSize(kWidth, kFullHeight);
}

void AbSplash::Form_Load() {
  const QString title = QCoreApplication::applicationName().isEmpty() ? mainMod::ExeBaseName()
                                                                       : QCoreApplication::applicationName();
  setWindowTitle(QStringLiteral("Project Information about ") + title);
  m_lblTitle->setText(title);
  m_lblCompanyName->setText(QStringLiteral("A product of ") + QString::fromLatin1(kCompany) + u' ' + ContactAddress());
  m_lblVersion->setText(QStringLiteral("Version ") + mainMod::VersionText());
  m_lblCopyright->setText(QStringLiteral("CopyRights :") + QString::fromLatin1(kCopyright));
  m_lblTrademark->setText(QStringLiteral("Trademarks :") + QString::fromLatin1(kTrademarks));
  m_lblFileDescription->setText(QStringLiteral("Descriptions :") + QString::fromLatin1(kDescription));
  const QString owner = registeredOwner();
  m_lblUserName->setText(owner.isEmpty() ? QStringLiteral("USER INFORMATION NOT AVAILABLE") : owner);
  m_lblUserInfo->clear();
  m_fullHeight = kFullHeight;
  // Both built-in language files exist from the first start on.
  cLang lang;
  lang.WriteRes2Ini(true);
  lang.WriteRes2Ini(false);
}

void AbSplash::SplashOn(const std::function<QWidget *()> &makeParent, int MinDisplay) {
  if (gSplash && gSplash->isVisible())
    return;
  AbSplash *splash = Instance();   // loads: language files first
  QWidget *parent = makeParent();  // then the main window loads completely
  if (gSplash == splash)
    splash->prepareSplash(parent, MinDisplay);
}

void AbSplash::SplashOn(QWidget *frmParent, int MinDisplay) {
  SplashOn([frmParent] { return frmParent; }, MinDisplay);
}

void AbSplash::prepareSplash(QWidget *frmParent, int MinDisplay) {
  if (frmParent)
    m_imgIcon->setPixmap(frmParent->windowIcon().pixmap(64, 64));
  m_cmdOK->setEnabled(false);
  m_cmdSysInfo->setEnabled(false);
  if (MinDisplay > 0) {
    m_timer->setInterval(MinDisplay);
    m_timer->start();
  }
  // Without its title bar, and only the part above the second divider.
  setParent(frmParent, Qt::Dialog | Qt::FramelessWindowHint);
  m_titleRemoved = true;
  setFixedSize(kWidth, kDivide1);
  mainMod::CenterForm(this);
  setModal(false);
  show();
  raise();
  repaint();
}

void AbSplash::SplashOff() {
  AbSplash *splash = gSplash;
  if (!splash)
    return;
  if (splash->m_timer->isActive()) {
    // Its minimum time first: the timer unloads it, or something else does.
    QEventLoop wait;
    connect(splash->m_timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(splash, &QObject::destroyed, &wait, &QEventLoop::quit);
    wait.exec();
  }
  if (gSplash)
    gSplash->Unload();
}

void AbSplash::About(QWidget *frmParent, const QString &, const QString &) {
  AbSplash *box = Instance();
  if (frmParent)
    box->m_imgIcon->setPixmap(frmParent->windowIcon().pixmap(64, 64));
  box->m_timer->stop();
  box->m_cmdOK->setEnabled(true);
  box->m_cmdSysInfo->setEnabled(true);
  box->setParent(frmParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint);
  box->m_titleRemoved = false;
  box->setFixedSize(kWidth, box->m_fullHeight);
  box->m_lblContact[0]->setText(ContactAddress());
  box->m_lblContact[0]->setToolTip(mainMod::GetText(710));
  box->m_lblContact[1]->setText(WebPage());
  box->m_lblContact[1]->setToolTip(mainMod::GetText(711));
  mainMod::CenterForm(box);
  box->exec();
}

void AbSplash::Unload() {
  hide();
  close(); // deletes the shared instance
}

void AbSplash::closeEvent(QCloseEvent *event) { QDialog::closeEvent(event); }

void AbSplash::keyPressEvent(QKeyEvent *event) {
  // OK is the cancel button too, but not while the splash is shown.
  if (event->key() == Qt::Key_Escape && !m_cmdOK->isEnabled()) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool AbSplash::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == m_lblContact[0]) {
      QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + m_lblContact[0]->text()));
      return true;
    }
    if (watched == m_lblContact[1]) {
      QDesktopServices::openUrl(QUrl(m_lblContact[1]->text()));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AbSplash::cmdSysInfo_Click() {
  // There is no system information program to start on this platform.
  mainMod::ShowInfo(this, mainMod::GetText(1999));
}
