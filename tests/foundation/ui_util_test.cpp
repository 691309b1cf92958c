// Window and text utilities: text helpers, row limits, temporary and text
// files, plain-text paste, fonts from the settings, the blocked context menu
// and grid fitting.

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "FlexEdit.h"
#include "Twips.h"
#include "INIbas.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "ui_keys.h"

namespace {

TEST(UiTextHelpers, PadAndTypeLength) {
  const struct {
    bool right;
    const char *text;
    int width;
    const char *expected;
  } pads[] = {{true, " 42 ", 5, "   42"}, {false, " 42 ", 5, "42   "}, {false, "abcdef", 3, "abc"},
              {true, "abcdef", 3, "abc"}, {true, "", 2, "  "}};
  for (const auto &p : pads)
    EXPECT_EQ(mainMod::PadText(p.right, QString::fromUtf8(p.text), p.width), QString::fromUtf8(p.expected)) << p.text;

  const struct {
    const char *type;
    int length;
    const char *formatted;
    const char *stripped;
  } types[] = {{"VarChar", 10, "VarChar ( 10 )", "VarChar ( 10 )"},
               {"int", 4, "int { 4 }", "int"},
               {"NVARCHAR", 50, "NVARCHAR ( 50 )", "NVARCHAR ( 50 )"},
               {"varbinary", 8, "varbinary ( 8 )", "varbinary ( 8 )"},
               {"datetime", 8, "datetime { 8 }", "datetime"}};
  for (const auto &t : types) {
    const QString f = mainMod::FormatTypeLength(QString::fromUtf8(t.type), t.length);
    EXPECT_EQ(f, QString::fromUtf8(t.formatted));
    EXPECT_EQ(mainMod::StripTypeLength(f), QString::fromUtf8(t.stripped));
  }
}

TEST(UiTextHelpers, ComboIndexIgnoresCase) {
  QComboBox combo;
  combo.addItems({QStringLiteral("English"), QStringLiteral("Italiano")});
  EXPECT_EQ(mainMod::ComboIndexOfText(QStringLiteral("italiano"), &combo), 1);
  EXPECT_EQ(mainMod::ComboIndexOfText(QStringLiteral("Deutsch"), &combo), -1);
}

TEST(UiRowLimits, MissingSettingIsWrittenBackAndOthersKept) {
  INIbas::WriteSetting(AppSettingId::DefaultQryMaxRows, QString());
  EXPECT_EQ(mainMod::GetMaxRows(2), 2000);
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::DefaultQryMaxRows), QStringLiteral("2000"));
  INIbas::WriteSetting(AppSettingId::DefaultQryMaxRowsTbl, QStringLiteral("-5"));
  EXPECT_EQ(mainMod::GetMaxRows(0), -5);
  INIbas::WriteSetting(AppSettingId::DefaultQryMaxRowsView, QStringLiteral("0"));
  EXPECT_EQ(mainMod::GetMaxRows(1), 100);

  INIbas::WriteSetting(AppSettingId::DefaultTblOpenAll, QString());
  INIbas::WriteSetting(AppSettingId::DefaultViewOpenAll, QStringLiteral("1"));
  EXPECT_TRUE(mainMod::MustConfirmOpenAll(true));
  EXPECT_FALSE(mainMod::MustConfirmOpenAll(false));
}

TEST(UiTempFiles, EachCallMakesANewEmptyFile) {
  const QString a = mainMod::MakeTempFile(QStringLiteral("tmpXYZ"));
  const QString b = mainMod::MakeTempFile(QStringLiteral("tmpXYZ"));
  ASSERT_FALSE(a.isEmpty());
  EXPECT_NE(a, b);
  const QFileInfo fa(a);
  EXPECT_TRUE(fa.exists());
  EXPECT_EQ(fa.size(), 0);
  EXPECT_TRUE(fa.fileName().startsWith(QStringLiteral("tmp")));
  EXPECT_FALSE(fa.fileName().startsWith(QStringLiteral("tmpX")));
  EXPECT_TRUE(fa.fileName().endsWith(QStringLiteral(".TMP")));
  EXPECT_EQ(fa.absolutePath() + QLatin1Char('/'), mainMod::GetTempFolder());
  QFile::remove(a);
  QFile::remove(b);
}

