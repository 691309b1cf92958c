// Bulk copy against septima-server, 1,000,000 rows of 10 columns in
// character mode (tab and new line), in the same run:
//   In/Console        the library's bulk copy in (batches of 10,000 rows)
//   In/Freebcp        freebcp -c in of the same file (same batch size)
//   In/Inserts        batched INSERT statements (100 rows a batch; fewer rows,
//                     the rate is what compares)
//   Out/Console       the library's bulk copy out
//   Out/Freebcp       freebcp -c out
//   InsertExport      the INSERT script export of 100,000 rows (MB/s)
// The counter rows_per_s is what to compare. BULK_BENCH_ROWS changes the
// number of rows.
#include "BenchProcess.h"
#include "DmoBulkCopy.h"
#include "DmoCore.h"
#include "InsertExportRun.h"
#include "LocalServer.h"
#include "SQLServer.h"
#include "SqlQuote.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const char *kPassword = "Bench-Pass-1";

// Both statics are made on the first call, so the server starts once per process however many
// helpers ask for it. A failed start is not reported here; ready() finds it out by asking
// running().
septima::test::LocalServer &server() {
  static septima::test::LocalServer s({.env = {{"SEPTIMA_SA_PASSWORD", kPassword}}});
  static const bool started = s.start();
  (void)started;
  return s;
}

// An unset, non-numeric, zero or negative BULK_BENCH_ROWS reads as not above 0 and gives
// 1,000,000. The value is read afresh on each call, while the data file is written once, so it has
// to stay the same for the whole process.
qint64 rowCount() {
  const qint64 n = qEnvironmentVariableIntValue("BULK_BENCH_ROWS");
  return n > 0 ? n : 1000000;
}

// Holds rows.txt, out.txt and export.sql. As a static it lasts until the process ends and then
// removes itself with its contents.
QTemporaryDir &dir() {
  static QTemporaryDir d;
  return d;
}

QString dataFile() {
  return dir().filePath(QStringLiteral("rows.txt"));
}

// The one connection that setup, the library's copies and the export share. It comes back by
// reference so that ready() can fill it in, and it is null until then.
std::shared_ptr<SQLDMO::SQLServer> &conn() {
  static std::shared_ptr<SQLDMO::SQLServer> c;
  return c;
}

// Dereferences conn(), so it may be called only once ready() has made the connection.
void run(const QString &sql) {
  conn()->core()->run(tds::Sql::fromUserBatch(sql));
}

// The database, the table and the character file, made once.
bool ready() {
  // The result is kept with the static, so a setup that returned false is not tried again and
  // every benchmark that asks later is skipped too.
  static const bool ok = [] {
    if (!server().running())
      return false;
    conn() = std::make_shared<SQLDMO::SQLServer>();
    conn()->Connect(QString::fromStdString(server().serverName()), QStringLiteral("sa"), QLatin1String(kPassword));
    run(QStringLiteral("CREATE DATABASE BulkBench"));
    // The ten columns stand in the same order as the fields written to the file below. Both bulk
    // copies and the INSERT statements go by position, so a column changed here needs its field
    // changed there.
    run(QStringLiteral("USE BulkBench CREATE TABLE T10 (id int NOT NULL, a int NULL, b varchar(30) NULL, "
                       "c varchar(30) NULL, d datetime NULL, e decimal(12,2) NULL, f float NULL, g char(10) NULL, "
                       "h varchar(50) NULL, i int NULL)"));
    QFile f(dataFile());
    if (!f.open(QIODevice::WriteOnly))
      return false;
    QByteArray buf;
    for (qint64 r = 1; r <= rowCount(); ++r) {
      // Row 1 becomes 1, 7, "name 1", "city 1", 2024-02-11 10:11:12.123, 1.25,
      // 0.14285714285714285, "code1", "note number 1" with three trailing spaces, and 1. The month
      // runs from 1 to 9 and the day from 10 to 19, so each date exists in its month. The text
      // holds no tabs, quotes or percent signs, on which the delimiters and the INSERT statements
      // depend.
      buf += QByteArray::number(r) + '\t' + QByteArray::number(r * 7 % 100000) + "\tname " + QByteArray::number(r) +
             "\tcity " + QByteArray::number(r % 977) + "\t2024-0" + QByteArray::number(1 + r % 9) + "-1" +
             QByteArray::number(r % 10) + " 10:11:12.123\t" + QByteArray::number(r % 100000) + ".25\t" +
             QByteArray::number(double(r) / 7, 'g', 17) + "\tcode" + QByteArray::number(r % 10) + "\tnote number " +
             QByteArray::number(r) + "   \t" + QByteArray::number(r % 3) + '\n';
      // Writing out whenever the buffer passes 8 MiB keeps memory use flat for large row counts.
      if (buf.size() > (8 << 20)) {
        f.write(buf);
        buf.clear();
      }
    }
    // The rows since the last full buffer. The file is closed as the lambda returns, before a copy
    // opens it.
    f.write(buf);
    return true;
  }();
  return ok;
}

