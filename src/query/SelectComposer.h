#pragma once
// The SELECT statement of a design, composed again after every change of the
// model: select list, FROM with its joins, GROUP BY and WHERE or HAVING.
// Lines end with CR LF. The designer never edits the text in place.

#include "QueryDesign.h"

#include <vector>

namespace query {

QString ComposeSelect(const QueryDesign &design);
// The FROM clause (starting with CR LF) of a design with at least one join.
QString ComposeFrom(const QueryDesign &design);
// Positions (from 0) in the joins collection in the order ComposeFrom takes
// them: joins between the same two boxes follow one another.
std::vector<int> OrderJoins(const QueryDesign &design);
// A join's one-line text, the tooltip of its icon.
QString JoinText(const clsJoin &join);

// A column as the statement names it: [owner].[table].[column], or box.* for "*".
QString ColumnReference(const QueryDesignRow &row, bool inSelectList = false);
// AGG(ref) or AGG(DISTINCT ref) for the aggregates; the reference otherwise.
QString AggregatedReference(const QueryDesignRow &row);

} // namespace query
