// The right pane's filling: the server work of a fill runs on a worker while
// the window stays live; the rows it gathered go into the grid's model on
// this thread. A click that comes while a fill still runs gives that fill up.

#include "ExplorerGrids.h"

#include "frmMainInternal.h"

#include "FlexEdit.h"
#include "GridHelpers.h"
#include "LongWork.h"
#include "RowCacheModel.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>

#include <algorithm>
#include <numeric>

using namespace frmMainDetail;

ExplorerGrids::ExplorerGrids(frmMain &w)
    : w_(w), m_flex(w.Flex()), m_model(w.FlexModel()), m_rtf(w.Rtf()), m_membership(w.UserInfoBox(2)) {
  QHeaderView *header = m_flex->horizontalHeader();
  // A header click sorts; it does not select the column's cells.
  QObject::disconnect(header, SIGNAL(sectionPressed(int)), m_flex, nullptr);
  QObject::disconnect(header, SIGNAL(sectionEntered(int)), m_flex, nullptr);
  header->setSectionsClickable(true);
  QObject::connect(header, &QHeaderView::sectionClicked, &w_, [this](int column) { sortByHeader(column); });
}

void ExplorerGrids::resetPane() {
  ++m_paneGeneration;
  if (m_paneWork)
    m_paneWork->cancel();
}

bool ExplorerGrids::runWork(const std::function<void(work::WorkContext &)> &body, qint32 &number,
                            QString &description, bool pane) {
  const quint64 generation = m_paneGeneration;
  number = 0;
  description.clear();
  work::LongWork job(&w_);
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

void ExplorerGrids::beginGrid(const QList<Grid::GridColumn> &columns) {
  // A grid read anew in place (after a command, a window's change) keeps
  // the row the user was on.
  m_keepRow = currentRowName();
  resetPane();
  QStringList headers;
  for (int i = 0; i < columns.size(); ++i)
    headers << QString();
  m_flex->clearSpans();
  m_sortColumn = -1;
  m_sortDescending = false;
  m_model->reset(headers);
  Grid::SetColumns(m_flex, m_model, columns);
  Grid::FixHeader(m_flex, m_model);
}

void ExplorerGrids::showRows(PaneRows &&rows) {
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

void ExplorerGrids::endGrid(bool emptyListColouring) {
  // A list with rows has its header as usual; an empty one shows its header
  // in the colour of inactive borders.
  if (emptyListColouring || m_model->rowCount() > 0)
    Grid::FixHeader(m_flex, m_model);
  fitColumns();
  selectRowNamed(m_keepRow);
  m_keepRow.clear();
  m_flex->setUpdatesEnabled(true);
}

void ExplorerGrids::fitColumns() {
  const int columns = m_model->columnCount();
  if (columns < 1 || m_model->rowCount() < 1)
    return;
  int used = 0;
  for (int c = 0; c < columns; ++c)
    used += m_flex->columnWidth(c);
  int spare = m_flex->viewport()->width() - used;
  // The rows on view and the header's own text tell what each column needs.
  for (int c = 0; c < columns && spare > 0; ++c) {
    const int need = std::max(static_cast<const QAbstractItemView *>(m_flex)->sizeHintForColumn(c),
                              m_flex->horizontalHeader()->sectionSizeHint(c));
    const int more = qMin(need - m_flex->columnWidth(c), spare);
    if (more > 0) {
      m_flex->setColumnWidth(c, m_flex->columnWidth(c) + more);
      spare -= more;
    }
  }
}

void ExplorerGrids::showFillError(qint32 number, const QString &description) {
  normalCursor();
  m_flex->setUpdatesEnabled(true);
  // 381 (no such row) ends a fill silently; a fill given up by a later one
  // says nothing either.
  if (number == 381 || number == SQLDMO::kErrCancelled || number == 0)
    return;
  QMessageBox::critical(&w_, mainMod::GetText(1986), description);
}

// ---------------------------------------------------------------- emptying

void ExplorerGrids::emptyGrid() {
  m_flex->setUpdatesEnabled(false);
  m_model->reset(QStringList{QString()});
  Grid::FixHeader(m_flex, m_model);
  m_flex->setColumnWidth(0, m_flex->viewport()->width());
  m_flex->setUpdatesEnabled(true);
}

void ExplorerGrids::clearForNode() {
  resetPane();
  m_flex->setUpdatesEnabled(false);
  emptyGrid();
  m_flex->clearSpans();
  m_flex->setToolTip(QString());
  m_flex->show();
  m_rtf->hide();
  m_flex->setUpdatesEnabled(true);
  m_membership->clear();
}

void ExplorerGrids::endAfterError() {
  if (m_flex->isVisible())
    m_flex->setUpdatesEnabled(true);
}

void ExplorerGrids::clearPane() {
  resetPane();
  m_model->clear();
  m_flex->show();
  m_rtf->clear();
  m_rtf->hide();
}

void ExplorerGrids::showDisconnected() {
  resetPane();
  m_flex->show();
  m_flex->setToolTip(QString());
  endGrid();
  FlexEdit::FitColumn(m_flex, 0, 0);
  m_rtf->hide();
  m_rtf->clear();
  m_rtf->setToolTip(QString());
}

void ExplorerGrids::clearToolTip() { m_flex->setToolTip(QString()); }

// ---------------------------------------------------------------- sorting

void ExplorerGrids::sortGrid(int column, int sort) {
  if (sort < 1 || sort > 8 || column < 0 || column >= m_model->columnCount())
    return;
  const int rows = m_model->rowCount();
  QStringList texts;
  texts.reserve(rows);
  for (int r = 0; r < rows; ++r)
    texts << m_model->text(r, column);
  const auto number = [](const QString &t, bool *ok) {
    QString s = t;
    s.remove(QLocale().groupSeparator());
    return s.toDouble(ok);
  };
  const bool descending = sort % 2 == 0;
  QList<int> order(rows);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const QString &ta = texts[a], &tb = texts[b];
    int cmp = 0;
    if (sort <= 4) {
      bool oka = false, okb = false;
      const double na = number(ta, &oka), nb = number(tb, &okb);
      if (sort >= 3 || (oka && okb))
        cmp = (na < nb) ? -1 : (na > nb ? 1 : 0);
      else
        cmp = ta.compare(tb, Qt::CaseInsensitive);
    } else {
      cmp = ta.compare(tb, sort <= 6 ? Qt::CaseInsensitive : Qt::CaseSensitive);
    }
    return descending ? cmp > 0 : cmp < 0;
  });
  m_model->permuteRows(order);
}
