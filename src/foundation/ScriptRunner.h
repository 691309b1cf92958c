#pragma once
// The script runner of the object SQL editors: a script cut into batches at
// its terminator lines, each batch sent as typed and run in the database the
// script's last USE named; and the batch line parser that recognises the
// terminator and USE lines (the query window's runner uses the same parser).

#include <QList>
#include <QString>

namespace SQLDMO {
struct ServerCore;
}

namespace ScriptRunner {

// What the parser carries from one line to the next: block comments still
// open (they nest, as the server's own lexer nests them) and a literal or
// quoted name that goes on over the line end (its closing character).
struct LineState {
  int commentDepth = 0;
  QChar closing;
};

struct LineInfo {
  bool terminator = false;
  // A USE statement names a database; the last one of the line counts.
  bool use = false;
  QString database;
  // Code beside the terminator on a terminator line (comments left out).
  QString otherText;
};

// The line as the parser sees it: comments and the contents of literals
// blanked, the contents of bracketed names replaced by 'x'; same length as
// the line, so positions in it are positions in the line.
QString MaskLine(const QString &line, LineState &state);

// One line without its line end. The terminator is matched ignoring case.
LineInfo ParseBatchLine(const QString &line, LineState &state, const QString &terminator);

struct Batch {
  QString text;      // its lines as typed, each with its own line end
  QString database;  // where it runs
  int firstLine = 0; // 1-based
  // Where the first CREATE of a view or procedure stands in `text`, -1 when
  // the batch has none.
  qsizetype createAt = -1;
};

struct Script {
  QList<Batch> batches;
  // A terminator line that carries other text: the script is not run, so
  // that nothing the user wrote is silently left out.
  QString problem;
  int problemLine = 0;
};

// Cuts the script into batches. Terminator lines are dropped; every other
// line is kept as typed (indentation, blank lines, text inside literals that
// span lines). Batches of blanks alone are left out. `database` is where the
// first batch runs; a USE moves the batches after the next terminator.
Script SplitScript(const QString &text, const QString &terminator, const QString &database);

// Owner and name of the first CREATE VIEW / CREATE PROCEDURE of the script,
// brackets removed; false when there is none.
bool CreatedObject(const QString &text, QString &owner, QString &name, bool &isView);

// Where the CREATE of the first CREATE VIEW / CREATE PROCEDURE stands in
// code (not in a comment or literal); -1 when there is none.
qsizetype CreateVerbAt(const QString &text);

// Runs the batches in order on the calling thread's connection of `core`;
// the first failure throws SQLDMO::Error whose description is the server's
// error, a line break and the batch's messages. With `alterCreate` the
// batch that creates the object replaces it instead (CREATE becomes ALTER).
void Run(SQLDMO::ServerCore &core, const Script &script, bool alterCreate = false);

} // namespace ScriptRunner
