// The connect dialog against a running septima-server: logging in with the
// right and the wrong password, the saved password, and auto-start.

#include "ServerFixture.h"

#include "CellEditor.h"
#include "GuiWait.h"
#include "PrivateProfile.h"
#include "bSvrIni.h"
#include "cCrypt.h"
#include "cServer.h"
#include "fConnect.h"
#include "gServer.h"
#include "mainMod.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTableWidget>

#include <csignal>

namespace {

struct ConnectDialogTag {};

class ConnectDialog : public e2e::ServerSuite<ConnectDialogTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    QDir(mainMod::ProgramFolder()).removeRecursively();
    PrivateProfile::clearCache();
    mainMod::gCurServer.clear();
    mainMod::gSQLServer.reset();
  }
  void TearDown() override {
    if (mainMod::gSQLServer) {
      try {
        mainMod::gSQLServer->DisConnect();
      } catch (...) {
      }
      mainMod::gSQLServer.reset();
    }
  }
  static void registerEntry(const QString &name, const QString &sqlName, const QString &user, bool autoStart,
                            int timeOut = 30) {
    bSvrIni::WriteServerSetting(name, ServerSettingId::PublicName, name);
    bSvrIni::WriteServerSetting(name, ServerSettingId::SqlName, sqlName);
    bSvrIni::WriteServerSetting(name, ServerSettingId::UserName, user);
    bSvrIni::WriteServerSetting(name, ServerSettingId::AutoStart, autoStart ? "1" : "0");
    bSvrIni::WriteServerSetting(name, ServerSettingId::TimeOut, QString::number(timeOut));
  }
  static void setPassword(fConnect &d, const QString &password) {
    d.PropertyGrid()->setCurrentCell(int(ServerPropertyRow::Password) - 1, 2);
    d.StartCellEdit(0);
    QLineEdit *box = d.Editor()->TextBox();
    ASSERT_TRUE(box->isVisible());
    box->setText(password);
    d.CommitCellEdit();
  }
  // Connects; returns the title and text of the error box it answered, or "".
  static QString connect(fConnect &d) {
    gui::ModalAnswer box(gui::pressing(QMessageBox::Ok), &d);
    d.ConnectServer();
    return box.answered() ? box.title() + ": " + box.text() : QString();
  }
};

TEST_F(ConnectDialog, ConnectsWithTheRightPasswordOnlyAndKeepsItProtected) {
  // A server of this test whose sa has a password.
  e2e::Server secured({.env = {{"SEPTIMA_SA_PASSWORD", "Right pw1"}}});
  ASSERT_TRUE(secured.start()) << secured.error();
  registerEntry("T", secured.name(), "sa", false, 20);
  fConnect d;
  d.show();
  setPassword(d, "wrong pw");
  const QString failure = connect(d);
  EXPECT_TRUE(failure.startsWith("Login error: 18456 - ")) << failure.toStdString();
  EXPECT_TRUE(failure.contains("Login failed", Qt::CaseInsensitive)) << failure.toStdString();
  EXPECT_EQ(mainMod::gSQLServer, nullptr);
  EXPECT_FALSE(d.ChangedConn());
  EXPECT_TRUE(d.isVisible());

  setPassword(d, "Right pw1");
  d.PropertyGrid()->setCurrentCell(int(ServerPropertyRow::SavePassword) - 1, 2);
  d.StartCellEdit(32);
  EXPECT_EQ(connect(d), "");
  EXPECT_TRUE(d.ChangedConn());
  EXPECT_FALSE(d.isVisible());
  ASSERT_NE(mainMod::gSQLServer, nullptr);
  EXPECT_EQ(mainMod::gSQLServer->TrueLogin().toLower(), "sa");
  EXPECT_EQ(mainMod::gSQLServer->ApplicationName, mainMod::ExeBaseName());
  EXPECT_EQ(d.CurServer(), "T");

  // The file holds the password protected, and it reads back.
  const QString stored = bSvrIni::ReadServerSetting("T", ServerSettingId::Password);
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains("Right"));
  EXPECT_EQ(cCrypt().Decrypt(stored, cCrypt::InstallationPassPhrase(), true), "Right pw1");
  PrivateProfile::clearCache();
  fConnect again;
  EXPECT_EQ(again.Server(1).Password(), "Right pw1");
}

TEST_F(ConnectDialog, AutoStartAcceptsAServerThatAlreadyRuns) {
  registerEntry("Running", server().name(), "sa", true);
  fConnect d;
  EXPECT_EQ(connect(d), "");
  ASSERT_NE(mainMod::gSQLServer, nullptr);
  EXPECT_EQ(mainMod::gSQLServer->VersionMajor(), 7);
  EXPECT_TRUE(d.ChangedConn());
}

TEST_F(ConnectDialog, TrustedLoginToTheLocalServer) {
  registerEntry("Trusted", server().name(), "", false);
  bSvrIni::WriteServerSetting("Trusted", ServerSettingId::Trusted, "1");
  fConnect d;
  EXPECT_EQ(d.Server(1).User(), "");
  const QString failure = connect(d);
  EXPECT_EQ(failure, "");
  ASSERT_NE(mainMod::gSQLServer, nullptr);
  EXPECT_TRUE(mainMod::gSQLServer->LoginSecure);
  // The login is this computer's account, HOST\user.
  EXPECT_TRUE(mainMod::gSQLServer->TrueLogin().contains('\\')) << mainMod::gSQLServer->TrueLogin().toStdString();
}

// The processes whose command line names the folder and the port.
QList<int> serverProcesses(const QString &dataFolder, int port) {
  QList<int> out;
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const int pid = entry.toInt(&ok);
    if (!ok)
      continue;
    QFile f("/proc/" + entry + "/cmdline");
    if (!f.open(QIODevice::ReadOnly))
      continue;
    const QList<QByteArray> args = f.readAll().split('\0');
    if (args.contains(dataFolder.toLocal8Bit()) && args.contains(QByteArray::number(port)))
      out << pid;
  }
  return out;
}

TEST_F(ConnectDialog, AutoStartStartsAStoppedLocalServer) {
  const int port = septima::test::unusedLoopbackPort();
  ASSERT_FALSE(septima::test::loopbackPortAnswers(port));
  registerEntry("Local", QStringLiteral("localhost,%1").arg(port), "sa", true, 120);
  fConnect d;
  const QString failure = connect(d);
  const QString data = SQLDMO::SQLServer::localServerDataFolder();
  const QList<int> started = serverProcesses(data, port);
  EXPECT_EQ(failure, "");
  ASSERT_NE(mainMod::gSQLServer, nullptr);
  EXPECT_EQ(mainMod::gSQLServer->VersionMajor(), 7);
  EXPECT_TRUE(QDir(data).exists());
  EXPECT_EQ(started.size(), 1);
  mainMod::gSQLServer->DisConnect();
  mainMod::gSQLServer.reset();
  // Stop the server this test started.
  for (int pid : started)
    ::kill(pid, SIGTERM);
  for (int i = 0; i < 100 && septima::test::loopbackPortAnswers(port); ++i)
    QThread::msleep(100);
  EXPECT_FALSE(septima::test::loopbackPortAnswers(port));
}

} // namespace
