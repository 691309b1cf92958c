/*
 * Turns the events of a running batch into what a results window shows, by one of two paths fixed
 * at construction. In grid mode the events go through the row feeder; in text mode rows gather in
 * one result set, which becomes text when the next set, a completion or finish() closes it.
 * finish() has to follow the last event, or what is still held is not handed over.
 */
#include "QueryGrid.h"

#include "DmoQueryResults.h"
#include "mainMod.h"

namespace query {

QString CellText(const QVariant &value, const tds::Column &column) {
  switch (tds::odbcTypeCode(column.type)) {
  case 1: case 12: case -8: case -9:
  case 2: case 3: case 4: case 5: case -6:
  case 6: case 7: case 8:
  case 93: case -7:
    return SQLDMO::QueryResults::valueText(value, column.type);
  case 0: return mainMod::GetText(12);
  case -11: return QStringLiteral("{..Guid..}");
  case -1: case -10: return QStringLiteral("..MEMO");
  case -4: return QStringLiteral("..BLOB");
  case -2: return QStringLiteral("..Binary");
  default: return QString();
  }
}

// The initialisers read t_ because target has been moved from by then; this works since t_ is
// declared before rows_.
QueryFeed::QueryFeed(Target target, bool gridMode)
    : t_(std::move(target)), grid_(gridMode), rows_(t_.post, t_.grid) {
  rows_.cancelled = t_.cancelled;
  rows_.onMessage = [post = t_.post, sink = t_.message](const tds::Message &m) {
    post([sink, m] { sink(m); });
    return true;
  };
}

void QueryFeed::endTextSet() {
  // With no set open this does nothing, so finish() may follow a done() that has already closed
  // the set.
  if (!inSet_)
    return;
  inSet_ = false;
  auto text = std::make_shared<QString>(SetAsText(set_));
  set_ = tds::ResultSet();
  auto sink = t_.setText;
  t_.post([sink, text] { sink(*text); });
}

bool QueryFeed::columns(const QList<tds::Column> &columns) {
  if (grid_)
    return rows_.columns(columns);
  endTextSet();
  inSet_ = true;
  set_.columns = columns;
  return go();
}

bool QueryFeed::row(tds::Row &row) {
  ++rowsRead_;
  if (grid_)
    return rows_.row(row);
  set_.rows.append(std::move(row));
  return go();
}

bool QueryFeed::message(const tds::Message &m) {
  if (grid_)
    return rows_.message(m); // after the rows read before it
  auto sink = t_.message;
  t_.post([sink, m] { sink(m); });
  return go();
}

bool QueryFeed::done(const tds::StatementDone &d) {
  bool on = true;
  if (grid_) {
    on = rows_.done(d);
  } else {
    endTextSet();
    on = go();
  }
  // The count among the messages, in its place after the statement's rows
  // (none under SET NOCOUNT ON).
  if (d.rowCount) {
    tds::Message m;
    m.text = RowsAffectedText(*d.rowCount);
    auto sink = t_.message;
    t_.post([sink, m] { sink(m); });
  }
  return on;
}

QString RowsAffectedText(int rows) {
  return QStringLiteral("(%1 row(s) affected)").arg(rows);
}

void QueryFeed::finish() {
  if (grid_)
    rows_.finish();
  else
    endTextSet();
}

QString SetAsText(const tds::ResultSet &set) {
  SQLDMO::QueryResults results({set});
  const QString crlf = QStringLiteral("\r\n");
  const QString head = results.GetRangeString(0, 1, crlf, QStringLiteral(" "));
  QStringList headLines = head.split(crlf);
  QString out = headLines.mid(0, 2).join(crlf) + crlf;
  const int rows = int(set.rows.size());
  // Rows are fetched 1000 at a time: 2500 rows give 1-1000, 1001-2000 and 2001-2500.
  for (int first = 1; first <= rows; first += 1000)
    out += results.GetRangeString(first, qMin(first + 999, rows), crlf, QStringLiteral(" ")) + crlf;
  return out;
}

} // namespace query
