// The text window offscreen: each mode's buttons and editor, what the buttons
// and keys hand back, the context menu, files saved, loaded and dropped, the
// docked browser's splitter and what a closing editor tells the explorer.

#include "GuiWait.h"
#include "INIbas.h"
#include "ObjBr.h"
#include "Twips.h"
#include "cPUpMenu.h"
#include "fResult.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "ui_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

QString text(int id) { return mainMod::GetText(id); }

// Answers the next file dialog with `path` (accept), or cancels it.
void answerFileDialog(const QString &path, QString *title = nullptr, QString *proposed = nullptr) {
  uikeys::onNextModal([path, title, proposed](QWidget *w) {
    auto *fd = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(fd, nullptr);
    if (title)
      *title = fd->windowTitle();
    if (proposed)
      *proposed = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
    if (path.isEmpty()) {
      fd->reject();
      return;
    }
    // selectFile leaves the name box alone while it has the focus (as it may
    // in a later dialog), and accept then finds no file: the box gets the path.
    fd->selectFile(path);
    fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
    QMetaObject::invokeMethod(fd, "accept");
  });
}

QByteArray fileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

TEST(TextWindow, EachModeConfiguresItsButtonsAndEditor) {
  const struct {
    qint32 mode;
    bool c1, c2, c3;
    int c0Text, c1Text, c2Text;
    bool readOnly, header;
    bool c2Default;
  } cases[] = {
      {fResult::TextView, false, false, false, 997, 103, 29, true, false, false},
      {fResult::TextConfirm, false, true, false, 997, 103, 80, true, false, true},
      {fResult::TextEdit, false, true, false, 997, 103, 80, false, false, false},
      {fResult::BackupScript, false, true, false, 997, 103, 29, false, false, true},
      {fResult::RestoreScript, false, true, false, 997, 103, 29, false, false, true},
      {fResult::ProcedureEditor, false, true, false, 997, 103, 29, false, false, false},
      {fResult::TriggerEditor, true, true, true, 997, 103, 29, false, true, false},
      {fResult::ViewEditor, false, true, false, 997, 103, 29, false, false, false},
      {fResult::IndexScriptEditor, false, true, false, 997, 103, 29, false, false, false},
      {fResult::QueryTextEditor, false, true, false, 1, 103, 80, false, false, false},
      {fResult::FormatFileView, false, false, false, 997, 103, 29, true, false, false},
      {fResult::TextColumnEditor, true, true, false, 1, 2727, 80, false, false, false},
      {fResult::ScriptView, false, true, false, 997, 103, 29, true, false, false},
  };
  for (const auto &c : cases) {
    fResult w;
    w.Stuff_ObjName(QString(), QStringLiteral("Notes"));
    w.Action(c.mode);
    w.show();
    const std::string mode = std::to_string(c.mode);
    EXPECT_EQ(w.Action(), c.mode);
    EXPECT_EQ(w.cmd(1)->isVisible(), c.c1) << mode;
    EXPECT_EQ(w.cmd(2)->isVisible(), c.c2) << mode;
    EXPECT_EQ(w.cmd(3)->isVisible(), c.c3) << mode;
    EXPECT_EQ(w.cmd(0)->text(), text(c.c0Text)) << mode;
    EXPECT_EQ(w.cmd(1)->text(), text(c.c1Text)) << mode;
    EXPECT_EQ(w.cmd(2)->text(), text(c.c2Text)) << mode;
    EXPECT_EQ(w.tRes()->isReadOnly(), c.readOnly) << mode;
    EXPECT_EQ(w.cbo()->isVisible(), c.header) << mode;
    EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("lbl"))->isVisible(), c.header) << mode;
    EXPECT_FALSE(w.lblNewI()->isVisible()) << mode;
    EXPECT_EQ(w.cmd(2)->isDefault(), c.c2Default) << mode;
    EXPECT_FALSE(w.chkOBR()->isVisible()) << mode;
  }

  fResult query;
  query.Action(fResult::QueryTextEditor);
  EXPECT_EQ(query.windowTitle(), text(82));
  EXPECT_EQ(query.cmd(2)->toolTip(), text(104));
  fResult cell;
  cell.Stuff_ObjName(QString(), QStringLiteral("Notes"));
  cell.Action(fResult::TextColumnEditor);
  EXPECT_EQ(cell.windowTitle(), mainMod::ReplaceTokens(text(2728), {QStringLiteral("#1%#")}, {QStringLiteral("Notes")}));
  EXPECT_TRUE(cell.chkWWrap()->isChecked());
  EXPECT_EQ(cell.tRes()->lineWrapMode(), QPlainTextEdit::NoWrap);
  fResult index;
  index.Action(fResult::IndexScriptEditor);
  EXPECT_TRUE(index.Dirty());
}

