#pragma once
// Fills grids from a batch that runs on a worker: a result sink that packs
// the rows there and hands them over to models on the user-interface thread
// in chunks, the first row at once, then every few thousand rows or every
// 50 ms, so the first rows show while the rest still arrive. Messages reach
// onMessage after the rows read before them.
//
//   job.start(core, [model](work::WorkContext &ctx) {   // model: a QPointer
//     RowFeeder feeder([&ctx](auto fn) { ctx.post(std::move(fn)); }, model);
//     ctx.connection().execute(sql, feeder);
//     feeder.finish();
//   });

#include "RowCacheModel.h"
#include "TdsConnection.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>

class RowFeeder : public tds::ResultSink {
public:
  using Post = std::function<void(std::function<void()>)>;
  // Called on the user-interface thread when result set `set` (from 0)
  // starts: the model that takes its rows, or null to leave the set out.
  using ModelFor = std::function<RowCacheModel *(int set, const QList<tds::Column> &columns)>;

  // post runs a function on the user-interface thread, in order (a work's
  // WorkContext::post). Each set begins in its model (RowCacheModel::
  // beginSet: a plain model is reset to its columns) and the models are
  // marked loading until finish().
  RowFeeder(Post post, ModelFor modelFor);
  // The first result set into one model; later sets are left out.
  RowFeeder(Post post, RowCacheModel *model);

  // Stops the batch after this many rows in all (0: no limit).
  void setRowLimit(int rows) { limit_ = rows; }
  void setChunk(int rows, int milliseconds);
  // Server messages, passed on by the sink (on the worker).
  std::function<bool(const tds::Message &)> onMessage;
  // Asked on the worker at each set, row and message: true stops the batch.
  std::function<bool()> cancelled;

  bool columns(const QList<tds::Column> &columns) override;
  bool row(tds::Row &row) override;
  bool message(const tds::Message &message) override;
  bool done(const tds::StatementDone &done) override;
  // Hands over what is left and ends the loading; call once the batch ended.
  void finish();

  int rowsRead() const { return rows_; }
  bool limitReached() const { return limitReached_; }

private:
  void flush();
  bool go() const { return !cancelled || !cancelled(); }
  // The user-interface side: which model takes which set.
  struct Targets {
    ModelFor modelFor;
    QHash<int, QPointer<RowCacheModel>> models;
  };
  Post post_;
  std::shared_ptr<Targets> targets_;
  int set_ = -1;
  PackedRows chunk_;
  QElapsedTimer sinceFlush_;
  int chunkRows_ = 5000;
  int chunkMs_ = 50;
  int rows_ = 0;
  int limit_ = 0;
  bool limitReached_ = false;
  bool firstSent_ = false;
};
