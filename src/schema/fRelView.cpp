/*
 * Turns the foreign keys that lead to one table into a tree of draggable boxes joined by lines.
 * One number k ties the shared state together: walk_.boxes[k], boxes_[k] and childBoxes_[k]
 * describe the same box, and its line to the parent is links[k - 2]. A run empties these, reads
 * the catalog on a worker, walks it, then creates the boxes, places them and draws the lines, in
 * that order because each step reads what the one before left. Box signals come back carrying k.
 * ErrSetDBName() has to come first, since both the table list and the catalog read use db_.
 */
#include "fRelView.h"

#include "CommandTable.h"
#include "DmoCatalogLoader.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "Twips.h"
#include "WindowHost.h"
#include "bMask.h"
#include "bObjDmo2.h"
#include "cPUpMenu.h"
#include "fLista.h"
#include "fPwd.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"
#include "objRel.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

using mainMod::GetText;
using mainMod::gSQLServer;

namespace {

constexpr int fRelViewHelp = 205;
// Placement, in twips: the root's corner, the space between boxes and the
// margin kept right of and below the last box.
constexpr int fRelViewOriginTw = 200;
constexpr int fRelViewGapTw = 400;
constexpr int fRelViewMarginTw = 200;

// The key becomes the object name, which is how Button() finds the action again. The text stays
// empty, so the words come from tooltips set later.
QAction *fRelViewButton(QToolBar *bar, const char *key, QStyle::StandardPixmap icon) {
  QAction *a = bar->addAction(bar->style()->standardIcon(icon), QString());
  a->setObjectName(QString::fromLatin1(key));
  return a;
}

// Texts shared with menus may carry a mnemonic mark, which a tooltip would show as it is: "&Table"
// becomes "Table".
QString fRelViewTip(int id) { return GetText(id).remove(QLatin1Char('&')); }

} // namespace

