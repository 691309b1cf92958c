/*
 * Edits the value column of one or more table grids with a single line edit and a single combo box
 * that all the grids share. The rows stay with the owner and are reached through callbacks such as
 * RowAt. FillGrid builds the cells, StartCellEdit lays the fitting editor over the current one,
 * and commitText or commitList writes the result to the row and the cell. Commits are set off by
 * focus changes, row changes, scrolling and keys, so several can arrive for one edit; closed_ lets
 * only an open edit be written. A grid must be registered with AddGrid first, as its index is used
 * everywhere else.
 */
#include "CellEditor.h"
#include "Twips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>

#include "FlexEdit.h"
#include "bMask.h"
#include "mainModUtil.h"

namespace {
// Column 0 holds the row marker, column 1 the caption and column 2 the value.
constexpr int kValueColumn = 2;
const QString kDateTemplate = QStringLiteral("DD/MM/YYYY");
const QString kTimePattern = QStringLiteral("##:##:##");
const QString kTimeTemplate = QStringLiteral("00:00:00");
} // namespace

CellEditor::CellEditor(QWidget *window, const Options &options)
    : QObject(window), window_(window), options_(options) {
  // Both editors start hidden under the window; placeOver later moves them into the grid being
  // edited.
  text_ = new QLineEdit(window);
  text_->setObjectName(QStringLiteral("txtEdit"));
  text_->setFrame(false);
  QFont f(QStringLiteral("Courier New"));
  f.setPointSizeF(9.75);
  text_->setFont(f);
  text_->hide();
  text_->installEventFilter(this);
  if (options_.blockContextMenu)
    mainMod::InstallContextMenuBlock(text_);
  else
    text_->setContextMenuPolicy(Qt::NoContextMenu);

  list_ = new QComboBox(window);
  list_->setObjectName(QStringLiteral("cboEdit"));
  list_->setEditable(false);
  list_->hide();
  list_->installEventFilter(this);
  mainMod::TrackInsertKey();
}

CellEditor::CellEditor(QWidget *window) : CellEditor(window, Options{}) {}

CellEditor::~CellEditor() = default;

// List rows show their value unchanged whatever their kind. Check rows give no text because their
// state is drawn as a picture, and an integer row whose value doesn't convert is formatted from
// its text instead.
QString CellEditor::ValueText(const PropertyRow &row, RowEditType type) {
  if (type == RowEditType::List)
    return row.Value.toString();
  if (row.kind() == CellEditKind::Check)
    return QString();
  if (row.kind() == CellEditKind::Integer) {
    bool ok = false;
    const qlonglong n = row.Value.toLongLong(&ok);
    return ok ? bMask::FormatLong(n) : bMask::FormatLongText(row.Value.toString());
  }
  return row.Value.toString();
}

// Returns the index by which the grid is known from now on. The handlers below capture this index
// rather than the grid pointer.
int CellEditor::AddGrid(QTableWidget *grid) {
  const int index = static_cast<int>(grids_.size());
  grids_.push_back(GridState{grid, -1, -1});
  // Qt's own item editing is switched off, since the shared editors do that work.
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setTabKeyNavigation(false);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->verticalHeader()->hide();
  grid->setItemDelegate(new FlexEdit::PictureDelegate(grid));
  grid->installEventFilter(this);
  grid->viewport()->installEventFilter(this);
  connect(grid, &QTableWidget::currentCellChanged, this, [this, index](int row, int column, int, int) {
    QTableWidget *g = grids_[index].grid;
    // Moving the cursor to the value column raises this signal again, and that nested call runs
    // rowChange, hence the return. Until FillGrid has made three columns there is no value cell to
    // go to.
    if (g && row >= 0 && column != kValueColumn && g->columnCount() > kValueColumn) {
      g->setCurrentCell(row, kValueColumn); // only the value column takes the cursor
      return;
    }
    rowChange(index);
  });
  connect(grid, &QTableWidget::cellDoubleClicked, this, [this, index](int row, int column) {
    if (column != kValueColumn || row < 0)
      return;
    const RowEditType type = editType(index, row);
    if (type == RowEditType::Dialog) {
      if (DoubleClick)
        DoubleClick(index, row);
    } else if (type == RowEditType::Button) {
      if (DoubleClick)
        DoubleClick(index, row);
    } else {
      // Code 0 means that no character was typed: an editor opens with the text as it is, and a
      // check row is toggled.
      StartCellEdit(0, index);
    }
  });
  const auto onScroll = [this, index](int) { gridFocusOrScroll(index, options_.commitOnScroll); };
  connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, onScroll);
  connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, onScroll);
  return index;
}

