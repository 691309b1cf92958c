// The administration windows driven by the keyboard and the mouse as a user
// does, against a local server: what is typed is what is sent, Enter and the
// reset cell do only what they say, bad input is refused before anything is
// sent, and every way a control changes runs the same rules.

#include "ServerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"
#include "ChooseFile.h"

#include "BackupShared.h"
#include "DatabaseTools.h"
#include "DmoBackup.h"
#include "INIbas.h"
#include "bMask.h"
#include "fAdvance.h"
#include "fBckCont.h"
#include "fBckD.h"
#include "fBckMain.h"
#include "fGenOpt.h"
#include "fParam.h"
#include "fChoseBK.h"
#include "fDbOwner.h"
#include "fDet_MSG.h"
#include "fLista.h"
#include "fNewDB.h"
#include "fResMain.h"
#include "fResult.h"
#include "gServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QWindow>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace {

using gui::Boxes;
using gui::OnWindow;

struct InputTag {};
class WindowInput : public e2e::ServerSuite<InputTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = server().connect();
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }
  SQLDMO::SQLServer &srv() { return *mainMod::gSQLServer; }
  static QString backupFolder() { return QStringLiteral("C:\\MSSQL7\\BACKUP\\"); }
  static QString hostBackupPath(const QString &name) {
    return QString::fromStdString(server().dataDir()) + QStringLiteral("/C/MSSQL7/BACKUP/") + name;
  }

  void makeDatabase(const QString &name, int rows = 1) {
    const tds::Sql db = tds::quoteName(name);
    srv().ExecuteImmediate("CREATE DATABASE "_sql + db);
    srv().ExecuteImmediate("CREATE TABLE "_sql + db + "..pad (id int IDENTITY, filler char(100))"_sql);
    for (int i = 0; i < rows; ++i)
      srv().ExecuteImmediate("INSERT "_sql + db + "..pad (filler) VALUES ('x')"_sql);
    srv().Databases().Refresh();
  }
  bool exists(const QString &db) {
    return srv().ExecuteWithResults("SELECT COUNT(*) FROM master..sysdatabases WHERE name = "_sql +
                                    tds::quoteLiteral(db))
               ->GetColumnLong(1, 1) == 1;
  }
  int rowCount(const QString &db) {
    return srv().ExecuteWithResults("SELECT COUNT(*) FROM "_sql + tds::quoteName(db) + "..pad"_sql)->GetColumnLong(1, 1);
  }
  void backUp(const QString &db, const QString &file) {
    srv().ExecuteImmediate("BACKUP DATABASE "_sql + tds::quoteName(db) + " TO DISK = "_sql + tds::quoteLiteral(file) +
                           " WITH INIT"_sql);
  }
  QStringList physicalFiles(const QString &db) {
    const auto r = srv().ExecuteWithResults("SELECT RTRIM(filename) FROM "_sql + tds::quoteName(db) +
                                            "..sysfiles ORDER BY fileid"_sql);
    QStringList out;
    for (int i = 1; i <= r->Rows(); ++i)
      out << r->GetColumnString(i, 1);
    return out;
  }

  static void chooseFile(QPushButton *opener, const QString &path) { admintest::chooseFile(opener, path); }
  // Chooses `name` in a drop-down list with the arrow keys, as the user does.
  static void pickByKeys(QComboBox *list, const QString &name) {
    list->setFocus();
    const int target = list->findText(name, Qt::MatchFixedString);
    ASSERT_GE(target, 0) << name.toStdString();
    for (int guard = 0; list->currentIndex() != target && guard < 2 * list->count(); ++guard)
      QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->currentText(), list->itemText(target));
  }
  // Types over the text of an editable list's box.
  static void typeInto(QComboBox *list, const QString &text) {
    QTest::mouseClick(list->lineEdit(), Qt::LeftButton);
    QTest::keyClick(list->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(list->lineEdit(), text);
  }
  static void showTab(QTabWidget *tabs, int i) {
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    ASSERT_EQ(tabs->currentIndex(), i);
  }
  // A point of a slider's track, `at` of the way along it.
  static QPoint trackPoint(QSlider *s, double at) {
    QStyleOptionSlider o;
    o.initFrom(s);
    o.orientation = s->orientation();
    o.minimum = s->minimum();
    o.maximum = s->maximum();
    o.sliderPosition = s->sliderPosition();
    o.sliderValue = s->value();
    o.tickPosition = s->tickPosition();
    o.subControls = QStyle::SC_All;
    const QRect groove = s->style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderGroove, s);
    return QPoint(groove.left() + int(groove.width() * at), groove.center().y());
  }
  static QPoint cellCentre(QTableWidget *g, int row, int col) {
    return g->visualRect(g->model()->index(row, col)).center();
  }
  // Edits a cell by keys: click, F2, the text over the old one, Enter.
  static void editCell(QTableWidget *g, int row, int col, const QString &text) {
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, row, col));
    QTest::keyClick(g, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits on its next turn of the loop.
    EXPECT_TRUE(gui::waitFor([&] { return g->item(row, col) && g->item(row, col)->text() == text; }));
  }
};

