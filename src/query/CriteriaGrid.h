#pragma once
// The criteria grid of a visual designer: one line per design row (and the
// trailing empty one). The alias, the output mark, the grouping function
// and the two conditions are edited in place; every committed change goes
// into the model and is reported, so the window composes the text again.

#include <QTableWidget>

namespace query {

class QueryDesign;

class CriteriaGrid : public QTableWidget {
  Q_OBJECT
public:
  enum Col { ColMarker = 0, ColColumn, ColAlias, ColTable, ColShow, ColGrouping, ColCriteria, ColOr, ColCount };

  CriteriaGrid(QueryDesign &design, QWidget *parent = nullptr);

  // Rebuilds the grid from the design rows, keeping the current cell.
  void FillCriteriaGrid();
  // Commits the editor open in a cell, if any.
  void CommitEditors();
  bool isEditing() const { return state() == QAbstractItemView::EditingState; }
  // Whether the design row of a grid line may be edited in that column.
  bool editableCell(int row, int column) const;

signals:
  // The rows changed; the text must be composed again.
  void designChanged();
  // A row's output was switched off with no condition: its column is
  // unticked in its box (the row is gone already).
  void columnUnticked();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  void cellCommitted(QTableWidgetItem *item);
  void toggleShow(int row, bool deferred);
  friend class CriteriaDelegate;
  QueryDesign &design_;
  bool filling_ = false;
};

} // namespace query
