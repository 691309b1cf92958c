// The property grid's in-place editor driven by keys and clicks: start, commit,
// cancel, list rows, check rows, locked cells and a refused value.

#include <QComboBox>
#include <QScrollBar>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "CellEditor.h"
#include "FlexEdit.h"
#include "bMask.h"
#include "mainModUtil.h"
#include "ui_keys.h"

namespace {

// Drives a CellEditor over a table widget with simulated keys and clicks, and checks the rows
// behind it, the cell texts and the editor's visibility. The editor holds no rows of its own: it
// asks for them through callbacks, and a commit writes back through the reference that RowAt
// returns. Tests select a row, start the edit from the grid and send further keys to the text box
// or list that has opened. The fixture serves the main set of tests, while the last one builds its
// own window with other editor options. The insert-key state is global and decides whether typing
// overwrites.
struct Row {
  PropertyRow row;
  RowEditType type = RowEditType::InPlace;
  bool locked = false;
};

// Indexes into the rows vector, so the order must match the list built in SetUp.
enum : int { RText, RInt, RCheck, RList, RDialog, RLocked, RButton };

class UiPropertyGrid : public ::testing::Test {
protected:
  void SetUp() override {
    bMask::gThousandsSep = ',';
    bMask::gDecimalSep = '.';
    // Turns overtyping on for the whole fixture; the expected texts such as "xbc" depend on it.
    mainMod::SetInsertKeyOff(true);
    // Braces left short take the defaults of Row, an unlocked in-place row. In the list row the
    // last number is not a length but the number of the chosen item: 2 belongs to "Second".
    rows = {
        {{QStringLiteral("Name"), QStringLiteral("abc"), int(CellEditKind::Text), 20}},
        {{QStringLiteral("Rows"), 1500, int(CellEditKind::Integer), 5}},
        {{QStringLiteral("Show all"), false, int(CellEditKind::Check), 0}},
        {{QStringLiteral("Detach"), QStringLiteral("Second"), int(CellEditKind::Integer), 2}, RowEditType::List},
        {{QStringLiteral("Folder"), QStringLiteral("/tmp"), int(CellEditKind::Text), 0}, RowEditType::Dialog},
        {{QStringLiteral("Locked"), QStringLiteral("fixed"), int(CellEditKind::Text), 0}, RowEditType::InPlace, true},
        {{QStringLiteral("Run"), QString(), int(CellEditKind::Text), -1}, RowEditType::Button},
    };
    window.resize(500, 300);
    auto *layout = new QVBoxLayout(&window);
    grid = new QTableWidget(&window);
    grid->setObjectName(QStringLiteral("Flex(0)"));
    other = new QLineEdit(&window);
    layout->addWidget(grid);
    layout->addWidget(other);
    editor = new CellEditor(&window);
    editor->RowCount = [this](int) { return int(rows.size()); };
    // The explicit return type keeps this a reference; a deduced one would give a copy, and
    // commits would not reach the vector. The vector must not be resized while the editor is in
    // use.
    editor->RowAt = [this](int, int r) -> PropertyRow & { return rows[r].row; };
    editor->EditTypeAt = [this](int, int r) { return rows[r].type; };
    editor->LockedAt = [this](int, int r) { return rows[r].locked; };
    // The numbers follow list position, not the alphabet: "Third" is at index 1 with number 1.
    editor->ListItemsAt = [](int, int) {
      return CellEditor::ListItems{{QStringLiteral("First"), 0}, {QStringLiteral("Third"), 1},
                                   {QStringLiteral("Second"), 2}};
    };
    // Just the integer row is checked. The separators set above apply to this conversion too, so
    // "1,500" is read as a number and "0" is refused.
    editor->Validate = [this](int, int r, QString &text) {
      return r != RInt || bMask::TextToLong(text) != 0; // 0 rows refused
    };
    editor->DoubleClick = [this](int, int r) { doubleClicked.push_back(r); };
    editor->SaveEnabled = [this](bool on) { saveEnabled = on; };
    editor->AddGrid(grid);
    // The window has to be shown and active before focus can move, and isVisible on the editors is
    // false while their window is hidden. The callbacks are in place by now, since FillGrid reads
    // the rows through them.
    window.show();
    QApplication::setActiveWindow(&window);
    editor->FillGrid(0, QStringLiteral("Property"), QStringLiteral("Value"));
    grid->setFocus();
    QApplication::processEvents();
  }

  // Column 2 holds the value, after the marker and the caption. The focus is set again because an
  // earlier step may have left it in an editor.
  void select(int r) {
    grid->setCurrentCell(r, 2);
    grid->setFocus();
  }
  QString cell(int r) const { return grid->item(r, 2)->text(); }
  QLineEdit *box() const { return editor->TextBox(); }
  QComboBox *list() const { return editor->ListBox(); }

