// The explorer tree: the nodes of the connected server with their keys,
// texts and pictures, the builders, the lock nodes of the current activity,
// the tree after connecting, and the routing of a node click to the filler
// of the right pane.

#include "ExplorerTreeView.h"

#include "frmMainInternal.h"

#include "ExplorerConnection.h"
#include "ExplorerGrids.h"
#include "ExplorerMenus.h"
#include "bSvrIni.h"

#include "DmoQueryResults.h"
#include "ExplorerSeams.h"
#include "GridHelpers.h"
#include "RowCacheModel.h"
#include "bObjDmo.h"
#include "gServer.h"
#include "mainModServer.h"
#include "mainModStart.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QDate>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyle>

using namespace frmMainDetail;

namespace {

// This is both the key of the databases folder and the prefix of each database node's key, so a
// database pubs gets the key "Databasepubs". SelectLastDatabase looks the folder up with the
// literal "Database", so the two spellings must stay the same.
const QString kDatabasesKey = QStringLiteral("Database");

// The eight folders of a database, in their order.
struct FolderNode {
  // Appended to the database name to form the folder's key, for example "pubsStored Procedures".
  // The shown text comes from textId instead, so keys do not depend on the wording.
  const char *keySuffix;
  int textId;
  // A picture name that treeIcon must know. A name it does not know gives a blank picture and no
  // error.
  const char *image;
  NodeKind kind;
};
// The order here is the order of the child nodes. A kind added to this table also needs an entry
// in folderOf in tView_NodeClick, because a missing one would yield a default RefreshFolder value
// there.
constexpr FolderNode kFolders[] = {
    {"Database Users", 1971, "Users", NodeKind::Users},    {"Roles", 1975, "Roles", NodeKind::Roles},
    {"Tables", 1972, "Tables", NodeKind::Tables},          {"Views", 1973, "Views", NodeKind::Views},
    {"Stored Procedures", 1974, "Stored", NodeKind::Procedures}, {"Rules", 278, "Rule", NodeKind::Rules},
    {"Defaults", 517, "Def", NodeKind::Defaults},           {"UDTs", 1976, "udt", NodeKind::Datatypes},
};

// A small picture with a letter, in the colour of its kind.
QPixmap letterPicture(QChar letter, const QColor &color) {
  QPixmap pm(16, 16);
  // A new pixmap has undefined contents, so it is cleared before painting; otherwise the corners
  // around the rounded box would show garbage.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(color.darker(140));
  p.setBrush(color);
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
  QFont f = p.font();
  // A size in pixels keeps the letter inside the 16-pixel picture whatever the screen's font
  // resolution.
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
  return pm;
}

// Paints the picture that belongs to the name. An unknown name falls through all branches and
// returns a fully transparent 16 by 16 pixmap, not a null one.
QPixmap drawnPicture(const QString &image) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(60, 60, 60);
  if (image == u"Database" || image == u"detached") {
    const QColor body = image == u"Database" ? QColor(70, 120, 200) : QColor(150, 150, 150);
    p.setPen(body.darker(150));
    p.setBrush(body);
    p.drawRect(QRectF(2.5, 4, 11, 8.5));
    p.drawEllipse(QRectF(2.5, 10, 11, 4.5));
    // The lid is painted last so that it covers the top edge of the body: it reaches from y 1.5 to
    // 6, while the body starts at 4.
    p.setBrush(body.lighter(140));
    p.drawEllipse(QRectF(2.5, 1.5, 11, 4.5));
  } else if (image == u"Tables" || image == u"Views") {
    const QColor head = image == u"Tables" ? QColor(70, 120, 200) : QColor(60, 150, 90);
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    // The band lies just inside the outline and ends at y 6, where the vertical column line below
    // begins.
    p.fillRect(QRectF(2, 3, 12, 3), head);
    p.drawLine(QPointF(1.5, 9.5), QPointF(14.5, 9.5));
    p.drawLine(QPointF(6.5, 6), QPointF(6.5, 13.5));
    if (image == u"Views") {
      p.setBrush(head);
      p.drawEllipse(QRectF(9, 8, 6, 6));
    }
  } else if (image == u"Users" || image == u"Logins" || image == u"Operators" || image == u"Roles") {
    const QColor c = image == u"Logins" ? QColor(190, 120, 40) : QColor(70, 120, 200);
    // x shifts the whole figure, whose shoulders reach from x + 0.5 to x + 9.5. An x of 3
    // therefore centres a single person in the 16 pixels.
    const auto person = [&](qreal x, const QColor &col) {
      p.setPen(col.darker(150));
      p.setBrush(col);
      p.drawEllipse(QRectF(x + 2.5, 1.5, 5, 5));
      p.drawRoundedRect(QRectF(x + 0.5, 7.5, 9, 7), 3, 3);
    };
    if (image == u"Roles") {
      // The paler person goes first, because the two bodies overlap between 6.5 and 9.5 and the
      // one painted later stands in front.
      person(6, c.lighter(130));
      person(0, c);
    } else {
      person(3, image == u"Operators" ? QColor(120, 90, 170) : c);
    }
  } else if (image == u"Stored" || image == u"Logs" || image == u"lt") {
    p.setPen(ink);
    p.setBrush(image == u"Stored" ? QColor(240, 230, 250) : Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setPen(image == u"Stored" ? QColor(120, 70, 170) : ink);
    // Runs for y 4, 7 and 10, which gives three text lines.
    for (int y = 4; y <= 12; y += 3)
      p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5));
  } else if (image == u"LockID") {
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
    // ellipse. Its ends lie at y 5.5, where the two straight legs take over down to the body at
    // 7.5.
    p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
    p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(220, 180, 60));
    p.drawRect(QRectF(2.5, 7.5, 11, 7));
  } else if (image == u"Activity" || image == u"ProcInfo") {
    p.setPen(ink);
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(QRectF(1.5, 2.5, 13, 10));
    p.setPen(QPen(QColor(80, 220, 80), 1.5));
    p.drawPolyline(QPolygonF({QPointF(2.5, 8), QPointF(5, 8), QPointF(7, 4.5), QPointF(9, 11), QPointF(11, 7),
                              QPointF(13.5, 7)}));
  } else if (image == u"Jobs") {
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawLine(QPointF(8, 8), QPointF(8, 4));
    p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
  } else if (image == u"Alerts") {
    QPainterPath path;
    path.moveTo(8, 1.5);
    path.lineTo(14.5, 14);
    path.lineTo(1.5, 14);
    path.closeSubpath();
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(250, 200, 50));
    p.drawPath(path);
    p.setPen(QPen(ink, 1.5));
    p.drawLine(QPointF(8, 6), QPointF(8, 10));
    p.drawPoint(QPointF(8, 12.2));
  } else if (image == u"Agent" || image == u"AgentStopped") {
    // Green while the service runs, red while it does not.
    const QColor c = image == u"Agent" ? QColor(90, 170, 110) : QColor(200, 70, 60);
    p.setPen(c.darker(160));
    p.setBrush(c);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
  } else if (image == u"Backup") {
    p.setPen(ink);
    p.setBrush(QColor(90, 90, 110));
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3.5, 5.5, 4, 4));
    p.drawEllipse(QRectF(8.5, 5.5, 4, 4));
  }
  // Painting is ended explicitly because the painter would otherwise still be active on the pixmap
  // when the return value is formed.
  p.end();
  return pm;
}

