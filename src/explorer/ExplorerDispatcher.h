#pragma once
// The explorer's command dispatcher (ExplorerDispatcher.cpp): one command of
// a kind on the named objects, the drops it runs itself, the Agent's start
// and stop; and the refresh protocol (ExplorerRefresh.cpp) by which other
// windows have a folder read again or the server object given up.

#include <QString>
#include <QStringList>

class ExplorerConnection;
class ExplorerGrids;
class QLabel;
class QTreeWidget;
class frmMain;

class ExplorerDispatcher {
public:
  // The window's tree and activity panel.
  ExplorerDispatcher(frmMain &w, ExplorerGrids &grids, ExplorerConnection &connection);

  // Every kind but connect and disconnect (kind 95, commands 1 and 3).
  void dispatchCommand(int command, int kind, const QString &dbName, const QStringList &args);
  // The commands of the Agent's node and folders (kinds 1600 to 1630).
  void AgentCommand(int command, int kind, const QStringList &args);
  // The process is in the server's activity, and not a system process
  // unless bAllowSystem.
  bool CanKillProcess(qint32 spid, bool bAllowSystem);

  // Reads the folder eType of the database again when it is on screen.
  void RegisteredRefresh(int eType, const QString &sDbName);
  // After a window that may have called CallBackReattach: when it did, the
  // server object is given up and the result is true.
  bool ReattachIfNeeded();

private:
  // Hands a command to the command table; true when its routine asked for
  // the kind's folder to be read again.
  bool runFromTable(int kind, int command, const QString &dbName, const QStringList &args);
  void dropObjects(int kind, const QString &dbName, const QStringList &args);
  void dropDatabases(const QStringList &args);
  void dropLogins(const QStringList &args);
  // Reads the logins again when their grid is on screen.
  void refreshLoginsGrid();

  frmMain &w_;
  ExplorerGrids &m_grids;
  ExplorerConnection &m_connection;
  QTreeWidget *m_tView;
  QLabel *m_status;
};