// A name typed in the restore window is the target as typed: "sales" is made
// beside "salesbook", which stays as it was, and its files are proposed under
// the new name instead of the source's (which are in use).
TEST_F(WindowInput, ARestoreUnderATypedNameMakesThatDatabaseWithFilesOfItsOwn) {
  makeDatabase(QStringLiteral("salesbook"), 2);
  const QString file = backupFolder() + QStringLiteral("salesbook.bak");
  backUp(QStringLiteral("salesbook"), file);
  srv().ExecuteImmediate("INSERT salesbook..pad (filler) VALUES ('after the backup')"_sql);

  fResMain r;
  r.InitDB(QString());
  r.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
  typeInto(r.DatabaseList(), QStringLiteral("sales"));
  QTest::keyClick(r.DatabaseList()->lineEdit(), Qt::Key_Tab);
  EXPECT_EQ(r.DatabaseList()->currentText(), "sales");
  chooseFile(r.Button(3), file);
  ASSERT_EQ(r.PhysicalNames().size(), 2);
  const QStringList source = physicalFiles(QStringLiteral("salesbook"));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(r.PhysicalNames()[i].compare(source.value(i), Qt::CaseInsensitive), 0) << source.value(i).toStdString();
    EXPECT_TRUE(r.PhysicalNames()[i].contains(QStringLiteral("sales"), Qt::CaseInsensitive));
    EXPECT_FALSE(r.PhysicalNames()[i].contains(QStringLiteral("salesbook"), Qt::CaseInsensitive))
        << r.PhysicalNames()[i].toStdString();
    EXPECT_EQ(r.Grid(1)->item(i, 1)->text(), r.PhysicalNames()[i]);
  }
  Boxes boxes;
  QTest::mouseClick(r.Button(1), Qt::LeftButton);
  EXPECT_EQ(r.LastError(), 0) << r.LastErrorText().toStdString() << " " << boxes.all().toStdString();
  ASSERT_TRUE(exists(QStringLiteral("sales")));
  EXPECT_EQ(rowCount(QStringLiteral("sales")), 2);
  EXPECT_EQ(rowCount(QStringLiteral("salesbook")), 3); // the live database untouched

  // Named back as the backup's own database, the set's own paths return.
  typeInto(r.DatabaseList(), QStringLiteral("salesbook"));
  EXPECT_EQ(r.PhysicalNames(), source);
}