QIcon treeIcon(const QString &image) {
  // One icon per picture name, made at the first request and shared by later nodes. The empty name
  // is cached as a null icon and an unknown one as a blank icon, so neither is worked out twice.
  static QHash<QString, QIcon> cache;
  const auto it = cache.constFind(image);
  if (it != cache.constEnd())
    return *it;
  QStyle *s = QApplication::style();
  QIcon icon;
  if (image == u"ServerGroup" || image == u"Server")
    icon = s->standardIcon(QStyle::SP_ComputerIcon);
  else if (image == u"Folder")
    icon = s->standardIcon(QStyle::SP_DirIcon);
  else if (image == u"udt")
    icon = QIcon(letterPicture(u'T', QColor(40, 140, 150)));
  else if (image == u"Def")
    icon = QIcon(letterPicture(u'D', QColor(200, 110, 40)));
  else if (image == u"Rule")
    icon = QIcon(letterPicture(u'R', QColor(170, 60, 60)));
  else if (!image.isEmpty())
    icon = QIcon(drawnPicture(image));
  cache.insert(image, icon);
  return icon;
}

// A process id in 16 bits, as the lock nodes' keys carry it.
QString spidText(qint16 spid) { return QString::number(spid); }

} // namespace

// The tree and the status label are fetched from the window once and then used without a null
// check, so the window must have created both before it constructs this object.
ExplorerTreeView::ExplorerTreeView(frmMain &w, ExplorerGrids &grids, ExplorerConnection &connection,
                                   std::function<void(bool)> connectionMenus)
    : w_(w), m_grids(grids), m_connection(connection), m_connectionMenus(std::move(connectionMenus)),
      m_tView(w.tView()), m_status(w.StatusPanel(1)) {}

