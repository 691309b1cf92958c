#include "Messages.h"

#include "AgentService.h"

#include "CatalogRows.h"
#include "Translator.h"

#include <cstring>

namespace septima::srv {

using namespace sql;

// printf-style substitution as RAISERROR does it: %d %i %u %s %x %X %o with flags, width and precision.
std::string Messages::formatRaiserror(const std::string &fmt, const std::vector<Value> &args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    std::string flags;
    while (j < fmt.size() && std::strchr("-+ 0#", fmt[j])) flags += fmt[j++];
    int width = -1, prec = -1;
    auto number = [&](int &target) {
      if (j < fmt.size() && fmt[j] == '*') {
        ++j;
        target = next < args.size() && std::holds_alternative<int64_t>(args[next]) ? int(std::get<int64_t>(args[next])) : 0;
        ++next;
        return;
      }
      if (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) {
        target = 0;
        while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) target = target * 10 + (fmt[j++] - '0');
      }
    };
    number(width);
    if (j < fmt.size() && fmt[j] == '.') {
      ++j;
      prec = 0;
      number(prec);
    }
    while (j < fmt.size() && (fmt[j] == 'l' || fmt[j] == 'h' || fmt[j] == 'I')) ++j;
    if (j >= fmt.size() || !std::strchr("diuoxXs", fmt[j])) {
      out += fmt.substr(i, j - i);
      i = j - 1;
      continue;
    }
    const char conv = fmt[j];
    const Value v = next < args.size() ? args[next] : Value(Null{});
    ++next;
    std::string piece;
    if (isNull(v)) piece = "(null)";
    else if (conv == 's') {
      if (auto t = std::get_if<std::string>(&v)) piece = *t;
      else if (auto n = std::get_if<int64_t>(&v)) piece = std::to_string(*n);
      if (prec >= 0 && int(piece.size()) > prec) piece.resize(size_t(prec));
    } else {
      int64_t n = 0;
      if (auto x = std::get_if<int64_t>(&v)) n = *x;
      else if (auto d = std::get_if<double>(&v)) n = int64_t(*d);
      else if (auto t = std::get_if<std::string>(&v)) n = std::atoll(t->c_str());
      char buf[64];
      std::string spec = "%" + flags + (prec >= 0 ? "." + std::to_string(prec) : "") + "ll" + conv;
      if (conv == 'u' || conv == 'o' || conv == 'x' || conv == 'X')
        std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(static_cast<uint32_t>(n)));
      else
        std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(n));
      piece = buf;
    }
    if (width > int(piece.size())) {
      const bool left = flags.find('-') != std::string::npos;
      const char pad = flags.find('0') != std::string::npos && !left && conv != 's' ? '0' : ' ';
      std::string fill(size_t(width) - piece.size(), pad);
      if (left) piece += fill;
      else if (pad == '0' && !piece.empty() && (piece[0] == '-' || piece[0] == '+')) piece = piece.substr(0, 1) + fill + piece.substr(1);
      else piece = fill + piece;
    }
    out += piece;
    i = j;
  }
  return out;
}

void Messages::print(PrintStmt &p) {
  Value v;
  Translator tr(s_);
  auto t = tr.typeOf(*p.value, nullptr);
  if (!t || t->isText()) {
    v = x_.scalar(*p.value, resolveType("varchar", 8000, -1, -1));
  } else {
    // other types print as CONVERT shows them (dates as "Feb  3 2001 12:00AM")
    Expr conv(ExprKind::Convert);
    conv.type.name = "nvarchar";
    conv.type.length = 4000;
    conv.args.push_back(std::move(p.value));
    try {
      v = x_.scalar(conv, std::nullopt);
    } catch (...) {
      p.value = std::move(conv.args[0]);
      throw;
    }
    p.value = std::move(conv.args[0]);
  }
  std::string text = isNull(v) ? "" : std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
  x_.info(0, text);
}

void Messages::raiserror(RaiserrorStmt &r) {
  struct Logging {
    LogTap &tap;
    ~Logging() { tap.log = nullptr; }
  } logging{x_.tap()};
  if (r.log) {
    x_.tap().log = s_.engine().options().errorLog.get();
    x_.tap().spid = s_.spid();
  }
  raise(r);
}

void Messages::raise(RaiserrorStmt &r) {
  Value msg = x_.scalar(*r.message, std::nullopt);
  auto intOf = [&](const Expr &e) {
    Value v = x_.scalar(e, resolveType("int", -1, -1, -1));
    return std::holds_alternative<int64_t>(v) ? int(std::get<int64_t>(v)) : 0;
  };
  int severity = intOf(*r.severity);
  int state = intOf(*r.state);
  std::vector<Value> args;
  for (auto &a : r.args) args.push_back(x_.scalar(*a, std::nullopt));
  if (args.size() > 20) throw SqlError(2747, "Too many substitution parameters for RAISERROR. Cannot exceed 20 substitution parameters.");
  int number = 50000;
  bool logged = r.log;
  std::string format;
  if (auto id = std::get_if<int64_t>(&msg)) {
    number = int(*id);
    if (number < 13000 && number != 50000)
      throw SqlError(2732, "Error number " + std::to_string(number) + " is invalid. The number must be from 13000 through 2147483647 and it cannot be 50000.");
    auto row = CatalogRows(x_).queryRows("SELECT description, severity, dlevel FROM " + s_.schemaOf(1) + ".sysmessages WHERE error = " + std::to_string(number) +
                         " ORDER BY msglangid LIMIT 1");
    if (row.empty())
      throw SqlError(2758, "RAISERROR could not locate entry for error " + std::to_string(number) + " in sysmessages.");
    format = row[0][0];
    if (severity < 0) severity = std::atoi(row[0][1].c_str());
    // a message defined as logged is written to the error log whatever WITH says
    if (std::atoi(row[0][2].c_str()) & 128) {
      logged = true;
      x_.tap().log = s_.engine().options().errorLog.get();
      x_.tap().spid = s_.spid();
    }
  } else if (auto t = std::get_if<std::string>(&msg)) {
    format = *t;
  }
  if (severity < 0) severity = 0;
  if (severity > 25) severity = 25;
  if (severity > 18 && !x_.rights().sysadmin())
    throw SqlError(2754, "Error severity levels greater than 18 can only be specified by members of the sysadmin role, using the WITH LOG option.");
  if (severity > 18 && !r.log)
    throw SqlError(2754, "Error severity levels greater than 18 can only be specified by members of the sysadmin role, using the WITH LOG option.");
  if (state < 1 || state > 127) state = 1;
  const std::string text = formatRaiserror(format, args).substr(0, 400);
  x_.flushPending();
  Message m;
  m.number = number;
  m.severity = severity;
  m.state = state;
  m.text = text;
  m.server = s_.engine().serverName();
  m.line = x_.line;
  m.procedure = s_.calls().procName;
  x_.sink().message(m);
  // What reaches the error log is what event alerts watch.
  if (logged || severity > 18)
    if (auto *agent = s_.engine().agentService()) agent->errorLogged(number, severity, s_.currentDbName(), text);
  s_.outcome().lastError = severity > 10 || r.setError ? number : 0;
  DoneInfo d;
  d.error = severity > 10;
  x_.pushDone(d);
  if (severity >= 20) {
    // fatal: the transaction goes, the batch ends and so does the connection
    s_.fatal = true;
    x_.abortRollback = true;
    throw BatchAbort{};
  }
}

} // namespace septima::srv
