// The connect dialog's list of registered servers: loading, copying, new,
// deleting and editing entries, and the checks made before connecting.

#include "CellEditor.h"
#include "FlexEdit.h"
#include "Twips.h"
#include "PrivateProfile.h"
#include "bSvrIni.h"
#include "cCrypt.h"
#include "cServer.h"
#include "fConnect.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "GuiWait.h"
#include "LongWork.h"
#include "SilentListener.h"
#include "ui_keys.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QSplitter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Row = ServerPropertyRow;

class ConnectDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    QDir(mainMod::ProgramFolder()).removeRecursively();
    PrivateProfile::clearCache();
    mainMod::gCurServer.clear();
    mainMod::gSQLServer.reset();
    fConnect::SetComputerChooser({});
    fConnect::SetServerListChooser({});
  }
  void TearDown() override {
    fConnect::SetComputerChooser({});
    fConnect::SetServerListChooser({});
    mainMod::gCurServer.clear();
    mainMod::gSQLServer.reset();
  }
  static void setFile(const QByteArray &bytes) {
    QSaveFile f(bSvrIni::ServersFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    ASSERT_TRUE(f.commit());
    PrivateProfile::clearCache();
  }
  static QString read(const QString &section, ServerSettingId id) { return bSvrIni::ReadServerSetting(section, id); }
  static QStringList sections() {
    return bSvrIni::ListServerSections().split(QChar(0x00A7), Qt::SkipEmptyParts);
  }
  static QStringList names(fConnect &d) {
    QStringList out;
    for (int r = 1; r <= d.ServerCount(); ++r)
      out << d.Server(r).PublicName();
    return out;
  }
  static QStringList gridNames(fConnect &d) {
    QStringList out;
    for (int r = 0; r < d.ServerGrid()->rowCount(); ++r)
      out << d.ServerGrid()->item(r, 1)->text();
    return out;
  }
  // Types a value into a text row and commits it with Enter.
  static void edit(fConnect &d, Row row, const QString &text) {
    d.PropertyGrid()->setCurrentCell(int(row) - 1, 2);
    d.StartCellEdit(0);
    QLineEdit *box = d.Editor()->TextBox();
    ASSERT_TRUE(box->isVisible());
    box->selectAll();
    box->del();
    uikeys::type(box, text);
    uikeys::key(box, Qt::Key_Return);
    ASSERT_FALSE(box->isVisible());
  }
  static void toggle(fConnect &d, Row row) {
    d.PropertyGrid()->setCurrentCell(int(row) - 1, 2);
    d.StartCellEdit(32);
  }
  static QString cell(fConnect &d, Row row) { return d.PropertyGrid()->item(int(row) - 1, 2)->text(); }
  static bool locked(fConnect &d, Row row) { return FlexEdit::IsCellLocked(d.PropertyGrid(), int(row) - 1, 2); }

  static QByteArray twoServers() {
    return "[Beta]\nPublicName=Beta\nSQLName=beta.example\nUserName=sa\nTimeOut=15\n"
           "[alpha]\nPublicName=alpha\nSQLName=alpha.example\nUserName=dba\nTimeOut=20\nAutoStart=1\n";
  }
};

TEST_F(ConnectDialogTest, LoadsSortedEntriesAndSkipsIncompleteSections) {
  setFile(twoServers() + "[Gamma]\nPublicName=Gamma\nSQLName=\n[ ]\nPublicName=x\nSQLName=y\n");
  fConnect d;
  EXPECT_EQ(names(d), (QStringList{"alpha", "Beta"}));
  EXPECT_EQ(gridNames(d), (QStringList{"alpha", "Beta"}));
  // An incomplete section stays in the file.
  EXPECT_EQ(read("Gamma", ServerSettingId::PublicName), "Gamma");
  EXPECT_EQ(d.Server(1).User(), "dba");
  EXPECT_TRUE(d.Server(1).AutoStart());
  EXPECT_EQ(d.Server(1).TimeOut(), 20);
  EXPECT_EQ(d.CurServer(), "alpha");
  EXPECT_EQ(cell(d, Row::SqlName), "alpha.example");
  EXPECT_EQ(cell(d, Row::TimeOut), "20");
}

