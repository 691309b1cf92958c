/*
 * Shows the design rows as a table and writes accepted edits back into the QueryDesign it shares
 * with the window by reference. FillCriteriaGrid copies the model into the cells. On the way back,
 * the delegate's editors put text into an item, itemChanged brings it to cellCommitted, and the
 * stored result is copied into the cells again. The output tick takes its own path through
 * toggleShow, which may remove the row and rebuilds the grid. Signal blockers and filling_ keep
 * the grid's own cell writes from being taken for edits.
 */
#include "CriteriaGrid.h"

#include "QueryDesign.h"
#include "mainMod.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace query {

// Alias up to 25 characters, conditions up to 50, the grouping function
// from its list.
class CriteriaDelegate : public QStyledItemDelegate {
public:
  explicit CriteriaDelegate(CriteriaGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    if (index.column() == CriteriaGrid::ColGrouping) {
      auto *cbo = new QComboBox(parent);
      cbo->setObjectName(QStringLiteral("cbo"));
      cbo->addItems(GroupFunctionTable());
      // Enter takes the function, Left and Right leave for the next cell.
      cbo->installEventFilter(grid_);
      return cbo;
    }
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("tFlex"));
    edit->setFont(QFont(QStringLiteral("Courier New"), 10));
    edit->setMaxLength(index.column() == CriteriaGrid::ColAlias ? 25 : 50);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    (void)option;
    return edit;
  }
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    if (auto *cbo = qobject_cast<QComboBox *>(editor)) {
      // The combo is set from the stored function number, not from the cell's text, so
      // GroupFunction has to be a position in GroupFunctionTable. A row outside the design selects
      // entry 0.
      const int row = index.row();
      cbo->setCurrentIndex(row < int(grid_->design_.rows.size()) ? grid_->design_.rows[size_t(row)].GroupFunction : 0);
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    if (auto *cbo = qobject_cast<QComboBox *>(editor)) {
      // Writing the text raises itemChanged, and cellCommitted turns the text back into its
      // position in the function table.
      model->setData(index, cbo->currentText());
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

private:
  CriteriaGrid *grid_;
};

// The design is held by reference and must outlive the grid. The first fill comes last, once the
// delegate, the headers and the connections are in place.
CriteriaGrid::CriteriaGrid(QueryDesign &design, QWidget *parent) : QTableWidget(parent), design_(design) {
  setObjectName(QStringLiteral("flexG(0)"));
  setItemDelegate(new CriteriaDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  setWordWrap(false);
  // The last section is the second condition, which is why FillCriteriaGrid sets no width for it.
  horizontalHeader()->setStretchLastSection(true);
  connect(this, &QTableWidget::itemChanged, this, &CriteriaGrid::cellCommitted);
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
    if (filling_)
      return;
    // Without the blocker the marker's text would raise itemChanged and reach cellCommitted, whose
    // default branch beeps. The old marker is cleared before the new one is set, because a move
    // within one row has the same row on both sides and the other order would erase it.
    const QSignalBlocker block(this);
    if (previous >= 0 && previous < rowCount() && item(previous, ColMarker))
      item(previous, ColMarker)->setText(QString());
    if (row >= 0 && row < rowCount() && item(row, ColMarker))
      item(row, ColMarker)->setText(QStringLiteral("\u25B6"));
  });
  FillCriteriaGrid();
}

bool CriteriaGrid::editableCell(int row, int column) const {
  if (row < 0 || row >= int(design_.rows.size()) - 1)
    return false;
  const QueryDesignRow &r = design_.rows[size_t(row)];
  if (r.Column.isEmpty())
    return false;
  if (r.Column == QLatin1String("*"))
    return column == ColShow;
  if (column == ColGrouping)
    return design_.GroupMode;
  return column == ColAlias || column == ColShow || column == ColCriteria || column == ColOr;
}

