/*
 * Shows databases, their object folders, objects and columns or parameters as a tree, from which
 * text can be dragged or statements inserted into an editor. SQLServer stores the connection and
 * calls fill, whose worker reads one database at a time and posts each as a Snapshot to
 * addDatabase. Columns and parameters are read later, by FillFolder, when their folder is clicked
 * or expanded. Data roles on each node, inherited from its parent, tell the menu, the drag and the
 * script code what the node stands for. Text is produced for dragging or inserted by a command
 * only while the editor is set and writable.
 */
#include "ObjBr.h"

#include "FlexEdit.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "ScriptRunner.h"
#include "SqlQuote.h"
#include "StatementTemplates.h"
#include "Twips.h"
#include "cPUpMenu.h"
#include "mainMod.h"
#include "mainModServer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(int id) { return mainMod::GetText(id); }

// Shows the wait cursor for the life of a scope. The destructor restores it on early returns and
// exceptions too, and Qt stacks override cursors, so nested uses balance.
struct Cursor {
  Cursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Cursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The key picture of primary key columns, the counter of identity columns.
QIcon columnIcon(const QString &key) {
  // Each key is drawn once and kept for the life of the process.
  static QHash<QString, QIcon> cache;
  if (auto it = cache.constFind(key); it != cache.constEnd())
    return *it;
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // "PKIdentity" passes both tests and gets both pictures; the counter then starts at x 8 instead
  // of 4 to leave room for the key.
  const bool pk = key.startsWith(QLatin1String("PK"));
  const bool identity = key.endsWith(QLatin1String("Identity"));
  if (pk) {
    p.setPen(QPen(QColor(150, 110, 0), 1.5));
    p.setBrush(QColor(240, 200, 60));
    p.drawEllipse(QRectF(1, 1, 6, 6));
    p.drawLine(QPointF(6, 6), QPointF(12, 12));
    p.drawLine(QPointF(10, 10), QPointF(12, 8));
  }
  if (identity) {
    p.setPen(QPen(QColor(40, 90, 170), 1.5));
    const qreal x = pk ? 8 : 4;
    p.drawLine(QPointF(x + 1, 6), QPointF(x, 15));
    p.drawLine(QPointF(x + 5, 6), QPointF(x + 4, 15));
    p.drawLine(QPointF(x - 1, 9), QPointF(x + 7, 9));
    p.drawLine(QPointF(x - 1, 12.5), QPointF(x + 7, 12.5));
  }
  // Painting must end before the pixmap is handed to the icon.
  p.end();
  return *cache.insert(key, QIcon(pm));
}

// The names are internal codes, not captions. An unknown or empty one gives a null icon, as for
// parameters and plain columns.
QIcon nodeIcon(const QWidget *w, const QString &image) {
  if (image == QLatin1String("Folder"))
    return w->style()->standardIcon(QStyle::SP_DirIcon);
  if (image == QLatin1String("Database"))
    return w->style()->standardIcon(QStyle::SP_DriveHDIcon);
  if (image == QLatin1String("Tables"))
    return QIcon(FlexEdit::GridPicture(FlexEdit::PicTable));
  if (image == QLatin1String("Views"))
    return QIcon(FlexEdit::GridPicture(FlexEdit::PicView));
  if (image == QLatin1String("Stored"))
    return QIcon(FlexEdit::GridPicture(FlexEdit::PicProcedure));
  if (image == QLatin1String("udt"))
    return QIcon(FlexEdit::GridPicture(FlexEdit::PicUserType));
  if (image == QLatin1String("PK") || image == QLatin1String("Identity") || image == QLatin1String("PKIdentity"))
    return columnIcon(image);
  return QIcon();
}

QString objectPart(const QTreeWidgetItem *node) {
  return tds::quoteOwnerName(node->data(0, ObjBr::OwnerRole).toString(), node->data(0, ObjBr::NameRole).toString()).text();
}

// addNode copies the name and subfolder roles downwards, so these tests overlap. An object node
// passes only the first, its column or parameter folder the first two, and a column or parameter
// all three.
bool hasObject(const QTreeWidgetItem *n) { return n && !n->data(0, ObjBr::NameRole).toString().isEmpty(); }
bool hasSub(const QTreeWidgetItem *n) { return n && !n->data(0, ObjBr::SubFolderRole).toString().isEmpty(); }
bool hasItem(const QTreeWidgetItem *n) { return n && !n->data(0, ObjBr::ItemRole).toString().isEmpty(); }

// One parameter of a procedure as the browser lists it.
struct Parameter {
  QString name, type, length, direction;
};

// The return value first, then the procedure's parameters.
QList<Parameter> parametersOf(const SQLDMO::StoredProcedure &proc) {
  QList<Parameter> out{{QStringLiteral("@RETURN_VALUE"), QStringLiteral("int"), QStringLiteral("4"), QStringLiteral("@RETURN_VALUE")}};
  // Cells are addressed column first, then row. A result that is not an array leaves just the
  // return value in the list.
  const mainMod::ResultArray rows = mainMod::ResultsToArray(proc.EnumParameters().get(), false);
  for (int r = 0; rows.isArray() && r < rows.rows(); ++r)
    out.append({rows.at(0, r).toString(), rows.at(1, r).toString(), rows.at(2, r).toString(),
                rows.at(4, r).toInt() == 1 ? QStringLiteral("input/output") : QStringLiteral("input")});
  // The number is the place in the list with the return value counted as 1, so an unnamed first
  // parameter becomes "@RetParam 2". Distinct names matter because FillFolder builds node keys
  // from them.
  for (int i = 0; i < out.size(); ++i)
    if (out[i].name.isEmpty())
      out[i].name = QStringLiteral("@RetParam ") + QString::number(i + 1);
  return out;
}

} // namespace

