// The table designer's grid: filling it, the in-place editors and what each
// committed edit does to its column row.

#include "fTBDes.h"

#include "DmoDatabase.h"
#include "DmoSchemaObjects.h"
#include "FlexEdit.h"
#include "SQLServer.h"
#include "Twips.h"
#include "WindowHost.h"
#include "bMask.h"
#include "bObjDmo2.h"
#include "cPUpMenu.h"
#include "fResult.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidget>

using mainMod::GetText;
using schema::cRow;

namespace {

// Characters no column name takes, and those no text cell takes.
const QString kTbdesNameRefused = QStringLiteral("!\"'()*+,-./=?");
const QString kTbdesAlwaysRefused = QStringLiteral("<@[]|");

QString tbdesNumber(qint64 value) { return bMask::FormatLong(value); }

// The name is matched without regard to case, and an unknown name gives a null pointer, so a
// caller must test the result before it reads a field of the type.
std::shared_ptr<SQLDMO::SystemDatatype> tbdesSystemType(const QString &name) {
  for (const auto &t : SQLDMO::systemDatatypes())
    if (t->Name().compare(name, Qt::CaseInsensitive) == 0)
      return t;
  return nullptr;
}

// Cells are made on first use without the editable flag, because a default QTableWidgetItem would
// let the grid open its own editor beside the in-place ones. The grid owns the item after setItem,
// and a later call for the same cell returns that same item.
QTableWidgetItem *tbdesItem(QTableWidget *grid, int r, int c) {
  QTableWidgetItem *item = grid->item(r, c);
  if (!item) {
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(r, c, item);
  }
  return item;
}

} // namespace

// ---------------------------------------------------------------------------
// Cells

QString fTBDes::typeText(const cRow &row) const {
  // The form "name (base)" must stay the same as the one typeItems builds. openList looks up the
  // cell's text in the list, and commitCbo compares the two to tell whether anything was chosen.
  return row.IsUDT ? row.UdtName + QStringLiteral(" (") + row.oType() + QLatin1Char(')') : row.oType();
}

QString fTBDes::identityText(const cRow &row) const {
  // The replication flag is tested first, so a row that has both flags shows text 252 and not the
  // plain identity text 251. A row with neither shows 253.
  return GetText(row.IdentityNotForReplica() ? 252 : row.oIdentity() ? 251 : 253);
}

QString fTBDes::defaultText(const cRow &row) const {
  // A bound default is shown by its name between "#-" and "-#", so DefaultName dbo.zero reads
  // "#-dbo.zero-#". commitCboDef relies on these marks to tell a bound default from a typed
  // expression.
  return row.DefaultName.isEmpty() ? row.oDefault : QStringLiteral("#-") + row.DefaultName + QStringLiteral("-#");
}

