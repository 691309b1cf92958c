// openEngine() of the stand-in engine, so the executable's own behaviour
// (lock, settings, error log, signals) can be tested without the SQL engine.
#include "FakeEngine.h"

#include <fstream>

namespace septima::srv {

std::unique_ptr<Engine> openEngine(const EngineOptions &o) {
  // Leave what the executable handed over where the test can read it.
  std::ofstream f(o.dataDir + "/engine-options.txt");
  f << "server=" << o.serverName << "\nversion=" << o.reportedVersion << "\nedition=" << o.edition
    << "\nsa=" << o.saPassword << "\ncmdshell=" << o.allowCmdShell << "\nport=" << o.port
    << "\nlog=" << (o.errorLog != nullptr) << "\n";
  auto e = std::make_unique<test::FakeEngine>();
  e->password = o.saPassword;
  return e;
}

} // namespace septima::srv
