/*
 * Lets the user pick the objects of one database and the parts of the script, then runs the
 * scripting on a worker. Objects sit in one of two lists, available_ and toScript_, and the grids
 * are redrawn from those lists and from the PropertyRow lists, which hold the real state.
 * DB2Script has to come before Init, which reads the catalog and splits what it finds between the
 * two lists; ScriptThis can put one object in first. Moves, filters and ticks change the lists,
 * then refresh the category ticks, grids and buttons. runScript copies the choices into a
 * ScriptOptions, waits for the worker and shows the outcome, while busy_ keeps the window open and
 * unchanged.
 */
#include "fScript.h"

#include "DmoDatabase.h"
#include "DmoError.h"
#include "DmoSchemaObjects.h"
#include "FlexEdit.h"
#include "INIbas.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "b4FoldFS.h"
#include "bObjDmo.h"
#include "cOpen.h"
#include "fFiltObj.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

// Object type for each category row, so the order has to match the rows built in Init. Index 0 is
// the row for all categories and has no type of its own.
constexpr int kScriptKindTypes[7] = {0, 110, 111, 112, 113, 114, 115};

// Edit triggers are off because a cell never takes typed text here: ticks change through
// toggleCheckCell, and the grid is then redrawn from its rows.
QTableWidget *scriptGrid(QWidget *parent) {
  auto *g = new QTableWidget(parent);
  g->setItemDelegate(new FlexEdit::PictureDelegate(g));
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->verticalHeader()->hide();
  g->verticalHeader()->setDefaultSectionSize(20);
  return g;
}

// The flags leave out ItemIsEditable, so the cell can be selected but not edited.
QTableWidgetItem *scriptCell(const QString &text) {
  auto *it = new QTableWidgetItem(text);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return it;
}

} // namespace

namespace transfer {

// Translates the pattern into a regular expression piece by piece and matches it against the
// upper-cased name. For example "tb_[!0-9]*" becomes TB_[^0-9].* so "tb_x1" matches and "tb_1x"
// does not.
bool ScriptNameLike(const QString &name, const QString &pattern) {
  QString rx;
  const QString p = pattern.toUpper();
  for (qsizetype i = 0; i < p.size(); ++i) {
    const QChar c = p[i];
    if (c == QLatin1Char('?'))
      rx += QLatin1Char('.');
    else if (c == QLatin1Char('*'))
      rx += QStringLiteral(".*");
    else if (c == QLatin1Char('#'))
      rx += QStringLiteral("[0-9]");
    else if (c == QLatin1Char('[')) {
      // A bracket that is never closed is no list: it and the rest of the pattern are taken
      // literally, so "a[b" matches just the name "a[b", in either case.
      const qsizetype end = p.indexOf(QLatin1Char(']'), i + 1);
      if (end < 0) {
        rx += QRegularExpression::escape(p.mid(i));
        break;
      }
      // An exclamation mark negates the list only as its first character; further on it stands for
      // itself. The hyphen is left unescaped below so that ranges such as A-F keep working, while
      // other characters are escaped.
      QString list = p.mid(i + 1, end - i - 1);
      const bool negate = list.startsWith(QLatin1Char('!'));
      if (negate)
        list.remove(0, 1);
      QString body;
      for (QChar l : list)
        body += l == QLatin1Char('-') ? QStringLiteral("-") : QRegularExpression::escape(QString(l));
      rx += QLatin1Char('[') + (negate ? QStringLiteral("^") : QString()) + body + QLatin1Char(']');
      // Continues from the closing bracket; the loop's own increment then steps past it.
      i = end;
    } else
      rx += QRegularExpression::escape(QString(c));
  }
  // The pattern has to cover the whole name, so "ord" does not match "orders" but "ord*" does.
  return QRegularExpression(QRegularExpression::anchoredPattern(rx), QRegularExpression::DotMatchesEverythingOption)
      .match(name.toUpper())
      .hasMatch();
}

} // namespace transfer

fScript::fScript(QWidget *parent) : QDialog(parent) {
  setModal(true);
  buildControls();
  resize(720, 520);
  mainMod::CenterForm(this);
}

fScript::~fScript() = default;

QTabBar *fScript::tStrip() const { return tabs_->tabBar(); }

