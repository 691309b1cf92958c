#include "LongWork.h"

#include "DmoCore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace work {

// Shared by the helper (user-interface thread) and its worker.
struct WorkState {
  std::mutex m;
  std::condition_variable wake;       // pause() ends early on cancel
  LongWork *owner = nullptr;          // null once the owner is gone or gave the work up
  std::atomic<bool> cancelled{false};
  tds::Connection *conn = nullptr;    // while the body works on one
  tds::Connection *watched = nullptr; // one the body opened itself
  bool connecting = false;            // opening a connection: no cancel reaches a login

  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m);
    if (owner)
      QMetaObject::invokeMethod(owner, std::move(fn), Qt::QueuedConnection);
  }
  void cancelConnection() {
    std::lock_guard<std::mutex> lock(m);
    if (conn)
      conn->cancel();
    if (watched)
      watched->cancel();
  }
};

namespace {

// Workers of the whole process, so that the application can let them end
// before it goes.
std::mutex &registryMutex() {
  static std::mutex m;
  return m;
}
std::condition_variable &registryChanged() {
  static std::condition_variable cv;
  return cv;
}
int &runningWorkers() {
  static int n = 0;
  return n;
}

void waitAtExit() {
  LongWork::waitForAll(5000);
}

QString cancelledText() {
  return QStringLiteral("The operation was cancelled");
}

} // namespace

// ---- the body's side ----

WorkContext::WorkContext(std::shared_ptr<WorkState> state) : state_(std::move(state)) {
  messages_.context = this;
}

bool WorkContext::isCancelled() const {
  return state_->cancelled.load();
}

void WorkContext::post(std::function<void()> fn) {
  state_->post(std::move(fn));
}

void WorkContext::progress(int percent, const QString &text) {
  auto state = state_;
  post([state, percent, text] {
    if (state->owner)
      emit state->owner->progress(percent, text);
  });
}

void WorkContext::message(const tds::Message &m) {
  auto state = state_;
  post([state, m] {
    if (state->owner)
      emit state->owner->message(m);
  });
}

tds::Connection &WorkContext::connection() {
  std::lock_guard<std::mutex> lock(state_->m);
  if (!state_->conn)
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The work has no connection"));
  return *state_->conn;
}

tds::ResultSink &WorkContext::messageSink() {
  return messages_;
}

bool WorkContext::pause(int ms) {
  std::unique_lock<std::mutex> lock(state_->m);
  return state_->wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_->cancelled.load(); });
}

bool WorkContext::watch(tds::Connection *other) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->watched = other;
  return !state_->cancelled.load();
}

bool WorkContext::Messages::message(const tds::Message &m) {
  context->message(m);
  return !context->isCancelled();
}
bool WorkContext::Messages::columns(const QList<tds::Column> &) { return !context->isCancelled(); }
bool WorkContext::Messages::row(tds::Row &) { return !context->isCancelled(); }
bool WorkContext::Messages::done(const tds::StatementDone &) { return !context->isCancelled(); }

// ---- the window's side ----

LongWork::LongWork(QObject *window) : window_(window) {
  qRegisterMetaType<tds::Message>();
  retry_.setInterval(100);
  // A cancel that fell between two batches of the body reaches the next one.
  connect(&retry_, &QTimer::timeout, this, [this] {
    if (state_)
      state_->cancelConnection();
  });
  if (window_) {
    window_->installEventFilter(this);
    connect(window_, &QObject::destroyed, this, [this] {
      window_ = nullptr;
      cancel();
    });
  }
}