// The tree: a drag carries the text of the node it starts on.
class ObjBrTree : public QTreeWidget {
public:
  explicit ObjBrTree(ObjBr *owner) : QTreeWidget(owner), owner_(owner) {}

protected:
  // Returning null keeps Qt from starting a drag, which is how nodes without usable text refuse
  // one. The caller takes ownership of the returned data.
  QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override {
    if (items.size() != 1)
      return nullptr;
    const QString t = owner_->DragText(items.first());
    if (t.isEmpty())
      return nullptr;
    auto *data = new QMimeData;
    data->setText(t);
    return data;
  }
  QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
  // Copy only: after a move Qt's view would remove the dragged node from the tree.
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
  ObjBr *owner_;
};

// What the worker reads of one database.
struct ObjBr::Snapshot {
  struct Object {
    QString owner, name;
  };
  QString name;
  // When this is false, or offline is true, the lists stay empty and the database appears without
  // folders.
  bool accessible = false;
  bool offline = false;
  QList<Object> tables, systemTables, views, procedures, extended, types;
};

ObjBr::ObjBr(QWidget *parent) : QWidget(parent) {
  caption_ = new QLabel(QStringLiteral("Object browser"));
  caption_->setObjectName(QStringLiteral("lblCaption"));
  caption_->setAutoFillBackground(true);
  caption_->setContentsMargins(4, 2, 4, 2);
  close_ = new QToolButton;
  close_->setObjectName(QStringLiteral("imgClose"));
  close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close_->setAutoRaise(true);
  close_->setToolTip(text(997));
  tree_ = new ObjBrTree(this);
  tree_->setObjectName(QStringLiteral("tView"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  // Long names scroll sideways rather than being cut to look alike.
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  tree_->setTextElideMode(Qt::ElideNone);
  tree_->setDragEnabled(true);
  tree_->setDragDropMode(QAbstractItemView::DragOnly);
  tree_->setDefaultDropAction(Qt::CopyAction);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The caption has no focus of its own, so the tree's focus events are watched to colour it.
  tree_->installEventFilter(this);

  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  bar->addWidget(caption_, 1);
  bar->addWidget(close_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(Twips::ToPixels(75));
  layout->addLayout(bar);
  layout->addWidget(tree_, 1);
  setMinimumSize(Twips::ToPixels(1800), Twips::ToPixels(1000));
  setActiveColours(false);

  // The click only emits the signal; closing or hiding is left to whoever handles it.
  connect(close_, &QToolButton::clicked, this, [this] {
    bool cancel = false;
    emit QueryUnload(cancel);
  });
  // Click and expansion both lead to FillFolder, which returns at once for a folder that already
  // has children.
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { FillFolder(node); });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *node) { FillFolder(node); });
  connect(tree_, &QWidget::customContextMenuRequested, this, &ObjBr::showMenu);
}

// Asks a running worker to stop. Databases it posts afterwards are dropped, because their guarded
// pointer to the browser is null by then.
ObjBr::~ObjBr() {
  if (work_)
    work_->cancel();
}

