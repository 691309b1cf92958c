#include "DiagramPane.h"

#include "TableBox.h"
#include "Twips.h"
#include "fJoin.h"
#include "SelectComposer.h"
#include "mainMod.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace query {

// ---------------------------------------------------------------- picker

TblView::TblView(QWidget *parent) : QFrame(parent) {
  setObjectName(QStringLiteral("TblView"));
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(3, 3, 3, 3);
  auto *title = new QHBoxLayout;
  lblCaption_ = new QLabel(this);
  lblCaption_->setObjectName(QStringLiteral("lblCaption"));
  lblCaption_->setAutoFillBackground(true);
  QPalette p = lblCaption_->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Highlight));
  p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
  lblCaption_->setPalette(p);
  lblCaption_->installEventFilter(this);
  img_ = new QToolButton(this);
  img_->setObjectName(QStringLiteral("img"));
  img_->setText(QStringLiteral("\u00D7"));
  img_->setAutoRaise(true);
  title->addWidget(lblCaption_, 1);
  title->addWidget(img_);
  v->addLayout(title);
  tStrip_ = new QTabBar(this);
  tStrip_->setObjectName(QStringLiteral("tStrip"));
  tStrip_->addTab(QString());
  tStrip_->addTab(QString());
  v->addWidget(tStrip_);
  for (int i = 0; i < 2; ++i) {
    lst_[i] = new QListWidget(this);
    lst_[i]->setObjectName(QStringLiteral("lst(%1)").arg(i));
    v->addWidget(lst_[i], 1);
    connect(lst_[i], &QListWidget::itemDoubleClicked, this, [this, i](QListWidgetItem *it) {
      emit ItemSelected(lst_[i]->row(it), i);
    });
    connect(lst_[i], &QListWidget::itemClicked, this, [](QListWidgetItem *it) { it->setToolTip(it->text()); });
    lst_[i]->installEventFilter(this);
  }
  auto *buttons = new QHBoxLayout;
  for (int i = 0; i < 2; ++i) {
    cmd_[i] = new QPushButton(this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    buttons->addWidget(cmd_[i]);
  }
  v->addLayout(buttons);
  connect(cmd_[0], &QPushButton::clicked, this, &TblView::addChosen);
  connect(cmd_[1], &QPushButton::clicked, this, &TblView::CloseClick);
  connect(img_, &QToolButton::clicked, this, &TblView::CloseClick);
  connect(tStrip_, &QTabBar::currentChanged, this, &TblView::tabChanged);
  setFixedSize(Twips::ToPixels(4740), Twips::ToPixels(3420));
  tabChanged(0);
}

void TblView::InitString(const QString &tab0, const QString &tab1, const QString &cmd0, const QString &cmd1) {
  tStrip_->setTabText(0, tab0);
  tStrip_->setTabText(1, tab1);
  cmd_[0]->setText(cmd0);
  cmd_[1]->setText(cmd1);
}

void TblView::setCaption(const QString &caption) { lblCaption_->setText(caption); }

void TblView::AddItem(const QString &value, int list) {
  lst_[list]->addItem(value);
  tabChanged(tStrip_->currentIndex());
}

void TblView::Clear(int list) { lst_[list]->clear(); }

int TblView::ListCount(int list) const { return lst_[list]->count(); }

QString TblView::GetItem(int index, int list) const {
  auto *it = lst_[list]->item(index);
  return it ? it->text() : QString();
}

int TblView::CurrentItem() const { return tStrip_->currentIndex(); }

void TblView::setCurrentItem(int tab) { tStrip_->setCurrentIndex(tab); }

void TblView::tabChanged(int tab) {
  lst_[0]->setVisible(tab == 0);
  lst_[1]->setVisible(tab == 1);
  cmd_[0]->setEnabled(lst_[tab == 1 ? 1 : 0]->count() > 0);
}

void TblView::addChosen() {
  const int tab = tStrip_->currentIndex() == 1 ? 1 : 0;
  const int row = lst_[tab]->currentRow();
  if (row >= 0)
    emit ItemSelected(row, tab);
}