// Empty when freebcp is not on the path, which In and Out take as the reason to skip.
QString freebcp() {
  return QStandardPaths::findExecutable(QStringLiteral("freebcp"));
}

// Blocks until freebcp ends, without a time limit, and tells only success or failure. The callers
// therefore take the row count from rowCount(). Starting the process and logging in fall inside
// the measured time.
bool runFreebcp(const QStringList &args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // FreeTDS takes the protocol version from this variable ahead of its configuration file, so the
  // machine's own settings do not change the run.
  env.insert(QStringLiteral("TDSVER"), QStringLiteral("7.0"));
  p.setProcessEnvironment(env);
  // The caller's table, direction and file come first because freebcp reads them by position; the
  // login options follow.
  p.start(freebcp(), args + QStringList{QStringLiteral("-S"), QString::fromStdString(server().dbLibName()),
                                        QStringLiteral("-U"), QStringLiteral("sa"), QStringLiteral("-P"),
                                        QLatin1String(kPassword)});
  return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Serves both directions: the path is the source for ImportData and the target for ExportData. The
// delimiters are passed as a backslash and a letter, not as the control characters themselves. The
// batch size equals the -b value given to freebcp, so the two imports stay comparable.
SQLDMO::BulkCopy characterCopy(const QString &file) {
  SQLDMO::BulkCopy b;
  b.DataFileType = SQLDMO::BulkCopy::SpecialDelimitedChar;
  b.ColumnDelimiter = QStringLiteral("\\t");
  b.RowDelimiter = QStringLiteral("\\n");
  b.DataFilePath = file;
  b.ImportRowsPerBatch = 10000;
  return b;
}

// 1,000,000 rows in 2.5 seconds give 400,000. The callers measure in whole milliseconds, so a run
// shorter than one arrives as 0 seconds and gets a rate of 0 instead of a division by zero.
void rate(benchmark::State &state, qint64 rows, double seconds) {
  state.counters["rows"] = double(rows);
  state.counters["rows_per_s"] = seconds > 0 ? double(rows) / seconds : 0;
}

// The value of how picks the way in: 0 is the library, 1 is freebcp and anything else the INSERT
// statements.
void In(benchmark::State &state, int how) {
  if (!ready())
    return state.SkipWithError("septima-server did not start");
  if (how == 1 && freebcp().isEmpty())
    return state.SkipWithError("freebcp is not installed");
  for (auto _ : state) {
    // Each way loads into an empty table. The timer starts after this, so rows_per_s leaves the
    // truncation out, though the benchmark's own time includes it.
    run(QStringLiteral("TRUNCATE TABLE BulkBench.dbo.T10"));
    QElapsedTimer t;
    t.start();
    qint64 rows = 0;
    if (how == 0) {
      SQLDMO::BulkCopy b = characterCopy(dataFile());
      rows = b.ImportData(*conn(), QStringLiteral("BulkBench"), QStringLiteral("dbo"), QStringLiteral("T10"));
    } else if (how == 1) {
      if (!runFreebcp({QStringLiteral("BulkBench.dbo.T10"), QStringLiteral("in"), dataFile(), QStringLiteral("-c"),
                       QStringLiteral("-b"), QStringLiteral("10000")}))
        return state.SkipWithError("freebcp failed");
      rows = rowCount();
    } else {
      // INSERT statements, 100 to a batch, over a tenth of the rows.
      QFile f(dataFile());
      f.open(QIODevice::ReadOnly);
      // 1,000,000 rows give 100,000 here, and 5,000 give 1,000 instead of 500, so that small runs
      // still have something to time. A file with fewer rows ends the loop by reaching its end.
      const qint64 want = std::max<qint64>(1000, rowCount() / 10);
      QStringList batch;
      while (rows < want && !f.atEnd()) {
        // Trimming takes off the new line. The trailing spaces of the note survive because another
        // field follows them.
        const QList<QByteArray> v = f.readLine().trimmed().split('\t');
        // The nine-argument arg() fills %1 to %9 in one pass and leaves %10 to the second call.
        batch << QStringLiteral("INSERT BulkBench.dbo.T10 VALUES (%1, %2, '%3', '%4', '%5', %6, %7, '%8', '%9', %10)")
                     .arg(QString::fromLatin1(v[0]), QString::fromLatin1(v[1]), QString::fromLatin1(v[2]),
                          QString::fromLatin1(v[3]), QString::fromLatin1(v[4]), QString::fromLatin1(v[5]),
                          QString::fromLatin1(v[6]), QString::fromLatin1(v[7]), QString::fromLatin1(v[8]))
                     .arg(QString::fromLatin1(v.value(9)));
        ++rows;
        if (batch.size() == 100) {
          run(batch.join(QLatin1Char('\n')));
          batch.clear();
        }
      }
      // Sends what is left when the count is no multiple of 100: with 12,345 rows, 1,234 are
      // wanted and the last batch has 34.
      if (!batch.isEmpty())
        run(batch.join(QLatin1Char('\n')));
    }
    rate(state, rows, t.elapsed() / 1000.0);
  }
}

// Times the copy out in the way how picks, 0 for the library and otherwise freebcp.
void Out(benchmark::State &state, int how) {
  if (!ready())
    return state.SkipWithError("septima-server did not start");
  if (how == 1 && freebcp().isEmpty())
    return state.SkipWithError("freebcp is not installed");
  // The table full, once.
  static const bool filled = [] {
    // In may have left the table with only the rows of its INSERT run, so it is emptied and loaded
    // again. The static does this once for both ways out, ahead of the timed loop.
    run(QStringLiteral("TRUNCATE TABLE BulkBench.dbo.T10"));
    SQLDMO::BulkCopy b = characterCopy(dataFile());
    return b.ImportData(*conn(), QStringLiteral("BulkBench"), QStringLiteral("dbo"), QStringLiteral("T10")) == rowCount();
  }();
  if (!filled)
    return state.SkipWithError("the table could not be filled");
  const QString out = dir().filePath(QStringLiteral("out.txt"));
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    qint64 rows = 0;
    if (how == 0) {
      SQLDMO::BulkCopy b = characterCopy(out);
      rows = b.ExportData(*conn(), QStringLiteral("BulkBench"), QStringLiteral("dbo"), QStringLiteral("T10"));
    } else {
      if (!runFreebcp({QStringLiteral("BulkBench.dbo.T10"), QStringLiteral("out"), out, QStringLiteral("-c")}))
        return state.SkipWithError("freebcp failed");
      // The fill was checked against rowCount(), so a successful freebcp run stands for that many
      // rows.
      rows = rowCount();
    }
    rate(state, rows, t.elapsed() / 1000.0);
  }
}

