#pragma once
// Reads a saved view back into a design. Only statements of the form the
// composer writes are read: the design found must compose to the very same
// text (line ends aside), else the view is shown as SQL alone, so that a
// view is never rewritten by opening and saving it.

#include "QueryDesign.h"

namespace query {

// The parts of CREATE VIEW [owner].[name] [WITH ENCRYPTION] AS <select>.
struct ViewText {
  QString owner, name;
  bool encrypted = false;
  QString select;  // as written after AS
};
// False when the text does not begin as a view's definition.
bool SplitViewText(const QString &text, ViewText &out);

// The design that composes to `select`; false with the reason when there is
// none (a UNION, a subquery, a derived table, text edited by hand...).
// Boxes come out as tables with their columns' list positions unknown (1);
// the caller fixes both from the server.
bool ReadSelect(const QString &select, QueryDesign &design, QString &reason);

// Line ends made alike, trailing blanks and line ends dropped.
QString NormalizedSql(const QString &text);

} // namespace query
