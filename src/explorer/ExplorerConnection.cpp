// The explorer's connection life cycle: the connection at start, loading a
// server once connected (version check, tree, last database), dropping the
// connection, the connection information of the info boxes and the status
// bar, the server's commands of the dispatcher (connect, disconnect), and
// giving up a server object that no longer answers.

#include "ExplorerConnection.h"

#include "frmMainInternal.h"

#include "ExplorerGrids.h"

#include "INIbas.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "bSvrIni.h"
#include "cCrypt.h"
#include "fConnect.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModStart.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

using namespace frmMainDetail;

namespace {

// Switches of the registered-servers file: any non-zero number is on.
bool serverSwitch(ServerSettingId id) {
  return bMask::TextToLong(bSvrIni::ReadServerSetting(mainMod::gCurServer, id)) != 0;
}

// A login runs on a worker while the window stays live; the connect and
// disconnect commands wait for it to end.
bool connecting = false;

} // namespace

ExplorerConnection::ExplorerConnection(frmMain &w, ExplorerGrids &grids)
    : w_(w), m_grids(grids), m_txtUserInfo{w.UserInfoBox(0), w.UserInfoBox(1), w.UserInfoBox(2)},
      m_panel{w.StatusPanel(1), w.StatusPanel(2)} {}

// ---------------------------------------------------------------- connecting

void ExplorerConnection::AutoConnect() {
  int mode = settingNumber(AppSettingId::ConnectAutoReconnect);
  if (mode < 0 || mode > 2)
    mode = 0;
  if (mode != 0) {
    mainMod::gCurServer = INIbas::ReadSetting(AppSettingId::ConnectLastServerName);
    const QString sqlName = mainMod::gCurServer.isEmpty()
                                ? QString()
                                : bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::SqlName);
    if (!sqlName.isEmpty()) {
      if (mode == 1) {
        m_panel[0]->setText(mainMod::GetText(2994));
        w_.RunObjectCommand(1, 95, QString(), {});
        m_panel[0]->setText(mainMod::GetText(2999));
      } else {
        silentConnect(sqlName);
      }
    }
  }
  normalCursor();
}

// The connect dialog's recipe, fed from the registered entry of gCurServer.
void ExplorerConnection::silentConnect(const QString &sqlName) {
  const QString user = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::UserName);
  QString password;
  const QString stored = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::Password);
  if (!stored.isEmpty()) {
    const QString phrase = cCrypt::InstallationPassPhrase();
    if (!phrase.isEmpty())
      password = cCrypt().Decrypt(stored, phrase, true);
  }
  // An empty password goes as no password at all.
  if (password.isEmpty())
    password = QString();
  const bool autoStart = serverSwitch(ServerSettingId::AutoStart);
  const bool trusted = serverSwitch(ServerSettingId::Trusted);
  qint32 timeOut = bMask::TextToLong(bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::TimeOut));
  // No time-out (or a meaningless negative one) means the usual 30 seconds.
  if (timeOut <= 0)
    timeOut = 30;

  hourglass();
  m_panel[0]->setText(
      mainMod::ReplaceTokens(mainMod::GetText(2997), {QStringLiteral("1%")}, {QString::number(timeOut)}));
  m_panel[0]->repaint();

  qint32 number = 0;
  QString description;
  connecting = true;
  try {
    mainMod::ConnectServer({sqlName, user, password, trusted, autoStart, timeOut}, &w_);
    connecting = false;
    LoadServer();
    m_panel[0]->setText(mainMod::GetText(2999));
  } catch (const SQLDMO::Error &err) {
    number = err.Number();
    description = err.Description();
  } catch (const std::exception &err) {
    number = qint32(0x80004005);
    description = QString::fromLocal8Bit(err.what());
  }
  connecting = false;
  if (number == 0)
    return;
  if (number == SQLDMO::kErrCancelled) {
    // The window closed while the login ran.
    mainMod::gSQLServer.reset();
    normalCursor();
    return;
  }
  m_panel[0]->setText(mainMod::GetText(1986));
  mainMod::gSQLServer.reset();
  w_.ResetTree();
  ShowConnectionInfo();
  normalCursor();
  QMessageBox box(QMessageBox::Critical, mainMod::GetText(584),
                  QString::number(number) + QStringLiteral(" - ") + description, QMessageBox::Ok, &w_);
  box.setObjectName(QStringLiteral("msgLoginError"));
  box.exec();
}

