/*
 * Turns the settings of a Backup or Restore object into T-SQL and runs it on a SQLServer. Each
 * GenerateSQL checks its settings first and throws before anything reaches the server; it then
 * collects options in a list and joins them behind the media clause. Names and texts pass through
 * the tds quoting functions on the way. SQLBackup, SQLRestore and SQLVerify run through
 * runWithEvents, which turns server messages into events, while the Read methods return the
 * server's result set directly.
 */
#include "DmoBackup.h"

#include "SQLServer.h"

#include <QRegularExpression>

namespace SQLDMO {

// A scanner rather than a split on commas, because a bracketed path may itself hold commas or
// doubled brackets. "[]" gives one empty item, and a last item without its closing bracket runs to
// the end of the text.
QStringList bracketedItems(const QString &list) {
  QStringList out;
  const QString t = list.trimmed();
  if (t.isEmpty())
    return out;
  // The trimmed text is returned whole, so an unbracketed path with a comma in it stays one item.
  if (!t.startsWith(QLatin1Char('[')))
    return {t};
  int i = 0;
  while (i < t.size()) {
    if (t[i] != QLatin1Char('[')) {
      ++i; // the separators between items
      continue;
    }
    QString item;
    for (++i; i < t.size(); ++i) {
      if (t[i] == QLatin1Char(']')) {
        if (i + 1 < t.size() && t[i + 1] == QLatin1Char(']')) {
          item += QLatin1Char(']');
          ++i;
          continue;
        }
        ++i;
        break;
      }
      item += t[i];
    }
    out.append(item);
  }
  return out;
}

namespace {

// "DISK = N'a', DISK = N'b'" for the files, "[dev]" for the devices.
tds::Sql mediaClause(const QString &files, const QString &devices) {
  // Files come before devices, and both may be given together.
  QList<tds::Sql> parts;
  for (const QString &f : bracketedItems(files))
    parts.append("DISK = "_sql + tds::quoteLiteral(f));
  for (const QString &d : bracketedItems(devices))
    parts.append(tds::quoteName(d));
  if (parts.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("No backup file or device was given"));
  return tds::Sql::join(parts, ", "_sql);
}

tds::Sql withClause(const QList<tds::Sql> &options) {
  return options.isEmpty() ? tds::Sql() : " WITH "_sql + tds::Sql::join(options, ", "_sql);
}

// Raises the events from the command's messages; the closing message (the
// last informational one) goes to Complete when the command succeeded.
tds::BatchResult runWithEvents(SQLServer &server, const tds::Sql &sql, const BackupEvents &events) {
  // "10 percent backed up." matches and captures 10; any other text that is not an error replaces
  // the candidate for the closing message.
  static const QRegularExpression percent(QStringLiteral("^(\\d+) percent\\b"));
  QString last;
  const tds::BatchResult r = server.core()->runWatched(sql, [&](const tds::Message &m) {
    if (m.isError())
      return;
    const auto match = percent.match(m.text);
    if (match.hasMatch()) {
      if (events.PercentComplete)
        events.PercentComplete(m.text, match.captured(1).toInt());
    } else {
      last = m.text;
    }
  });
  if (events.Complete)
    events.Complete(last);
  return r;
}

// A step outside 1 to 100 gives an empty fragment, which the callers must test for so that no
// empty option lands in the WITH list.
tds::Sql statsOption(qint32 step) {
  return step > 0 && step <= 100 ? "STATS = "_sql + tds::Sql::number(step) : tds::Sql();
}

} // namespace

// ---- Backup

tds::Sql Backup::GenerateSQL() const {
  if (Database.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("The database to back up was not given"));
  const tds::Sql db = tds::quoteName(Database);
  QList<tds::Sql> options;
  // NO_LOG and TRUNCATE_ONLY return at once: they write no backup, so neither media nor the other
  // options are needed. TruncateLogTruncate adds nothing.
  if (Action == ActionLog) {
    if (TruncateLog == TruncateLogNoLog)
      return "BACKUP LOG "_sql + db + " WITH NO_LOG"_sql;
    if (TruncateLog == TruncateLogTruncateOnly)
      return "BACKUP LOG "_sql + db + " WITH TRUNCATE_ONLY"_sql;
    if (TruncateLog == TruncateLogNoTruncate)
      options.append("NO_TRUNCATE"_sql);
  } else if (Action == ActionIncremental) {
    options.append("DIFFERENTIAL"_sql);
  } else if (Action != ActionDatabase) {
    throw Error(kErrInvalidArgument, QStringLiteral("File and file group backups are not available"));
  }
  options.append(Initialize ? "INIT"_sql : "NOINIT"_sql);
  options.append(SkipTapeHeader ? "SKIP"_sql : "NOSKIP"_sql);
  if (!BackupSetName.isEmpty())
    options.append("NAME = "_sql + tds::quoteLiteral(BackupSetName));
  if (!BackupSetDescription.isEmpty())
    options.append("DESCRIPTION = "_sql + tds::quoteLiteral(BackupSetDescription));
  if (!MediaName.isEmpty())
    options.append("MEDIANAME = "_sql + tds::quoteLiteral(MediaName));
  if (!MediaDescription.isEmpty())
    options.append("MEDIADESCRIPTION = "_sql + tds::quoteLiteral(MediaDescription));
  // The two expiry settings are alternatives: a positive RetainDays wins and ExpirationDate is
  // then ignored.
  if (RetainDays > 0)
    options.append("RETAINDAYS = "_sql + tds::Sql::number(RetainDays));
  else if (!ExpirationDate.isEmpty())
    options.append("EXPIREDATE = "_sql + tds::quoteLiteral(ExpirationDate));
  const tds::Sql stats = statsOption(PercentCompleteNotification);
  if (!stats.isEmpty())
    options.append(stats);
  return (Action == ActionLog ? "BACKUP LOG "_sql : "BACKUP DATABASE "_sql) + db + " TO "_sql +
         mediaClause(Files, Devices) + withClause(options);
}

void Backup::SQLBackup(SQLServer &server) { runWithEvents(server, GenerateSQL(), Events); }

// ---- Restore

tds::Sql Restore::GenerateSQL() const {
  if (Database.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("The database to restore was not given"));
  // The action numbers differ from those of Backup: 2 is the log here, but files there, where the
  // log is 3.
  if (Action != ActionDatabase && Action != ActionLog)
    throw Error(kErrInvalidArgument, QStringLiteral("File and file group restores are not available"));
  QList<tds::Sql> options;
  if (FileNumber > 0)
    options.append("FILE = "_sql + tds::Sql::number(FileNumber));
  // NORECOVERY leaves the database restoring, so that further backups can be applied; the last
  // restore of a chain needs RECOVERY.
  options.append(LastRestore ? "RECOVERY"_sql : "NORECOVERY"_sql);
  if (ReplaceDatabase)
    options.append("REPLACE"_sql);
  const QStringList moves = bracketedItems(RelocateFiles);
  // An empty setting gives no items and passes; "[d],[C:\d.mdf]" gives two and becomes one MOVE.
  if (moves.size() % 2)
    throw Error(kErrInvalidArgument, QStringLiteral("RelocateFiles needs pairs of a logical and a physical name"));
  for (int i = 0; i + 1 < moves.size(); i += 2)
    options.append("MOVE "_sql + tds::quoteLiteral(moves[i]) + " TO "_sql + tds::quoteLiteral(moves[i + 1]));
  const tds::Sql stats = statsOption(PercentCompleteNotification);
  if (!stats.isEmpty())
    options.append(stats);
  return (Action == ActionLog ? "RESTORE LOG "_sql : "RESTORE DATABASE "_sql) + tds::quoteName(Database) +
         " FROM "_sql + mediaClause(Files, Devices) + withClause(options);
}

void Restore::SQLRestore(SQLServer &server) { runWithEvents(server, GenerateSQL(), Events); }

// Neither Database nor Action is looked at, since verifying reads just the media.
void Restore::SQLVerify(SQLServer &server) {
  QList<tds::Sql> options;
  if (FileNumber > 0)
    options.append("FILE = "_sql + tds::Sql::number(FileNumber));
  runWithEvents(server, "RESTORE VERIFYONLY FROM "_sql + mediaClause(Files, Devices) + withClause(options), Events);
}

QueryResultsPtr Restore::ReadBackupHeader(SQLServer &server) const {
  return server.ExecuteWithResults("RESTORE HEADERONLY FROM "_sql + mediaClause(Files, Devices));
}

// FILE is written even when FileNumber is 0, and then names set 1.
QueryResultsPtr Restore::ReadFileList(SQLServer &server) const {
  return server.ExecuteWithResults("RESTORE FILELISTONLY FROM "_sql + mediaClause(Files, Devices) + " WITH FILE = "_sql +
                                   tds::Sql::number(FileNumber > 0 ? FileNumber : 1));
}

QueryResultsPtr Restore::ReadMediaHeader(SQLServer &server) const {
  return server.ExecuteWithResults("RESTORE LABELONLY FROM "_sql + mediaClause(Files, Devices));
}

} // namespace SQLDMO