  QWidget window;
  QTableWidget *grid = nullptr;
  QLineEdit *other = nullptr;
  CellEditor *editor = nullptr;
  std::vector<Row> rows;
  std::vector<int> doubleClicked;
  bool saveEnabled = false;
};

TEST_F(UiPropertyGrid, FillShowsValuesPicturesAndMarker) {
  EXPECT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Property"));
  EXPECT_EQ(cell(RInt), QStringLiteral("1,500"));
  // A check row shows its value by picture alone, so its text stays empty.
  EXPECT_EQ(cell(RCheck), QString());
  EXPECT_EQ(FlexEdit::CellPicture(grid, RCheck, 2), FlexEdit::PicCheckEmpty);
  EXPECT_EQ(FlexEdit::CellPicture(grid, RList, 2), FlexEdit::PicDownArrow);
  EXPECT_EQ(FlexEdit::CellPicture(grid, RDialog, 2), FlexEdit::PicEllipsis);
  EXPECT_TRUE(FlexEdit::IsCellLocked(grid, RLocked, 2));
  // The marker starts on the first row and has to follow the current one: after the selection the
  // old cell is back to 0, no picture.
  EXPECT_EQ(FlexEdit::CellPicture(grid, 0, 0), FlexEdit::PicRowMarker);
  select(RInt);
  EXPECT_EQ(FlexEdit::CellPicture(grid, 0, 0), 0);
  EXPECT_EQ(FlexEdit::CellPicture(grid, RInt, 0), FlexEdit::PicRowMarker);
  EXPECT_EQ(grid->toolTip(), QStringLiteral("Rows"));
}

TEST_F(UiPropertyGrid, TypedLetterOpensTheBoxAndOvertypesThenEnterCommits) {
  select(RText);
  // The opening key is also the first one typed: "x" overwrites the "a" of "abc" and leaves the
  // caret behind it, so "y" then replaces the "b".
  uikeys::type(grid, QStringLiteral("x"));
  ASSERT_TRUE(box()->isVisible());
  // Saving is enabled as soon as the box opens, before anything is committed.
  EXPECT_TRUE(saveEnabled);
  EXPECT_EQ(box()->text(), QStringLiteral("xbc"));
  uikeys::type(box(), QStringLiteral("y"));
  EXPECT_EQ(box()->text(), QStringLiteral("xyc"));
  uikeys::key(box(), Qt::Key_Return);
  EXPECT_FALSE(box()->isVisible());
  EXPECT_EQ(rows[RText].row.Value.toString(), QStringLiteral("xyc"));
  EXPECT_EQ(cell(RText), QStringLiteral("xyc"));
  EXPECT_TRUE(editor->Dirty());
}

TEST_F(UiPropertyGrid, EscCancelsAndLeavesTheRow) {
  select(RText);
  uikeys::key(grid, Qt::Key_F2);
  ASSERT_TRUE(box()->isVisible());
  uikeys::type(box(), QStringLiteral("zz"));
  uikeys::key(box(), Qt::Key_Escape);
  EXPECT_FALSE(box()->isVisible());
  EXPECT_EQ(rows[RText].row.Value.toString(), QStringLiteral("abc"));
  EXPECT_EQ(cell(RText), QStringLiteral("abc"));
  EXPECT_FALSE(editor->Dirty());
  // Opening the box had enabled saving, so a cancel on a clean editor has to disable it again.
  EXPECT_FALSE(saveEnabled);
}

TEST_F(UiPropertyGrid, LosingTheFocusCommits) {
  select(RText);
  uikeys::key(grid, Qt::Key_F2);
  uikeys::type(box(), QStringLiteral("q"));
  // Moving the focus to the plain line edit plays the part of a click elsewhere in the window. F2
  // had put the caret at the start, hence "qbc".
  other->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(box()->isVisible());
  EXPECT_EQ(rows[RText].row.Value.toString(), QStringLiteral("qbc"));
}

TEST_F(UiPropertyGrid, SpaceOpensATextRowWithoutTypingAndTogglesACheckRow) {
  select(RText);
  // Space only opens the box: unlike a letter it is not passed on as text, so "abc" stays whole
  // with the caret at 0.
  uikeys::type(grid, QStringLiteral(" "));
  ASSERT_TRUE(box()->isVisible());
  EXPECT_EQ(box()->text(), QStringLiteral("abc"));
  EXPECT_EQ(box()->cursorPosition(), 0);
  uikeys::type(box(), QStringLiteral(" ")); // refused inside the box
  EXPECT_EQ(box()->text(), QStringLiteral("abc"));
  uikeys::key(box(), Qt::Key_Escape);

  select(RCheck);
  uikeys::type(grid, QStringLiteral(" "));
  // A check row has no editor to open or commit; the space writes the new value into the row at
  // once.
  EXPECT_FALSE(box()->isVisible());
  EXPECT_TRUE(rows[RCheck].row.Value.toBool());
  EXPECT_EQ(FlexEdit::CellPicture(grid, RCheck, 2), FlexEdit::PicCheckTicked);
  uikeys::type(grid, QStringLiteral("a")); // a letter does nothing on a check row
  EXPECT_TRUE(rows[RCheck].row.Value.toBool());
  EXPECT_FALSE(box()->isVisible());
}

TEST_F(UiPropertyGrid, IntegerRowTypesThroughTheMaskAndRefusesZero) {
  select(RInt);
  uikeys::key(grid, Qt::Key_F2);
  ASSERT_TRUE(box()->isVisible());
  EXPECT_EQ(box()->text(), QStringLiteral("1,500"));
  uikeys::type(box(), QStringLiteral("x"));
  EXPECT_EQ(box()->text(), QStringLiteral("1,500")); // letters beep
  uikeys::type(box(), QStringLiteral("2"));
  // The digit overwrites the first character, so "1,500" becomes "2,500" with its separator still
  // in place.
  EXPECT_EQ(box()->text(), QStringLiteral("2,500"));
  uikeys::key(box(), Qt::Key_Return);
  EXPECT_EQ(rows[RInt].row.Value.toInt(), 2500);

  // A value the window's validation refuses beeps and changes nothing.
  uikeys::key(grid, Qt::Key_F2);
  // setText goes round the key handling, so the zero gets as far as validation when Enter is
  // pressed.
  box()->setText(QStringLiteral("0"));
  // The letter typed earlier has already beeped, so the count is compared with its value just
  // before Enter and not with zero.
  const int beeps = mainMod::BeepCount();
  uikeys::key(box(), Qt::Key_Return);
  EXPECT_EQ(mainMod::BeepCount(), beeps + 1);
  // A refusal still closes the box, and the cell shows the last good value again.
  EXPECT_FALSE(box()->isVisible());
  EXPECT_EQ(rows[RInt].row.Value.toInt(), 2500);
  EXPECT_EQ(cell(RInt), QStringLiteral("2,500"));
}

TEST_F(UiPropertyGrid, DownArrowCommitsAndMovesOneRow) {
  select(RText);
  uikeys::key(grid, Qt::Key_F2);
  uikeys::type(box(), QStringLiteral("k"));
  // One key does both jobs: the text is committed to the row being left before the next row
  // becomes current.
  uikeys::key(box(), Qt::Key_Down);
  EXPECT_EQ(grid->currentRow(), RInt);
  EXPECT_FALSE(box()->isVisible());
  EXPECT_EQ(rows[RText].row.Value.toString(), QStringLiteral("kbc"));
}

// Keys that type nothing belong to the grid: the arrows move the current row
// without opening an editor, and Esc goes on to the window.
TEST_F(UiPropertyGrid, ArrowsMoveThroughTheGridAndEscGoesToTheWindow) {
  select(RText);
  uikeys::key(grid, Qt::Key_Down);
  EXPECT_EQ(grid->currentRow(), RInt);
  uikeys::key(grid, Qt::Key_Down);
  EXPECT_EQ(grid->currentRow(), RCheck);
  uikeys::key(grid, Qt::Key_Up);
  EXPECT_EQ(grid->currentRow(), RInt);
  EXPECT_FALSE(box()->isVisible());
  EXPECT_FALSE(list()->isVisible());
  EXPECT_FALSE(editor->Dirty());

  // Built and sent by hand so that its state can be read afterwards. A key event starts out
  // accepted, so false means that it was ignored on its way.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  QApplication::sendEvent(grid, &esc);
  EXPECT_FALSE(esc.isAccepted()); // not eaten on the way: a dialog's Cancel gets it
  EXPECT_FALSE(box()->isVisible());
  EXPECT_EQ(rows[RText].row.Value.toString(), QStringLiteral("abc"));
}

TEST_F(UiPropertyGrid, ListRowOpensWithTheValueSelectedAndCommitsNumberAndText) {
  select(RList);
  uikeys::key(grid, Qt::Key_F2);
  ASSERT_TRUE(list()->isVisible());
  EXPECT_EQ(list()->currentText(), QStringLiteral("Second"));
  uikeys::key(list(), Qt::Key_Escape);
  EXPECT_FALSE(list()->isVisible());
  // The list keeps its choice as a number in MaxLength; Esc has to leave it at 2.
  EXPECT_EQ(rows[RList].row.MaxLength, 2);

  // A double click on the value cell opens it too; Enter commits the choice.
  const QRect r = grid->visualItemRect(grid->item(RList, 2));
  // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
  // grid itself.
  uikeys::doubleClick(grid->viewport(), r.center());
  ASSERT_TRUE(list()->isVisible());
  // Index 1 is "Third". The commit has to store both halves, the number 1 in MaxLength and the
  // text in Value, or the row would contradict itself.
  list()->setCurrentIndex(1);
  uikeys::key(list(), Qt::Key_Return);
  EXPECT_FALSE(list()->isVisible());
  EXPECT_EQ(rows[RList].row.MaxLength, 1);
  EXPECT_EQ(rows[RList].row.Value.toString(), QStringLiteral("Third"));
  EXPECT_EQ(cell(RList), QStringLiteral("Third"));
  EXPECT_TRUE(saveEnabled);
}

TEST_F(UiPropertyGrid, LockedCellNeverEditsAndDialogRowsAskTheWindow) {
  select(RLocked);
  // Both ways in are tried, F2 and a typed letter, and the lock has to stop the two of them.
  uikeys::key(grid, Qt::Key_F2);
  uikeys::type(grid, QStringLiteral("a"));
  EXPECT_FALSE(box()->isVisible());

  select(RDialog);
  const QRect r = grid->visualItemRect(grid->item(RDialog, 2));
  uikeys::doubleClick(grid->viewport(), r.center());
  // For this kind of row a double click is handed to the window through the callback instead of
  // opening the box.
  EXPECT_EQ(doubleClicked, std::vector<int>{RDialog});
  EXPECT_FALSE(box()->isVisible());
  uikeys::type(grid, QStringLiteral("/")); // typing still opens the text box
  EXPECT_TRUE(box()->isVisible());
  uikeys::key(box(), Qt::Key_Escape);

  select(RButton);
  uikeys::type(grid, QStringLiteral("a"));
  // The log adds up over the test: the slash typed on the dialog row added nothing, while a letter
  // on the button row counts as pressing it.
  EXPECT_EQ(doubleClicked, (std::vector<int>{RDialog, RButton}));
  EXPECT_FALSE(box()->isVisible());
}

} // namespace

