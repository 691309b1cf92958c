// Runs the statements of a table save in one transaction.

#include "TableDesign.h"

#include "SqlQuote.h"
#include "TdsConnection.h"
#include "mainMod.h"

namespace schema {

namespace {

QString tableSaverErrorWord() {
  const QString word = mainMod::GetText(1986);
  return word.isEmpty() ? QStringLiteral("Error") : word;
}

// "Error: n - text" for each error of a batch.
QString tableSaverErrors(const tds::BatchResult &r) {
  QStringList lines;
  for (const tds::Message &m : r.messages)
    if (m.isError())
      lines << tableSaverErrorWord() + QStringLiteral(": ") + QString::number(m.number) + QStringLiteral(" - ") + m.text;
  if (lines.isEmpty() && r.cancelled)
    lines << tableSaverErrorWord() + QStringLiteral(": 0 - The statement was cancelled");
  if (lines.isEmpty())
    lines << tableSaverErrorWord() + QStringLiteral(": 0 - The statement failed");
  return lines.join(u'\n');
}

bool tableSaverFailed(const tds::BatchResult &r) {
  return r.hasError() || r.failed || r.cancelled;
}

// Runs one batch; a lost connection counts as a failure with its text.
bool tableSaverRun(tds::Connection &c, const tds::Sql &sql, QString *errors, bool *cancelled = nullptr) {
  try {
    const tds::BatchResult r = c.execute(sql);
    if (!tableSaverFailed(r))
      return true;
    if (cancelled && r.cancelled)
      *cancelled = true;
    if (errors)
      *errors = tableSaverErrors(r);
  } catch (const tds::Error &e) {
    if (errors)
      *errors = tableSaverErrorWord() + QStringLiteral(": ") + QString::number(e.number()) + QStringLiteral(" - ") +
                e.description();
  }
  return false;
}

} // namespace

TableSaver::Outcome TableSaver::run(tds::Connection &connection, const QList<SaveStep> &steps,
                                    const std::function<void(int, int)> &progress,
                                    const std::function<bool()> &stop) {
  Outcome out;
  QStringList log;
  for (const SaveStep &s : steps)
    if (!s.refusal.isEmpty())
      log << s.label + u'\n' + s.refusal;
  if (!log.isEmpty()) {
    out.log = log.join(u'\n');
    return out;
  }

  QString errors;
  if (!tableSaverRun(connection, "BEGIN TRANSACTION"_sql, &errors)) {
    out.log = errors;
    return out;
  }
  const int total = int(steps.size());
  bool failed = false;
  for (int i = 0; i < total; ++i) {
    if (stop && stop()) {
      out.cancelled = true;
      failed = true;
      break;
    }
    if (!tableSaverRun(connection, steps[i].sql, &errors, &out.cancelled)) {
      log << steps[i].label + u'\n' + (steps[i].hint.isEmpty() ? QString() : steps[i].hint + u'\n') + errors;
      failed = true;
      break;
    }
    if (progress)
      progress(i + 1, total);
  }
  if (!failed) {
    if (tableSaverRun(connection, "COMMIT TRANSACTION"_sql, &errors)) {
      out.ok = true;
      return out;
    }
    log << errors;
  }
  // Some errors end the transaction on the server already. A cancel that
  // comes late may stop the first attempt: the rollback is tried again.
  bool rolledBack = false;
  for (int attempt = 0; attempt < 3 && !rolledBack; ++attempt) {
    bool cancelled = false;
    rolledBack = tableSaverRun(connection, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"_sql, &errors, &cancelled);
    if (!cancelled)
      break;
  }
  if (!rolledBack)
    log << mainMod::GetText(90) + u'\n' + errors;
  tableSaverRun(connection, "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"_sql, nullptr);
  out.log = log.join(u'\n');
  return out;
}

TableSaver::Outcome TableSaver::run(tds::Connection &connection, const QString &database,
                                    const QList<SaveStep> &steps, const std::function<void(int, int)> &progress,
                                    const std::function<bool()> &stop) {
  const QString previous = connection.currentDatabase();
  QString errors;
  if (!tableSaverRun(connection, "USE "_sql + tds::quoteName(database), &errors)) {
    Outcome out;
    out.log = errors;
    return out;
  }
  Outcome out = run(connection, steps, progress, stop);
  if (!previous.isEmpty() && previous.compare(database, Qt::CaseInsensitive) != 0)
    tableSaverRun(connection, "USE "_sql + tds::quoteName(previous), nullptr);
  return out;
}

} // namespace schema
