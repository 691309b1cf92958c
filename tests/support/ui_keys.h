/*
 * The key and mouse helpers deliver through sendEvent, so the widget's handlers have run by the
 * time a helper returns and a test can check the outcome on its next line. If a handler opens a
 * modal loop, the helper stays blocked until that loop ends; onNextModal therefore has to be
 * called before the key or click that raises the window.
 */
#pragma once
// Key and mouse helpers for the widget tests (events sent straight to a widget,
// no window system needed).

#include "GuiWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace uikeys {

// Gives the text a key event carries: a control character or blank for the keys listed, empty for
// others such as arrows. The switch comes first, so Space keeps its blank even with Control held.
inline QString textOf(int key, Qt::KeyboardModifiers mods) {
  switch (key) {
  case Qt::Key_Backspace: return QStringLiteral("\b");
  case Qt::Key_Return:
  case Qt::Key_Enter: return QStringLiteral("\r");
  case Qt::Key_Escape: return QStringLiteral("\x1b");
  case Qt::Key_Tab: return QStringLiteral("\t");
  case Qt::Key_Space: return QStringLiteral(" ");
  default: break;
  }
  if (mods & Qt::ControlModifier)
    return QString();
  return QString();
}

// A non-character key (arrows, Delete, F2, Enter, Esc, Backspace).
inline void key(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, textOf(key, mods));
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, textOf(key, mods));
  QCoreApplication::sendEvent(w, &release);
}

// Types each character of text.
inline void type(QWidget *w, const QString &text) {
  for (QChar ch : text) {
    // Qt's letter codes equal the uppercase ASCII codes, so 'c' gives Key_A + 2 = Key_C, and 'c'
    // and 'C' differ only in their text. From 128 up the key stays 0 and the text alone tells what
    // was typed.
    int k = 0;
    const char16_t u = ch.unicode();
    if (u >= 'a' && u <= 'z')
      k = Qt::Key_A + (u - 'a');
    else if (u >= 'A' && u <= 'Z')
      k = u;
    else if (u >= '0' && u <= '9')
      k = u;
    else if (u == ' ')
      k = Qt::Key_Space;
    else if (u < 128)
      k = u;
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(w, &release);
  }
}

inline void click(QWidget *w, Qt::MouseButton button = Qt::LeftButton, QPoint at = QPoint(-1, -1)) {
  // A negative x, as in the default, picks the centre: (49, 9) for a 100 by 20 widget.
  if (at.x() < 0)
    at = w->rect().center();
  const QPointF local(at);
  const QPointF global(w->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  // The buttons argument is the state after the event, so the released button is no longer listed
  // as held.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

inline void doubleClick(QWidget *w, QPoint at) {
  const QPointF local(at);
  const QPointF global(w->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
  // The double-click event takes the place of the second press, as in Qt's own sequence.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &dbl);
  QMouseEvent release2(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release2);
}

// Runs `action` on the next modal window that opens (polling the event loop),
// e.g. to answer a message box or a file dialog raised inside exec().
inline void onNextModal(std::function<void(QWidget *)> action, QWidget *notThis = nullptr) {
  gui::onNextModal(std::move(action), notThis);
}

} // namespace uikeys

#include <ostream>
// GoogleTest finds PrintTo through the namespace of its argument's type, so this stays global,
// beside QString.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