// Builds the widgets once, for the constructor. The positions in flex_, cmd_ and opt_ are used as
// numbers throughout the class, so a control can't change its index without changing its users.
void fScript::buildControls() {
  auto *root = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  root->addWidget(tabs_);

  // General: the categories, the two lists and the buttons.
  auto *general = new QWidget(tabs_);
  auto *gl = new QHBoxLayout(general);
  auto *left = new QVBoxLayout;
  // Grid numbers: 0 categories, 1 available objects, 2 objects to script, 3 formatting, 4 options.
  // They are made together here and placed on their tabs further down.
  for (int i = 0; i < 5; ++i)
    flex_[i] = scriptGrid(this);
  flex_[0]->setMinimumHeight(170);
  left->addWidget(flex_[0]);
  auto *lists = new QHBoxLayout;
  lists->addWidget(flex_[1]);
  lists->addWidget(flex_[2]);
  left->addLayout(lists, 1);
  gl->addLayout(left, 1);
  auto *buttons = new QVBoxLayout;
  // Caption ids in the order of the Cmd enum, because the loop index is both the button number and
  // the value switched on in the click handler.
  const int texts[7] = {997, 80, 81, 404, 405, 445, 446};
  for (int i = 0; i < 7; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    // Without this a QDialog would make whichever button has the focus the default one, and Enter
    // would no longer go to CmdOk.
    cmd_[i]->setAutoDefault(false);
    connect(cmd_[i], &QPushButton::clicked, this, [this, i] {
      switch (i) {
      case CmdClose: close(); break;
      case CmdOk: runScript(false); break;
      case CmdPreview: runScript(true); break;
      case CmdAdd: moveObject(1); break;
      case CmdRemove: moveObject(2); break;
      case CmdFilterAdd: applyFilter(true); break;
      default: applyFilter(false); break;
      }
    });
  }
  // The first two buttons, Close and Ok, are left for the row under the tabs, where they stay in
  // reach on any tab.
  for (int i = 2; i < 7; ++i)
    buttons->addWidget(cmd_[i]);
  buttons->addStretch(1);
  gl->addLayout(buttons);
  tabs_->addTab(general, GetText(401));

  // Formatting: its grid and the preview box.
  auto *formatting = new QWidget(tabs_);
  auto *fl = new QVBoxLayout(formatting);
  auto *fcaption = new QLabel(GetText(414), formatting);
  fcaption->setWordWrap(true);
  fl->addWidget(fcaption);
  flex_[3]->setMinimumHeight(130);
  fl->addWidget(flex_[3]);
  rtf_ = new QPlainTextEdit(formatting);
  rtf_->setObjectName(QStringLiteral("rtf"));
  rtf_->setLineWrapMode(QPlainTextEdit::NoWrap);
  rtf_->installEventFilter(this);
  fl->addWidget(rtf_, 1);
  tabs_->addTab(formatting, GetText(402));

  // Options: its grid and the two groups of option buttons.
  auto *options = new QWidget(tabs_);
  auto *ol = new QVBoxLayout(options);
  ol->addWidget(flex_[4], 1);
  auto *groups = new QHBoxLayout;
  auto *format = new QGroupBox(GetText(435), options);
  auto *formatL = new QVBoxLayout(format);
  auto *files = new QGroupBox(GetText(440), options);
  auto *filesL = new QVBoxLayout(files);
  const int optTexts[5] = {436, 437, 438, 441, 442};
  for (int i = 0; i < 5; ++i) {
    // Radio buttons exclude one another among those with the same parent, so the group box given
    // here is what keeps the file format and the file layout two separate choices.
    opt_[i] = new QRadioButton(GetText(optTexts[i]), i < 3 ? format : files);
    (i < 3 ? formatL : filesL)->addWidget(opt_[i]);
  }
  opt_[OptAnsi]->setChecked(true);
  opt_[OptOneFile]->setChecked(true);
  groups->addWidget(format);
  groups->addWidget(files);
  ol->addLayout(groups);
  tabs_->addTab(options, GetText(367));

  // Under the tabs: Close, the run's caption and bar with Stop, Ok.
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(cmd_[CmdClose]);
  auto *progress = new QVBoxLayout;
  lblScript_ = new QLabel(this);
  lblScript_->setAlignment(Qt::AlignCenter);
  lblScript_->setAutoFillBackground(true);
  QPalette pal = lblScript_->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
  lblScript_->setPalette(pal);
  lblScript_->hide();
  pBar_ = new QProgressBar(this);
  pBar_->setRange(0, 100);
  pBar_->hide();
  progress->addWidget(lblScript_);
  progress->addWidget(pBar_);
  bottom->addLayout(progress, 1);
  stop_ = new QPushButton(GetText(1943), this);
  stop_->setAutoDefault(false);
  stop_->hide();
  // work_ is set only while runScript waits for its worker, so a click at another time does
  // nothing.
  connect(stop_, &QPushButton::clicked, this, [this] {
    if (work_)
      work_->cancel();
  });
  bottom->addWidget(stop_);
  bottom->addWidget(cmd_[CmdOk]);
  cmd_[CmdOk]->setDefault(true);
  root->addLayout(bottom);

  for (int g = 0; g < 5; ++g) {
    QTableWidget *grid = flex_[g];
    grid->installEventFilter(this);
    if (g == 1 || g == 2) {
      connect(grid, &QTableWidget::cellDoubleClicked, this, [this, g](int, int) { moveObject(g); });
    } else {
      // A click on the value's box, or a double click anywhere on the row, toggles it.
      connect(grid, &QTableWidget::cellClicked, this, [this, g](int, int column) {
        if (column == 1)
          toggleCheckCell(g);
      });
      // Column 1 is left out because the cellClicked handler above already deals with it; toggling
      // here as well would flip the tick once more.
      connect(grid, &QTableWidget::cellDoubleClicked, this, [this, g](int, int column) {
        if (column != 1)
          toggleCheckCell(g);
      });
    }
  }
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 0)
      flex_[0]->setFocus();
    else if (index == 1)
      rtf_->setFocus();
  });
}

