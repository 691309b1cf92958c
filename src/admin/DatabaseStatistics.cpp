/*
 * Writes an HTML report of the space a database uses in its files, log and tables. readStatistics
 * runs three batches; writeReport calls it through a function object, turns the results into
 * markup and saves one file. WriteStatisticsReport reads directly, while WriteDatabaseStatistics
 * first asks for the sort order, reads through work::load and opens the page. Batches and page are
 * tied by column position, so a changed SELECT list must be matched in spaceLine and writeReport.
 */
#include "DatabaseTools.h"

#include "AbSplash.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "WindowHost.h"
#include "WorkRunner.h"
#include "bMask.h"
#include "fLang.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "mainModServer.h"
#include "mainModStart.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringConverter>
#include <QUrl>

namespace dbtools {

namespace {

// Markup characters escaped, and every character beyond ASCII written as a
// character reference, so the page reads the same whatever code page the
// browser assumes.
QString html(const QString &s) {
  // Escaping goes first, so the ampersand of a character reference is not escaped in turn.
  QString out;
  const QString escaped = s.toHtmlEscaped();
  for (auto it = escaped.cbegin(); it != escaped.cend(); ++it) {
    if (it->unicode() < 128) {
      out += *it;
      continue;
    }
    char32_t code = it->unicode();
    // A surrogate pair makes one reference with its full code point: U+1F600 becomes 128512, where
    // two separate halves would not name a character.
    if (it->isHighSurrogate() && it + 1 != escaped.cend() && (it + 1)->isLowSurrogate()) {
      code = QChar::surrogateToUcs4(*it, *(it + 1));
      ++it;
    }
    out += QStringLiteral("&#") + QString::number(quint32(code)) + QLatin1Char(';');
  }
  return out;
}

// A real number as the program writes one: its decimal separator, no
// thousands separator, only the decimals it needs.
QString realText(double v) {
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3. A value of 12.50 gives
  // 12.5, or 12,5 when the separator is a comma.
  QString s = QString::number(v, 'g', 15);
  if (bMask::gDecimalSep != 0 && bMask::gDecimalSep != '.')
    s.replace(QLatin1Char('.'), QChar(bMask::gDecimalSep));
  return s;
}

QString cellText(const QVariant &v) {
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
    return realText(v.toDouble());
  return v.toString();
}

// An extent is 64 KB, so 1600 extents make 102400 KB, or 100 MB. The percentage is an integer
// division: 150 used of 1600 gives 9%. The page relies on the column order: percentage, size,
// used, name.
const tds::Sql kFileBatch = "SET NOCOUNT ON\r\n"
                            "CREATE TABLE #FileStat (\r\n"
                            "fileid int,\r\n"
                            "filegroup int,\r\n"
                            "totalextents int,\r\n"
                            "usedextents int,\r\n"
                            "name varchar(1024),\r\n"
                            "FileName VarChar(1024))\r\n"
                            "INSERT INTO #FileStat EXEC('DBCC showfilestats')\r\n"
                            "SELECT  CONVERT(varchar(3),(usedextents * 100)/totalextents) +'%' AS [used%],\r\n"
                            "CONVERT(float,totalextents *64)/1024 AS [SizeMB],\r\n"
                            "CONVERT(float,usedextents *64)/1024 AS [UsedMB],\r\n"
                            "name AS [FileName]\r\n"
                            "FROM #FileStat\r\n"
                            "DROP TABLE #FileStat"_sql;

// LogUsed is a percentage, so a log of 200 MB at 25 has 50 MB used; the cast to int cuts decimals,
// 37.9 showing as 37%. The first three columns keep the order of the file batch because spaceLine
// draws both.
const tds::Sql kLogBatch = "SET NOCOUNT ON\r\n"
                           "CREATE TABLE #SQLPERF (\r\n"
                           "DbName sysname ,\r\n"
                           "LogSizeMB real ,\r\n"
                           "LogUsed real ,\r\n"
                           "Status int)\r\n"
                           "INSERT #SQLPERF EXEC ('DBCC SQLPERF(LOGSPACE)')\r\n"
                           "SELECT  CONVERT(varchar(3) ,CONVERT (int , LogUsed)) +'%' AS [used%],\r\n"
                           "CONVERT (numeric( 8 , 3 ), LogSizeMB) AS [SizeMB],\r\n"
                           "CONVERT (numeric( 8 , 3 ), LogSizeMB *(LogUsed/100) ) AS [UsedMB],\r\n"
                           "DBName AS [DbName]\r\n"
                           "FROM #SQLPERF\r\n"
                           "WHERE DbName = {'db'}\r\n"
                           "DROP TABLE #SQLPERF"_sql;

// The ORDER BY goes in as one of the fixed expressions, never as user text.
tds::Sql tablesBatch(int sort) {
  static const tds::Sql head = "SET NOCOUNT ON\r\n"
                               "CREATE TABLE #spu (\r\n"
                               "Name sysname\r\n"
                               ",   Rows char(11)\r\n"
                               ",   reseved varchar(18)\r\n"
                               ",   Data varchar(18)\r\n"
                               ",   Index_Size varchar(18)\r\n"
                               ",   Unused varchar(18)\r\n"
                               ")\r\n"
                               "EXEC sp_MSforeachtable 'INSERT INTO #spu EXEC sp_spaceused ''?'', @updateusage = ''true'''\r\n"
                               "SELECT * FROM #spu ORDER BY "_sql;
  // Sort values come in pairs: 2 and 3 by rows, 4 and 5 by data, 6 and 7 by index size, the rest
  // by name. Sizes arrive as text such as 128 KB, so the number before the unit is converted;
  // compared as text, 1000 KB would come before 128 KB.
  tds::Sql order;
  switch (sort) {
  case 2:
  case 3: order = "CONVERT(int , Rows )"_sql; break;
  case 4:
  case 5: order = "CONVERT(int , LEFT( Data, CHARINDEX( ' KB', Data)) )"_sql; break;
  case 6:
  case 7: order = "CONVERT(int , LEFT( Index_Size, CHARINDEX( ' KB', Index_Size)) )"_sql; break;
  default: order = "Name"_sql; break;
  }
  // Odd values sort descending, so 3 puts the most rows first. The dialog's starting value of -1
  // has a remainder of -1 in C++, not 1, and so sorts by name ascending.
  if (sort % 2 == 1)
    order += " DESC "_sql;
  return head + order + "\r\nDROP TABLE #spu"_sql;
}

// One line of the space table: name, size, used and the bar.
QString spaceLine(const QString &name, const mainMod::ResultArray &a, int row) {
  return QStringLiteral("<tr><td width=\"150\">") + html(name) + QStringLiteral("</td>") +
         QStringLiteral("<td width=\"150\">") + html(cellText(a.at(1, row))) + QStringLiteral("</td>") +
         QStringLiteral("<td width=\"150\">") + html(cellText(a.at(2, row))) + QStringLiteral("</td>") +
         BarCells(a.at(0, row).toString()) + QStringLiteral("</tr>");
}

// Thrown inside writeReport alone, whose catch turns it into the return value and description.
class Failure {
public:
  qint32 number;
  QString description;
};

// What the report shows of the database, read from the server (on a worker
// for the window); SQLDMO::Error when it cannot be read.
struct StatisticsReads {
  QString name;
  SQLDMO::QueryResultsPtr files, log, tables;
};

// The batches run in turn and the first error abandons the rest. The report's heading uses the
// name the server object gives, while the log batch filters on dbName as passed.
StatisticsReads readStatistics(SQLDMO::Database &db, const QString &dbName, int sort) {
  StatisticsReads r;
  r.name = db.Name();
  r.files = db.ExecuteWithResults(kFileBatch);
  r.log = db.ExecuteWithResults(tds::SqlTemplate::fill(kLogBatch, {{QStringLiteral("db"), dbName}}));
  r.tables = db.ExecuteWithResults(tablesBatch(sort));
  return r;
}

// Returns 0 and leaves description alone on success; otherwise returns the error number with
// description filled in.
qint32 writeReport(const std::function<StatisticsReads()> &read, const QString &path, QString &description);

} // namespace

// Cuts the expression out of the real batch, so it cannot drift from what runs. The 9 is the
// length of the search text, and the cut ends at the next line break: 3 gives CONVERT(int , Rows )
// DESC with a trailing space.
QString StatisticsOrderExpression(int sort) {
  const QString batch = tablesBatch(sort).text();
  const int at = batch.indexOf(QLatin1String("ORDER BY ")) + 9;
  return batch.mid(at, batch.indexOf(QLatin1String("\r\n"), at) - at);
}

// Control characters and those Windows forbids in file names become underscores: a/b:c gives
// DB_info_a_b_c.htm, and a name of two dots gives DB_info___.htm.
QString StatisticsFileName(const QString &dbName) {
  QString name = dbName;
  for (QChar &c : name)
    if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
      c = QLatin1Char('_');
  // A name of dots alone would climb out of the folder.
  if (!name.isEmpty() && name.count(QLatin1Char('.')) == name.size())
    name.fill(QLatin1Char('_'));
  return QStringLiteral("DB_info_") + name + QStringLiteral(".htm");
}

QString BarCells(const QString &usedPercent) {
  const int p = bMask::TextToLong(usedPercent.section(QLatin1Char('%'), 0, 0));
  // Ten cells stand for 100%: 37% fills 37 / 10 + 1 = 4, 0% still fills one, and the cap keeps
  // 100% at 10 instead of 11. The figure is written in the last filled cell.
  const int n = qMin(p / 10 + 1, 10);
  QString out;
  for (int i = 1; i <= 10; ++i) {
    out += QStringLiteral("<td width=\"30\" align=\"center\" bgcolor=\"") +
           (i <= n ? QStringLiteral("#993000") : QStringLiteral("#0040C0")) + QStringLiteral("\" >");
    if (i == n)
      out += QStringLiteral("<font color=\"White\">") + html(usedPercent) + QStringLiteral("</font>");
    out += QStringLiteral("</td>");
  }
  return out;
}

qint32 WriteStatisticsReport(SQLDMO::SQLServer &srv, const QString &dbName, int sort, const QString &path,
                             QString &description) {
  // The database is looked up inside the function object, so an SQLDMO::Error from the lookup is
  // also turned into a number by writeReport.
  return writeReport([&] { return readStatistics(*srv.Databases().Item(dbName), dbName, sort); }, path, description);
}

namespace {

qint32 writeReport(const std::function<StatisticsReads()> &read, const QString &path, QString &description) {
  QStringList lines;
  const QString footer = mainMod::ReplaceTokens(
      QStringLiteral("<P><A href='1%'>2%</A> -3%<P>"), {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%")},
      {html(AbSplash::WebPage()),
       html(mainMod::ReplaceTokens(mainMod::GetText(1209), {QStringLiteral("1%")}, {mainMod::ExeBaseName()}) +
            QStringLiteral("  ") + mainMod::VersionText()),
       html(mainMod::DateText(QDate::currentDate()))});
  try {
    // The old report goes first, so a run that fails while reading does not leave an outdated page
    // behind.
    if (QFile::exists(path) && !QFile::remove(path))
      throw Failure{75, QStringLiteral("Path/File access error: ") + path};
    const QString title = html(mainMod::GetText(2711));
    lines << QStringLiteral("<HTML><HEAD><TITLE>") + title + QStringLiteral("</TITLE></HEAD><div align=\"center\"><H2>") +
                 title + QStringLiteral("</H2></div><BR>");
    lines << footer;
    StatisticsReads reads;
    try {
      reads = read();
    } catch (const SQLDMO::Error &e) {
      throw Failure{e.Number(), e.Description()};
    }
    lines << QStringLiteral("<table border=\"1\" width=\"100%\" bgcolor=\"#900000\" color=\"#FFFFF\"><td width=\"100%\">"
                            "<font color=\"White\">") +
                 html(mainMod::ReplaceTokens(mainMod::GetText(2712), {QStringLiteral("#1%#")}, {reads.name})) +
                 QStringLiteral("</font></td></tr></table><BR>");
    // Files.
    const auto &files = reads.files;
    const mainMod::ResultArray fa = mainMod::SpaceUsageToArray(files.get());
    if (fa.isArray() && fa.rows() > 0) {
      lines << QStringLiteral("<B>") + html(mainMod::GetText(2713)) + QStringLiteral("</B><BR>");
      QString head = QStringLiteral("<table border=\"1\" width=\"100%\" >");
      // Three headings of width 150 and ten empty cells of width 30 match the 13 cells spaceLine
      // writes per row.
      for (int id : {200, 2717, 2718})
        head += QStringLiteral("<td width=\"150\">") + html(mainMod::GetText(id)) + QStringLiteral("</td>");
      for (int i = 0; i < 10; ++i)
        head += QStringLiteral("<td width=\"30\"></td>");
      lines << head + QStringLiteral("</tr>");
      for (int r = 0; r < fa.rows(); ++r)
        lines << spaceLine(fa.at(3, r).toString(), fa, r);
    }
    // Log.
    const auto &log = reads.log;
    const mainMod::ResultArray la = mainMod::SpaceUsageToArray(log.get());
    if (la.isArray() && la.rows() > 0) {
      for (int r = 0; r < la.rows(); ++r)
        lines << spaceLine(mainMod::GetText(2719), la, r);
      lines << QStringLiteral("</table><P>");
    }
    // Tables.
    const auto &tables = reads.tables;
    const mainMod::ResultArray ta = mainMod::AllResultsToArray(tables.get(), true);
    // Cells 0 to 5 are read below, so a result with fewer than six columns is skipped.
    if (ta.isArray() && ta.columns() >= 6) {
      lines << QStringLiteral("<B>") + html(mainMod::GetText(2716)) + QStringLiteral("</B><BR>");
      lines << QStringLiteral("<table border=\"1\" width=\"100%\" >");
      static const char *const widths[6] = {"40%", "20%", "10%", "10%", "10%", "10%"};
      for (int r = 0; r < ta.rows(); ++r) {
        QString line;
        for (int c = 0; c < 6; ++c) {
          // Rows is a char(11) column, so its values come padded with blanks that trimming
          // removes.
          const QString v = html(cellText(ta.at(c, r)).trimmed());
          line += QStringLiteral("<td width=\"") + QLatin1String(widths[c]) + QStringLiteral("\">") +
                  (r == 0 ? QStringLiteral("<B>") + v + QStringLiteral("</B>") : v) + QStringLiteral("</td>");
        }
        lines << line + QStringLiteral("</tr>");
      }
      lines << QStringLiteral("</table><P>");
    }
    lines << QStringLiteral("</HTML>") << footer;

    // QSaveFile writes to a temporary file and puts it at path on commit, so no half-written
    // report appears there. It also remembers a failed write and makes commit fail, which is why
    // the write below needs no test of its own.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
      throw Failure{75, out.errorString()};
    out.write((lines.join(CRLF) + CRLF).toUtf8());
    if (!out.commit())
      throw Failure{61, out.errorString()};
  } catch (const Failure &f) {
    QFile::remove(path);
    description = f.description;
    return f.number;
  }
  return 0;
}

} // namespace

void WriteDatabaseStatistics(QWidget &main, const QString &dbName) {
  // Held in a local so that the whole run uses one server, even if the host's current one changes
  // while the window stays live.
  const SQLDMO::SQLServerPtr server = host::current()->server();
  if (!server)
    return;
  int sort = -1;
  {
    fLang w(&main);
    w.SetFrmMode(qint32(LanguageFormMode::StatisticsOrder));
    w.SetCurrentSort(-1);
    w.exec();
    if (!w.Changed())
      return;
    sort = w.CurrentSort();
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(StatisticsFileName(dbName));
  QString description;
  // The statistics are read on a worker while the window stays live.
  const qint32 number = writeReport(
      [&] {
        // The lookup runs on the calling thread; the worker gets a Database object of its own,
        // built from the same core and row, and its lambda holds that and dbName by value.
        const auto shared = server->Databases().Item(dbName);
        const auto db = std::make_shared<SQLDMO::Database>(shared->core(), shared->row());
        return work::load(&main, server,
                          [db, dbName, sort](work::WorkContext &) { return readStatistics(*db, dbName, sort); });
      },
      path, description);
  if (number != 0) {
    QMessageBox::information(&main, mainMod::ExeBaseName(),
                             mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") +
                                 description);
    return;
  }
  // Native separators are for display; the URL is built from the original path.
  const QString written = QDir::toNativeSeparators(path);
  host::current()->status(written);
  // Without a browser to show it the user still learns where it is.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    QMessageBox::information(&main, mainMod::ExeBaseName(),
                             QStringLiteral("The statistics report was written to:\n") + written +
                                 QStringLiteral("\n\nNo program to show it could be started: open the file from "
                                                "that folder."));
}

} // namespace dbtools
