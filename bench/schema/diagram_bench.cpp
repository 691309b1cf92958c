// The relationship diagram of a database of related tables against
// septima-server: each table after the first references the one a quarter
// of its number down (a tree four wide), and every fifth one also the table
// a seventh of its number down, so the walk meets tables twice.
//   ReadCatalog   every table's columns and keys in one catalog batch
//   Walk          the walk from the first table, no level limit
//   Place         placing the walk's boxes
//   WindowRun     the window's Run on that database: the batch, the walk,
//                 the boxes made, placed and joined
//   WindowRefresh re-placing every box and drawing the lines (Refresh)
//   WindowSelect  a click on a box: marks cleared and set, lines drawn
//   WindowDrag    one drag step of a box with the lines redrawn
//   WindowScroll  a scroll of the pane by a screen, painted
//   SEPTIMA_BENCH_DIAGRAM_TABLES  tables in the database (default 500)
#include "DmoCatalogLoader.h"
#include "LocalServer.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "fRelView.h"
#include "fRelViewModel.h"
#include "gServer.h"
#include "objRel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const char *kPassword = "Bench-Pass-1";
const QString kDatabase = QStringLiteral("DiagramBench");

int tablesWanted() {
  const char *v = std::getenv("SEPTIMA_BENCH_DIAGRAM_TABLES");
  return v && std::atoi(v) > 1 ? std::atoi(v) : 500;
}

septima::test::LocalServer &server() {
  static septima::test::LocalServer s({.env = {{"SEPTIMA_SA_PASSWORD", kPassword}}});
  static const bool started = s.start();
  (void)started;
  return s;
}

