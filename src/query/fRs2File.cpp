/*
 * Lets the user set export options in a two-column grid and writes a recordset to a file from
 * them. The strings in values_ are the real state: edits, double clicks and keys change them, and
 * fillGrid then redraws the cells from them. Names and recordset must be handed over before the
 * window is shown and Export is called. Export commits an open cell edit, checks that there is
 * something to do, and passes control to the text or the XML writer. While it runs, busy_ blocks
 * closing and a second export.
 */
#include "fRs2File.h"

#include "INIbas.h"
#include "ToolButtons.h"
#include "cFileVer.h"
#include "cOpen.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

// What one grid row shows: the text numbers of its caption and of its status line hint, and
// whether its value is a tick box instead of text.
struct OptionSpec {
  int caption;
  int description;
  bool check;
};
// Indexed by the Row enum, so the order here must match it. Entry 0 only fills the place of the
// heading row.
const OptionSpec kOptions[10] = {
    {0, 0, false},       {2733, 2734, false}, {2735, 2736, false}, {2737, 2738, false}, {2739, 2740, false},
    {2741, 2742, false}, {2743, 2743, true},  {2744, 2744, true},  {2745, 2746, true},  {2747, 2747, true},
};

// The row count and the tick boxes start as "0", the file, delimiters and NULL text as empty.
// SetOption uses the same defaults when XML is switched on.
QString defaultValue(int row) {
  if (row == fRs2File::RowsRow)
    return QStringLiteral("0");
  return kOptions[row].check ? QStringLiteral("0") : QString();
}

// 2 + 146 + 2 characters make 150, the same width as a FramedLine with its 3 + 144 + 3.
QString border(QChar c) {
  return QStringLiteral("/*") + QString(146, c) + QStringLiteral("/*");
}

} // namespace

fRs2File::fRs2File(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fRs2File"));
  // The values must be in place before fillGrid at the end of the constructor reads them.
  for (int r = 1; r <= 9; ++r)
    values_[r] = defaultValue(r);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto *bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("Tbar"));
  const struct {
    const char *key;
    int tip;
  } keys[] = {{"End", 997}, {"FitGrid", 712}, {"Run", 608}};
  for (const auto &k : keys)
    tools_ << query::AddToolButton(bar, QLatin1String(k.key), GetText(k.tip), GetText(k.tip));
  layout->addWidget(bar);
  // Row 0 serves as the heading, since the table's own headers are hidden; options 1 to 9 then sit
  // in the grid row of the same number.
  flex_ = new QTableWidget(10, 3, this);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->verticalHeader()->hide();
  flex_->horizontalHeader()->hide();
  flex_->setColumnWidth(0, 20);
  flex_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  layout->addWidget(flex_, 1);
  status_ = new QStatusBar(this);
  layout->addWidget(status_);
  resize(560, 330);

  // Each command first ends the cell edit, so that it acts on the value typed.
  for (QToolButton *b : tools_)
    connect(b, &QToolButton::pressed, this, [this] { query::CommitEdit(flex_); });
  connect(tool(QStringLiteral("End")), &QToolButton::clicked, this, &QDialog::close);
  connect(tool(QStringLiteral("Run")), &QToolButton::clicked, this, &fRs2File::Export);
  // Gives the caption column whatever width the other two leave, but never narrows it. With a
  // viewport of 550 and columns of 20 and 275, it grows to 255 unless it is wider already.
  connect(tool(QStringLiteral("FitGrid")), &QToolButton::clicked, this, [this] {
    flex_->setColumnWidth(1, qMax(flex_->columnWidth(1), flex_->viewport()->width() - flex_->columnWidth(0) -
                                                             flex_->columnWidth(2)));
  });
  connect(flex_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column == 2)
      activateValue(row);
  });
  flex_->installEventFilter(this);
  // Takes over typed values, which exist only in the rows from RowsRow to NullRow. fillGrid
  // changes items as well, and without the filling_ test each of those changes would come back
  // here and start another fill.
  connect(flex_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    if (filling_ || item->column() != 2 || item->row() < RowsRow || item->row() > NullRow)
      return;
    SetOption(item->row(), item->text().trimmed());
  });
  // Shows the hint of the row entered. The heading row and -1, for no current cell, have none.
  connect(flex_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 1 && row <= 9) {
      status_->showMessage(GetText(kOptions[row].description));
      flex_->setToolTip(GetText(kOptions[row].description));
    }
  });
  fillGrid();
}

