// The explorer's connection life cycle: the connection at start, loading a
// server once connected (version check, tree, last database), dropping the
// connection, the connection information of the info boxes and the status
// bar, and the server branch of the command dispatcher (connect, disconnect).

#include "frmMain.h"

#include "FlexEdit.h"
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
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace {

// Item data of the tree's nodes.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;

const QString kDatabasesKey = QStringLiteral("Database");

// A whole number from a setting; text that is not a number counts as 0.
int settingNumber(AppSettingId id) {
  bool ok = false;
  const int v = INIbas::ReadSetting(id).trimmed().toInt(&ok);
  return ok ? v : 0;
}

// Switches of the registered-servers file: any non-zero number is on.
bool serverSwitch(ServerSettingId id) {
  return bMask::TextToLong(bSvrIni::ReadServerSetting(mainMod::gCurServer, id)) != 0;
}

void hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

void normalCursor() {
  while (QGuiApplication::overrideCursor())
    QGuiApplication::restoreOverrideCursor();
}

// A login runs on a worker while the window stays live; the connect and
// disconnect commands wait for it to end.
bool connecting = false;

QIcon treeIcon(const QString &key) {
  QStyle *s = QApplication::style();
  if (key == u"ServerGroup" || key == u"Server")
    return s->standardIcon(QStyle::SP_ComputerIcon);
  if (key == u"Database")
    return s->standardIcon(QStyle::SP_DriveHDIcon);
  return s->standardIcon(QStyle::SP_DirIcon);
}

} // namespace

// ---------------------------------------------------------------- connecting

void frmMain::AutoConnect() {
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
        RunObjectCommand(1, 95, QString(), {});
        m_panel[0]->setText(mainMod::GetText(2999));
      } else {
        silentConnect(sqlName);
      }
    }
  }
  normalCursor();
}