TEST_F(ConnectDialogTest, EmptyFileGetsTheLocalDefaultEntry) {
  setFile("[Broken]\nPublicName=Broken\n");
  fConnect d;
  ASSERT_EQ(names(d), QStringList{"(Local)"});
  EXPECT_EQ(read("(Local)", ServerSettingId::SqlName), "(Local)");
  EXPECT_EQ(read("(Local)", ServerSettingId::DefServer), "1");
  EXPECT_EQ(read("(Local)", ServerSettingId::TimeOut), "30");
  EXPECT_EQ(read("(Local)", ServerSettingId::UserName), "sa");
}

TEST_F(ConnectDialogTest, SelectsTheCurrentServerAtLoad) {
  setFile(twoServers());
  mainMod::gCurServer = "BETA";
  fConnect d;
  EXPECT_EQ(d.CurServer(), "Beta");
  // The current entry cannot be deleted.
  EXPECT_FALSE(d.findChild<QAction *>("Delete")->isEnabled());
  d.ServerGrid()->setCurrentCell(0, 1);
  EXPECT_TRUE(d.findChild<QAction *>("Delete")->isEnabled());
}

TEST_F(ConnectDialogTest, SortSectionNamesIsStableAndIgnoresCase) {
  QStringList n{"b", "A", "a", "C", "B"};
  fConnect::SortSectionNames(n);
  EXPECT_EQ(n, (QStringList{"A", "a", "b", "B", "C"}));
}

TEST_F(ConnectDialogTest, CopyNamesFollowTheListOrder) {
  setFile("[Alpha]\nPublicName=Alpha\nSQLName=srv1\nPassword=\nTimeOut=30\n");
  fConnect d;
  d.findChild<QAction *>("Copy")->trigger();
  EXPECT_EQ(d.CurServer(), "Alpha_1");
  d.ServerGrid()->setCurrentCell(0, 1);
  d.findChild<QAction *>("Copy")->trigger();
  EXPECT_EQ(names(d), (QStringList{"Alpha", "Alpha_1", "Alpha_1_2"}));
  // The copy keeps the instance and switches but not the default flag.
  EXPECT_EQ(read("Alpha_1_2", ServerSettingId::SqlName), "srv1");
  EXPECT_EQ(read("Alpha_1_2", ServerSettingId::DefServer), "0");
  EXPECT_EQ(gridNames(d), names(d));
}

// A copy must never take a name that another entry (listed before the source,
// or an unlisted section) already has: that entry would be overwritten.
TEST_F(ConnectDialogTest, CopyNeverOverwritesAnotherEntry) {
  struct Case {
    const char *file;
    const char *victimSection;
    const char *victimSqlName;
  } cases[] = {
      // The list is sorted by section: "Aaa" (public name Alpha_1) comes first.
      {"[Aaa]\nPublicName=Alpha_1\nSQLName=other\n[Alpha]\nPublicName=Alpha\nSQLName=srv1\nTimeOut=30\n", "Aaa",
       "other"},
      // A section that is not listed still owns its name.
      {"[Alpha]\nPublicName=Alpha\nSQLName=srv1\nTimeOut=30\n[Alpha_1]\nPublicName=Alpha_1\nDEFDIR=C:\\keep\n",
       "Alpha_1", ""},
  };
  for (const Case &c : cases) {
    SetUp();
    setFile(c.file);
    fConnect d;
    const int before = d.ServerCount();
    const int source = names(d).indexOf("Alpha") + 1;
    d.ServerGrid()->setCurrentCell(source - 1, 1);
    d.findChild<QAction *>("Copy")->trigger();
    const QString copy = d.CurServer();
    EXPECT_EQ(d.ServerCount(), before + 1) << c.file;
    EXPECT_EQ(copy, "Alpha_2") << c.file;
    EXPECT_EQ(read(c.victimSection, ServerSettingId::SqlName), c.victimSqlName) << c.file;
    EXPECT_EQ(read(copy, ServerSettingId::SqlName), "srv1") << c.file;
    // Names in the list stay unique.
    QStringList lower;
    for (const QString &n : names(d))
      lower << n.toLower();
    lower.removeDuplicates();
    EXPECT_EQ(lower.size(), d.ServerCount()) << c.file;
  }
}

