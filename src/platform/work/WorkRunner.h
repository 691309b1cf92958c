#pragma once
// A window's server work in a few lines. The body runs on work::LongWork with
// a lease of the server object's connection while the window stays live: it
// repaints, its Stop control cancels the batch on the server, its progress
// bar follows the server's percent messages, and its other input waits until
// the work has ended (no second run starts under the first). Closing the
// window stops the work; the window closes once it has ended. What the body
// returns, or the error that ended it, comes back on the user-interface
// thread as the windows have always shown it: SQLDMO::Error, number and
// description (SQLDMO::kErrCancelled after a Stop).
//
//   const auto header = work::load(this, mainMod::gSQLServer,
//                                  [r, server](work::WorkContext &) { return r.ReadBackupHeader(*server); });
//   work::save(this, mainMod::gSQLServer, [&](work::WorkContext &) { ... });
//
// Controls are plain QObjects read through their properties (a button's
// "enabled" and clicked(), a bar's "value" and "visible", a label's "text"),
// so this layer needs no widgets. The body never touches them.

#include "DmoError.h"
#include "LongWork.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <type_traits>

namespace SQLDMO {
class SQLServer;
}

namespace work {

// What the window shows while its work runs; every member may stay empty.
struct Indication {
  QObject *stop = nullptr;   // a button: enabled while the work runs, its click stops it
  QObject *bar = nullptr;    // a progress bar: shown while the work runs, at the server's percent
  QObject *status = nullptr; // a label: `text` while the work runs, then its own text again
  QString text;
  bool busyCursor = true;
};

class WorkRunner : public QObject {
  Q_OBJECT
public:
  explicit WorkRunner(QObject *window, Indication shown = {});
  ~WorkRunner() override;

  // Runs body on a lease of the server object's connection and waits in a
  // local event loop. True when it finished; else errorNumber() says why
  // (kErrNotConnected without a server object).
  bool run(const std::shared_ptr<SQLDMO::SQLServer> &server, const LongWork::Body &body);
  // The same for a body that opens its own connection (WorkContext::watch).
  bool run(const LongWork::Body &body);

  // The body's value; SQLDMO::Error when it failed or was stopped.
  template <class F>
  auto load(const std::shared_ptr<SQLDMO::SQLServer> &server, F body) -> std::invoke_result_t<F &, WorkContext &> {
    using T = std::invoke_result_t<F &, WorkContext &>;
    auto value = std::make_shared<std::optional<T>>();
    if (!run(server, [value, body](WorkContext &context) mutable { value->emplace(body(context)); }))
      throw error();
    return std::move(**value);
  }
  // A change; SQLDMO::Error when it failed or was stopped.
  void save(const std::shared_ptr<SQLDMO::SQLServer> &server, const LongWork::Body &body) {
    if (!run(server, body))
      throw error();
  }

  bool isRunning() const { return job_.isRunning(); }
  bool cancelled() const { return number_ == SQLDMO::kErrCancelled; }
  qint32 errorNumber() const { return number_; }
  QString errorDescription() const { return description_; }
  SQLDMO::Error error() const { return SQLDMO::Error(number_, description_); }
  LongWork &job() { return job_; }

public slots:
  // Stops the running work (the Stop control's click).
  void stop();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool wait(bool started);
  void begin();
  void end();
  bool inside(QObject *object, const QObject *ancestor) const;

  QPointer<QObject> window_;
  Indication shown_;
  LongWork job_;
  qint32 number_ = 0;
  QString description_;
  bool closeAsked_ = false;
  QVariant stopWasEnabled_, barWasVisible_, statusText_;
};

// One-liners over a runner of their own.
template <class F>
auto load(QObject *window, const std::shared_ptr<SQLDMO::SQLServer> &server, F body, Indication shown = {}) {
  WorkRunner runner(window, std::move(shown));
  return runner.load(server, std::move(body));
}
inline void save(QObject *window, const std::shared_ptr<SQLDMO::SQLServer> &server, const LongWork::Body &body,
                 Indication shown = {}) {
  WorkRunner runner(window, std::move(shown));
  runner.save(server, body);
}

} // namespace work
