// The explorer's connection life cycle against a running septima-server: the
// connection at start, the version check, disconnecting, a lost connection,
// the last database and the proposed attach folder. Each test runs in its own
// process with its own server on a free loopback port.

#include "GuiWait.h"
#include "INIbas.h"
#include "SilentListener.h"
#include "PrivateProfile.h"
#include "SQLServer.h"
#include "bSvrIni.h"
#include "fConnect.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using mainMod::GetText;

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

bool answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(quint16(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// One septima-server with a fresh data folder for the test that starts it.
class TestServer {
public:
  ~TestServer() { stop(); }
  // The build's server: beside the build root this test lives in.
  static QString executable() {
    const QString root = qEnvironmentVariable("SEPTIMA_BINARY_DIR");
    if (!root.isEmpty())
      return root + QStringLiteral("/server/septima-server");
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../server/septima-server"))
        .absolutePath();
  }
  bool start(const QStringList &extra = {}) {
    port = freePort();
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(executable(), QStringList{QStringLiteral("--data"), dir.path() + QStringLiteral("/data"),
                                             QStringLiteral("--port"), QString::number(port)} +
                                     extra);
    if (!process->waitForStarted(10000))
      return false;
    for (int i = 0; i < 1200 && !answers(port); ++i) {
      if (process->state() != QProcess::Running)
        return false;
      QThread::msleep(100);
    }
    return answers(port);
  }
  void stop() {
    if (!process)
      return;
    process->terminate();
    if (!process->waitForFinished(15000))
      process->kill();
    process->waitForFinished(5000);
    process.reset();
  }
  void kill() {
    if (!process)
      return;
    process->kill();
    process->waitForFinished(5000);
    process.reset();
  }
  QString name() const { return QStringLiteral("127.0.0.1,%1").arg(port); }

  QTemporaryDir dir;
  std::unique_ptr<QProcess> process;
  int port = 0;
};

using gui::waitFor;

// Runs `act` on the next modal window once it shows (`act` must close it).
using ModalWatch = gui::ModalAnswer;

// A modal window's title and text as the user reads them.
struct Seen {
  QString title;
  QString text;
  QString name;
  int count = 0;
};

// Reads the next modal window into `seen` and closes it.
std::function<void(QWidget *)> closer(Seen &seen) {
  return [&seen](QWidget *w) {
    ++seen.count;
    seen.title = w->windowTitle();
    seen.name = w->objectName();
    if (auto *box = qobject_cast<QMessageBox *>(w))
      seen.text = box->text();
    else if (auto *edit = w->findChild<QPlainTextEdit *>())
      seen.text = edit->toPlainText();
    if (auto *d = qobject_cast<QDialog *>(w))
      d->reject();
    else
      w->close();
  };
}

const QString kEntry = QStringLiteral("Test box");

class Connection : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QFileInfo(TestServer::executable()).isExecutable())
      GTEST_SKIP() << "septima-server has not been built";
    QDir(mainMod::ProgramFolder()).removeRecursively();
    QDir().mkpath(mainMod::ProgramFolder());
    PrivateProfile::clearCache();
    mainMod::gLanguage = QStringLiteral("English");
    mainMod::gCurServer.clear();
    mainMod::gSQLServer.reset();
    INIbas::WriteSetting(AppSettingId::ConnectWelcome, QStringLiteral("3"));
    INIbas::WriteSetting(AppSettingId::DefaultShowUserInfo, QStringLiteral("1"));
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

  void startServer(const QStringList &extra = {}) {
    ASSERT_TRUE(server.start(extra)) << "septima-server did not start";
    registerEntry(kEntry, server.name());
  }
  static void registerEntry(const QString &name, const QString &sqlName, const QString &timeOut = "30") {
    bSvrIni::WriteServerSetting(name, ServerSettingId::PublicName, name);
    bSvrIni::WriteServerSetting(name, ServerSettingId::SqlName, sqlName);
    bSvrIni::WriteServerSetting(name, ServerSettingId::UserName, QStringLiteral("sa"));
    bSvrIni::WriteServerSetting(name, ServerSettingId::TimeOut, timeOut);
  }
  static void autoConnectTo(const QString &entry, const QString &mode = QStringLiteral("2")) {
    INIbas::WriteSetting(AppSettingId::ConnectAutoReconnect, mode);
    INIbas::WriteSetting(AppSettingId::ConnectLastServerName, entry);
  }
  static QString panel(const frmMain &w, int i) { return w.StatusPanel(i)->text(); }
  static QString box(const frmMain &w, int i) {
    return w.findChild<QLineEdit *>(QStringLiteral("txtUserInfo(%1)").arg(i))->text();
  }
  static QTreeWidgetItem *databaseNode(const frmMain &w, const QString &name) {
    return w.FindNode(QStringLiteral("Database") + name);
  }
  // The first database that is not a system one.
  static QString demoDatabase() {
    for (const auto &d : mainMod::gSQLServer->Databases())
      if (!d->SystemObject())
        return d->Name();
    return QString();
  }

  TestServer server;
};

