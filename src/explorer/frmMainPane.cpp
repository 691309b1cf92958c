// The right pane's filling: the server work of a fill runs on a worker while
// the window stays live; the rows it gathered go into the grid's model on
// this thread. A click that comes while a fill still runs gives that fill up.

#include "frmMainInternal.h"

#include "FlexEdit.h"
#include "GridHelpers.h"
#include "LongWork.h"
#include "RowCacheModel.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QMessageBox>

using namespace frmMainDetail;

void frmMain::resetPane() {
  ++m_paneGeneration;
  if (m_paneWork)
    m_paneWork->cancel();
}

bool frmMain::runWork(const std::function<void(work::WorkContext &)> &body, qint32 &number, QString &description,
                      bool pane) {
  const quint64 generation = m_paneGeneration;
  number = 0;
  description.clear();
  work::LongWork job(this);
  if (!mainMod::gSQLServer || !job.start(mainMod::gSQLServer->core(), body)) {
    number = SQLDMO::kErrNotConnected;
    description = QStringLiteral("The server object is not connected");
    return false;
  }
  work::LongWork *outer = m_paneWork;
  if (pane)
    m_paneWork = &job;
  const bool ok = job.wait();
  if (pane)
    m_paneWork = m_paneWork == &job ? outer : m_paneWork;
  number = job.errorNumber();
  description = job.errorDescription();
  if (pane && generation != m_paneGeneration) {
    // A later fill took the pane meanwhile.
    number = SQLDMO::kErrCancelled;
    return false;
  }
  return ok;
}

void frmMain::beginGrid(const QList<Grid::GridColumn> &columns) {
  resetPane();
  QStringList headers;
  for (int i = 0; i < columns.size(); ++i)
    headers << QString();
  m_flex->clearSpans();
  m_model->reset(headers);
  Grid::SetColumns(m_flex, m_model, columns);
  Grid::FixHeader(m_flex, m_model);
}

void frmMain::showRows(PaneRows &&rows) {
  m_flex->setUpdatesEnabled(false);
  m_model->appendRows(std::move(rows.rows));
  for (const PaneRows::Picture &p : rows.pictures) {
    m_model->setCellRole(p.row, p.column, kPictureIdRole, p.id);
    if (p.alignment & Qt::AlignLeft) {
      // At the left of the cell's text.
      m_model->setCellRole(p.row, p.column, Qt::DecorationRole, FlexEdit::GridPicture(p.id));
    } else {
      m_model->setCellRole(p.row, p.column, FlexEdit::PictureRole, p.id);
      m_model->setCellRole(p.row, p.column, FlexEdit::PictureAlignRole, int(p.alignment));
    }
  }
  for (const auto &h : rows.highlights)
    Grid::Highlight(m_flex, m_model, h.first, h.second);
  m_flex->setUpdatesEnabled(true);
}

void frmMain::endGrid(bool emptyListColouring) {
  // A list with rows has its header as usual; an empty one shows its header
  // in the colour of inactive borders.
  if (emptyListColouring || m_model->rowCount() > 0)
    Grid::FixHeader(m_flex, m_model);
  m_flex->setUpdatesEnabled(true);
}

void frmMain::showFillError(qint32 number, const QString &description) {
  normalCursor();
  m_flex->setUpdatesEnabled(true);
  // 381 (no such row) ends a fill silently; a fill given up by a later one
  // says nothing either.
  if (number == 381 || number == SQLDMO::kErrCancelled || number == 0)
    return;
  QMessageBox::critical(this, mainMod::GetText(1986), description);
}
