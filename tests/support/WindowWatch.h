#pragma once
// Watches for windows as they show and acts on each once, for tests whose
// windows open further windows (message boxes, choosers) at their own time.

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace gui {

// The close box of a window's title bar: the close event the window system sends.
inline void PressCloseBox(QWidget *window) {
  QCloseEvent event;
  QApplication::sendEvent(window->windowHandle(), &event);
}

// Runs `act` once on each top-level window of type W that shows while it lives.
template <class W>
class OnWindow {
public:
  explicit OnWindow(std::function<void(W *)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *win = qobject_cast<W *>(w);
        if (win && win->isVisible() && !busy_ && !done_.contains(win)) {
          done_ << win;
          busy_ = true;
          timer_.stop();
          ++count;
          act_(win);
          busy_ = false;
          timer_.start();
          return;
        }
      }
    });
    timer_.start();
  }
  int count = 0;

private:
  std::function<void(W *)> act_;
  QList<QPointer<W>> done_;
  QTimer timer_;
  bool busy_ = false;
};

// Answers every message box with `button` (Ok when it has none such) and keeps their texts.
struct Boxes : OnWindow<QMessageBox> {
  QStringList texts;
  explicit Boxes(QMessageBox::StandardButton button = QMessageBox::Ok)
      : OnWindow<QMessageBox>([this, button](QMessageBox *b) {
          texts << b->text();
          QAbstractButton *press = b->button(button) ? b->button(button) : b->button(QMessageBox::Ok);
          press ? QTest::mouseClick(press, Qt::LeftButton) : b->reject();
        }) {}
  QString all() const { return texts.join(QLatin1Char('|')); }
};

} // namespace gui