// The reset cell of the relocation grid acts on a deliberate double click,
// and a path the user typed is replaced only when the user says so.
TEST_F(WindowInput, TheResetCellNeedsADoubleClickAndAsksBeforeDroppingATypedPath) {
  makeDatabase(QStringLiteral("resetme"));
  const QString file = backupFolder() + QStringLiteral("resetme.bak");
  backUp(QStringLiteral("resetme"), file);
  fResMain r;
  r.InitDB(QStringLiteral("resetme"));
  r.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
  ASSERT_EQ(r.Source()->text(), file);
  showTab(r.Tabs(), 1);
  QTableWidget *g = r.Grid(1);
  ASSERT_GE(r.PhysicalNames().size(), 1);
  const QString typed = QStringLiteral("D:\\ELSEWHERE\\MINE.MDF");
  editCell(g, 0, 1, typed);
  ASSERT_EQ(r.PhysicalNames()[0], typed);

  // A passing click does nothing.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0, 2));
  EXPECT_EQ(r.PhysicalNames()[0], typed);
  // A double click asks first; No keeps the typed path, Yes resets it.
  {
    Boxes no(QMessageBox::No);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0, 2));
    EXPECT_EQ(no.texts.size(), 1);
    EXPECT_EQ(r.PhysicalNames()[0], typed);
  }
  {
    Boxes yes(QMessageBox::Yes);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0, 2));
    EXPECT_EQ(yes.texts.size(), 1);
    EXPECT_EQ(r.PhysicalNames()[0], fResMain::DefaultDataFolder() + QStringLiteral("MINE.MDF"));
  }
}

// Choosing a database without backups leaves nothing of the previous one's
// set, and Ok without a source says so and sends nothing; a file that holds
// no backup set is told as such, with no numbered headings.
TEST_F(WindowInput, ARestoreWithoutAReadableSourceIsRefusedBeforeAnythingIsSent) {
  makeDatabase(QStringLiteral("withhistory"));
  makeDatabase(QStringLiteral("nohistory"));
  backUp(QStringLiteral("withhistory"), backupFolder() + QStringLiteral("withhistory.bak"));
  fResMain r;
  r.InitDB(QStringLiteral("withhistory"));
  r.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
  ASSERT_FALSE(r.LogicalNames().isEmpty());
  pickByKeys(r.DatabaseList(), QStringLiteral("nohistory"));
  EXPECT_TRUE(r.Source()->text().isEmpty());
  EXPECT_TRUE(r.LogicalNames().isEmpty());
  EXPECT_EQ(r.Grid(1)->item(0, 0), nullptr);
  {
    Boxes boxes;
    QTest::mouseClick(r.Button(1), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("No backup to restore from"))) << boxes.all().toStdString();
    EXPECT_EQ(r.LastError(), 0); // no run was made
  }

  // A file that is there but holds no backup set.
  {
    QFile text(hostBackupPath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'n'));
  }
  chooseFile(r.Button(3), backupFolder() + QStringLiteral("notes.txt"));
  EXPECT_TRUE(r.LogicalNames().isEmpty());
  EXPECT_EQ(r.Grid(0)->model()->headerData(0, Qt::Horizontal).toString(), QString());
  Boxes boxes;
  QTest::mouseClick(r.Button(1), Qt::LeftButton);
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("is not a backup set"))) << boxes.all().toStdString();
  EXPECT_FALSE(boxes.texts[0].contains(QStringLiteral("Path not found")));
}