// ---------------------------------------------------------------- nodes

QTreeWidgetItem *ExplorerTreeView::addNode(QTreeWidgetItem *parent, const QString &key, const QString &text,
                                           const QString &image, NodeKind kind, const QString &tag) {
  // The item's constructor attaches it to the parent or, when the parent is null, to the top level
  // of the tree. The tree then owns it, and the returned pointer is good until the item is
  // deleted, for instance by ResetTree.
  auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tView);
  node->setText(0, text);
  node->setData(0, kKeyRole, key);
  node->setData(0, kTagRole, tag);
  node->setData(0, kKindRole, int(kind));
  if (!image.isEmpty())
    node->setIcon(0, treeIcon(image));
  // The picture's name is kept beside the icon, since a QIcon cannot tell which name it was made
  // from. Code that changes one must change the other, as ShowAgentStatus does.
  node->setData(0, kImageRole, image);
  // The window's work node is the node added last, so each builder call moves it.
  w_.gWorkNode = node;
  return node;
}

// Walks the whole tree from the top and returns the first match; the comparison is case-sensitive.
// The builders use it to find their parent nodes, so a key changed in one place must be changed in
// the lookups too.
QTreeWidgetItem *ExplorerTreeView::FindNode(const QString &key) const {
  for (QTreeWidgetItemIterator it(m_tView); *it; ++it)
    if ((*it)->data(0, kKeyRole).toString() == key)
      return *it;
  return nullptr;
}

// A null node gives an empty key, so callers can pass currentItem() without a check.
QString ExplorerTreeView::NodeKey(const QTreeWidgetItem *node) {
  return node ? node->data(0, kKeyRole).toString() : QString();
}

QString ExplorerTreeView::NodeTag(const QTreeWidgetItem *node) {
  return node ? node->data(0, kTagRole).toString() : QString();
}

// A null node counts as Other, the kind for which a click fills nothing.
NodeKind ExplorerTreeView::KindOf(const QTreeWidgetItem *node) {
  return node ? NodeKind(node->data(0, kKindRole).toInt()) : NodeKind::Other;
}

// ---------------------------------------------------------------- reset and build

void ExplorerTreeView::ResetTree() {
  QString caption = mainMod::ExeBaseName() + QStringLiteral(" (Ver.") + mainMod::VersionText() + u')';
  if (w_.IsConnected()) {
    bool usable = true;
    try {
      // The version text is read from the server too, so a failure here marks the connection as
      // unusable just as the probe below does.
      caption += u' ' + mainMod::GetText(1990) + u' ' + mainMod::GetServerVersionText();
      // A probe of the connection.
      mainMod::gSQLServer->NetName();
    } catch (...) {
      usable = false;
    }
    if (!usable) {
      // Leaves before the tree is cleared or a root is added. AddServerNode asks IsConnected()
      // again after calling ResetTree because of this path.
      m_connection.dropUnstableServer();
      return;
    }
  }
  w_.setWindowTitle(caption);
  m_tView->clear();
  // clear() has deleted the items, so the old pointer must go before anything can use it; addNode
  // then sets it to the new root.
  w_.gWorkNode = nullptr;
  // tView_DblClick recognises the root by this key.
  QTreeWidgetItem *root = addNode(nullptr, QStringLiteral("ServerGroup"), QStringLiteral("SQL Server"),
                                  QStringLiteral("ServerGroup"), NodeKind::Other, QStringLiteral("MasterRoot"));
  root->setExpanded(true);
  m_connectionMenus(w_.IsConnected());
}