tds::Sql tableName(int i) { return tds::quoteOwnerName(QStringLiteral("dbo"), QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0'))); }

// The connection, with the database built on first use.
SQLDMO::SQLServer *connection() {
  static std::shared_ptr<SQLDMO::SQLServer> s = []() -> std::shared_ptr<SQLDMO::SQLServer> {
    auto c = std::make_shared<SQLDMO::SQLServer>();
    if (!server().running())
      return nullptr;
    c->Connect(QString::fromStdString(server().serverName()), QStringLiteral("sa"), QLatin1String(kPassword));
    c->ExecuteImmediate("CREATE DATABASE DiagramBench"_sql);
    const int n = tablesWanted();
    tds::Sql batch;
    for (int i = 0; i < n; ++i) {
      batch += "CREATE TABLE "_sql + tableName(i) +
               " (Id int NOT NULL PRIMARY KEY, Name varchar(40) NULL, Note varchar(80) NULL, Up int NULL, Side int NULL"_sql;
      if (i > 0)
        batch += ", CONSTRAINT "_sql + tds::quoteName(QStringLiteral("FK_%1_up").arg(i)) + " FOREIGN KEY (Up) REFERENCES "_sql +
                 tableName((i - 1) / 4) + " (Id)"_sql;
      if (i > 0 && i % 5 == 0)
        batch += ", CONSTRAINT "_sql + tds::quoteName(QStringLiteral("FK_%1_side").arg(i)) +
                 " FOREIGN KEY (Side) REFERENCES "_sql + tableName(i / 7) + " (Id)"_sql;
      batch += ")\n"_sql;
      if (i % 50 == 49 || i == n - 1) {
        c->core()->runIn(kDatabase, batch);
        batch = tds::Sql();
      }
    }
    return c;
  }();
  return s.get();
}

const schema::reldiagram::Catalog &catalog() {
  static const schema::reldiagram::Catalog c = [] {
    SQLDMO::CatalogLoader loader(connection()->core(), kDatabase, 0);
    return schema::reldiagram::Catalog::fromModel(loader.model(SQLDMO::catalog::kObjects));
  }();
  return c;
}

void BM_ReadCatalog(benchmark::State &state) {
  SQLDMO::SQLServer *s = connection();
  if (!s) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  int queries = 0, tables = 0;
  for (auto _ : state) {
    SQLDMO::CatalogLoader loader(s->core(), kDatabase, 0);
    const auto c = schema::reldiagram::Catalog::fromModel(loader.model(SQLDMO::catalog::kObjects));
    queries = loader.queries();
    tables = c.size();
  }
  state.counters["queries"] = queries;
  state.counters["tables"] = tables;
}

void BM_Walk(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  const auto &c = catalog();
  const int start = c.find(QStringLiteral("dbo"), QStringLiteral("T0000"));
  int boxes = 0;
  for (auto _ : state) {
    const auto w = schema::reldiagram::WalkReferencingKeys(c, start, 0);
    boxes = w.boxCount();
  }
  state.counters["boxes"] = boxes;
}

void BM_Place(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  const auto &c = catalog();
  const auto w = schema::reldiagram::WalkReferencingKeys(c, c.find(QStringLiteral("dbo"), QStringLiteral("T0000")), 0);
  const std::vector<int> heights(w.boxes.size(), 17);
  int bottom = 0;
  for (auto _ : state) {
    const auto at = schema::reldiagram::PlaceBoxes(*w.root, 198, heights, QPoint(13, 13), 27);
    bottom = at.back().y();
  }
  state.counters["boxes"] = w.boxCount();
  state.counters["bottom_px"] = bottom;
}

// The window, drawn once, for the steps measured on it; gone before the
// application.
std::unique_ptr<fRelView> gWindow;

fRelView *window() {
  if (!gWindow) {
    mainMod::gSQLServer = std::shared_ptr<SQLDMO::SQLServer>(connection(), [](SQLDMO::SQLServer *) {});
    auto v = std::make_unique<fRelView>();
    QString err;
    v->ErrSetDBName(kDatabase, QStringLiteral("dbo.T0000"), err);
    v->show();
    if (!QTest::qWaitForWindowExposed(v.get()))
      qWarning("the diagram window did not show");
    v->Button("Run")->trigger();
    gWindow = std::move(v);
  }
  return gWindow.get();
}

void BM_WindowRun(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  fRelView *w = window();
  for (auto _ : state) {
    w->Button("Run")->trigger();
    QApplication::sendPostedEvents();
  }
  state.counters["boxes"] = w->BoxCount();
  state.counters["lines"] = double(w->Links().size());
}

void BM_WindowRefresh(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  fRelView *w = window();
  for (auto _ : state) {
    w->Button("Refresh")->trigger();
    QApplication::sendPostedEvents();
  }
  state.counters["pane_h_px"] = w->picPane()->height();
}

void BM_WindowSelect(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  fRelView *w = window();
  int k = 2;
  for (auto _ : state) {
    QTest::mouseClick(w->Box(k)->lblName(0), Qt::LeftButton, {}, QPoint(10, 5));
    k = k % w->BoxCount() + 2;
    if (k > w->BoxCount())
      k = 2;
  }
}

void BM_WindowDrag(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  fRelView *w = window();
  objRel *b = w->Box(w->BoxCount() / 2);
  w->picCont()->ensureWidgetVisible(b);
  QLabel *title = b->lblName(0);
  QTest::mousePress(title, Qt::LeftButton, {}, QPoint(20, 5));
  int step = 1;
  for (auto _ : state) {
    QTest::mouseMove(title, QPoint(20 + step, 5));
    step = -step;
    w->picCont()->viewport()->repaint();
  }
  QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(20, 5));
}

void BM_WindowScroll(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  fRelView *w = window();
  QScrollBar *v = w->VScr();
  for (auto _ : state) {
    v->setValue(v->value() + v->pageStep() > v->maximum() ? 0 : v->value() + v->pageStep());
    w->picCont()->viewport()->repaint();
  }
  state.counters["range_px"] = v->maximum();
}

} // namespace

BENCHMARK(BM_ReadCatalog)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Walk)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Place)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WindowRun)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WindowRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WindowDrag)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WindowScroll)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gWindow.reset();
  mainMod::gSQLServer.reset();
  return 0;
}
