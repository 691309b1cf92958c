// The explorer's connection life cycle against a running septima-server: the
// connection at start, the version check, disconnecting, a lost connection,
// the last database and the proposed attach folder. Each test runs in its own
// process with its own server.

#include "GuiWait.h"
#include "INIbas.h"
#include "SilentListener.h"
#include "PrivateProfile.h"
#include "ServerFixture.h"
#include "SQLServer.h"
#include "bSvrIni.h"
#include "fConnect.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using mainMod::GetText;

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

  void startServer(const std::vector<std::string> &extra = {}) {
    ASSERT_TRUE(server.start(extra)) << server.error();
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

  e2e::Server server;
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
  // Query and bulk copy have no window yet: grey while connected too.
  EXPECT_FALSE(w.MenuItem('F', 5)->isEnabled());
  EXPECT_FALSE(w.MenuItem('F', 6)->isEnabled());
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
  registerEntry(kEntry, QStringLiteral("127.0.0.1,%1").arg(septima::test::unusedLoopbackPort()), QStringLiteral("3"));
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
  startServer({"--set", "version=8.00.194"});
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

  // Info > Engine version and File > Refresh test the connection first.
  const struct {
    const char *name;
    std::function<void()> run;
  } commands[] = {{"engine version", [&w] { w.mnuInfo_Click(0); }}, {"refresh", [&w] { w.mnuF_Click(3); }}};
  for (const auto &command : commands) {
    SCOPED_TRACE(command.name);
    if (!mainMod::gSQLServer) {
      // Start the server again for the next command.
      ASSERT_TRUE(server.start()) << server.error();
      registerEntry(kEntry, server.name());
      w.AutoConnect();
      ASSERT_TRUE(mainMod::gSQLServer);
      server.kill();
    }
    Seen seen;
    ModalWatch watch(closer(seen));
    command.run();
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

TEST_F(Connection, EngineVersionBoxShowsVersionAndNetworkLibrary) {
  startServer();
  autoConnectTo(kEntry);
  frmMain w;
  w.Form_Load();
  ASSERT_TRUE(mainMod::gSQLServer);
  Seen seen;
  ModalWatch watch(closer(seen));
  w.MenuItem('I', 0)->trigger();
  ASSERT_EQ(seen.count, 1);
  EXPECT_EQ(seen.title, mainMod::ExeBaseName());
  // The local server reports its sessions' library as dbmssocn.
  EXPECT_EQ(seen.text.toStdString(), (mainMod::GetServerVersionText() + QStringLiteral(" Ver. 7.0\n") +
                                      mainMod::gSQLServer->VersionString() +
                                      QStringLiteral("\nNetwork Library: TCP/IP Sockets"))
                                         .toStdString());
  EXPECT_TRUE(seen.text.startsWith(QStringLiteral("Microsoft SQL Server 7.0 # "))) << seen.text.toStdString();
}

// Takes the documents the console asks the desktop to open.
class OpenedFiles : public QObject {
  Q_OBJECT
public:
  OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QStringList files;
public slots:
  void open(const QUrl &url) { files << url.toLocalFile(); }
};

TEST_F(Connection, ServerNetworkUtilityOpensTheLocalServersSettings) {
  startServer();
  autoConnectTo(kEntry);
  frmMain w;
  w.Form_Load();
  ASSERT_TRUE(mainMod::gSQLServer);
  const QString settings = QString::fromStdString(server.dataDir()) + QStringLiteral("/septima-server.ini");
  QFile::remove(settings);
  OpenedFiles opened;
  Seen seen;
  ModalWatch watch(closer(seen));
  w.mnuT_Click(7);
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.count, 0) << seen.text.toStdString();
  EXPECT_EQ(opened.files, QStringList{settings});
  // A file the server reads as it did without one.
  ASSERT_TRUE(QFileInfo::exists(settings));
  server.stop();
  ASSERT_TRUE(server.start());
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

#include "connection_e2e_test.moc"