// ---------------------------------------------------------------- at start

TEST_F(Connection, SilentConnectionAtStartEndsConnected) {
  startServer();
  autoConnectTo(kEntry);
  // No time-out stored: the silent connection uses 30 seconds.
  bSvrIni::WriteServerSetting(kEntry, ServerSettingId::TimeOut, QStringLiteral("0"));
  frmMain w;
  w.Form_Load();

  ASSERT_TRUE(mainMod::gSQLServer) << panel(w, 1).toStdString();
  EXPECT_EQ(mainMod::gCurServer, kEntry);
  EXPECT_EQ(panel(w, 2), server.name());
  EXPECT_EQ(w.StatusPanel(2)->toolTip(), GetText(129));
  EXPECT_EQ(panel(w, 1), GetText(2999));
  EXPECT_EQ(mainMod::gSQLServer->LoginTimeout, 30);
  EXPECT_EQ(box(w, 0), GetText(130) + QStringLiteral(": [sa]"));
  EXPECT_TRUE(box(w, 1).startsWith(GetText(14) + QStringLiteral("-> "))) << box(w, 1).toStdString();
  EXPECT_TRUE(box(w, 1).contains(QStringLiteral("sysadmin"))) << box(w, 1).toStdString();
  EXPECT_TRUE(w.windowTitle().contains(GetText(1990))) << w.windowTitle().toStdString();

  // The tree shows the server under the root, with its databases.
  QTreeWidgetItem *serverNode = w.FindNode(QStringLiteral("Server"));
  ASSERT_NE(serverNode, nullptr);
  EXPECT_TRUE(serverNode->text(0).startsWith(server.name() + QStringLiteral(" (Windows ")));
  EXPECT_NE(databaseNode(w, demoDatabase()), nullptr);
  EXPECT_TRUE(w.MenuItem('F', 3)->isEnabled());
  EXPECT_TRUE(w.MenuItem('I', 0)->isEnabled());
}

