/*
 * Splits a SQL script into batches at terminator lines, reads which database each batch runs in,
 * and sends them to the server in order. Searches run on a masked copy, in which comments and the
 * insides of literals and quoted names are overwritten character for character, so a position
 * found there also holds in the real text. One LineState travels from line to line to carry open
 * comments and quotes, so lines must be masked in order, once per state. Run uses the CREATE
 * position that SplitScript stores with each batch to turn creation into alteration.
 */
#include "ScriptRunner.h"

#include "DmoCore.h"

#include <QRegularExpression>

namespace ScriptRunner {

namespace {

// A bracketed or double-quoted name without its delimiters, doubled closings
// made single; other text as it is.
QString unquoteName(QString name) {
  // The size check keeps a lone bracket from counting as both delimiters. [a]]b] gives a]b.
  if (name.size() >= 2 && name.front() == QLatin1Char('[') && name.back() == QLatin1Char(']'))
    return name.mid(1, name.size() - 2).replace(QStringLiteral("]]"), QStringLiteral("]"));
  if (name.size() >= 2 && name.front() == QLatin1Char('"') && name.back() == QLatin1Char('"'))
    return name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return name;
}

// The extent of one name part starting at `p` in the masked text: a quoted
// name to its closing delimiter, else a word up to a blank or a delimiter.
qsizetype namePartEnd(const QString &masked, qsizetype p) {
  const qsizetype n = masked.size();
  if (p >= n)
    return p;
  const QChar c = masked[p];
  if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
    const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
    // Masking has already overwritten doubled closings, so the first closing found really ends the
    // name; a name left open runs to the end of the text.
    const qsizetype q = masked.indexOf(close, p + 1);
    return q < 0 ? n : q + 1;
  }
  qsizetype q = p;
  while (q < n && !masked[q].isSpace() && masked[q] != QLatin1Char('.') && masked[q] != QLatin1Char(';') &&
         masked[q] != QLatin1Char('(') && masked[q] != QLatin1Char(','))
    ++q;
  return q;
}

const QRegularExpression &createRe() {
  // The lookarounds demand whole words, so CREATE inside a longer identifier does not match. The
  // trailing \s* puts the end of the match on the first character of the object's name, also past
  // comments, which are blanks by then.
  static const QRegularExpression re(QStringLiteral("(?<![\\w@#$])CREATE\\s+(PROCEDURE|PROC|VIEW)(?![\\w@#$])\\s*"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The lines of a text with their line ends ("\r\n", "\n" or none).
struct Line {
  QString text;
  QString end;
};

// Joining text and end of each line gives back the input exactly, which keeps offsets valid.
// "a\r\nb" gives {a, \r\n} and {b, none}; a final line end adds no empty line.
QList<Line> linesOf(const QString &text) {
  QList<Line> out;
  qsizetype pos = 0;
  const qsizetype n = text.size();
  while (pos < n) {
    qsizetype nl = text.indexOf(QLatin1Char('\n'), pos);
    if (nl < 0) {
      out.append({text.mid(pos), QString()});
      break;
    }
    qsizetype end = nl;
    if (end > pos && text[end - 1] == QLatin1Char('\r'))
      --end;
    out.append({text.mid(pos, end - pos), text.mid(end, nl + 1 - end)});
    pos = nl + 1;
  }
  return out;
}

} // namespace

// Returns a copy of the same length and leaves in state what is still open at the end of the line.
// The delimiters of literals and names stay: [my db] becomes [xxxxx], and 'GO' keeps its quotes
// around two blanks.
QString MaskLine(const QString &line, LineState &state) {
  QString out = line;
  const qsizetype n = line.size();
  qsizetype i = 0;
  auto next = [&](qsizetype k) { return k + 1 < n ? line[k + 1] : QChar(); };
  while (i < n) {
    const QChar c = line[i];
    if (state.commentDepth > 0) {
      if (c == QLatin1Char('/') && next(i) == QLatin1Char('*')) {
        // Comments nest, so code resumes only after as many closings as openings.
        ++state.commentDepth;
        out[i] = out[i + 1] = QLatin1Char(' ');
        i += 2;
      } else if (c == QLatin1Char('*') && next(i) == QLatin1Char('/')) {
        --state.commentDepth;
        out[i] = out[i + 1] = QLatin1Char(' ');
        i += 2;
      } else {
        out[i++] = QLatin1Char(' ');
      }
      continue;
    }
    if (!state.closing.isNull()) {
      // Literals are blanked; names keep a stand-in so that they stay one word.
      const QChar fill = state.closing == QLatin1Char('\'') ? QLatin1Char(' ') : QLatin1Char('x');
      if (c == state.closing) {
        // A doubled closing is part of the content: both characters are masked and the literal or
        // name stays open.
        if (next(i) == state.closing) {
          out[i] = out[i + 1] = fill;
          i += 2;
          continue;
        }
        state.closing = QChar();
        ++i;
        continue;
      }
      out[i++] = fill;
      continue;
    }
    if (c == QLatin1Char('-') && next(i) == QLatin1Char('-')) {
      for (qsizetype k = i; k < n; ++k)
        out[k] = QLatin1Char(' ');
      // The state is left alone, as this kind of comment ends with its line.
      break;
    }
    if (c == QLatin1Char('/') && next(i) == QLatin1Char('*')) {
      state.commentDepth = 1;
      out[i] = out[i + 1] = QLatin1Char(' ');
      i += 2;
      continue;
    }
    if (c == QLatin1Char('\''))
      state.closing = QLatin1Char('\'');
    else if (c == QLatin1Char('"'))
      state.closing = QLatin1Char('"');
    else if (c == QLatin1Char('['))
      state.closing = QLatin1Char(']');
    ++i;
  }
  return out;
}

// Advances state past the line, so a caller that needs the line masked again must keep a copy of
// the state from before.
LineInfo ParseBatchLine(const QString &line, LineState &state, const QString &terminator) {
  LineInfo info;
  const QString masked = MaskLine(line, state);
  const qsizetype n = masked.size();

  // The terminator: its first occurrence, standing apart from other text.
  if (!terminator.isEmpty()) {
    const qsizetype at = masked.indexOf(terminator, 0, Qt::CaseInsensitive);
    if (at >= 0) {
      const qsizetype after = at + terminator.size();
      const bool apartBefore = at == 0 || masked[at - 1].isSpace();
      const bool apartAfter = after >= n || masked[after].isSpace();
      if (apartBefore && apartAfter) {
        info.terminator = true;
        // Judged on the masked text, so a comment beside the terminator is not other text.
        const QString rest = masked.left(at) + masked.mid(after);
        if (!rest.trimmed().isEmpty())
          info.otherText = (line.left(at) + line.mid(after)).trimmed();
      }
    }
  }

  // USE statements: the word after each USE that stands apart; the last counts.
  static const QRegularExpression useRe(QStringLiteral("(?:^|\\s)USE\\s+(\\S+)"), QRegularExpression::CaseInsensitiveOption);
  auto it = useRe.globalMatch(masked);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const qsizetype start = m.capturedStart(1);
    // Takes at least one character, even when the word starts with a delimiter: "USE ;" yields
    // ";", which is chopped to nothing and ignored.
    const qsizetype end = std::max(namePartEnd(masked, start), start + 1);
    QString name = line.mid(start, end - start);
    if (name.endsWith(QLatin1Char(';')))
      name.chop(1);
    name = unquoteName(name.trimmed());
    if (!name.isEmpty()) {
      info.use = true;
      info.database = name;
    }
  }
  return info;
}

Script SplitScript(const QString &text, const QString &terminator, const QString &database) {
  Script script;
  LineState state;
  QString current = database;
  QString pending;
  Batch batch;
  batch.database = current;
  batch.firstLine = 1;
  QString masked;
  auto flush = [&] {
    if (!batch.text.trimmed().isEmpty()) {
      const QRegularExpressionMatch m = createRe().match(masked);
      batch.createAt = m.hasMatch() ? m.capturedStart(0) : -1;
      script.batches.append(batch);
    }
  };
  int number = 0;
  for (const Line &line : linesOf(text)) {
    ++number;
    // ParseBatchLine moves state on, so the second masking below needs the state as it was at the
    // start of the line.
    LineState before = state;
    const LineInfo info = ParseBatchLine(line.text, state, terminator);
    // Held back until the terminator: the batch containing the USE keeps the database it began
    // with, and the following ones get the new one.
    if (info.use)
      pending = info.database;
    if (info.terminator) {
      if (!info.otherText.isEmpty() && script.problem.isEmpty()) {
        script.problem = line.text.trimmed();
        script.problemLine = number;
      }
      flush();
      if (!pending.isEmpty())
        current = pending;
      pending.clear();
      batch = Batch();
      batch.database = current;
      batch.firstLine = number + 1;
      masked.clear();
      continue;
    }
    batch.text += line.text + line.end;
    // Grows in step with batch.text, line ends included; otherwise createAt would point at the
    // wrong character.
    masked += MaskLine(line.text, before) + line.end;
  }
  // The last batch needs no terminator after it.
  flush();
  return script;
}

static QString maskedText(const QString &text) {
  LineState state;
  QString masked;
  for (const Line &line : linesOf(text))
    masked += MaskLine(line.text, state) + line.end;
  return masked;
}

qsizetype CreateVerbAt(const QString &text) {
  const QRegularExpressionMatch m = createRe().match(maskedText(text));
  return m.hasMatch() ? m.capturedStart(0) : -1;
}

// Reads up to four dotted parts after the verb; the last is the name and the one before it the
// owner, empty if there is none. "CREATE VIEW dbo.[My View]" gives owner dbo and name My View. The
// outputs are meaningful only when it returns true.
bool CreatedObject(const QString &text, QString &owner, QString &name, bool &isView) {
  const QString masked = maskedText(text);
  const QRegularExpressionMatch m = createRe().match(masked);
  if (!m.hasMatch())
    return false;
  isView = m.captured(1).compare(QLatin1String("VIEW"), Qt::CaseInsensitive) == 0;
  QStringList parts;
  qsizetype p = m.capturedEnd(0);
  while (p < masked.size() && parts.size() < 4) {
    const qsizetype end = namePartEnd(masked, p);
    if (end <= p)
      break;
    // The extent comes from the masked text, the characters from the original, where the name is
    // still readable.
    parts << unquoteName(text.mid(p, end - p));
    p = end;
    while (p < masked.size() && masked[p].isSpace())
      ++p;
    if (p >= masked.size() || masked[p] != QLatin1Char('.'))
      break;
    ++p;
    while (p < masked.size() && masked[p].isSpace())
      ++p;
  }
  if (parts.isEmpty() || parts.last().isEmpty())
    return false;
  name = parts.last();
  owner = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
  return true;
}

void Run(SQLDMO::ServerCore &core, const Script &script, bool alterCreate) {
  for (const Batch &b : script.batches) {
    QString text = b.text;
    // 6 is the length of CREATE; the rest of the batch stays as typed.
    if (alterCreate && b.createAt >= 0)
      text.replace(b.createAt, 6, QStringLiteral("ALTER"));
    QString messages;
    try {
      // The batch is the user's own script, sent as typed.
      core.runIn(b.database, tds::Sql::fromUserBatch(text), &messages);
    } catch (const SQLDMO::Error &e) {
      // Cancellation passes through unchanged, without the messages added. Either throw leaves the
      // loop, so later batches do not run.
      if (e.Number() == SQLDMO::kErrCancelled)
        throw;
      throw SQLDMO::Error(e.Number(), e.Description() + QStringLiteral("\r\n") + messages);
    }
  }
}

} // namespace ScriptRunner
