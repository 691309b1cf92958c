#include "ControlFlow.h"

#include "Convert.h"

#include <thread>

namespace septima::srv {

using namespace sql;

void ControlFlow::ifElse(IfStmt &i) {
  if (!x_.seeking.empty()) {
    // GOTO into one of the branches: no test
    if (ExecContext::holdsLabel(*i.then, x_.seeking)) x_.runStatement(*i.then);
    else if (i.otherwise) x_.runStatement(*i.otherwise);
    return;
  }
  if (x_.condition(*i.cond)) x_.runStatement(*i.then);
  else if (i.otherwise) x_.runStatement(*i.otherwise);
}

void ControlFlow::loop(WhileStmt &w) {
  int guard = 0;
  bool into = !x_.seeking.empty(); // GOTO into the body: the test comes after it
  while (!s_.cancelled() && (into || x_.condition(*w.cond))) {
    into = false;
    try {
      x_.runStatement(*w.body);
    } catch (const LoopSignal &l) {
      if (l.brk) break;
    }
    if (++guard > 10000000) break;
  }
}

void ControlFlow::block(BlockStmt &b) { x_.runList(b.body); }

void ControlFlow::label(JumpStmt &l) {
  if (!x_.seeking.empty() && iequals(l.name, x_.seeking)) x_.seeking.clear();
}

void ControlFlow::jump(JumpStmt &g) { throw GotoSignal{g.name}; }
void ControlFlow::breakLoop(Stmt &) { throw LoopSignal{true}; }
void ControlFlow::continueLoop(Stmt &) { throw LoopSignal{false}; }

void ControlFlow::returnFrom(ReturnStmt &r) {
  ReturnSignal sig;
  if (r.value && s_.calls().nestLevel > 0) {
    Value v = x_.scalar(*r.value, resolveType("int", -1, -1, -1));
    if (auto i = std::get_if<int64_t>(&v)) sig.status = int(*i);
  }
  throw sig;
}

void ControlFlow::waitfor(WaitforStmt &w) {
  Value v = x_.scalar(*w.value, resolveType("varchar", 30, -1, -1));
  const std::string t = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
  auto parts = parseDateTime("1900-01-01 " + t);
  if (!parts) throw SqlError(148, "Incorrect time syntax in time string '" + t + "' used with WAITFOR.", 15);
  int64_t ms = ((parts->hour * 60 + parts->minute) * 60 + parts->second) * 1000LL + parts->millis;
  if (!w.delay) {
    // until that time of day (tomorrow when it has passed)
    auto now = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&tt, &local);
    const int64_t nowMs = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000LL;
    ms = ms > nowMs ? ms - nowMs : ms + 86400000LL - nowMs;
  }
  x_.flushPending();
  SessionImpl::Mark waiting(s_.waits);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!s_.cancelled() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20),
                                                                             until - std::chrono::steady_clock::now()));
  x_.pushDone({});
}

} // namespace septima::srv