// Enter in a box of the backup window is not a click on its first button.
TEST_F(WindowInput, EnterInTheBackupNameBoxOpensNothing) {
  makeDatabase(QStringLiteral("enterdb"));
  fBckMain w;
  w.InitDB(QStringLiteral("enterdb"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  OnWindow<fChoseBK> chooser([](fChoseBK *c) { c->reject(); });
  QTest::mouseClick(w.Text(0), Qt::LeftButton);
  QTest::keyClicks(w.Text(0), QStringLiteral(" nightly"));
  QTest::keyClick(w.Text(0), Qt::Key_Return);
  gui::spin(50);
  EXPECT_EQ(chooser.count, 0);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.Text(0)->text(), "enterdb BackUp nightly");
}

// Enter in the chooser's path box confirms the typed path (never the
// browse button); Esc leaves nothing chosen.
TEST_F(WindowInput, TheBackupChooserTakesEnterAndEsc) {
  const QString path = backupFolder() + QStringLiteral("typed.bak");
  for (const bool confirm : {true, false}) {
    fChoseBK c;
    c.InitDevice();
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    QTest::mouseClick(c.FileOption(), Qt::LeftButton, {}, QPoint(6, c.FileOption()->height() / 2));
    if (!c.AllowEditing()->isChecked())
      QTest::keyClick(c.AllowEditing(), Qt::Key_Space); // by key: the box follows it
    ASSERT_FALSE(c.PathBox()->isReadOnly());
    QTest::keyClick(c.PathBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(c.PathBox(), path);
    gui::ModalAnswer other; // a browser would be a modal window
    QTest::keyClick(c.PathBox(), confirm ? Qt::Key_Return : Qt::Key_Escape);
    gui::spin(20);
    EXPECT_FALSE(other.answered()) << other.name().toStdString();
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(c.Confirm(), confirm);
    if (confirm) {
      EXPECT_TRUE(c.DeviceType());
      EXPECT_EQ(c.DeviceName(), path);
    }
  }
}

// The memory sliders keep minimum <= maximum whatever moves them, and the
// query memory box takes digits only, steps with Up and Down and is never
// sent below the server's least value.
TEST_F(WindowInput, MemorySettingsKeepTheirRulesForKeysClicksAndTyping) {
  fAdvance w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  showTab(w.Tabs(), 5);
  if (!w.MemCheck(0)->isChecked())
    QTest::mouseClick(w.MemCheck(0), Qt::LeftButton, {}, QPoint(6, w.MemCheck(0)->height() / 2));
  ASSERT_TRUE(w.Slider(0)->isEnabled());
  QSlider *low = w.Slider(0), *high = w.Slider(1);
  // Maximum well under the top by keys, then the minimum to the top.
  high->setFocus();
  QTest::keyClick(high, Qt::Key_Home);
  for (int i = 0; i < 3; ++i)
    QTest::keyClick(high, Qt::Key_PageUp);
  const int highBefore = high->value();
  ASSERT_LT(highBefore, high->maximum());
  low->setFocus();
  QTest::keyClick(low, Qt::Key_End);
  EXPECT_EQ(low->value(), low->maximum());
  EXPECT_GE(high->value(), low->value());
  // A click on the maximum's track left of its handle pages it down: the
  // minimum follows it.
  QTest::mouseClick(high, Qt::LeftButton, {}, trackPoint(high, 0.25));
  EXPECT_LT(high->value(), high->maximum());
  EXPECT_LE(low->value(), high->value());

  QLineEdit *query = w.QueryMemoryBox();
  QTest::mouseClick(query, Qt::LeftButton);
  QTest::keyClick(query, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(query, QStringLiteral("1x0y0"));
  EXPECT_EQ(bMask::TextToLong(query->text()), 100) << query->text().toStdString();
  QTest::keyClick(query, Qt::Key_Up);
  EXPECT_EQ(bMask::TextToLong(query->text()), 101);
  QTest::keyClick(query, Qt::Key_Down);
  QTest::keyClick(query, Qt::Key_Down);
  EXPECT_EQ(bMask::TextToLong(query->text()), 99);

  // Run from the toolbar while the box still has the focus.
  Boxes boxes;
  QWidget *run = w.findChild<QToolBar *>()->widgetForAction(w.ToolButton("Run"));
  ASSERT_NE(run, nullptr);
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_FALSE(boxes.texts.isEmpty());
  EXPECT_FALSE(boxes.all().contains(QStringLiteral("5831"))) << boxes.all().toStdString();
  EXPECT_FALSE(boxes.all().contains(QStringLiteral("15129"))) << boxes.all().toStdString();
  auto &config = srv().Configuration();
  config.SetShowAdvancedOptions(true);
  const int minMem = config.ConfigValues(QStringLiteral("min server memory (MB)"))->RunningValue();
  const int maxMem = config.ConfigValues(QStringLiteral("max server memory (MB)"))->RunningValue();
  const int perQuery = config.ConfigValues(QStringLiteral("min memory per query (KB)"))->RunningValue();
  EXPECT_LE(minMem, maxMem);
  EXPECT_GE(perQuery, 512);
}

// A database whose name reads as a number detaches like any other: its
// connections are counted under its own name and the detach finds it.
TEST_F(WindowInput, ADatabaseNamedLikeANumberIsCountedAndDetached) {
  makeDatabase(QStringLiteral("2024"));
  INIbas::WriteSetting(AppSettingId::DefaultKillSpid, QStringLiteral("0")); // never kill
  INIbas::WriteSetting(AppSettingId::DefaultDetachMode, QStringLiteral("0"));
  INIbas::WriteSetting(AppSettingId::DefaultSleep, QStringLiteral("0"));
  QWidget main;
  QString log;
  auto detach = [&] {
    gui::ModalAnswer answer([&log](QWidget *w) {
      if (auto *list = qobject_cast<fLista *>(w))
        QTest::mouseClick(list->cmd(1), Qt::LeftButton);
      else if (auto *script = qobject_cast<fDet_MSG *>(w))
        QTest::mouseClick(script->Button(1), Qt::LeftButton);
      else if (auto *text = qobject_cast<fResult *>(w)) {
        log = text->tRes()->toPlainText();
        QTest::keyClick(text, Qt::Key_Escape);
      } else if (auto *box = qobject_cast<QMessageBox *>(w))
        QTest::mouseClick(box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok) : box->buttons().first(),
                          Qt::LeftButton);
    });
    answer.keepAnswering();
    dbtools::DetachDatabases(main, {QStringLiteral("2024")});
  };
  // Someone works in it: "never kill" keeps it attached.
  {
    auto other = server().connect();
    other->ExecuteImmediate("USE [2024]"_sql);
    detach();
    EXPECT_TRUE(exists(QStringLiteral("2024")));
    EXPECT_FALSE(log.contains(mainMod::GetText(1534))) << log.toStdString(); // not "no connections"
  }
  // Alone, it goes.
  log.clear();
  detach();
  EXPECT_FALSE(exists(QStringLiteral("2024"))) << log.toStdString();
}

// The format file shows unwrapped lines when "Disable word-wrap" is ticked,
// and the box turns wrapping on and off.
TEST_F(WindowInput, TheFormatFileWrapsAsItsBoxSays) {
  makeDatabase(QStringLiteral("fmtdb"));
  QWidget main;
  QPlainTextEdit::LineWrapMode shown = QPlainTextEdit::WidgetWidth, clicked = QPlainTextEdit::NoWrap;
  bool ticked = false;
  gui::ModalAnswer answer([&](QWidget *w) {
    auto *text = qobject_cast<fResult *>(w);
    if (!text)
      return;
    ticked = text->chkWWrap()->isChecked();
    shown = text->tRes()->lineWrapMode();
    QTest::mouseClick(text->chkWWrap(), Qt::LeftButton, {}, QPoint(6, text->chkWWrap()->height() / 2));
    clicked = text->tRes()->lineWrapMode();
    QTest::keyClick(text, Qt::Key_Escape);
  });
  dbtools::CreateBcpFormatFile(main, QStringLiteral("fmtdb"), QStringLiteral("pad"), 0);
  ASSERT_TRUE(answer.answered());
  EXPECT_TRUE(ticked);
  EXPECT_EQ(shown, QPlainTextEdit::NoWrap);
  EXPECT_EQ(clicked, QPlainTextEdit::WidgetWidth);
}

// Names with blanks and brackets are typed or pasted whole and the database
// is made under that name.
TEST_F(WindowInput, ANewDatabaseTakesBlanksAndBracketsTypedOrPasted) {
  for (const QString &name : {QStringLiteral("Test DB"), QStringLiteral("Odd ]name[")}) {
    fNewDB w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.NameBox(), Qt::LeftButton);
    if (name.startsWith(QLatin1Char('T'))) {
      QApplication::clipboard()->setText(name);
      QTest::keyClick(w.NameBox(), Qt::Key_V, Qt::ControlModifier);
    } else {
      QTest::keyClicks(w.NameBox(), name);
    }
    EXPECT_EQ(w.NameBox()->text(), name);
    Boxes boxes;
    QTest::mouseClick(w.findChild<QToolBar *>()->widgetForAction(w.ToolButton("Save")), Qt::LeftButton);
    EXPECT_TRUE(w.ExistingDatabase()) << boxes.all().toStdString();
    EXPECT_TRUE(exists(name)) << name.toStdString();
  }
}

// The database owner may be any login, picked or typed; a typed name is
// taken as typed even when a longer listed one begins with it.
TEST_F(WindowInput, TheDatabaseOwnerIsAnyLoginTypedAsItIs) {
  makeDatabase(QStringLiteral("owned"));
  srv().ExecuteImmediate("EXEC sp_addlogin 'keeper', 'pw1'"_sql);
  srv().ExecuteImmediate("EXEC sp_addlogin 'keeper_two', 'pw2'"_sql);
  fDbOwner w;
  w.DatabaseProp(QStringLiteral("owned"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto *list = w.findChild<QComboBox *>(QStringLiteral("cbo"));
  ASSERT_NE(list, nullptr);
  EXPECT_GE(list->findText(QStringLiteral("keeper")), 0);
  EXPECT_GE(list->findText(QStringLiteral("keeper_two")), 0);
  ASSERT_TRUE(list->isEditable());
  typeInto(list, QStringLiteral("keeper"));
  EXPECT_EQ(list->currentText(), "keeper");
  Boxes boxes;
  QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
  srv().Databases().Refresh();
  EXPECT_EQ(srv().Databases().Item(QStringLiteral("owned"))->Owner(), "keeper") << boxes.all().toStdString();
}

// With no program to show the statistics report, the user is told where it
// was written (and it is there).
TEST_F(WindowInput, TheStatisticsReportSaysWhereItWasWritten) {
  makeDatabase(QStringLiteral("statsdb"));
  QStandardPaths::setTestModeEnabled(true);
  const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                               .filePath(dbtools::StatisticsFileName(QStringLiteral("statsdb")));
  QFile::remove(expected);
  QWidget main;
  QString said;
  gui::ModalAnswer answer([&said](QWidget *w) {
    if (w->objectName() == QLatin1String("fLang"))
      QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
    else if (auto *box = qobject_cast<QMessageBox *>(w)) {
      said = box->text();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }
  });
  answer.keepAnswering();
  dbtools::WriteDatabaseStatistics(main, QStringLiteral("statsdb"));
  QStandardPaths::setTestModeEnabled(false);
  EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
  EXPECT_TRUE(said.contains(QDir::toNativeSeparators(expected))) << said.toStdString();
}

// A path still being typed in the relocation grid is the one restored when
// Ok is pressed: the open edit is taken first.
TEST_F(WindowInput, OkTakesThePathStillBeingTyped) {
  makeDatabase(QStringLiteral("editme"));
  const QString file = backupFolder() + QStringLiteral("editme.bak");
  backUp(QStringLiteral("editme"), file);
  fResMain r;
  r.InitDB(QStringLiteral("editme"));
  r.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
  typeInto(r.DatabaseList(), QStringLiteral("editme2"));
  showTab(r.Tabs(), 1);
  QTableWidget *g = r.Grid(1);
  const QString typed = QStringLiteral("C:\\MSSQL7\\DATA\\typed_here.mdf");
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0, 1));
  QTest::keyClick(g, Qt::Key_F2);
  auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, typed);
  Boxes boxes;
  QTest::mouseClick(r.Button(1), Qt::LeftButton);
  ASSERT_EQ(r.LastError(), 0) << r.LastErrorText().toStdString() << " " << boxes.all().toStdString();
  ASSERT_TRUE(exists(QStringLiteral("editme2"))) << boxes.all().toStdString();
  EXPECT_EQ(physicalFiles(QStringLiteral("editme2")).value(0), typed);
}