bool TblView::eventFilter(QObject *obj, QEvent *event) {
  if (obj == lblCaption_) {
    auto *me = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
      holding_ = true;
      held_ = me->globalPosition().toPoint();
      raise();
      return true;
    }
    if (event->type() == QEvent::MouseMove && holding_) {
      const QPoint now = me->globalPosition().toPoint();
      QPoint to = pos() + (now - held_);
      held_ = now;
      if (parentWidget()) {
        to.setX(std::clamp(to.x(), 0, std::max(0, parentWidget()->width() - width())));
        to.setY(std::clamp(to.y(), 0, std::max(0, parentWidget()->height() - height())));
      }
      move(to);
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && holding_) {
      holding_ = false;
      return true;
    }
  }
  if ((obj == lst_[0] || obj == lst_[1]) && event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
      addChosen();
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- canvas

// The surface under the boxes; paints the join lines, dashed.
class DiagramCanvas : public QWidget {
public:
  DiagramCanvas(DiagramPane *pane, QWidget *parent) : QWidget(parent), pane_(pane) {
    setObjectName(QStringLiteral("picTBL"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    setPalette(p);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DashLine));
    for (const DiagramPane::Line &l : pane_->lines_)
      painter.drawLine(l.from, l.to);
  }

private:
  DiagramPane *pane_;
};

DiagramPane::DiagramPane(QueryDesign &design, QWidget *parent) : QWidget(parent), design_(design) {
  setObjectName(QStringLiteral("picC"));
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  area_ = new QScrollArea(this);
  area_->setObjectName(QStringLiteral("picCArea"));
  area_->setWidgetResizable(false);
  canvas_ = new DiagramCanvas(this, area_);
  canvas_->resize(Twips::ToPixels(10000), Twips::ToPixels(10000));
  area_->setWidget(canvas_);
  v->addWidget(area_);
}

void DiagramPane::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The canvas stays larger than what shows of it.
  const QSize inner = area_->viewport()->size();
  const int more = Twips::ToPixels(1000);
  canvas_->resize(std::max(canvas_->width(), inner.width() + more), std::max(canvas_->height(), inner.height() + more));
}

TableBox *DiagramPane::Box(qint16 control) const {
  auto it = boxes_.find(control);
  return it == boxes_.end() ? nullptr : it->second.data();
}

QToolButton *DiagramPane::JoinIcon(qint16 control) const {
  auto it = icons_.find(control);
  return it == icons_.end() ? nullptr : it->second.data();
}

void DiagramPane::setLocked(bool locked) {
  locked_ = locked;
  canvas_->setEnabled(!locked);
}

TableBox *DiagramPane::makeBox(const cViewIt &box, const QList<Column> &columns) {
  auto *b = new TableBox(canvas_);
  b->setObjectName(QStringLiteral("myLst(%1)").arg(box.iControl));
  b->hide();
  b->setCaption(box.sName);
  b->setGrouped(design_.GroupMode);
  b->addItem(QStringLiteral("*"));
  b->setTType(box.isTbl ? 0 : 1);
  for (const Column &c : columns)
    b->addItem(c.name, false, c.key);
  // New boxes stand at the template's place, in front.
  b->move(Twips::ToPixels(600), Twips::ToPixels(120));
  const qint16 control = box.iControl;
  boxes_[control] = b;
  connect(b, &TableBox::ColumnCheck, this, [this, control](int item, bool checked) {
    TableBox *bx = Box(control);
    if (!bx || locked_)
      return;
    design_.ColumnChecked(control, qint16(item), bx->item(item), checked);
    emit rowsChanged();
    emit designChanged();
  });
  connect(b, &TableBox::CloseClick, this, [this, control] { boxClosed(control); });
  connect(b, &TableBox::TitleMouseDown, this, [this, control](const QPoint &g) { boxTitleDown(control, g); });
  connect(b, &TableBox::TitleMouseMove, this, [this, control](const QPoint &g) { boxTitleMove(control, g); });
  connect(b, &TableBox::TitleMouseUp, this, [this](const QPoint &) { DrawJoins(); });
  connect(b, &TableBox::ColumnDragStart, this, [this, control](int item) {
    dragSource_ = control;
    dragItem_ = item;
  });
  connect(b, &TableBox::ColumnDragEnd, this, [this, control](const QPoint &g) { columnDropped(control, g); });
  b->show();
  b->raise();
  return b;
}

bool DiagramPane::AddObject(const QString &objectName, bool isTable) {
  QList<Column> columns;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const bool found = source_ && source_(objectName, isTable, columns);
  QGuiApplication::restoreOverrideCursor();
  if (!found) {
    // The object went away since the list was read: nothing to show.
    QMessageBox::information(this, mainMod::ExeBaseName(),
                             QStringLiteral("%1 was not found in the database.").arg(objectName));
    return false;
  }
  const cViewIt box = design_.AddBox(objectName, isTable);
  makeBox(box, columns);
  emit designChanged();
  return true;
}