void ExplorerTreeView::BuildTree() {
  // A rebuild asked for while one runs (a menu used meanwhile) waits for
  // nothing: the running one reads the server anew already.
  if (m_buildingTree)
    return;
  // Set before the first call that could lead back here; RefreshTree tests the same flag.
  m_buildingTree = true;
  // What the user opened and selected survives the rebuild.
  QHash<QString, bool> expanded;
  // The state is saved by key and not by item, because ResetTree deletes the items. For the same
  // reason this must run before AddServerNode.
  for (QTreeWidgetItemIterator it(m_tView); *it; ++it)
    expanded.insert(NodeKey(*it), (*it)->isExpanded());
  const QString selected = NodeKey(m_tView->currentItem());
  hourglass();
  m_connection.SetDefaultAttachFolder();
  m_grids.resetPane();
  m_grids.emptyGrid();
  // No node's pane is showing from here on, until the click at the end sets the key again.
  m_paneKey.clear();
  // The remaining builders look up the "Server" node that AddServerNode creates, so they are
  // skipped when it fails.
  if (w_.IsConnected() && AddServerNode()) {
    AddBackupDevicesNode();
    AddLoginsNode();
    AddManagementNodes();
  }
  m_grids.clearToolTip();
  for (QTreeWidgetItemIterator it(m_tView); *it; ++it) {
    // The saved state overrides what the builders chose: a "Server" node the user had collapsed is
    // expanded by AddServerNode and collapsed again here. A node with a new key is not found and
    // keeps the builder's choice.
    const auto was = expanded.constFind(NodeKey(*it));
    if (was != expanded.constEnd())
      (*it)->setExpanded(*was);
  }
  // Cleared before the click below, so that a rebuild asked for while the pane is being filled is
  // carried out and not dropped.
  m_buildingTree = false;
  QTreeWidgetItem *again = selected.isEmpty() || !w_.IsConnected() ? nullptr : FindNode(selected);
  // The root is left out because its kind has no pane to fill.
  if (again && again != m_tView->topLevelItem(0)) {
    m_tView->setCurrentItem(again);
    m_tView->scrollToItem(again);
    tView_NodeClick(again);
  }
  normalCursor();
}

bool ExplorerTreeView::AddServerNode() {
  // Asked before the connection is closed below; the answer is needed for the node's text at the
  // end.
  const QString suffix = mainMod::gSQLServer->IsOS(2) ? QStringLiteral("NT") : QStringLiteral("95/98");
  try {
    // Every rebuild reads every collection anew.
    mainMod::gSQLServer->DisConnect();
    mainMod::gSQLServer->ReConnect();
    mainMod::gSQLServer->Databases().Refresh(true);
    // Comes after the reconnect, so that its probe tests the new connection and the old nodes stay
    // visible until then.
    ResetTree();
    if (!w_.IsConnected())
      return false;
    // The text stays empty until the databases have been added, when the name and system are
    // filled in below.
    QTreeWidgetItem *server = addNode(m_tView->topLevelItem(0), QStringLiteral("Server"), QString(),
                                      QStringLiteral("Server"), NodeKind::Other, QStringLiteral("Root"));
    server->setExpanded(true);
    QTreeWidgetItem *folder =
        addNode(server, kDatabasesKey, mainMod::GetText(1970), QStringLiteral("Folder"), NodeKind::DatabasesFolder);
    folder->setExpanded(true);
    AddDatabaseNodes();
    server->setText(0, mainMod::gSQLServer->Name() + QStringLiteral(" (Windows ") + suffix + u')');
    return true;
  } catch (const SQLDMO::Error &err) {
    // The hourglass is taken away before the message box opens, as the user has to click there.
    // Nodes added before the error remain in the tree, but the false result stops the other
    // builders.
    normalCursor();
    QMessageBox::critical(&w_, mainMod::GetText(1986), err.Description());
  } catch (const std::exception &err) {
    normalCursor();
    QMessageBox::critical(&w_, mainMod::GetText(1986), QString::fromLocal8Bit(err.what()));
  }
  return false;
}