bool ObjBr::isFilling() const { return work_ && work_->isRunning(); }

// Takes the highlight from the active colour group and sets it for all groups of the caption, so
// the look follows the tree's focus and not the state of the window.
void ObjBr::setActiveColours(bool active) {
  QPalette pal = caption_->palette();
  const QPalette source = palette();
  pal.setColor(QPalette::Window, active ? source.color(QPalette::Active, QPalette::Highlight) : source.color(QPalette::Mid));
  pal.setColor(QPalette::WindowText,
               active ? source.color(QPalette::Active, QPalette::HighlightedText) : source.color(QPalette::Light));
  caption_->setPalette(pal);
}

// Only observes: the event goes on to the base class, so the tree still handles its focus change.
bool ObjBr::eventFilter(QObject *watched, QEvent *event) {
  if (watched == tree_) {
    if (event->type() == QEvent::FocusIn)
      setActiveColours(true);
    else if (event->type() == QEvent::FocusOut)
      setActiveColours(false);
  }
  return QWidget::eventFilter(watched, event);
}

bool ObjBr::editorWritable() const { return rtf_ && !rtf_->isReadOnly(); }

// Gives null for an unknown key.
QTreeWidgetItem *ObjBr::FindNode(const QString &key) const { return keys_.value(key); }

// The folder code is inherited, so a folder, its objects and their columns share one kind. System
// tables count as tables. Extended procedures, code "xp", end as KindNone, so FillFolder and
// DragText do nothing for them.
ObjBr::Kind ObjBr::KindOf(const QTreeWidgetItem *node) {
  const QString code = node ? node->data(0, FolderRole).toString() : QString();
  if (code == QLatin1String("tb") || code == QLatin1String("sy"))
    return KindTable;
  if (code == QLatin1String("vx"))
    return KindView;
  if (code == QLatin1String("sp"))
    return KindProcedure;
  if (code == QLatin1String("ud"))
    return KindUserType;
  return KindNone;
}

// Keys are unique across the tree: a duplicate adds nothing and returns null, which callers must
// check.
QTreeWidgetItem *ObjBr::addNode(QTreeWidgetItem *parent, const QString &key, const QString &caption, const QString &image) {
  if (keys_.contains(key))
    return nullptr;
  auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  node->setText(0, caption);
  node->setIcon(0, nodeIcon(this, image));
  node->setData(0, KeyRole, key);
  node->setData(0, TagRole, parent ? key : QStringLiteral("Root"));
  // The copy is taken at creation, so a role has to be set on the parent before its children are
  // added. ItemRole is left out because it marks a single column or parameter.
  if (parent)
    for (int role : {DatabaseRole, FolderRole, OwnerRole, NameRole, SubFolderRole})
      node->setData(0, role, parent->data(0, role));
  keys_.insert(key, node);
  return node;
}

// Also serves as refresh. A null server empties the tree.
void ObjBr::SQLServer(const std::shared_ptr<SQLDMO::SQLServer> &oSql) {
  caption_->setText(text(1300));
  server_ = oSql;
  fill();
}

