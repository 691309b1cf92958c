// Preferences dialog: corrections written back at load, Save, Default and the
// rows that depend on each other.

#include "CellEditor.h"
#include "INIbas.h"
#include "bSvrIni.h"
#include "fDBL_clk.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Distinct texts for the ids the tests look at.
const char *kTable = "13\tServer unavailable\tServer non disponibile\n"
                     "134\tNever\tMai\n"
                     "136\tAlways\tSempre\n"
                     "1550\tCheck database\tControlla database\n"
                     "1552\tPrompt for each database\tChiedi per ogni database\n"
                     "2791\tNo action\tNessuna azione\n"
                     "2796\tOpen object with Query Builder\tApri con Query Builder\n"
                     "2800\tAlways prompt before executing\tChiedi sempre\n"
                     "2877\tNone\tNessuno\n";

// Puts the text table, the language, the current server and the settings files into a known state
// before each test, since the dialog reads and corrects settings as soon as it is constructed. A
// test therefore writes its settings first and creates the dialog afterwards. The static helpers
// then edit cells through the dialog's own calls.
class Prefs : public ::testing::Test {
protected:
  void SetUp() override {
    mainMod::SetBuiltInTextTable(QString::fromUtf8(kTable));
    mainMod::gLanguage = QStringLiteral("English");
    // The current server is a global that one of the tests sets, so it would otherwise carry over
    // into the next test.
    mainMod::gCurServer.clear();
    // Without the files a setting reads as empty, which is what the checks on fallback values
    // start from.
    QFile::remove(INIbas::SettingsFilePath());
    QFile::remove(bSvrIni::ServersFilePath());
    QFile::remove(mainMod::ProgramFolder() + QStringLiteral("/English.lng"));
  }
  static QString setting(AppSettingId id) { return INIbas::ReadSetting(id); }
  static void set(AppSettingId id, const char *v) { INIbas::WriteSetting(id, QString::fromUtf8(v)); }
  // Looks the action up by object name. An unknown name gives null, and the callers use the result
  // without checking it.
  static QAction *button(fDBL_clk &d, const char *key) { return d.findChild<QAction *>(QString::fromLatin1(key)); }

  // Opens the text box on a row of a grid, types the text and commits.
  static void showTab(fDBL_clk &d, int grid) {
    d.show(); // the editors commit only while they are on screen
    d.findChild<QTabWidget *>(QStringLiteral("tabStrip"))->setCurrentIndex(grid);
  }
  static void typeInto(fDBL_clk &d, int grid, int row, const QString &text) {
    showTab(d, grid);
    // Column 2 holds the value. The cell has to be current before StartCellEdit, which is given
    // the grid but no row.
    d.Grid(grid)->setCurrentCell(row, 2);
    d.StartCellEdit(0, grid);
    QLineEdit *box = d.Editor()->TextBox();
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_TRUE(box->isVisibleTo(&d));
    box->setText(text);
    d.CommitCellEdit();
  }
  // Opens the list on a row and chooses the item carrying `number`.
  static void choose(fDBL_clk &d, int grid, int row, int number) {
    showTab(d, grid);
    d.Grid(grid)->setCurrentCell(row, 2);
    d.StartCellEdit(0, grid);
    QComboBox *list = d.Editor()->ListBox();
    ASSERT_TRUE(list->isVisibleTo(&d));
    // Searches by the item's number instead of its text, so the choice depends neither on the
    // language nor on the order of the list. An absent number gives -1, which the next line stops.
    const int at = list->findData(number);
    ASSERT_GE(at, 0);
    list->setCurrentIndex(at);
    d.CommitCellEdit();
  }
  // Passes 32 where the other helpers pass 0 and commits nothing afterwards: the switch has to
  // flip within StartCellEdit itself.
  static void toggle(fDBL_clk &d, int grid, int row) {
    showTab(d, grid);
    d.Grid(grid)->setCurrentCell(row, 2);
    d.StartCellEdit(32, grid);
  }
};

} // namespace