TEST(UiTextFiles, DetectsUnicodeAndKeepsAnsi) {
  const QString text = QStringLiteral("SELECT 'città'\r\nGO");
  QByteArray utf16bom("\xFF\xFE", 2);
  QByteArray utf16;
  for (QChar ch : text) {
    utf16.append(static_cast<char>(ch.unicode() & 0xFF));
    utf16.append(static_cast<char>(ch.unicode() >> 8));
  }
  const struct {
    const char *name;
    QByteArray bytes;
    QString expected;
  } cases[] = {{"utf16 with mark", utf16bom + utf16, text},
               {"utf16 without mark", utf16, text},
               {"utf8", text.toUtf8(), text},
               {"windows-1252", QByteArray("caf\xE9 \x80", 6), QStringLiteral("café €")}};
  for (const auto &c : cases) {
    const QString path = QDir::temp().filePath(QStringLiteral("load.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    f.close();
    QPlainTextEdit edit;
    QString desc;
    EXPECT_EQ(mainMod::LoadTextFile(path, &edit, desc), 0) << c.name;
    EXPECT_EQ(edit.toPlainText(), QString(c.expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
        << c.name;
  }
  QTextEdit rich;
  QString desc;
  EXPECT_EQ(mainMod::LoadTextFile(QDir::temp().filePath(QStringLiteral("missing.txt")), &rich, desc), 53);
  EXPECT_FALSE(desc.isEmpty());
}

TEST(UiPaste, OnlyPlainTextAndBeepWithoutText) {
  QTextEdit edit;
  auto *data = new QMimeData;
  data->setText(QStringLiteral("plain"));
  data->setHtml(QStringLiteral("<b>bold</b>"));
  QApplication::clipboard()->setMimeData(data);
  QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(mainMod::PastePlainText(&edit, &ctrlV));
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("plain"));
  EXPECT_FALSE(edit.toHtml().contains(QStringLiteral("font-weight:700")));

  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  QApplication::clipboard()->setImage(img);
  const int beeps = mainMod::BeepCount();
  QKeyEvent shiftIns(QEvent::KeyPress, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_TRUE(mainMod::PastePlainText(&edit, &shiftIns));
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("plain"));

  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_FALSE(mainMod::PastePlainText(&edit, &other));
}

TEST(UiFonts, SettingAppliedOrFormerFontKept) {
  QPlainTextEdit edit;
  QFont start(QStringLiteral("Courier New"));
  start.setPointSize(9);
  edit.setFont(start);
  QString fontText;
  INIbas::WriteSetting(AppSettingId::QueryFontRes, QStringLiteral("Monospace\\14"));
  mainMod::ApplyFontSetting(FontSettingId::Results, &edit, fontText);
  EXPECT_EQ(edit.font().pointSize(), 14);
  EXPECT_EQ(fontText, QStringLiteral("Monospace\\14"));

  edit.setFont(start);
  INIbas::WriteSetting(AppSettingId::QueryFontRes, QStringLiteral("Monospace\\-3"));
  mainMod::ApplyFontSetting(FontSettingId::Results, &edit, fontText);
  EXPECT_EQ(edit.font().pointSize(), 9);
  EXPECT_EQ(edit.font().family(), start.family());
  EXPECT_EQ(fontText, start.family() + QStringLiteral("\\9"));
}

TEST(UiEditors, OvertypeSelectsTheCharacterAtTheCaret) {
  QLineEdit box(QStringLiteral("abc"));
  box.setCursorPosition(1);
  mainMod::SetInsertKeyOff(true);
  mainMod::ApplyOvertype(&box);
  EXPECT_EQ(box.selectedText(), QStringLiteral("b"));
  box.setCursorPosition(1);
  mainMod::SetInsertKeyOff(false);
  mainMod::ApplyOvertype(&box);
  EXPECT_FALSE(box.hasSelectedText());
  mainMod::SetInsertKeyOff(true);
}

TEST(UiEditors, RightClickShowsTheUnavailableText) {
  QLineEdit box;
  mainMod::InstallContextMenuBlock(&box);
  box.show();
  QString shown;
  uikeys::onNextModal([&](QWidget *w) {
    if (auto *mb = qobject_cast<QMessageBox *>(w)) {
      shown = mb->text();
      EXPECT_EQ(mb->windowTitle(), mainMod::ExeBaseName());
      mb->accept();
    } else {
      w->close();
    }
  });
  uikeys::click(&box, Qt::RightButton);
  EXPECT_EQ(shown, mainMod::GetText(1998));
  EXPECT_TRUE(box.isEnabled());
}

TEST(UiGrids, FitColumnTakesTheFreeWidthOrTheMinimum) {
  QTableWidget grid(3, 3);
  grid.verticalHeader()->hide();
  grid.resize(400, 200);
  grid.show();
  grid.setColumnWidth(0, 20);
  grid.setColumnWidth(1, 100);
  FlexEdit::FitColumn(&grid, 2, 200);
  const int free = grid.columnWidth(2);
  EXPECT_GT(free, 200);
  EXPECT_LT(20 + 100 + free, 400);

  // With a vertical scroll bar the bar's width is left free.
  grid.setRowCount(100);
  grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QApplication::processEvents();
  FlexEdit::FitColumn(&grid, 2, 200);
  EXPECT_EQ(grid.columnWidth(2), free - grid.verticalScrollBar()->sizeHint().width());

  grid.setColumnWidth(1, 1000);
  FlexEdit::FitColumn(&grid, 2, 300);
  EXPECT_EQ(grid.columnWidth(2), qMax(Twips::ToPixels(300), grid.horizontalHeader()->minimumSectionSize()));
}

TEST(UiGrids, EmptyListMarksItsHeader) {
  QTableWidget grid(0, 2);
  mainMod::FixGridHeader(&grid);
  EXPECT_TRUE(grid.property("emptyList").toBool());
  grid.setRowCount(1);
  mainMod::FixGridHeader(&grid);
  EXPECT_FALSE(grid.property("emptyList").toBool());
}

TEST(UiHost, ComputerNameAndOemText) {
  EXPECT_FALSE(mainMod::GetLocalComputerName().isEmpty());
  // "é" is 0x82 in the console code page.
  EXPECT_EQ(mainMod::ToOemText(QStringLiteral("é")), QByteArray("\x82"));
}

} // namespace
