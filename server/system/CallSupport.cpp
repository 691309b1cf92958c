#include "ProcSupport.h"

namespace septima::srv::procs {

int Call::fail(int number, std::string text, int severity) {
  sendMessage(ctx, sink, proc, number, severity, std::move(text));
  return 1;
}

void Call::note(std::string text) { sendMessage(ctx, sink, proc, 0, 0, std::move(text)); }

std::optional<QueryResult> Call::run(std::string_view sql, const QueryParams &params) {
  auto r = ctx.query(sql, params);
  if (r.error) {
    Message m = *r.error;
    m.procedure = proc;
    if (m.server.empty())
      m.server = ctx.serverName();
    sink.message(m);
    return std::nullopt;
  }
  return r;
}

std::optional<std::string> Call::text(std::string_view sql, const QueryParams &params) {
  auto r = run(sql, params);
  if (!r || r->rows.empty() || r->rows[0].empty() || isNull(r->rows[0][0]))
    return std::nullopt;
  return valueText(r->rows[0][0]);
}

std::optional<int64_t> Call::number(std::string_view sql, const QueryParams &params) {
  auto r = run(sql, params);
  if (!r || r->rows.empty() || r->rows[0].empty() || isNull(r->rows[0][0]))
    return std::nullopt;
  return valueInt(r->rows[0][0]);
}

bool Call::isDbMember(std::string_view role) { return ctx.isDbRoleMember(role); }

std::string valueText(const Value &v) {
  if (auto s = std::get_if<std::string>(&v))
    return *s;
  if (auto n = std::get_if<int64_t>(&v))
    return std::to_string(*n);
  if (auto b = std::get_if<Bytes>(&v))
    return std::string(b->begin(), b->end());
  if (auto d = std::get_if<double>(&v))
    return std::to_string(*d);
  return {};
}

int64_t valueInt(const Value &v) {
  if (auto n = std::get_if<int64_t>(&v))
    return *n;
  if (auto d = std::get_if<double>(&v))
    return int64_t(*d);
  if (auto s = std::get_if<std::string>(&v)) {
    try {
      return std::stoll(*s);
    } catch (...) {
      return 0;
    }
  }
  if (auto dec = std::get_if<DecimalValue>(&v)) {
    __int128 u = dec->unscaled;
    for (int k = 0; k < dec->scale; ++k)
      u /= 10;
    return int64_t(u);
  }
  return 0;
}

ColumnInfo binaryColumn(std::string name, int length, bool nullable) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = SqlType::VarBinary;
  c.length = length;
  c.nullable = nullable;
  return c;
}

} // namespace septima::srv::procs
