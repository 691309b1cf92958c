#pragma once
// One db-lib connection to a server: login, batches with every result set,
// the server's messages for this connection only, RPC with output
// parameters and return status, cancel, a liveness probe and bulk copy.

#include "Sql.h"
#include "TdsTypes.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tds {

// A failure of the connection or of the client library. Server errors of a
// batch are not thrown: they come back in BatchResult::messages.
class Error : public std::runtime_error {
public:
  Error(int number, const QString &description);
  int number() const { return number_; }
  const QString &description() const { return description_; }
private:
  int number_;
  QString description_;
};

struct Message {
  int number = 0;
  int state = 0;
  int severity = 0;
  int line = 0;
  QString text;
  QString server;
  QString procedure;
  bool isError() const { return severity > 10; }
};

struct OutputParam {
  QString name;
  SqlType type = SqlType::Unknown;
  QVariant value;
};

struct BatchResult {
  QList<ResultSet> sets;
  QList<Message> messages;       // informational and error messages, in order
  QList<int> rowCounts;          // one per statement that reported a count
  std::optional<int> returnStatus;
  QList<OutputParam> outputs;
  bool failed = false;           // the client library reported a failure
  bool cancelled = false;        // stopped before its end (cancel, or a sink said stop)

  bool hasError() const;
  const Message *firstError() const;
  // The texts of the error messages, one per line (CR LF).
  QString errorText() const;
  // The texts of the informational messages, one per line (CR LF).
  QString infoText() const;
};

// How one statement of a batch (or one procedure call) ended.
struct StatementDone {
  std::optional<int> rowCount;       // rows affected or returned, when the server counted them
  std::optional<int> returnStatus;   // of a procedure
  QList<OutputParam> outputs;        // output parameters of a procedure call
};

// Receives a batch's results as db-lib reads them, on the thread that runs the
// batch: the columns of each result set, each row, each server message the
// moment it arrives (also while a statement still runs, in order with the
// rows) and the end of each statement. A callback that returns false stops
// the batch: what the server has not sent yet is cancelled.
class ResultSink {
public:
  virtual ~ResultSink();
  virtual bool columns(const QList<Column> &columns);
  // The row may be moved from.
  virtual bool row(Row &row);
  virtual bool message(const Message &message);
  virtual bool done(const StatementDone &done);
};

// Collects a batch's results, as the collecting calls return them; a sink
// that also watches them as they arrive derives from it.
class CollectingSink : public ResultSink {
public:
  explicit CollectingSink(BatchResult &out);
  bool columns(const QList<Column> &columns) override;
  bool row(Row &row) override;
  bool message(const Message &message) override;
  bool done(const StatementDone &done) override;

private:
  BatchResult &out_;
};

// How a streamed batch ended.
struct BatchStatus {
  bool failed = false;     // the client library reported a failure
  bool cancelled = false;  // stopped by cancel() or by the sink
};

struct LoginOptions {
  QString server;           // as the user typed it; see resolveServerName
  QString user;
  QString password;
  bool trusted = false;     // integrated login as the current OS account
  QString appName;
  QString database;         // initial database, may be empty
  int loginTimeout = 30;    // seconds, 0 = 30
  int queryTimeout = 0;     // seconds, 0 = wait for ever
  bool bulkCopy = false;    // allow the bcp calls on this connection
};

struct RpcParam {
  QString name;             // with "@"
  SqlType type = SqlType::NVarChar;
  QVariant value;           // invalid = NULL
  bool output = false;
  int maxLength = 0;        // for output character/binary parameters
  int precision = 0;        // decimal and numeric: the declared precision and scale,
  int scale = 0;            // so that values go exact, not as floats
};

class BulkCopy;

class Connection {
public:
  Connection();
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // Logs in; throws Error with the server's login message when refused.
  void open(const LoginOptions &options);
  void close();
  bool isOpen() const;
  // The connection is open and the server still answers.
  bool isAlive();
  // db-lib already knows the connection is broken (no round trip).
  bool isDead() const;
  const LoginOptions &options() const;

  // Runs a batch, handing its results to the sink as they arrive. Throws only
  // when the connection is lost or unusable; a client-side failure of the
  // batch (a time-out) reaches the sink as an error message.
  BatchStatus execute(const Sql &sql, ResultSink &sink);
  // The same, collected.
  BatchResult execute(const Sql &sql);
  // Calls a procedure by name with typed parameters.
  BatchStatus rpc(const QString &procedure, const QList<RpcParam> &params, ResultSink &sink);
  BatchResult rpc(const QString &procedure, const QList<RpcParam> &params);
  // Stops the running command and throws its pending results away. Safe from
  // any thread: a batch running on another thread is cancelled on the server
  // at once (the waiting thread is woken to send the cancel itself), and its
  // execute() returns with BatchStatus::cancelled. With no batch running it
  // only discards what an earlier command left unread; a caller that may
  // race the start of a batch calls it again (work::LongWork does).
  void cancel();

  // The database the server last reported this connection to be in (its
  // ENVCHANGE after a login or a USE); empty while closed.
  QString currentDatabase() const;

  // Messages received while logging in (database and language changes).
  QList<Message> loginMessages() const;

  // The db-lib handle, for the bulk copy wrapper.
  void *handle() const;

  struct Impl;

private:
  void *readyProcess() const;
  std::unique_ptr<Impl> d;
  friend class BulkCopy;
  friend struct Router;
};

// Thin wrapper over the db-lib bulk copy calls of an open connection that was
// opened with LoginOptions::bulkCopy.
class BulkCopy {
public:
  enum Direction { In = 1, Out = 2 };
  explicit BulkCopy(Connection &connection);
  // table is the full name ("[db].[owner].[table]"); files may be empty for
  // program-variable copies.
  void init(const QString &table, const QString &dataFile, const QString &errorFile, Direction dir);
  void setColumns(int count);
  // Host column format: hostType a db-lib type token (0 = same as the server),
  // prefixLength -1 default, terminator may be empty.
  void setColumnFormat(int hostColumn, int hostType, int prefixLength, int hostLength,
                       const QByteArray &terminator, int tableColumn);
  // BCPFIRST, BCPLAST, BCPMAXERRS, BCPBATCH ... as db-lib numbers them.
  void control(int field, int value);
  // Copies the file; returns the rows copied.
  int exec();
  // Program-variable import: bind a column, send rows, finish.
  void bind(int tableColumn, const QByteArray &data, int hostType);
  void sendRow();
  int batch();
  int done();
  static constexpr int kFirst = 1, kLast = 2, kMaxErrors = 4, kBatch = 3;
private:
  Connection &c_;
  QList<QByteArray> bound_;
};

} // namespace tds