TEST_F(Connection, StartSettingsThatDoNotConnect) {
  startServer();
  registerEntry(QStringLiteral("No instance"), QString());
  const struct {
    const char *mode;
    QString entry;
  } cases[] = {
      {"0", kEntry}, {"3", kEntry}, {"-1", kEntry}, {"abc", kEntry}, {"", kEntry},
      // An entry without an instance name does nothing, without a message.
      {"2", QStringLiteral("No instance")},
      {"1", QStringLiteral("No instance")},
      {"2", QStringLiteral("Not registered")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    autoConnectTo(c.entry, QString::fromLatin1(c.mode));
    frmMain w;
    Seen seen;
    ModalWatch watch(closer(seen));
    w.Form_Load();
    QCoreApplication::processEvents();
    EXPECT_FALSE(mainMod::gSQLServer);
    EXPECT_EQ(seen.count, 0) << seen.title.toStdString();
    EXPECT_EQ(panel(w, 2), GetText(128));
  }
}

TEST_F(Connection, SilentConnectionFailureShowsLoginError) {
  // Nothing listens on the port of a server that was never started.
  registerEntry(kEntry, QStringLiteral("127.0.0.1,%1").arg(freePort()), QStringLiteral("3"));
  autoConnectTo(kEntry);
  frmMain w;
  w.show();
  Seen seen;
  ModalWatch watch(closer(seen));
  w.AutoConnect();
  ASSERT_EQ(seen.count, 1);
  EXPECT_EQ(seen.name, QStringLiteral("msgLoginError"));
  EXPECT_EQ(seen.title, GetText(584));
  EXPECT_TRUE(seen.text.contains(QStringLiteral(" - "))) << seen.text.toStdString();
  EXPECT_FALSE(mainMod::gSQLServer);
  EXPECT_EQ(panel(w, 1), GetText(1986));
  EXPECT_EQ(panel(w, 2), GetText(128));
}

TEST_F(Connection, SilentConnectionToAServerThatNeverAnswersKeepsTheWindowLive) {
  gui::SilentListener silent;
  registerEntry(kEntry, silent.name(), QStringLiteral("2"));
  autoConnectTo(kEntry);
  frmMain w;
  w.show();
  gui::Heartbeat heartbeat;
  QString statusWhileWaiting;
  QTimer::singleShot(500, [&] {
    statusWhileWaiting = panel(w, 1);
    // The connect command waits for the running login.
    w.MenuItem('F', 0)->trigger();
  });
  gui::ModalAnswer boxes;
  boxes.keepAnswering();
  w.AutoConnect();
  EXPECT_GT(heartbeat.beats(), 50);
  EXPECT_EQ(statusWhileWaiting,
            mainMod::ReplaceTokens(GetText(2997), {QStringLiteral("1%")}, {QStringLiteral("2")}));
  ASSERT_EQ(boxes.count(), 1) << boxes.title().toStdString();
  EXPECT_EQ(boxes.name(), QStringLiteral("msgLoginError"));
  EXPECT_TRUE(boxes.text().startsWith(QStringLiteral("20003 - "))) << boxes.text().toStdString();
  EXPECT_FALSE(mainMod::gSQLServer);
  EXPECT_EQ(panel(w, 1), GetText(1986));
  EXPECT_EQ(panel(w, 2), GetText(128));
}

TEST_F(Connection, ConnectDialogAtStartConnectsTheChosenEntry) {
  startServer();
  autoConnectTo(kEntry, QStringLiteral("1"));
  frmMain w;
  w.show();
  QString statusWhileOpen;
  QString entryShown;
  int dialogs = 0;
  ModalWatch watch([&](QWidget *m) {
    ++dialogs;
    auto *dlg = qobject_cast<fConnect *>(m);
    ASSERT_NE(dlg, nullptr) << m->objectName().toStdString();
    statusWhileOpen = panel(w, 1);
    entryShown = dlg->CurServer();
    dlg->findChild<QPushButton *>(QStringLiteral("cmdConnect"))->click();
    if (dlg->isVisible()) // a failed login leaves it open
      dlg->reject();
  });
  w.AutoConnect();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(statusWhileOpen, GetText(2994));
  EXPECT_EQ(entryShown, kEntry);
  ASSERT_TRUE(mainMod::gSQLServer);
  EXPECT_EQ(mainMod::gCurServer, kEntry);
  EXPECT_EQ(panel(w, 2), server.name());
  EXPECT_EQ(panel(w, 1), GetText(2999));
  EXPECT_NE(w.FindNode(QStringLiteral("Server")), nullptr);
}

// ---------------------------------------------------------------- version check

TEST_F(Connection, ServerOfAnotherMajorVersionIsRefused) {
  startServer({QStringLiteral("--set"), QStringLiteral("version=8.00.194")});
  autoConnectTo(kEntry);
  frmMain w;
  w.show();
  Seen seen;
  ModalWatch watch(closer(seen));
  w.AutoConnect();
  ASSERT_EQ(seen.count, 1);
  EXPECT_EQ(seen.title, GetText(54));
  const QString expected = mainMod::ReplaceTokens(
      GetText(53), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%"), QStringLiteral("4%"),
                    QStringLiteral("|")},
      {QStringLiteral("8"), mainMod::ExeBaseName(), QStringLiteral("7"), QStringLiteral("Halvern"),
       QStringLiteral("\n")});
  EXPECT_EQ(seen.text, expected);
  EXPECT_TRUE(seen.text.contains(QStringLiteral("# 8 #")));
  EXPECT_TRUE(seen.text.contains(QStringLiteral("# 7 #")));
  EXPECT_FALSE(mainMod::gSQLServer);
  EXPECT_EQ(panel(w, 2), GetText(128));
  EXPECT_EQ(w.tView()->topLevelItemCount(), 1);
  EXPECT_EQ(w.tView()->topLevelItem(0)->childCount(), 0);
  EXPECT_FALSE(w.MenuItem('F', 3)->isEnabled());
}