TEST_F(ConnectDialogTest, CopyAfterRenamingAnEntryInTheDialog) {
  setFile("[Aaa]\nPublicName=Aaa\nSQLName=other\n[Alpha]\nPublicName=Alpha\nSQLName=srv1\nTimeOut=30\n");
  fConnect d;
  d.show();
  d.ServerGrid()->setCurrentCell(0, 1);
  edit(d, Row::PublicName, "Alpha_1");
  ASSERT_EQ(read("Alpha_1", ServerSettingId::SqlName), "other");
  d.ServerGrid()->setCurrentCell(1, 1);
  d.findChild<QAction *>("Copy")->trigger();
  EXPECT_EQ(d.CurServer(), "Alpha_2");
  EXPECT_EQ(read("Alpha_1", ServerSettingId::SqlName), "other");
}

TEST_F(ConnectDialogTest, NewEntryStartsFromTheFirstWithResets) {
  setFile("[Alpha]\nPublicName=Alpha\nSQLName=srv1\nUserName=dba\nTimeOut=5\nAutoStart=1\nTrusted=1\n"
          "SavePassword=1\nDefServer=1\n");
  fConnect d;
  d.findChild<QAction *>("New")->trigger();
  ASSERT_EQ(d.ServerCount(), 2);
  cServer &e = d.Server(2);
  EXPECT_EQ(e.PublicName(), "Alpha_1");
  EXPECT_EQ(e.SQLName(), "srv1");
  EXPECT_FALSE(e.AutoStart());
  EXPECT_FALSE(e.Trusted());
  EXPECT_FALSE(e.SavePassword());
  EXPECT_FALSE(e.DefaultServer());
  EXPECT_EQ(e.TimeOut(), 30);
  EXPECT_EQ(read("Alpha_1", ServerSettingId::TimeOut), "30");
  EXPECT_EQ(read("Alpha_1", ServerSettingId::UserName), "sa");
  EXPECT_EQ(d.CurServer(), "Alpha_1");
}

TEST_F(ConnectDialogTest, DeleteAsksAndKeepsTheListValid) {
  setFile(twoServers());
  fConnect d;
  // Cancel keeps the entry.
  QString question;
  uikeys::onNextModal([&](QWidget *w) {
    auto *box = qobject_cast<QMessageBox *>(w);
    ASSERT_NE(box, nullptr);
    question = box->text();
    box->button(QMessageBox::Cancel)->click();
  });
  d.DeleteServer(2);
  EXPECT_EQ(question, "Do you really want to delete\n[Beta]\nresitered server?");
  EXPECT_EQ(d.ServerCount(), 2);
  // OK deletes it; the selection moves to the row before.
  uikeys::onNextModal([](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click(); });
  d.DeleteServer(2);
  EXPECT_EQ(names(d), QStringList{"alpha"});
  EXPECT_FALSE(sections().contains("Beta"));
  EXPECT_EQ(d.ServerRow(), 1);
  // Deleting the last one brings back the default entry.
  uikeys::onNextModal([](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click(); });
  d.DeleteServer(1);
  EXPECT_EQ(names(d), QStringList{"(Local)"});
  EXPECT_EQ(sections(), QStringList{"(Local)"});
}