QTableWidget *CellEditor::Grid(int index) const {
  // A bad index, or a grid that is gone, gives null, which callers test for.
  return index >= 0 && index < static_cast<int>(grids_.size()) ? grids_[index].grid.data() : nullptr;
}

RowEditType CellEditor::editType(int grid, int record) const {
  return EditTypeAt ? EditTypeAt(grid, record) : RowEditType::InPlace;
}

void CellEditor::setSave(bool enabled) {
  if (SaveEnabled)
    SaveEnabled(enabled);
}

// Rebuilds the whole grid from the callbacks; without RowAt nothing is touched, and without
// RowCount the grid ends up with no rows.
void CellEditor::FillGrid(int gridIndex, const QString &header1, const QString &header2) {
  QTableWidget *grid = Grid(gridIndex);
  if (!grid || !RowAt)
    return;
  // Clearing the grid and setting the current cell both can signal a cell change. filling_ makes
  // rowChange ignore these while cells are incomplete, so it is called once by hand at the end.
  filling_ = true;
  grid->clear();
  grid->setColumnCount(3);
  const int rows = RowCount ? RowCount(gridIndex) : 0;
  grid->setRowCount(rows);
  grid->setHorizontalHeaderLabels({QString(), header1, header2});
  for (int c = 1; c <= 2; ++c)
    grid->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->setColumnWidth(0, Twips::ToPixels(300));
  grid->setColumnWidth(1, grid->width() / 2);
  for (int r = 0; r < rows; ++r) {
    const PropertyRow &row = RowAt(gridIndex, r);
    auto *marker = new QTableWidgetItem;
    marker->setFlags(Qt::ItemIsEnabled);
    marker->setData(FlexEdit::RowDataRole, 0);
    grid->setItem(r, 0, marker);
    auto *caption = new QTableWidgetItem(row.Caption);
    caption->setFlags(Qt::ItemIsEnabled);
    caption->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setItem(r, 1, caption);
    const RowEditType type = editType(gridIndex, r);
    auto *value = new QTableWidgetItem(ValueText(row, type));
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    value->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setItem(r, 2, value);
    // The list type wins over the check kind here, as in ValueText: such a row gets the arrow and
    // its text, not a tick.
    if (row.kind() == CellEditKind::Check && type != RowEditType::List)
      FlexEdit::SetCellPicture(grid, r, 2, row.Value.toBool() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty,
                               Qt::AlignCenter);
    if (type == RowEditType::List)
      FlexEdit::SetCellPicture(grid, r, 2, FlexEdit::PicDownArrow, Qt::AlignRight | Qt::AlignTop);
    else if (type == RowEditType::Dialog)
      FlexEdit::SetCellPicture(grid, r, 2, FlexEdit::PicEllipsis, Qt::AlignRight | Qt::AlignBottom);
    if (LockedAt && LockedAt(gridIndex, r))
      FlexEdit::SetCellLocked(grid, r, 2, true);
  }
  mainMod::FixGridHeader(grid);
  // Every row is as high as the list box, so that the list covers a row exactly.
  const int h = list_->sizeHint().height();
  grid->verticalHeader()->setMinimumSectionSize(h);
  grid->verticalHeader()->setDefaultSectionSize(h);
  FlexEdit::FitColumn(grid, 2, 200);
  // The old marker items went with clear(), so no row counts as marked any more.
  grids_[gridIndex].remembered = -1;
  if (rows > 0)
    grid->setCurrentCell(0, kValueColumn);
  filling_ = false;
  rowChange(gridIndex);
}

