/*
 * Reorders the rows of a result array in place and builds arrays one row longer than the one
 * given. Cells are addressed column first, then row.
 */
#include "b4F_DMO.h"

namespace b4F_DMO {

void SortRowsByColumn(mainMod::ResultArray &arr, qint32 column) {
  if (!arr.isArray() || column < 0 || column >= arr.columns())
    return;
  // Cells compare as text, so 10 sorts before 9.
  auto text = [&arr, column](int row) { return arr.at(column, row).toString(); };
  // Each pass ends at the last exchange of the one before.
  int last = arr.rows() - 1;
  while (last > 0) {
    int swapped = 0;
    for (int r = 0; r < last; ++r) {
      // Strictly greater only: exchanging equal texts would lose their order and never end the
      // loop.
      if (text(r).compare(text(r + 1), Qt::CaseInsensitive) > 0) {
        for (int c = 0; c < arr.columns(); ++c) {
          const QVariant v = arr.at(c, r);
          arr.set(c, r, arr.at(c, r + 1));
          arr.set(c, r + 1, v);
        }
        swapped = r;
      }
    }
    last = swapped;
  }
}

mainMod::ResultArray AppendRow(const QList<QVariant> &row, const mainMod::ResultArray &table) {
  if (!table.isArray()) {
    mainMod::ResultArray out(int(row.size()), 1);
    for (int c = 0; c < row.size(); ++c)
      out.set(c, 0, row[c]);
    return out;
  }
  mainMod::ResultArray out = table;
  out.addRows(1);
  const int r = out.rows() - 1;
  // Surplus cells of a longer row are dropped.
  for (int c = 0; c < out.columns() && c < row.size(); ++c)
    out.set(c, r, row[c]);
  return out;
}

} // namespace b4F_DMO
