#include "objRel.h"

#include "Twips.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int objRelWidthTw = 2970;
constexpr int objRelTitleTw = 255;
constexpr int objRelExpandedTw = 2150;

} // namespace

objRel::objRel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("objRel"));
  for (int i = 0; i < 2; ++i) {
    lbl_[i] = new QLabel(this);
    lbl_[i]->setObjectName(QStringLiteral("lblName(%1)").arg(i));
    // The box paints the labels' backgrounds itself: a diagram of hundreds
    // of boxes then has no opaque children, whose region Qt would rebuild
    // on every move of one of them.
    lbl_[i]->setForegroundRole(QPalette::WindowText);
    lbl_[i]->setTextFormat(Qt::PlainText);
    lbl_[i]->setIndent(2);
    lbl_[i]->installEventFilter(this);
  }
  // The title in the highlight colours; the relation line in the box's own.
  SetIsSecondary(false);
  // Framed, so that a box stands out whatever colours the theme gives.
  lbl_[0]->setFrameShape(QFrame::Box);
  lbl_[1]->setFrameShape(QFrame::Box);
  cmd_ = new QToolButton(this);
  cmd_->setObjectName(QStringLiteral("cmd"));
  cmd_->setText(QStringLiteral("..."));
  cmd_->setFocusPolicy(Qt::NoFocus);
  connect(cmd_, &QToolButton::clicked, this, &objRel::toggle);
  resizeBox();
}

objRel::~objRel() = default;

int objRel::BoxWidth() { return Twips::ToPixels(objRelWidthTw); }

int objRel::TitleHeight() const { return title_; }

void objRel::SetIsSecondary(bool v) {
  secondary_ = v;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, p.color(v ? QPalette::ToolTipText : QPalette::HighlightedText));
  lbl_[0]->setPalette(p);
  update();
}

void objRel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QPalette &p = palette();
  painter.fillRect(rect(), p.color(QPalette::Window));
  painter.fillRect(lbl_[0]->geometry(), p.color(secondary_ ? QPalette::ToolTipBase : QPalette::Highlight));
}

void objRel::SetToolTipToggle(const QString &text) { cmd_->setToolTip(text); }
void objRel::SetToolTipCaption(const QString &text) { lbl_[0]->setToolTip(text); }
void objRel::SetToolTipOwner(const QString &text) { lbl_[1]->setToolTip(text); }
void objRel::SetToolTipFields(const QString &text) {
  fieldsTip_ = text;
  if (list_)
    list_->setToolTip(text);
}

void objRel::ObjName(const QString &objOwner, const QString &objName) {
  tableName_ = objName.trimmed();
  relName_ = objOwner.trimmed();
  lbl_[0]->setText(tableName_);
  lbl_[1]->setText(relName_);
}

void objRel::AddKeyReferences(const QString &sField) {
  if (!referenced_.contains(sField))
    referenced_ << sField;
}

void objRel::AddKeyColItem(const QString &sField) {
  if (!keys_.contains(sField))
    keys_ << sField;
}

void objRel::AddItem(const QString &sField) {
  items_ << sField;
  marks_.push_back(false);
  if (list_) {
    auto *item = new QListWidgetItem(sField);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    settingMarks_ = true;
    item->setCheckState(Qt::Unchecked);
    list_->addItem(item);
    settingMarks_ = false;
  }
}

void objRel::setMark(int row, bool on) {
  if (marks_[row] == on)
    return;
  marks_[row] = on;
  if (on)
    marked_.push_back(row);
  if (list_) {
    settingMarks_ = true;
    list_->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    settingMarks_ = false;
  }
}

void objRel::CheckThis(const QString &sItem) {
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i].compare(sItem, Qt::CaseInsensitive) == 0) {
      setMark(i, true);
      return;
    }
}

void objRel::Clear() {
  const std::vector<int> rows = std::move(marked_);
  marked_.clear();
  for (int r : rows)
    setMark(r, false);
}

QStringList objRel::CheckedItems() const {
  QStringList out;
  for (int i = 0; i < items_.size(); ++i)
    if (marks_[i])
      out << items_[i];
  return out;
}