// Starts a selection of one object, copied by value. Call Init with justLoaded set afterwards to
// keep it, since without that flag Init empties both lists. Init also clears the error recorded
// here once a database is set, so read the error before calling it.
void fScript::ScriptThis(const Object *object) {
  available_.clear();
  toScript_.clear();
  errCode_ = 0;
  errMsg_.clear();
  if (!object) {
    errCode_ = SQLDMO::kErrNotFound;
    errMsg_ = QStringLiteral("The object to script was not found.");
    return;
  }
  toScript_.append(Obj{object->type, object->name, object->owner});
}

// Not a plain query: if no script kind was given through TypeOfScript, it records that as an error
// itself. An error that is already recorded is kept.
bool fScript::ErrOccured() {
  if (errCode_ == 0 && typeOfScript_ == 0) {
    errCode_ = SQLDMO::kErrInvalidProperty;
    errMsg_ = QStringLiteral("Invalid property value");
  }
  return errCode_ != 0;
}

// The type has to be equal, while name and owner are compared without regard to case. Init uses
// this to recognise an object that is already in a list.
bool fScript::chosen(const QList<Obj> &list, const Obj &o) const {
  for (const Obj &c : list)
    if (c.type == o.type && c.name.compare(o.name, Qt::CaseInsensitive) == 0 &&
        c.owner.compare(o.owner, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// Reads the objects of the database and sends each kind to toScript_ or available_ according to
// its flag. Besides the caller that opens the window, toggleCheckCell runs it again whenever a
// category is ticked or unticked.
void fScript::Init(bool tables, bool views, bool procedures, bool defaults, bool rules, bool datatypes,
                   bool justLoaded) {
  if (!justLoaded) {
    available_.clear();
    toScript_.clear();
  }
  // Returns before anything is read or drawn, so the lists may already be empty while the grids
  // still show their former content.
  if (db_.isEmpty()) {
    errCode_ = SQLDMO::kErrInvalidProperty;
    errMsg_ = QStringLiteral("Invalid property value");
    return;
  }
  errCode_ = 0;
  errMsg_.clear();
  // The rows are created on the first successful entry only, so formatting and option ticks
  // survive the later calls made by toggleCheckCell. Their order follows the row enums, which are
  // used as indexes into these lists.
  if (categoryRows_.isEmpty()) {
    for (int id : {406, 407, 408, 409, 410, 411, 412})
      categoryRows_.append(PropertyRow{GetText(id), true, qint32(CellEditKind::Check), 0});
    for (int id : {415, 416, 417, 418, 419})
      formattingRows_.append(PropertyRow{GetText(id), false, qint32(CellEditKind::Check), 0});
    formattingRows_[FmtCreateDb].Value = true;
    formattingRows_[FmtDrops].Value = true;
    formattingRows_[FmtUse].Value = INIbas::ReadSetting(AppSettingId::ObjDefaultUseDbScript).toInt() != 0;
    for (int id : {420, 421, 422, 423, 424, 425, 426})
      optionRows_.append(PropertyRow{GetText(id), false, qint32(CellEditKind::Check), 0});
  }
  // The six kinds, read on a worker: each collection is one catalog query.
  auto found = std::make_shared<QList<Obj>>();
  const QString db = db_;
  work::LongWork reading(this);
  reading.start(mainMod::gSQLServer->core(), [found, db](work::WorkContext &) {
    auto d = mainMod::gSQLServer->Databases().Item(db);
    for (const auto &t : d->Tables())
      if (!t->SystemObject())
        found->append(Obj{110, t->Name(), t->Owner()});
    for (const auto &v : d->Views())
      if (!v->SystemObject())
        found->append(Obj{111, v->Name(), v->Owner()});
    for (const auto &p : d->StoredProcedures())
      if (!p->SystemObject())
        found->append(Obj{112, p->Name(), p->Owner()});
    for (const auto &o : d->Defaults())
      found->append(Obj{113, o->Name(), o->Owner()});
    for (const auto &o : d->Rules())
      found->append(Obj{114, o->Name(), o->Owner()});
    for (const auto &o : d->UserDefinedDatatypes())
      found->append(Obj{115, o->Name(), o->Owner()});
  });
  // On failure the error is kept for the caller and nothing found so far is used, so a partly read
  // catalog never reaches the lists.
  if (!reading.wait()) {
    errCode_ = reading.errorNumber();
    errMsg_ = reading.errorDescription();
    return;
  }
  // Indexed by object type minus 109: a table, 110, uses entry 1 and a user-defined datatype, 115,
  // uses entry 6. Entry 0 only fills the gap.
  const bool switches[7] = {false, tables, views, procedures, defaults, rules, datatypes};
  for (const Obj &o : *found) {
    // An object preloaded by ScriptThis stays where it is and is not listed a second time,
    // whatever the flag of its kind.
    if (chosen(toScript_, o) || chosen(available_, o))
      continue;
    const bool on = switches[o.type - 109];
    (on ? toScript_ : available_).append(o);
  }
  // Has to come before the grids are filled, because fillRows(0) draws the category values
  // computed here.
  syncCategoryChecks();
  for (int g = 0; g < 5; ++g)
    g == 1 || g == 2 ? fillList(g) : fillRows(g);
  updateButtons();
}

// Meant for the check grids 0, 3 and 4. Grids 1 and 2 show objects and go through listOf; passing
// them here would return the option rows.
QList<PropertyRow> &fScript::rowsOf(int grid) {
  return grid == 0 ? categoryRows_ : grid == 3 ? formattingRows_ : optionRows_;
}

void fScript::fillRows(int grid) {
  QTableWidget *g = flex_[grid];
  const QList<PropertyRow> &rows = rowsOf(grid);
  // Read before clear(), which resets the grid, so that the same row can be made current again at
  // the end.
  const int current = g->currentRow();
  g->clear();
  g->setColumnCount(2);
  g->setRowCount(int(rows.size()));
  g->setHorizontalHeaderLabels({GetText(16), GetText(58)});
  for (int r = 0; r < rows.size(); ++r) {
    g->setItem(r, 0, scriptCell(rows[r].Caption));
    g->setItem(r, 1, scriptCell(QString()));
    FlexEdit::SetCellPicture(g, r, 1, rows[r].Value.toBool() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
  }
  g->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  g->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  g->setColumnWidth(1, 60);
  g->setCurrentCell(current >= 0 && current < rows.size() ? current : 0, 0);
}

// Grid row r always shows list[r]. moveObject relies on this when it uses the current row as an
// index into the list, so the grid must not be sorted on its own.
void fScript::fillList(int grid) {
  QTableWidget *g = flex_[grid];
  const QList<Obj> &list = listOf(grid);
  g->clear();
  g->setColumnCount(3);
  g->setHorizontalHeaderLabels({GetText(170), GetText(200), GetText(431)});
  g->setRowCount(int(list.size()));
  for (int r = 0; r < list.size(); ++r) {
    auto *icon = scriptCell(QString());
    // The object type serves twice: as the data of the row and, below, as the number of the
    // picture to draw.
    icon->setData(FlexEdit::RowDataRole, list[r].type);
    g->setItem(r, 0, icon);
    FlexEdit::SetCellPicture(g, r, 0, list[r].type);
    g->setItem(r, 1, scriptCell(list[r].name));
    g->setItem(r, 2, scriptCell(list[r].owner));
  }
  g->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  g->setColumnWidth(0, 34);
  g->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  g->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  if (!list.isEmpty())
    g->setCurrentCell(0, 1);
  // An empty list shows only its header, dimmed.
  g->horizontalHeader()->setEnabled(!list.isEmpty());
}

// Derives the category ticks from what is left in available_. With two views, moving one across
// leaves the views row unticked and moving the second ticks it; a kind the database does not have
// also shows as ticked. This changes the values only, so fillRows(0) has to follow to show them.
void fScript::syncCategoryChecks() {
  if (categoryRows_.isEmpty())
    return;
  categoryRows_[CatAll].Value = available_.isEmpty();
  for (int r = 1; r < 7; ++r) {
    bool none = true;
    for (const Obj &o : available_)
      none = none && o.type != kScriptKindTypes[r];
    categoryRows_[r].Value = none;
  }
}

void fScript::updateButtons() {
  const bool anyChosen = !toScript_.isEmpty();
  // A script that creates the database can run without any object chosen. value() yields a default
  // row as long as the formatting rows have not been built, where indexing would fail.
  const bool runnable = anyChosen || formattingRows_.value(FmtCreateDb).Value.toBool();
  cmd_[CmdOk]->setEnabled(runnable);
  cmd_[CmdPreview]->setEnabled(runnable);
  cmd_[CmdAdd]->setEnabled(!available_.isEmpty());
  cmd_[CmdFilterAdd]->setEnabled(!available_.isEmpty());
  cmd_[CmdRemove]->setEnabled(anyChosen);
  cmd_[CmdFilterRemove]->setEnabled(anyChosen);
}

// Takes the number of the grid the object leaves, 1 or 2; the other one receives it.
void fScript::moveObject(int from) {
  if (busy_)
    return;
  QList<Obj> &source = listOf(from);
  QList<Obj> &target = listOf(from == 1 ? 2 : 1);
  const int row = flex_[from]->currentRow();
  if (row < 0 || row >= source.size())
    return;
  target.append(source.takeAt(row));
  fillList(1);
  fillList(2);
  QTableWidget *dest = flex_[from == 1 ? 2 : 1];
  // The object was appended, so it is the last row of its new list. Selecting it comes after
  // fillList, which makes the first row current.
  dest->setCurrentCell(dest->rowCount() - 1, 1);
  // Keeps the selection at the same position so that several objects can be moved in a row. If the
  // last of five, row 4, was taken, four are left and row 3 becomes current.
  if (!source.isEmpty())
    flex_[from]->setCurrentCell(qMin(row, int(source.size()) - 1), 1);
  syncCategoryChecks();
  fillRows(0);
  updateButtons();
}

// Moves the objects that match the dialog's filter: from available to chosen when add is true, the
// other way round otherwise.
void fScript::applyFilter(bool add) {
  if (busy_)
    return;
  QString like, owner;
  qint16 type = 0;
  {
    fFiltObj dialog(this);
    dialog.Stuff(db_);
    dialog.exec();
    if (dialog.Cancelled())
      return;
    dialog.GetFilters(like, type, owner);
  }
  QList<Obj> &source = add ? available_ : toScript_;
  QList<Obj> &target = add ? toScript_ : available_;
  QList<Obj> keep;
  for (const Obj &o : source) {
    // An empty name pattern, type 0 or an empty owner sets no condition, and the conditions that
    // are set must all hold. The name test ignores case, the owner test does not.
    const bool match = (like.isEmpty() || transfer::ScriptNameLike(o.name, like)) && (type == 0 || type == o.type) &&
                       (owner.isEmpty() || owner == o.owner);
    (match ? target : keep).append(o);
  }
  // The objects that did not match replace the source list after the loop, so the list is never
  // changed while it is being walked.
  source = keep;
  syncCategoryChecks();
  fillRows(0);
  fillList(1);
  fillList(2);
  updateButtons();
}

void fScript::toggleCheckCell(int grid) {
  if (busy_)
    return;
  QList<PropertyRow> &rows = rowsOf(grid);
  const int row = flex_[grid]->currentRow();
  if (row < 0 || row >= rows.size())
    return;
  const bool on = !rows[row].Value.toBool();
  rows[row].Value = on;
  // Unticking the database creation also unticks the USE row. It works in this direction only: USE
  // can still be ticked by itself afterwards.
  if (grid == 3 && row == FmtCreateDb && !on)
    formattingRows_[FmtUse].Value = false;
  if (grid == 0) {
    if (row == CatAll)
      for (int r = 1; r < 7; ++r)
        rows[r].Value = on;
    // The six ticks become the flags of a fresh Init, which empties both lists and reads the
    // catalog again. Objects moved one by one or by a filter before this are therefore sorted anew
    // by kind. The row for all categories is not passed on; syncCategoryChecks works it out again.
    bool k[7];
    for (int r = 1; r < 7; ++r)
      k[r] = rows[r].Value.toBool();
    Init(k[1], k[2], k[3], k[4], k[5], k[6], false);
    if (errCode_ != 0)
      mainMod::ShowError(this, errCode_, errMsg_);
    flex_[0]->setCurrentCell(row, 1);
    return;
  }
  fillRows(grid);
  flex_[grid]->setCurrentCell(row, 1);
  updateButtons();
}

// Handles keys before the grids and the preview box see them: Ctrl+Tab goes to the next tab and
// wraps from the last to the first, and Space toggles the current row of a check grid.
bool fScript::eventFilter(QObject *obj, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ControlModifier)) {
      tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % tabs_->count());
      return true;
    }
    // The result decides whether the key stops here or goes on to the preview box.
    if (obj == rtf_)
      return mainMod::PastePlainText(rtf_, key);
    for (int g : {0, 3, 4})
      if (obj == flex_[g] && key->key() == Qt::Key_Space) {
        toggleCheckCell(g);
        return true;
      }
  }
  return QDialog::eventFilter(obj, event);
}

