#include "GuiWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QWidget>

namespace gui {

bool waitFor(const std::function<bool()> &done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  return done();
}

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

ModalAnswer::ModalAnswer(Act act, QWidget *notThis) : act_(std::move(act)), notThis_(notThis) {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start();
}

ModalAnswer::~ModalAnswer() = default;

void ModalAnswer::poll() {
  if (busy_)
    return;
  QWidget *w = QApplication::activeModalWidget();
  if (!w || w == notThis_ || !w->isVisible())
    return;
  busy_ = true;
  if (once_)
    timer_.stop();
  ++count_;
  title_ = w->windowTitle();
  name_ = w->objectName();
  if (auto *box = qobject_cast<QMessageBox *>(w))
    text_ = box->text();
  if (act_) {
    act_(w);
  } else if (auto *box = qobject_cast<QMessageBox *>(w); box && box->escapeButton()) {
    box->escapeButton()->click();
  } else if (auto *d = qobject_cast<QDialog *>(w)) {
    d->reject();
  } else {
    w->close();
  }
  busy_ = false;
}

ModalAnswer::Act pressing(int button) {
  return [button](QWidget *w) {
    auto *box = qobject_cast<QMessageBox *>(w);
    if (!box) {
      if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
      else
        w->close();
      return;
    }
    const auto which = QMessageBox::StandardButton(button);
    box->button(box->button(which) ? which : QMessageBox::Ok)->click();
  };
}

void onNextModal(ModalAnswer::Act act, QWidget *notThis, int ms) {
  auto *timer = new QTimer;
  timer->setInterval(10);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, act, notThis, clock, ms] {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != notThis && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    } else if (clock->elapsed() > ms) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

void onNextPopup(std::function<void(QMenu *)> act) {
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto *m = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
      timer->stop();
      timer->deleteLater();
      act(m);
    }
  });
  timer->start();
}

QAction *actionNamed(QMenu *menu, const QString &text) {
  for (QAction *a : menu->actions())
    if (a->text() == text)
      return a;
  return nullptr;
}

Steps::Steps() {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (busy_ || finished() || !steps_[size_t(done_)].first())
      return;
    busy_ = true;
    const size_t at = size_t(done_++);
    steps_[at].second();
    busy_ = false;
  });
  timer_.start();
}

Steps &Steps::then(std::function<bool()> ready, std::function<void()> act) {
  steps_.emplace_back(std::move(ready), std::move(act));
  return *this;
}

Heartbeat::Heartbeat() {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] { ++beats_; });
  timer_.start();
}

} // namespace gui
