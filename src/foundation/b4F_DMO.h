#pragma once
// Sorting and building the result arrays of the server-host file browser.

#include <QList>
#include <QVariant>

#include "mainModServer.h"

namespace b4F_DMO {

// Sorts the rows of the array in place by the text of `column`, without regard
// to case; equal rows keep their order. Whole rows move.
void SortRowsByColumn(mainMod::ResultArray &arr, qint32 column);

// The table with `row` appended as its last row; a new one-row table when
// `table` is not an array.
mainMod::ResultArray AppendRow(const QList<QVariant> &row, const mainMod::ResultArray &table);

} // namespace b4F_DMO