// The same kind of setting can be valid for one row and not for another: 2 is replaced by 0 for
// databases, while 8 is kept for views. The corrected values must be in the file once the
// constructor returns, without Save.
TEST_F(Prefs, LoadWritesBackUnknownOrEmptyChoicesAsZero) {
  set(AppSettingId::DblClickDbDatabases, "2");  // not offered for databases
  set(AppSettingId::DblClickDbViews, "8");      // offered for views
  set(AppSettingId::DefaultDetachMode, "7");    // outside its list
  set(AppSettingId::DefaultKillSpid, "2");
  fDBL_clk d;
  auto &dbl = d.Rows(0);
  EXPECT_EQ(dbl[0].Row.Value.toString(), mainMod::GetText(2791));
  // In a row with a list, MaxLength carries the number of the chosen item, so 0 here goes with the
  // text of 2791 and 8 below with the text of 2796.
  EXPECT_EQ(dbl[0].Row.MaxLength, 0);
  EXPECT_EQ(setting(AppSettingId::DblClickDbDatabases), QStringLiteral("0"));
  EXPECT_EQ(dbl[3].Row.Value.toString(), mainMod::GetText(2796));
  EXPECT_EQ(dbl[3].Row.MaxLength, 8);
  EXPECT_EQ(setting(AppSettingId::DblClickDbViews), QStringLiteral("8"));
  // Empty settings become "0" at once.
  EXPECT_EQ(setting(AppSettingId::DblClickAgentJobs), QStringLiteral("0"));
  EXPECT_EQ(setting(AppSettingId::ConnectAutoReconnect), QStringLiteral("0"));
  auto &other = d.Rows(1);
  EXPECT_EQ(other[6].Row.Value.toString(), mainMod::GetText(1550));
  EXPECT_EQ(setting(AppSettingId::DefaultDetachMode), QStringLiteral("0"));
  EXPECT_EQ(other[24].Row.Value.toString(), mainMod::GetText(136));
  // Row 25 depends on row 24: with 2 ("Always") it stays open, whereas 0 ("Never") locks it.
  EXPECT_FALSE(other[25].Locked);
  // Values shown in range without being written.
  EXPECT_EQ(other[1].Row.Value.toInt(), 100);
  // The 100 above is only a fallback on display. The file keeps its empty value until the user
  // saves.
  EXPECT_TRUE(setting(AppSettingId::DefaultQryMaxRowsTbl).isEmpty());
  // Corrections made while loading do not count as edits by the user, so they must not enable
  // Save.
  EXPECT_FALSE(button(d, "Save")->isEnabled());
  // The list of views keeps 8 when it is opened and closed.
  choose(d, 0, 3, 8);
  EXPECT_EQ(dbl[3].Row.MaxLength, 8);
}

// Without a server the host folders cannot be browsed: the rows are locked,
// show "Server unavailable" and a browse changes nothing.
TEST_F(Prefs, ServerFoldersWithoutAServerStayLocked) {
  fDBL_clk d;
  auto &rows = d.Rows(2);
  ASSERT_GE(rows.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(rows[size_t(i)].Locked) << i;
    EXPECT_EQ(rows[size_t(i)].DefaultValue.toString(), QStringLiteral("Server unavailable")) << i;
    // Keeps a copy from before the call, because BrowseServerFolder could change the row in place.
    const QVariant before = rows[size_t(i)].Row.Value;
    d.BrowseServerFolder(i);
    EXPECT_EQ(rows[size_t(i)].Row.Value, before) << i;
  }
  EXPECT_FALSE(button(d, "Save")->isEnabled());
}

// An object browser that is always visible forces the prefill on: the stored "0" becomes "1" both
// in the file and in row 16 while the dialog loads, and the lock keeps the user from undoing it.
TEST_F(Prefs, AlwaysShowObjectBrowserLocksPrefillAndWritesIt) {
  set(AppSettingId::DefaultObrVisible, "1");
  set(AppSettingId::DefaultObrPrefilled, "0");
  fDBL_clk d;
  EXPECT_EQ(setting(AppSettingId::DefaultObrPrefilled), QStringLiteral("1"));
  EXPECT_TRUE(d.Rows(1)[16].Locked);
  EXPECT_TRUE(d.Rows(1)[16].Row.Value.toBool());
  // A locked cell neither toggles nor is saved.
  toggle(d, 1, 16);
  EXPECT_TRUE(d.Rows(1)[16].Row.Value.toBool());
}