void fTBDes::setCheck(int r, int column, bool on) {
  FlexEdit::SetCellPicture(flex_, r, column, on ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
  flex_->viewport()->update();
}

// Grid row r always shows design_.rows[r], so the design row must exist before this is called. The
// whole row is redrawn from the design, which is why commitCbo uses it after a type change that
// touches several cells at once.
void fTBDes::writeRow(int r) {
  const cRow &row = design_.rows[r];
  const auto text = [this, r](int c, const QString &t) { tbdesItem(flex_, r, c)->setText(t); };
  text(ColName, row.oName);
  text(ColType, typeText(row));
  text(ColSize, tbdesNumber(row.oSize));
  text(ColDefault, defaultText(row));
  text(ColPrecision, QString::number(row.oPrecision));
  text(ColScale, QString::number(row.oScale));
  text(ColIdentity, identityText(row));
  text(ColSeed, tbdesNumber(row.oIDInit));
  text(ColIncrement, tbdesNumber(row.oIDInc));
  // Creates the cells that got no text above, such as the marker and the check columns. The lines
  // below use flex_->item() without a null test and depend on it.
  for (int c = 0; c < ColCount; ++c)
    tbdesItem(flex_, r, c);
  flex_->item(r, ColPkey)->setBackground(FlexEdit::InactiveBorderColor());
  flex_->item(r, ColMarker)->setBackground(FlexEdit::InactiveBorderColor());
  setCheck(r, ColPkey, row.oPkey);
  FlexEdit::SetCellPicture(flex_, r, ColType, FlexEdit::PicDownArrow, Qt::AlignRight | Qt::AlignTop);
  setCheck(r, ColNull, row.oNull);
  FlexEdit::SetCellPicture(flex_, r, ColDefault, FlexEdit::PicEllipsis, Qt::AlignRight | Qt::AlignBottom);
  setCheck(r, ColGuid, row.oGuid);
  FlexEdit::SetCellPicture(flex_, r, ColIdentity, FlexEdit::PicDownArrow, Qt::AlignRight | Qt::AlignTop);
  setCheck(r, ColComputed, row.IsComputed);
  for (int c : {int(ColSize), int(ColPrecision), int(ColScale), int(ColSeed), int(ColIncrement)})
    flex_->item(r, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (int c : {int(ColName), int(ColType), int(ColDefault), int(ColIdentity)})
    flex_->item(r, c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Rebuilds the grid from design_.rows and leaves one blank row below the last column. That extra
// row has no design row; moving onto it is what makes rowChange append a column. While filling_ is
// set, rowChange returns at once, so selection changes during the rebuild have no effect on the
// design.
void fTBDes::fillGrid() {
  filling_ = true;
  flex_->setUpdatesEnabled(false);
  tFlex_->hide();
  cbo_->hide();
  cboDef_->hide();
  flex_->clear();
  flex_->setRowCount(0);
  flex_->setColumnCount(ColCount);
  // The marker column has a blank header, and ids 225 to 237 give 13 more, which makes 14 captions
  // for the 14 widths below. A new column needs an entry in both, in the order of the Col
  // constants.
  QStringList headers{QString()};
  for (int id = 225; id <= 237; ++id)
    headers << GetText(id);
  flex_->setHorizontalHeaderLabels(headers);
  // The widths are in twips and become pixels through Twips::ToPixels, so they are not to be
  // compared with the header width before that conversion.
  const int widths[ColCount] = {300, 400, 2000, 1200, 600, 400, 1300, 900, 700, 900, 1900, 1000, 1000, 1200};
  const QFontMetrics fm(flex_->horizontalHeader()->font());
  for (int c = 0; c < ColCount; ++c) {
    // A header is never cut: the column is widened to its text.
    const int header = c == ColMarker ? 0 : fm.horizontalAdvance(headers[c]) + 12;
    flex_->setColumnWidth(c, std::max(Twips::ToPixels(widths[c]), header));
  }
  flex_->horizontalHeaderItem(ColName)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  flex_->horizontalHeaderItem(ColDefault)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (design_.rows.isEmpty()) {
    flex_->insertRow(0);
    makeNewColumnRow(0, -1);
  } else {
    flex_->setRowCount(int(design_.rows.size()));
    for (int r = 0; r < design_.rows.size(); ++r)
      writeRow(r);
  }
  const int empty = flex_->rowCount();
  flex_->insertRow(empty);
  for (int c = 0; c < ColCount; ++c)
    tbdesItem(flex_, empty, c);
  flex_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  flex_->setUpdatesEnabled(true);
  layoutControls();
  // With no current row on record, the selectCell below is taken as a real row change and sets the
  // marker on row 0. filling_ has to be cleared before that call, or rowChange would ignore it.
  curRow_ = -1;
  editRow_ = -1;
  editCol_ = -1;
  filling_ = false;
  selectCell(0, ColName);
}

// A fresh column row in grid row r, added to the rows at the end (insertAt
// -1) or before row insertAt.
void fTBDes::makeNewColumnRow(int r, int insertAt) {
  // When addRow refuses, the design has not grown and grid row r stays undrawn. insertField finds
  // this out by comparing columnRows() before and after the call.
  if (!addRow(QString(), insertAt))
    return;
  writeRow(r);
  FlexEdit::SetCellPicture(flex_, r, ColMarker, FlexEdit::PicRowMarker);
}

bool fTBDes::addRow(const QString &name, int insertAt) {
  // The comparison covers blank names too, so a second unnamed row is refused just like a repeated
  // name. That is why appendColumnRow checks for an unnamed last row first, and so avoids the
  // error box.
  for (const cRow &other : design_.rows)
    if (other.oName.toUpper() == name.toUpper()) {
      columnError(name, 457, GetText(249));
      return false;
    }
  cRow row;
  row.oName = name;
  row.oStatus = insertAt < 0 ? schema::kAppended : schema::kInserted;
  if (insertAt < 0 || insertAt >= design_.rows.size())
    design_.rows.append(row);
  else
    design_.rows.insert(insertAt, row);
  return true;
}

void fTBDes::columnError(const QString &name, qint32 number, const QString &description) {
  mainMod::NormalCursor();
  QMessageBox::information(this, mainMod::ExeBaseName(),
                           GetText(248) + QStringLiteral(" [") + name + QStringLiteral("]\n") + GetText(1986) +
                               QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description);
}

// ---------------------------------------------------------------------------
// Rows

void fTBDes::moveMarker(int from, int to) {
  // The marker is both a picture and a flag in RowDataRole, and rowChange trusts only the flag. A
  // row drawn by makeNewColumnRow has the picture alone, so it still goes through a full row
  // change. Passing -1 as the target clears the old marker and leaves no current row.
  if (from >= 0 && from < flex_->rowCount()) {
    FlexEdit::SetCellPicture(flex_, from, ColMarker, 0);
    tbdesItem(flex_, from, ColMarker)->setData(FlexEdit::RowDataRole, 0);
  }
  if (to >= 0 && to < flex_->rowCount()) {
    FlexEdit::SetCellPicture(flex_, to, ColMarker, FlexEdit::PicRowMarker);
    tbdesItem(flex_, to, ColMarker)->setData(FlexEdit::RowDataRole, 1);
  }
  curRow_ = to;
  flex_->viewport()->update();
}

void fTBDes::selectCell(int row, int column) {
  // setCurrentCell does nothing when the cell is already current, so no change would be reported.
  // Calling rowChange directly still gets the marker placed, for example after fillGrid or dropRow
  // has reset curRow_.
  if (flex_->currentRow() == row && flex_->currentColumn() == column)
    rowChange(row, column);
  else
    flex_->setCurrentCell(row, column);
}

void fTBDes::rowChange(int row, int column) {
  if (filling_ || inRowChange_ || row < 0)
    return;
  // The steps below move the current cell and remove grid rows, which can lead back into this
  // method. The flag turns such nested calls away until the marker and curRow_ agree again.
  inRowChange_ = true;
  // The open editor is stored before any row is added or removed, since editRow_ is a plain index
  // and would point to another column afterwards. It also lets a name just typed count when the
  // row left behind is checked for being unnamed.
  CommitPending();
  const QTableWidgetItem *marker = flex_->item(row, ColMarker);
  if (row != curRow_ || !marker || marker->data(FlexEdit::RowDataRole).toInt() != 1) {
    int target = row;
    // The last grid row is the blank one. With 3 columns the grid has 4 rows, and choosing row 3
    // appends a fourth column there with a new blank row 4 below, so the target stays 3. If
    // nothing was appended, the target falls back to the last existing column.
    if (target == flex_->rowCount() - 1) {
      appendColumnRow();
      target = columnRows() - 1;
    }
    // A new row left without a name is given up.
    if (curRow_ >= 0 && curRow_ != target && curRow_ < columnRows() && columnRows() > 1) {
      const cRow &prev = design_.rows[curRow_];
      if (prev.oStatus >= schema::kAppended && prev.oName.trimmed().isEmpty()) {
        // The design row and the grid row go together to keep the indexes equal. If unnamed row 1
        // is given up on the way to row 3, the rows below move up and the target becomes 2.
        // curRow_ is then cleared, because its index now belongs to a different column.
        design_.rows.removeAt(curRow_);
        flex_->removeRow(curRow_);
        if (target > curRow_)
          --target;
        curRow_ = -1;
      }
    }
    moveMarker(curRow_, target);
    if (flex_->currentRow() != target)
      flex_->setCurrentCell(target, column < 0 ? ColName : column);
  }
  inRowChange_ = false;
}

void fTBDes::appendColumnRow() {
  if (columnRows() >= kMaxColumns) {
    mainMod::NormalCursor();
    QMessageBox::information(this, mainMod::ExeBaseName(),
                             GetText(242) + QLatin1Char(' ') + QString::number(columnRows()) + GetText(243) + name_);
    return;
  }
  const int last = columnRows() - 1;
  // An unnamed last row is used again instead of adding another. rowChange then takes that row as
  // its target, so clicking the blank row repeatedly does not pile up new columns.
  if (last >= 0 && design_.rows[last].oName.trimmed().isEmpty())
    return;
  const int g = flex_->rowCount() - 1;
  // The old blank row turns into the new column, and a fresh blank row is added under it. This
  // keeps the grid one row longer than the design.
  makeNewColumnRow(g, -1);
  const int empty = flex_->rowCount();
  flex_->insertRow(empty);
  for (int c = 0; c < ColCount; ++c)
    tbdesItem(flex_, empty, c);
  // The marker the new row was drawn with moves with the row change.
  FlexEdit::SetCellPicture(flex_, g, ColMarker, 0);
}

void fTBDes::dropRow() {
  const int r = flex_->currentRow();
  if (!editable_ || r < 0 || r >= columnRows())
    return;
  // A name still in the editor is stored first, so the question below shows the current name, and
  // a row whose name was just typed is not dropped without asking.
  CommitPending();
  const cRow row = design_.rows[r];
  if (!row.oName.trimmed().isEmpty() &&
      QMessageBox::question(this, mainMod::ExeBaseName(), GetText(17) + QLatin1Char('\n') + row.oName,
                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
    return;
  // Only a column that was loaded needs a trace of its removal. Its row leaves design_.rows, so
  // the drop is recorded in design_.loaded through Point2, which counts from 1: a Point2 of 3
  // marks loaded[2]. An appended or inserted row simply disappears.
  if (row.oStatus < schema::kAppended && row.Point2 >= 1 && row.Point2 <= design_.loaded.size()) {
    design_.loaded[row.Point2 - 1].oStatus = schema::kDropped;
    setDirty();
  }
  design_.rows.removeAt(r);
  inRowChange_ = true;
  if (design_.rows.isEmpty()) {
    // The table keeps one column row: a fresh one.
    flex_->removeRow(r);
    flex_->insertRow(0);
    makeNewColumnRow(0, -1);
  } else {
    flex_->removeRow(r);
  }
  inRowChange_ = false;
  curRow_ = -1;
  const int next = std::min(r, columnRows() - 1);
  // Clears the picture and the flag on every row, including the picture a fresh row was drawn
  // with, so that the selectCell below leaves exactly one marker.
  for (int g = 0; g < flex_->rowCount(); ++g)
    moveMarker(g, -1);
  selectCell(next, ColName);
}

void fTBDes::insertField() {
  const int r = curRow_;
  if (r < 0 || r >= columnRows() || columnRows() >= kMaxColumns)
    return;
  inRowChange_ = true;
  moveMarker(r, -1);
  flex_->insertRow(r);
  // makeNewColumnRow returns nothing, so the count tells whether the row was added. If an unnamed
  // row already exists the new one is refused, and the grid row inserted above has to go again to
  // keep grid and design in step.
  const int before = columnRows();
  makeNewColumnRow(r, r);
  if (columnRows() == before)
    flex_->removeRow(r);
  inRowChange_ = false;
  curRow_ = -1;
  for (int g = 0; g < flex_->rowCount(); ++g)
    moveMarker(g, -1);
  selectCell(r, ColName);
}

void fTBDes::popupMenu(const QPoint &global) {
  // Storing the open edit first lets the checks below see the current name. The menu works on
  // curRow_, which is why the right-click handler selects the cell before it calls this.
  CommitPending();
  if (!editable_) {
    mainMod::ShowInfo(this, GetText(452));
    return;
  }
  const int r = curRow_;
  if (columnRows() == 0 || r < 0 || r >= columnRows() || design_.rows[r].oName.trimmed().isEmpty())
    return;
  cPUpMenu menu;
  menu.Add(GetText(255), 1, false, columnRows() >= kMaxColumns);
  menu.Add(QString(), 2, true);
  menu.Add(GetText(8), 3);
  if (design_.rows[r].IsComputed) {
    menu.Add(QString(), 4, true);
    menu.Add(GetText(16) + QLatin1Char(' ') + GetText(237), 5);
  }
  // Popup returns the id given to Add. Ids 2 and 4 belong to the separators and so have no case
  // here, and closing the menu without a choice falls to the default.
  switch (menu.Popup(this, global.x(), global.y())) {
  case 1:
    insertField();
    break;
  case 3:
    flex_->setFocus(Qt::OtherFocusReason);
    dropRow();
    break;
  case 5:
    editComputedText();
    break;
  default:
    break;
  }
}

void fTBDes::editComputedText() {
  const int r = curRow_;
  if (r < 0 || r >= columnRows())
    return;
  fResult w(this);
  w.Action(fResult::TextEdit);
  w.SetText(design_.rows[r].ComputedText());
  w.setWindowTitle(GetText(94) + QStringLiteral(" ['") + design_.rows[r].oName + QStringLiteral("']"));
  w.setHelpContextID(200);
  w.exec();
  if (!w.Confirm())
    return;
  // One line: the server keeps the expression as typed, line breaks and all.
  QStringList parts;
  // Each line is trimmed and blank ones are dropped before they are joined with single spaces.
  // Text such as "price *", an empty line and " qty" becomes "price * qty".
  for (QString line : w.Text().trimmed().split(QLatin1Char('\n'))) {
    line.replace(line.indexOf(QLatin1Char('\r')), line.contains(QLatin1Char('\r')) ? 1 : 0, QStringLiteral(" "));
    line = line.trimmed();
    if (!line.isEmpty())
      parts << line;
  }
  cRow &row = design_.rows[r];
  row.setComputedText(parts.join(QLatin1Char(' ')).trimmed());
  markModified(row);
  // A computed column carries no default of its own, so an expression clears oDefault and redraws
  // the cell. toggleCheck does the same when the computed check is set.
  if (!row.ComputedText().isEmpty()) {
    row.oDefault.clear();
    tbdesItem(flex_, r, ColDefault)->setText(defaultText(row));
  }
  setDirty();
  setCheck(r, ColComputed, row.IsComputed);
}

// ---------------------------------------------------------------------------
// Starting an edit

bool fTBDes::otherRowHas(int r, bool guid) const {
  // Row r itself is left out, so a column that already holds the row GUID or identity can still be
  // changed or switched off while no second column can take it.
  for (int i = 0; i < design_.rows.size(); ++i) {
    if (i == r)
      continue;
    const cRow &o = design_.rows[i];
    if (guid ? o.oGuid : o.isIdentity())
      return true;
  }
  return false;
}

// Code 0 means the edit was asked for without a character, as with F2; any other code is the key
// that started it and is passed on to the editor. Cells that do not apply to the row's type open
// nothing, and the key and marker columns have no editor here.
void fTBDes::startEdit(int code) {
  integerEdit_ = false;
  nameCell_ = false;
  if (!editable_ || Saving())
    return;
  const int r = flex_->currentRow();
  const int c = flex_->currentColumn();
  if (r < 0 || r >= columnRows())
    return;
  editRow_ = r;
  editCol_ = c;
  const cRow &row = design_.rows[r];
  switch (c) {
  case ColName:
    nameCell_ = true;
    openText(r, c, 256, false, code);
    break;
  case ColType:
    if (!row.IsComputed) {
      QList<int> data;
      const QStringList items = typeItems(data);
      openList(cbo_, items, data, r, c, code);
    }
    break;
  case ColSize:
    if (row.isOSizeble() && !row.IsUDT)
      openText(r, c, 5, true, code);
    break;
  case ColNull:
  case ColComputed:
    toggleCheck(r, c, code);
    break;
  case ColDefault:
    if (!row.IsUDT && !row.IsComputed)
      openList(cboDef_, defaultItems(flex_->item(r, c)->text()), {}, r, c, code);
    break;
  case ColPrecision:
  case ColScale:
    if (row.isODecimal() && !row.IsUDT)
      openText(r, c, 2, true, code);
    break;
  case ColGuid:
    if (row.CanBeRowGuid())
      toggleCheck(r, c, code);
    else
      mainMod::Beep();
    break;
  case ColIdentity:
    if (!row.CanBeInt())
      mainMod::Beep();
    else if (!otherRowHas(r, false))
      openList(cbo_, {GetText(253), GetText(251), GetText(252)}, {}, r, c, code);
    break;
  case ColSeed:
  case ColIncrement:
    if (row.isIdentity())
      openText(r, c, 13, true, code);
    break;
  default:
    break;
  }
}

void fTBDes::toggleCheck(int r, int column, int code) {
  // Only a plain start or the space bar flips a check. Other characters typed on a check cell are
  // dropped, so typing over the grid cannot change it by accident.
  if (code != 0 && code != ' ')
    return;
  cRow &row = design_.rows[r];
  bool shown = false;
  if (column == ColNull) {
    row.oNull = !row.oNull;
    shown = row.oNull;
  } else if (column == ColGuid) {
    if (!otherRowHas(r, true))
      row.oGuid = !row.oGuid;
    shown = row.oGuid;
  } else {
    row.IsComputed = !row.IsComputed;
    shown = row.IsComputed;
    if (row.IsComputed) {
      row.oDefault.clear();
      tbdesItem(flex_, r, ColDefault)->setText(defaultText(row));
    }
  }
  setCheck(r, column, shown);
  setDirty();
  if (row.oStatus == schema::kUnchanged)
    row.oStatus = schema::kModified;
}

void fTBDes::placeOver(QWidget *editor, int r, int column) {
  const QRect cell = flex_->visualRect(flex_->model()->index(r, column));
  // The text editor fits the cell exactly. A combo box may be taller than the row, as it needs at
  // least its own hint height to show its text.
  const int h = editor == tFlex_ ? cell.height() : std::max(cell.height(), editor->sizeHint().height());
  editor->setGeometry(cell.x(), cell.y(), cell.width(), h);
  editor->show();
  editor->raise();
  editor->setFocus(Qt::OtherFocusReason);
}

void fTBDes::typeInto(QWidget *editor, int code) {
  // The key that opened the editor is replayed as a key press, so it passes the same filter as
  // later typing and refused characters stay refused. Qt key codes for letters are those of the
  // capitals: 'a' (97) becomes Key_A (65), while '5' (53) is its own key code. The text keeps the
  // typed case.
  const QString text(QChar(static_cast<char16_t>(code)));
  int key = 0;
  if (code == 8)
    key = Qt::Key_Backspace;
  else if (code >= 'a' && code <= 'z')
    key = Qt::Key_A + (code - 'a');
  else if (code >= 32 && code < 127)
    key = code;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(editor, &press);
}

void fTBDes::openText(int r, int column, int maxLength, bool integer, int code) {
  integerEdit_ = integer;
  tFlex_->setMaxLength(32767);
  tFlex_->clear();
  bMask::SetMaxLength(tFlex_, maxLength);
  tFlex_->setText(flex_->item(r, column)->text());
  tFlex_->setCursorPosition(0);
  placeOver(tFlex_, r, column);
  // While skip_ is true a commit only hides the editor and stores nothing. It is cleared once the
  // editor is in place, so that the next commit counts.
  skip_ = false;
  if (code)
    typeInto(tFlex_, code);
}

void fTBDes::openList(QComboBox *box, const QStringList &items, const QList<int> &data, int r, int column,
                      int code) {
  // Signals are blocked because clearing and filling the box changes its current index several
  // times, and none of those changes is a choice by the user.
  box->blockSignals(true);
  box->clear();
  for (int i = 0; i < items.size(); ++i)
    box->addItem(items[i], i < data.size() ? data[i] : 0);
  box->setCurrentIndex(mainMod::ComboIndexOfText(flex_->item(r, column)->text(), box));
  if (box->isEditable())
    box->setEditText(flex_->item(r, column)->text());
  box->blockSignals(false);
  placeOver(box, r, column);
  skip_ = false;
  if (code)
    typeInto(box->isEditable() ? static_cast<QWidget *>(box->lineEdit()) : box, code);
}

QStringList fTBDes::typeItems(QList<int> &data) const {
  QStringList items;
  for (const auto &t : SQLDMO::systemDatatypes()) {
    items << t->Name();
    data << 0;
  }
  for (const auto &u : design_.userTypes) {
    items << u.name + QStringLiteral(" (") + u.baseType + QLatin1Char(')');
    // The data value -1 marks a user type and 0 a system type. commitCbo reads it to pick its
    // branch, so the text alone never decides.
    data << -1;
  }
  return items;
}

QStringList fTBDes::defaultItems(const QString &current) const {
  QStringList items;
  // The cell's present default goes first, so it can be chosen again even when there is no server
  // or reading the defaults fails. The contains test below keeps it from being listed twice.
  if (!current.isEmpty())
    items << current;
  const auto server = host::current()->server();
  if (!server)
    return items;
  mainMod::WaitCursor busy;
  try {
    auto db = server->Databases().Item(dbName_);
    db->Defaults().Refresh(true);
    for (const auto &d : db->Defaults()) {
      const QString entry =
          QStringLiteral("#-") + bObjDmo2::QuoteName(d->Owner() + QLatin1Char('.') + d->Name()).text() +
          QStringLiteral("-#");
      if (!items.contains(entry))
        items << entry;
    }
  } catch (const SQLDMO::Error &) {
    // the list offers what it has
  }
  return items;
}

// ---------------------------------------------------------------------------
// Committing

void fTBDes::markModified(cRow &row) {
  // Appended and inserted rows keep their status, because a column the table does not have yet has
  // to be added and not altered.
  if (row.oStatus < schema::kAppended)
    row.oStatus = schema::kModified;
}

void fTBDes::setDirty() {
  dirty_ = true;
  if (editable_) {
    Button(QStringLiteral("Save"))->setEnabled(true);
    Button(QStringLiteral("Script"))->setEnabled(true);
  }
}

// One editor is open at a time, and each commit method hides its own, so a single call leaves none
// open. With no editor visible this does nothing and may be called freely.
void fTBDes::CommitPending() {
  if (cbo_->isVisible())
    commitCbo();
  else if (cboDef_->isVisible())
    commitCboDef();
  else if (tFlex_->isVisible())
    commitText();
}

void fTBDes::commitText() {
  if (!tFlex_->isVisible())
    return;
  if (skip_ || editRow_ < 0 || editRow_ >= columnRows()) {
    skip_ = true;
    tFlex_->hide();
    return;
  }
  // Set before the editor is hidden, since hiding it takes the focus away and can call this method
  // again. The second call then stops at the check above and does not store the value twice.
  skip_ = true;
  const QString text = tFlex_->text().trimmed();
  tFlex_->setText(text);
  const int r = editRow_;
  cRow &row = design_.rows[r];
  bool ok = false, beep = true;
  QString shown = text;
  enum { None, Clash, Precision } message = None;
  const qint32 n = bMask::TextToLong(text);
  switch (editCol_) {
  case ColName:
    if (text.isEmpty())
      break;
    for (int i = 0; i < design_.rows.size(); ++i)
      if (i != r && design_.rows[i].oName.toUpper() == text.toUpper()) {
        message = Clash;
        beep = false;
        break;
      }
    if (message == Clash)
      break;
    if (text != row.oName)
      markModified(row);
    row.oName = text;
    ok = true;
    break;
  case ColSize:
    // An empty text or a zero is not a size: the row keeps the old one, and the beep below tells
    // the user.
    if (n == 0)
      break;
    row.oSize = n;
    markModified(row);
    shown = tbdesNumber(n);
    ok = true;
    break;
  case ColPrecision:
    if (!row.isODecimal()) {
      row.oPrecision = 0;
      break;
    }
    // The precision runs from 1 to 28, so 0 and 29 are refused with a beep and a message. The
    // scale below takes 0 to 28 and refuses other values silently; in both cases the cell keeps
    // its old text.
    if (n < 1 || n > 28) {
      message = Precision;
      break;
    }
    if (n != row.oPrecision)
      markModified(row);
    row.oPrecision = qint16(n);
    shown = QString::number(n);
    ok = true;
    break;
  case ColScale:
    if (!row.isODecimal()) {
      row.oScale = 0;
      break;
    }
    if (n >= 29 || n < 0) {
      beep = false;
      break;
    }
    if (n != row.oScale)
      markModified(row);
    row.oScale = qint16(n);
    shown = QString::number(n);
    ok = true;
    break;
  case ColSeed:
    // Seed and increment take any number, zero included, and set the dirty flag but leave oStatus
    // alone, unlike the cases above.
    row.oIDInit = n;
    shown = tbdesNumber(n);
    ok = true;
    break;
  case ColIncrement:
    row.oIDInc = n;
    shown = tbdesNumber(n);
    ok = true;
    break;
  default:
    break;
  }
  tFlex_->hide();
  if (ok) {
    tbdesItem(flex_, r, editCol_)->setText(shown);
    setDirty();
  } else if (beep) {
    mainMod::Beep();
  }
  // The messages come last, when the editor is hidden and the cell is settled, because a message
  // box runs its own event loop and moves the focus.
  if (message == Clash)
    columnError(text, 457, GetText(249));
  else if (message == Precision)
    mainMod::ShowInfo(this, GetText(245));
}

void fTBDes::commitCbo() {
  if (!cbo_->isVisible())
    return;
  const int index = cbo_->currentIndex();
  const int r = editRow_;
  if (skip_ || index < 0 || r < 0 || r >= columnRows() ||
      cbo_->currentText().compare(flex_->item(r, editCol_)->text(), Qt::CaseInsensitive) == 0) {
    // Nothing chosen, or the value the cell had.
    skip_ = true;
    cbo_->hide();
    return;
  }
  skip_ = true;
  const QString text = cbo_->currentText();
  cRow &row = design_.rows[r];
  if (editCol_ == ColType) {
    const bool udt = cbo_->itemData(index).toInt() == -1;
    // Both values are read before setType changes the row, as the size rule below needs to know
    // what the column was.
    const bool wasString = row.IsString();
    const qint32 previousSize = row.oSize;
    row.IsUDT = udt;
    row.oScale = 0;
    row.oPrecision = 0;
    if (udt) {
      // The list entry has the form "name (base)", so "phone (varchar)" is cut at the bracket to
      // "phone" and then looked up among the user types.
      row.UdtName = text.left(text.indexOf(QLatin1Char('('))).trimmed();
      for (const auto &u : design_.userTypes) {
        if (u.name.compare(row.UdtName, Qt::CaseInsensitive) != 0)
          continue;
        row.setType(u.baseType);
        row.oNull = u.nullable;
        row.oDefault.clear();
        const auto base = tbdesSystemType(u.baseType);
        if (base && base->IsNumeric) {
          row.oPrecision = qint16(u.precision);
          row.oScale = qint16(u.scale);
        }
        row.oSize = u.length;
        break;
      }
    } else {
      row.UdtName.clear();
      row.setType(text);
      row.setIdentity(false);
      row.setIdentityNotForReplica(false);
      row.oIDInc = 0;
      row.oIDInit = 0;
      if (const auto sys = tbdesSystemType(text)) {
        if (sys->IsNumeric) {
          row.oPrecision = 18;
          row.oScale = 0;
        }
        // The length survives only a change between string types, and only if it fits. With a
        // MaximumChar of 4000, a length of 30 is kept, while 6000 becomes 10. A column that was
        // not a string also starts at 10.
        if (sys->AllowLength)
          row.oSize = wasString && previousSize <= sys->MaximumChar ? previousSize : 10;
        else
          row.oSize = sys->MaximumLength;
      }
    }
    if (row.oStatus <= schema::kModified)
      row.oStatus = schema::kModified;
    setDirty();
    // A commit can run inside rowChange, which has already set this flag. Restoring the earlier
    // value instead of clearing it keeps that outer guard in force.
    const bool was = inRowChange_;
    inRowChange_ = true;
    writeRow(r);
    inRowChange_ = was;
  } else if (editCol_ == ColIdentity) {
    row.setIdentity(false);
    row.setIdentityNotForReplica(false);
    // The index follows the order in which startEdit fills the list: 0 is no identity, 1 identity,
    // 2 the replication variant. Both flags are cleared first, so index 0 needs no branch of its
    // own.
    if (index == 1)
      row.setIdentity(true);
    else if (index == 2)
      row.setIdentityNotForReplica(true);
    if (row.oStatus <= schema::kModified)
      row.oStatus = schema::kModified;
    setDirty();
    tbdesItem(flex_, r, editCol_)->setText(text);
  }
  cbo_->hide();
}

void fTBDes::commitCboDef() {
  if (!cboDef_->isVisible())
    return;
  const int r = editRow_;
  if (skip_ || r < 0 || r >= columnRows()) {
    skip_ = true;
    cboDef_->hide();
    return;
  }
  skip_ = true;
  const QString text = cboDef_->currentText();
  cRow &row = design_.rows[r];
  QString value = text, bound;
  // A bound default must be an entry of the list as well as carry the marks; marked text that was
  // merely typed is kept as an expression. The length test rules out "#-#", which starts and ends
  // with the marks only because they overlap.
  if (cboDef_->findText(text, Qt::MatchExactly) >= 0 && text.startsWith(QLatin1String("#-")) &&
      text.endsWith(QLatin1String("-#")) && text.size() >= 4) {
    bound = text;
    bound.remove(QStringLiteral("#-")).remove(QStringLiteral("-#"));
    value.clear();
  }
  cboDef_->hide();
  // Both parts are compared, since switching between an expression and a bound default changes the
  // two together. An unchanged default leaves the row and the dirty flag untouched.
  if (value == row.oDefault && bound == row.DefaultName)
    return; // the default it had
  row.oDefault = value;
  row.DefaultName = bound;
  markModified(row);
  if (text.isEmpty() && !design_.isNew && row.oStatus < schema::kAppended) {
    // A column that loses its default takes nulls.
    row.oNull = true;
    setCheck(r, ColNull, true);
  }
  setDirty();
  tbdesItem(flex_, r, ColDefault)->setText(text);
}

// ---------------------------------------------------------------------------
// Keys and mouse

bool fTBDes::gridKey(QKeyEvent *ke) {
  const auto mods = ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  switch (ke->key()) {
  case Qt::Key_Delete:
    dropRow();
    return true;
  case Qt::Key_F2:
    startEdit(0);
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Escape:
    return true;
  default:
    break;
  }
  if (mods)
    return false;
  const int code = bMask::CharCodeOf(ke);
  // Tab, code 9, is left to the grid for moving between cells, as are keys without a character,
  // such as the arrows.
  if (code == 0 || code == 9)
    return false;
  startEdit(code);
  return true;
}

bool fTBDes::textKey(QKeyEvent *ke) {
  const auto mods = ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (ke->key() == Qt::Key_Insert && mods == Qt::ShiftModifier) {
    mainMod::Beep();
    return true;
  }
  if (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down) {
    const int r = editRow_;
    // The target stays within the columns: with 5 of them, Down on row 4 remains on row 4. The
    // blank row is never reached this way, so the arrow keys do not append a column.
    const int to = ke->key() == Qt::Key_Up ? std::max(0, r - 1) : std::min(columnRows() - 1, r + 1);
    commitText();
    flex_->setFocus(Qt::OtherFocusReason);
    selectCell(to, editCol_);
    return true;
  }
  int vk = bMask::VirtualKeyOf(ke);
  if (vk && integerEdit_) {
    bMask::IntegerKeyDown(tFlex_, vk);
    if (vk == 0)
      return true;
  }
  const int code = bMask::CharCodeOf(ke);
  if (code == 0)
    return false;
  if (code == 27) {
    // skip_ is set before the editor is hidden, so the loss of focus that follows cannot store the
    // abandoned text.
    skip_ = true;
    if (editRow_ >= 0 && editRow_ < flex_->rowCount())
      tFlex_->setText(flex_->item(editRow_, editCol_)->text());
    tFlex_->hide();
    flex_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  if (code == 13) {
    commitText();
    flex_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  if (code == 9)
    return false;
  if (kTbdesAlwaysRefused.contains(QChar(static_cast<char16_t>(code))))
    return true;
  if (integerEdit_) {
    int k = code;
    bMask::IntegerKeyPress(tFlex_, k);
    return true;
  }
  if (code == 8)
    return false;
  if (code == ' ' && !nameCell_)
    return true;
  if (nameCell_ && kTbdesNameRefused.contains(QChar(static_cast<char16_t>(code))))
    return true;
  mainMod::ApplyOvertype(tFlex_);
  return false;
}

bool fTBDes::listKey(QComboBox *box, QKeyEvent *ke) {
  const auto commit = [this, box] { box == cbo_ ? commitCbo() : commitCboDef(); };
  switch (ke->key()) {
  case Qt::Key_Escape:
    skip_ = true;
    box->hide();
    flex_->setFocus(Qt::OtherFocusReason);
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    commit();
    flex_->setFocus(Qt::OtherFocusReason);
    return true;
  case Qt::Key_Left:
  case Qt::Key_Right: {
    if (ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
      return false;
    const bool left = ke->key() == Qt::Key_Left;
    // In the editable box the arrows first move the caret. Only Left at the start of the text, or
    // Right at its end, commits and goes to the neighbouring cell.
    if (box == cboDef_) {
      const QLineEdit *edit = cboDef_->lineEdit();
      if (left ? edit->cursorPosition() != 0 : edit->cursorPosition() != edit->text().size())
        return false;
    }
    const int column = editCol_ + (left ? -1 : 1);
    const int r = editRow_;
    commit();
    flex_->setFocus(Qt::OtherFocusReason);
    if (column > ColMarker && column < ColCount)
      selectCell(r, column);
    return true;
  }
  default:
    return false;
  }
}

bool fTBDes::eventFilter(QObject *obj, QEvent *event) {
  QWidget *defEdit = cboDef_ ? cboDef_->lineEdit() : nullptr;
  switch (event->type()) {
  case QEvent::KeyPress: {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (obj == flex_)
      return gridKey(ke);
    if (obj == tFlex_)
      return textKey(ke);
    if (obj == cbo_)
      return listKey(cbo_, ke);
    if (obj == cboDef_ || obj == defEdit)
      return listKey(cboDef_, ke);
    break;
  }
  case QEvent::FocusIn:
    if (obj == flex_) {
      CommitPending();
      skip_ = true;
    } else if (obj == tFlex_ || obj == cbo_ || obj == cboDef_ || obj == defEdit) {
      skip_ = false;
    }
    break;
  case QEvent::FocusOut: {
    const auto reason = static_cast<QFocusEvent *>(event)->reason();
    // Opening a combo box's list or switching to another window also takes the focus, but the edit
    // is not finished then, so the editor stays open.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
      break;
    if (obj == tFlex_)
      commitText();
    else if (obj == cbo_)
      commitCbo();
    else if ((obj == cboDef_ || obj == defEdit) && !cboDef_->hasFocus() && !(defEdit && defEdit->hasFocus()))
      commitCboDef();
    break;
  }
  case QEvent::MouseButtonPress:
    if (obj == flex_->viewport()) {
      auto *me = static_cast<QMouseEvent *>(event);
      if (me->button() == Qt::RightButton) {
        const QModelIndex at = flex_->indexAt(me->position().toPoint());
        // The blank row is left out because selecting it would append a column, which a right
        // click should not do. The menu then works on the row that was current before.
        if (at.isValid() && at.row() < columnRows() && at.column() > ColMarker)
          selectCell(at.row(), at.column());
        popupMenu(me->globalPosition().toPoint());
        return true;
      }
    }
    break;
  default:
    break;
  }
  return QWidget::eventFilter(obj, event);
}
