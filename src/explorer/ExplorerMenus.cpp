// The popup menus of the tree and of the object grid, and the configured
// double click on a grid row: each ends in one call of the dispatcher
// (ExplorerDispatcher.cpp) or of the Agent commands. Every item of a kind is
// listed; what the rights, the selection or the commands written so far do
// not allow is greyed.

#include "frmMainInternal.h"

#include "CommandTable.h"
#include "ExplorerMenus.h"
#include "RowCacheModel.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "cPUpMenu.h"
#include "gServer.h"
#include "mainModServer.h"

#include <QCursor>
#include <QTableView>
#include <QTreeWidget>

using namespace frmMainDetail;
using mainMod::RoleTest;

namespace explorer {

namespace {

QString T(int id) { return mainMod::GetText(id); }

bool role(RoleTest test, const QString &db = QString()) { return mainMod::LoginHasRole(test, db); }

// Builds one menu, greying what its command cannot do yet.
class Items {
public:
  explicit Items(const PopupMenu &menu) : menu_(menu) {}
  // An item is enabled only if the caller's rights test passed and its command is available. The
  // second test goes by the menu's kind and its renumbered id, so kind and renumber must be set
  // before the first add().
  void add(int id, const QString &caption, bool enabled) {
    items.append({id, caption, false, enabled && CommandAvailable(menu_.kind, menu_.commandFor(id)), {}});
  }
  void sep(int id) { items.append({id, QString(), true, true, {}}); }
  QList<MenuItem> items;

private:
  // Held by reference, so GridMenu can create its Items first and set the kind afterwards; the
  // menu must outlive this object.
  const PopupMenu &menu_;
};

// The database menu of the tree's database node and of the Databases grid.
QList<MenuItem> databaseItems(const PopupMenu &m, const QString &db, bool row, bool single) {
  const bool sysAdmin = role(RoleTest::SysAdmin);
  const bool creator = role(RoleTest::DbCreator);
  // The row test stands first, so the database right is not asked for without a row; in the grid's
  // menu db is then an empty string.
  const bool owner = row && role(RoleTest::DbOwner, db);
  const bool backup = row && single && role(RoleTest::DbBackupOperator, db);
  bool canUse = false;
  if (row && single) {
    // An SQLDMO::Error leaves canUse false: the items that depend on it are greyed and the rest of
    // the menu is still built.
    try {
      canUse = mainMod::CanUseDatabase(db);
    } catch (const SQLDMO::Error &) {
    }
  }
  Items b(m);
  b.add(1, T(30), creator);
  b.sep(2);
  b.add(3, T(31), row && sysAdmin && owner);
  b.add(4, T(1421), creator || sysAdmin);
  b.sep(5);
  b.add(6, T(8), row && sysAdmin && owner);
  b.sep(7);
  b.add(8, QStringLiteral("Backup Database"), backup);
  b.add(9, QStringLiteral("Restore Database"), backup);
  b.add(10, QStringLiteral("Truncate Log"), backup);
  b.sep(11);
  // The children's ids share one number space with the main items, because item() looks both up by
  // id alone. The main items end at 29, the children take 31, 32 and 41 to 44; a new id must not
  // repeat one of these.
  MenuItem shrink{12, T(32), false, false, {}};
  shrink.sub = {{31, T(1969), false, CommandAvailable(KindDatabase, 31), {}},
                {32, QStringLiteral("Shrink_TruncateOnly"), false, CommandAvailable(KindDatabase, 32), {}}};
  MenuItem check{13, QStringLiteral("Check Database Integrity >>"), false, false, {}};
  check.sub = {{41, QStringLiteral("Check DB Repair_None"), false, CommandAvailable(KindDatabase, 41), {}}};
  const char *const repairs[] = {" Check DB Repair_Fast", " Check DB Repair_Rebuild", " Check DB Repair_Allow_DataLoss"};
  // The index gives both id and text: i = 0 makes item 42 with the first entry of repairs, i = 2
  // makes item 44 with the last. Reordering the array would put a caption on another command.
  for (int i = 0; i < 3; ++i)
    check.sub.append({42 + i, T(1968) + QLatin1String(repairs[i]), false, CommandAvailable(KindDatabase, 42 + i), {}});
  for (MenuItem *sub : {&shrink, &check}) {
    bool any = false;
    for (const MenuItem &s : sub->sub)
      any = any || s.enabled;
    // The children test only whether their command is available; the right is tested here on the
    // parent. It is enabled when the login has the backup right for one row and at least one child
    // can run.
    sub->enabled = backup && any;
    b.items.append(*sub);
  }
  b.add(14, QStringLiteral("CheckPoint Database"), backup);
  b.sep(15);
  b.add(16, T(400), canUse);
  b.sep(17);
  b.add(18, T(1200), canUse);
  b.add(19, T(465), canUse);
  b.sep(20);
  b.add(21, T(1120), owner);
  b.sep(22);
  b.add(23, T(16), owner);
  b.sep(24);
  b.add(25, T(2710), owner && single);
  b.add(26, T(771), row && role(RoleTest::ProcessAdmin));
  b.add(27, T(772), row && single && role(RoleTest::DbUser, db));
  b.sep(28);
  b.add(29, T(6), true);
  return b.items;
}

// The job exists and is the login's own, or the login is sysadmin.
bool canEditJob(const QString &job) {
  // Without a server object or a job name there is nothing to look up, and nobody may edit.
  if (!mainMod::gSQLServer || job.isEmpty())
    return false;
  try {
    SQLDMO::SQLServer &s = *mainMod::gSQLServer;
    // The job list is read again first, so that the owner compared below is the current one.
    s.JobServer().Jobs().Refresh(true);
    for (const auto &j : s.JobServer().Jobs())
      if (j->Name().compare(job, Qt::CaseInsensitive) == 0)
        return j->Owner().compare(s.Login(), Qt::CaseInsensitive) == 0 || role(RoleTest::SysAdmin);
  } catch (const SQLDMO::Error &) {
  }
  // Reached when the job is not in the list or the server reported an error, so even a sysadmin
  // gets false for a job that is gone.
  return false;
}

// The rights of a database folder, for the folder's database.
struct FolderRights {
  // Every flag starts as false, so a right that was not asked for counts as not given.
  bool online = false, owner = false, ddl = false, security = false, reader = false, access = false,
       serverAdmin = false, canAlter = false, canCreate = false;
};

// Kind of object CanAlterObject takes, and the statement permission index
// (CREATE TABLE, VIEW, PROCEDURE, DEFAULT, RULE) of a folder's kind.
int alterKind(int kind) {
  switch (kind) {
  case KindTable: return 0;
  case KindStoredProcedure: return 1;
  case KindView: return 2;
  case KindUserDefinedDatatype: return 3;
  case KindRule: return 4;
  case KindDefault: return 5;
  default: return -1;
  }
}
// The numbers differ from those of alterKind(): a view is 1 here and 2 there, a procedure 2 here
// and 1 there. The two results must not be exchanged.
int createIndex(int kind) {
  switch (kind) {
  case KindTable: return 0;
  case KindView: return 1;
  case KindStoredProcedure: return 2;
  case KindDefault: return 3;
  case KindRule: return 4;
  default: return -1;
  }
}

FolderRights folderRights(int kind, const QString &db, const QString &currentName) {
  FolderRights r;
  // The result indexes the five flags, so createIndex() must stay within 0 to 4. Users, roles and
  // user types give -1 and skip the request, leaving canCreate false.
  if (const int i = createIndex(kind); i >= 0) {
    bool flags[5];
    mainMod::GetStatementPermissions(flags, db);
    r.canCreate = flags[i];
  }
  r.online = bObjDmo::IsDatabaseOnline(db);
  // For an offline database the inquiry ends here. canCreate was set before this test and is taken
  // back, so the caller gets a set of rights in which everything is false.
  if (!r.online) {
    r.canCreate = false;
    return r;
  }
  r.owner = role(RoleTest::DbOwner, db);
  r.ddl = role(RoleTest::DbDdlAdmin, db);
  r.security = role(RoleTest::DbSecurityAdmin, db);
  r.reader = role(RoleTest::DbDataReader, db);
  r.access = role(RoleTest::DbAccessAdmin, db);
  r.serverAdmin = role(RoleTest::ServerAdmin);
  const int ak = alterKind(kind);
  // canAlter concerns one object, so it needs a current row. Kinds without an alter number (-1)
  // and user types (3) are left out too and keep canAlter false.
  if (ak >= 0 && ak != 3 && !currentName.isEmpty())
    r.canAlter = bObjDmo::CanAlterObject(db, currentName, ak);
  return r;
}

// 0 means that the node is not an object folder of a database. GridMenu() and Flex_DblClick()
// branch on that, so no kind returned here may have the value 0.
int folderKind(NodeKind k) {
  switch (k) {
  case NodeKind::Users: return KindDatabaseUser;
  case NodeKind::Tables: return KindTable;
  case NodeKind::Views: return KindView;
  case NodeKind::Procedures: return KindStoredProcedure;
  case NodeKind::Roles: return KindDatabaseRole;
  case NodeKind::Datatypes: return KindUserDefinedDatatype;
  case NodeKind::Rules: return KindRule;
  case NodeKind::Defaults: return KindDefault;
  default: return 0;
  }
}

bool hasOwnerColumn(int kind) {
  return kind == KindTable || kind == KindView || kind == KindStoredProcedure || kind == KindUserDefinedDatatype ||
         kind == KindRule || kind == KindDefault;
}

// The grid's selection: the current row (-1 none) and the selected range.
struct Selection {
  int row = -1, first = -1, last = -1;
  // Stays false without a row as well, so !several alone does not prove that a row is selected;
  // one() tests both.
  bool several = false;
  bool hasRow() const { return row >= 0; }
  bool one() const { return row >= 0 && !several; }
};

Selection readSelection(frmMain &w) {
  Selection s;
  // An empty grid or one without a current cell gives the default selection, with all rows at -1.
  if (w.FlexModel()->rowCount() < 1 || !w.Flex()->currentIndex().isValid())
    return s;
  s.row = w.Flex()->currentIndex().row();
  w.GetSelectedRowRange(s.first, s.last);
  s.several = s.first != s.last;
  return s;
}

QString rowName(frmMain &w, int row, bool owner) {
  const RowCacheModel &m = *w.FlexModel();
  // With an owner, column 1 goes before column 0: a row with Orders in column 0 and dbo in column
  // 1 gives dbo.Orders.
  return owner ? m.text(row, 1) + QLatin1Char('.') + m.text(row, 0) : m.text(row, 0);
}

QStringList selectedNames(frmMain &w, const Selection &s, bool owner) {
  QStringList names;
  // Without a row first and last are both -1, and r <= last would hold once and read row -1; the
  // hasRow() test prevents that.
  for (int r = s.first; s.hasRow() && r <= s.last; ++r)
    names << rowName(w, r, owner);
  return names;
}

// Builds the items for the folder kind in m.kind, which must be set together with m.dbName. Items
// that can work on a range ask for row, those for a single object ask for one. These menus have no
// renumbering, so an id here is also the command number that RunObjectCommand() gets and that
// doubleClickAllowed() tests; changing an id changes the command.
void folderItems(PopupMenu &m, const FolderRights &f, const Selection &s, const QString &currentName) {
  Items b(m);
  const bool on = f.online;
  const bool row = s.hasRow(), one = s.one();
  switch (m.kind) {
  case KindDatabaseUser: {
    const bool admin = on && (f.access || f.owner);
    b.add(1, T(15), admin);
    b.sep(2);
    b.add(3, T(8), admin && row);
    b.sep(4);
    b.add(5, T(501), admin && one);
    b.sep(6);
    b.add(7, mainMod::ReplaceTokens(T(1100), {QStringLiteral("1%")}, {m.dbName}), on && (f.serverAdmin || f.owner));
    b.add(8, mainMod::ReplaceTokens(T(1500), {QStringLiteral("1%")}, {currentName}),
          on && (f.ddl || f.security || f.owner) && one);
    b.sep(9);
    b.add(10, T(16), admin && one);
    break;
  }
  case KindTable: {
    // canAlter was found for the current row's object, while ddl, reader and owner hold for the
    // whole database.
    const bool design = on && (f.ddl || f.canAlter || f.owner);
    const bool read = on && (f.reader || f.canAlter || f.owner);
    b.add(1, T(18), on && (f.ddl || f.canCreate || f.owner));
    b.sep(2);
    b.add(3, T(221), design && one);
    b.add(4, T(19), read && one);
    b.add(5, T(20), read && one);
    b.add(6, T(636), read && one);
    b.sep(7);
    b.add(8, T(8), design && row);
    b.sep(9);
    b.add(10, T(400), on && one);
    b.add(11, T(501), on && (f.security || f.owner) && one);
    b.sep(12);
    b.add(13, T(599), design && one);
    b.add(14, T(222), design && one);
    b.add(15, T(223), design && one);
    b.add(16, T(224), on && (f.canAlter || f.owner) && one);
    b.sep(17);
    b.add(18, T(1149), on && (f.reader || f.owner) && one);
    b.sep(19);
    b.add(20, T(1501), on && (f.ddl || f.security || f.owner) && row);
    b.add(21, T(1600), on && (f.reader || f.security || f.canAlter || f.owner) && one);
    b.add(22, T(979), read && one);
    b.sep(23);
    b.add(24, T(16), design && one);
    break;
  }
  case KindView: {
    const bool create = on && (f.ddl || f.canCreate || f.owner);
    const bool design = on && (f.ddl || f.canAlter || f.owner);
    const bool read = on && (f.reader || f.canAlter || f.owner);
    b.add(1, T(600), create);
    b.add(2, T(602), create);
    b.sep(3);
    b.add(4, T(8), design && row);
    b.sep(5);
    b.add(6, T(19), read && one);
    b.add(7, T(20), read && one);
    b.add(8, T(636), read && one);
    b.sep(9);
    b.add(10, T(400), on && one);
    b.add(11, T(501), on && (f.security || f.owner) && one);
    b.sep(12);
    b.add(13, T(599), design && one);
    b.add(14, T(1501), on && (f.ddl || f.security || f.owner) && row);
    b.add(15, T(156), design && one);
    b.add(16, T(979), read && one);
    b.sep(17);
    b.add(18, T(16), design && one);
    b.add(19, T(23), design && one);
    break;
  }
  case KindStoredProcedure: {
    const bool design = on && (f.ddl || f.canAlter || f.owner);
    b.add(1, T(25), on && (f.ddl || f.canCreate || f.owner));
    b.sep(2);
    b.add(3, T(8), design && row);
    b.sep(4);
    b.add(5, T(400), on && one);
    b.add(6, T(501), on && (f.security || f.owner) && one);
    b.sep(7);
    b.add(8, T(599), design && one);
    b.add(9, T(1501), on && (f.ddl || f.security || f.canAlter || f.owner) && row);
    b.add(10, T(157), design && one);
    b.sep(11);
    b.add(12, T(16), design && one);
    b.add(13, T(23), design && one);
    b.sep(14);
    // The tests before it keep the request for the execute right from being made when the database
    // is offline, when not exactly one row is selected, or when the login is an owner anyway.
    const bool execute =
        on && one && (f.owner || mainMod::CanExecuteProcedure(m.dbName, currentName));
    b.add(15, T(2090), execute);
    break;
  }
  case KindDatabaseRole: {
    const bool admin = on && (f.security || f.owner);
    b.add(1, T(70), admin);
    b.sep(2);
    b.add(3, T(8), admin && row);
    b.sep(4);
    b.add(5, T(16), admin && one);
    break;
  }
  default: { // user types, rules, defaults
    const int newText = m.kind == KindUserDefinedDatatype ? 550 : m.kind == KindRule ? 538 : 540;
    // A user type has no statement permission in createIndex(), so creating one rests on ddl or
    // owner alone; rules and defaults also accept canCreate.
    const bool create = m.kind == KindUserDefinedDatatype ? on && (f.ddl || f.owner)
                                                          : on && (f.ddl || f.canCreate || f.owner);
    const bool design = on && (f.ddl || f.canAlter || f.owner);
    b.add(1, T(newText), create);
    b.sep(2);
    b.add(3, T(8), design && row);
    b.sep(4);
    b.add(5, T(400), on && one);
    b.sep(6);
    b.add(7, T(599), design && one);
    b.add(8, T(16), design && one);
    break;
  }
  }
  m.items = b.items;
}

} // namespace

// Separators are passed over, so their ids can never be chosen, and submenus are searched one
// level deep. The pointer leads into items and holds only while that list is unchanged.
const MenuItem *PopupMenu::item(int id) const {
  for (const MenuItem &i : items) {
    if (i.id == id && !i.separator)
      return &i;
    for (const MenuItem &s : i.sub)
      if (s.id == id)
        return &s;
  }
  return nullptr;
}

// The first pair that matches decides and its result is not mapped again. With {4, 5} and {5, 4}
// the two ids change places: 4 gives 5 and stays 5. An id without a pair is its own command.
int PopupMenu::commandFor(int id) const {
  for (const auto &[from, to] : renumber)
    if (from == id)
      return to;
  return id;
}

// 0 is returned both without a server object and after an error, so a caller that compares with 1,
// 2 or 3 finds none of them. With refresh the state is read from the server first.
qint32 AgentStatus(bool refresh) {
  if (!mainMod::gSQLServer)
    return 0;
  try {
    SQLDMO::JobServer &agent = mainMod::gSQLServer->JobServer();
    if (refresh)
      agent.Refresh();
    return agent.Status();
  } catch (const SQLDMO::Error &) {
    return 0;
  }
}

// Numbers in the list pass unchanged, 3 becomes 8 and the rest become 9. From the tree's folder
// menu, item 3 (backup) gives 8 and item 4 (restore), renumbered to 5, gives 9, which are the ids
// of the same two items in databaseItems(). Item 5 is renumbered to 4 and item 7 to 29, and both
// are kept.
int DatabasesFolderCommand(int command) {
  static const int kept[] = {1, 4, 16, 18, 19, 21, 23, 25, 26, 27, 29};
  for (int k : kept)
    if (k == command)
      return command;
  return command == 3 ? 8 : 9;
}

// The pairs that count as available without an entry in the command table. CommandAvailable() asks
// here first, so a pair listed here enables its menu item whatever the table holds.
bool DispatcherRuns(int kind, int command) {
  switch (kind) {
  case KindServer: return command == 1 || command == 3;
  case KindDatabasesFolder: return DatabasesFolderCommand(command) == 29;
  case KindDatabase: return command == 6 || command == 29;
  case KindDatabaseRole:
  case KindStoredProcedure:
  case KindUserDefinedDatatype:
  case KindDatabaseUser:
  case KindLogin:
  case KindRule:
  case KindDefault: return command == 3;
  case KindTable: return command == 8;
  case KindView: return command == 4;
  case KindAgentService: return command == 1 || command == 2 || command == 4;
  default: return false;
  }
}

bool CommandAvailable(int kind, int command) {
  if (DispatcherRuns(kind, command))
    return true;
  const CommandTable &table = CommandTable::get();
  // A command of the databases folder may be entered under the folder's kind or under the database
  // kind. Command 3 is looked up as 8, and an entry for 8 under either kind is enough.
  if (kind == KindDatabasesFolder) {
    const int c = DatabasesFolderCommand(command);
    return table.has(KindDatabasesFolder, c) || table.has(KindDatabase, c);
  }
  return table.has(kind, command);
}

// Picks the menu by the node's key or kind. A node of a kind without a menu gets Call::None, on
// which popupAndRun() shows nothing.
PopupMenu TreeMenu(frmMain &w, QTreeWidgetItem *node) {
  PopupMenu m;
  if (!node)
    return m;
  const bool server = mainMod::gSQLServer != nullptr;
  const QString key = frmMain::NodeKey(node);
  const NodeKind k = frmMain::KindOf(node);
  m.call = PopupMenu::Call::Object;
  if (key == u"Server") {
    m.kind = KindServer;
    Items b(m);
    b.add(1, T(700), true);
    b.sep(2);
    b.add(3, T(701), server);
    b.sep(4);
    b.add(5, T(16), server && role(RoleTest::SysAdmin));
    m.items = b.items;
  } else if (k == NodeKind::DatabasesFolder) {
    m.kind = KindDatabasesFolder;
    // Set before the items are added, because add() already tests the renumbered command: item 7
    // is judged as command 29.
    m.renumber = {{4, 5}, {5, 4}, {7, 29}};
    Items b(m);
    b.add(1, T(30), role(RoleTest::DbCreator));
    b.sep(2);
    b.add(3, QStringLiteral("BackUp Database"), role(RoleTest::SysAdmin));
    b.add(4, QStringLiteral("Restore Database"), role(RoleTest::SysAdmin));
    b.add(5, T(1421), role(RoleTest::DbCreator) || role(RoleTest::SysAdmin));
    b.sep(6);
    b.add(7, T(6), true);
    m.items = b.items;
  } else if (k == NodeKind::BackupDevices) {
    m.kind = KindBackupDevice;
    // In the grid's menu of the same kind, command 3 belongs to a different item, so this one is
    // sent on as 9.
    m.renumber = {{3, 9}};
    m.args = {node->text(0)};
    Items b(m);
    b.add(1, T(45), role(RoleTest::DiskAdmin));
    b.sep(2);
    b.add(3, T(395), role(RoleTest::SysAdmin));
    m.items = b.items;
  } else if (k == NodeKind::Logins) {
    m.kind = KindLogin;
    Items b(m);
    b.add(1, T(40), role(RoleTest::SecurityAdmin));
    m.items = b.items;
  } else if (key == u"SqlServerAgent") {
    m.call = PopupMenu::Call::Agent;
    m.kind = KindAgentService;
    // Item 1 is open at status 3 and item 2 at 1 or 2. The 0 of a failed request greys both, while
    // items 4 and 5 do not depend on the status.
    const qint32 status = AgentStatus(true);
    Items b(m);
    b.add(1, T(2100), status == 3);
    b.add(2, T(2101), status == 1 || status == 2);
    b.sep(3);
    b.add(4, T(2102), true);
    b.add(5, T(2103), true);
    m.items = b.items;
  } else if (k == NodeKind::Database) {
    m.kind = KindDatabase;
    m.dbName = node->text(0);
    m.args = {m.dbName};
    // The grid shows this database's properties while its node is selected.
    const bool row = w.tView()->currentItem() == node && w.FlexModel()->rowCount() >= 1;
    m.items = databaseItems(m, m.dbName, row, true);
  } else {
    m.call = PopupMenu::Call::None;
  }
  return m;
}

// Builds the menu for what the grid lists, which follows from the tree's current node. The object
// folders of a database go through folderItems(), the other lists through the switch. Rights that
// concern one object are asked for the current row, while args carries the names of the whole
// selection.
PopupMenu GridMenu(frmMain &w) {
  PopupMenu m;
  QTreeWidgetItem *node = w.tView()->currentItem();
  if (!node)
    return m;
  const Selection s = readSelection(w);
  const NodeKind k = frmMain::KindOf(node);
  const RowCacheModel &grid = *w.FlexModel();
  const QString col0 = s.hasRow() ? grid.text(s.row, 0) : QString();
  m.call = PopupMenu::Call::Object;
  if (const int kind = folderKind(k)) {
    m.kind = kind;
    // The folder hangs directly below its database node, whose text is the database name.
    m.dbName = node->parent() ? node->parent()->text(0) : QString();
    const bool owner = hasOwnerColumn(kind);
    const QString current = s.hasRow() ? rowName(w, s.row, owner) : QString();
    m.args = selectedNames(w, s, owner);
    folderItems(m, folderRights(kind, m.dbName, current), s, col0);
    return m;
  }
  Items b(m);
  switch (k) {
  case NodeKind::DatabasesFolder:
    m.kind = KindDatabase;
    m.args = selectedNames(w, s, false);
    m.items = databaseItems(m, col0, s.hasRow(), !s.several);
    return m;
  case NodeKind::Logins: {
    m.kind = KindLogin;
    m.args = selectedNames(w, s, false);
    const bool admin = role(RoleTest::SecurityAdmin);
    b.add(1, T(40), admin);
    b.sep(2);
    b.add(3, T(8), admin && s.hasRow());
    b.sep(4);
    // This item does not need the security right of its neighbours: CanEditPassword() also lets a
    // login change its own password.
    b.add(5, T(43), s.hasRow() && !s.several && w.CanEditPassword(col0));
    b.sep(6);
    b.add(7, T(16), admin && s.one());
    break;
  }
  case NodeKind::BackupDevices: {
    m.kind = KindBackupDevice;
    m.args = selectedNames(w, s, false);
    const bool admin = role(RoleTest::DiskAdmin);
    b.add(1, T(45), admin);
    b.sep(2);
    b.add(3, T(8), admin && s.one());
    b.sep(4);
    b.add(5, T(16), admin && s.one());
    break;
  }
  case NodeKind::ProcessInfo: {
    // Several processes get no menu at all: the empty one returned here is not shown.
    if (s.several)
      return {};
    m.kind = KindProcess;
    const bool admin = role(RoleTest::ProcessAdmin);
    // The process id passes through a number to drop padding: " 52 " becomes "52". Text that is
    // not a number would give "0".
    if (s.hasRow())
      m.args = {QString::number(col0.trimmed().toInt()), grid.text(s.row, 1)};
    // The kill test asks the server: only when the item could be offered.
    b.add(1, T(725),
          admin && s.hasRow() && CommandAvailable(KindProcess, 1) && w.CanKillProcess(col0.trimmed().toInt(), false));
    b.sep(2);
    b.add(3, T(16), admin && s.one());
    break;
  }
  case NodeKind::Alerts:
  case NodeKind::Operators: {
    m.call = PopupMenu::Call::Agent;
    m.kind = k == NodeKind::Alerts ? KindAlert : KindOperator;
    m.args = selectedNames(w, s, false);
    // Called for its refresh alone; the status is not used here.
    AgentStatus(true);
    const bool sysAdmin = role(RoleTest::SysAdmin);
    b.add(1, T(k == NodeKind::Alerts ? 2111 : 2110), sysAdmin);
    b.sep(2);
    b.add(3, T(400), s.one());
    b.sep(4);
    b.add(5, T(8), sysAdmin && s.hasRow());
    b.sep(6);
    b.add(7, T(16), sysAdmin && s.one());
    break;
  }
  case NodeKind::Jobs: {
    m.call = PopupMenu::Call::Agent;
    m.kind = KindJob;
    m.args = selectedNames(w, s, false);
    AgentStatus(true);
    // canEditJob() reads the job list from the server, so it is asked once, and only with a
    // current row.
    const bool edit = s.hasRow() && canEditJob(col0);
    b.add(1, T(2112), true);
    b.sep(2);
    b.add(3, T(2113), edit && s.one());
    b.add(4, T(2114), edit && s.one());
    b.sep(5);
    b.add(6, T(2116), true);
    b.add(7, T(2115), edit && s.one());
    b.sep(8);
    b.add(9, T(2660), s.hasRow());
    b.add(10, T(400), s.one());
    b.sep(11);
    b.add(12, T(8), edit);
    b.sep(13);
    b.add(14, T(16), edit && s.one());
    break;
  }
  default:
    return {};
  }
  m.items = b.items;
  return m;
}

// Checks the choice again: an unknown id, a separator, a greyed item or the parent of a submenu
// runs nothing. The lookup takes the menu's own id, and only after it is the id turned into a
// command. Call::None falls through both branches.
void RunMenuChoice(frmMain &w, const PopupMenu &menu, int id) {
  const MenuItem *chosen = menu.item(id);
  if (!chosen || !chosen->enabled || !chosen->sub.isEmpty())
    return;
  const int command = menu.commandFor(id);
  if (menu.call == PopupMenu::Call::Agent)
    w.AgentCommand(command, menu.kind, menu.args);
  else if (menu.call == PopupMenu::Call::Object)
    w.RunObjectCommand(command, menu.kind, menu.dbName, menu.args);
}

} // namespace explorer