// Updates one value cell in place, with its tick and lock, leaving the cursor, the row marker and
// an open editor alone. Call it after a row's data has been changed from outside.
void CellEditor::RefreshRow(int gridIndex, int record) {
  QTableWidget *grid = Grid(gridIndex);
  if (!grid || !RowAt || record < 0 || record >= grid->rowCount())
    return;
  const PropertyRow &row = RowAt(gridIndex, record);
  if (QTableWidgetItem *item = grid->item(record, 2)) {
    item->setText(ValueText(row, editType(gridIndex, record)));
    if (row.kind() == CellEditKind::Check && editType(gridIndex, record) != RowEditType::List)
      item->setData(FlexEdit::PictureRole, row.Value.toBool() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
  }
  FlexEdit::SetCellLocked(grid, record, 2, LockedAt && LockedAt(gridIndex, record));
}

// Finishes a pending edit and moves the marker to the new current row. The commit can run
// callbacks that move the cursor again; reentry_ stops such nested calls.
void CellEditor::rowChange(int gridIndex) {
  if (filling_ || reentry_)
    return;
  QTableWidget *grid = Grid(gridIndex);
  if (!grid)
    return;
  reentry_ = true;
  // The grid's current row has already changed by now. The edit still lands in the right place
  // because the commit uses editingRow, stored when the edit began.
  CommitCellEdit();
  GridState &st = grids_[gridIndex];
  const int r = grid->currentRow();
  // The marker item holds 1 in RowDataRole while its row is marked, so a row whose items were
  // replaced is marked again even if its number is the same.
  const bool marked = r >= 0 && grid->item(r, 0) && grid->item(r, 0)->data(FlexEdit::RowDataRole).toInt() != 0;
  if (r >= 0 && (r != st.remembered || !marked)) {
    // The grid may have shrunk since: with 9 remembered and 5 rows left, row 4 is used.
    int old = qMin(st.remembered, grid->rowCount() - 1);
    if (old >= 0 && grid->item(old, 0)) {
      grid->item(old, 0)->setData(FlexEdit::PictureRole, 0);
      grid->item(old, 0)->setData(FlexEdit::RowDataRole, 0);
    }
    FlexEdit::SetCellPicture(grid, r, 0, FlexEdit::PicRowMarker, Qt::AlignCenter);
    grid->item(r, 0)->setData(FlexEdit::RowDataRole, 1);
    st.remembered = r;
    if (RowAt)
      grid->setToolTip(RowAt(gridIndex, r).Caption);
  }
  reentry_ = false;
}

// Flips a check row at once, without an editor or a call to Validate. RowAt must be set;
// StartCellEdit has tested it before coming here.
void CellEditor::toggle(int gridIndex, int record) {
  PropertyRow &row = RowAt(gridIndex, record);
  row.Value = !row.Value.toBool();
  if (QTableWidget *grid = Grid(gridIndex))
    FlexEdit::SetCellPicture(grid, record, 2, row.Value.toBool() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty,
                             Qt::AlignCenter);
  dirty_ = true;
  setSave(true);
  if (Dependencies)
    Dependencies(gridIndex, record);
  if (Committed)
    Committed(gridIndex, record);
}

void CellEditor::placeOver(QWidget *editor, int gridIndex, int row, bool ownHeight) {
  QTableWidget *grid = Grid(gridIndex);
  // visualRect gives viewport coordinates, so the editor has to be a child of the viewport.
  // Changing the parent also hides a widget, which is why callers show it only afterwards.
  if (editor->parentWidget() != grid->viewport())
    editor->setParent(grid->viewport());
  const QRect cell = grid->visualRect(grid->model()->index(row, kValueColumn));
  editor->setGeometry(cell.x(), cell.y(), cell.width(), ownHeight ? editor->sizeHint().height() : cell.height());
}

// Replays the character that opened the editor as a key press. It passes through eventFilter like
// a real key, so the same checks apply to it as to later typing. For 98 ("b") the key is Qt::Key_B
// and the text "b"; codes of 127 and above carry only their text.
void CellEditor::typeInto(QWidget *editor, int code) {
  const QString text(QChar(static_cast<char16_t>(code)));
  int key = 0;
  if (code == 8)
    key = Qt::Key_Backspace;
  else if (code >= 'a' && code <= 'z')
    key = Qt::Key_A + (code - 'a');
  else if (code >= 32 && code < 127)
    key = code >= 'A' && code <= 'Z' ? code : code;
  QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(editor, &ev);
}

// Starts an edit of the current row. The code is the character typed, or 0 for none; locked cells
// are refused first.
void CellEditor::StartCellEdit(int code, int gridIndex) {
  QTableWidget *grid = Grid(gridIndex);
  if (!grid || !RowAt)
    return;
  const int r = grid->currentRow();
  if (r < 0 || r >= grid->rowCount())
    return;
  if (FlexEdit::IsCellLocked(grid, r, kValueColumn))
    return;
  PropertyRow &row = RowAt(gridIndex, r);
  const RowEditType type = editType(gridIndex, r);
  const bool isList = type == RowEditType::List;
  const bool isCheck = row.kind() == CellEditKind::Check && !isList;
  grids_[gridIndex].editingRow = r;
  // Tab, Enter and Esc never open an editor.
  if (code == 9 || code == 13 || code == 27)
    return;
  // A check row is toggled by codes 0 to 32, such as 0 from F2 or 32 from the space bar; letters
  // and digits leave it alone.
  if (code < 0 || code > 32) {
    if (isCheck)
      return;
  } else if (isCheck) {
    toggle(gridIndex, r);
    return;
  }
  // A MaxLength of -1 makes a row read-only. List rows are exempt because commitList stores the
  // chosen entry's number in that same field.
  if (!isList && row.MaxLength == -1)
    return;
  // Saving is offered as soon as an editor opens; the commit sets it back to dirty_, so a
  // cancelled first edit withdraws it.
  setSave(true);
  editingGrid_ = gridIndex;
  const QString cellText = grid->item(r, kValueColumn) ? grid->item(r, kValueColumn)->text() : QString();
  if (isList) {
    // Filling the list and choosing the start entry must not look like a choice by the user.
    list_->blockSignals(true);
    list_->clear();
    const ListItems items = ListItemsAt ? ListItemsAt(gridIndex, r) : ListItems();
    for (const auto &item : items)
      list_->addItem(item.first, item.second);
    list_->setCurrentIndex(mainMod::ComboIndexOfText(cellText, list_));
    list_->blockSignals(false);
    placeOver(list_, gridIndex, r, true);
    list_->show();
    list_->raise();
    list_->setFocus(Qt::OtherFocusReason);
    // Set here as well as on FocusIn, because no focus event comes while the window is inactive.
    closed_ = false;
    // The space bar merely opens the list; other characters are passed on to it.
    if (code == 32)
      code = 0;
    if (code)
      typeInto(list_, code);
    return;
  }
  textKind_ = row.kind();
  bMask::SetMaxLength(text_, 0);
  text_->setText(QString());
  bMask::SetMaxLength(text_, qMax<int>(0, row.MaxLength));
  text_->setEchoMode(PasswordAt && PasswordAt(gridIndex, r) ? QLineEdit::Password : QLineEdit::Normal);
  text_->setText(cellText);
  text_->setCursorPosition(0);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  placeOver(text_, gridIndex, r, false);
  text_->show();
  text_->raise();
  text_->setFocus(Qt::OtherFocusReason);
  closed_ = false;
  // In a text row the space that opened the editor isn't typed into it; the other kinds hand it to
  // their key handling.
  if (textKind_ == CellEditKind::Text && code == 32)
    code = 0;
  if (code)
    typeInto(text_, code);
}

// Writes the text to the row and cell it was opened for, unless the edit is already closed. Text
// refused by Validate brings a beep, and row and cell keep their old value; the editor is hidden
// either way.
void CellEditor::commitText() {
  QTableWidget *grid = Grid(editingGrid_);
  if (!closed_ && grid && RowAt) {
    const int r = grids_[editingGrid_].editingRow;
    if (r >= 0 && r < grid->rowCount()) {
      QString t = text_->text().trimmed();
      text_->setText(t);
      const bool ok = Validate ? Validate(editingGrid_, r, t) : true;
      if (ok) {
        PropertyRow &row = RowAt(editingGrid_, r);
        // Integer rows store a number although the cell shows the text as typed; other kinds store
        // the trimmed text.
        if (textKind_ == CellEditKind::Integer)
          row.Value = bMask::TextToLong(t);
        else
          row.Value = t;
        if (QTableWidgetItem *item = grid->item(r, kValueColumn))
          item->setText(t);
        dirty_ = true;
        if (Committed)
          Committed(editingGrid_, r);
      } else {
        mainMod::Beep();
      }
    }
  }
  closed_ = true;
  text_->hide();
  setSave(dirty_);
}

// Like commitText but without Validate, and with Dependencies told before Committed, in the same
// order as toggle.
void CellEditor::commitList() {
  QTableWidget *grid = Grid(editingGrid_);
  if (!closed_ && grid && RowAt) {
    const int r = grids_[editingGrid_].editingRow;
    // With no entry selected the row stays as it was.
    if (r >= 0 && r < grid->rowCount() && list_->currentIndex() >= 0) {
      PropertyRow &row = RowAt(editingGrid_, r);
      // The entry's number goes into MaxLength and its text into Value: choosing an entry "Yes"
      // with data 1 stores 1 and "Yes". The number has to fit 16 bits.
      row.MaxLength = static_cast<qint16>(list_->currentData().toInt());
      row.Value = list_->currentText();
      if (QTableWidgetItem *item = grid->item(r, kValueColumn))
        item->setText(list_->currentText());
      if (Dependencies)
        Dependencies(editingGrid_, r);
      dirty_ = true;
      if (Committed)
        Committed(editingGrid_, r);
    }
  }
  list_->hide();
  closed_ = true;
  setSave(dirty_);
}

void CellEditor::CommitCellEdit() {
  if (list_->isVisible())
    commitList();
  else if (text_->isVisible())
    commitText();
  // An editor can hold the focus without being visible, for instance when its window is hidden. If
  // the first step has already committed it, closed_ keeps this call from writing again.
  QWidget *active = QApplication::focusWidget();
  if (active == text_)
    commitText();
  else if (active == list_)
    commitList();
}

// Takes the editors away when a grid gains focus or scrolls, since they would no longer lie over
// their cell. Without commit they are hidden with no call to CommitCellEdit.
void CellEditor::gridFocusOrScroll(int gridIndex, bool commit) {
  Q_UNUSED(gridIndex);
  if (commit)
    CommitCellEdit();
  text_->hide();
  list_->hide();
  closed_ = true;
}

// Matches a grid or its viewport, as both are watched; -1 means the object is neither.
int CellEditor::gridIndexOf(QObject *obj) const {
  for (int i = 0; i < static_cast<int>(grids_.size()); ++i)
    if (grids_[i].grid && (obj == grids_[i].grid || obj == grids_[i].grid->viewport()))
      return i;
  return -1;
}

// Does for the keyboard what a double click does: Button and Dialog rows call the owner, others
// start an edit.
void CellEditor::doubleClickHandling(int gridIndex) {
  QTableWidget *grid = Grid(gridIndex);
  const int r = grid ? grid->currentRow() : -1;
  if (r < 0)
    return;
  const RowEditType type = editType(gridIndex, r);
  if (type == RowEditType::Button || type == RowEditType::Dialog) {
    if (DoubleClick)
      DoubleClick(gridIndex, r);
  } else {
    StartCellEdit(0, gridIndex);
  }
}

// Returns true to swallow a key and false to leave it to the grid. Tab is left alone, and with the
// grid's tab navigation off it moves on to the next widget.
bool CellEditor::gridKey(int gridIndex, QKeyEvent *ke) {
  if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab)
    return false;
  QTableWidget *grid = Grid(gridIndex);
  const int r = grid->currentRow();
  if (r < 0)
    return true;
  const RowEditType type = editType(gridIndex, r);
  // Dialog rows are not included, so F2 or typing edits them in place and the owner's dialog comes
  // only by double click.
  const bool listOrButton = type == RowEditType::List || type == RowEditType::Button;
  if (ke->key() == Qt::Key_F2) {
    if (listOrButton)
      doubleClickHandling(gridIndex);
    else
      StartCellEdit(0, gridIndex);
    return true;
  }
  const int code = bMask::CharCodeOf(ke);
  // Keys that type nothing move through the grid, and Esc reaches the
  // window's Cancel: the grid's own handling, not an edit.
  if (code == 0 || code == 27)
    return false;
  // A list row opens without the typed character, because doubleClickHandling passes code 0.
  if (listOrButton)
    doubleClickHandling(gridIndex);
  else
    StartCellEdit(code, gridIndex);
  return true;
}