// Enter does what the window's main button says and nothing else: the
// device window creates the device (no file browser), the start-up
// parameters add the typed one (the window stays), the options grid keeps
// its window open; Esc closes each.
TEST_F(WindowInput, EnterAndEscInTheDeviceParameterAndOptionsWindows) {
  {
    fBckD d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QTest::keyClicks(d.NameBox(), QStringLiteral("sweepdev"));
    gui::ModalAnswer browser;
    QTest::keyClick(d.NameBox(), Qt::Key_Return);
    EXPECT_FALSE(browser.answered()) << browser.name().toStdString();
    EXPECT_FALSE(d.IsNew());
    srv().BackupDevices().Refresh(true);
    EXPECT_NO_THROW(srv().BackupDevices().Item(QStringLiteral("sweepdev")));
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
  }
  {
    fParam p;
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    const int before = p.Lst()->count();
    QTest::mouseClick(p.txt(), Qt::LeftButton);
    QTest::keyClicks(p.txt(), QStringLiteral("-T4022"));
    gui::ModalAnswer said;
    QTest::keyClick(p.txt(), Qt::Key_Return);
    EXPECT_TRUE(p.isVisible());
    ASSERT_EQ(p.Lst()->count(), before + 1) << said.text().toStdString();
    EXPECT_EQ(p.Lst()->item(before)->text(), "-T4022");
    // Dropped again by a click on it and on Drop.
    QListWidget *list = p.Lst();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(before)).center());
    QTest::mouseClick(p.Button(3), Qt::LeftButton);
    EXPECT_EQ(p.Lst()->count(), before);
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_FALSE(p.isVisible());
  }
  {
    makeDatabase(QStringLiteral("optsdb"));
    fGenOpt o;
    o.SetDBName(QStringLiteral("optsdb"));
    o.SetAction(fGenOpt::Database);
    o.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&o));
    QTableWidget *g = o.Grid(1);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0, 0));
    QTest::keyClick(g, Qt::Key_Return);
    gui::spin(20);
    EXPECT_TRUE(o.isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(&o, Qt::Key_Escape);
    EXPECT_TRUE(gui::waitFor([&] { return !o.isVisible(); }));
  }
}

