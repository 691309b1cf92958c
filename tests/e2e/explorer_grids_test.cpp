// The explorer's grids against the demonstration server: each object folder
// of a database, user types with their lengths and bindings, an empty
// folder, the database properties (also for a login that does not own the
// database), the databases with an offline one, logins and backup devices.

#include "ExplorerFixture.h"

#include "CommandTable.h"
#include "FlexEdit.h"
#include "GuiWait.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <QBrush>
#include <QPalette>

namespace {

using mainMod::GetText;

// An empty tag type gives this suite its own instantiation of the ExplorerSuite template, so
// static members of that template are not shared with suites under another tag.
struct GridsTag {};

// The tests click a tree node by its key and then read the grid's model through grid(), row() and
// find(). The server objects they look for are made by prepare() and shared, so a test that
// changes one has to put it back, and a test that adds one needs a name that does not disturb the
// others.
class Grids : public e2e::ExplorerSuite<GridsTag> {
protected:
  // The flag is set after the last batch and later calls return at once, because a second
  // sp_addtype or CREATE DATABASE of the same name would fail. The batches are ordered by need:
  // the types, then the default and the rule, then the bindings that join them.
  static void prepare() {
    static bool done = false;
    if (done)
      return;
    sa("USE Emporium\n"
       "EXEC sp_addtype 'e2e_money', 'decimal(9,2)', 'NULL'\n"
       "EXEC sp_addtype 'e2e_code', 'varchar(40)', 'NOT NULL'\n"_sql);
    // CREATE DEFAULT and CREATE RULE must each be the sole statement of a batch. EXEC with a
    // string makes such a batch, while the USE before it picks the database.
    sa("USE Emporium EXEC('CREATE DEFAULT e2e_zero AS 0')"_sql);
    sa("USE Emporium EXEC('CREATE RULE e2e_positive AS @v >= 0')"_sql);
    // The bindings give e2e_money the names that the user types grid shows in its last two
    // columns. e2e_user gets access to Emporium without owning it, which the property and
    // membership tests rely on.
    sa("USE Emporium\n"
       "EXEC sp_bindefault 'e2e_zero', 'e2e_money'\n"
       "EXEC sp_bindrule 'e2e_positive', 'e2e_money'\n"
       "EXEC sp_addlogin 'e2e_user', 'User#Pass1', 'Emporium'\n"
       "EXEC sp_grantdbaccess 'e2e_user'\n"_sql);
    // Different databases serve different states: e2e_empty gets no objects, e2e_offline cannot be
    // read, and e2e_flags carries two options at once so that its status takes several rows. The
    // options come after the creation, since sp_dboption needs an existing database.
    sa("CREATE DATABASE e2e_empty\n"
       "CREATE DATABASE e2e_offline\n"
       "CREATE DATABASE e2e_flags\n"
       "EXEC sp_dboption 'e2e_offline', 'offline', 'true'\n"
       "EXEC sp_dboption 'e2e_flags', 'read only', 'true'\n"
       "EXEC sp_dboption 'e2e_flags', 'single user', 'true'\n"
       "EXEC sp_addumpdevice 'disk', 'e2e_dump', 'C:\\MSSQL7\\BACKUP\\e2e_dump.bak'\n"
       "CREATE DATABASE e2e_search\n"_sql);
    // Three names with different first letters, for the type-ahead test. The batch ends in master
    // so that its connection does not stay in e2e_search.
    sa("USE e2e_search\n"
       "CREATE TABLE authors (id int NULL)\n"
       "CREATE TABLE titles (id int NULL)\n"
       "CREATE TABLE sales (id int NULL)\n"
       "USE master\n"_sql);
    done = true;
  }
  // A failed ASSERT in the base SetUp returns from that function alone. Without the check here,
  // prepare() would send its batches although the start had failed.
  void SetUp() override {
    ExplorerSuite::SetUp();
    if (!HasFatalFailure())
      prepare();
  }
  QStringList texts(std::initializer_list<int> ids) const {
    QStringList out;
    for (int id : ids)
      out << GetText(id);
    return out;
  }
  QVariant cellRole(int r, int c, int role) const { return grid().index(r, c).data(role); }
  // A cell without a background yields a default QBrush, whose colour is black, so it counts as
  // not highlighted as long as the palette's highlight is some other colour.
  bool highlighted(int r, int c) const {
    return cellRole(r, c, Qt::BackgroundRole).value<QBrush>().color() ==
           window->Flex()->palette().color(QPalette::Active, QPalette::Highlight);
  }
};

TEST_F(Grids, EachFolderOfADatabase) {
  // headers and tooltip are text ids, and width0 is in twips. row holds the expected cells from
  // column 0 on, with * for a cell that is not compared; its first cell is also the name looked
  // up.
  struct Case {
    const char *folder;
    std::initializer_list<int> headers;
    int width0;
    int tooltip;
    QStringList row;
  };
  const QString standard = GetText(1891);
  const Case cases[] = {
      {"Database Users", {200, 209}, 3500, 61, {"dbo", "sa"}},
      {"Roles", {200, 1957}, 3500, 1975, {"db_owner", "Standard"}},
      {"Tables", {200, 515, 59, 1220}, 3500, 1972, {"Orders", "dbo", "*", "PRIMARY"}},
      {"Views", {200, 515, 59}, 3500, 1973, {"ProductList", "dbo", "*"}},
      {"Stored Procedures", {200, 515, 59, 170}, 3500, 1974, {"CustomerOrderCount", "dbo", "*", standard}},
      {"Rules", {200, 515, 59}, 3500, 279, {"QuantityLimitRule", "dbo", "*"}},
      {"Defaults", {200, 515, 59}, 3500, 517, {"NoPhoneDefault", "dbo", "*"}},
      {"UDTs", {200, 515, 1960, 1959, 229, 230, 279}, 2500, 1976,
       {"PhoneNumber", "dbo", "varchar", "24", "", "[dbo].[NoPhoneDefault]", ""}},
  };
  frmMain &w = open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    click(QStringLiteral("Emporium") + QLatin1String(c.folder));
    EXPECT_EQ(headers(), texts(c.headers));
    // A twip is 1/1440 inch, so 15 twips are one pixel at 96 dpi: the width may be off by the
    // rounding to whole pixels.
    EXPECT_NEAR(columnWidthTwips(0), c.width0, 15);
    EXPECT_EQ(w.Flex()->toolTip(), QStringLiteral("Emporium ") + GetText(c.tooltip));
    EXPECT_EQ(w.gSelectedDatabase, QStringLiteral("Emporium"));
    const int r = find(c.row.first());
    ASSERT_NE(r, -1);
    // The loop reads with value(i), which gives an empty string past the end, so a row that is too
    // short is compared as if padded with empty cells and does not stop the test.
    const QStringList got = row(r);
    for (int i = 0; i < c.row.size(); ++i)
      if (c.row[i] != u"*")
        EXPECT_EQ(got.value(i), c.row[i]) << i;
    EXPECT_FALSE(grid().headerBackground().isValid()) << "a list with rows has its usual header";
  }
}