TEST_F(ConnectDialogTest, EditsAreValidatedAndSavedAtOnce) {
  setFile(twoServers());
  fConnect d;
  d.show();
  // Row 1 = alpha.
  edit(d, Row::SqlName, "alpha2.example");
  EXPECT_EQ(read("alpha", ServerSettingId::SqlName), "alpha2.example");
  edit(d, Row::UserName, "Joe Smith");
  EXPECT_EQ(read("alpha", ServerSettingId::UserName), "Joe Smith");

  struct Refused {
    Row row;
    const char *text;
  } refused[] = {{Row::PublicName, "BETA"}, {Row::PublicName, ""}, {Row::SqlName, ""}, {Row::TimeOut, "0"}};
  for (const Refused &r : refused) {
    const int beeps = mainMod::BeepCount();
    const QByteArray before = QByteArray::number(d.Server(1).TimeOut()) + d.Server(1).PublicName().toUtf8() +
                              d.Server(1).SQLName().toUtf8();
    edit(d, r.row, r.text);
    EXPECT_GT(mainMod::BeepCount(), beeps) << r.text;
    EXPECT_EQ(QByteArray::number(d.Server(1).TimeOut()) + d.Server(1).PublicName().toUtf8() +
                  d.Server(1).SQLName().toUtf8(),
              before)
        << r.text;
  }
  EXPECT_EQ(read("alpha", ServerSettingId::SqlName), "alpha2.example");

  edit(d, Row::TimeOut, "45");
  EXPECT_EQ(read("alpha", ServerSettingId::TimeOut), "45");

  // Renaming moves the section and the grid shows the new name.
  bSvrIni::WriteServerSetting("alpha", ServerSettingId::UserData, "C:\\data\\");
  edit(d, Row::PublicName, "Primo");
  EXPECT_FALSE(sections().contains("alpha"));
  EXPECT_EQ(read("Primo", ServerSettingId::SqlName), "alpha2.example");
  EXPECT_EQ(read("Primo", ServerSettingId::UserData), "C:\\data\\");
  EXPECT_EQ(d.ServerGrid()->item(0, 1)->text(), "Primo");
  EXPECT_EQ(d.CurServer(), "Primo");
}

TEST_F(ConnectDialogTest, TrustedClearsAndLocksTheLogin) {
  setFile("[S]\nPublicName=S\nSQLName=s\nUserName=dba\nTimeOut=30\nSavePassword=1\n");
  fConnect d;
  d.show();
  edit(d, Row::Password, "pw");
  EXPECT_EQ(d.Server(1).Password(), "pw");
  toggle(d, Row::Trusted);
  EXPECT_TRUE(d.Server(1).Trusted());
  EXPECT_EQ(cell(d, Row::UserName), "");
  EXPECT_EQ(cell(d, Row::Password), "");
  EXPECT_TRUE(locked(d, Row::UserName));
  EXPECT_TRUE(locked(d, Row::Password));
  EXPECT_TRUE(locked(d, Row::SavePassword));
  EXPECT_EQ(read("S", ServerSettingId::UserName), "");
  EXPECT_EQ(read("S", ServerSettingId::Password), "");
  EXPECT_EQ(read("S", ServerSettingId::SavePassword), "0");
  EXPECT_EQ(read("S", ServerSettingId::Trusted), "1");
  // A locked cell never opens the editor.
  d.PropertyGrid()->setCurrentCell(int(Row::UserName) - 1, 2);
  d.StartCellEdit('x');
  EXPECT_FALSE(d.Editor()->TextBox()->isVisible());
  // Off again: the cells can be edited.
  toggle(d, Row::Trusted);
  EXPECT_FALSE(locked(d, Row::UserName));
  EXPECT_EQ(read("S", ServerSettingId::Trusted), "0");
}

TEST_F(ConnectDialogTest, DefaultServerIsOnlyOne) {
  setFile(twoServers() + "[Gamma]\nPublicName=Gamma\nSQLName=g\nDefServer=1\n");
  fConnect d;
  d.ServerGrid()->setCurrentCell(1, 1); // Beta
  toggle(d, Row::DefaultServer);
  EXPECT_EQ(read("Beta", ServerSettingId::DefServer), "1");
  EXPECT_EQ(read("Gamma", ServerSettingId::DefServer), "0");
  EXPECT_EQ(read("alpha", ServerSettingId::DefServer), "0");
  EXPECT_EQ(d.CurServer(), "Beta");
}