QToolButton *fRs2File::tool(const QString &key) const {
  return query::FindToolButton(tools_, key);
}

// Names 0 and 1 go into the window title and the file header; 2 is the SQL statement. Other
// indexes are ignored.
void fRs2File::SetObjectsName(qint32 iObj, const QString &sVal) {
  if (iObj >= 0 && iObj <= 2)
    names_[iObj] = sVal;
}

QString fRs2File::Option(int row) const {
  return row >= 1 && row <= 9 ? values_[row] : QString();
}

bool fRs2File::IsLocked(int row) const {
  return row >= 1 && row <= 9 && locked_[row];
}

// The one place that applies the rules between options: a row out of range or locked is left as it
// is, and the grid is redrawn after a change.
void fRs2File::SetOption(int row, const QString &value) {
  if (row < 1 || row > 9 || locked_[row])
    return;
  if (row == RowsRow) {
    // Group commas are dropped before conversion, so "1,250" gives 1250. Text that is no number,
    // and anything negative, ends as 0.
    values_[row] = QString::number(qMax(0, value.trimmed().remove(QLatin1Char(',')).toInt()));
  } else if (row == XmlRow) {
    // Anything but "1" counts as off.
    values_[row] = value == QLatin1String("1") ? value : QStringLiteral("0");
    // XML takes the rows as they are: the text options go back and are locked.
    const bool on = values_[row] == QLatin1String("1");
    // Covers rows 2 to 8. The file row and the XML row itself stay free, so XML can be switched
    // off again; that unlocks the others, but they keep the defaults and not their earlier values.
    for (int r = RowsRow; r <= AppendRow; ++r) {
      if (on)
        values_[r] = defaultValue(r);
      locked_[r] = on;
    }
  } else {
    values_[row] = value;
  }
  fillGrid();
}

// Opens the save dialog for the file row and flips a tick box. The other rows do nothing here, as
// the grid's own cell editor handles them.
void fRs2File::activateValue(int row) {
  if (row < 1 || row > 9 || locked_[row])
    return;
  if (row == FileRow)
    ChooseFile();
  else if (kOptions[row].check)
    toggle(row);
}

