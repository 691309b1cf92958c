#pragma once
// Long work off the user-interface thread. The body runs on a worker thread,
// with a lease of the server object's connection, a connection of its own,
// or none (logging in, starting the local server); it reports progress and
// the server's messages, which reach the window as signals, and ends with
// finished() or aborted(). The window stays live meanwhile: wait() runs a
// local event loop, the hourglass shows, status texts repaint. cancel()
// reaches the running batch at once; closing the window cancels its work.
// The body never touches a widget: it posts what the window must do.

#include "TdsConnection.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace SQLDMO {
struct ServerCore;
}

namespace work {

struct WorkState;
class LongWork;

// What the body sees, on the worker thread.
class WorkContext {
public:
  bool isCancelled() const;
  // 0 to 100; the text may be empty.
  void progress(int percent, const QString &text = QString());
  void message(const tds::Message &message);
  // The work's connection (the lease's or its own); throws SQLDMO::Error
  // when the work was started without one.
  tds::Connection &connection();
  // Runs fn on the user-interface thread, in order with the signals; does
  // not wait for it. Dropped when the work's owner is gone.
  void post(std::function<void()> fn);
  // A sink that passes the server's messages on as LongWork::message and
  // stops its batch once the work is cancelled.
  tds::ResultSink &messageSink();
  // Waits up to ms; true at once when the work is cancelled meanwhile.
  bool pause(int ms);
  // A connection the body opened itself (a data-access connection): a
  // cancel reaches its batch too, until watch(nullptr). False when the work
  // was cancelled already: the body then stops without using it.
  bool watch(tds::Connection *other);

private:
  friend class LongWork;
  explicit WorkContext(std::shared_ptr<WorkState> state);
  std::shared_ptr<WorkState> state_;
  struct Messages : tds::ResultSink {
    WorkContext *context = nullptr;
    bool message(const tds::Message &m) override;
    bool columns(const QList<tds::Column> &) override;
    bool row(tds::Row &) override;
    bool done(const tds::StatementDone &) override;
  } messages_;
};

// watch() for a scope: the body's own connection is out of a cancel's reach
// before it goes.
class Watching {
public:
  Watching(WorkContext &context, tds::Connection &other) : context_(context), wanted_(context.watch(&other)) {}
  ~Watching() { context_.watch(nullptr); }
  Watching(const Watching &) = delete;
  Watching &operator=(const Watching &) = delete;
  // False when the work was cancelled before the connection was watched.
  bool wanted() const { return wanted_; }

private:
  WorkContext &context_;
  bool wanted_;
};

class LongWork : public QObject {
  Q_OBJECT
public:
  using Body = std::function<void(WorkContext &)>;

  // Closing `window` cancels the work; the helper goes with it.
  explicit LongWork(QObject *window = nullptr);
  // Cancels work still running; the worker ends on its own.
  ~LongWork() override;

  // Work without a connection. A cancel gives it up at once: its outcome is
  // dropped when it ends.
  bool start(Body body);
  // Work on a lease of the server object's connection: the shared one when
  // free, else one of the same login (opened on the worker). The body's
  // batches through the server object (ServerCore::run, SQLDMO objects) go
  // to it.
  bool start(const std::shared_ptr<SQLDMO::ServerCore> &core, Body body);
  // Work on a connection of its own, opened on the worker.
  bool start(const tds::LoginOptions &login, Body body);
  // Work on a connection the window keeps between works (its session's
  // settings and temporary tables live on); opened on the worker with
  // `login` when it is closed or broken.
  bool start(const std::shared_ptr<tds::Connection> &kept, const tds::LoginOptions &login, Body body);

  void cancel();
  bool isRunning() const { return running_; }
  bool isCancelled() const;
  // Waits in a local event loop until the work ends; true when it finished.
  bool wait();
  // Why the work was aborted (0 when it finished); a cancel gives
  // SQLDMO::kErrCancelled.
  qint32 errorNumber() const { return errorNumber_; }
  QString errorDescription() const { return errorDescription_; }

  // The hourglass while the work runs (on by default).
  void setBusyCursor(bool on) { busyCursor_ = on; }

  // Waits (pumping nothing) until every worker of the process has ended, at
  // most ms milliseconds; the application calls it on its way out.
  static bool waitForAll(int ms);

signals:
  void started();
  void progress(int percent, const QString &text);
  void message(const tds::Message &message);
  void finished();
  void aborted(qint32 number, const QString &description);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  enum class Kind { None, Lease, Own, Kept };
  bool launch(Kind kind, std::shared_ptr<SQLDMO::ServerCore> core, const tds::LoginOptions &login, Body body,
              std::shared_ptr<tds::Connection> kept = nullptr);
  void ended(bool ok, qint32 number, const QString &description);
  void abandon();

  std::shared_ptr<WorkState> state_;
  QObject *window_ = nullptr;
  QTimer retry_;
  bool running_ = false;
  bool busyCursor_ = true;
  bool cursorShown_ = false;
  bool finishedOk_ = false;
  qint32 errorNumber_ = 0;
  QString errorDescription_;
};

} // namespace work

Q_DECLARE_METATYPE(tds::Message)