TEST_F(ConnectDialogTest, SavedPasswordIsProtectedAndReadBack) {
  setFile(twoServers());
  {
    fConnect d;
    d.show();
    toggle(d, Row::SavePassword);
    edit(d, Row::Password, "S3cret pw");
    // The cell shows stars only.
    EXPECT_EQ(d.ValueShown(Row::Password), "*********");
    EXPECT_EQ(d.ValueShown(Row::UserName), "dba");
    const QString stored = read("alpha", ServerSettingId::Password);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains("S3cret"));
    EXPECT_EQ(cCrypt().Decrypt(stored, cCrypt::InstallationPassPhrase(), true), "S3cret pw");
  }
  PrivateProfile::clearCache();
  fConnect again;
  EXPECT_EQ(again.Server(1).Password(), "S3cret pw");
  EXPECT_TRUE(again.Server(1).SavePassword());
}

TEST_F(ConnectDialogTest, EditingTheCurrentEntryDropsTheConnection) {
  setFile(twoServers());
  mainMod::gCurServer = "alpha";
  struct Case {
    Row row;
    const char *text; // null: toggle
    bool drops;
  } cases[] = {{Row::TimeOut, "12", false}, {Row::UserName, "joe", true}, {Row::AutoStart, nullptr, true}};
  for (const Case &c : cases) {
    mainMod::gSQLServer = std::make_shared<SQLDMO::SQLServer>();
    fConnect d;
    d.show();
    if (c.text)
      edit(d, c.row, c.text);
    else
      toggle(d, c.row);
    EXPECT_EQ(d.ChangedConn(), c.drops) << int(c.row);
    EXPECT_EQ(mainMod::gSQLServer == nullptr, c.drops) << int(c.row);
  }
  // Another entry's edits leave the connection alone.
  mainMod::gSQLServer = std::make_shared<SQLDMO::SQLServer>();
  fConnect d;
  d.show();
  d.ServerGrid()->setCurrentCell(1, 1);
  edit(d, Row::UserName, "joe");
  EXPECT_FALSE(d.ChangedConn());
  EXPECT_NE(mainMod::gSQLServer, nullptr);
}