LongWork::~LongWork() {
  if (running_) {
    cancel();
    abandon();
  }
  if (cursorShown_ && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    QGuiApplication::restoreOverrideCursor();
}

bool LongWork::eventFilter(QObject *watched, QEvent *event) {
  if (watched == window_ && event->type() == QEvent::Close)
    cancel();
  return QObject::eventFilter(watched, event);
}

bool LongWork::isCancelled() const {
  return state_ && state_->cancelled.load();
}

bool LongWork::start(Body body) {
  return launch(Kind::None, nullptr, tds::LoginOptions(), std::move(body));
}

bool LongWork::start(const std::shared_ptr<SQLDMO::ServerCore> &core, Body body) {
  return launch(Kind::Lease, core, tds::LoginOptions(), std::move(body));
}

bool LongWork::start(const tds::LoginOptions &login, Body body) {
  return launch(Kind::Own, nullptr, login, std::move(body));
}

bool LongWork::start(const std::shared_ptr<tds::Connection> &kept, const tds::LoginOptions &login, Body body) {
  return launch(Kind::Kept, nullptr, login, std::move(body), kept);
}

bool LongWork::launch(Kind kind, std::shared_ptr<SQLDMO::ServerCore> core, const tds::LoginOptions &login, Body body,
                      std::shared_ptr<tds::Connection> kept) {
  if (running_ || (kind == Kind::Lease && !core) || (kind == Kind::Kept && !kept))
    return false;
  static std::once_flag atExit;
  std::call_once(atExit, [] { qAddPostRoutine(&waitAtExit); });

  state_ = std::make_shared<WorkState>();
  state_->owner = this;
  running_ = true;
  finishedOk_ = false;
  errorNumber_ = 0;
  errorDescription_.clear();
  if (busyCursor_ && qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && !cursorShown_) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    cursorShown_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    ++runningWorkers();
  }
  auto state = state_;
  QThread *thread = QThread::create([state, kind, core, login, body, kept] {
    WorkContext context(state);
    bool ok = false;
    qint32 number = 0;
    QString description;
    try {
      SQLDMO::ConnectionLease lease;
      std::unique_ptr<tds::Connection> own;
      {
        std::lock_guard<std::mutex> lock(state->m);
        state->connecting = kind != Kind::None;
      }
      if (kind == Kind::Lease) {
        lease = core->lease();
      } else if (kind == Kind::Own) {
        own = std::make_unique<tds::Connection>();
        own->open(login);
      } else if (kind == Kind::Kept && (!kept->isOpen() || kept->isDead())) {
        kept->close();
        kept->open(login);
      }
      {
        std::lock_guard<std::mutex> lock(state->m);
        state->connecting = false;
        state->conn = kind == Kind::Lease ? &lease.connection() : kind == Kind::Kept ? kept.get() : own.get();
      }
      // The connection is out of cancel()'s reach before it goes back.
      struct Forget {
        WorkState &s;
        ~Forget() {
          std::lock_guard<std::mutex> lock(s.m);
          s.conn = nullptr;
          s.watched = nullptr;
        }
      } forget{*state};
      if (!state->cancelled)
        body(context);
      ok = !state->cancelled;
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      description = e.Description();
    } catch (const tds::Error &e) {
      number = e.number();
      description = e.description();
    } catch (const std::exception &e) {
      number = qint32(0x80004005);
      description = QString::fromLocal8Bit(e.what());
    }
    if (!ok && state->cancelled) {
      number = SQLDMO::kErrCancelled;
      description = cancelledText();
    }
    state->post([state, ok, number, description] {
      if (state->owner)
        state->owner->ended(ok, number, description);
    });
    std::lock_guard<std::mutex> lock(registryMutex());
    --runningWorkers();
    registryChanged().notify_all();
  });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  emit started();
  return true;
}

void LongWork::cancel() {
  if (!running_ || !state_)
    return;
  state_->cancelled = true;
  state_->wake.notify_all();
  state_->cancelConnection();
  bool connecting = false;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    connecting = state_->connecting || (state_->conn == nullptr && state_->watched == nullptr);
  }
  // A login or a body without a connection cannot be reached: it is given up
  // and ends on its own; its outcome is dropped.
  if (connecting) {
    abandon();
    ended(false, SQLDMO::kErrCancelled, cancelledText());
    return;
  }
  retry_.start();
}

void LongWork::abandon() {
  if (!state_)
    return;
  std::lock_guard<std::mutex> lock(state_->m);
  state_->owner = nullptr;
}

void LongWork::ended(bool ok, qint32 number, const QString &description) {
  if (!running_)
    return;
  running_ = false;
  retry_.stop();
  finishedOk_ = ok;
  errorNumber_ = ok ? 0 : number;
  errorDescription_ = ok ? QString() : description;
  if (cursorShown_) {
    cursorShown_ = false;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
      QGuiApplication::restoreOverrideCursor();
  }
  if (ok)
    emit finished();
  else
    emit aborted(errorNumber_, errorDescription_);
}

bool LongWork::wait() {
  if (running_) {
    QEventLoop loop;
    connect(this, &LongWork::finished, &loop, &QEventLoop::quit);
    connect(this, &LongWork::aborted, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return finishedOk_;
}

bool LongWork::waitForAll(int ms) {
  std::unique_lock<std::mutex> lock(registryMutex());
  return registryChanged().wait_for(lock, std::chrono::milliseconds(ms), [] { return runningWorkers() == 0; });
}

} // namespace work