// ---------------------------------------------------------------- the popups

namespace {

// Shows the menu at the pointer and runs the choice.
void popupAndRun(frmMain &w, const explorer::PopupMenu &menu, const QPoint &globalPos) {
  if (menu.call == explorer::PopupMenu::Call::None || menu.items.isEmpty())
    return;
  cPUpMenu popup;
  for (const explorer::MenuItem &i : menu.items) {
    // The last argument means disabled, the reverse of MenuItem::enabled; a separator is never
    // passed as disabled.
    cMnuItem &added = popup.Add(i.caption, i.id, i.separator, !i.separator && !i.enabled);
    for (const explorer::MenuItem &s : i.sub)
      added.Add(s.caption, s.id, false, !s.enabled);
  }
  // 0 is taken as no choice, so no item may have that id.
  const qint32 id = popup.Popup(&w, globalPos.x(), globalPos.y());
  popup.Clear();
  // Draws the window at once, before a command that may keep the event loop busy.
  w.repaint();
  if (id)
    explorer::RunMenuChoice(w, menu, id);
}

// Lost or missing connection: the explorer is reset with text 64.
bool connectionLost(frmMain &w) {
  if (!mainMod::IsConnectionLost(mainMod::gSQLServer.get()))
    return false;
  // Callers return at once on true: tree items they fetched before the reset may no longer exist.
  w.DisconnectServer(true);
  return true;
}

} // namespace