TEST_F(Prefs, SaveValidatesAndWritesEveryRow) {
  // The server must be current and its folder stored before the dialog is constructed. With a name
  // but no connection the folder rows stay locked, and Save has to leave this path alone.
  mainMod::gCurServer = QStringLiteral("Srv1");
  bSvrIni::WriteServerSetting(mainMod::gCurServer, ServerSettingId::UserData, QStringLiteral("X:\\data\\"));
  set(AppSettingId::DefaultKillSpid, "1");
  set(AppSettingId::DefaultShowAll, "1");
  fDBL_clk d;
  // The counter is global and keeps its total between tests, so only the difference counts: two
  // refused entries must add exactly 2.
  const int beeps = mainMod::BeepCount();
  typeInto(d, 1, 3, QStringLiteral("12345")); // views: max rows
  // A refused entry puts the previous value back in the row: 12345 returns to 100 here, and 0
  // seconds returns to 15 below. Those restored values are what Save writes later.
  EXPECT_EQ(d.Rows(1)[3].Row.Value.toInt(), 100);
  typeInto(d, 1, 4, QStringLiteral("0")); // seconds
  EXPECT_EQ(d.Rows(1)[4].Row.Value.toInt(), 15);
  EXPECT_EQ(mainMod::BeepCount(), beeps + 2);
  typeInto(d, 1, 21, QString()); // the extension cannot be empty
  EXPECT_EQ(d.Rows(1)[21].Row.Value.toString(), QStringLiteral("Mdf"));
  typeInto(d, 1, 5, QStringLiteral("5000"));
  // DefaultShowAll was stored as "1", which loads as an unticked row. The toggle ticks it, so Save
  // has to write "0".
  toggle(d, 1, 8);  // only granted databases: stored inverted
  toggle(d, 2, 4);  // select the last database
  choose(d, 0, 2, 22); // tables: BCP format file
  // Replaces the stored 1 by 0. Row 25 must react to the commit at once, not only at the next
  // load, and Save then writes "0" for both settings.
  choose(d, 1, 24, 0); // never kill: the notification row locks and resets
  EXPECT_TRUE(d.Rows(1)[25].Locked);
  EXPECT_EQ(d.Rows(1)[25].Row.Value.toString(), mainMod::GetText(134));
  EXPECT_TRUE(button(d, "Save")->isEnabled());

  button(d, "Save")->trigger();
  EXPECT_TRUE(d.Changed());
  EXPECT_EQ(setting(AppSettingId::DefaultQryMaxRowsView), QStringLiteral("100"));
  EXPECT_EQ(setting(AppSettingId::DefaultSleep), QStringLiteral("15"));
  EXPECT_EQ(setting(AppSettingId::DefaultQryMaxRows), QStringLiteral("5000"));
  EXPECT_EQ(setting(AppSettingId::DefaultShowAll), QStringLiteral("0"));
  EXPECT_EQ(setting(AppSettingId::DblClickDbTables), QStringLiteral("22"));
  EXPECT_EQ(setting(AppSettingId::DefaultKillSpid), QStringLiteral("0"));
  EXPECT_EQ(setting(AppSettingId::DefaultNotifyKillSpid), QStringLiteral("0"));
  EXPECT_EQ(setting(AppSettingId::ObjDefaultMdfExt), QStringLiteral("Mdf"));
  // Compared with the row instead of a fixed text, so the test holds whatever font value the
  // dialog came up with.
  EXPECT_EQ(setting(AppSettingId::QueryFontRes), d.Rows(1)[19].Row.Value.toString());
  // No connection: the folders are locked and left alone, the switch is saved.
  EXPECT_TRUE(d.Rows(2)[0].Locked);
  EXPECT_EQ(bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::UserData), QStringLiteral("X:\\data\\"));
  EXPECT_EQ(bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::MruSetLastDb), QStringLiteral("1"));
  // Reloaded after Save.
  EXPECT_FALSE(button(d, "Save")->isEnabled());
  // The number 22 now comes from the stored setting, which shows that the choice survives a full
  // round through the file.
  EXPECT_EQ(d.Rows(0)[2].Row.MaxLength, 22);
}