void ExplorerTreeView::AddDatabaseNodes() {
  hourglass();
  const bool showAll = settingNumber(AppSettingId::DefaultShowAll) != 0;
  const bool sysObjects = m_connection.GetSysObjSetting();
  QTreeWidgetItem *folder = FindNode(kDatabasesKey);
  // Errors are collected here and shown in one box after the loop, so one unreadable database
  // neither stops the list nor opens a box of its own.
  QString messages;
  // Only the list of databases is read: their objects wait for a click.
  for (const auto &db : mainMod::gSQLServer->Databases()) {
    const QString name = db->Name();
    QTreeWidgetItem *node = nullptr;
    try {
      // A system database is left out unless the setting asks for it, even when showAll is on.
      if (db->SystemObject() && !sysObjects)
        continue;
      // The access check is made only when showAll is off, which spares a call for each database
      // otherwise.
      if (!showAll && !bObjDmo::HasDatabaseAccess(name))
        continue;
      node = addNode(folder, kDatabasesKey + name, name, QStringLiteral("Database"), NodeKind::Database);
    } catch (const SQLDMO::Error &err) {
      if (!messages.isEmpty())
        messages += QStringLiteral("\r\n-----\r\n");
      // The marks stand for the error number, the database name, its id, a line break and the
      // description, in the order of the two lists. The lists must keep the same length and order.
      messages += mainMod::ReplaceTokens(
          mainMod::GetText(44),
          {QStringLiteral("#1%#"), QStringLiteral("#2%#"), QStringLiteral("#3%#"), QStringLiteral("|"),
           QStringLiteral("#4%#")},
          {QString::number(err.Number()), name, QString::number(db->ID()), QStringLiteral("\r\n"), err.Description()});
      continue;
    }
    // Reached only when the database node was added; the skipped and failed ones have left through
    // continue.
    for (const FolderNode &f : kFolders)
      addNode(node, name + QLatin1String(f.keySuffix), mainMod::GetText(f.textId), QLatin1String(f.image), f.kind);
  }
  normalCursor();
  if (!messages.isEmpty())
    QMessageBox::critical(&w_, mainMod::GetText(1986), messages);
}

// Needs the "Server" node. Without it FindNode returns null and addNode would put this node at the
// top level.
void ExplorerTreeView::AddBackupDevicesNode() {
  addNode(FindNode(QStringLiteral("Server")), QStringLiteral("Backup"), mainMod::GetText(1978),
          QStringLiteral("Backup"), NodeKind::BackupDevices)
      ->setExpanded(true);
}

// The key is "Users" although the picture and kind are those of logins. It does not clash with a
// database's users folder, whose key is the database name followed by "Database Users".
void ExplorerTreeView::AddLoginsNode() {
  addNode(FindNode(QStringLiteral("Server")), QStringLiteral("Users"), mainMod::GetText(1977),
          QStringLiteral("Logins"), NodeKind::Logins)
      ->setExpanded(true);
}

// The order matters: "Management" must exist before the agent, activity and error log nodes look
// it up, and "locksID" before AddLockNodes, which otherwise reads the locks but adds no nodes.
void ExplorerTreeView::AddManagementNodes() {
  addNode(FindNode(QStringLiteral("Server")), QStringLiteral("Management"), mainMod::GetText(720),
          QStringLiteral("Folder"));
  AddAgentNodes();
  QTreeWidgetItem *activity =
      addNode(FindNode(QStringLiteral("Management")), QStringLiteral("Activity"),
              mainMod::GetText(721) + QStringLiteral(" - ") + mainMod::DateText(QDate::currentDate()),
              QStringLiteral("Activity"));
  addNode(activity, QStringLiteral("ProcInfo"), mainMod::GetText(722), QStringLiteral("ProcInfo"),
          NodeKind::ProcessInfo);
  addNode(activity, QStringLiteral("locksID"), mainMod::GetText(1980), QStringLiteral("LockID"), NodeKind::LocksFolder);
  AddLockNodes();
  AddErrorLogNodes();
}

