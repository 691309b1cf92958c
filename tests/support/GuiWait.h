#pragma once
// What every window test needs: wait for a condition while the event loop
// runs, answer the next modal window, and show that the loop kept turning.

#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace gui {

// Runs the event loop until done() holds or ms pass; returns done().
bool waitFor(const std::function<bool()> &done, int ms = 20000);
// Runs the event loop for ms milliseconds.
void spin(int ms);

// Answers the next modal window that shows (a message box, a dialog, a file
// dialog) with `act`, which must close it; without an act the window is
// rejected (a message box gets its Escape button). Records what it saw.
// Watches until it answered or goes out of scope.
class ModalAnswer {
public:
  using Act = std::function<void(QWidget *)>;
  explicit ModalAnswer(Act act = Act(), QWidget *notThis = nullptr);
  ~ModalAnswer();
  ModalAnswer(const ModalAnswer &) = delete;
  ModalAnswer &operator=(const ModalAnswer &) = delete;

  bool answered() const { return count_ > 0; }
  int count() const { return count_; }
  // Of the window answered: its title, its object name and, for a message
  // box, its text.
  QString title() const { return title_; }
  QString name() const { return name_; }
  QString text() const { return text_; }
  // Keeps answering every modal window that shows, not just the next one.
  void keepAnswering() { once_ = false; }

private:
  void poll();
  QTimer timer_;
  Act act_;
  QWidget *notThis_ = nullptr;
  bool once_ = true;
  bool busy_ = false;
  int count_ = 0;
  QString title_, name_, text_;
};

// An answer that clicks `button` (a QMessageBox::StandardButton) on a
// message box, its Ok when it has no such button; any other window is rejected.
ModalAnswer::Act pressing(int button);

// Answers the next modal window with `act` (which must close it) from a
// timer of its own that outlives the caller's scope; gives up after ms.
void onNextModal(ModalAnswer::Act act, QWidget *notThis = nullptr, int ms = 5000);

// Runs `act` on the next popup menu that opens (a menu shown by exec()).
void onNextPopup(std::function<void(QMenu *)> act);
// The menu's action captioned `text` exactly, or null.
QAction *actionNamed(QMenu *menu, const QString &text);

// Steps that run from the event loop while a call waiting inside it is on
// the stack (a button whose work runs on a worker): each step's condition is
// polled every 10 ms; when it holds, its action runs and the next step waits.
class Steps {
public:
  Steps();
  Steps &then(std::function<bool()> ready, std::function<void()> act);
  // How many actions have run.
  int done() const { return done_; }
  bool finished() const { return done_ == int(steps_.size()); }

private:
  QTimer timer_;
  std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps_;
  int done_ = 0;
  bool busy_ = false;
};

// Counts turns of the event loop while it lives (a timer every 10 ms): a
// window whose loop turned during long work stayed live.
class Heartbeat {
public:
  Heartbeat();
  int beats() const { return beats_; }

private:
  QTimer timer_;
  int beats_ = 0;
};

} // namespace gui
