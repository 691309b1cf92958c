#pragma once
// What the query window shows of a run: in grid mode every result set goes
// into one RowCacheModel in its result-set layout (sets one under the other,
// rows numbered, cells shown by CellText), filled by a RowFeeder; in text
// mode each set becomes text once it is complete.

#include "RowFeeder.h"
#include "TdsConnection.h"

#include <functional>

namespace query {

// The text of one cell as the grid shows it, by the column's type.
QString CellText(const QVariant &value, const tds::Column &column);

// Receives a batch on the worker and hands the window what it must show, in
// the order the server sent it: sets, rows (the first at once, then every
// few thousand rows or 50 ms), messages as they arrive, and in text mode each
// set as text once it is complete.
class QueryFeed : public tds::ResultSink {
public:
  struct Target {
    RowFeeder::ModelFor grid;                           // grid mode: the model of each set
    std::function<void(QString)> setText;               // text mode: a whole set
    std::function<void(tds::Message)> message;
    std::function<void(std::function<void()>)> post;    // to the window's thread
    std::function<bool()> cancelled;
  };
  QueryFeed(Target target, bool gridMode);

  bool columns(const QList<tds::Column> &columns) override;
  bool row(tds::Row &row) override;
  bool message(const tds::Message &message) override;
  bool done(const tds::StatementDone &done) override;
  // Hands over what is left.
  void finish();

  int rowsRead() const { return rowsRead_; }

private:
  void endTextSet();
  bool go() const { return !t_.cancelled || !t_.cancelled(); }
  Target t_;
  bool grid_;
  RowFeeder rows_;
  int rowsRead_ = 0;
  // text mode
  bool inSet_ = false;
  tds::ResultSet set_;
};

// The line the messages show after a statement that counted its rows.
QString RowsAffectedText(int rows);

// A whole result set as the results text pane shows it: the column names, a
// line under them and the rows, columns padded to their widest value.
QString SetAsText(const tds::ResultSet &set);

} // namespace query
