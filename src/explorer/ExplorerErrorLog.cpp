// A server error log in the text view: a log longer than the row limit asks
// first whether to show only the first rows, all of them, save them to a
// file (with a progress window) or give up. Long logs are written in blocks
// of 1000 rows.

#include "ExplorerGrids.h"

#include "frmMainInternal.h"

#include "DmoQueryResults.h"
#include "LongWork.h"
#include "fDlgQry.h"
#include "fPercent.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSaveFile>
#include <QTableView>

using namespace frmMainDetail;

namespace {

// Reads one server error log on a worker and puts it into the text view, or writes it to a file
// the user chose. LoadErrorLogText fetches the log, asks when it has more rows than the limit and
// acts on the answer: the two choices that show the log go through a temporary file that is then
// loaded into the view, while saving runs as a LongWork job with a progress window. Showing all
// rows and saving share WriteErrorLogBlocks, which turns rows into text with logLines and hands
// them to writeAll. A failure to write comes back as text and takes the log's place in the view.
constexpr int kBlock = 1000;
const QString kLine = QStringLiteral("\r\n");

// The temporary file of a log, gone when the log has been shown or failed.
struct TempFile {
  // Stays empty on the save and cancel paths and when no file could be made, so the destructor
  // then removes nothing.
  QString path;
  ~TempFile() {
    if (!path.isEmpty())
      QFile::remove(path);
  }
};

bool writeAll(QIODevice &out, const QString &text, QString &error) {
  if (out.write(text.toUtf8()) < 0) {
    error = out.errorString();
    return false;
  }
  return true;
}

// Rows top..bottom of a log as its lines: the text column alone, without the
// padding of a table and without the continuation flag; a continuation row
// goes on the line before it.
QString logLines(const SQLDMO::QueryResults &log, int top, int bottom, const QString &rowDelim) {
  const bool flagged = log.Columns() >= 2;
  QStringList lines;
  for (int r = top; r <= bottom && r <= log.Rows(); ++r) {
    const QString text = log.GetColumnString(r, 1);
    // A flagged row is appended to the last line; one that opens the range has no line before it
    // and starts its own. Rows "abc", flagged "def" and "x" give the two lines "abcdef" and "x".
    if (flagged && log.GetColumnLong(r, 2) != 0 && !lines.isEmpty())
      lines.last() += text;
    else
      lines << text;
  }
  return lines.join(rowDelim);
}

} // namespace

bool ExplorerGrids::WriteErrorLogBlocks(const SQLDMO::QueryResults &log, QIODevice &out,
                                        const std::function<void(int)> &progress, QString &error) {
  const int rows = log.Rows();
  // Whole blocks only; the remainder follows the loop. 2500 rows give two blocks, 1 to 1000 and
  // 1001 to 2000, with progress 50 and 100, then rows 2001 to 2500. Below 1000 rows the loop does
  // not run, so its division by blocks never meets zero.
  const int blocks = rows / kBlock;
  for (int i = 0; i < blocks; ++i) {
    if (progress)
      progress((i + 1) * 100 / blocks);
    if (!writeAll(out, kLine + logLines(log, kBlock * i + 1, kBlock * i + kBlock, kLine) + kLine,
                  error))
      return false;
  }
  if (progress)
    progress(100);
  if (rows % kBlock != 0)
    return writeAll(out, kLine + logLines(log, kBlock * blocks + 1, rows, kLine) + kLine,
                    error);
  return true;
}

void ExplorerGrids::showErrorLog(qint16 logNumber) {
  m_rtf->show();
  m_flex->hide();
  LoadErrorLogText(logNumber);
}