void CriteriaGrid::FillCriteriaGrid() {
  filling_ = true;
  // Read before clear(), which drops the current cell along with the items.
  const int keepRow = currentRow(), keepCol = currentColumn();
  {
    const QSignalBlocker block(this);
    clear();
    setColumnCount(ColCount);
    setRowCount(int(design_.rows.size()));
    // Eight headers for eight columns: a blank one over the marker, then the seven texts 621 to
    // 627 in the order of Col.
    QStringList headers{QString()};
    for (int id = 621; id <= 627; ++id)
      headers << mainMod::GetText(id);
    setHorizontalHeaderLabels(headers);
    const QColor grey = palette().color(QPalette::Inactive, QPalette::Window);
    for (int r = 0; r < int(design_.rows.size()); ++r) {
      const QueryDesignRow &d = design_.rows[size_t(r)];
      // The order must match the enum Col. The marker and the output column get no text: the first
      // is set when the row becomes current, the second shows a check box.
      const QString texts[ColCount] = {QString(),
                                       d.Column,
                                       d.Alias,
                                       d.Table,
                                       QString(),
                                       d.Column.isEmpty() ? QString() : GroupFunctionTable().value(d.GroupFunction),
                                       d.Criteria,
                                       d.OrCriteria};
      for (int c = 0; c < ColCount; ++c) {
        auto *it = new QTableWidgetItem(texts[c]);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Tested before editableCell, so the output cell gets a check box and no text editor. The
        // trailing empty row gets neither.
        if (c == ColShow && !d.Column.isEmpty()) {
          flags |= Qt::ItemIsUserCheckable;
          it->setCheckState(d.Show ? Qt::Checked : Qt::Unchecked);
        } else if (editableCell(r, c)) {
          flags |= Qt::ItemIsEditable;
        }
        if (d.Column == QLatin1String("*") && c != ColColumn && c != ColShow && c != ColMarker)
          it->setBackground(grey);
        it->setFlags(flags);
        setItem(r, c, it);
      }
    }
    setColumnWidth(ColMarker, 20);
    setColumnHidden(ColGrouping, !design_.GroupMode);
    resizeColumnToContents(ColColumn);
    setColumnWidth(ColColumn, std::max(columnWidth(ColColumn), 90));
    setColumnWidth(ColAlias, 90);
    setColumnWidth(ColTable, 170);
    setColumnWidth(ColShow, 50);
    // At least as wide as the column names: a name column of 150 gives 150 here, one of 90 gives
    // 110.
    setColumnWidth(ColGrouping, std::max(columnWidth(ColColumn), 110));
    setColumnWidth(ColCriteria, 140);
  }
  filling_ = false;
  // The design may have shrunk: row 5 of a grid that now has 4 rows becomes row 3, and the -1 of a
  // first fill becomes 0. std::clamp needs an upper bound of at least 0, so this relies on the
  // design holding its trailing empty row.
  const int row = std::clamp(keepRow, 0, rowCount() - 1);
  setCurrentCell(row, keepCol >= 1 ? keepCol : ColColumn);
  const QSignalBlocker block(this);
  if (item(row, ColMarker))
    item(row, ColMarker)->setText(QStringLiteral("\u25B6"));
}

void CriteriaGrid::CommitEditors() {
  if (!isEditing())
    return;
  // The open editor is the visible one; closed ones linger until deleted.
  for (QWidget *editor : viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (!editor->isVisible() || !(qobject_cast<QLineEdit *>(editor) || qobject_cast<QComboBox *>(editor)))
      continue;
    // The delegate's own signals are used, so the view handles this like an edit the user ended.
    // Committing comes first: it runs cellCommitted while the editor still exists, and the model
    // is up to date when this method returns.
    emit itemDelegate()->commitData(editor);
    emit itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return;
  }
}

void CriteriaGrid::focusInEvent(QFocusEvent *event) { QTableWidget::focusInEvent(event); }

bool CriteriaGrid::eventFilter(QObject *obj, QEvent *event) {
  auto *cbo = qobject_cast<QComboBox *>(obj);
  if (cbo && event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    const int key = ke->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit itemDelegate()->commitData(cbo);
      emit itemDelegate()->closeEditor(cbo, QAbstractItemDelegate::NoHint);
      setFocus();
      return true;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && ke->modifiers() == Qt::NoModifier) {
      // The position is taken before the editor closes. No commit is sent, so a function picked
      // but not confirmed with Enter is not stored.
      const int row = currentRow(), col = currentColumn();
      emit itemDelegate()->closeEditor(cbo, QAbstractItemDelegate::RevertModelCache);
      setFocus();
      // From the grouping column (5), Left goes to the output mark (4) and Right to the first
      // condition (6). The lower bound 1 keeps the marker column out of reach.
      setCurrentCell(row, std::clamp(col + (key == Qt::Key_Left ? -1 : 1), 1, ColCount - 1));
      return true;
    }
  }
  return QTableWidget::eventFilter(obj, event);
}

