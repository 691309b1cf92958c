#include "RowFeeder.h"

RowFeeder::RowFeeder(Post post, ModelFor modelFor)
    : post_(std::move(post)), targets_(std::make_shared<Targets>()) {
  targets_->modelFor = std::move(modelFor);
}

RowFeeder::RowFeeder(Post post, RowCacheModel *model)
    : RowFeeder(std::move(post), [guard = QPointer<RowCacheModel>(model)](int set, const QList<tds::Column> &) {
        return set == 0 ? guard.data() : nullptr;
      }) {}

void RowFeeder::setChunk(int rows, int milliseconds) {
  chunkRows_ = qMax(1, rows);
  chunkMs_ = qMax(0, milliseconds);
}

bool RowFeeder::columns(const QList<tds::Column> &columns) {
  flush();
  const int set = ++set_;
  auto targets = targets_;
  post_([targets, set, columns] {
    RowCacheModel *model = targets->modelFor ? targets->modelFor(set, columns) : nullptr;
    targets->models.insert(set, model);
    if (model) {
      model->beginSet(columns);
      model->setLoading(true);
    }
  });
  firstSent_ = false;
  sinceFlush_.start();
  return go();
}

bool RowFeeder::row(tds::Row &row) {
  chunk_.add(row);
  ++rows_;
  // The first row of a set goes at once; then chunks by size or by time.
  if (!firstSent_ || chunk_.count() >= chunkRows_ || sinceFlush_.elapsed() >= chunkMs_)
    flush();
  if (limit_ > 0 && rows_ >= limit_) {
    limitReached_ = true;
    return false;
  }
  return go();
}

bool RowFeeder::message(const tds::Message &message) {
  // Rows read before the message show before it.
  flush();
  const bool on = onMessage ? onMessage(message) : true;
  return on && go();
}

bool RowFeeder::done(const tds::StatementDone &) {
  flush();
  return go();
}

void RowFeeder::flush() {
  sinceFlush_.restart();
  if (chunk_.isEmpty() || set_ < 0)
    return;
  firstSent_ = true;
  auto targets = targets_;
  const int set = set_;
  chunk_.squeeze();
  const qsizetype bytes = chunk_.bytes();
  // std::function wants a copyable function: the rows go by pointer.
  auto rows = std::make_shared<PackedRows>(std::move(chunk_));
  chunk_ = PackedRows();
  // The next chunk of a set is most often as large.
  chunk_.reserve(bytes + bytes / 8);
  post_([targets, set, rows] {
    if (RowCacheModel *model = targets->models.value(set))
      model->appendRows(std::move(*rows));
  });
}

void RowFeeder::finish() {
  flush();
  auto targets = targets_;
  post_([targets] {
    for (const QPointer<RowCacheModel> &model : std::as_const(targets->models))
      if (model)
        model->setLoading(false);
  });
}
