#include "TableBox.h"

#include "Twips.h"
#include "mainMod.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QToolButton>

namespace {

constexpr int tableBoxMinWidthTw = 2510;
constexpr int tableBoxMinHeightTw = 1455;
const QString tableBoxKeyMark = QStringLiteral("(*) ");

} // namespace

TableBox::TableBox(QWidget *parent) : QFrame(parent) {
  setObjectName(QStringLiteral("myLst"));
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::ClickFocus);
  typeMark_ = new QLabel(this);
  typeMark_->setObjectName(QStringLiteral("imgType"));
  typeMark_->setAlignment(Qt::AlignCenter);
  groupMark_ = new QLabel(QStringLiteral("\u03A3"), this);
  groupMark_->setObjectName(QStringLiteral("imgGroup"));
  groupMark_->setAlignment(Qt::AlignCenter);
  groupMark_->hide();
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("lbl"));
  title_->setTextFormat(Qt::PlainText);
  title_->setIndent(3);
  title_->setAutoFillBackground(true);
  title_->installEventFilter(this);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("img"));
  close_->setText(QStringLiteral("\u00D7"));
  close_->setAutoRaise(true);
  close_->setFocusPolicy(Qt::NoFocus);
  connect(close_, &QToolButton::clicked, this, &TableBox::CloseClick);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lst"));
  list_->setUniformItemSizes(true);
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  connect(list_, &QListWidget::itemChanged, this, &TableBox::itemChanged);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) {
    const int row = list_->row(it);
    const QString name = item(row);
    if (row == 0 && name == QLatin1String("*"))
      list_->setToolTip(QString());
    else
      list_->setToolTip(QLatin1Char('[') + name + QLatin1Char(']') +
                        (it->text().startsWith(tableBoxKeyMark) ? QStringLiteral(" {") + mainMod::GetText(225) + QLatin1Char('}')
                                                                : QString()));
  });
  paintTitle(false);
  resize(Twips::ToPixels(tableBoxMinWidthTw), Twips::ToPixels(tableBoxMinHeightTw));
  layoutBox();
}

void TableBox::setCaption(const QString &caption) {
  caption_ = caption;
  title_->setToolTip(caption);
  layoutBox();
}

void TableBox::setTType(int type) {
  type_ = type;
  typeMark_->setText(type == 0 ? QStringLiteral("T") : type == 1 ? QStringLiteral("V") : QString());
  typeMark_->setToolTip(type == 0 ? QStringLiteral("Table") : type == 1 ? QStringLiteral("View") : QString());
  layoutBox();
}

void TableBox::setGrouped(bool grouped) {
  grouped_ = grouped;
  layoutBox();
}

void TableBox::setClosable(bool closable) {
  close_->setVisible(closable);
  layoutBox();
}

void TableBox::addItem(const QString &name, bool checked, bool isKey) {
  auto *it = new QListWidgetItem(isKey ? tableBoxKeyMark + name : name);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  it->setData(Qt::UserRole, name);
  settingMark_ = true;
  it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  list_->addItem(it);
  settingMark_ = false;
}

QString TableBox::item(int index) const {
  if (index < 0 || index >= list_->count())
    return QString();
  return list_->item(index)->data(Qt::UserRole).toString();
}

int TableBox::count() const { return list_->count(); }

bool TableBox::isChecked(int index) const {
  return index >= 0 && index < list_->count() && list_->item(index)->checkState() == Qt::Checked;
}

void TableBox::setChecked(int index, bool on) {
  if (index < 0 || index >= list_->count())
    return;
  settingMark_ = true;
  list_->item(index)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  settingMark_ = false;
}

int TableBox::indexOf(const QString &name) const {
  for (int i = 0; i < list_->count(); ++i)
    if (item(i) == name)
      return i;
  return -1;
}

void TableBox::clear() { list_->clear(); }

int TableBox::itemAt(const QPoint &inBox) const {
  const QPoint p = list_->viewport()->mapFrom(this, inBox);
  if (!list_->viewport()->rect().contains(p))
    return -1;
  const QModelIndex index = list_->indexAt(p);
  return index.isValid() ? index.row() : -1;
}