void ExplorerConnection::LoadServer() {
  w_.ApplyLanguage();
  m_panel[0]->setText(mainMod::GetText(2996));
  m_panel[0]->repaint();
  const qint32 major = mainMod::gSQLServer ? mainMod::gSQLServer->VersionMajor() : 0;
  QString warning;
  if (major == 7) {
    w_.BuildTree();
    w_.SelectLastDatabase();
  } else {
    // Only the one server generation whose catalogs this program knows.
    warning = mainMod::ReplaceTokens(
        mainMod::GetText(53),
        {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%"), QStringLiteral("4%"), QStringLiteral("|")},
        {QString::number(major), mainMod::ExeBaseName(), QStringLiteral("7"), QStringLiteral("Halvern"),
         QStringLiteral("\n")});
    mainMod::ReleaseServer(true);
    w_.ResetTree();
  }
  m_panel[0]->setText(mainMod::GetText(2999));
  if (!warning.isEmpty()) {
    mainMod::Beep();
    normalCursor();
    w_.ShowTextWindow(mainMod::GetText(54), warning);
  }
  ShowConnectionInfo();
  normalCursor();
}

void ExplorerConnection::DisconnectServer(bool bShowMessage) {
  // A lost connection goes whatever the windows answer; the user's own
  // disconnect waits for windows that keep unsaved work.
  if (!w_.CloseOtherForms() && !bShowMessage)
    return;
  // The object is released whether or not the server heard us.
  mainMod::ReleaseServer();
  if (!mainMod::gCurServer.isEmpty()) {
    bSvrIni::RememberLastDatabase(w_.gSelectedDatabase);
    INIbas::WriteSetting(AppSettingId::ConnectLastServerName, mainMod::gCurServer);
  }
  w_.ResetTree();
  ShowDisconnectedState();
  if (bShowMessage)
    mainMod::ShowInfo(&w_, mainMod::GetText(64));
}

// ---------------------------------------------------------------- connection information

void ExplorerConnection::ShowConnectionInfo() {
  using mainMod::GetText;
  QString panelText = GetText(128);
  QString roles;
  QString login;
  bool secure = false;
  const bool connected = w_.IsConnected();
  if (connected) {
    SQLDMO::SQLServer &server = *mainMod::gSQLServer;
    try {
      panelText = server.Name();
    } catch (...) {
    }
    try {
      login = server.TrueLogin();
    } catch (...) {
      login.clear();
    }
    if (!login.isEmpty()) {
      try {
        server.Logins().Refresh(true);
        const auto entry = server.Logins().Item(login);
        for (const auto &role : server.ServerRoles()) {
          try {
            if (entry->IsMember(role->Name()))
              roles += (roles.isEmpty() ? QString() : QStringLiteral(", ")) + role->Name();
          } catch (...) {
            // The other roles are still tested.
          }
        }
      } catch (...) {
      }
    }
    if (roles.isEmpty())
      roles = GetText(132);
    secure = server.LoginSecure;
  }
  if (login.isEmpty())
    login = QStringLiteral("...");
  if (!roles.isEmpty()) {
    m_txtUserInfo[0]->setToolTip(GetText(130));
    m_txtUserInfo[1]->setToolTip(GetText(131));
  } else {
    for (QLineEdit *box : m_txtUserInfo)
      box->setToolTip(QString());
  }
  m_txtUserInfo[2]->clear();
  const QString rolesLine = connected ? GetText(secure ? 0 : 14) + QStringLiteral("-> ") + roles : QString();
  m_txtUserInfo[0]->setText(GetText(130) + QStringLiteral(": [") + login + u']');
  m_txtUserInfo[1]->setText(rolesLine);
  m_panel[1]->setText(panelText);
  m_panel[1]->setToolTip(GetText(129));
}

void ExplorerConnection::ShowDisconnectedState() {
  m_txtUserInfo[0]->setText(mainMod::GetText(130) + QStringLiteral(": [...]"));
  m_txtUserInfo[1]->clear();
  m_txtUserInfo[2]->clear();
  m_panel[1]->setText(mainMod::GetText(128));
  m_panel[1]->setToolTip(QString());
  m_grids.showDisconnected();
}

void ExplorerConnection::SetUserInfoVisibility() {
  const bool info = settingNumber(AppSettingId::DefaultShowUserInfo) != 0;
  const bool membership = settingNumber(AppSettingId::DefaultShowUserDbMembership) != 0;
  m_txtUserInfo[0]->setVisible(info);
  m_txtUserInfo[1]->setVisible(info);
  m_txtUserInfo[2]->setVisible(membership);
}

// ---------------------------------------------------------------- after connecting

void ExplorerConnection::SetDefaultAttachFolder() {
  if (!mainMod::gSQLServer)
    return;
  if (!bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::DefDir).trimmed().isEmpty())
    return;
  const int kind = settingNumber(AppSettingId::DefaultAutoSearchAttach);
  QString folder;
  try {
    SQLDMO::Registry &registry = mainMod::gSQLServer->Registry();
    switch (kind) {
    case 1:
      folder = registry.MasterDBPath();
      break;
    case 2:
      folder = registry.SQLDataRoot();
      break;
    case 3:
      folder = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::UserData);
      if (folder.trimmed().isEmpty())
        folder = registry.SQLDataRoot();
      if (folder.endsWith(u'\\'))
        folder.chop(1);
      break;
    default:
      break;
    }
  } catch (const SQLDMO::Error &) {
    // No folder to propose; the user browses from the root.
    return;
  }
  bSvrIni::WriteServerSetting(mainMod::gCurServer, ServerSettingId::DefDir, folder);
}