namespace {

// The connect dialog's variant: spaces allowed, a masked password row, and
// scrolling that only hides the editor.
TEST(UiPropertyGridConnect, SpacesPasswordAndScrollWithoutCommit) {
  std::vector<PropertyRow> rows;
  rows.push_back({QStringLiteral("Password"), QStringLiteral("pw"), int(CellEditKind::Text), 128});
  // With the password row this makes 61 rows in a window 200 pixels high, so the scroll bar has a
  // real range. With too few rows, setting it to its maximum would change nothing and no scroll
  // would happen.
  for (int i = 0; i < 60; ++i)
    rows.push_back({QStringLiteral("Row %1").arg(i), QStringLiteral("v"), int(CellEditKind::Text), 10});
  QWidget window;
  window.resize(300, 200);
  auto *layout = new QVBoxLayout(&window);
  auto *grid = new QTableWidget(&window);
  layout->addWidget(grid);
  // The options are passed to the constructor, so they are filled in first. The fixture's editor
  // uses the defaults, under which a space typed in the box is refused.
  CellEditor::Options options;
  options.allowSpace = true;
  options.commitOnScroll = false;
  options.blockContextMenu = false;
  // Declared after the window and the rows, so it is destroyed before both; its callbacks refer to
  // the local rows.
  CellEditor editor(&window, options);
  editor.RowCount = [&](int) { return int(rows.size()); };
  editor.RowAt = [&](int, int r) -> PropertyRow & { return rows[size_t(r)]; };
  editor.PasswordAt = [](int, int r) { return r == 0; };
  editor.AddGrid(grid);
  window.show();
  QApplication::setActiveWindow(&window);
  editor.FillGrid(0, QStringLiteral("Property"), QStringLiteral("Value"));
  grid->setCurrentCell(0, 2);
  grid->setFocus();

  // Switches to inserting, so new characters push in instead of overwriting.
  mainMod::SetInsertKeyOff(false);
  uikeys::key(grid, Qt::Key_F2);
  ASSERT_TRUE(editor.TextBox()->isVisible());
  EXPECT_EQ(editor.TextBox()->echoMode(), QLineEdit::Password);
  // The caret goes behind "pw", so the two typed characters are added at the end, giving "pw x".
  editor.TextBox()->setCursorPosition(2);
  uikeys::type(editor.TextBox(), QStringLiteral(" x"));
  EXPECT_EQ(editor.TextBox()->text(), QStringLiteral("pw x"));
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  EXPECT_FALSE(editor.TextBox()->isVisible());
  // Scrolling hid the box without committing: the row still holds "pw", not the "pw x" that was
  // typed.
  EXPECT_EQ(rows[0].Value.toString(), QStringLiteral("pw"));
  // The flag is global, so it goes back to the overtyping state that the fixture works with.
  mainMod::SetInsertKeyOff(true);
}

} // namespace