bool DiagramPane::BuildFromDesign(QString &missing) {
  for (const cViewIt &t : design_.tables) {
    const QString object = t.sAlias.isEmpty() ? t.sName : t.sAlias;
    QList<Column> columns;
    bool isTable = true;
    bool found = source_ && source_(object, true, columns);
    if (!found) {
      columns.clear();
      found = source_ && source_(object, false, columns);
      isTable = false;
    }
    if (!found) {
      missing = object;
      return false;
    }
    for (cViewIt &m : design_.tables)
      if (m.iControl == t.iControl)
        m.isTbl = isTable;
    makeBox(t, columns);
  }
  // Rows learn their columns' list positions.
  for (QueryDesignRow &r : design_.rows) {
    if (r.Column.isEmpty())
      continue;
    TableBox *b = Box(r.BoxIndex);
    const int at = b ? b->indexOf(r.Column) : -1;
    if (at < 0 && r.Column != QLatin1String("*")) {
      missing = r.Table + QStringLiteral(".") + Bracket(r.Column);
      return false;
    }
    r.ItemIndex = qint16(r.Column == QLatin1String("*") ? 0 : at);
  }
  for (const clsJoin &j : design_.joins)
    makeIcon(j);
  SyncChecks();
  AutoArrange();
  return true;
}

void DiagramPane::SyncChecks() {
  for (auto &[control, box] : boxes_) {
    if (!box)
      continue;
    for (int i = 0; i < box->count(); ++i) {
      bool used = false;
      for (const QueryDesignRow &r : design_.rows)
        used = used || (r.BoxIndex == control && r.Column == box->item(i) && !r.Column.isEmpty());
      box->setChecked(i, used);
    }
  }
}

void DiagramPane::SetGrouped(bool grouped) {
  for (auto &[control, box] : boxes_)
    if (box)
      box->setGrouped(grouped);
}

qint16 DiagramPane::FocusedBox() const {
  QWidget *f = QApplication::focusWidget();
  for (auto &[control, box] : boxes_)
    if (box && f && (f == box || box->isAncestorOf(f)))
      return control;
  return 0;
}

void DiagramPane::boxTitleDown(qint16 control, const QPoint &global) {
  held_ = global;
  if (TableBox *b = Box(control)) {
    b->raise();
    heldBoxAt_ = b->pos();
  }
}

void DiagramPane::boxTitleMove(qint16 control, const QPoint &global) {
  TableBox *b = Box(control);
  if (!b)
    return;
  QPoint to = b->pos() + (global - held_);
  held_ = global;
  // The box stays on the canvas.
  to.setX(std::clamp(to.x(), 0, std::max(0, canvas_->width() - b->width())));
  to.setY(std::clamp(to.y(), 0, std::max(0, canvas_->height() - b->height())));
  b->move(to);
}

void DiagramPane::boxClosed(qint16 control) {
  TableBox *b = Box(control);
  if (!b || locked_)
    return;
  QMessageBox ask(QMessageBox::Question, b->caption(), mainMod::GetText(620), QMessageBox::Ok | QMessageBox::Cancel,
                  this);
  ask.setObjectName(QStringLiteral("removeBox"));
  if (ask.exec() != QMessageBox::Ok)
    return;
  for (const clsJoin &j : design_.joins)
    if (j.iBaseControl == control || j.iRefControl == control)
      removeIcon(j.iControl);
  design_.RemoveBox(control);
  boxes_.erase(control);
  b->deleteLater();
  b->hide();
  DrawJoins();
  emit rowsChanged();
  emit designChanged();
}

void DiagramPane::columnDropped(qint16 source, const QPoint &global) {
  const int fromItem = dragItem_;
  dragSource_ = 0;
  dragItem_ = -1;
  for (auto &[control, box] : boxes_) {
    if (!box || control == source || !box->isVisible())
      continue;
    const QPoint local = box->mapFromGlobal(global);
    if (!box->rect().contains(local))
      continue;
    const int item = box->itemAt(local);
    DragJoin(source, fromItem, control, item);
    return;
  }
}