void ExplorerGrids::LoadErrorLogText(qint16 logNumber) {
  hourglass();
  m_rtf->clear();
  const qint32 limit = mainMod::GetMaxRows(2);
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  auto result = std::make_shared<SQLDMO::QueryResultsPtr>();
  qint32 number = 0;
  QString description;
  if (!server ||
      !runWork([server, logNumber, result](work::WorkContext &) { *result = server->ReadErrorLog(logNumber); }, number,
               description)) {
    normalCursor();
    // A missing server object, error 381 and a cancelled read end without a message and leave the
    // view empty.
    if (number != 381 && number != SQLDMO::kErrCancelled && server)
      QMessageBox::critical(&w_, mainMod::GetText(1986), description);
    return;
  }
  const SQLDMO::QueryResultsPtr log = *result;
  if (!log || log->ResultSets() < 1) {
    // Nothing to show: the view stays empty.
    normalCursor();
    return;
  }
  log->SetCurrentResultSet(1);
  const qint32 rows = log->Rows();
  const QString operation =
      mainMod::ReplaceTokens(mainMod::GetText(1946), {QStringLiteral("1%")}, {QString::number(logNumber)});
  // A log within the limit keeps this choice and is shown whole without a question, because
  // logLines stops at the last row even when the limit is higher.
  auto choice = LargeResultChoice::DefaultRows;
  bool asked = false;
  QString exportFile;
  if (rows > limit) {
    fDlgQry dlg(&w_);
    dlg.OperationPending(rows, limit, operation);
    mainMod::Beep();
    normalCursor();
    dlg.exec();
    choice = LargeResultChoice(dlg.DlgResult(exportFile));
    asked = true;
  }

  TempFile temp;
  QString failure;
  bool written = true;
  if (choice == LargeResultChoice::DefaultRows || choice == LargeResultChoice::AllRows) {
    hourglass();
    temp.path = mainMod::MakeTempFile(QStringLiteral("Q"));
    // Lives in this branch alone, so it is closed and its buffer written out before LoadTextFile
    // opens the same path further down.
    QFile file(temp.path);
    if (temp.path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      failure = temp.path.isEmpty() ? QStringLiteral("No temporary file could be made") : file.errorString();
      written = false;
    } else if (choice == LargeResultChoice::DefaultRows) {
      written = writeAll(file, logLines(*log, 1, limit, kLine) + kLine, failure);
    } else {
      written = WriteErrorLogBlocks(*log, file, {}, failure);
    }
  } else if (choice == LargeResultChoice::SaveToFile) {
    hourglass();
    fPercent progressWindow;
    progressWindow.setWindowTitle(exportFile);
    progressWindow.show();
    // Declared after the progress window and so destroyed before it: the connected lambda holds a
    // reference to that window.
    work::LongWork job(&w_);
    QObject::connect(&job, &work::LongWork::progress, &progressWindow,
                     [&progressWindow](int percent, const QString &) { progressWindow.pBar->setValue(percent); });
    auto error = std::make_shared<QString>();
    const QString path = exportFile;
    job.start([log, path, error](work::WorkContext &ctx) {
      // The chosen file is replaced whole or not at all.
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return;
      }
      // The commit is tried only after every block was written. When a block fails, error is
      // already set and the uncommitted file is dropped with the QSaveFile, leaving an existing
      // file as it was.
      if (WriteErrorLogBlocks(*log, file, [&ctx](int percent) { ctx.progress(percent); }, *error) && !file.commit())
        *error = file.errorString();
    });
    job.wait();
    failure = job.errorNumber() != 0 ? job.errorDescription() : *error;
    written = failure.isEmpty();
    progressWindow.close();
  }

  if (!written) {
    mainMod::Beep();
    m_rtf->setPlainText(mainMod::GetText(1986) + u'\t' + failure);
  } else if (choice == LargeResultChoice::DefaultRows || choice == LargeResultChoice::AllRows) {
    QString loadError;
    mainMod::LoadTextFile(temp.path, m_rtf, loadError);
    // The notice goes on top only when the user chose the first rows of a longer log; a log within
    // the limit was not cut.
    if (asked && choice == LargeResultChoice::DefaultRows) {
      const QString notice = mainMod::ReplaceTokens(mainMod::GetText(1947),
                                                    {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("|")},
                                                    {QString::number(limit), QString::number(rows), kLine});
      m_rtf->setPlainText(notice + m_rtf->toPlainText());
    }
  } else if (choice == LargeResultChoice::SaveToFile) {
    m_rtf->setPlainText(mainMod::ReplaceTokens(mainMod::GetText(1948), {QStringLiteral("1%"), QStringLiteral("2%")},
                                               {operation, exportFile}));
  } else {
    m_rtf->setPlainText(mainMod::GetText(1949));
  }
  normalCursor();
}
