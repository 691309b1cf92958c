#pragma once
// Popup menus built from items with numeric ids: the caller adds the items,
// shows the menu at a screen point and acts on the returned id (0: none).

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>

class QMenu;
class QWidget;
class cPUpMenu;

// Item flags.
enum : qint32 {
  MF_STRING = 0,
  MF_GRAYED_DISABLED = 3,
  MF_SEPARATOR = 2048,
  MF_DEFAULTITEM = 0x1000, // marks the default item; not an append flag
};

class cMnuItem {
public:
  QString Caption;
  qint32 Id = 0;
  qint32 Flags = MF_STRING;
  cPUpMenu *Parent = nullptr; // not owned

  // Sub-items: when there are any, the item is a sub-menu. Throws
  // std::invalid_argument when the id is already used in this item.
  cMnuItem &Add(const QString &caption, qint32 id, bool bSeparator = false, bool bDisable = false);
  const QList<std::shared_ptr<cMnuItem>> &MenuItems() const { return items_; }
  void Clear();

private:
  friend class cPUpMenu;
  void build(QMenu *into) const;
  QList<std::shared_ptr<cMnuItem>> items_;
};

class cPUpMenu {
public:
  cPUpMenu();
  ~cPUpMenu();
  cPUpMenu(const cPUpMenu &) = delete;
  cPUpMenu &operator=(const cPUpMenu &) = delete;

  // Appends an item keyed "M" & id. bSeparator makes a separator; bDisable a
  // grayed item, also replacing the separator. A used id throws
  // std::invalid_argument and leaves the menu unchanged.
  cMnuItem &Add(const QString &caption, qint32 id, bool bSeparator = false, bool bDisable = false);
  const QList<std::shared_ptr<cMnuItem>> &MenuItems() const { return items_; }
  // The item keyed "M<id>", or nullptr.
  cMnuItem *Item(const QString &key) const;
  static QString KeyOf(qint32 id) { return QStringLiteral("M") + QString::number(id); }

  void BuildMenu();
  // Builds and shows the menu at the screen point (pixels, rounded half to
  // even); returns the chosen item's id, 0 when none was chosen.
  qint32 Popup(QWidget *owner, double x, double y);
  void FreeMenu();
  void Clear();

  // The built menu while it exists (tests choose from it).
  QMenu *Menu() const { return menu_.get(); }

private:
  QList<std::shared_ptr<cMnuItem>> items_;
  std::unique_ptr<QMenu> menu_;
};