ExplorerMenus::ExplorerMenus(frmMain &w) : w_(w), m_tView(w.tView()), m_flex(w.Flex()), m_model(w.FlexModel()) {}

void ExplorerMenus::onTreeContextMenu(const QPoint &globalPos) {
  // itemAt() expects viewport coordinates. Where no node lies under the pointer the current one is
  // used.
  QTreeWidgetItem *node = m_tView->itemAt(m_tView->viewport()->mapFromGlobal(globalPos));
  if (!node)
    node = m_tView->currentItem();
  if (!node || connectionLost(w_))
    return;
  // The menu is the selected node's: a right click selects first. The
  // press may have made the node current already; what counts is whether
  // the pane shows it.
  if (node != m_tView->currentItem() || frmMain::NodeKey(node) != w_.PaneKey()) {
    // Both steps must come before TreeMenu(), which for a database node looks at the current item
    // and at whether the grid has rows.
    m_tView->setCurrentItem(node);
    w_.tView_NodeClick(node);
  }
  popupAndRun(w_, explorer::TreeMenu(w_, node), globalPos);
}

void ExplorerMenus::onGridContextMenu(const QPoint &globalPos) {
  if (!m_tView->currentItem() || connectionLost(w_))
    return;
  popupAndRun(w_, explorer::GridMenu(w_), globalPos);
}

