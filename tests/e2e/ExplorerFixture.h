#pragma once
// The explorer connected to the suite's server: a registered entry for it,
// the silent connection at start with the login given, and what the tests
// read of the window (nodes by key, the grid's headers and cells).

#include "GuiWait.h"
#include "INIbas.h"
#include "PrivateProfile.h"
#include "RowCacheModel.h"
#include "ServerFixture.h"
#include "Twips.h"
#include "bSvrIni.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainModServer.h"
#include "mainMod.h"

#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QTreeWidget>

#include <memory>

namespace e2e {

template <class Tag>
class ExplorerSuite : public ServerSuite<Tag> {
protected:
  using ServerSuite<Tag>::server;

  void SetUp() override {
    ServerSuite<Tag>::SetUp();
    if (this->HasFatalFailure())
      return;
    QDir(mainMod::ProgramFolder()).removeRecursively();
    QDir().mkpath(mainMod::ProgramFolder());
    PrivateProfile::clearCache();
    mainMod::gLanguage = QStringLiteral("English");
    mainMod::gCurServer.clear();
    mainMod::gSQLServer.reset();
    INIbas::WriteSetting(AppSettingId::ConnectWelcome, QStringLiteral("3"));
  }
  void TearDown() override {
    window.reset();
    mainMod::ReleaseServer(true);
  }

  // The explorer, connected as `login` the way the connect dialog connects.
  frmMain &open(const QString &login = QStringLiteral("sa"), const QString &password = QString()) {
    mainMod::gCurServer = QStringLiteral("Suite server");
    bSvrIni::WriteServerSetting(mainMod::gCurServer, ServerSettingId::SqlName, server().name());
    bSvrIni::WriteServerSetting(mainMod::gCurServer, ServerSettingId::UserName, login);
    window = std::make_unique<frmMain>();
    window->Form_Load();
    mainMod::ConnectServer({server().name(), login, password, false, false, 30}, window.get());
    window->LoadServer();
    return *window;
  }

  // Runs a batch as sa on a connection of its own.
  static void sa(const tds::Sql &batch) {
    static std::shared_ptr<SQLDMO::SQLServer> admin;
    if (!admin)
      admin = server().connect();
    admin->ExecuteImmediate(batch);
  }

  QTreeWidgetItem *node(const QString &key) const { return window->FindNode(key); }
  // Selects the node as a click does.
  void click(const QString &key) {
    QTreeWidgetItem *n = node(key);
    ASSERT_NE(n, nullptr) << key.toStdString();
    window->tView()->setCurrentItem(n);
    window->tView_NodeClick(n);
  }
  RowCacheModel &grid() const { return *window->FlexModel(); }
  QStringList headers() const {
    QStringList out;
    for (int c = 0; c < grid().columnCount(); ++c)
      out << grid().headerData(c, Qt::Horizontal).toString();
    return out;
  }
  QStringList row(int r) const {
    QStringList out;
    for (int c = 0; c < grid().columnCount(); ++c)
      out << grid().text(r, c);
    return out;
  }
  // The row whose first cell is `name`; -1 when there is none.
  int find(const QString &name) const {
    for (int r = 0; r < grid().rowCount(); ++r)
      if (grid().text(r, 0) == name)
        return r;
    return -1;
  }
  int columnWidthTwips(int c) const { return Twips::FromPixels(window->Flex()->columnWidth(c)); }

  std::unique_ptr<frmMain> window;
};

} // namespace e2e
