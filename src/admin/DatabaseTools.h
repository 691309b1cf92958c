#pragma once
// The explorer's database tools: detach with a reattach script, attach from
// the server host's files, the statistics report, the format file of a table
// or view, the object search and the owner change of objects.
//
// (These live in the administration library: they open its windows.)
//
// DetachAttach.cpp        detach, its connection batches, attach
// DatabaseStatistics.cpp  the HTML report
// BcpFormatFile.cpp       the format file
// ObjectSearch.cpp        object search and owner change
//
// Each command has its window-free part (text, statements, files) apart from
// the windows it opens, so that the work can be checked on its own.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace SQLDMO {
class Database;
class DBObject;
class SQLServer;
} // namespace SQLDMO
namespace tds {
class Sql;
}
struct OwnedObject;
struct FileTypeFilter;

namespace dbtools {

// The line end of the scripts, logs and files these tools write.
inline const QString CRLF = QStringLiteral("\r\n");

// ------------------------------------------------------------------ detach

// The detach preferences, each read once per command.
struct DetachSettings {
  int detachMode = 0; // 0 checkpoint, 1 none, 2 ask
  int killSpid = 0;   // 0 never, 1 ask, 2 always
  int notifyMode = 0; // the same values; 0 while killSpid is 0
  int sleepSeconds = 0;
  static DetachSettings read();
};

// The text of the settings summary shown before detaching.
QString DetachSettingsSummary(const DetachSettings &s);
// "EXEC sp_attach_db ..." with one @filenameN per data and log file.
QString ReattachScript(SQLDMO::Database &db);
// The text of the reattach window: the explanation, then the script.
QString ReattachWindowText(const QString &dbName, const QString &script);

// The batches run on the server before a detach.
tds::Sql CountConnectionsSql(const QString &dbName);
// Sends NotifyMessage to each connected Windows user.
tds::Sql NotifyConnectionsSql(const QString &dbName);
tds::Sql KillConnectionsSql(const QString &dbName);
// The message sent to each connected user: only letters, digits, blanks and
// . , : _ - are kept (anything else becomes a blank), so that neither a
// database name nor a translated text can add to the command line, whatever
// shell the server host runs.
QString NotifyMessage(const QString &dbName);
// The connections to a database; 0 when they cannot be counted.
int CountConnections(SQLDMO::SQLServer &srv, const QString &dbName);

// Checks, notifies and kills the connections as the modes say; appends its
// lines to `log` (replaced). False: the detach is skipped.
bool KillDatabaseConnections(QWidget *owner, const QString &dbName, int killMode, int notifyMode, QString &log);
// sp_detach_db with its checks run (skipchecks 'false': the server updates
// the statistics first, as the log then says).
tds::Sql DetachSql(const QString &dbName);
// Runs it on a worker while `owner` stays live: the server's messages,
// after the error on failure.
QString RunDetachDb(QWidget *owner, const QString &dbName);

// The work of one database after its script was confirmed: checkpoint as
// decided, the pause, the connections, the detach. `skipCheckpoint` is the
// answer of the prompt (mode 2). Returns the log lines to append.
QString DetachOne(QWidget *owner, const QString &dbName, const DetachSettings &s, bool skipCheckpoint);

// The command: confirmation list, settings summary, the script of each
// database, the detach and the log.
void DetachDatabases(QWidget &main, QStringList names);

// ------------------------------------------------------------------ attach

// The file types the host browser offers for the primary data file.
QList<FileTypeFilter> AttachFileTypes(const QString &mdfExtension);
void AttachDatabase(QWidget &main);
void ShowAttachDialog(QWidget &main, const QString &fileName, const QString &path);

// -------------------------------------------------------------- statistics

// ORDER BY of the tables section for the chosen order (0 to 7).
QString StatisticsOrderExpression(int sort);
// "DB_info_<name>.htm" with the characters a file name cannot hold replaced.
QString StatisticsFileName(const QString &dbName);
// The ten bar cells of a used percentage ("37%").
QString BarCells(const QString &usedPercent);
// Writes the report of the database to `path`; 0 or the error number with
// its description (the partial file is removed).
qint32 WriteStatisticsReport(SQLDMO::SQLServer &srv, const QString &dbName, int sort, const QString &path,
                             QString &description);
// The command: order dialog, the report in Documents, opened in the browser.
void WriteDatabaseStatistics(QWidget &main, const QString &dbName);

// ------------------------------------------------------------- format file

struct FormatColumn {
  QString name;
  QString type; // physical data type
  qint32 length = 0;
  qint32 precision = 0;
};
// The format file text of the columns; false with the error when a type has
// no host type (13, type mismatch).
bool BuildFormatFile(const QList<FormatColumn> &columns, QString &text, qint32 &number, QString &description);
// The columns of a table (kind 0) or view (kind 2); false when it is missing.
bool FormatFileColumns(SQLDMO::SQLServer &srv, const QString &dbName, const QString &objName, int kind,
                       QList<FormatColumn> &columns);
void CreateBcpFormatFile(QWidget &main, const QString &dbName, const QString &objName, int kind);

// ----------------------------------------------------------- object search

// The name against the pattern as LIKE reads it, without regard to case:
// % or * any run, _ or ? one character, [list] / [^list] one (not) of the
// list. A pattern without any of these is looked for anywhere in the name.
bool MatchesPattern(const QString &name, const QString &pattern);
bool MatchesSearchFilter(const SQLDMO::DBObject &o, bool nameOn, bool typeOn, bool ownerOn, const QString &pattern,
                         qint32 typeCode, const QString &owner);
// The library type code of a search type (an object icon type), 0 for none.
qint32 SearchTypeCode(qint16 iconType);
// The kinds of object a search lists (ListObjects): the search type's, else all.
qint32 SearchListKinds(qint16 iconType);
// The result text of a search of the database, or of the objects it listed.
QString SearchResultText(SQLDMO::Database &db, const QString &pattern, qint16 iconType, const QString &owner);
QString SearchResultText(const QList<SQLDMO::DBObject> &objects, const QString &pattern, qint16 iconType,
                         const QString &owner);
void SearchDatabaseObjects(QWidget &main, const QString &dbName);

// ------------------------------------------------------------ owner change

// The objects that may change owner together: found, not system objects,
// standard procedures, all of the first one's owner. kind: 0 tables, 1
// procedures, 2 views.
QList<OwnedObject> OwnerChangeRows(SQLDMO::SQLServer &srv, const QString &dbName, const QStringList &objects, int kind,
                                   QString &commonOwner);
void ChangeObjectOwner(QWidget &main, const QString &dbName, const QStringList &objects, int kind);

} // namespace dbtools
