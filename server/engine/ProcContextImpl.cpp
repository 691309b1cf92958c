#include "ProcContextImpl.h"

namespace septima::srv {

namespace {

// Keeps the last result set and the first error of a nested batch.
class QuerySink : public ResultSink {
public:
  QueryResult result;
  void columns(const std::vector<ColumnInfo> &cols) override {
    result.columns.clear();
    for (const auto &c : cols) result.columns.push_back(c.name);
    result.rows.clear();
  }
  void row(const std::vector<Value> &values) override { result.rows.push_back(values); }
  void done(const DoneInfo &) override {}
  void message(const Message &m) override {
    if (m.severity > 10 && !result.error) result.error = m;
  }
  void envChange(EnvKind, const std::string &, const std::string &) override {}
  void returnStatus(int32_t) override {}
  void returnValue(const OutputParam &) override {}
};

// Passes result sets and messages on, each result set closed as a
// procedure's is; the nested batch's own closing DONE stays here.
class ForwardSink : public ResultSink {
public:
  explicit ForwardSink(ResultSink &out) : out_(out) {}
  int firstError = 0;
  void columns(const std::vector<ColumnInfo> &cols) override {
    closeSet();
    out_.columns(cols);
    open_ = true;
    rows_ = 0;
  }
  void row(const std::vector<Value> &values) override {
    out_.row(values);
    ++rows_;
  }
  void done(const DoneInfo &d) override { closeSet(d.hasCount ? d.rowCount : rows_); }
  void message(const Message &m) override {
    if (m.severity > 10 && !firstError) firstError = m.number ? m.number : 50000;
    out_.message(m);
  }
  void envChange(EnvKind, const std::string &, const std::string &) override {}
  void returnStatus(int32_t) override {}
  void returnValue(const OutputParam &) override {}
  void closeSet(int64_t count = -1) {
    if (!open_) return;
    if (count < 0) count = rows_;
    open_ = false;
    DoneInfo d;
    d.kind = DoneKind::DoneInProc;
    d.more = true;
    d.hasCount = true;
    d.curCmd = 0xC1;
    d.rowCount = count;
    out_.done(d);
  }

private:
  ResultSink &out_;
  bool open_ = false;
  int64_t rows_ = 0;
};

} // namespace

int SessionProcContext::execute(std::string_view sql, const QueryParams &params, ResultSink &sink) {
  ForwardSink fwd(sink);
  runNestedBatch(s_, sql, params, fwd);
  fwd.closeSet();
  return fwd.firstError;
}

SessionProcContext::SessionProcContext(SessionImpl &s) : BasicProcContext(s.engine().options()), s_(s) {
  login = s.login;
  sysadmin = s.sysadmin;
}

QueryResult SessionProcContext::query(std::string_view sql, const QueryParams &params) {
  QuerySink sink;
  runNestedBatch(s_, sql, params, sink);
  return std::move(sink.result);
}

std::string SessionProcContext::currentDatabase() const { return s_.currentDbName(); }

std::string SessionProcContext::hashPassword(std::string_view password) const {
  return septima::srv::hashPassword(std::string(password));
}

bool SessionProcContext::checkPassword(std::string_view password, std::string_view stored) const {
  return verifyPassword(std::string(password), std::string(stored));
}

int SessionProcContext::renameDatabase(std::string_view oldName, std::string_view newName) {
  auto &e = s_.engine();
  auto d = e.database(oldName);
  if (!d) return 911;
  if (e.databaseInUse(d->dbid, &s_)) return 5030;
  s_.exec("UPDATE " + s_.schemaOf(1) + ".sysdatabases SET name = " + quoteLit(newName) + " WHERE dbid = " +
          std::to_string(d->dbid));
  DbInfo renamed = *d;
  renamed.name = std::string(newName);
  e.removeDatabase(d->dbid);
  e.addDatabase(renamed);
  return 0;
}

int SessionProcContext::attachDatabase(std::string_view, const std::vector<std::string> &) { return 5105; }

int SessionProcContext::detachDatabase(std::string_view) { return 15010; }

std::optional<std::vector<std::string>> SessionProcContext::checkDatabase(std::string_view) { return std::nullopt; }

} // namespace septima::srv