// Changing the current row commits the edit through rowChange. On the first or last row the cursor
// stays, and handing the focus to the grid commits instead.
void CellEditor::moveRow(int delta) {
  QTableWidget *grid = Grid(editingGrid_);
  if (!grid)
    return;
  const int r = grid->currentRow();
  const int target = r + delta;
  if (target >= 0 && target < grid->rowCount())
    grid->setCurrentCell(target, kValueColumn);
  grid->setFocus(Qt::OtherFocusReason);
}

// Handles a key in two stages, first as a key down and then as a typed character. True swallows
// the key; false lets the line edit act on it.
bool CellEditor::textBoxKey(QKeyEvent *ke) {
  const auto mods = ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab)
    return false;
  // Key down.
  if (ke->key() == Qt::Key_Insert && mods == Qt::ShiftModifier) {
    mainMod::Beep();
    return true;
  }
  if (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down) {
    moveRow(ke->key() == Qt::Key_Up ? -1 : 1);
    return true;
  }
  int vk = bMask::VirtualKeyOf(ke);
  if (vk && textKind_ == CellEditKind::Decimal)
    bMask::CurrencyKeyDown(text_, vk);
  else if (vk && textKind_ == CellEditKind::Integer)
    bMask::IntegerKeyDown(text_, vk);
  // A key-down helper that sets vk to 0 has dealt with the key, so nothing more is done with it.
  if (vk == 0 && bMask::VirtualKeyOf(ke) != 0)
    return true;
  // Key press.
  int code = bMask::CharCodeOf(ke);
  if (code == 0)
    return false;
  QTableWidget *grid = Grid(editingGrid_);
  if (code == 27) {
    // Must come before the focus moves: the focus change calls commitText, which would otherwise
    // store the text being cancelled.
    closed_ = true;
    const int r = editingGrid_ >= 0 ? grids_[editingGrid_].editingRow : -1;
    if (grid && r >= 0 && grid->item(r, kValueColumn))
      text_->setText(grid->item(r, kValueColumn)->text());
    if (grid)
      grid->setFocus(Qt::OtherFocusReason);
    text_->hide();
    return true;
  }
  if (code == 13) {
    if (grid)
      grid->setFocus(Qt::OtherFocusReason);
    if (text_->isVisible())
      commitText(); // when the window is not active no focus change follows
    return true;
  }
  if (code == 32 && !options_.allowSpace)
    return true;
  switch (textKind_) {
  case CellEditKind::Decimal:
    bMask::CurrencyKeyPress(text_, code);
    return true;
  case CellEditKind::Integer:
    bMask::IntegerKeyPress(text_, code);
    return true;
  case CellEditKind::DigitTemplate:
    // The template is cut to the row's length limit: 10 keeps "DD/MM/YYYY", 5 leaves "DD/MM".
    bMask::DateKeyPress(text_, code, kDateTemplate.left(bMask::MaxLength(text_)));
    return true;
  case CellEditKind::Time:
    bMask::PatternKeyPress(text_, code, kTimePattern, kTimeTemplate);
    return true;
  default:
    // Plain text is inserted by the line edit itself, so these keys are let through; only the
    // refused characters are swallowed.
    if (code == 8)
      return false;
    if (!options_.refusedChars.isEmpty() && options_.refusedChars.contains(QChar(static_cast<char16_t>(code))))
      return true;
    mainMod::ApplyOvertype(text_);
    return false;
  }
}