void ExplorerTreeView::AddAgentNodes() {
  // Added without a picture, because ShowAgentStatus finds the node by its key and sets the
  // picture for the current status.
  QTreeWidgetItem *agent = addNode(FindNode(QStringLiteral("Management")), QStringLiteral("SqlServerAgent"),
                                   QStringLiteral("SQL Server Agent"), QString());
  ShowAgentStatus();
  addNode(agent, QStringLiteral("Alerts"), mainMod::GetText(1965), QStringLiteral("Alerts"), NodeKind::Alerts);
  addNode(agent, QStringLiteral("Operators"), mainMod::GetText(1966), QStringLiteral("Operators"), NodeKind::Operators);
  addNode(agent, QStringLiteral("Jobs"), mainMod::GetText(1967), QStringLiteral("Jobs"), NodeKind::Jobs);
}

void ExplorerTreeView::ShowAgentStatus() {
  // Without an Agent node there is nothing to update, so this may be called when the tree shows no
  // server.
  QTreeWidgetItem *agent = FindNode(QStringLiteral("SqlServerAgent"));
  if (!agent)
    return;
  // 1: running; stopped, paused or unknown show as not running.
  const bool running = explorer::AgentStatus(true) == 1;
  const QString image = running ? QStringLiteral("Agent") : QStringLiteral("AgentStopped");
  agent->setIcon(0, treeIcon(image));
  agent->setData(0, kImageRole, image);
}

QList<QPair<QString, QString>> ExplorerTreeView::ErrorLogNodeList(const SQLDMO::QueryResults &constLogs) {
  QList<QPair<QString, QString>> out;
  SQLDMO::QueryResults logs = constLogs;
  // An answer without result sets gives an empty list; result sets, rows and columns are all
  // counted from 1.
  if (logs.ResultSets() < 1)
    return out;
  logs.SetCurrentResultSet(1);
  // Lives outside the row loop on purpose: a row without a readable number takes over the number
  // of the row before, or 0 when it is the first.
  qint32 number = 0;
  QHash<QString, int> used;
  for (int row = 1; row <= logs.Rows(); ++row) {
    QString text;
    for (int col = 1; col <= logs.Columns(); ++col) {
      // The gap is added before the cell is read, so a cell that fails or has another type still
      // leaves its five spaces.
      if (col > 1)
        text += QStringLiteral("     ");
      try {
        switch (logs.ColumnType(col)) {
        case 1:
        case 12:
        case -8:
        case -9:
          text += logs.GetColumnString(row, col).trimmed();
          break;
        case 2:
        case 4:
        case 5:
        case -6: {
          // A value of 0 reads "Current - 0" and a value of 3 reads "Archive #3".
          const qint32 value = logs.GetColumnLong(row, col);
          text += (value == 0 ? QStringLiteral("Current - ") : QStringLiteral("Archive #")) + QString::number(value);
          // This number becomes the key. With several whole-number columns in a row, the last one
          // read counts.
          number = value;
          break;
        }
        default:
          break;
        }
      } catch (const SQLDMO::Error &) {
        // a cell that cannot be read adds nothing; the number stays the last one read
      }
    }
    // Two logs whose number could not be read each keep a node of their own.
    QString key = QString::number(number) + u'*';
    // Counts how often the plain key has occurred. Rows with the numbers 0, unreadable and 2 get
    // the keys "0*", "0*2" and "2*". tView_NodeClick reads just the part before the star, so the
    // added digit does not change which log opens.
    const int seen = used.value(key);
    used.insert(key, seen + 1);
    if (seen)
      key += QString::number(seen + 1);
    out.append({key, text});
  }
  return out;
}

void ExplorerTreeView::AddErrorLogNodes() {
  // The folder is added before the server is asked, so it stays in the tree, without children,
  // when the logs cannot be read.
  QTreeWidgetItem *logs = addNode(FindNode(QStringLiteral("Management")), QStringLiteral("Err Logs"),
                                  mainMod::GetText(1979), QStringLiteral("Logs"), NodeKind::ErrorLogs);
  QList<QPair<QString, QString>> children;
  try {
    const SQLDMO::QueryResultsPtr result = mainMod::gSQLServer->EnumErrorLogs();
    if (result)
      children = ErrorLogNodeList(*result);
  } catch (...) {
    return;
  }
  for (const auto &c : children)
    addNode(logs, c.first, c.second, QString(), NodeKind::ErrorLog);
}

