#pragma once
// The explorer's connection life cycle (ExplorerConnection.cpp): the
// connection at start, the connect and disconnect commands, loading a server
// once connected, dropping the connection, the connection information of
// the info boxes and the status bar, and giving up a server object that no
// longer answers. Connected means mainMod::gSQLServer is set.

#include <QString>

class ExplorerGrids;
class QLabel;
class QLineEdit;
class frmMain;

class ExplorerConnection {
public:
  // The window's info boxes and status panels.
  ExplorerConnection(frmMain &w, ExplorerGrids &grids);

  // A login runs on a worker while the window stays live; the connect and
  // disconnect commands wait for it to end.
  bool Connecting() const;
  void AutoConnect();
  // The server commands of kind 95: 1 the connect dialog, 3 disconnect.
  void Connect();
  void Disconnect();
  void LoadServer();
  void DisconnectServer(bool bShowMessage);
  void ShowConnectionInfo();
  void ShowDisconnectedState();
  void SetUserInfoVisibility();
  void SetDefaultAttachFolder();
  bool GetSysObjSetting();

  // Text 1516, the server object given up, the tree back to its root and
  // the grid emptied.
  void dropUnstableServer();

private:
  void silentConnect(const QString &sqlName);
  // Gives up the server object: its connection is closed too.
  void giveUpServer();

  frmMain &w_;
  ExplorerGrids &m_grids;
  QLineEdit *m_txtUserInfo[3];
  QLabel *m_panel[2];
};