// The connect dialog's recipe, fed from the registered entry of gCurServer.
void frmMain::silentConnect(const QString &sqlName) {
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
  QCoreApplication::processEvents();

  qint32 number = 0;
  QString description;
  connecting = true;
  try {
    mainMod::ConnectServer({sqlName, user, password, trusted, autoStart, timeOut}, this);
    connecting = false;
    repaint();
    QCoreApplication::processEvents();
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
  QCoreApplication::processEvents();
  mainMod::gSQLServer.reset();
  ResetTree();
  ShowConnectionInfo();
  normalCursor();
  QMessageBox box(QMessageBox::Critical, mainMod::GetText(584),
                  QString::number(number) + QStringLiteral(" - ") + description, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msgLoginError"));
  box.exec();
}

void frmMain::LoadServer() {
  ApplyLanguage();
  m_panel[0]->setText(mainMod::GetText(2996));
  m_panel[0]->repaint();
  const qint32 major = mainMod::gSQLServer ? mainMod::gSQLServer->VersionMajor() : 0;
  QString warning;
  if (major == 7) {
    BuildTree();
    SelectLastDatabase();
  } else {
    // Only the one server generation whose catalogs this program knows.
    warning = mainMod::ReplaceTokens(
        mainMod::GetText(53),
        {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%"), QStringLiteral("4%"), QStringLiteral("|")},
        {QString::number(major), mainMod::ExeBaseName(), QStringLiteral("7"), QStringLiteral("Halvern"),
         QStringLiteral("\n")});
    mainMod::ReleaseServer(true);
    ResetTree();
  }
  m_panel[0]->setText(mainMod::GetText(2999));
  if (!warning.isEmpty()) {
    mainMod::Beep();
    normalCursor();
    ShowTextWindow(mainMod::GetText(54), warning);
  }
  ShowConnectionInfo();
  normalCursor();
}

void frmMain::DisconnectServer(bool bShowMessage) {
  CloseOtherForms();
  // The object is released whether or not the server heard us.
  mainMod::ReleaseServer();
  if (!mainMod::gCurServer.isEmpty()) {
    bSvrIni::RememberLastDatabase(gSelectedDatabase);
    INIbas::WriteSetting(AppSettingId::ConnectLastServerName, mainMod::gCurServer);
  }
  ResetTree();
  ShowDisconnectedState();
  if (bShowMessage)
    mainMod::ShowInfo(this, mainMod::GetText(64));
}

// ---------------------------------------------------------------- connection information

void frmMain::ShowConnectionInfo() {
  using mainMod::GetText;
  QString panelText = GetText(128);
  QString roles;
  QString login;
  bool secure = false;
  const bool connected = IsConnected();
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

void frmMain::ShowDisconnectedState() {
  m_txtUserInfo[0]->setText(mainMod::GetText(130) + QStringLiteral(": [...]"));
  m_txtUserInfo[1]->clear();
  m_txtUserInfo[2]->clear();
  m_panel[1]->setText(mainMod::GetText(128));
  m_panel[1]->setToolTip(QString());
  m_flex->setUpdatesEnabled(false);
  m_flex->clear();
  m_flex->setColumnCount(1);
  m_flex->setRowCount(1);
  m_flex->setHorizontalHeaderLabels({QString()});
  m_flex->setUpdatesEnabled(true);
  m_flex->show();
  m_flex->setToolTip(QString());
  mainMod::FixGridHeader(m_flex);
  FlexEdit::FitColumn(m_flex, 0, 0);
  m_rtf->hide();
  m_rtf->clear();
  m_rtf->setToolTip(QString());
}

void frmMain::SetUserInfoVisibility() {
  const bool info = settingNumber(AppSettingId::DefaultShowUserInfo) != 0;
  const bool membership = settingNumber(AppSettingId::DefaultShowUserDbMembership) != 0;
  m_txtUserInfo[0]->setVisible(info);
  m_txtUserInfo[1]->setVisible(info);
  m_txtUserInfo[2]->setVisible(membership);
}

// ---------------------------------------------------------------- after connecting

void frmMain::RefreshTree() {
  if (mainMod::IsConnectionLost(mainMod::gSQLServer.get())) {
    DisconnectServer(true);
    return;
  }
  const QTreeWidgetItem *selected = m_tView->currentItem();
  const QString key = selected ? selected->data(0, kKeyRole).toString() : QString();
  ShowConnectionInfo();
  BuildTree();
  hourglass();
  if (QTreeWidgetItem *node = key.isEmpty() ? nullptr : FindNode(key)) {
    m_tView->setCurrentItem(node);
    m_tView->scrollToItem(node);
    tView_NodeClick(node);
  }
  normalCursor();
}

void frmMain::SelectLastDatabase() {
  hourglass();
  const QString name = bSvrIni::GetLastDatabase();
  QTreeWidgetItem *folder = name.isEmpty() ? nullptr : FindNode(kDatabasesKey);
  if (folder) {
    QTreeWidgetItem *found = nullptr;
    for (int i = 0; i < folder->childCount() && !found; ++i)
      if (folder->child(i)->text(0) == name) // exact, capitals included
        found = folder->child(i);
    if (found) {
      m_tView->setCurrentItem(found);
      m_tView->scrollToItem(found);
      tView_NodeClick(found);
      found->setExpanded(true);
    } else {
      bSvrIni::ClearLastDatabase();
    }
  }
  normalCursor();
}

void frmMain::SetDefaultAttachFolder() {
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

bool frmMain::GetSysObjSetting() {
  QString v = INIbas::ReadSetting(AppSettingId::ConnectSysObj).trimmed();
  if (v.isEmpty()) {
    INIbas::WriteSetting(AppSettingId::ConnectSysObj, QStringLiteral("1"));
    v = QStringLiteral("1");
  }
  return bMask::TextToLong(v) != 0;
}

// ---------------------------------------------------------------- the tree

QTreeWidgetItem *frmMain::addNode(QTreeWidgetItem *parent, const QString &key, const QString &text,
                                  const QString &image, const QString &tag) {
  auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tView);
  node->setText(0, text);
  node->setData(0, kKeyRole, key);
  node->setData(0, kTagRole, tag);
  node->setIcon(0, treeIcon(image));
  gWorkNode = node;
  return node;
}

QTreeWidgetItem *frmMain::FindNode(const QString &key) const {
  for (QTreeWidgetItemIterator it(m_tView); *it; ++it)
    if ((*it)->data(0, kKeyRole).toString() == key)
      return *it;
  return nullptr;
}

void frmMain::ResetTree() {
  QString caption = mainMod::ExeBaseName() + QStringLiteral(" (Ver.") + mainMod::VersionText() + u')';
  if (IsConnected()) {
    bool usable = true;
    try {
      caption += u' ' + mainMod::GetText(1990) + u' ' + mainMod::GetServerVersionText();
      // A probe of the connection.
      mainMod::gSQLServer->NetName();
    } catch (...) {
      usable = false;
    }
    if (!usable) {
      mainMod::Beep();
      mainMod::ShowInfo(this, mainMod::ReplaceTokens(mainMod::GetText(1516), {QStringLiteral("|")},
                                                     {QStringLiteral("\n")}));
      mainMod::ReleaseServer(false);
      ResetTree();
      emptyGrid();
      return;
    }
  }
  setWindowTitle(caption);
  m_tView->clear();
  QTreeWidgetItem *root = addNode(nullptr, QStringLiteral("ServerGroup"), QStringLiteral("SQL Server"),
                                  QStringLiteral("ServerGroup"), QStringLiteral("MasterRoot"));
  root->setExpanded(true);
  setConnectionMenuStates(IsConnected());
}

void frmMain::BuildTree() {
  hourglass();
  SetDefaultAttachFolder();
  emptyGrid();
  if (IsConnected())
    AddServerNode();
  // The branches of backup devices, logins and management hang under the
  // server node once AddServerNode has succeeded.
  m_flex->setToolTip(QString());
  normalCursor();
}

bool frmMain::AddServerNode() {
  QString suffix;
  try {
    suffix = mainMod::gSQLServer->IsOS(2) ? QStringLiteral("NT") : QStringLiteral("95/98");
  } catch (...) {
    suffix = QStringLiteral("95/98");
  }
  try {
    // Every rebuild reads every collection anew.
    mainMod::gSQLServer->DisConnect();
    mainMod::gSQLServer->ReConnect();
    ResetTree();
    if (!IsConnected())
      return false;
    QTreeWidgetItem *root = m_tView->topLevelItem(0);
    QTreeWidgetItem *server =
        addNode(root, QStringLiteral("Server"), QString(), QStringLiteral("Server"), QStringLiteral("Root"));
    server->setExpanded(true);
    QTreeWidgetItem *folder =
        addNode(server, kDatabasesKey, mainMod::GetText(1970), QStringLiteral("Folder"));
    folder->setExpanded(true);
    AddDatabaseNodes();
    server->setText(0, mainMod::gSQLServer->Name() + QStringLiteral(" (Windows ") + suffix + u')');
    return true;
  } catch (const SQLDMO::Error &err) {
    normalCursor();
    QMessageBox::critical(this, mainMod::GetText(1986), err.Description());
  } catch (const std::exception &err) {
    normalCursor();
    QMessageBox::critical(this, mainMod::GetText(1986), QString::fromLocal8Bit(err.what()));
  }
  return false;
}

void frmMain::AddDatabaseNodes() {
  hourglass();
  const bool showAll = settingNumber(AppSettingId::DefaultShowAll) != 0;
  const bool sysObjects = GetSysObjSetting();
  QTreeWidgetItem *folder = FindNode(kDatabasesKey);
  QString messages;
  for (const auto &db : mainMod::gSQLServer->Databases()) {
    QString name;
    try {
      name = db->Name();
      if (db->SystemObject() && !sysObjects)
        continue;
      if (!showAll && !bObjDmo::HasDatabaseAccess(name))
        continue;
      addNode(folder, kDatabasesKey + name, name, QStringLiteral("Database"));
      // The object folders of each database join here with the full tree.
    } catch (const SQLDMO::Error &err) {
      QString id;
      try {
        id = QString::number(db->ID());
      } catch (...) {
      }
      if (!messages.isEmpty())
        messages += QStringLiteral("\n-----\n");
      messages += mainMod::ReplaceTokens(
          mainMod::GetText(44),
          {QStringLiteral("#1%#"), QStringLiteral("#2%#"), QStringLiteral("#3%#"), QStringLiteral("|"),
           QStringLiteral("#4%#")},
          {QString::number(err.Number()), name, id, QStringLiteral("\n"), err.Description()});
    }
  }
  normalCursor();
  if (!messages.isEmpty())
    QMessageBox::critical(this, mainMod::GetText(1986), messages);
}

void frmMain::tView_NodeClick(QTreeWidgetItem *node) {
  if (!node)
    return;
  // Only the database memory so far; the pane fillers join with the full tree.
  const QTreeWidgetItem *parent = node->parent();
  if (parent && parent->data(0, kKeyRole).toString() == kDatabasesKey)
    gSelectedDatabase = node->text(0);
}

// ---------------------------------------------------------------- dispatcher: the server

void frmMain::RunObjectCommand(int command, int kind, const QString &dbName, const QStringList &args) {
  Q_UNUSED(dbName);
  Q_UNUSED(args);
  // The other kinds arrive with the command dispatcher.
  if (kind != 95 || connecting)
    return;
  switch (command) {
  case 1: {
    CloseOtherForms();
    if (!gSelectedDatabase.isEmpty())
      bSvrIni::RememberLastDatabase(gSelectedDatabase);
    bool changed = false;
    {
      fConnect dlg(this);
      dlg.exec();
      changed = dlg.ChangedConn();
      if (changed)
        mainMod::gCurServer = dlg.CurServer();
    }
    repaint();
    if (!mainMod::gSQLServer) {
      ResetTree();
    } else if (changed) {
      try {
        LoadServer();
      } catch (const SQLDMO::Error &err) {
        // A server that answers the login but not the first questions.
        mainMod::ReleaseServer(true);
        ResetTree();
        normalCursor();
        mainMod::ShowError(this, err.Number(), err.Description());
      }
    }
    ShowConnectionInfo();
    normalCursor();
    break;
  }
  case 3:
    if (!gSelectedDatabase.isEmpty())
      bSvrIni::RememberLastDatabase(gSelectedDatabase);
    mainMod::ReleaseServer(true);
    ResetTree();
    ShowConnectionInfo();
    break;
  default:
    break;
  }
}