fRelViewPane::fRelViewPane(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("picPane"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void fRelViewPane::paintEvent(QPaintEvent *event) {
  QPainter p(this);
  p.setPen(QPen(palette().color(QPalette::WindowText), 1));
  const QRect clip = event->rect();
  for (const QLine &l : links) {
    // A child dragged above or left of its parent gives the corners in reverse order. normalized()
    // sorts them so that the one-pixel widening grows the rectangle outward, and a line along its
    // edge is not missed.
    const QRect span = QRect(l.p1(), l.p2()).normalized().adjusted(-1, -1, 1, 1);
    if (span.intersects(clip))
      p.drawLine(l);
  }
}

fRelView::fRelView(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fRelView"));
  setProperty("HelpContextID", fRelViewHelp);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  level_ = bMask::TextToLong(INIbas::ReadSetting(AppSettingId::DefaultRelViewRecursion));
  if (level_ < 0)
    level_ = 0;

  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  bar_ = new QToolBar(this);
  bar_->setObjectName(QStringLiteral("tBar"));
  bar_->setIconSize(QSize(16, 16));
  connect(fRelViewButton(bar_, "End", QStyle::SP_DialogCloseButton), &QAction::triggered, this, &fRelView::reject);
  connect(fRelViewButton(bar_, "Run", QStyle::SP_MediaPlay), &QAction::triggered, this, &fRelView::run);
  connect(fRelViewButton(bar_, "Refresh", QStyle::SP_BrowserReload), &QAction::triggered, this, &fRelView::refresh);
  bar_->addSeparator();
  connect(fRelViewButton(bar_, "Table", QStyle::SP_FileDialogListView), &QAction::triggered, this,
          &fRelView::tableClicked);
  connect(fRelViewButton(bar_, "Index", QStyle::SP_FileDialogDetailedView), &QAction::triggered, this,
          &fRelView::indexClicked);
  connect(fRelViewButton(bar_, "Recursion", QStyle::SP_ArrowDown), &QAction::triggered, this,
          &fRelView::recursionClicked);
  Button("End")->setToolTip(fRelViewTip(997));
  Button("Run")->setToolTip(fRelViewTip(1151));
  Button("Refresh")->setToolTip(fRelViewTip(6));
  Button("Table")->setToolTip(fRelViewTip(1160));
  setRecursionTip();
  lay->addWidget(bar_);

  auto *row = new QHBoxLayout;
  lbl0_ = new QLabel(GetText(510), this);
  lbl0_->setObjectName(QStringLiteral("lbl(0)"));
  tObject_ = new QLineEdit(this);
  tObject_->setObjectName(QStringLiteral("tObject"));
  tObject_->setReadOnly(true);
  tObject_->setToolTip(GetText(1160));
  row->addWidget(lbl0_);
  row->addWidget(tObject_, 1);
  lay->addLayout(row);

  cont_ = new QScrollArea(this);
  cont_->setObjectName(QStringLiteral("picCont"));
  // With a resizable widget the pane fills the viewport but never goes below its own minimum size.
  // That minimum therefore sets the scroll range, and fitPane() and growPane() change nothing
  // else.
  cont_->setWidgetResizable(true);
  cont_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cont_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cont_->horizontalScrollBar()->setObjectName(QStringLiteral("HScr"));
  cont_->verticalScrollBar()->setObjectName(QStringLiteral("VScr"));
  cont_->horizontalScrollBar()->setSingleStep(10);
  cont_->verticalScrollBar()->setSingleStep(10);
  pane_ = new fRelViewPane;
  pane_->setToolTip(GetText(1161));
  cont_->setWidget(pane_);
  lay->addWidget(cont_, 1);

  setIndexTip();
  // Stays off until ErrSetDBName() has found out what the login may do in the database.
  Button("Index")->setEnabled(false);
  // Slot 0 is a placeholder, so box numbers start at 1, parent 0 can mean "none" and BoxCount() is
  // 0 before the first run.
  boxes_.push_back(nullptr);
  resize(Twips::ToPixels(9600), Twips::ToPixels(7200));
  setMinimumSize(size());
  mainMod::CenterForm(this);
}

fRelView::~fRelView() {
  if (work_)
    work_->cancel();
}

// Gives null for a key that no button has. Callers use the result unchecked, so a key must match
// one given in the constructor exactly.
QAction *fRelView::Button(const char *key) const { return bar_->findChild<QAction *>(QLatin1String(key)); }
QScrollBar *fRelView::HScr() const { return cont_->horizontalScrollBar(); }
QScrollBar *fRelView::VScr() const { return cont_->verticalScrollBar(); }
const std::vector<QLine> &fRelView::Links() const { return pane_->links; }

// The pair 300, 14 must stay the same as the one openIndexWindow() opens, or the button would
// answer for a different command.
bool fRelView::canManageIndexes() const { return canDdl_ && host::CommandTable::get().has(300, 14); }

qint32 fRelView::ErrSetDBName(const QString &sVal, const QString &sTable, QString &sErr) {
  mainMod::WaitCursor wait;
  // The old choice is dropped before anything can fail, so after an error no table is chosen and
  // run() does nothing.
  db_ = sVal;
  owner_.clear();
  table_.clear();
  tObject_->clear();
  try {
    // A missing connection takes the same way out as an unknown database, so the caller gets a
    // number and a text in both cases.
    if (!gSQLServer)
      throw SQLDMO::Error(SQLDMO::kErrInvalidArgument, GetText(13));
    // Looked up only for the exception it throws when the database cannot be had; the result is
    // not kept.
    gSQLServer->Databases().Item(db_);
  } catch (const SQLDMO::Error &e) {
    sErr = e.Description();
    // An error numbered 0 is replaced, because the caller reads 0 as success.
    return e.Number() ? e.Number() : SQLDMO::kErrInvalidArgument;
  }
  canDdl_ = mainMod::LoginHasRole(mainMod::RoleTest::DbDdlAdmin, db_);
  try {
    auto t = bObjDmo2::GetTable(gSQLServer.get(), db_, sTable, true);
    // A system table is treated like one that was not found: the field stays empty and the method
    // still returns 0.
    if (t && !t->SystemObject()) {
      owner_ = t->Owner();
      table_ = t->Name();
      tObject_->setText(owner_ + QLatin1Char('.') + table_);
    }
  } catch (const SQLDMO::Error &) {
    // No such table: nothing is chosen, Run and Index wait for a choice.
  }
  Button("Index")->setEnabled(canManageIndexes());
  setIndexTip();
  setWindowTitle(GetText(1150).replace(QStringLiteral("1%"), db_));
  mainMod::FitCaption(this);
  return 0;
}

void fRelView::setIndexTip() {
  Button("Index")->setToolTip(tObject_->text().isEmpty()
                                  ? GetText(1160)
                                  : GetText(1157).replace(QStringLiteral("1%"), tObject_->text()));
}

void fRelView::setRecursionTip() {
  Button("Recursion")
      ->setToolTip(GetText(1177).replace(QStringLiteral("#0%#"), QString::number(level_) + QLatin1Char(' ')) +
                   GetText(1176));
}

void fRelView::closeEvent(QCloseEvent *event) {
  if (work_)
    work_->cancel();
  QDialog::closeEvent(event);
}

void fRelView::reject() {
  // run() sees the cancel once its wait ends and leaves before it draws anything.
  if (work_)
    work_->cancel();
  QDialog::reject();
}

// Everything keyed by box number goes together. A number left in markedBoxes_, for example, would
// point at an unrelated box after the next run.
void fRelView::unloadBoxes() {
  for (int k = int(boxes_.size()) - 1; k >= 1; --k)
    delete boxes_[k];
  boxes_.assign(1, nullptr);
  childBoxes_.clear();
  markedBoxes_.clear();
  pane_->links.clear();
  pane_->setMinimumSize(0, 0);
  pane_->update();
}

void fRelView::run() {
  if (table_.isEmpty() || busy_ || !gSQLServer)
    return;
  // Set before the wait, during which the window can still be closed. refresh() and tableClicked()
  // test the flag too, besides having their buttons disabled.
  busy_ = true;
  for (const char *key : {"Run", "Refresh", "Table", "Recursion"})
    Button(key)->setEnabled(false);
  const QString start = bObjDmo2::QuoteOwnerName(tObject_->text()).text();
  unloadBoxes();
  // Reset with the boxes, so a read that fails or is cancelled leaves an empty diagram and no tree
  // from the previous run.
  walk_ = schema::reldiagram::Walk();

  // Every table's columns and keys in one catalog batch, off this thread.
  auto read = std::make_shared<schema::reldiagram::Catalog>();
  const SQLDMO::CorePtr core = gSQLServer->core();
  // The worker gets its own copies of the connection, the name and the result pointer, so it
  // touches no member of the window.
  const QString db = db_;
  work::LongWork work(this);
  // Lets closeEvent(), reject() and the destructor reach this local object while wait() runs.
  work_ = &work;
  work.start(core, [core, db, read](work::WorkContext &) {
    SQLDMO::CatalogLoader loader(core, db, 0);
    *read = schema::reldiagram::Catalog::fromModel(loader.model(SQLDMO::catalog::kObjects));
  });
  const bool ok = work.wait();
  // Closed meanwhile: what was read is dropped.
  const bool cancelled = work.isCancelled() || work.errorNumber() == SQLDMO::kErrCancelled;
  work_ = nullptr;
  busy_ = false;
  // Restored before the outcome is looked at, so the early returns below leave a usable toolbar.
  for (const char *key : {"Run", "Refresh", "Table", "Recursion"})
    Button(key)->setEnabled(true);
  // A cancel is the user's own doing and shows no message, unlike a failed read.
  if (cancelled)
    return;
  if (!ok) {
    mainMod::ShowError(this, work.errorNumber(), work.errorDescription());
    return;
  }
  // Taken over only after a good read. The boxes of the walk refer to tables by their index in
  // this catalog, so the two must come from the same run.
  catalog_ = std::move(*read);

  {
    mainMod::WaitCursor wait;
    walk_ = schema::reldiagram::WalkReferencingKeys(catalog_, catalog_.find(owner_, table_), level_);
    loadBoxes();
    placeBoxes();
    drawLinks();
    HScr()->setValue(0);
    VScr()->setValue(0);
  }
  // No table references the chosen one, so the root stands alone. The wait cursor's block has
  // ended by now, and each '|' in the text becomes a line break.
  if (walk_.root->CollItems.empty())
    mainMod::ShowInfo(this, GetText(1179).replace(QLatin1Char('|'), QLatin1Char('\n')).replace(QStringLiteral("1%"), start));
}

void fRelView::loadBoxes() {
  const QString recursive = QLatin1Char(' ') + GetText(1164);
  const QString toggle = GetText(1168);
  boxes_.reserve(walk_.boxes.size());
  childBoxes_.assign(walk_.boxes.size(), {});
  // Starts at 2 because box 1 is the root. If boxes 2 and 3 have parent 1 and box 4 has parent 3,
  // then childBoxes_[1] is {2, 3} and childBoxes_[3] is {4}.
  for (int k = 2; k < int(walk_.boxes.size()); ++k)
    childBoxes_[walk_.boxes[k].parent].push_back(k);
  for (int k = 1; k < int(walk_.boxes.size()); ++k) {
    const schema::reldiagram::BoxSpec &s = walk_.boxes[k];
    auto *b = new objRel(pane_);
    b->setObjectName(QStringLiteral("objRel(%1)").arg(k));
    b->ObjName(s.relName, s.tableName);
    b->SetToolTipToggle(toggle);
    if (s.parent == 0) {
      b->SetToolTipCaption(GetText(1165).replace(QStringLiteral("1%"), s.tableName));
      b->SetToolTipFields(GetText(1166));
    } else {
      const QString mark = s.recursive ? recursive : QString();
      b->SetIsSecondary(true);
      // boxSelected() reads this number back to find the parent whose columns it marks.
      b->SetReferencedCtrl(qint16(s.parent));
      b->SetToolTipCaption(GetText(1167).replace(QStringLiteral("1%"), s.tableName) + mark);
      b->SetToolTipOwner(GetText(1170).replace(QStringLiteral("1%"), s.relName) + mark);
      b->SetToolTipFields(GetText(1171) + mark);
    }
    for (const QString &c : s.columns)
      b->AddItem(c);
    for (const QString &c : s.keyColumns)
      b->AddKeyColItem(c);
    for (const QString &c : s.referencedColumns)
      b->AddKeyReferences(c);
    // Capturing k by value works because boxes are never renumbered: they are deleted all at once
    // and built anew.
    connect(b, &objRel::Selected, this, [this, k] { boxSelected(k); });
    connect(b, &objRel::Click, this, [this, k] { boxClicked(k); });
    connect(b, &objRel::BeginMove, this, [this, k](int x, int y) { boxBeginMove(k, x, y); });
    connect(b, &objRel::Moving, this, [this, k](int x, int y) { boxMoving(k, x, y); });
    connect(b, &objRel::EndMoving, this, [this, k](int, int) { boxEndMoving(k); });
    connect(b, &objRel::RequestMenu, this, [this, k](int, int) { boxRequestMenu(k); });
    // The index equals k only because unloadBoxes() left nothing but slot 0 in the vector.
    boxes_.push_back(b);
  }
}

void fRelView::placeBoxes() {
  if (boxes_.size() <= 1)
    return;
  std::vector<int> heights(boxes_.size(), 0);
  // Current heights are used, so a refresh makes room for boxes expanded since the last placing.
  // Entry 0 stays 0 to keep the numbering.
  for (size_t k = 1; k < boxes_.size(); ++k)
    heights[k] = boxes_[k]->height();
  const int origin = Twips::ToPixels(fRelViewOriginTw);
  const std::vector<QPoint> at = schema::reldiagram::PlaceBoxes(*walk_.root, objRel::BoxWidth(), heights,
                                                        QPoint(origin, origin), Twips::ToPixels(fRelViewGapTw));
  // Boxes come in walk order, which is also their order of placing: later
  // ones already stand in front.
  for (size_t k = 1; k < boxes_.size(); ++k) {
    boxes_[k]->move(at[k]);
    boxes_[k]->show();
  }
  fitPane();
}

void fRelView::fitPane() {
  QRect all;
  for (size_t k = 1; k < boxes_.size(); ++k)
    all |= boxes_[k]->geometry();
  const int margin = Twips::ToPixels(fRelViewMarginTw);
  // right() and bottom() name the last pixel inside, hence the + 1: a right edge at 499 with a
  // margin of 13 gives a width of 513.
  pane_->setMinimumSize(all.isNull() ? QSize() : QSize(all.right() + 1 + margin, all.bottom() + 1 + margin));
}

// Only ever enlarges the pane, so a box that gets smaller does not shift the scroll range under
// the user; fitPane() is what can shrink it.
void fRelView::growPane(const QRect &box) {
  const int margin = Twips::ToPixels(fRelViewMarginTw);
  const QSize want(std::max(pane_->minimumWidth(), box.right() + 1 + margin),
                   std::max(pane_->minimumHeight(), box.bottom() + 1 + margin));
  if (want != pane_->minimumSize())
    pane_->setMinimumSize(want);
}

QLine fRelView::link(int k) const {
  // Every box but the root has a parent: line k - 2 joins them.
  const objRel *from = boxes_[walk_.boxes[k].parent], *to = boxes_[k];
  // Both ends sit at half the title's height, not the box's, so they do not depend on how far a
  // box is expanded. A parent at (13, 13), 150 wide with a title of 20, starts its line at (163,
  // 23).
  return QLine(from->x() + objRel::BoxWidth(), from->y() + from->TitleHeight() / 2, to->x(),
               to->y() + to->TitleHeight() / 2);
}

void fRelView::drawLinks() {
  std::vector<QLine> &links = pane_->links;
  links.clear();
  links.reserve(boxes_.size());
  for (int k = 2; k < int(boxes_.size()); ++k)
    links.push_back(link(k));
  pane_->update();
}

void fRelView::drawLinksOf(int k) {
  // Only the lines of the box that moved: to its parent and to its children.
  std::vector<QLine> &links = pane_->links;
  // A full list has two entries fewer than boxes_, for the unused slot and the root: boxes 1 to 4
  // make five slots and three lines. Any other count means the indexes below cannot be used, so
  // all lines are rebuilt.
  if (links.size() + 2 != boxes_.size())
    return drawLinks();
  // Moving box 3 with child 4 rewrites links[1] here and links[2] in the loop; the root has no
  // line of its own.
  if (k >= 2)
    links[k - 2] = link(k);
  for (int c : childBoxes_[k])
    links[c - 2] = link(c);
  pane_->update();
}

void fRelView::refresh() {
  if (busy_)
    return;
  mainMod::WaitCursor wait;
  // Puts dragged boxes back in their computed places. The lines follow, as they are taken from the
  // box positions.
  placeBoxes();
  drawLinks();
}

void fRelView::boxSelected(int k) {
  objRel *b = Box(k);
  if (!b)
    return;
  b->raise();
  // Old marks go before new ones are set, since the same box can be in both selections. Selecting
  // the root only clears.
  for (int m : markedBoxes_)
    if (objRel *o = Box(m))
      o->Clear();
  markedBoxes_.clear();
  if (k > 1) {
    if (objRel *parent = Box(b->ReferencedCtrl())) {
      for (const QString &c : b->ReferencedCollection())
        parent->CheckThis(c);
      markedBoxes_.push_back(b->ReferencedCtrl());
    }
    for (const QString &c : b->KeysCollection())
      b->CheckThis(c);
    markedBoxes_.push_back(k);
  }
  // The lines stay where they were: no box moved.
}

void fRelView::boxClicked(int k) {
  // A box expanded near the edge can reach past the pane's minimum size, and the part beyond could
  // not be scrolled to.
  if (objRel *b = Box(k))
    growPane(b->geometry());
  drawLinks();
}

void fRelView::boxBeginMove(int k, int x, int y) {
  objRel *b = Box(k);
  if (!b)
    return;
  // The grab point is relative to the box. A box at (100, 50) grabbed at (10, 8) with the pointer
  // now at (25, 12) goes to (115, 54), which brings the pointer back to (10, 8), so this value
  // holds for the whole drag.
  dragFrom_ = QPoint(x, y);
  dragging_ = true;
  b->raise();
}

void fRelView::boxMoving(int k, int x, int y) {
  objRel *b = Box(k);
  if (!b || !dragging_)
    return;
  // Kept inside the pane.
  QPoint to = b->pos() + QPoint(x, y) - dragFrom_;
  // The inner max keeps the upper bound from falling below 0 when the box is larger than the pane,
  // as std::clamp needs ordered bounds. In a pane 600 wide, a box of 150 stops at x = 450.
  to.setX(std::clamp(to.x(), 0, std::max(0, pane_->width() - b->width())));
  to.setY(std::clamp(to.y(), 0, std::max(0, pane_->height() - b->height())));
  if (to != b->pos()) {
    b->move(to);
    drawLinksOf(k);
  }
}

void fRelView::boxEndMoving(int k) {
  dragging_ = false;
  if (Box(k))
    drawLinksOf(k);
}

void fRelView::boxRequestMenu(int k) {
  if (!Box(k) || k >= int(walk_.boxes.size()))
    return;
  cPUpMenu menu;
  menu.Add(GetText(222), 1, false, !canManageIndexes());
  const QPoint at = QCursor::pos();
  if (menu.Popup(this, at.x(), at.y()) == 1) {
    // The name is built from the catalog entry, not from the text shown in the box.
    const schema::reldiagram::TableFacts &t = catalog_.table(walk_.boxes[k].table);
    openIndexWindow(t.owner + QLatin1Char('.') + t.name);
  }
}

void fRelView::openIndexWindow(const QString &ownerDotName) {
  // Tested here as well because the Index button and the box menu both end up here.
  if (!canManageIndexes())
    return;
  host::current()->open(300, 14, db_, {ownerDotName}, this);
}

void fRelView::indexClicked() {
  if (!tObject_->text().isEmpty())
    openIndexWindow(tObject_->text());
}

void fRelView::recursionClicked() {
  fPwd prompt(this);
  prompt.setProperty("HelpContextID", fRelViewHelp);
  prompt.SetAction(qint32(PromptMode::Number));
  prompt.SetStuff(QString::number(level_));
  prompt.setWindowTitle(GetText(1175));
  prompt.EntryBox()->setToolTip(GetText(1176));
  prompt.exec();
  if (prompt.Confirm()) {
    // The new depth counts from the next run; the boxes on screen stay as they are.
    level_ = std::max(0, bMask::TextToLong(prompt.Stuff()));
    setRecursionTip();
  }
}

void fRelView::tableClicked() {
  if (busy_ || !gSQLServer)
    return;
  QVariantList names;
  {
    mainMod::WaitCursor wait;
    try {
      auto d = gSQLServer->Databases().Item(db_);
      d->Tables().Refresh(true);
      for (const auto &t : d->Tables())
        if (!t->SystemObject())
          names << QVariant(t->Owner() + QLatin1Char('.') + t->Name());
    } catch (const SQLDMO::Error &e) {
      // The message appears while the wait cursor's block is still open, so the pointer is set
      // back by hand first.
      mainMod::NormalCursor();
      mainMod::ShowError(this, e.Number(), e.Description());
      return;
    }
  }
  // Without user tables there is nothing to offer, and the current choice stays.
  if (names.isEmpty())
    return;
  fLista list(this);
  list.Stuff_Exec(fLista::TableChoice, tObject_->text(), names);
  list.exec();
  if (!list.Confirm())
    return;
  const QString choice = list.RelViewTable();
  if (choice.isEmpty() || choice == tObject_->text())
    return;
  owner_ = bObjDmo2::OwnerPart(choice);
  table_ = bObjDmo2::NamePart(choice);
  // A choice without an owner part is looked up under dbo, while the field keeps the text as
  // chosen. The old diagram stays until the next run.
  if (owner_.isEmpty())
    owner_ = QStringLiteral("dbo");
  tObject_->setText(choice);
  setIndexTip();
}