void objRel::makeList() {
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lstField"));
  list_->setUniformItemSizes(true);
  list_->setToolTip(fieldsTip_);
  settingMarks_ = true;
  for (int i = 0; i < items_.size(); ++i) {
    auto *item = new QListWidgetItem(items_[i], list_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(marks_[i] ? Qt::Checked : Qt::Unchecked);
  }
  settingMarks_ = false;
  connect(list_, &QListWidget::itemChanged, this, &objRel::listItemChanged);
  list_->installEventFilter(this);
}

void objRel::listItemChanged(QListWidgetItem *item) {
  if (settingMarks_)
    return;
  // The marks show the selected relation: a click does not change them.
  const int row = list_->row(item);
  const Qt::CheckState want = row >= 0 && marks_[row] ? Qt::Checked : Qt::Unchecked;
  if (item->checkState() != want) {
    settingMarks_ = true;
    item->setCheckState(want);
    settingMarks_ = false;
  }
}

void objRel::toggle() {
  emit Selected();
  expanded_ = !expanded_;
  if (expanded_ && !list_)
    makeList();
  resizeBox();
  emit Click();
}

void objRel::resizeBox() {
  if (resizing_)
    return;
  resizing_ = true;
  const int w = BoxWidth();
  // Tall enough for the font in use, never below the design height.
  title_ = std::max(Twips::ToPixels(objRelTitleTw), lbl_[0]->fontMetrics().height() + 4);
  const int title = title_;
  const int rel = title;
  const int h = expanded_ ? std::max(Twips::ToPixels(objRelExpandedTw), title + rel + 1 + 6 * title) : title;
  resize(w, h);
  const int button = title;
  lbl_[0]->setGeometry(0, 0, w - button - 1, title);
  cmd_->setGeometry(w - button, 0, button, title);
  lbl_[1]->setGeometry(0, title, w, rel);
  if (list_) {
    list_->setGeometry(0, title + rel + 1, w, std::max(0, h - title - rel - 1));
    list_->setVisible(expanded_);
  }
  // A long name is shortened with an ellipsis; its tooltip names it whole.
  lbl_[0]->setText(lbl_[0]->fontMetrics().elidedText(tableName_, Qt::ElideMiddle, lbl_[0]->width() - 6));
  lbl_[1]->setText(lbl_[1]->fontMetrics().elidedText(relName_, Qt::ElideMiddle, lbl_[1]->width() - 6));
  resizing_ = false;
}

void objRel::resizeEvent(QResizeEvent *) {
  // The size is the box's own: any other is put back.
  if (!resizing_ && width() != BoxWidth())
    resizeBox();
}

bool objRel::eventFilter(QObject *obj, QEvent *event) {
  if (obj == list_) {
    if (event->type() == QEvent::FocusIn)
      emit Selected();
    return false;
  }
  if (obj != lbl_[0] && obj != lbl_[1])
    return false;
  switch (event->type()) {
  case QEvent::MouseButtonPress: {
    auto *me = static_cast<QMouseEvent *>(event);
    const QPoint at = me->position().toPoint();
    if (me->button() == Qt::LeftButton) {
      dragging_ = true;
      emit BeginMove(at.x(), at.y());
    } else if (me->button() == Qt::RightButton) {
      dragging_ = false;
      emit EndMoving(at.x(), at.y());
      emit RequestMenu(at.x(), at.y());
    }
    return true;
  }
  case QEvent::MouseMove: {
    auto *me = static_cast<QMouseEvent *>(event);
    if (dragging_) {
      const QPoint at = me->position().toPoint();
      emit Moving(at.x(), at.y());
    }
    return true;
  }
  case QEvent::MouseButtonRelease: {
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() == Qt::LeftButton && dragging_) {
      dragging_ = false;
      const QPoint at = me->position().toPoint();
      emit EndMoving(at.x(), at.y());
      if (obj == lbl_[0])
        emit Selected();
    }
    return true;
  }
  default:
    return false;
  }
}
