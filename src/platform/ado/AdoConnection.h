#pragma once
// A data-access connection over tds: opened from a connection string whose
// provider is SQLOLEDB; every message of an operation lands in Errors.

#include "AdoError.h"
#include "AdoConnectionString.h"
#include "Sql.h"
#include "TdsConnection.h"

#include <functional>
#include <memory>

namespace ADODB {

enum ObjectState { adStateClosed = 0, adStateOpen = 1 };
enum CursorLocation { adUseServer = 2, adUseClient = 3 };
enum CursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockType { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };
enum CommandType { adCmdText = 1, adCmdTable = 2, adCmdStoredProc = 4, adCmdUnknown = 8 };
enum ConnectMode { adModeReadWrite = 3 };

class Recordset;
using RecordsetPtr = std::shared_ptr<Recordset>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection();
  virtual ~Connection();

  QString ConnectionString;
  QString Provider = QStringLiteral("SQLOLEDB");
  int Mode = 0;
  int ConnectionTimeout = 15;
  int CommandTimeout = 30;
  int CursorLocation = adUseServer;

  // Arguments override the stored connection string's user and password.
  virtual void Open(const QString &connectionString = QString(), const QString &userId = QString(),
                    const QString &password = QString(), int options = -1);
  void Close();
  virtual int State() const;
  QString Version() const { return QStringLiteral("2.8"); }
  ADODB::Errors &Errors() { return errors_; }

  // Runs a statement; a row-returning one gives an open recordset.
  RecordsetPtr Execute(const tds::Sql &commandText, int *recordsAffected = nullptr, int options = -1);

  // For recordsets: runs a batch, fills Errors, throws on a server error.
  tds::BatchResult run(const tds::Sql &sql);
  // For commands: calls a procedure the same way.
  tds::BatchResult runRpc(const QString &procedure, const QList<tds::RpcParam> &params);
  tds::Connection &tdsConnection() { return conn_; }

private:
  tds::BatchResult call(const std::function<tds::BatchResult()> &work);
  void pushMessages(const tds::BatchResult &r);
  tds::Connection conn_;
  ADODB::Errors errors_;
};

using ConnectionPtr = std::shared_ptr<Connection>;

} // namespace ADODB