TEST_F(ConnectDialogTest, ConnectRefusesAZeroTimeOut) {
  setFile("[S]\nPublicName=S\nSQLName=127.0.0.1,1\nTimeOut=0\n");
  fConnect d;
  QString text;
  uikeys::onNextModal([&](QWidget *w) {
    auto *box = qobject_cast<QMessageBox *>(w);
    ASSERT_NE(box, nullptr);
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  d.ConnectServer();
  EXPECT_EQ(text, "Timeout not defined");
  EXPECT_EQ(mainMod::gSQLServer, nullptr);
  EXPECT_FALSE(d.ChangedConn());
}

TEST_F(ConnectDialogTest, FailedConnectionShowsTheLoginError) {
  // Nothing listens on port 1: the login fails at once.
  setFile("[S]\nPublicName=S\nSQLName=127.0.0.1,1\nTimeOut=3\n");
  QWidget owner;
  auto *panel = new QLabel("Ready", &owner);
  panel->setObjectName("Panel(1)");
  QString panelDuringLogin;
  fConnect d(&owner);
  d.show();
  QString title, text;
  uikeys::onNextModal(
      [&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        panelDuringLogin = panel->text();
        box->button(QMessageBox::Ok)->click();
      },
      &d);
  d.ConnectServer();
  EXPECT_EQ(title, "Login error");
  EXPECT_EQ(panelDuringLogin, "Ready");
  EXPECT_TRUE(text.contains(" - ")) << text.toStdString();
  bool ok = false;
  EXPECT_NE(text.section(" - ", 0, 0).toInt(&ok), 0);
  EXPECT_TRUE(ok) << text.toStdString();
  EXPECT_EQ(mainMod::gSQLServer, nullptr);
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(d.ChangedConn());
}

TEST_F(ConnectDialogTest, AServerThatNeverAnswersKeepsTheDialogLive) {
  gui::SilentListener silent;
  setFile(QStringLiteral("[S]\nPublicName=S\nSQLName=%1\nTimeOut=2\n").arg(silent.name()).toUtf8());
  QWidget owner;
  auto *panel = new QLabel("Ready", &owner);
  panel->setObjectName("Panel(1)");
  fConnect d(&owner);
  d.show();
  QPushButton *connect = d.findChild<QPushButton *>("cmdConnect");
  // Until the login gives up, the dialog repaints, its loop turns, the
  // status says so and a second Connect does nothing.
  gui::Heartbeat heartbeat;
  QString panelWhileWaiting;
  bool buttonWhileWaiting = true;
  QTimer::singleShot(500, [&] {
    panelWhileWaiting = panel->text();
    buttonWhileWaiting = connect->isEnabled();
    d.ConnectServer();
  });
  gui::ModalAnswer box;
  d.ConnectServer();
  EXPECT_GT(heartbeat.beats(), 50);
  EXPECT_EQ(panelWhileWaiting, mainMod::GetText(2998));
  EXPECT_FALSE(buttonWhileWaiting);
  ASSERT_EQ(box.count(), 1);
  EXPECT_EQ(box.title(), "Login error");
  EXPECT_TRUE(box.text().startsWith("20003 - ")) << box.text().toStdString();
  EXPECT_TRUE(box.text().contains("did not answer within the login time-out (2 s)")) << box.text().toStdString();
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_EQ(mainMod::gSQLServer, nullptr);

  // Closing the dialog gives the attempt up at once, without a message.
  setFile(QStringLiteral("[S]\nPublicName=S\nSQLName=%1\nTimeOut=60\n").arg(silent.name()).toUtf8());
  d.LoadServerList();
  gui::ModalAnswer none;
  QTimer::singleShot(300, [&] { d.close(); });
  d.ConnectServer();
  EXPECT_FALSE(d.isVisible());
  EXPECT_FALSE(none.answered()) << none.text().toStdString();
  // Returned while the given-up login still waits for its time-out.
  EXPECT_FALSE(work::LongWork::waitForAll(0));
  EXPECT_EQ(mainMod::gSQLServer, nullptr);
  EXPECT_FALSE(d.ChangedConn());
}

TEST_F(ConnectDialogTest, InstanceNameFromTheChoosers) {
  setFile(twoServers());
  fConnect d;
  d.show();
  QString offered;
  fConnect::SetComputerChooser([&](QWidget *, const QString &title, QString &name) {
    offered = title;
    name = mainMod::GetLocalComputerName().toUpper();
    return true;
  });
  d.findChild<QAction *>("Browse")->trigger();
  EXPECT_EQ(offered, "Select server");
  EXPECT_EQ(read("alpha", ServerSettingId::SqlName), "(Local)");
  EXPECT_EQ(cell(d, Row::SqlName), "(Local)");

  QStringList listed;
  fConnect::SetServerListChooser([&](QWidget *, const QStringList &names) {
    listed = names;
    return int(names.size()) - 1;
  });
  d.findChild<QAction *>("LServ")->trigger();
  ASSERT_FALSE(listed.isEmpty());
  EXPECT_EQ(read("alpha", ServerSettingId::SqlName), listed.last());
  EXPECT_EQ(cell(d, Row::SqlName), listed.last());

  // Nothing chosen: nothing changes.
  fConnect::SetComputerChooser([](QWidget *, const QString &, QString &) { return false; });
  d.findChild<QAction *>("Browse")->trigger();
  EXPECT_EQ(read("alpha", ServerSettingId::SqlName), listed.last());
}

TEST_F(ConnectDialogTest, ToolbarCommitsAnOpenEditorFirst) {
  setFile(twoServers());
  fConnect d;
  d.show();
  d.PropertyGrid()->setCurrentCell(int(Row::SqlName) - 1, 2);
  d.StartCellEdit(0);
  QLineEdit *box = d.Editor()->TextBox();
  ASSERT_TRUE(box->isVisible());
  box->setText("typed.example");
  d.findChild<QAction *>("Copy")->trigger();
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(read("alpha", ServerSettingId::SqlName), "typed.example");
  // The copy was made from the committed entry.
  EXPECT_EQ(read("alpha_1", ServerSettingId::SqlName), "typed.example");
}

TEST_F(ConnectDialogTest, SplitterPositionIsClamped) {
  setFile(twoServers());
  fConnect d;
  d.show();
  auto *splitter = d.findChild<QSplitter *>("splGrids");
  ASSERT_NE(splitter, nullptr);
  // The splitter's top, in the dialog, as the grids' sizes place it.
  const auto top = [splitter] { return splitter->y() + splitter->sizes().value(0); };
  EXPECT_EQ(top(), Twips::ToPixels(2500)) << "the first place, 2400, is below the limit";
  const float inner = float(d.height() * Twips::PerPixel);
  struct Case {
    float in, out;
  } cases[] = {{100, 2500}, {2600, 2600}, {99999, inner - 1500}};
  for (const Case &c : cases) {
    float y = c.in;
    d.SizeControls(y);
    EXPECT_FLOAT_EQ(y, c.out) << c.in;
    EXPECT_EQ(top(), Twips::ToPixels(c.out)) << c.in;
  }

  // A drag goes through the same limits when the mouse is released.
  QSplitterHandle *handle = splitter->handle(1);
  const auto drag = [&](int toY) {
    const auto send = [&](QEvent::Type type, int y, Qt::MouseButtons buttons) {
      const QPointF local(handle->width() / 2, y);
      QMouseEvent e(type, local, handle->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &e);
    };
    const int from = handle->mapTo(&d, QPoint()).y();
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    send(QEvent::MouseMove, toY - from, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, toY - from, Qt::NoButton);
  };
  drag(0);
  EXPECT_EQ(top(), Twips::ToPixels(2500));
  drag(d.height());
  EXPECT_EQ(top(), Twips::ToPixels(inner - 1500));

  // Growing the window keeps the splitter where it is; the properties grow.
  float y = 2600;
  d.SizeControls(y);
  const int gridHeight = d.PropertyGrid()->height();
  d.resize(d.width(), d.height() + 50);
  QCoreApplication::processEvents();
  EXPECT_EQ(top(), Twips::ToPixels(2600));
  EXPECT_EQ(d.PropertyGrid()->height(), gridHeight + 50);
}

TEST_F(ConnectDialogTest, FirstSizeShowsEveryPropertyRow) {
  setFile(twoServers());
  fConnect d;
  d.show();
  QCoreApplication::processEvents();
  QTableWidget *g = d.PropertyGrid();
  ASSERT_EQ(g->rowCount(), 9);
  const QRect view = g->viewport()->rect();
  for (int r = 0; r < g->rowCount(); ++r)
    EXPECT_TRUE(view.contains(g->visualRect(g->model()->index(r, 2)))) << "row " << r + 1;
  EXPECT_GE(d.width(), d.minimumWidth());
  EXPECT_GE(d.height(), d.minimumHeight());
}

TEST_F(ConnectDialogTest, KnownHostNamesReadTheHostsFile) {
  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  f.write("# comment\n127.0.0.1\tlocalhost\n192.168.1.5 db1 db1.example # office\n\n10.0.0.2 DB1 db2\n");
  f.close();
  EXPECT_EQ(fConnect::KnownHostNames(f.fileName()), (QStringList{"localhost", "db1", "db1.example", "db2"}));
  EXPECT_TRUE(fConnect::KnownHostNames("/nonexistent/hosts").isEmpty());
}

TEST_F(ConnectDialogTest, TypingOnTheGridOpensTheEditorWithThatCharacter) {
  setFile(twoServers());
  fConnect d;
  d.show();
  d.PropertyGrid()->setCurrentCell(int(Row::UserName) - 1, 2);
  mainMod::SetInsertKeyOff(true);
  uikeys::type(d.PropertyGrid(), "X");
  QLineEdit *box = d.Editor()->TextBox();
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), "Xba");
  uikeys::type(box, " y");
  EXPECT_EQ(box->text(), "X y");
  uikeys::key(box, Qt::Key_Escape);
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(read("alpha", ServerSettingId::UserName), "dba");
  // The Refresh key reads the file again.
  bSvrIni::WriteServerSetting("Delta", ServerSettingId::PublicName, "Delta");
  bSvrIni::WriteServerSetting("Delta", ServerSettingId::SqlName, "d");
  uikeys::key(d.PropertyGrid(), Qt::Key_F12);
  EXPECT_EQ(names(d), (QStringList{"alpha", "Beta", "Delta"}));
}

} // namespace