void ExplorerTreeView::AddLockNodes() {
  hourglass();
  // Emptied first, so that a failed query does not leave the locks of an earlier reading in the
  // list.
  w_.gLocks.clear();
  try {
    if (const SQLDMO::QueryResultsPtr result = mainMod::gSQLServer->EnumLocks())
      w_.gLocks.AddResults(*result);
  } catch (...) {
    // no locks to show
  }
  QTreeWidgetItem *folder = FindNode(QStringLiteral("locksID"));
  if (folder) {
    // The last process to appear comes first.
    for (int i = w_.gLocks.Count() - 1; i >= 0; --i) {
      const qint16 spid = w_.gLocks.At(i).Spid;
      // The star stands in front here, as in "*53", and behind the number in an error log's key,
      // as in "53*", so the two sorts of key cannot meet.
      addNode(folder, QStringLiteral("*") + spidText(spid), QStringLiteral("spid ") + spidText(spid),
              QStringLiteral("LockID"), NodeKind::LockProcess)
          ->setExpanded(true);
    }
  }
  normalCursor();
}

void ExplorerTreeView::RefreshLockNodes() {
  QTreeWidgetItem *folder = FindNode(QStringLiteral("locksID"));
  if (!folder)
    return;
  // takeChild hands the item over to the caller, hence the delete. The old nodes must go first, as
  // AddLockNodes only appends and would otherwise add the same keys twice.
  while (folder->childCount() > 0)
    delete folder->takeChild(0);
  AddLockNodes();
}

// ---------------------------------------------------------------- after connecting

void ExplorerTreeView::RefreshTree() {
  // A lost connection is dealt with before anything else, as the steps below talk to the server.
  if (mainMod::IsConnectionLost(mainMod::gSQLServer.get())) {
    m_connection.DisconnectServer(true);
    return;
  }
  // BuildTree makes this test as well; here it also keeps the connection details from being shown
  // again during a running build.
  if (m_buildingTree)
    return;
  m_connection.ShowConnectionInfo();
  BuildTree();
}

void ExplorerTreeView::SelectLastDatabase() {
  hourglass();
  const QString name = bSvrIni::GetLastDatabase();
  QTreeWidgetItem *folder = name.isEmpty() ? nullptr : FindNode(QStringLiteral("Database"));
  if (folder) {
    QTreeWidgetItem *found = nullptr;
    // Compares the shown text, which for a database node is its plain name, and stops at the first
    // match.
    for (int i = 0; i < folder->childCount() && !found; ++i)
      if (folder->child(i)->text(0) == name) // exact, capitals included
        found = folder->child(i);
    if (found) {
      m_tView->setCurrentItem(found);
      m_tView->scrollToItem(found);
      tView_NodeClick(found);
      found->setExpanded(true);
    } else {
      // The remembered name is dropped when no node carries it, which includes a database that
      // AddDatabaseNodes left out because of the settings. If the folder itself is missing, the
      // name is kept.
      bSvrIni::ClearLastDatabase();
    }
  }
  normalCursor();
}

// ---------------------------------------------------------------- clicks