bool ExplorerMenus::CanEditPassword(const QString &login) const {
  if (m_model->rowCount() < 1 || login.contains(u'\\') || !mainMod::gSQLServer)
    return false;
  return mainMod::LoginHasRole(RoleTest::SecurityAdmin, QString()) ||
         login.compare(mainMod::gSQLServer->Login(), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- double click

namespace {

using explorer::FolderRights;

// Whether a double click may run `command` on the current row of a folder of
// kind `kind`; false for a command the kind does not accept.
bool doubleClickAllowed(frmMain &w, int kind, int command, const QString &db, const QString &name) {
  using namespace explorer;
  auto in = [command](std::initializer_list<int> list) { return std::find(list.begin(), list.end(), command) != list.end(); };
  switch (kind) {
  case KindDatabase:
    // The numbers in these lists are the item ids of the grid's menus; for a database, 8 is the
    // backup item of databaseItems(). An id changed there must be changed here too. A number no
    // list contains ends in false.
    if (in({1, 4}))
      return role(RoleTest::SysAdmin) || role(RoleTest::DbCreator);
    if (in({3, 6}))
      return role(RoleTest::SysAdmin) || role(RoleTest::DbOwner, db);
    if (in({8, 9, 10, 14, 23}))
      return role(RoleTest::DbBackupOperator, db);
    if (in({16, 18, 19})) {
      try {
        return mainMod::CanUseDatabase(db);
      } catch (const SQLDMO::Error &) {
        return false;
      }
    }
    return command == 21 && role(RoleTest::SysAdmin);
  case KindLogin:
    if (in({1, 3, 7}))
      return role(RoleTest::SecurityAdmin);
    return command == 5 && w.CanEditPassword(name);
  case KindBackupDevice:
    return in({1, 3, 5}) && role(RoleTest::DiskAdmin);
  case KindAlert:
  case KindOperator:
    if (in({1, 5, 7}))
      return role(RoleTest::SysAdmin);
    return command == 3;
  case KindJob:
    if (in({1, 6, 9, 10}))
      return true;
    return in({3, 4, 7, 12, 14}) && canEditJob(name);
  default:
    break;
  }
  // The object folders of a database: every test includes Online.
  const FolderRights f = folderRights(kind, db, name);
  if (!f.online)
    return false;
  const bool alter = kind != KindUserDefinedDatatype && f.canAlter;
  switch (kind) {
  case KindDatabaseUser:
    if (in({1, 3, 5, 10}))
      return f.access;
    if (command == 7)
      return f.serverAdmin;
    return command == 8 && (f.ddl || f.security);
  case KindTable:
    if (command == 1)
      return f.ddl || f.canCreate;
    if (in({3, 8, 14, 15, 16, 24}))
      return alter || f.ddl;
    if (in({4, 5, 6, 13, 22}))
      return alter || f.reader;
    if (in({10, 18}))
      return f.reader;
    if (command == 11)
      return f.security;
    if (command == 20)
      return f.security || f.ddl;
    return command == 21 && (f.security || f.reader);
  case KindView:
    if (command == 1)
      return f.ddl || f.canCreate;
    if (in({2, 4, 15, 18, 19}))
      return alter || f.ddl;
    if (in({6, 7, 8, 13, 16}))
      return alter || f.reader;
    if (command == 10)
      return f.reader;
    if (command == 11)
      return f.security;
    return command == 14 && (f.security || f.ddl);
  case KindStoredProcedure:
    if (command == 1)
      return f.ddl || f.canCreate;
    if (in({3, 10, 12, 13}))
      return alter || f.ddl;
    if (command == 5)
      return f.reader;
    if (command == 6)
      return f.security;
    if (command == 8)
      return alter || f.reader;
    if (command == 9)
      return f.security || f.ddl;
    return command == 15 && mainMod::CanExecuteProcedure(db, name);
  case KindDatabaseRole:
    return in({1, 3, 5}) && f.security;
  case KindUserDefinedDatatype:
  case KindRule:
  case KindDefault:
    if (command == 1)
      return f.ddl || (kind != KindUserDefinedDatatype && f.canCreate);
    if (in({3, 8}))
      return alter || f.ddl;
    if (command == 5)
      return f.reader;
    return command == 7 && (alter || f.reader);
  default:
    return false;
  }
}

// Kinds without a case take the setting for jobs. Flex_DblClick() passes no other kind here than
// KindJob and those listed.
AppSettingId doubleClickSetting(int kind) {
  using namespace explorer;
  switch (kind) {
  case KindDatabase: return AppSettingId::DblClickDbDatabases;
  case KindDatabaseUser: return AppSettingId::DblClickDbUsers;
  case KindTable: return AppSettingId::DblClickDbTables;
  case KindView: return AppSettingId::DblClickDbViews;
  case KindStoredProcedure: return AppSettingId::DblClickDbSp;
  case KindDatabaseRole: return AppSettingId::DblClickDbRoles;
  case KindRule: return AppSettingId::DblClickDbRule;
  case KindDefault: return AppSettingId::DblClickDbDefault;
  case KindUserDefinedDatatype: return AppSettingId::DblClickDbUdt;
  case KindLogin: return AppSettingId::DblClickSvrLogin;
  case KindBackupDevice: return AppSettingId::DblClickSvrBckDevices;
  case KindAlert: return AppSettingId::DblClickAgentAlerts;
  case KindOperator: return AppSettingId::DblClickAgentOperators;
  default: return AppSettingId::DblClickAgentJobs;
  }
}

} // namespace

// Runs the command set for the kind of list on view: the kind comes from the tree's current node,
// the command from the settings, and doubleClickAllowed() decides whether the login may run it on
// this row. An empty grid, a missing current cell or a list without a kind ends it without a
// message.
void ExplorerMenus::Flex_DblClick() {
  using namespace explorer;
  QTreeWidgetItem *node = m_tView->currentItem();
  if (!node || m_model->rowCount() < 1 || !m_flex->currentIndex().isValid())
    return;
  int first = -1, last = -1;
  w_.GetSelectedRowRange(first, last);
  // The command is meant for one row, so a selected range does nothing.
  if (first != last)
    return;
  const int row = m_flex->currentIndex().row();
  const NodeKind k = frmMain::KindOf(node);
  int kind = folderKind(k);
  QString db;
  bool agent = false;
  if (kind) {
    db = node->parent() ? node->parent()->text(0) : QString();
  } else {
    switch (k) {
    case NodeKind::DatabasesFolder: kind = KindDatabase; break;
    case NodeKind::Logins: kind = KindLogin; break;
    case NodeKind::BackupDevices: kind = KindBackupDevice; break;
    case NodeKind::Alerts: kind = KindAlert; agent = true; break;
    case NodeKind::Operators: kind = KindOperator; agent = true; break;
    case NodeKind::Jobs: kind = KindJob; agent = true; break;
    default: return;
    }
  }
  // The server-level folders do not ask whether the connection answers.
  if ((!db.isEmpty() || agent) && connectionLost(w_))
    return;
  if (agent)
    AgentStatus(true);
  // The setting holds a menu item's id, and as the grid's menus have no renumbering it is the
  // command itself. On the tables folder a value of 10 runs command 10 if the database is online
  // and the login has the reader right; 0 or less runs nothing.
  const int command = settingNumber(doubleClickSetting(kind));
  const QString name = rowName(w_, row, hasOwnerColumn(kind));
  // In the list of databases the row is itself the database, so the rights are asked for its name.
  // db stays empty there and goes on empty to RunObjectCommand(), just as the grid's menu leaves
  // dbName unset for that list.
  const QString rowDb = kind == KindDatabase ? name : db;
  if (command <= 0 || !doubleClickAllowed(w_, kind, command, rowDb, name))
    return;
  if (agent)
    w_.AgentCommand(command, kind, {name});
  else
    w_.RunObjectCommand(command, kind, db, {name});
}
