// A read-only text of the text window (a log, a report, a script to save)
// takes nothing in by any way a user pastes: Ctrl+V, Shift+Insert, the right
// button's menu or a drop; an editable one still pastes by the same keys.

#include "GuiWait.h"
#include "fResult.h"
#include "mainMod.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

void dropText(QPlainTextEdit *editor, const QString &text) {
  QMimeData data;
  data.setText(text);
  const QPoint at = editor->viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->viewport(), &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->viewport(), &drop);
}

TEST(TextWindowReadOnly, NoWayOfPastingChangesAReadOnlyText) {
  const qint32 modes[] = {fResult::TextView, fResult::TextConfirm, fResult::FormatFileView, fResult::ScriptView};
  for (qint32 mode : modes) {
    fResult w;
    w.Action(mode);
    w.SetText(QStringLiteral("DBCC results\r\nline two"));
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.tRes()->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("PASTED"));
    QTest::keyClick(w.tRes(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(w.tRes(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w.tRes(), Qt::Key_Insert, Qt::ShiftModifier);
    dropText(w.tRes(), QStringLiteral("DROPPED"));
    // The right button's menu: its Paste is there but greyed.
    bool pasteOffered = false, pasteEnabled = true;
    gui::onNextPopup([&](QMenu *m) {
      if (QAction *paste = gui::actionNamed(m, mainMod::GetText(1933))) {
        pasteOffered = true;
        pasteEnabled = paste->isEnabled();
        paste->trigger();
      }
      m->close();
    });
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(w.tRes()->viewport(), &right);
    EXPECT_TRUE(pasteOffered) << mode;
    EXPECT_FALSE(pasteEnabled) << mode;
    EXPECT_EQ(w.Text(), QStringLiteral("DBCC results\r\nline two")) << mode;
  }
}

TEST(TextWindowReadOnly, AnEditableTextStillPastesByTheKeys) {
  fResult w;
  w.Action(fResult::TextEdit);
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.tRes()->setFocus();
  QApplication::clipboard()->setText(QStringLiteral("ab"));
  QTest::keyClick(w.tRes(), Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(w.tRes(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(w.Text(), QStringLiteral("abab"));
}

} // namespace