// ---------------------------------------------------------------- leaving

TEST_F(Connection, DisconnectRemembersServerAndDatabase) {
  startServer();
  autoConnectTo(kEntry);
  bSvrIni::WriteServerSetting(kEntry, ServerSettingId::MruSetLastDb, QStringLiteral("1"));
  frmMain w;
  w.show();
  w.AutoConnect();
  ASSERT_TRUE(mainMod::gSQLServer);
  const QString demo = demoDatabase();
  QTreeWidgetItem *node = databaseNode(w, demo);
  ASSERT_NE(node, nullptr);
  w.tView()->setCurrentItem(node);
  w.tView_NodeClick(node);
  EXPECT_EQ(w.gSelectedDatabase, demo);
  INIbas::WriteSetting(AppSettingId::ConnectLastServerName, QString());

  Seen seen;
  ModalWatch watch(closer(seen));
  w.MenuItem('F', 1)->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.count, 0) << "File > Disconnect says nothing";
  EXPECT_FALSE(mainMod::gSQLServer);
  EXPECT_EQ(panel(w, 2), GetText(128));
  EXPECT_EQ(panel(w, 2), QStringLiteral("Disconnected.."));
  EXPECT_EQ(box(w, 0), GetText(130) + QStringLiteral(": [...]"));
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::ConnectLastServerName), kEntry);
  EXPECT_EQ(bSvrIni::ReadServerSetting(kEntry, ServerSettingId::MruLastDb), demo);
  EXPECT_EQ(w.tView()->topLevelItem(0)->childCount(), 0);
  EXPECT_FALSE(w.MenuItem('F', 5)->isEnabled());
}

TEST_F(Connection, LostConnectionIsDroppedBeforeACommand) {
  startServer();
  autoConnectTo(kEntry);
  frmMain w;
  w.show();
  w.AutoConnect();
  ASSERT_TRUE(mainMod::gSQLServer);
  server.kill();

  // File > Query and File > Refresh test the connection first.
  for (int item : {5, 3}) {
    SCOPED_TRACE(item);
    if (!mainMod::gSQLServer) {
      // Start the server again for the next command.
      ASSERT_TRUE(server.start());
      registerEntry(kEntry, server.name());
      w.AutoConnect();
      ASSERT_TRUE(mainMod::gSQLServer);
      server.kill();
    }
    Seen seen;
    ModalWatch watch(closer(seen));
    w.mnuF_Click(item);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text, GetText(64));
    EXPECT_EQ(seen.title, mainMod::ExeBaseName());
    EXPECT_FALSE(mainMod::gSQLServer);
    EXPECT_EQ(panel(w, 2), GetText(128));
    EXPECT_EQ(INIbas::ReadSetting(AppSettingId::ConnectLastServerName), kEntry);
  }
}

// ---------------------------------------------------------------- after connecting

TEST_F(Connection, LastDatabaseIsSelectedOnlyWhenItsNameMatchesExactly) {
  startServer();
  autoConnectTo(kEntry);
  bSvrIni::WriteServerSetting(kEntry, ServerSettingId::MruSetLastDb, QStringLiteral("1"));
  frmMain w;
  w.show();
  w.AutoConnect();
  ASSERT_TRUE(mainMod::gSQLServer);
  const QString demo = demoDatabase();
  ASSERT_FALSE(demo.isEmpty());

  const struct {
    QString remembered;
    bool selected;
  } cases[] = {
      {demo, true},
      {demo.toUpper() == demo ? demo.toLower() : demo.toUpper(), false},
      {QStringLiteral("NoSuchDatabase"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.remembered.toStdString());
    w.gSelectedDatabase.clear();
    w.tView()->setCurrentItem(w.tView()->topLevelItem(0));
    bSvrIni::WriteServerSetting(kEntry, ServerSettingId::MruLastDb, c.remembered);
    w.SelectLastDatabase();
    QTreeWidgetItem *current = w.tView()->currentItem();
    if (c.selected) {
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current, databaseNode(w, demo));
      EXPECT_EQ(w.gSelectedDatabase, demo);
      EXPECT_EQ(bSvrIni::ReadServerSetting(kEntry, ServerSettingId::MruLastDb), demo);
    } else {
      EXPECT_EQ(current, w.tView()->topLevelItem(0));
      EXPECT_TRUE(w.gSelectedDatabase.isEmpty());
      EXPECT_TRUE(bSvrIni::ReadServerSetting(kEntry, ServerSettingId::MruLastDb).isEmpty());
    }
  }
}