// The close box while a path is being typed: the window goes, with the
// edit it still held, and leaves nothing that answers for it.
TEST_F(WindowInput, TheCloseBoxDuringACellEditClosesTheWindowCleanly) {
  makeDatabase(QStringLiteral("closeme"));
  backUp(QStringLiteral("closeme"), backupFolder() + QStringLiteral("closeme.bak"));
  QPointer<fResMain> r = new fResMain;
  r->setAttribute(Qt::WA_DeleteOnClose);
  r->InitDB(QStringLiteral("closeme"));
  r->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(r));
  typeInto(r->DatabaseList(), QStringLiteral("closeme_copy"));
  showTab(r->Tabs(), 1);
  QTableWidget *g = r->Grid(1);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0, 1));
  QTest::keyClick(g, Qt::Key_F2);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
  // What the window system sends for a click on the close box.
  QCloseEvent closeBox;
  QApplication::sendEvent(r->windowHandle(), &closeBox);
  EXPECT_TRUE(gui::waitFor([&] { return r.isNull(); }));
  // The application goes on: a window of the same kind works.
  fResMain again;
  again.InitDB(QStringLiteral("closeme"));
  EXPECT_FALSE(again.LogicalNames().isEmpty());
}

// Run on the toolbar while a value is still being typed in a grid: the
// typed value is the one the server gets.
TEST_F(WindowInput, ServerPropertiesRunTakesTheValueBeingTyped) {
  fAdvance w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  showTab(w.Tabs(), fAdvance::ServerSettings);
  QTableWidget *g = w.Grid(fAdvance::ServerSettings);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 3, 2));
  QTest::keyClick(g, Qt::Key_F2);
  QWidget *editor = QApplication::focusWidget();
  ASSERT_NE(editor, g);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QStringLiteral("2041"));
  Boxes boxes;
  QTest::mouseClick(w.findChild<QToolBar *>()->widgetForAction(w.ToolButton("Run")), Qt::LeftButton);
  ASSERT_EQ(boxes.texts.size(), 1);
  auto &config = srv().Configuration();
  config.SetShowAdvancedOptions(true);
  EXPECT_EQ(config.ConfigValues(QStringLiteral("two digit year cutoff"))->RunningValue(), 2041) << boxes.all().toStdString();
}