bool ExplorerConnection::GetSysObjSetting() {
  QString v = INIbas::ReadSetting(AppSettingId::ConnectSysObj).trimmed();
  if (v.isEmpty()) {
    INIbas::WriteSetting(AppSettingId::ConnectSysObj, QStringLiteral("1"));
    v = QStringLiteral("1");
  }
  return bMask::TextToLong(v) != 0;
}

// ---------------------------------------------------------------- the server's commands

void ExplorerConnection::Connect() {
  // The windows of this connection close first; one that keeps its work
  // (the user cancelled, or it is busy) ends the reconnect here.
  if (!w_.CloseOtherForms())
    return;
  if (!w_.gSelectedDatabase.isEmpty())
    bSvrIni::RememberLastDatabase(w_.gSelectedDatabase);
  bool changed = false;
  {
    fConnect dlg(&w_);
    dlg.exec();
    changed = dlg.ChangedConn();
    if (changed)
      mainMod::gCurServer = dlg.CurServer();
  }
  w_.repaint();
  if (!mainMod::gSQLServer) {
    w_.ResetTree();
  } else if (changed) {
    try {
      LoadServer();
    } catch (const SQLDMO::Error &err) {
      // A server that answers the login but not the first questions.
      mainMod::ReleaseServer(true);
      w_.ResetTree();
      normalCursor();
      mainMod::ShowError(&w_, err.Number(), err.Description());
    }
  }
  ShowConnectionInfo();
  normalCursor();
}

void ExplorerConnection::Disconnect() {
  if (!w_.gSelectedDatabase.isEmpty())
    bSvrIni::RememberLastDatabase(w_.gSelectedDatabase);
  mainMod::ReleaseServer(true);
  w_.ResetTree();
  ShowConnectionInfo();
}

bool ExplorerConnection::Connecting() const { return connecting; }

// ---------------------------------------------------------------- giving the server up

void ExplorerConnection::giveUpServer() {
  // The object goes, and with it its connection: nothing is left open on a
  // server the explorer no longer shows.
  mainMod::ReleaseServer(true);
}

void ExplorerConnection::dropUnstableServer() {
  mainMod::Beep();
  normalCursor();
  mainMod::ShowInfo(&w_, mainMod::ReplaceTokens(mainMod::GetText(1516), {QStringLiteral("|")},
                                                {QStringLiteral("\r\n")}));
  giveUpServer();
  w_.ResetTree();
  m_grids.resetPane();
  m_grids.emptyGrid();
}