// Both types come from prepare(): decimal(9,2) must show as 9,2 and varchar(40) as 40. Whether a
// type takes nulls is shown by a picture, so the text of column 4 is empty in both rows and the
// picture role tells them apart: ticked for the NULL type, empty for the NOT NULL one.
TEST_F(Grids, UserTypesShowLengthsBindingsAndNulls) {
  open();
  click(QStringLiteral("EmporiumUDTs"));
  struct Case {
    const char *name;
    QStringList cells;
    int picture;
  };
  const Case cases[] = {
      {"e2e_money", {"e2e_money", "dbo", "decimal", "9,2", "", "[dbo].[e2e_zero]", "[dbo].[e2e_positive]"},
       FlexEdit::PicCheckTicked},
      {"e2e_code", {"e2e_code", "dbo", "varchar", "40", "", "", ""}, FlexEdit::PicCheckEmpty},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int r = find(QLatin1String(c.name));
    ASSERT_NE(r, -1);
    EXPECT_EQ(row(r), c.cells);
    EXPECT_EQ(cellRole(r, 4, FlexEdit::PictureRole).toInt(), c.picture);
  }
  // The length column has its header at the left but its values at the right, so header and cell
  // are checked separately.
  EXPECT_EQ(grid().headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_EQ(cellRole(0, 3, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(Grids, EmptyFoldersAndSystemObjects) {
  open();
  // An empty list shows its header in the colour of inactive borders.
  click(QStringLiteral("e2e_emptyRules"));
  EXPECT_EQ(grid().rowCount(), 0);
  EXPECT_EQ(grid().headerBackground(), FlexEdit::InactiveBorderColor());
  EXPECT_EQ(headers(), texts({200, 515, 59}));

  // One object looked up under one value of the setting. With 0, sysobjects must be gone while
  // Orders stays; db_owner and dbo stay too, although they come with the database.
  struct Case {
    const char *sysObj;
    const char *folder;
    const char *name;
    bool listed;
  };
  const Case cases[] = {
      {"1", "Tables", "sysobjects", true},  {"0", "Tables", "sysobjects", false},
      {"0", "Tables", "Orders", true},      {"0", "Roles", "db_owner", true},
      {"0", "Database Users", "dbo", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " SYSOBJ " + c.sysObj);
    // Written before the click, because the click is what fills the list under the setting.
    INIbas::WriteSetting(AppSettingId::ConnectSysObj, QLatin1String(c.sysObj));
    click(QStringLiteral("Emporium") + QLatin1String(c.folder));
    EXPECT_EQ(find(QLatin1String(c.name)) != -1, c.listed);
  }
  // The last case leaves 0 behind, which would hide the system table looked up next. In column 3,
  // where Orders shows the file group PRIMARY, a system table shows text 259.
  INIbas::WriteSetting(AppSettingId::ConnectSysObj, QStringLiteral("1"));
  click(QStringLiteral("EmporiumTables"));
  const int sys = find(QStringLiteral("sysobjects"));
  ASSERT_NE(sys, -1);
  EXPECT_EQ(row(sys).value(3), GetText(259));
}

TEST_F(Grids, DatabasePropertiesForAnOwnerAndForAUser) {
  open();
  // The key of a database node is the word Database followed by the name, whereas a folder's key
  // is the name followed by the folder, as in EmporiumUDTs.
  click(QStringLiteral("Databasee2e_flags"));
  // Normal, read only and single user: three "Status" rows shown as one cell.
  ASSERT_GE(grid().rowCount(), 6);
  EXPECT_EQ(headers(), texts({16, 58}));
  EXPECT_EQ(row(0), (QStringList{GetText(752), "e2e_flags"}));
  EXPECT_EQ(row(2), (QStringList{GetText(515), "sa"}));
  EXPECT_EQ(row(3), (QStringList{"Status", GetText(885)}));
  EXPECT_EQ(row(4), (QStringList{"Status", GetText(893)}));
  EXPECT_EQ(row(5), (QStringList{"Status", GetText(894)}));
  EXPECT_FALSE(highlighted(3, 1));
  EXPECT_TRUE(highlighted(4, 1));
  EXPECT_TRUE(highlighted(5, 1));
  EXPECT_EQ(window->Flex()->rowSpan(3, 0), 3);
  // Looked up by its label, since the number of status rows moves the rows after them. toInt
  // clears the flag for text with a fraction or a unit, so the size has to be a plain whole
  // number.
  const int size = find(GetText(228) + QStringLiteral(" (Mb)"));
  ASSERT_NE(size, -1);
  bool whole = false;
  row(size).value(1).toInt(&whole);
  EXPECT_TRUE(whole) << row(size).value(1).toStdString();
  EXPECT_EQ(find(GetText(68)), -1) << "level 70 shows no compatibility row";

  // An offline database: what cannot be read says so, and the rows go on
  // to the last one.
  click(QStringLiteral("Databasee2e_offline"));
  EXPECT_EQ(row(3), (QStringList{"Status", GetText(886)}));
  const int offlineSize = find(GetText(228) + QStringLiteral(" (Mb)"));
  ASSERT_NE(offlineSize, -1);
  EXPECT_EQ(row(offlineSize).value(1), GetText(27));
  EXPECT_NE(find(GetText(62)), -1);
  // The window goes first, then the server connection, so that the next open() starts afresh under
  // the other login.
  window.reset();
  mainMod::ReleaseServer(true);

  // A user who is no owner: text 28 for the path, 27 for the rest.
  open(QStringLiteral("e2e_user"), QStringLiteral("User#Pass1"));
  click(QStringLiteral("DatabaseEmporium"));
  const QList<QStringList> tail{{GetText(880), GetText(28)},
                                {GetText(60), GetText(27)},
                                {GetText(61), GetText(27)},
                                {GetText(228) + QStringLiteral(" (Mb)"), GetText(27)},
                                {GetText(62), GetText(27)}};
  // Four leading rows and the five of tail make nine. Emporium has a single status row, so the
  // tail begins at row 4; with three status rows, as in e2e_flags, it would begin at row 6.
  ASSERT_EQ(grid().rowCount(), 4 + tail.size());
  EXPECT_EQ(row(3), (QStringList{"Status", GetText(885)}));
  for (int i = 0; i < tail.size(); ++i)
    EXPECT_EQ(row(4 + i), tail[i]);
}

TEST_F(Grids, DatabasesGridWithAnOfflineDatabase) {
  frmMain &w = open();
  click(QStringLiteral("Database"));
  EXPECT_EQ(headers(), (QStringList{GetText(200), GetText(515), GetText(59), GetText(753),
                                    GetText(228) + QStringLiteral(" (Mb)"), GetText(62), GetText(69), GetText(63)}));
  EXPECT_EQ(w.Flex()->toolTip(), GetText(752));
  const int offline = find(QStringLiteral("e2e_offline"));
  ASSERT_NE(offline, -1);
  const QString unreachable = mainMod::ReplaceTokens(GetText(348), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                     {QStringLiteral("e2e_offline"), QStringLiteral("sa")});
  // From column 3 on, the message stands in place of the state, text 27 in the next three columns,
  // and the last one is empty. Name and owner, in columns 0 and 1, are still shown.
  EXPECT_EQ(row(offline).mid(3), (QStringList{unreachable, GetText(27), GetText(27), GetText(27), QString()}));
  EXPECT_EQ(row(offline).value(1), QStringLiteral("sa"));
  // The databases after it are listed as usual.
  for (const char *name : {"e2e_flags", "Emporium", "tempdb"}) {
    const int r = find(QLatin1String(name));
    ASSERT_NE(r, -1) << name;
    // e2e_flags is expected to show text 885 here too, the first of the three states that its
    // property rows list.
    EXPECT_EQ(row(r).value(3), GetText(885)) << name;
    bool number = false;
    row(r).value(4).toInt(&number);
    EXPECT_TRUE(number) << name;
    EXPECT_FALSE(highlighted(r, 3)) << name;
  }
}

TEST_F(Grids, ColumnsTakeTheRoomThePaneHasForTheirHeadersAndValues) {
  frmMain &w = open();
  w.show();
  QHeaderView *header = w.Flex()->horizontalHeader();
  // Collects the headers of columns narrower than their header or their widest value needs. The
  // cast is there because sizeHintForColumn is public in QAbstractItemView but protected in
  // QTableView; being virtual, the table's own version still runs.
  const auto cut = [&] {
    QStringList out;
    for (int c = 0; c < grid().columnCount(); ++c)
      if (w.Flex()->columnWidth(c) < std::max(header->sectionSizeHint(c), static_cast<const QAbstractItemView *>(w.Flex())->sizeHintForColumn(c)))
        out << grid().headerData(c, Qt::Horizontal).toString();
    return out;
  };
  // Filled in a small window, then the window grows: the cut columns widen.
  click(QStringLiteral("EmporiumUDTs"));
  w.resize(3200, 1000);
  // A resize reaches the layout through later events, so the viewport's width is polled before the
  // columns are measured.
  ASSERT_TRUE(gui::waitFor([&] { return w.Flex()->viewport()->width() > 2600; }));
  EXPECT_TRUE(cut().isEmpty()) << cut().join(u',').toStdString();
  // Filled in the large window.
  click(QStringLiteral("Database"));
  EXPECT_TRUE(cut().isEmpty()) << cut().join(u',').toStdString();
  click(QStringLiteral("ProcInfo"));
  EXPECT_TRUE(cut().isEmpty()) << cut().join(u',').toStdString();
}

TEST_F(Grids, LoginsAndBackupDevices) {
  frmMain &w = open();
  click(QStringLiteral("Users"));
  EXPECT_EQ(headers(), texts({200, 170, 1580, 211, 212}));
  // The type column tells the kinds of login apart: Standard for sa, NTGroup for a Windows group.
  EXPECT_EQ(row(find(QStringLiteral("sa"))), (QStringList{"sa", "Standard", GetText(1582), "master", "us_english"}));
  EXPECT_EQ(row(find(QStringLiteral("BUILTIN\\Administrators"))).value(1), QStringLiteral("NTGroup"));
  EXPECT_EQ(w.Flex()->toolTip(), QString());

  click(QStringLiteral("Backup"));
  EXPECT_EQ(headers(), texts({200, 1958, 170}));
  EXPECT_EQ(row(find(QStringLiteral("e2e_dump"))),
            (QStringList{"e2e_dump", "C:\\MSSQL7\\BACKUP\\e2e_dump.bak", "DiskDump"}));
  EXPECT_NEAR(columnWidthTwips(1), 3500, 15);
}

TEST_F(Grids, RegisteredRefreshRefillsOnlyTheFolderOnScreen) {
  frmMain &w = open();
  click(QStringLiteral("e2e_searchTables"));
  const auto listed = [&](const char *name) { return find(QLatin1String(name)) != -1; };
  // Made behind the explorer's back, so the grid cannot list it until the folder is read again.
  // That makes a refill visible.
  sa("USE e2e_search CREATE TABLE e2e_later (id int NULL) USE master"_sql);

  // Another folder, another database, a name that differs in capitals, a
  // value outside the folders: nothing is read again.
  struct Case {
    int folder;
    const char *db;
  };
  // The folder on screen is 0 of e2e_search, and each case misses it in one respect: another
  // folder number, another database, other capitals, a number too high and a negative one.
  const Case others[] = {{2, "e2e_search"}, {0, "Emporium"}, {0, "E2E_SEARCH"}, {8, "e2e_search"}, {-1, "e2e_search"}};
  for (const Case &c : others) {
    SCOPED_TRACE(std::to_string(c.folder) + " " + c.db);
    gui::ModalAnswer none;
    w.RegisteredRefresh(c.folder, QLatin1String(c.db));
    EXPECT_FALSE(listed("e2e_later"));
    EXPECT_FALSE(none.answered());
  }
  w.RegisteredRefresh(0, QStringLiteral("e2e_search"));
  EXPECT_TRUE(listed("e2e_later"));
  EXPECT_EQ(w.StatusPanel(1)->text(), GetText(2999));

  // The connection was reset under the explorer: one reconnect, then the
  // grid fills without a message.
  sa("USE e2e_search CREATE TABLE e2e_after_reset (id int NULL) USE master"_sql);
  // The id is read on the explorer's own connection, so the KILL hits that session. It has to be
  // sent through sa, because SQL Server does not let a session kill itself.
  const qint64 spid = mainMod::gSQLServer->ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1);
  sa("KILL "_sql + tds::Sql::number(spid));
  gui::ModalAnswer none;
  w.RegisteredRefresh(0, QStringLiteral("e2e_search"));
  EXPECT_TRUE(listed("e2e_after_reset"));
  EXPECT_FALSE(none.answered()) << none.text().toStdString();
  EXPECT_TRUE(w.IsConnected());
}

TEST_F(Grids, TypeAheadSearchAndSelection) {
  frmMain &w = open();
  int doubleClicks = 0;
  // A double click on a table shows its rows here.
  INIbas::WriteSetting(AppSettingId::DblClickDbTables, QStringLiteral("4"));
  // Registered with the 4 that the setting above names. The handler counts in a local variable of
  // this test, so the table is cleared again once Enter has been checked.
  host::CommandTable::get().add(300, 4, [&](const host::CommandCall &) { ++doubleClicks; });
  QTableView *flex = w.Flex();
  // Qt's key codes for letters equal the capital's character code, hence toUpper for the key while
  // the text keeps its case. sendEvent delivers at once, so the buffer can be checked right after
  // the call.
  const auto type = [&](const QString &keys) {
    for (QChar k : keys) {
      const int key = k == u'\b' ? Qt::Key_Backspace : k == u'\r' ? Qt::Key_Return : k.toUpper().unicode();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, k == u'\b' || k == u'\r' ? QString() : QString(k));
      QApplication::sendEvent(flex, &press);
    }
  };
  const auto current = [&] { return grid().text(flex->currentIndex().row(), flex->currentIndex().column()); };

  // An empty grid: no tip, no match.
  click(QStringLiteral("e2e_emptyRules"));
  type(QStringLiteral("a"));
  EXPECT_EQ(flex->toolTip(), QStringLiteral("e2e_empty ") + GetText(279));
  EXPECT_EQ(w.gSearchText, QString());

  click(QStringLiteral("e2e_searchTables"));
  // Starting on sales means that the first step has to move the current row to pass.
  flex->setCurrentIndex(grid().index(find(QStringLiteral("sales")), 0));
  struct Step {
    const char *keys;
    const char *row;
    const char *buffer;
  };
  // The steps build on each other: row and buffer carry over from one to the next. After the T,
  // typing q makes TQ and then Q alone, and neither begins a name.
  const Step steps[] = {
      {"a", "authors", "A"},
      {"ut", "authors", "AUT"},
      {"t", "titles", "T"},     // AUTT matches nothing: the search starts again from T
      {"*", "titles", "T"},     // not a search key
      {"q", "titles", ""},      // no match: the row stays, the buffer empties
      {"s", "sales", "S"},
      {"\b", "sales", ""},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.keys);
    type(QLatin1String(s.keys));
    EXPECT_EQ(current(), QLatin1String(s.row));
    EXPECT_EQ(w.gSearchText, QLatin1String(s.buffer));
  }
  EXPECT_EQ(flex->toolTip(), GetText(200) + QStringLiteral(": sales"));

  // Another column: a fresh buffer, that column searched.
  type(QStringLiteral("sa"));
  // The buffer holds SA at this point, so moving to column 1 has something to clear. The d is then
  // matched against the owners, not the table names.
  flex->setCurrentIndex(grid().index(flex->currentIndex().row(), 1));
  EXPECT_EQ(w.gSearchText, QString());
  EXPECT_EQ(w.gSearchCol, 1);
  type(QStringLiteral("d"));
  EXPECT_EQ(current(), QStringLiteral("dbo"));
  EXPECT_EQ(w.gSearchText, QStringLiteral("D"));

  // Enter does what a double click does.
  type(QStringLiteral("\r"));
  EXPECT_EQ(doubleClicks, 1);
  host::CommandTable::get().clear();

  // A range selected upwards is the same range.
  click(QStringLiteral("EmporiumTables"));
  ASSERT_GE(grid().rowCount(), 4);
  flex->setCurrentIndex(grid().index(3, 0));
  flex->selectionModel()->select(QItemSelection(grid().index(1, 0), grid().index(3, 3)),
                                 QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the current cell to the top row and leaves the selection alone, as after
  // dragging from row 3 up to row 1. The range must still come back with the smaller row first.
  flex->selectionModel()->setCurrentIndex(grid().index(1, 0), QItemSelectionModel::NoUpdate);
  int first = -1, last = -1;
  w.GetSelectedRowRange(first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  // A node click starts the search afresh.
  type(QStringLiteral("o"));
  click(QStringLiteral("EmporiumViews"));
  EXPECT_EQ(w.gSearchText, QString());
  EXPECT_EQ(w.gSearchCol, 0);
}

TEST_F(Grids, MembershipBoxShowsRolesAndDatabasePrivileges) {
  sa("USE Emporium GRANT CREATE TABLE TO e2e_user"_sql);
  INIbas::WriteSetting(AppSettingId::DefaultShowUserDbMembership, QStringLiteral("1"));
  const QString privileges = GetText(528).replace(u'#', u' ');
  struct Case {
    const char *login;
    const char *password;
    const char *node;
    QString text;
  };
  // The right granted above shows on a folder node and on the database node alike. sa shows its
  // role instead, and e2e_user, who was given access to Emporium but not to master, shows three
  // dots there.
  const Case cases[] = {
      {"e2e_user", "User#Pass1", "EmporiumTables", privileges + QStringLiteral("CREATE TABLE")},
      {"e2e_user", "User#Pass1", "DatabaseEmporium", privileges + QStringLiteral("CREATE TABLE")},
      {"sa", "", "EmporiumViews", QStringLiteral("db_owner")},
      {"e2e_user", "User#Pass1", "Databasemaster", QStringLiteral("...")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.login) + " " + c.node);
    // Each case needs its own login, so it opens a window and at the end closes it and releases
    // the server.
    open(QLatin1String(c.login), QLatin1String(c.password));
    QLineEdit *box = window->UserInfoBox(2);
    ASSERT_FALSE(box->isHidden());
    click(QLatin1String(c.node));
    EXPECT_EQ(box->text(), c.text);
    EXPECT_EQ(box->toolTip(), GetText(529));
    window.reset();
    mainMod::ReleaseServer(true);
  }
  // Takes the right back, since the other tests share e2e_user.
  sa("USE Emporium REVOKE CREATE TABLE FROM e2e_user"_sql);
}

} // namespace