// The backup window's main path by keys and clicks: the database chosen
// with the arrows, the file through the chooser, "append" and expiry ticked
// with Space, the days stepped with Up, Ok; Esc then closes the window.
TEST_F(WindowInput, ABackupByKeysAppendsASetThatExpires) {
  makeDatabase(QStringLiteral("keysdb"));
  makeDatabase(QStringLiteral("keysdb_other"));
  const QString file = backupFolder() + QStringLiteral("keysdb.bak");
  fBckMain w;
  w.InitDB(QStringLiteral("keysdb_other"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  pickByKeys(w.DatabaseList(), QStringLiteral("keysdb"));
  EXPECT_EQ(w.Text(0)->text(), "keysdb BackUp");
  chooseFile(w.Button(3), file);
  ASSERT_EQ(w.Text(5)->text(), file);
  {
    Boxes first;
    QTest::mouseClick(w.Button(1), Qt::LeftButton);
    ASSERT_EQ(w.LastError(), 0) << first.all().toStdString();
  }
  // Append, with an expiry in days: Space on the boxes, Up on the days.
  w.Check(0)->setFocus();
  QTest::keyClick(w.Check(0), Qt::Key_Space);
  ASSERT_TRUE(w.Check(0)->isChecked());
  showTab(w.Tabs(), 1);
  ASSERT_TRUE(w.Check(3)->isEnabled()); // the rule a click runs ran for the key
  w.Check(3)->setFocus();
  QTest::keyClick(w.Check(3), Qt::Key_Space);
  ASSERT_TRUE(w.Check(3)->isChecked());
  if (!w.Option(4)->isChecked()) {
    w.Option(4)->setFocus();
    QTest::keyClick(w.Option(4), Qt::Key_Space);
  }
  w.Days()->setFocus();
  const int days = w.Days()->value();
  QTest::keyClick(w.Days(), Qt::Key_Up);
  EXPECT_EQ(w.Days()->value(), days + 1);
  EXPECT_TRUE(w.BackupScript().contains(QStringLiteral("RETAINDAYS = %1").arg(days + 1))) << w.BackupScript().toStdString();
  {
    Boxes second;
    QTest::mouseClick(w.Button(1), Qt::LeftButton);
    ASSERT_EQ(w.LastError(), 0) << second.all().toStdString();
  }
  SQLDMO::Restore r;
  r.Files = admin::BracketFile(file);
  EXPECT_EQ(r.ReadBackupHeader(srv())->Rows(), 2);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

// In the restore window's contents: Down to the second set, Space picks
// it, Enter applies it.
TEST_F(WindowInput, TheContentsWindowAppliesThePickedSetOnEnter) {
  makeDatabase(QStringLiteral("twosets"));
  const QString file = backupFolder() + QStringLiteral("twosets.bak");
  backUp(QStringLiteral("twosets"), file);
  srv().ExecuteImmediate("BACKUP DATABASE twosets TO DISK = "_sql + tds::quoteLiteral(file) + " WITH NOINIT"_sql);
  fResMain r;
  r.InitDB(QStringLiteral("twosets"));
  r.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
  ASSERT_EQ(r.Source()->text(), file);
  bool applied = false;
  OnWindow<fBckCont> pick([&](fBckCont *c) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    QTableWidget *g = c->Grid(0);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0, 0));
    QTest::keyClick(g, Qt::Key_Down);
    QTest::keyClick(g, Qt::Key_Space);
    QTest::keyClick(g, Qt::Key_Return);
    applied = !c->Cancelled();
  });
  QTest::mouseClick(r.Button(5), Qt::LeftButton);
  ASSERT_EQ(pick.count, 1);
  EXPECT_TRUE(applied);
  EXPECT_EQ(r.BackupNumber()->text(), "2");
}

} // namespace