void ExplorerTreeView::tView_NodeClick(QTreeWidgetItem *node) {
  if (!node)
    return;
  // Search and sort belong to the grid shown before and would not fit the columns of the next one.
  w_.gSearchText.clear();
  w_.gSearchCol = 0;
  w_.gGridSort = 0;
  // Set before the pane is filled, and also for nodes that have no filler.
  m_paneKey = NodeKey(node);
  m_grids.clearForNode();
  m_status->setText(mainMod::GetText(2996));
  // Painted at once, because the filler below may keep the window busy before a normal repaint
  // gets its turn.
  m_status->repaint();

  // The node may be gone once a filler let the window live: what the
  // routing needs is read now.
  const NodeKind kind = KindOf(node);
  const QString text = node->text(0);
  const QString key = NodeKey(node);
  // For a folder inside a database the parent is the database node, so its text is the database
  // name: "Tables" under pubs gives pubs. A top-level node gives an empty name.
  const QString db = node->parent() ? node->parent()->text(0) : QString();
  try {
    switch (kind) {
    case NodeKind::Users:
    case NodeKind::Roles:
    case NodeKind::Tables:
    case NodeKind::Views:
    case NodeKind::Procedures:
    case NodeKind::Rules:
    case NodeKind::Defaults:
    case NodeKind::Datatypes: {
      w_.gSelectedDatabase = db;
      static const QHash<int, RefreshFolder> folderOf{
          {int(NodeKind::Users), RefreshFolder::DatabaseUsers},
          {int(NodeKind::Roles), RefreshFolder::DatabaseRoles},
          {int(NodeKind::Tables), RefreshFolder::Tables},
          {int(NodeKind::Views), RefreshFolder::Views},
          {int(NodeKind::Procedures), RefreshFolder::StoredProcedures},
          {int(NodeKind::Rules), RefreshFolder::Rules},
          {int(NodeKind::Defaults), RefreshFolder::Defaults},
          {int(NodeKind::Datatypes), RefreshFolder::UserDefinedDatatypes},
      };
      m_grids.fillFolder(folderOf.value(int(kind)), db, false);
      m_grids.ShowUserDbMembership(db);
      break;
    }
    // The three kinds share one loader and are told apart by the number passed to it. When no
    // loader is set, the click leaves the pane cleared.
    case NodeKind::Alerts:
    case NodeKind::Operators:
    case NodeKind::Jobs:
      // The Agent's grids come with the Agent's windows.
      if (const auto &agentGrid = explorer::Seams::get().loadAgentGrid)
        agentGrid(w_, kind == NodeKind::Alerts ? 1610 : kind == NodeKind::Operators ? 1620 : 1630);
      break;
    case NodeKind::DatabasesFolder:
      m_grids.LoadDatabasesGrid();
      break;
    case NodeKind::Logins:
      m_grids.LoadLoginsGrid();
      break;
    case NodeKind::BackupDevices:
      m_grids.LoadBackupDevicesGrid();
      break;
    case NodeKind::ProcessInfo:
      m_grids.LoadProcessesGrid();
      break;
    case NodeKind::LocksFolder:
      // Replaces the children of the folder; the clicked node itself stays.
      RefreshLockNodes();
      break;
    case NodeKind::Database:
      w_.gSelectedDatabase = text;
      m_grids.LoadDatabasePropertiesGrid(text);
      m_grids.ShowUserDbMembership(text);
      break;
    case NodeKind::ErrorLog:
      // Takes the number in front of the star: "3*" gives 3, and "0*2" gives 0.
      m_grids.showErrorLog(qint16(key.section(u'*', 0, 0).toInt()));
      break;
    case NodeKind::LockProcess:
      // Passes the whole key, with its leading star.
      m_grids.LoadLocksGrid(key);
      break;
    // Nodes such as the root, the server and "Management" have no filler, so the pane stays
    // cleared.
    default:
      break;
    }
  } catch (...) {
    // The fillers report their own errors; the routing ends quietly.
    m_grids.endAfterError();
    normalCursor();
  }
  // Reached after an error too, so the busy text does not remain.
  m_status->setText(mainMod::GetText(2999));
}

// Works with the current node and not with the collapsed one, since the pane belongs to the
// current node; it is filled again as if clicked. Without a current node the pane is cleared.
void ExplorerTreeView::tView_Collapse(QTreeWidgetItem *) {
  if (QTreeWidgetItem *selected = m_tView->currentItem()) {
    tView_NodeClick(selected);
    return;
  }
  m_grids.clearPane();
}

void ExplorerTreeView::tView_DblClick() {
  // Acts on the root alone, and only while no server is connected.
  if (NodeKey(m_tView->currentItem()) == u"ServerGroup" && !w_.IsConnected())
    w_.RunObjectCommand(1, 95, QString(), {});
}

void ExplorerTree::keyPressEvent(QKeyEvent *event) {
  // The base class moves the current item, so the item before and after is compared. A key that
  // does not move it, such as Up on the first node, does not fill the pane again.
  QTreeWidgetItem *before = currentItem();
  QTreeWidget::keyPressEvent(event);
  if (currentItem() && currentItem() != before)
    owner_->tView_NodeClick(currentItem());
}

void ExplorerTree::contextMenuEvent(QContextMenuEvent *event) {
  // The menu needs screen coordinates, which globalPos() gives, and not a position inside the
  // tree.
  owner_->m_menus->onTreeContextMenu(event->globalPos());
}
