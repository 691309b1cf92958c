#include "WorkRunner.h"

#include "SQLServer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>

namespace work {

namespace {

bool isInput(QEvent::Type type) {
  switch (type) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::Shortcut:
  case QEvent::ShortcutOverride:
  case QEvent::ContextMenu:
  case QEvent::InputMethod:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TabletPress:
  case QEvent::TabletRelease:
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop:
    return true;
  default:
    return false;
  }
}

} // namespace

WorkRunner::WorkRunner(QObject *window, Indication shown)
    : window_(window), shown_(std::move(shown)), job_(window) {
  job_.setBusyCursor(shown_.busyCursor);
  connect(&job_, &LongWork::progress, this, [this](int percent, const QString &text) {
    if (shown_.bar)
      shown_.bar->setProperty("value", percent);
    if (shown_.status && !text.isEmpty())
      shown_.status->setProperty("text", text);
  });
  if (shown_.stop) {
    // A button's clicked() or an action's triggered(), whichever it has.
    const QMetaObject *meta = shown_.stop->metaObject();
    const int signal = meta->indexOfSignal("clicked()") >= 0 ? meta->indexOfSignal("clicked()")
                                                             : meta->indexOfSignal("triggered()");
    if (signal >= 0)
      connect(shown_.stop, meta->method(signal), this, metaObject()->method(metaObject()->indexOfMethod("stop()")));
  }
}

WorkRunner::~WorkRunner() {
  if (job_.isRunning())
    end();
}

bool WorkRunner::run(const std::shared_ptr<SQLDMO::SQLServer> &server, const LongWork::Body &body) {
  if (!server) {
    number_ = SQLDMO::kErrNotConnected;
    description_ = QStringLiteral("The server object is not connected");
    return false;
  }
  return wait(job_.start(server->core(), body));
}

bool WorkRunner::run(const LongWork::Body &body) {
  return wait(job_.start(body));
}

bool WorkRunner::wait(bool started) {
  number_ = 0;
  description_.clear();
  if (!started) {
    // A runner runs one work at a time.
    number_ = SQLDMO::kErrInvalidArgument;
    description_ = QStringLiteral("The window's work is already running");
    return false;
  }
  begin();
  const bool ok = job_.wait();
  end();
  number_ = job_.errorNumber();
  description_ = job_.errorDescription();
  if (closeAsked_ && window_) {
    closeAsked_ = false;
    QMetaObject::invokeMethod(window_, "close", Qt::QueuedConnection);
  }
  return ok;
}

void WorkRunner::begin() {
  closeAsked_ = false;
  if (shown_.stop) {
    stopWasEnabled_ = shown_.stop->property("enabled");
    shown_.stop->setProperty("enabled", true);
  }
  if (shown_.bar) {
    barWasVisible_ = shown_.bar->property("visible");
    shown_.bar->setProperty("value", 0);
    shown_.bar->setProperty("visible", true);
  }
  if (shown_.status) {
    statusText_ = shown_.status->property("text");
    shown_.status->setProperty("text", shown_.text);
  }
  if (QCoreApplication *app = QCoreApplication::instance())
    app->installEventFilter(this);
}

void WorkRunner::end() {
  if (QCoreApplication *app = QCoreApplication::instance())
    app->removeEventFilter(this);
  if (shown_.stop && stopWasEnabled_.isValid())
    shown_.stop->setProperty("enabled", stopWasEnabled_);
  if (shown_.bar && barWasVisible_.isValid())
    shown_.bar->setProperty("visible", barWasVisible_);
  if (shown_.status && statusText_.isValid())
    shown_.status->setProperty("text", statusText_);
}

void WorkRunner::stop() { job_.cancel(); }

bool WorkRunner::inside(QObject *object, const QObject *ancestor) const {
  for (QObject *o = object; o; o = o->parent())
    if (o == ancestor)
      return true;
  return false;
}

bool WorkRunner::eventFilter(QObject *watched, QEvent *event) {
  if (!window_ || !job_.isRunning())
    return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::Close && watched == window_) {
    // The window goes once its work has ended.
    closeAsked_ = true;
    job_.cancel();
    event->ignore();
    return true;
  }
  if (isInput(event->type()) && inside(watched, window_) && !(shown_.stop && inside(watched, shown_.stop)))
    return true;
  return QObject::eventFilter(watched, event);
}

} // namespace work