bool DiagramPane::DragJoin(qint16 fromBox, int fromItem, qint16 toBox, int toItem) {
  TableBox *from = Box(fromBox), *to = Box(toBox);
  if (!from || !to || fromBox == toBox || fromItem <= 0 || toItem <= 0 || locked_)
    return false;
  const clsJoin *j = design_.AddJoin(toBox, to->item(toItem), fromBox, from->item(fromItem));
  if (!j)
    return false;
  makeIcon(*j);
  DrawJoins();
  return true;
}

void DiagramPane::makeIcon(const clsJoin &join) {
  auto *icon = new QToolButton(canvas_);
  const qint16 control = join.iControl;
  icon->setObjectName(QStringLiteral("imgJoin(%1)").arg(control));
  icon->setAutoRaise(true);
  icon->setFixedSize(Twips::ToPixels(240) + 4, Twips::ToPixels(240) + 4);
  icon->setIconSize(QSize(Twips::ToPixels(240), Twips::ToPixels(240)));
  icon->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(icon, &QToolButton::customContextMenuRequested, this, [this, control, icon](const QPoint &at) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("joinMenu"));
    QAction *drop = menu.addAction(mainMod::GetText(8) + QStringLiteral(" Join"));
    menu.addSeparator();
    QAction *props = menu.addAction(mainMod::GetText(16) + QStringLiteral(" Join"));
    QAction *chosen = menu.exec(icon->mapToGlobal(at));
    if (chosen == drop)
      JoinCommand(control, 1);
    else if (chosen == props)
      JoinCommand(control, 3);
  });
  icons_[control] = icon;
  icon->show();
}

void DiagramPane::removeIcon(qint16 control) {
  auto it = icons_.find(control);
  if (it == icons_.end())
    return;
  if (it->second) {
    it->second->hide();
    it->second->deleteLater();
  }
  icons_.erase(it);
}

void DiagramPane::JoinCommand(qint16 control, int item) {
  clsJoin *j = design_.JoinByControl(control);
  if (!j || locked_)
    return;
  if (item == 1) {
    design_.RemoveJoin(control);
    removeIcon(control);
    DrawJoins();
    return;
  }
  if (item == 3) {
    fJoin dialog(this);
    dialog.LetJoin(*j);
    dialog.exec();
    if (dialog.Cancelled())
      return;
    dialog.GetJoin(*j);
    design_.SpreadJoinType(*j);
    DrawJoins();
  }
}

void DiagramPane::DrawJoins() {
  lines_.clear();
  const int w = Twips::ToPixels(240) + 4, h = w;
  std::map<qint16, int> placedAt;
  for (const clsJoin &j : design_.joins) {
    TableBox *base = Box(j.iBaseControl), *related = Box(j.iRefControl);
    QToolButton *icon = JoinIcon(j.iControl);
    if (!base || !related || !icon)
      continue;
    int left = base->x() - 3 - w;
    if (left < 1) {
      base->move(Twips::ToPixels(320), base->y());
      left = base->x() - 3 - w;
    }
    const int top = base->y() + Twips::ToPixels(150) + placedAt[j.iBaseControl]++ * h + 1;
    icon->move(left, top);
    icon->setIcon(QIcon(JoinPicture(j.JoinType, Twips::ToPixels(240))));
    icon->setToolTip(JoinText(j));
    icon->raise();
    lines_.push_back({QPoint(left + h / 2, top + h / 2),
                      QPoint(related->x() - w / 2 - 1, related->y() + related->height() / 2)});
    // A line to the related box's left edge, then along to it.
    lines_.push_back({lines_.back().to, QPoint(related->x(), related->y() + related->height() / 2)});
  }
  canvas_->update();
  emit designChanged();
}

void DiagramPane::AutoArrange() {
  const int cellW = Twips::ToPixels(2505 + 320) + 40, cellH = Twips::ToPixels(1290 + 50) + 40;
  int left = Twips::ToPixels(320) + 30, top = Twips::ToPixels(100);
  // Before the window shows, its viewport is not laid out yet.
  const int inner = std::max(area_->viewport()->width(), cellW * 3 + left);
  for (const cViewIt &t : design_.tables) {
    TableBox *b = Box(t.iControl);
    if (!b)
      continue;
    b->move(left, top);
    b->show();
    left += cellW;
    if (left + cellW > inner) {
      left = Twips::ToPixels(320) + 30;
      top += cellH;
      if (top + cellH > canvas_->height())
        canvas_->resize(canvas_->width(), top + cellH + 4);
    }
  }
  DrawJoins();
}

} // namespace query