bool fRs2File::eventFilter(QObject *watched, QEvent *event) {
  if (watched == flex_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // The row is -1 when no cell is current, which is why the range is tested before kOptions is
    // indexed.
    const int row = flex_->currentRow();
    // The file and check rows have no text editor: the keys act as a double click.
    if ((key == Qt::Key_Space || key == Qt::Key_F2) && flex_->currentColumn() == 2 && row >= 1 && row <= 9 &&
        (row == FileRow || kOptions[row].check)) {
      activateValue(row);
      // The grid may have been refilled with new items by now, so the current cell is set on the
      // value again.
      flex_->setCurrentCell(row, 2);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Goes through SetOption so that ticking XML also resets and locks the text options.
void fRs2File::toggle(int row) {
  SetOption(row, values_[row] == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
}

// Rebuilds every cell from values_ and locked_. filling_ is raised for the whole rebuild, so that
// itemChanged does not take these changes for typing.
void fRs2File::fillGrid() {
  filling_ = true;
  const QColor readOnly = palette().color(QPalette::Inactive, QPalette::Window);
  auto set = [&](int r, int c, const QString &text, bool editable) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
    // The table takes ownership of the new item and deletes the one it replaces, so no item
    // pointer may be kept across a fill.
    flex_->setItem(r, c, item);
    return item;
  };
  set(0, 1, GetText(16), false);
  set(0, 2, GetText(58), false);
  for (int r = 1; r <= 9; ++r) {
    set(r, 1, GetText(kOptions[r].caption), false);
    QTableWidgetItem *v;
    if (kOptions[r].check) {
      v = set(r, 2, QString(), false);
      v->setCheckState(values_[r] == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
      // The box is still drawn from its check state, but without this flag Qt does not flip it on
      // a click. Changes then come only through activateValue, which respects the locks.
      v->setFlags(v->flags() & ~Qt::ItemIsUserCheckable);
    } else if (r == RowsRow) {
      // Shown with the group separators of the user's locale, while values_ keeps the plain
      // digits.
      v = set(r, 2, QLocale().toString(values_[r].toInt()), !locked_[r]);
    } else {
      // The file name cannot be typed into the cell; it comes from the save dialog.
      v = set(r, 2, values_[r], r != FileRow && !locked_[r]);
    }
    if (locked_[r])
      v->setBackground(readOnly);
  }
  filling_ = false;
}

void fRs2File::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // An empty second name selects the title text with one placeholder instead of two.
  setWindowTitle(names_[1].isEmpty()
                     ? mainMod::ReplaceTokens(GetText(2732), {QStringLiteral("#1%#")}, {names_[0]})
                     : mainMod::ReplaceTokens(GetText(2731), {QStringLiteral("#1%#"), QStringLiteral("#2%#")},
                                              {names_[0], names_[1]}));
  // The value column gets its half first, because FitGrid works out the caption column from what
  // is left.
  flex_->setColumnWidth(2, flex_->viewport()->width() / 2);
  tool(QStringLiteral("FitGrid"))->click();
  // Starts on the file row, which also puts its hint in the status bar.
  flex_->setCurrentCell(1, 2);
}

void fRs2File::closeEvent(QCloseEvent *event) {
  if (busy_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

// Esc arrives here without a close event, so busy_ has to be tested here as well as in closeEvent.
void fRs2File::reject() {
  if (!busy_)
    QDialog::reject();
}

void fRs2File::ChooseFile() {
  cOpen dlg;
  dlg.Title = GetText(102);
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  const QChar nul(0);
  // The filter is a run of label and pattern pairs, each part ended by a null character, with one
  // more null to close the list.
  dlg.Filter = QStringLiteral("Report File (*.Rpt)") + nul + QStringLiteral("*.Rpt") + nul + QStringLiteral("Text Files (*.txt)") +
               nul + QStringLiteral("*.txt") + nul + GetText(101) + nul + QStringLiteral("*.*") + nul + nul;
  dlg.f_Name = QStringLiteral("Export.Rpt");
  dlg.formHwnd = this;
  dlg.Do_Save();
  // Code 0 with a path fills the file row. Code 1 ends quietly with the row unchanged, and any
  // other code is shown as an error.
  if (dlg.ErrCode == 0 && !dlg.FullPath.isEmpty()) {
    values_[FileRow] = dlg.FullPath;
    fillGrid();
  } else if (dlg.ErrCode != 0 && dlg.ErrCode != 1) {
    fail(dlg.ErrCode, dlg.ErrMsg);
  }
}

void fRs2File::fail(qint32 number, const QString &description) {
  mainMod::Beep();
  QMessageBox::information(this, mainMod::ExeBaseName(),
                           GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description);
}

QString fRs2File::FramedLine(const QString &text) {
  return QStringLiteral("/* ") + mainMod::PadText(false, text, 144) + QStringLiteral(" /*");
}

// Reads the rows and builds the complete output in memory before it opens the file, so an error
// from the recordset leaves an existing file untouched. Recordset and file errors meet in the one
// catch at the end.
bool fRs2File::writeText(const QString &path) {
  const bool append = values_[AppendRow] == QLatin1String("1");
  try {
    // A recordset that cannot go back to its start is no reason to stop; reading then goes on from
    // where it stands.
    try {
      rs_->MoveFirst();
    } catch (const ADODB::Error &) {
    }
    // An empty delimiter means the default: a tab between columns, CR LF between rows.
    const QString colDelim = values_[ColumnDelimiterRow].isEmpty() ? QStringLiteral("\t") : values_[ColumnDelimiterRow];
    const QString rowDelim = values_[RowDelimiterRow].isEmpty() ? QStringLiteral("\r\n") : values_[RowDelimiterRow];
    const QString data = rs_->GetString(2, values_[RowsRow].toInt(), colDelim, rowDelim, values_[NullRow]);
    QStringList lines;
    if (values_[NamesRow] == QLatin1String("1")) {
      lines << border(QLatin1Char('='));
      lines << FramedLine(mainMod::ReplaceTokens(GetText(1209), {QStringLiteral("1%")},
                                                 {mainMod::ExeBaseName() + QStringLiteral("  ") + cFileVer::BuildVersion()}));
      lines << FramedLine(GetText(780) + QStringLiteral(": ") + names_[0]);
      // The line for the second name is left out when there is none.
      if (!names_[1].isEmpty())
        lines << FramedLine(GetText(115) + QLatin1Char(' ') + names_[1]);
      lines << border(QLatin1Char(' '));
    }
    if (values_[SqlRow] == QLatin1String("1")) {
      lines << border(QLatin1Char('-'));
      lines << FramedLine(GetText(2748));
      lines << border(QLatin1Char(' '));
      // Each line of the statement gets its own frame, padded to 144 characters. A longer line is
      // kept whole and runs past the frame.
      for (const QString &l : names_[2].split(QStringLiteral("\r\n")))
        lines << QStringLiteral("/* ") + (l.size() < 144 ? l.leftJustified(144) : l) + QStringLiteral(" /*");
      lines << border(QLatin1Char(' '));
    }
    QByteArray out;
    // Sets the new block apart from text already in the file.
    if (append)
      out += "\r\n";
    for (const QString &l : lines)
      out += (l + QStringLiteral("\r\n")).toUtf8();
    out += (data + QStringLiteral("\r\n")).toUtf8();
    if (append) {
      QFile f(path);
      if (!f.open(QIODevice::Append) || f.write(out) != out.size())
        throw ADODB::Error(qint32(0x800A004B), f.errorString());
    } else {
      // QSaveFile writes to a temporary file and puts it in place only on commit. If a step fails,
      // the throw drops it uncommitted and the old file remains.
      QSaveFile f(path);
      if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw ADODB::Error(qint32(0x800A004B), f.errorString());
    }
  } catch (const ADODB::Error &e) {
    fail(e.Number(), e.Description());
    return false;
  }
  return true;
}

// The path is taken by value because the ending may be added to it: "Export.Rpt" becomes
// "Export.Rpt.Xml", while "data.xml" stays, as case does not matter.
bool fRs2File::writeXml(QString path) {
  if (!path.endsWith(QLatin1String(".Xml"), Qt::CaseInsensitive)) {
    path += QStringLiteral(".Xml");
    // The row shows the name that is really used, not the one picked in the dialog.
    values_[FileRow] = path;
    fillGrid();
    // The save dialog agreed to replace the other name, not this one.
    if (QFileInfo::exists(path)) {
      QMessageBox ask(QMessageBox::Question, mainMod::ExeBaseName(),
                      QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path)),
                      QMessageBox::Yes | QMessageBox::No, this);
      ask.setObjectName(QStringLiteral("confirmReplace"));
      // Enter alone therefore does not replace the file.
      ask.setDefaultButton(QMessageBox::No);
      if (ask.exec() != QMessageBox::Yes)
        return false;
    }
  }
  try {
    try {
      rs_->MoveFirst();
    } catch (const ADODB::Error &) {
    }
    // ADO's Save raises an error when the named file already exists, so the old one is removed
    // first.
    QFile::remove(path);
    rs_->Save(path, ADODB::adPersistXML);
  } catch (const ADODB::Error &e) {
    fail(e.Number(), e.Description());
    return false;
  }
  return true;
}

bool fRs2File::Export() {
  // Has to come before any value is read: a cell still being edited reaches values_ only through
  // this commit.
  query::CommitEdit(flex_);
  const QString path = values_[FileRow];
  // Without a file name or a recordset, or during a run, nothing is touched and the result is
  // false.
  if (path.isEmpty() || !rs_ || busy_)
    return false;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The message boxes opened by the writers run an event loop of their own. Until busy_ is
  // cleared, a close or another Export arriving in that time is turned away.
  busy_ = true;
  for (QToolButton *b : tools_)
    b->setEnabled(false);
  status_->showMessage(GetText(534));
  // Draws the message at once, since the writing that follows does not return to the event loop.
  status_->repaint();
  const bool ok = values_[XmlRow] == QLatin1String("1") ? writeXml(path) : writeText(path);
  QGuiApplication::restoreOverrideCursor();
  status_->showMessage(GetText(2999));
  // Both writers catch ADODB errors themselves and return false, so a failed export comes through
  // here too and the window becomes usable again.
  busy_ = false;
  for (QToolButton *b : tools_)
    b->setEnabled(true);
  return ok;
}