void TableBox::itemChanged(QListWidgetItem *it) {
  if (settingMark_)
    return;
  emit ColumnCheck(list_->row(it), it->checkState() == Qt::Checked);
}

void TableBox::paintTitle(bool active) {
  QPalette p = title_->palette();
  const QPalette::ColorGroup g = active ? QPalette::Active : QPalette::Inactive;
  p.setColor(QPalette::Window, palette().color(g, active ? QPalette::Highlight : QPalette::Mid));
  p.setColor(QPalette::WindowText, palette().color(g, active ? QPalette::HighlightedText : QPalette::WindowText));
  title_->setPalette(p);
}

void TableBox::focusInEvent(QFocusEvent *event) {
  QFrame::focusInEvent(event);
  paintTitle(true);
}

void TableBox::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  layoutBox();
}

void TableBox::layoutBox() {
  const int fw = frameWidth();
  const int w = width() - 2 * fw;
  const int h = std::max(Twips::ToPixels(255), title_->fontMetrics().height() + 6);
  int x = fw;
  typeMark_->setVisible(type_ >= 0);
  if (type_ >= 0) {
    typeMark_->setGeometry(x, fw, h, h);
    x += h;
  }
  groupMark_->setVisible(grouped_ && type_ >= 0);
  if (grouped_ && type_ >= 0) {
    groupMark_->setGeometry(x, fw, h, h);
    x += h;
  }
  const int closeW = close_->isVisibleTo(this) ? h : 0;
  title_->setGeometry(x, fw, std::max(0, w - (x - fw) - closeW), h);
  close_->setGeometry(fw + w - h, fw, h, h);
  // A long name ends in an ellipsis; the tooltip names it whole.
  title_->setText(title_->fontMetrics().elidedText(caption_, Qt::ElideMiddle, std::max(0, title_->width() - 8)));
  close_->raise();
  list_->setGeometry(fw + 2, fw + h + 2, std::max(0, w - 4), std::max(0, height() - 2 * fw - h - 4));
}

bool TableBox::eventFilter(QObject *obj, QEvent *event) {
  if (obj == list_ && event->type() == QEvent::FocusIn) {
    paintTitle(true);
    return false;
  }
  if (obj == list_ && event->type() == QEvent::FocusOut) {
    paintTitle(false);
    return false;
  }
  if (obj == title_) {
    auto *me = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (me->button() == Qt::LeftButton) {
        titleHeld_ = true;
        setFocus(Qt::MouseFocusReason);
        emit TitleMouseDown(me->globalPosition().toPoint());
        return true;
      }
      return false;
    case QEvent::MouseMove:
      if (titleHeld_)
        emit TitleMouseMove(me->globalPosition().toPoint());
      return titleHeld_;
    case QEvent::MouseButtonRelease:
      if (me->button() == Qt::LeftButton && titleHeld_) {
        titleHeld_ = false;
        emit TitleMouseUp(me->globalPosition().toPoint());
        return true;
      }
      return false;
    default:
      return false;
    }
  }
  if (obj == list_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto *me = static_cast<QMouseEvent *>(event);
      if (me->button() != Qt::RightButton)
        return false;
      // A column dragged with the right button joins it to another box's.
      dragItem_ = -1;
      const QModelIndex index = list_->indexAt(me->position().toPoint());
      if (!index.isValid())
        return true;
      list_->setCurrentRow(index.row());
      if (index.row() == 0 && item(0) == QLatin1String("*"))
        return true;
      dragItem_ = index.row();
      list_->viewport()->setCursor(Qt::DragLinkCursor);
      emit ColumnDragStart(dragItem_);
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      auto *me = static_cast<QMouseEvent *>(event);
      if (me->button() != Qt::RightButton)
        return false;
      list_->viewport()->unsetCursor();
      if (dragItem_ >= 0)
        emit ColumnDragEnd(me->globalPosition().toPoint());
      dragItem_ = -1;
      return true;
    }
    if (event->type() == QEvent::ContextMenu)
      return true;
  }
  return false;
}