void ObjBr::fill() {
  // Clearing work_ makes the old run fail the comparison with its own pointer, so its late
  // databases and end signals are ignored.
  if (work_) {
    work_->cancel();
    work_->deleteLater();
    work_ = nullptr;
  }
  tree_->setUpdatesEnabled(false);
  tree_->clear();
  // The map holds plain pointers to nodes that clear() has just deleted, and leftover keys would
  // make addNode refuse the new ones.
  keys_.clear();
  tree_->setUpdatesEnabled(true);
  if (!server_)
    return;
  QTreeWidgetItem *root = addNode(nullptr, QStringLiteral("Databases"), text(1970), QStringLiteral("Folder"));
  root->setExpanded(true);

  bool sysadmin = false;
  QString login;
  // If these first queries fail, the tree keeps just its root and no worker is started.
  try {
    sysadmin = server_->Issysadmin();
    login = server_->TrueLogin();
  } catch (const SQLDMO::Error &) {
    return;
  }
  const SQLDMO::CorePtr core = server_->core();
  work_ = new work::LongWork(this);
  work_->setBusyCursor(false);
  // Identifies this run. The callbacks only compare it with work_ and do not call through it.
  work::LongWork *mine = work_;
  QPointer<ObjBr> self(this);
  connect(work_, &work::LongWork::finished, this, [this, mine] {
    if (work_ == mine)
      emit filled();
  });
  // An aborted run emits filled as well, so a listener learns of the end in both cases.
  connect(work_, &work::LongWork::aborted, this, [this, mine] {
    if (work_ == mine)
      emit filled();
  });
  // The worker reads with objects of its own, never the shared collections.
  work_->start(core, [core, sysadmin, login, self, mine](work::WorkContext &ctx) {
    const SQLDMO::Login account(core, QVariantMap{{QStringLiteral("Name"), login}});
    for (const QVariantMap &row : core->rows(QStringLiteral("databases"))) {
      // Cancelling is noticed between databases, so the one being read is finished first.
      if (ctx.isCancelled())
        return;
      Snapshot s;
      SQLDMO::Database db(core, row);
      s.name = db.Name();
      try {
        // A sysadmin needs no lookup. For others an empty user name means no access, and the
        // database is listed without folders.
        s.accessible = sysadmin || !account.GetUserName(s.name).isEmpty();
      } catch (const SQLDMO::Error &) {
        // A failed lookup counts as access, so the database is still read.
        s.accessible = true;
      }
      if (s.accessible) {
        s.offline = db.DBOption().Offline();
        if (!s.offline) {
          for (const auto &t : db.Tables())
            (t->SystemObject() ? s.systemTables : s.tables).append({t->Owner(), t->Name()});
          for (const auto &v : db.Views())
            s.views.append({v->Owner(), v->Name()});
          for (const auto &p : db.StoredProcedures())
            (p->Type() == 2 ? s.extended : s.procedures).append({p->Owner(), p->Name()});
          for (const auto &u : db.UserDefinedDatatypes())
            s.types.append({u->Owner(), u->Name()});
        }
      }
      // The snapshot is captured by value, so the tree code shares no objects with the worker. The
      // test drops it if the browser is gone or a newer fill has replaced this run.
      ctx.post([self, mine, s] {
        if (self && self->work_ == mine)
          self->addDatabase(s);
      });
    }
  });
}

void ObjBr::addDatabase(const Snapshot &s) {
  QTreeWidgetItem *root = FindNode(QStringLiteral("Databases"));
  if (!root)
    return;
  // Keys grow along the path: for a database pubs the key is "db-pubs#" and its table folder is
  // "db-pubs#tb#". A table appends its quoted name, and its column folder then "#col#".
  const QString dbKey = QStringLiteral("db-") + s.name + QLatin1Char('#');
  QTreeWidgetItem *db = addNode(root, dbKey, s.name, QStringLiteral("Database"));
  if (!db)
    return;
  // Must come before the folders are added, since they inherit the database name from here.
  db->setData(0, DatabaseRole, s.name);
  if (!s.accessible || s.offline)
    return;
  auto folder = [&](const QString &code, int caption) {
    QTreeWidgetItem *f = addNode(db, dbKey + code + QLatin1Char('#'), text(caption), QStringLiteral("Folder"));
    if (f)
      f->setData(0, FolderRole, code);
    return f;
  };
  // Adds one node per object and, unless sub is null, an empty folder below it for columns or
  // parameters. A null folder, from a duplicate key, is skipped.
  auto objects = [&](QTreeWidgetItem *f, const QList<Snapshot::Object> &list, const QString &image, const char *sub,
                     int subCaption) {
    if (!f)
      return;
    for (const Snapshot::Object &o : list) {
      const QString shown = tds::quoteOwnerName(o.owner, o.name).text();
      QTreeWidgetItem *node = addNode(f, f->data(0, KeyRole).toString() + shown, shown, image);
      if (!node)
        continue;
      // Owner and name are set before the child folder is created, so that it inherits them and
      // FillFolder can find the object again.
      node->setData(0, OwnerRole, o.owner);
      node->setData(0, NameRole, o.name);
      if (!sub)
        continue;
      QTreeWidgetItem *child =
          addNode(node, node->data(0, KeyRole).toString() + QLatin1Char('#') + QLatin1String(sub) + QLatin1Char('#'),
                  text(subCaption), QStringLiteral("Folder"));
      if (child) {
        child->setData(0, SubFolderRole, QLatin1String(sub));
        // The folder has no children yet; without the forced indicator it could not be opened, and
        // opening it triggers the read.
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      }
    }
  };
  objects(folder(QStringLiteral("tb"), 1306), s.tables, QStringLiteral("Tables"), "col", 1304);
  objects(folder(QStringLiteral("sy"), 1307), s.systemTables, QStringLiteral("Tables"), "col", 1304);
  objects(folder(QStringLiteral("vx"), 619), s.views, QStringLiteral("Views"), "col", 1304);
  objects(folder(QStringLiteral("sp"), 1283), s.procedures, QStringLiteral("Stored"), "par", 1305);
  // This folder appears only when it has entries, while the others are shown even when empty.
  if (!s.extended.isEmpty())
    objects(folder(QStringLiteral("xp"), 1313), s.extended, QStringLiteral("Stored"), "par", 1305);
  objects(folder(QStringLiteral("ud"), 1976), s.types, QStringLiteral("udt"), nullptr, 0);
}

