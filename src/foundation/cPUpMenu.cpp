#include "cPUpMenu.h"

#include <QAction>
#include <QMenu>

#include <cmath>
#include <stdexcept>

namespace {
constexpr const char *kIdProperty = "menuItemId";

std::shared_ptr<cMnuItem> makeItem(QList<std::shared_ptr<cMnuItem>> &items, cPUpMenu *parent, const QString &caption,
                                   qint32 id, bool bSeparator, bool bDisable) {
  for (const auto &it : items)
    if (it->Id == id)
      throw std::invalid_argument("This key is already associated with an element of this collection");
  auto item = std::make_shared<cMnuItem>();
  item->Caption = caption;
  item->Id = id;
  item->Parent = parent;
  item->Flags = MF_STRING;
  if (bSeparator)
    item->Flags = MF_SEPARATOR;
  if (bDisable)
    item->Flags = MF_GRAYED_DISABLED;
  items.append(item);
  return item;
}

void appendItem(QMenu *menu, const cMnuItem &item, bool allowDefault) {
  const qint32 flags = item.Flags & ~MF_DEFAULTITEM;
  if (!item.MenuItems().isEmpty()) {
    QMenu *sub = menu->addMenu(item.Caption);
    sub->setEnabled((flags & MF_GRAYED_DISABLED) == 0);
    for (const auto &child : item.MenuItems())
      appendItem(sub, *child, false);
    return;
  }
  if (flags & MF_SEPARATOR) {
    menu->addSeparator();
    return;
  }
  QAction *a = menu->addAction(item.Caption);
  a->setProperty(kIdProperty, item.Id);
  a->setEnabled((flags & MF_GRAYED_DISABLED) == 0);
  if (allowDefault && (item.Flags & MF_DEFAULTITEM)) {
    menu->setDefaultAction(a);
    QFont f = a->font();
    f.setBold(true);
    a->setFont(f);
  }
}
} // namespace

cMnuItem &cMnuItem::Add(const QString &caption, qint32 id, bool bSeparator, bool bDisable) {
  return *makeItem(items_, Parent, caption, id, bSeparator, bDisable);
}

void cMnuItem::Clear() {
  for (const auto &it : items_)
    it->Clear();
  items_.clear();
  Parent = nullptr;
}

cPUpMenu::cPUpMenu() = default;

cPUpMenu::~cPUpMenu() {
  FreeMenu();
  Clear();
}

cMnuItem &cPUpMenu::Add(const QString &caption, qint32 id, bool bSeparator, bool bDisable) {
  return *makeItem(items_, this, caption, id, bSeparator, bDisable);
}

cMnuItem *cPUpMenu::Item(const QString &key) const {
  for (const auto &it : items_)
    if (KeyOf(it->Id) == key)
      return it.get();
  return nullptr;
}

void cPUpMenu::BuildMenu() {
  FreeMenu();
  menu_ = std::make_unique<QMenu>();
  menu_->setObjectName(QStringLiteral("cPUpMenu"));
  for (const auto &it : items_)
    appendItem(menu_.get(), *it, true);
}

qint32 cPUpMenu::Popup(QWidget *owner, double x, double y) {
  Q_UNUSED(owner);
  BuildMenu();
  if (menu_->actions().isEmpty())
    return 0;
  const QPoint at(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)));
  QAction *chosen = menu_->exec(at);
  if (!chosen || !chosen->isEnabled())
    return 0;
  const QVariant id = chosen->property(kIdProperty);
  return id.isValid() ? id.toInt() : 0;
}

void cPUpMenu::FreeMenu() { menu_.reset(); }

void cPUpMenu::Clear() {
  for (const auto &it : items_)
    it->Clear();
  items_.clear();
}