// Exports whatever T10 holds at this point, up to 100,000 rows, so In or Out has to have filled it
// earlier in the same run.
void InsertExport(benchmark::State &state) {
  if (!ready())
    return state.SkipWithError("septima-server did not start");
  // SELECT INTO creates its table and fails if it is already there, hence the drop when the
  // function runs again.
  run(QStringLiteral("USE BulkBench IF OBJECT_ID('T100k') IS NOT NULL DROP TABLE T100k "
                     "SELECT TOP 100000 * INTO T100k FROM T10"));
  QList<transfer::InsertExportColumn> cols;
  for (const char *n : {"id", "a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
    transfer::InsertExportColumn c;
    c.name = QLatin1String(n);
    // The type follows from the first letter of the name and has to agree with the CREATE TABLE in
    // ready(). Both "id" and "i", like "a", fall through to int.
    c.baseType = QLatin1String(*n == 'd' ? "datetime" : *n == 'e' ? "decimal" : *n == 'f' ? "float"
                               : (*n == 'b' || *n == 'c' || *n == 'h') ? "varchar" : *n == 'g' ? "char" : "int");
    cols.append(c);
  }
  transfer::InsertExportOptions o;
  o.database = QStringLiteral("BulkBench");
  o.owner = QStringLiteral("dbo");
  o.table = QStringLiteral("T100k");
  o.file = dir().filePath(QStringLiteral("export.sql"));
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    auto lease = conn()->core()->lease();
    const transfer::InsertExportResult r = transfer::runInsertExport(lease.connection(), o, cols);
    const double s = t.elapsed() / 1000.0;
    state.counters["rows"] = double(r.rows);
    // The size is taken from the finished file, with a megabyte as 1,000,000 bytes: 25,000,000
    // bytes in half a second give 50.
    state.counters["MB_per_s"] = s > 0 ? QFileInfo(o.file).size() / 1e6 / s : 0;
  }
}

// The last argument becomes how. One iteration is fixed because a single pass already moves the
// whole row set; otherwise the library would choose the number of passes itself.
BENCHMARK_CAPTURE(In, Console, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(In, Freebcp, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(In, Inserts, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Out, Console, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Out, Freebcp, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(InsertExport)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The application object comes before the benchmarks because they run a QProcess. The library's
// own flags, such as a filter, are taken from the command line before the run.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