TEST(TextWindow, ButtonsAndKeysHandBackTheirAnswer) {
  enum Press { Cmd0, Cmd1, Cmd2, F5, CtrlE, Escape };
  const struct {
    qint32 mode;
    const char *text;
    Press press;
    bool visible, confirm, setNull;
  } cases[] = {
      {fResult::TextView, "log", Cmd0, false, false, false},
      {fResult::TextView, "log", Escape, false, false, false},
      {fResult::TextConfirm, "review", Cmd0, false, false, false},
      {fResult::TextConfirm, "review", Cmd2, false, true, false},
      {fResult::TextEdit, "a + b", Cmd0, false, false, false},
      {fResult::TextEdit, "a + b", Cmd2, false, true, false},
      {fResult::IndexScriptEditor, "CREATE INDEX i ON t (a)", Cmd2, false, true, false},
      {fResult::TextColumnEditor, "long text", Cmd1, false, true, true},
      {fResult::TextColumnEditor, "long text", Cmd2, false, true, false},
      {fResult::TextColumnEditor, "long text", Cmd0, false, false, false},
      {fResult::QueryTextEditor, "   \n\t ", Cmd2, true, false, false},
      {fResult::QueryTextEditor, "   ", F5, true, false, false},
      {fResult::QueryTextEditor, "SELECT 1", F5, false, true, false},
      {fResult::QueryTextEditor, "SELECT 1", CtrlE, false, true, false},
      {fResult::QueryTextEditor, "SELECT 1", Cmd0, false, false, false},
      {fResult::ProcedureEditor, "CREATE PROCEDURE p AS SELECT 1", Escape, true, false, false},
      {fResult::TriggerEditor, "", Escape, true, false, false},
  };
  for (const auto &c : cases) {
    fResult w;
    w.SetText(QString::fromUtf8(c.text));
    w.Action(c.mode);
    w.show();
    switch (c.press) {
    case Cmd0: w.cmd(0)->click(); break;
    case Cmd1: w.cmd(1)->click(); break;
    case Cmd2: w.cmd(2)->click(); break;
    case F5: uikeys::key(w.tRes(), Qt::Key_F5); break;
    case CtrlE: uikeys::key(w.tRes(), Qt::Key_E, Qt::ControlModifier); break;
    case Escape: uikeys::key(&w, Qt::Key_Escape); break;
    }
    const std::string where = std::to_string(c.mode) + " / " + std::to_string(int(c.press));
    EXPECT_EQ(w.isVisible(), c.visible) << where;
    EXPECT_EQ(w.Confirm(), c.confirm) << where;
    EXPECT_EQ(w.SetNull(), c.setNull) << where;
  }
}

TEST(TextWindow, ObjectEditorsTrackChangesAndKeepTheTextAsGiven) {
  for (qint32 mode : {fResult::ProcedureEditor, fResult::ViewEditor, fResult::TriggerEditor}) {
    fResult w;
    w.SetText(QStringLiteral("CREATE VIEW v\r\nAS\r\nSELECT 1"));
    w.Action(mode);
    w.SetDirty(false);
    EXPECT_FALSE(w.cmd(2)->isEnabled()) << mode; // nothing to save
    w.tRes()->moveCursor(QTextCursor::End);
    uikeys::type(w.tRes(), QStringLiteral(" + 1"));
    EXPECT_TRUE(w.Dirty()) << mode;
    EXPECT_TRUE(w.cmd(2)->isEnabled()) << mode;
    EXPECT_EQ(w.Text(), QStringLiteral("CREATE VIEW v\r\nAS\r\nSELECT 1 + 1")) << mode;
  }
  fResult plain;
  plain.Action(fResult::TextEdit);
  plain.SetText(QStringLiteral("x"));
  EXPECT_FALSE(plain.Dirty());

  // Every character comes back: no-break spaces, tabs, blank lines, line ends.
  fResult w;
  const QString given = QString::fromUtf8("SELECT\u00a0'a'\r\n\r\n\t  FROM t\r\n");
  w.SetText(given);
  EXPECT_EQ(w.Text(), given);
  w.SetText(QStringLiteral("a\nb"));
  EXPECT_EQ(w.Text(), QStringLiteral("a\nb"));
}

