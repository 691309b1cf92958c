#pragma once
// The contract between the wire (server/net) and the engine: the net layer
// decodes requests and hands them to a Session; the engine answers through a
// ResultSink, which the net layer turns into TDS tokens.

#include "Value.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

class ErrorLog; // ErrorLog.h

struct Message {
  int number = 0;
  int state = 1;
  int severity = 0; // 0..10 informational, 11+ error
  std::string text;
  std::string server;
  std::string procedure;
  int line = 1;
};

enum class DoneKind : uint8_t { Done, DoneProc, DoneInProc };
struct DoneInfo {
  DoneKind kind = DoneKind::Done;
  bool more = false;
  bool error = false;
  bool inTransaction = false;
  bool hasCount = false;
  bool attention = false;
  uint16_t curCmd = 0; // TDS current-command token (0xC1 SELECT, 0xC3 INSERT, ...)
  int64_t rowCount = 0;
};

enum class EnvKind : uint8_t { Database = 1, Language = 2, CharSet = 3, PacketSize = 4, SortOrder = 5 };

struct OutputParam {
  std::string name; // with the leading @
  ColumnInfo type;
  Value value;
};

class ResultSink {
public:
  virtual ~ResultSink() = default;
  virtual void columns(const std::vector<ColumnInfo> &cols) = 0;
  virtual void row(const std::vector<Value> &values) = 0;
  virtual void done(const DoneInfo &d) = 0;
  virtual void message(const Message &m) = 0;
  virtual void envChange(EnvKind kind, const std::string &newValue, const std::string &oldValue) = 0;
  virtual void returnStatus(int32_t status) = 0;
  virtual void returnValue(const OutputParam &p) = 0;
};

// Passes everything on to another sink. A sink that watches or changes a
// part of what goes by derives from it and overrides only that part.
class ForwardingSink : public ResultSink {
public:
  explicit ForwardingSink(ResultSink &inner) : inner_(inner) {}
  void columns(const std::vector<ColumnInfo> &cols) override { inner_.columns(cols); }
  void row(const std::vector<Value> &values) override { inner_.row(values); }
  void done(const DoneInfo &d) override { inner_.done(d); }
  void message(const Message &m) override { inner_.message(m); }
  void envChange(EnvKind kind, const std::string &newValue, const std::string &oldValue) override {
    inner_.envChange(kind, newValue, oldValue);
  }
  void returnStatus(int32_t status) override { inner_.returnStatus(status); }
  void returnValue(const OutputParam &p) override { inner_.returnValue(p); }

protected:
  ResultSink &inner_;
};

// Takes everything and keeps nothing; a sink that keeps a part derives from it.
class DiscardingSink : public ResultSink {
public:
  void columns(const std::vector<ColumnInfo> &) override {}
  void row(const std::vector<Value> &) override {}
  void done(const DoneInfo &) override {}
  void message(const Message &) override {}
  void envChange(EnvKind, const std::string &, const std::string &) override {}
  void returnStatus(int32_t) override {}
  void returnValue(const OutputParam &) override {}
};

struct RpcParam {
  std::string name; // may be empty for positional parameters
  ColumnInfo type;
  Value value;
  bool output = false;
};

struct RpcRequest {
  std::string procedure;
  bool recompile = false;
  std::vector<RpcParam> params;
};

// A bulk-load message (sent after an "insert bulk" batch): the columns as the
// client describes them and the rows, decoded.
struct BulkLoad {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
};

struct LoginRequest {
  std::string user;
  std::string password;
  std::string hostName;
  std::string appName;
  std::string serverName;
  std::string language;
  std::string database;
  bool trusted = false;     // integrated security asked for
  std::string osAccount;    // for trusted logins: HOSTNAME\user established by the net layer
  std::string netAddress;   // peer address
  std::string netLibrary = "TCP/IP";
  int clientPid = 0;
  uint32_t packetSize = 4096;
  // The login record's ODBC bit: set, the session starts with the ANSI
  // options on; clear (db-lib), with them off. In-process clients leave it
  // unset and keep the server's own defaults.
  std::optional<bool> odbc;
};

class Session {
public:
  virtual ~Session() = default;
  virtual int spid() const = 0;
  // Runs one batch to its end (or until cancelled) and reports through sink.
  virtual void executeBatch(std::string_view sql, ResultSink &sink) = 0;
  virtual void executeRpc(const RpcRequest &rpc, ResultSink &sink) = 0;
  // The rows of a bulk load; a session that takes none refuses them.
  virtual void executeBulk(const BulkLoad &load, ResultSink &sink) {
    (void)load;
    sink.message({4801, 1, 16, "Bulk load is not supported by this server.", "", "", 1});
    DoneInfo d;
    d.error = true;
    sink.done(d);
  }
  // Called from another thread when the client sends an attention. It stops
  // the request running or about to run, and stays until clearCancel().
  virtual void cancel() = 0;
  // Called by the net layer, under the same guard as cancel(), once the
  // request an attention stopped is answered: a cancel that came after the
  // request had ended reaches no later request.
  virtual void clearCancel() {}
  // Given by the net layer after login: drops the client's connection (for
  // KILL). May be called from any thread, never after the Session is destroyed;
  // the connection then ends and destroys its Session.
  virtual void setDisconnect(std::function<void()> disconnect) { (void)disconnect; }
  // True after a fatal error (severity 20 and up): the net layer ends the
  // connection once the answer to the request has been sent.
  virtual bool endConnection() const { return false; }
};

struct LoginResult {
  std::unique_ptr<Session> session;      // null when refused
  std::optional<Message> error;          // why it was refused (18456, 4060, ...)
  std::string database;                  // current database after login
  std::string language = "us_english";
  std::vector<Message> infos;            // 5701/5703 "Changed database context..." and the like
};

class Engine {
public:
  virtual ~Engine() = default;
  virtual LoginResult login(const LoginRequest &req) = 0;
  // Informational: what the server calls itself in messages and @@SERVERNAME.
  virtual std::string serverName() const = 0;
};

struct EngineOptions {
  std::string dataDir;            // the server's data folder (drive C: is dataDir/C)
  std::string serverName;         // @@SERVERNAME
  std::string reportedVersion = "7.00.1063";
  std::string edition = "Desktop Engine";
  std::string saPassword;         // sa's first password, used when master is made
  // Added with the executable:
  bool allowCmdShell = false;     // xp_cmdshell may run commands
  std::string listenAddress = "127.0.0.1";
  int port = 1433;
  std::string hostName;           // the machine's name as clients see it (upper case)
  std::shared_ptr<ErrorLog> errorLog; // C:\MSSQL7\LOG\ERRORLOG, already cycled; may be null
  std::map<std::string, std::string> settings; // every key of the settings file, lower-case keys
};

// Opens (and on a fresh folder initialises) the databases of one server.
// Implemented by the engine; throws std::runtime_error when it cannot start.
std::unique_ptr<Engine> openEngine(const EngineOptions &options);

} // namespace septima::srv
