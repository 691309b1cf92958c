#pragma once
// Cutting the query window's text into batches at the terminator lines, and
// following the USE lines so that later batches run in the database named.

#include <QList>
#include <QString>

namespace query {

// What one line of the text is.
struct LineKind {
  bool terminator = false;  // the line ends a batch and is left out of it
  bool use = false;         // the line names a database with USE
  QString database;         // that name, as written (see CleanDatabaseName)
};

// Classifies a line. inComment carries an open block comment from line to
// line. Quotes pair within the line only; a terminator counts only as the
// first occurrence standing alone (blanks or the line's ends around it).
LineKind ParseBatchLine(const QString &line, const QString &terminator, bool &inComment);

// A USE name trimmed, without brackets, cut before its first ";".
QString CleanDatabaseName(const QString &name);

struct Batch {
  QString text;       // the lines of the batch, each as it was read
  int firstLine = 1;  // the line of the whole text it starts on
  // The database the run moves to after this batch (the last USE naming
  // another database than the one the run is in); empty when none.
  QString switchTo;
};

// The batches of a text run starting in database `startDb`. The last batch
// is there even when empty (it runs nothing).
QList<Batch> SplitBatches(const QString &text, const QString &terminator, const QString &startDb);

} // namespace query
