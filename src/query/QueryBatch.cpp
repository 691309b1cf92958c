#include "QueryBatch.h"

#include <QStringList>

namespace query {

namespace {

// Removes quoted runs of `quote` that open and close on the line; a quote
// left open becomes a blank.
void dropQuoted(QString &text, QChar quote) {
  for (;;) {
    const qsizetype open = text.indexOf(quote);
    if (open < 0)
      return;
    const qsizetype close = text.indexOf(quote, open + 1);
    if (close < 0) {
      text[open] = QLatin1Char(' ');
      continue;
    }
    text = (text.left(open) + text.mid(close + 1)).trimmed();
  }
}

bool blankAt(const QString &text, qsizetype i) {
  return text.at(i) == QLatin1Char(' ');
}

} // namespace

LineKind ParseBatchLine(const QString &line, const QString &terminator, bool &inComment) {
  LineKind kind;
  const bool commentBefore = inComment;
  bool closed = false;
  QString text = line;
  if (text.endsWith(QLatin1Char('\r')))
    text.chop(1);
  dropQuoted(text, QLatin1Char('\''));
  dropQuoted(text, QLatin1Char('"'));

  const qsizetype open = text.indexOf(QLatin1String("/*"));
  const qsizetype close = text.indexOf(QLatin1String("*/"), open < 0 ? 0 : open + 1);
  if (open >= 0 && close >= 0) {
    text = (text.left(open) + text.mid(close + 2)).trimmed();
  } else if (open >= 0) {
    text = text.left(open).trimmed();
    inComment = true;
  } else if (close >= 0) {
    text = text.mid(close + 2).trimmed();
    inComment = false;
    closed = true;
  }

  const qsizetype dashes = text.indexOf(QLatin1String("--"));
  if (dashes >= 0)
    text = text.left(dashes);
  text = text.trimmed();

  if (!terminator.isEmpty()) {
    const qsizetype at = text.indexOf(terminator, 0, Qt::CaseInsensitive);
    if (at >= 0) {
      const qsizetype after = at + terminator.size();
      const bool glued = text.size() > terminator.size() &&
                         ((after < text.size() && !blankAt(text, after)) || (at > 0 && !blankAt(text, at - 1)));
      kind.terminator = !glued;
    }
  }

  static const QString useWord = QStringLiteral("USE ");
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(useWord, from, Qt::CaseInsensitive);
    if (at < 0)
      break;
    from = at + useWord.size();
    if (at > 0 && !blankAt(text, at - 1))
      continue;
    qsizetype start = from;
    while (start < text.size() && blankAt(text, start))
      ++start;
    qsizetype end = start;
    while (end < text.size() && !blankAt(text, end))
      ++end;
    if (end > start) {
      kind.use = true;
      kind.database = text.mid(start, end - start);
    }
  }

  if (commentBefore && !closed) {
    kind.terminator = false;
    kind.use = false;
    kind.database.clear();
  }
  return kind;
}

QString CleanDatabaseName(const QString &name) {
  QString n = name.trimmed();
  n.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
  const qsizetype semi = n.indexOf(QLatin1Char(';'));
  if (semi >= 0)
    n.truncate(semi);
  return n;
}

QList<Batch> SplitBatches(const QString &text, const QString &terminator, const QString &startDb) {
  QList<Batch> batches;
  const QStringList lines = text.split(QLatin1Char('\n'));
  QString runDb = startDb;
  QString pending;
  bool inComment = false;
  Batch current;
  QStringList body;
  int lineNo = 0;
  for (const QString &line : lines) {
    ++lineNo;
    const LineKind kind = ParseBatchLine(line, terminator, inComment);
    if (kind.use) {
      const QString name = CleanDatabaseName(kind.database);
      if (name.compare(runDb, Qt::CaseInsensitive) != 0)
        pending = name;
      else
        pending.clear();
    }
    if (!kind.terminator) {
      body << line;
      continue;
    }
    current.text = body.join(QLatin1Char('\n'));
    if (!pending.isEmpty()) {
      current.switchTo = pending;
      runDb = pending;
      pending.clear();
    }
    batches << current;
    current = Batch();
    current.firstLine = lineNo + 1;
    body.clear();
  }
  current.text = body.join(QLatin1Char('\n'));
  current.switchTo = pending;
  batches << current;
  return batches;
}

} // namespace query