void CriteriaGrid::keyPressEvent(QKeyEvent *event) {
  const int row = currentRow(), col = currentColumn();
  // Space, or F2, on the output mark switches it; any other cell opens its editor.
  if (!isEditing() && col == ColShow && (event->key() == Qt::Key_Space || event->key() == Qt::Key_F2)) {
    if (editableCell(row, col))
      toggleShow(row, false);
    return;
  }
  // Passed on, a printable key would start the view's keyboard search and move the current cell.
  // Keys without printable text, such as the arrows, still reach the base class.
  if (!isEditing() && !editableCell(row, col) && !event->text().isEmpty() && event->text().at(0).isPrint()) {
    // Read-only cells take no typing.
    return;
  }
  QTableWidget::keyPressEvent(event);
}

// Switches a row's output in the model, then refills the grid. Row must be a design row that
// editableCell accepts; the callers check that.
void CriteriaGrid::toggleShow(int row, bool deferred) {
  QueryDesignRow &r = design_.rows[size_t(row)];
  r.Show = !r.Show;
  bool removed = false;
  if (r.Show) {
    if (r.Column != QLatin1String("*"))
      r.Alias = design_.MakeColumnAlias(r.Column, r.Alias, row);
  } else if (!r.Criteria.isEmpty() || !r.OrCriteria.isEmpty()) {
    // A hidden row that still carries a condition stays in the design, but without an alias.
    r.Alias.clear();
  } else {
    // Neither shown nor a condition: the column leaves the design.
    design_.RemoveDesignRow(row);
    // From here on r must not be used, since the row it referred to has been removed.
    removed = true;
  }
  const int col = ColShow;
  // Everything is captured by value, because the deferred call runs after this method has
  // returned. When row 2 was removed, row 1 becomes current; after row 0 it stays at 0. The
  // listeners are told once the grid matches the design again.
  auto refill = [this, row, removed, col] {
    FillCriteriaGrid();
    setCurrentCell(std::max(0, removed ? row - 1 : row), col);
    if (removed)
      emit columnUnticked();
    emit designChanged();
  };
  // From a tick of the cell the item is still in use: the grid is rebuilt
  // on the next turn.
  if (deferred)
    QMetaObject::invokeMethod(this, refill, Qt::QueuedConnection);
  else
    refill();
}

void CriteriaGrid::cellCommitted(QTableWidgetItem *it) {
  if (filling_ || !it)
    return;
  const int row = it->row(), col = it->column();
  if (row < 0 || row >= int(design_.rows.size()) - 1)
    return;
  QueryDesignRow &r = design_.rows[size_t(row)];
  if (col == ColShow) {
    // A tick that already agrees with the model is no change. Otherwise toggleShow flips the
    // stored value, which then equals the tick.
    const bool checked = it->checkState() == Qt::Checked;
    if (checked != r.Show)
      toggleShow(row, true);
    return;
  }
  const QString text = it->text().trimmed();
  switch (col) {
  case ColAlias: {
    QString alias = text;
    // Brackets are dropped wherever they stand: "[Unit price]" is kept as "Unit price".
    alias.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    if (alias.isEmpty() && r.GroupFunction >= 2)
      alias = QStringLiteral("EXPR1");
    if (!alias.isEmpty())
      alias = design_.MakeColumnAlias(r.Column, alias, row);
    r.Alias = alias;
    // An alias belongs to an output column, so giving one to a hidden row shows it again.
    if (!alias.isEmpty() && !r.Show)
      r.Show = true;
    break;
  }
  case ColCriteria: r.Criteria = text; break;
  case ColOr: r.OrCriteria = text; break;
  case ColGrouping: {
    // A text that is not in the table gives -1 from indexOf and falls back to entry 0.
    const int fn = std::max<int>(0, GroupFunctionTable().indexOf(it->text()));
    r.GroupFunction = qint16(fn);
    // The previous alias is not passed on, so choosing a function replaces it: entries from 2 up
    // start from EXPR1, entries 0 and 1 from an empty alias.
    r.Alias = design_.MakeColumnAlias(r.Column, fn >= 2 ? QStringLiteral("EXPR1") : QString(), row);
    break;
  }
  default:
    QApplication::beep();
    return;
  }
  // The cells show what was stored.
  {
    // One edit can change several cells, for example an alias that also sets the tick. Unblocked,
    // these writes would call cellCommitted again.
    const QSignalBlocker block(this);
    item(row, ColAlias)->setText(r.Alias);
    item(row, ColCriteria)->setText(r.Criteria);
    item(row, ColOr)->setText(r.OrCriteria);
    item(row, ColGrouping)->setText(GroupFunctionTable().value(r.GroupFunction));
    item(row, ColShow)->setCheckState(r.Show ? Qt::Checked : Qt::Unchecked);
  }
  emit designChanged();
}

} // namespace query