// Starts from values that differ from the defaults, so that a default which is not written shows
// up as a failure. Default only fills the rows; Save is what carries them into the file.
TEST_F(Prefs, DefaultThenSaveWritesTheDefaults) {
  set(AppSettingId::DblClickDbTables, "3");
  set(AppSettingId::DefaultQryMaxRowsTbl, "50");
  set(AppSettingId::DefaultShowUserInfo, "0");
  set(AppSettingId::DefaultShowAll, "0");
  set(AppSettingId::ObjDefaultMdfExt, "dat");
  set(AppSettingId::DefaultKillSpid, "2");
  set(AppSettingId::DefaultNotifyKillSpid, "1");
  set(AppSettingId::DefaultObrVisible, "1");
  fDBL_clk d;
  button(d, "Default")->trigger();
  EXPECT_FALSE(button(d, "Save")->isEnabled()); // Default alone writes nothing
  EXPECT_EQ(setting(AppSettingId::DblClickDbTables), QStringLiteral("3"));
  // Default does not enable Save by itself, but it must not disable it either: once 1234 has been
  // typed, the second Default puts 2000 in the row and leaves Save enabled.
  typeInto(d, 1, 5, QStringLiteral("1234")); // an edit enables Save
  button(d, "Default")->trigger();
  EXPECT_TRUE(button(d, "Save")->isEnabled());
  // Default sets row 24 back to "Never", and the dependent row has to lock just as it does after a
  // choice by hand.
  EXPECT_TRUE(d.Rows(1)[25].Locked);
  button(d, "Save")->trigger();
  for (const auto &row : d.Rows(0))
    EXPECT_EQ(INIbas::ReadSetting(row.SettingId), QStringLiteral("0")) << row.SettingId;
  // A null value marks the setting whose default is the program folder, a path known only at run
  // time.
  const struct {
    AppSettingId id;
    const char *value;
  } expected[] = {
      {AppSettingId::DefaultTblOpenAll, "0"},     {AppSettingId::DefaultQryMaxRowsTbl, "100"},
      {AppSettingId::DefaultQryMaxRowsView, "100"}, {AppSettingId::DefaultSleep, "15"},
      {AppSettingId::DefaultQryMaxRows, "2000"},  {AppSettingId::DefaultDetachMode, "0"},
      {AppSettingId::DefaultShowAll, "1"},        {AppSettingId::DefaultShowUserInfo, "1"},
      {AppSettingId::DefaultShowUserDbMembership, "1"}, {AppSettingId::ConnectSysObj, "1"},
      {AppSettingId::ObjDefaultUseDb, "0"},       {AppSettingId::DefaultObrVisible, "0"},
      {AppSettingId::ObjDefaultMdfExt, "Mdf"},    {AppSettingId::DefaultKillSpid, "0"},
      {AppSettingId::DefaultNotifyKillSpid, "0"}, // follows "never kill"
      {AppSettingId::ConnectAutoReconnect, "0"},  {AppSettingId::DefaultRelViewRecursion, "0"},
      {AppSettingId::DataUserSql, nullptr},
  };
  for (const auto &e : expected) {
    if (e.value)
      EXPECT_EQ(setting(e.id), QString::fromUtf8(e.value)) << int(e.id);
    else
      EXPECT_EQ(setting(e.id), mainMod::ProgramFolder()) << int(e.id);
  }
}

// Refresh loads the rows again from the file. As nothing was saved, row 5 falls from 4321 back to
// the fallback 2000, and the setting is still empty, so neither number was written. Changed()
// stays false because it reports a save, not an edit.
TEST_F(Prefs, RefreshDropsUnsavedChanges) {
  fDBL_clk d;
  typeInto(d, 1, 5, QStringLiteral("4321"));
  EXPECT_EQ(d.Rows(1)[5].Row.Value.toInt(), 4321);
  button(d, "Refresh")->trigger();
  EXPECT_EQ(d.Rows(1)[5].Row.Value.toInt(), 2000);
  EXPECT_FALSE(d.Changed());
  EXPECT_TRUE(setting(AppSettingId::DefaultQryMaxRows).isEmpty());
}