TEST_F(Connection, AttachFolderIsProposedFromTheChosenSource) {
  startServer();
  autoConnectTo(kEntry);
  INIbas::WriteSetting(AppSettingId::DefaultAutoSearchAttach, QStringLiteral("0"));
  frmMain w;
  w.show();
  w.AutoConnect();
  ASSERT_TRUE(mainMod::gSQLServer);
  SQLDMO::Registry &reg = mainMod::gSQLServer->Registry();
  const QString master = reg.MasterDBPath();
  const QString dataRoot = reg.SQLDataRoot();
  ASSERT_FALSE(master.isEmpty());
  ASSERT_FALSE(dataRoot.isEmpty());

  const struct {
    const char *kind;
    QString userData;
    QString defDir; // already set: left alone
    QString expected;
  } cases[] = {
      {"0", QString(), QString(), QString()},
      {"1", QString(), QString(), master},
      {"2", QString(), QString(), dataRoot},
      {"3", QStringLiteral("D:\\Data\\"), QString(), QStringLiteral("D:\\Data")},
      {"3", QStringLiteral("   "), QString(), dataRoot.endsWith(u'\\') ? dataRoot.chopped(1) : dataRoot},
      {"2", QString(), QStringLiteral("E:\\Mine"), QStringLiteral("E:\\Mine")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.userData.toStdString());
    INIbas::WriteSetting(AppSettingId::DefaultAutoSearchAttach, QString::fromLatin1(c.kind));
    bSvrIni::WriteServerSetting(kEntry, ServerSettingId::UserData, c.userData);
    bSvrIni::WriteServerSetting(kEntry, ServerSettingId::DefDir, c.defDir);
    w.SetDefaultAttachFolder();
    EXPECT_EQ(bSvrIni::ReadServerSetting(kEntry, ServerSettingId::DefDir), c.expected);
    EXPECT_EQ(INIbas::ReadSetting(AppSettingId::DefaultAutoSearchAttach), QString::fromLatin1(c.kind));
  }
}

TEST_F(Connection, ConnectCommandReplacesTheConnection) {
  startServer();
  autoConnectTo(kEntry);
  frmMain w;
  w.show();
  w.AutoConnect();
  ASSERT_TRUE(mainMod::gSQLServer);
  const auto first = mainMod::gSQLServer;

  // A second registration of the same server, chosen in the dialog.
  const QString other = QStringLiteral("Zeta");
  registerEntry(other, server.name());
  ModalWatch watch([&](QWidget *m) {
    auto *dlg = qobject_cast<fConnect *>(m);
    ASSERT_NE(dlg, nullptr);
    dlg->ServerGrid()->setCurrentCell(dlg->ServerCount() - 1, 1);
    dlg->findChild<QPushButton *>(QStringLiteral("cmdConnect"))->click();
    if (dlg->isVisible())
      dlg->reject();
  });
  w.MenuItem('F', 0)->trigger();
  ASSERT_TRUE(mainMod::gSQLServer);
  EXPECT_NE(mainMod::gSQLServer, first);
  EXPECT_EQ(mainMod::gCurServer, other);
  EXPECT_EQ(panel(w, 2), server.name());

  // Closing the dialog without a change keeps the connection and the tree.
  const auto second = mainMod::gSQLServer;
  ModalWatch cancel([](QWidget *m) { static_cast<QDialog *>(m)->reject(); });
  w.mnuF_Click(0);
  EXPECT_EQ(mainMod::gSQLServer, second);
  EXPECT_NE(w.FindNode(QStringLiteral("Server")), nullptr);
}

TEST_F(Connection, EmptySysObjIsWrittenBackAsShown) {
  INIbas::WriteSetting(AppSettingId::ConnectSysObj, QString());
  frmMain w;
  EXPECT_TRUE(w.GetSysObjSetting());
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::ConnectSysObj), QStringLiteral("1"));
  INIbas::WriteSetting(AppSettingId::ConnectSysObj, QStringLiteral("0"));
  EXPECT_FALSE(w.GetSysObjSetting());
}

} // namespace