// Esc and Enter end the edit; other keys, Up and Down included, go to the combo box and change its
// selection instead of the grid row.
bool CellEditor::listBoxKey(QKeyEvent *ke) {
  QTableWidget *grid = Grid(editingGrid_);
  if (ke->key() == Qt::Key_Escape) {
    // As in the text box, closing first keeps the focus change from committing the cancelled
    // choice.
    closed_ = true;
    if (grid)
      grid->setFocus(Qt::OtherFocusReason);
    list_->hide();
    return true;
  }
  if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
    if (grid)
      grid->setFocus(Qt::OtherFocusReason);
    if (list_->isVisible())
      commitList();
    return true;
  }
  return false;
}

bool CellEditor::eventFilter(QObject *obj, QEvent *event) {
  switch (event->type()) {
  case QEvent::KeyPress: {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (obj == text_)
      return textBoxKey(ke);
    if (obj == list_)
      return listBoxKey(ke);
    const int g = gridIndexOf(obj);
    // Keys are taken from the grid only, not from its viewport, which is watched too.
    if (g >= 0 && obj == grids_[g].grid)
      return gridKey(g, ke);
    break;
  }
  case QEvent::FocusIn: {
    if (obj == text_ || obj == list_) {
      closed_ = false;
      break;
    }
    const int g = gridIndexOf(obj);
    if (g >= 0 && obj == grids_[g].grid)
      gridFocusOrScroll(g, true);
    break;
  }
  case QEvent::FocusOut: {
    const auto reason = static_cast<QFocusEvent *>(event)->reason();
    // Opening the drop-down list or switching to another window also takes the focus away, but the
    // edit goes on and must not be committed.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
      break;
    if (obj == text_ && text_->isVisible())
      commitText();
    else if (obj == list_ && list_->isVisible())
      commitList();
    break;
  }
  default:
    break;
  }
  return QObject::eventFilter(obj, event);
}