TEST(TextWindow, WordWrapAndPaste) {
  fResult w;
  w.Action(fResult::TextEdit);
  w.show();
  EXPECT_EQ(w.tRes()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  w.chkWWrap()->click();
  EXPECT_EQ(w.tRes()->lineWrapMode(), QPlainTextEdit::NoWrap);
  w.chkWWrap()->click();
  EXPECT_EQ(w.tRes()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  w.WWrapVisible(false);
  EXPECT_FALSE(w.chkWWrap()->isVisible());

  // Ctrl+V pastes plain text only; with no text on the clipboard it beeps.
  auto *rich = new QMimeData;
  rich->setHtml(QStringLiteral("<b>bold</b>"));
  rich->setText(QStringLiteral("bold"));
  QApplication::clipboard()->setMimeData(rich);
  uikeys::key(w.tRes(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(w.Text(), QStringLiteral("bold"));
  QApplication::clipboard()->clear();
  const int beeps = mainMod::BeepCount();
  uikeys::key(w.tRes(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  EXPECT_EQ(w.Text(), QStringLiteral("bold"));
}

// The enabled state of each item of a menu, by id.
QMap<qint32, bool> menuState(const fResult &w) {
  cPUpMenu menu;
  w.BuildEditorMenu(menu);
  QMap<qint32, bool> out;
  for (const auto &item : menu.MenuItems())
    out.insert(item->Id, item->Flags != MF_GRAYED_DISABLED && item->Flags != MF_SEPARATOR);
  return out;
}

TEST(TextWindow, ContextMenuItemsFollowTheEditorAndTheClipboard) {
  const struct {
    qint32 mode;
    bool clipboardText;
    QMap<qint32, bool> items; // id -> enabled (separators false)
  } cases[] = {
      {fResult::TextEdit, true, {{1, true}, {2, true}, {3, true}, {4, false}, {5, true}}},
      {fResult::TextEdit, false, {{1, true}, {2, true}, {3, false}, {4, false}, {5, true}}},
      {fResult::TextView, true, {{1, false}, {2, true}, {3, false}, {4, false}, {5, true}}},
      {fResult::FormatFileView, true, {{1, false}, {2, true}, {3, false}, {4, false}, {5, true}, {6, false}, {7, true}}},
      {fResult::TextColumnEditor,
       true,
       {{1, true}, {2, true}, {3, true}, {4, false}, {5, true}, {6, false}, {7, true}, {8, true}}},
  };
  for (const auto &c : cases) {
    if (c.clipboardText)
      QApplication::clipboard()->setText(QStringLiteral("clip"));
    else
      QApplication::clipboard()->clear();
    fResult w;
    w.Action(c.mode);
    EXPECT_EQ(menuState(w), c.items) << c.mode << " " << c.clipboardText;
  }
}

TEST(TextWindow, ContextMenuCommands) {
  fResult w;
  w.Action(fResult::TextEdit);
  w.SetText(QStringLiteral("one two three"));
  w.show();
  QTextCursor cur = w.tRes()->textCursor();
  cur.setPosition(4);
  cur.setPosition(7, QTextCursor::KeepAnchor);
  w.tRes()->setTextCursor(cur);
  w.EditorMenuCommand(2); // copy
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("two"));
  EXPECT_EQ(w.Text(), QStringLiteral("one two three"));
  w.EditorMenuCommand(1); // cut
  EXPECT_EQ(w.Text(), QStringLiteral("one  three"));
  w.tRes()->moveCursor(QTextCursor::End);
  w.EditorMenuCommand(3); // paste
  EXPECT_EQ(w.Text(), QStringLiteral("one  threetwo"));

  // Select all, chosen from the menu a right click opens.
  gui::onNextPopup([](QMenu *m) {
    m->setActiveAction(gui::actionNamed(m, text(1930)));
    uikeys::key(m, Qt::Key_Return);
  });
  emit w.tRes()->customContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(w.tRes()->textCursor().selectedText(), QStringLiteral("one  threetwo"));

  // A read-only editor copies but never cuts or pastes.
  fResult view;
  view.Action(fResult::TextView);
  view.SetText(QStringLiteral("fixed"));
  view.tRes()->selectAll();
  view.EditorMenuCommand(1);
  view.EditorMenuCommand(3);
  EXPECT_EQ(view.Text(), QStringLiteral("fixed"));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("fixed"));
}

TEST(TextWindow, SaveAsAndLoadRoundTripNonAsciiText) {
  QTemporaryDir dir;
  INIbas::WriteSetting(AppSettingId::DataUserSql, dir.path());
  const QString content = QString::fromUtf8("Grüße, ñandú — 日本語 € \u00a0end\r\nline two\r\n");

  fResult cell;
  cell.Stuff_ObjName(QString(), QStringLiteral("dbo.Notes"));
  cell.Action(fResult::TextColumnEditor);
  cell.SetText(content);
  const QString path = dir.filePath(QStringLiteral("notes.txt"));
  QString title, proposed;
  answerFileDialog(path, &title, &proposed);
  cell.EditorMenuCommand(7);
  EXPECT_EQ(title, text(450));
  EXPECT_EQ(proposed, QStringLiteral("Notes"));
  EXPECT_EQ(fileBytes(path), content.toUtf8());

  fResult other;
  other.Stuff_ObjName(QString(), QStringLiteral("Notes"));
  other.Action(fResult::TextColumnEditor);
  answerFileDialog(path, &title);
  other.EditorMenuCommand(8);
  EXPECT_EQ(title, text(908));
  EXPECT_EQ(other.Text(), content);

  // A file in UTF-16 with its mark loads without the mark.
  const QString unicode = dir.filePath(QStringLiteral("unicode.txt"));
  QByteArray bytes("\xFF\xFE", 2);
  const QString wide = QString::fromUtf8("Größe 日本");
  bytes += QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
  writeBytes(unicode, bytes);
  answerFileDialog(unicode);
  other.EditorMenuCommand(8);
  EXPECT_EQ(other.Text(), wide);

  // The format file proposes database_name; a cancelled dialog writes nothing.
  fResult fmt;
  fmt.Stuff_ObjName(QStringLiteral("Emporium"), QStringLiteral("dbo.Orders"));
  fmt.Action(fResult::FormatFileView);
  fmt.SetText(QStringLiteral("7.0\r\n"));
  answerFileDialog(QString(), nullptr, &proposed);
  fmt.EditorMenuCommand(7);
  EXPECT_EQ(proposed, QStringLiteral("Emporium_Orders"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(TextWindow, SaveScriptWritesTheFileAndReports) {
  QTemporaryDir dir;
  INIbas::WriteSetting(AppSettingId::DataUserSql, dir.path());
  const QString script = QString::fromUtf8("BACKUP DATABASE [Ünïcode] TO DISK = N'C:\\b.bak'\r\n");
  fResult backup;
  backup.Action(fResult::BackupScript);
  backup.SetText(script);
  backup.show();
  const QString path = dir.filePath(QStringLiteral("backup.sql"));
  QString title, proposed;
  {
    // The file dialog, then the "Executed" box.
    gui::ModalAnswer done([&](QWidget *w) {
      if (auto *fd = qobject_cast<QFileDialog *>(w)) {
        title = fd->windowTitle();
        proposed = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        fd->selectFile(path);
        QMetaObject::invokeMethod(fd, "accept");
      } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
        box->accept();
      }
    });
    done.keepAnswering();
    backup.cmd(2)->click();
    EXPECT_EQ(title, text(2947));
    EXPECT_EQ(proposed, text(103) + QStringLiteral(".sql"));
    EXPECT_EQ(fileBytes(path), script.toUtf8());
    EXPECT_EQ(done.count(), 2);
    EXPECT_EQ(done.text(), text(22) + QLatin1Char(' ') + text(102) + QLatin1Char(' ') + path);
    EXPECT_TRUE(backup.isVisible());
  }

  // Restore: a cancelled dialog leaves the window open.
  fResult restore;
  restore.Action(fResult::RestoreScript);
  restore.show();
  answerFileDialog(QString(), &title);
  restore.cmd(2)->click();
  EXPECT_EQ(title, text(2948));
  EXPECT_TRUE(restore.isVisible());

  // A generated script: Save hides the window even when nothing was written.
  fResult generated;
  generated.Action(fResult::ScriptView);
  generated.show();
  answerFileDialog(QString(), &title);
  generated.cmd(2)->click();
  EXPECT_EQ(title, text(102));
  EXPECT_FALSE(generated.isVisible());
}

void dropOn(QPlainTextEdit *editor, QMimeData *data) {
  const QPoint at = editor->viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->viewport(), &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->viewport(), &drop);
}

TEST(TextWindow, DroppedFilesAndText) {
  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("first.sql")), second = dir.filePath(QStringLiteral("second.sql"));
  writeBytes(first, QString::fromUtf8("SELECT 'première'\r\n").toUtf8());
  writeBytes(second, "SELECT 2");

  fResult w;
  w.Action(fResult::TextEdit);
  w.SetText(QStringLiteral("old text"));
  w.show();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
  dropOn(w.tRes(), &files);
  EXPECT_EQ(w.Text(), QString::fromUtf8("SELECT 'première'\r\n"));

  // Text replaces the selection.
  w.SetText(QStringLiteral("SELECT * FROM x"));
  QTextCursor cur = w.tRes()->textCursor();
  cur.setPosition(14);
  cur.setPosition(15, QTextCursor::KeepAnchor);
  w.tRes()->setTextCursor(cur);
  QMimeData name;
  name.setText(QStringLiteral("[dbo].[Orders]"));
  dropOn(w.tRes(), &name);
  EXPECT_EQ(w.Text(), QStringLiteral("SELECT * FROM [dbo].[Orders]"));

  // A missing file beeps and reports; a read-only editor takes nothing.
  QMimeData missing;
  missing.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.sql")))});
  const int beeps = mainMod::BeepCount();
  gui::ModalAnswer box;
  dropOn(w.tRes(), &missing);
  EXPECT_EQ(box.count(), 1);
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  EXPECT_EQ(w.Text(), QStringLiteral("SELECT * FROM [dbo].[Orders]"));

  fResult view;
  view.Action(fResult::TextView);
  view.SetText(QStringLiteral("fixed"));
  view.show();
  dropOn(view.tRes(), &files);
  dropOn(view.tRes(), &name);
  EXPECT_EQ(view.Text(), QStringLiteral("fixed"));
}

TEST(TextWindow, DockedBrowserSplitterAndSizeLimits) {
  fResult w;
  w.Action(fResult::ProcedureEditor);
  w.ShowObjectBrowser(nullptr, true, false);
  w.resize(Twips::ToPixels(12000), Twips::ToPixels(7000));
  w.show();
  ASSERT_TRUE(gui::waitFor([&] { return w.objectBrowser()->isVisible(); }));
  EXPECT_TRUE(w.chkOBR()->isVisible());
  EXPECT_TRUE(w.chkOBR()->isChecked());
  EXPECT_EQ(w.objectBrowser()->RtfCtrl(), w.tRes());

  const int total = w.splitter()->width();
  const struct {
    float asked;
    int expected; // pixels of the browser pane
  } cases[] = {
      {0, Twips::ToPixels(1800)},
      {4000, Twips::ToPixels(4000)},
      {float(Twips::FromPixels(total)), Twips::ToPixels(Twips::FromPixels(total) - 1800)},
  };
  for (const auto &c : cases) {
    float x = c.asked;
    w.SizeControls(x);
    EXPECT_EQ(w.splitter()->sizes().value(0), c.expected) << c.asked;
  }

  // The browser's close image hides it and unticks the box; the box brings it back.
  w.objectBrowser()->findChild<QWidget *>(QStringLiteral("imgClose"))->setFocus();
  QMetaObject::invokeMethod(w.objectBrowser()->findChild<QObject *>(QStringLiteral("imgClose")), "click");
  EXPECT_FALSE(w.objectBrowser()->isVisible());
  EXPECT_FALSE(w.chkOBR()->isChecked());
  w.chkOBR()->click();
  EXPECT_TRUE(w.objectBrowser()->isVisible());
  w.chkOBR()->click();
  EXPECT_FALSE(w.objectBrowser()->isVisible());

  // The design size is the smallest the window gets.
  w.resize(10, 10);
  EXPECT_GE(w.width(), Twips::ToPixels(6030));
  EXPECT_GE(w.height(), Twips::ToPixels(4245));
}

TEST(TextWindow, ClosingAnObjectEditorAsksTheExplorerToRefresh) {
  QList<std::pair<qint32, QString>> calls;
  fResult::SetRefreshHook([&calls](qint32 folder, const QString &db) { calls.append({folder, db}); });
  const struct {
    qint32 mode;
    const char *object;
    int folder; // 0: no call
  } cases[] = {
      {fResult::ProcedureEditor, "dbo.CustomerOrderCount", 1},
      {fResult::ViewEditor, "dbo.ProductList", 2},
      {fResult::ViewEditor, "", 0},
      {fResult::TextView, "dbo.ProductList", 0},
      {fResult::TriggerEditor, "dbo.Orders", 0},
  };
  for (const auto &c : cases) {
    calls.clear();
    fResult w;
    w.Action(c.mode);
    w.Stuff_ObjName(QStringLiteral("Emporium"), QString::fromUtf8(c.object));
    w.show();
    w.close();
    EXPECT_FALSE(w.isVisible());
    if (c.folder == 0) {
      EXPECT_TRUE(calls.isEmpty()) << c.mode << " " << c.object;
    } else {
      ASSERT_EQ(calls.size(), 1) << c.mode;
      EXPECT_EQ(calls[0].first, c.folder);
      EXPECT_EQ(calls[0].second, QStringLiteral("Emporium"));
    }
  }
  fResult::SetRefreshHook({});
}

} // namespace