// Reads the columns or parameters of one object on demand, through the collections of server_.
void ObjBr::FillFolder(QTreeWidgetItem *node) {
  if (!server_ || !node || tree_->topLevelItemCount() == 0)
    return;
  const Kind kind = KindOf(node);
  if (kind != KindTable && kind != KindView && kind != KindProcedure)
    return;
  // Lets through just an unfilled column or parameter folder: objects have no subfolder code, and
  // columns and parameters carry an item.
  if (!hasObject(node) || !hasSub(node) || hasItem(node) || node->childCount() > 0)
    return;
  Cursor hourglass;
  // Every path after this must reach the matching call below, or the tree stops repainting; the
  // catch block ends there too.
  tree_->setUpdatesEnabled(false);
  const QString db = node->data(0, DatabaseRole).toString();
  const QString owner = node->data(0, OwnerRole).toString(), name = node->data(0, NameRole).toString();
  const QString folderKey = node->data(0, KeyRole).toString();
  try {
    auto database = server_->Databases().Item(db);
    if (kind == KindProcedure) {
      auto &procs = database->StoredProcedures();
      if (procs.Contains(name, owner)) {
        // The parameter name completes the node key, so a repeated name ends the loop with what
        // was added so far.
        for (const Parameter &p : parametersOf(*procs.Item(name, owner))) {
          QTreeWidgetItem *child = addNode(node, folderKey + p.name,
                                           p.name + QStringLiteral(" {") + p.type + QStringLiteral(" (") + p.length +
                                               QStringLiteral(") ") + p.direction + QLatin1Char('}'),
                                           QString());
          if (!child)
            break;
          child->setData(0, ItemRole, p.name);
        }
      }
    } else {
      QList<std::shared_ptr<SQLDMO::Column>> columns;
      if (kind == KindTable && database->Tables().Contains(name, owner))
        columns = database->Tables().Item(name, owner)->Columns().items();
      else if (kind == KindView && database->Views().Contains(name, owner))
        columns = database->Views().Item(name, owner)->ListColumns();
      for (const auto &c : columns) {
        const QString item = tds::quoteName(c->Name()).text();
        // A length of 0 is left out. An int column of length 4 without nulls shows its quoted name
        // followed by " {int (4), Not Null }".
        const QString length = c->Length() != 0 ? QStringLiteral(" (") + QString::number(c->Length()) + QLatin1Char(')') : QString();
        // View columns are not marked as primary key, though they can show the identity picture.
        const bool pk = kind == KindTable && c->InPrimaryKey();
        const QString image = pk && c->Identity() ? QStringLiteral("PKIdentity")
                              : pk               ? QStringLiteral("PK")
                              : c->Identity()    ? QStringLiteral("Identity")
                                                 : QString();
        QTreeWidgetItem *child =
            addNode(node, folderKey + item,
                    item + QStringLiteral(" {") + c->Datatype() + length + QStringLiteral(", ") +
                        (c->AllowNulls() ? QString() : QStringLiteral("Not ")) + QStringLiteral("Null }"),
                    image);
        if (!child)
          break;
        // DragText returns this text: a quoted name for a column, the bare name for a parameter.
        child->setData(0, ItemRole, item);
      }
    }
  } catch (const SQLDMO::Error &) {
    // What was added stays.
  }
  tree_->setUpdatesEnabled(true);
  // An empty result removes the indicator. As the folder still has no children, a later click
  // reads again.
  if (node->childCount() == 0)
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Returns what a drag of the node inserts, or an empty string, on which the tree starts no drag.
QString ObjBr::DragText(QTreeWidgetItem *node) {
  if (!server_ || !node || !editorWritable())
    return QString();
  const Kind kind = KindOf(node);
  if (kind == KindNone)
    return QString();
  const bool children = node->childCount() > 0;
  // Three cases qualify: an object or a filled folder, a single column or parameter, and a user
  // type. A folder not yet opened has no children and cannot be dragged.
  const bool draggable = (hasObject(node) && children && !hasItem(node)) || (hasItem(node) && !children) ||
                         (kind == KindUserType && hasObject(node) && !children);
  if (!draggable)
    return QString();
  if (hasItem(node))
    return node->data(0, ItemRole).toString() + QLatin1Char(' ');
  const QString o = objectPart(node);
  // An object gives its quoted owner and name; its folder goes on to list the columns or
  // parameters.
  if (!hasSub(node))
    return o;
  Cursor hourglass;
  QStringList parts;
  try {
    auto database = server_->Databases().Item(node->data(0, DatabaseRole).toString());
    const QString owner = node->data(0, OwnerRole).toString(), name = node->data(0, NameRole).toString();
    if (kind == KindProcedure) {
      if (database->StoredProcedures().Contains(name, owner))
        for (const Parameter &p : parametersOf(*database->StoredProcedures().Item(name, owner)))
          parts << p.name;
    } else if (kind == KindTable) {
      // Names come from the server's collections, not from the child nodes. Table columns end in a
      // blank and view columns do not, so two join as "o.a , o.b " or as "o.a, o.b".
      if (database->Tables().Contains(name, owner))
        for (const auto &c : database->Tables().Item(name, owner)->Columns())
          parts << o + QLatin1Char('.') + tds::quoteName(c->Name()).text() + QLatin1Char(' ');
    } else if (kind == KindView) {
      if (database->Views().Contains(name, owner))
        for (const auto &c : database->Views().Item(name, owner)->ListColumns())
          parts << o + QLatin1Char('.') + tds::quoteName(c->Name()).text();
    }
  } catch (const SQLDMO::Error &) {
    return QString();
  }
  return parts.join(QStringLiteral(", "));
}

// Adds the same entries for every node and disables those that do not apply, so the menu keeps its
// layout. A null node leaves just the refresh enabled.
void ObjBr::BuildMenu(cPUpMenu &menu, const QTreeWidgetItem *node) const {
  const Kind kind = KindOf(node);
  // Folders and columns inherit the object's name, so both must be ruled out to leave the object
  // itself.
  const bool object = hasObject(node) && !hasSub(node) && !hasItem(node);
  const bool writable = editorWritable();
  const bool scriptable = object && writable && kind != KindUserType && kind != KindNone;
  const bool tableOrView = object && writable && (kind == KindTable || kind == KindView);
  menu.Add(QStringLiteral("Create"), CmdCreate, false, !scriptable);
  // Offered for views and procedures but not for tables.
  menu.Add(QStringLiteral("Alter"), CmdAlter, false, !(object && writable && (kind == KindView || kind == KindProcedure)));
  menu.Add(QStringLiteral("Drop"), CmdDrop, false, !scriptable);
  menu.Add(QString(), 4, true);
  menu.Add(QStringLiteral("Select"), CmdSelect, false, !tableOrView);
  menu.Add(QStringLiteral("Insert"), CmdInsert, false, !tableOrView);
  menu.Add(QStringLiteral("Update"), CmdUpdate, false, !tableOrView);
  menu.Add(QStringLiteral("Delete"), CmdDelete, false, !tableOrView);
  menu.Add(QString(), 9, true);
  menu.Add(QStringLiteral("Execute"), CmdExecute, false, !(object && writable && kind == KindProcedure));
  menu.Add(QString(), 11, true);
  menu.Add(text(1303), CmdRefresh);
}

// The node is null when the click hits empty space; BuildMenu and MenuCommand cope with that.
void ObjBr::showMenu(const QPoint &pos) {
  QTreeWidgetItem *node = tree_->itemAt(pos);
  cPUpMenu menu;
  BuildMenu(menu, node);
  const QPoint global = tree_->viewport()->mapToGlobal(pos);
  const qint32 id = menu.Popup(tree_, global.x(), global.y());
  // An id of 0 or less runs no command.
  if (id > 0)
    MenuCommand(id, node);
}

// Builds the text for a menu command without touching the editor. Empty means nothing to insert:
// no server or object, an unsuitable kind, or an object that is gone.
QString ObjBr::CommandText(qint32 id, const QTreeWidgetItem *node) {
  if (!server_ || !hasObject(node))
    return QString();
  const Kind kind = KindOf(node);
  const QString db = node->data(0, DatabaseRole).toString();
  const QString owner = node->data(0, OwnerRole).toString(), name = node->data(0, NameRole).toString();
  Cursor hourglass;
  if (id == CmdCreate || id == CmdAlter || id == CmdDrop) {
    if (kind != KindTable && kind != KindView && kind != KindProcedure)
      return QString();
    // Drop takes 1 and the other two take 4, with two flags common to all. Views and procedures
    // add one more for create and alter, and the 64-bit type keeps that top bit from becoming a
    // sign.
    qint64 type = (id == CmdDrop ? 1 : 4) | 0x20000 | 0x40000;
    if (kind != KindTable && id != CmdDrop)
      type |= qint64(0x80000000);
    QString script;
    try {
      auto database = server_->Databases().Item(db);
      if (kind == KindTable) {
        // The collection is refreshed before the lookup, so an object dropped since the tree was
        // filled gives an empty text instead of an old script.
        database->Tables().Refresh(true);
        if (!database->Tables().Contains(name, owner))
          return QString();
        script = database->Tables().Item(name, owner)->Script(type, QString(), QString(), 0);
      } else if (kind == KindView) {
        database->Views().Refresh(true);
        if (!database->Views().Contains(name, owner))
          return QString();
        script = database->Views().Item(name, owner)->Script(type, QString(), 0);
      } else {
        database->StoredProcedures().Refresh(true);
        if (!database->StoredProcedures().Contains(name, owner))
          return QString();
        script = database->StoredProcedures().Item(name, owner)->Script(type, QString(), 0);
      }
    } catch (const SQLDMO::Error &e) {
      // The message is returned as the command's text, so MenuCommand inserts it into the editor
      // like a script.
      return text(1986) + QString::number(e.Number()) + QStringLiteral(" : ") + e.Description();
    }
    if (id == CmdAlter) {
      // The statement's verb, not a "create" in the header or a comment.
      const qsizetype at = ScriptRunner::CreateVerbAt(script);
      // Six is the length of "CREATE". When no verb is found, the script is left as it is.
      if (at >= 0)
        script.replace(at, 6, QStringLiteral("ALTER"));
    }
    return script;
  }
  if (id == CmdSelect || id == CmdInsert || id == CmdUpdate || id == CmdDelete || id == CmdExecute) {
    try {
      return StatementTemplates::ForObject(*server_, db, owner, name, kind == KindView, id);
    } catch (const SQLDMO::Error &) {
      return QString();
    }
  }
  return QString();
}

void ObjBr::MenuCommand(qint32 id, const QTreeWidgetItem *node) {
  // Handled before the editor check, since a refresh needs no editor.
  if (id == CmdRefresh) {
    std::shared_ptr<SQLDMO::SQLServer> answer;
    bool cancel = false;
    // The handler fills both arguments by reference, so it must run during the emit. Without a
    // server, or with cancel set, the tree stays as it is.
    emit RefreshRequest(answer, cancel);
    if (answer && !cancel) {
      Cursor hourglass;
      SQLServer(answer);
    }
    return;
  }
  if (!editorWritable())
    return;
  QString t = CommandText(id, node);
  if (t.isEmpty())
    return;
  // A statement of its own: it starts on a fresh line and leaves the text
  // after the caret on the line after it.
  const QTextCursor caret = rtf_->textCursor();
  const QTextDocument *doc = rtf_->document();
  // The insertion replaces a selection, so the line breaks are judged at its two ends, which may
  // lie in different lines.
  const QTextBlock first = doc->findBlock(caret.selectionStart()), last = doc->findBlock(caret.selectionEnd());
  if (caret.selectionStart() > first.position())
    t.prepend(QLatin1Char('\n'));
  // A block's length counts its paragraph separator, hence the minus one. For "SELECT" at position
  // 10 the length is 7 and the text ends at 16: a caret at 13 gets a break on both sides, one at
  // 16 only before the text.
  if (caret.selectionEnd() < last.position() + last.length() - 1 && !t.endsWith(QLatin1Char('\n')))
    t.append(QLatin1Char('\n'));
  // Goes through the editor's text cursor, so the insertion can be undone.
  rtf_->insertPlainText(t);
}
