// The script window's run over a database of 1,000 tables (primary key,
// foreign key, check, index, trigger, permission), 1,000 views and 1,000
// procedures against septima-server, every option checked:
//   OneFile      the run into one file
//   PerObject    the run into one file per object and pass
//   Preview      the run into the preview text
//   ListObjects  the window's listing of the objects (Init)
// The "queries" counter is the number of catalog queries of one run; it
// does not grow with the number of objects.
#include "DmoCatalogLoader.h"
#include "DmoDatabase.h"
#include "LocalServer.h"
#include "SQLServer.h"
#include "ScriptDatabase.h"
#include "SqlQuote.h"
#include "fScript.h"
#include "fScriptRun.h"
#include "gServer.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTables = 1000;
const char *kPassword = "Bench-Pass-1";
const QString kDatabase = QStringLiteral("ScriptWindowBench");

septima::test::LocalServer &server() {
  static septima::test::LocalServer s({.env = {{"SEPTIMA_SA_PASSWORD", kPassword}}});
  static const bool started = s.start();
  (void)started;
  return s;
}

// The connection as the window's, with the database built on first use.
bool connected() {
  static const bool ok = [] {
    if (!server().running())
      return false;
    auto c = std::make_shared<SQLDMO::SQLServer>();
    c->Connect(QString::fromStdString(server().serverName()), QStringLiteral("sa"), QLatin1String(kPassword));
    makeScriptDatabase(*c, "ScriptWindowBench"_sql, kTables);
    mainMod::gSQLServer = c;
    return true;
  }();
  return ok;
}

transfer::ScriptOptions everything() {
  transfer::ScriptOptions o;
  o.database = kDatabase;
  auto db = mainMod::gSQLServer->Databases().Item(kDatabase);
  for (const auto &t : db->Tables())
    if (!t->SystemObject())
      o.objects.append({110, t->Name(), t->Owner()});
  for (const auto &v : db->Views())
    if (!v->SystemObject())
      o.objects.append({111, v->Name(), v->Owner()});
  for (const auto &p : db->StoredProcedures())
    if (!p->SystemObject())
      o.objects.append({112, p->Name(), p->Owner()});
  o.allObjects = true;
  o.headers = o.use = o.usersAndRoles = o.logins = o.permissions = o.indexes = o.fullText = o.triggers = o.keys = true;
  return o;
}

void runBench(benchmark::State &state, bool perObject, bool preview) {
  if (!connected()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  transfer::ScriptOptions o = everything();
  o.perObject = perObject;
  o.preview = preview;
  transfer::ScriptProgress progress{[](int, const QString &) {}, [] { return false; }};
  int queries = 0, files = 0;
  qint64 chars = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    o.target = perObject ? dir.path() : dir.filePath(QStringLiteral("all.sql"));
    state.ResumeTiming();
    const transfer::ScriptOutcome out = transfer::RunScript(o, progress);
    if (out.errorNumber != 0) {
      state.SkipWithError(out.errorDescription.toStdString().c_str());
      return;
    }
    queries = out.catalogQueries;
    files = int(out.files.size());
    chars = out.previewText.size();
    state.PauseTiming();
    dir.remove();
    state.ResumeTiming();
  }
  state.counters["objects"] = double(o.objects.size());
  state.counters["queries"] = queries;
  state.counters["files"] = files;
  if (preview)
    state.counters["chars"] = double(chars);
}

void BM_ScriptWindowOneFile(benchmark::State &state) { runBench(state, false, false); }
void BM_ScriptWindowPerObject(benchmark::State &state) { runBench(state, true, false); }
void BM_ScriptWindowPreview(benchmark::State &state) { runBench(state, false, true); }

void BM_ScriptWindowListObjects(benchmark::State &state) {
  if (!connected()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  for (auto _ : state) {
    fScript w;
    w.TypeOfScript(100);
    w.DB2Script(kDatabase);
    w.Init(true, true, true, true, true, true, false);
    benchmark::DoNotOptimize(w.ErrCode());
  }
}

} // namespace

BENCHMARK(BM_ScriptWindowOneFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScriptWindowPerObject)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScriptWindowPreview)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScriptWindowListObjects)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  mainMod::gSQLServer.reset();
  return 0;
}