// Covers Ctrl+Tab when the focus is on a control without the event filter, such as a button.
void fScript::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
    tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % tabs_->count());
    return;
  }
  // During a run Enter is dropped, so that QDialog does not act on its default button.
  if (busy_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
    return;
  QDialog::keyPressEvent(event);
}

// While busy, runScript is still waiting with a local LongWork that belongs to this window, so the
// window must not go away under it.
void fScript::closeEvent(QCloseEvent *event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Escape reaches a dialog through reject() and not through closeEvent, so it needs the same guard.
void fScript::reject() {
  if (!busy_)
    QDialog::reject();
}

// Switches the whole window between choosing and running. runScript calls it in pairs, with
// nothing returning in between.
void fScript::setBusy(bool on) {
  busy_ = on;
  tabs_->setEnabled(!on);
  for (QPushButton *b : cmd_)
    b->setEnabled(!on);
  // The loop above has just enabled the full set of buttons; this disables again those that the
  // current lists give nothing to do.
  if (!on)
    updateButtons();
  lblScript_->setVisible(on);
  pBar_->setVisible(on);
  pBar_->setValue(0);
  stop_->setVisible(on);
  stop_->setEnabled(on);
  if (on)
    stop_->setFocus();
}

// Collects the settings, asks for a target unless this is a preview, runs the script on a worker
// and reports. Cancelling the folder or file dialog returns before setBusy, so there is nothing to
// undo.
void fScript::runScript(bool preview) {
  if (busy_)
    return;
  transfer::ScriptOptions o;
  o.database = db_;
  o.objects = toScript_;
  o.allObjects = categoryRows_.value(CatAll).Value.toBool();
  // The ticks are copied into o here, on the window's thread, so the worker never has to read the
  // window's lists or controls.
  auto f = [this](int r) { return formattingRows_[r].Value.toBool(); };
  auto p = [this](int r) { return optionRows_[r].Value.toBool(); };
  o.createDatabase = f(FmtCreateDb);
  o.drops = f(FmtDrops);
  o.dependencies = f(FmtDependencies);
  o.headers = f(FmtHeaders);
  o.use = f(FmtUse);
  o.usersAndRoles = p(OptUsers);
  o.logins = p(OptLogins);
  o.permissions = p(OptPermissions);
  o.indexes = p(OptIndexes);
  o.fullText = p(OptFullText);
  o.triggers = p(OptTriggers);
  o.keys = p(OptKeys);
  o.format = opt_[OptUnicode]->isChecked() ? transfer::ScriptFormat::Unicode
             : opt_[OptAnsi]->isChecked()  ? transfer::ScriptFormat::Ansi
                                           : transfer::ScriptFormat::Oem;
  o.preview = preview;
  // A preview goes into one text box, so the choice of one file per object is ignored for it.
  o.perObject = !preview && opt_[OptPerObject]->isChecked();
  o.terminator = INIbas::GetBatchTerminator();
  if (preview) {
    o.format = transfer::ScriptFormat::Ansi;
  } else if (o.perObject) {
    o.target = b4FoldFS::BrowseForFolderAt(this, GetText(451), INIbas::GetUserSqlFolder());
    if (o.target.isEmpty())
      return;
    o.partOwner = bObjDmo::GetNewObjectOwner(db_);
  } else {
    cOpen dlg;
    dlg.Title = GetText(450);
    dlg.Def_Dir = INIbas::GetUserSqlFolder();
    // The filter is a run of captions and patterns in pairs, separated by null characters.
    dlg.Filter = QStringLiteral("Query File (*.Sql)") + QChar(0) + QStringLiteral("*.sql") + QChar(0) +
                 QStringLiteral("Text Files (*.txt)") + QChar(0) + QStringLiteral("*.txt") + QChar(0) +
                 GetText(101) + QChar(0) + QStringLiteral("*.*");
    dlg.f_Name = GetText(103) + QStringLiteral(".sql");
    dlg.formHwnd = this;
    dlg.Do_Save();
    // Code 1 ends the run quietly, while any other nonzero code is reported to the user with a
    // beep.
    if (dlg.ErrCode == 1)
      return;
    if (dlg.ErrCode != 0) {
      QApplication::beep();
      mainMod::ShowError(this, dlg.ErrCode, dlg.ErrMsg);
      return;
    }
    o.target = dlg.FullPath;
  }

  setBusy(true);
  lblScript_->setText(GetText(443));
  rtf_->clear();
  // The worker fills this object, and it is copied to outcome_ only after wait() has returned.
  auto outcome = std::make_shared<transfer::ScriptOutcome>();
  work::LongWork work(this);
  // Points to a local object, so it has to be cleared again before this method ends; the Stop
  // button uses it in the meantime.
  work_ = &work;
  // Connected before the start so that early progress is not missed. An empty text moves the bar
  // and leaves the caption as it was.
  connect(&work, &work::LongWork::progress, this, [this](int percent, const QString &text) {
    pBar_->setValue(percent);
    if (!text.isEmpty())
      lblScript_->setText(text);
  });
  work.start(mainMod::gSQLServer->core(), [o, outcome](work::WorkContext &ctx) {
    transfer::ScriptProgress progress;
    progress.step = [&ctx](int percent, const QString &caption) { ctx.progress(percent, caption); };
    progress.cancelled = [&ctx] { return ctx.isCancelled(); };
    *outcome = transfer::RunScript(o, progress);
  });
  const bool finished = work.wait();
  work_ = nullptr;
  outcome_ = *outcome;
  // The outcome is copied even when the work did not finish. A cancelled run is not treated as an
  // error here: it is recorded in the cancelled flag below, which may also have been set by the
  // run itself.
  if (!finished && work.errorNumber() != SQLDMO::kErrCancelled) {
    outcome_.errorNumber = work.errorNumber();
    outcome_.errorDescription = work.errorDescription();
  }
  if (!finished)
    outcome_.cancelled = outcome_.cancelled || work.errorNumber() == SQLDMO::kErrCancelled;
  // The window is usable again before any message appears, whichever way the run ended.
  setBusy(false);
  // An error is reported first and ends the method, and a cancelled run ends it without a message.
  // Warnings do not stop a preview from being shown.
  if (outcome_.errorNumber != 0) {
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(outcome_.errorNumber) +
                                    QStringLiteral(" - ") + outcome_.errorDescription);
    return;
  }
  if (outcome_.cancelled)
    return;
  if (!outcome_.warnings.isEmpty())
    mainMod::ShowInfo(this, outcome_.warnings.trimmed());
  if (preview) {
    // The box was cleared when the run began, so after a failed or cancelled preview it stays
    // empty instead of showing an older script.
    rtf_->setPlainText(outcome_.previewText);
    tabs_->setCurrentIndex(1);
  }
}
