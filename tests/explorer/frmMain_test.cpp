// The main window's shell: start-up with the splash, captions in both built-in
// languages, placement, the first-run licence, the Info files and the tools.

#include "AbSplash.h"
#include "GuiWait.h"
#include "INIbas.h"
#include "cLang.h"
#include "frmMain.h"
#include "mainMod.h"
#include "mainModStart.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Every caption id of the menus, with distinct English and Italian texts.
const char *kTable = "6\t&Refresh\t&Aggiorna\n"
                     "9\tExit\tEsci\n"
                     "128\tDisconnected..\tDisconnesso..\n"
                     "129\tCurrent connected server\tServer collegato\n"
                     "130\tConnected user..\tUtente collegato..\n"
                     "336\tLanguage settings for 1%\tImpostazioni lingua per 1%\n"
                     "466\tMain grid sort order\tOrdinamento griglia\n"
                     "700\tEdit connection properties/Connect\tProprieta connessione/Connetti\n"
                     "701\tDisconnect\tDisconnetti\n"
                     "980\tSQL Server Network utility\tUtilita di rete server\n"
                     "981\tClient Network utility\tUtilita di rete client\n"
                     "983\tBCP operations\tOperazioni BCP\n"
                     "984\tQuery\tInterrogazione\n"
                     "985\tActivity\tAttivita\n"
                     "986\tInfo\tInformazioni\n"
                     "987\tEnd-User License\tLicenza d'uso\n"
                     "988\tAbout\tInformazioni su\n"
                     "989\tSQL Server Engine version\tVersione del motore\n"
                     "1000\t1% dependencies\tDipendenze di 1%\n"
                     "1001\tDependency File '1%' not found\tFile '1%' non trovato\n"
                     "1002\t1% End-user License Agreement file not Found\tLicenza di 1% non trovata\n"
                     "1003\tWelcome to - 1%\tBenvenuti in - 1%\n"
                     "1004\tNotes and History of 1%\tNote e storia di 1%\n"
                     "1970\tDatabases\tDatabase\n"
                     "1986\tError\tErrore\n"
                     "1991\tCredits\tRingraziamenti\n"
                     "2750\tTools && Settings\tStrumenti && Impostazioni\n"
                     "2751\tDefault Settings\tImpostazioni predefinite\n"
                     "2880\tExternal Tools...\tStrumenti esterni...\n"
                     "2898\tCommand sent: 1%\tComando inviato: 1%\n"
                     "2999\tReady\tPronto\n";

using gui::waitFor;

QString setting(AppSettingId id) { return INIbas::ReadSetting(id); }
void set(AppSettingId id, const QString &v) { INIbas::WriteSetting(id, v); }

// Closes the next modal window once it shows, handing it to `inspect` first.
void onNextModal(std::function<void(QWidget *)> inspect) {
  gui::onNextModal([inspect](QWidget *w) {
    inspect(w);
    if (auto *d = qobject_cast<QDialog *>(w))
      d->reject();
    else
      w->close();
  });
}

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    mainMod::SetBuiltInTextTable(QString::fromUtf8(kTable));
    QFile::remove(INIbas::SettingsFilePath());
    cLang lang;
    lang.WriteRes2Ini(true, true);
    lang.WriteRes2Ini(false, true);
    mainMod::gLanguage = QStringLiteral("English");
    mainMod::gCurServer.clear();
    set(AppSettingId::ConnectWelcome, QStringLiteral("3"));
  }
};

} // namespace

TEST_F(MainWindow, MenuCaptionsFollowTheChosenLanguage) {
  const struct {
    QChar menu;
    int index;
    int text;
    bool exeName;
  } items[] = {
      {'F', 0, 700, false},  {'F', 1, 701, false},   {'F', 3, 6, false},     {'F', 5, 984, false},
      {'F', 6, 983, false},  {'F', 9, 9, false},     {'T', 0, 336, true},    {'T', 1, 2751, false},
      {'T', 2, 996, false},  {'T', 6, 981, false},   {'T', 7, 980, false},   {'T', 11, 466, false},
      {'T', 14, 2880, false}, {'I', 0, 989, false},  {'I', 2, 987, false},   {'I', 3, 1000, true},
      {'I', 13, 1004, true}, {'I', 14, 1991, false}, {'I', 15, 988, false},
  };
  for (const QString language : {QStringLiteral("Italiano"), QStringLiteral("English")}) {
    set(AppSettingId::ConnectLcid, language);
    frmMain w;
    w.Form_Load();
    EXPECT_EQ(mainMod::gLanguage, language);
    const QList<QMenu *> menus = w.menuBar()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(w.findChild<QMenu *>(QStringLiteral("mnu(0)"))->title(), mainMod::GetText(985, language));
    EXPECT_EQ(w.findChild<QMenu *>(QStringLiteral("mnu(1)"))->title(), mainMod::GetText(2750, language));
    EXPECT_EQ(w.findChild<QMenu *>(QStringLiteral("mnu(2)"))->title(), mainMod::GetText(986, language));
    for (const auto &it : items) {
      QString expected = mainMod::GetText(it.text, language);
      if (it.exeName)
        expected.replace(QStringLiteral("1%"), QStringLiteral("septima"));
      QAction *a = w.MenuItem(it.menu, it.index);
      ASSERT_NE(a, nullptr) << it.index;
      EXPECT_EQ(a->text(), expected) << QString(it.menu).toStdString() << it.index;
    }
    EXPECT_EQ(w.MenuItem('T', 15)->text(), QStringLiteral(">>>"));
    // Qt's own buttons speak the language too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
              language == u"Italiano" ? QStringLiteral("Annulla") : QStringLiteral("Cancel"));
    EXPECT_TRUE(w.MenuItem('F', 8)->isSeparator());
    EXPECT_EQ(w.StatusPanel(1)->text(), mainMod::GetText(2999, language));
    EXPECT_EQ(w.StatusPanel(2)->text(), mainMod::GetText(128, language));
    // Disconnected: the connection-bound items are grey.
    EXPECT_FALSE(w.MenuItem('F', 3)->isEnabled());
    EXPECT_FALSE(w.MenuItem('F', 5)->isEnabled());
    EXPECT_FALSE(w.MenuItem('F', 6)->isEnabled());
    EXPECT_FALSE(w.MenuItem('I', 0)->isEnabled());
    EXPECT_TRUE(w.MenuItem('F', 0)->isEnabled());
    EXPECT_TRUE(w.MenuItem('T', 0)->isEnabled());
    EXPECT_TRUE(w.MenuItem('T', 11)->isEnabled());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("septima (Ver.") + mainMod::VersionText() + u')');
    ASSERT_EQ(w.tView()->topLevelItemCount(), 1);
    EXPECT_EQ(w.tView()->topLevelItem(0)->text(0), QStringLiteral("SQL Server"));
  }
}

TEST_F(MainWindow, UnknownLanguageFallsBackToEnglish) {
  set(AppSettingId::ConnectLcid, QStringLiteral("Klingon"));
  frmMain w;
  w.Form_Load();
  EXPECT_EQ(mainMod::gLanguage, QStringLiteral("English"));
  EXPECT_EQ(w.MenuItem('F', 9)->text(), QStringLiteral("Exit"));
}

TEST_F(MainWindow, PlacementIsRestoredAndSavedAtUnload) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  struct Case {
    const char *name;
    QString left, top, width, height;
    QPoint pos;
    QSize size;
  } cases[] = {
      {"zeros take the defaults", "0", "0", "0", "0", {67, 67}, {8150 / 15, 6200 / 15}},
      {"not numbers count as 0", "x", "", "wide", "?", {67, 67}, {8150 / 15, 6200 / 15}},
      {"outside the screen", QString::number(screen.width() * 15 + 15), QString::number(screen.height() * 15 + 15),
       "9000", "7500", {67, 67}, {600, 500}},
      {"saved values", "1500", "750", "9000", "7500", {100, 50}, {600, 500}},
  };
  for (const Case &c : cases) {
    set(AppSettingId::PositionMaximized, QStringLiteral("0"));
    set(AppSettingId::PositionLeft, c.left);
    set(AppSettingId::PositionTop, c.top);
    set(AppSettingId::PositionWidth, c.width);
    set(AppSettingId::PositionHeight, c.height);
    frmMain w;
    w.Form_Load();
    EXPECT_EQ(w.pos(), c.pos) << c.name;
    EXPECT_EQ(w.size(), c.size) << c.name;
  }

  {
    frmMain w;
    w.Form_Load();
    w.move(40, 30);
    w.resize(640, 480);
    mainMod::gCurServer = QStringLiteral("Srv9");
    w.close();
    EXPECT_EQ(setting(AppSettingId::PositionLeft), QStringLiteral("600"));
    EXPECT_EQ(setting(AppSettingId::PositionTop), QStringLiteral("450"));
    EXPECT_EQ(setting(AppSettingId::PositionWidth), QStringLiteral("9600"));
    EXPECT_EQ(setting(AppSettingId::PositionHeight), QStringLiteral("7200"));
    EXPECT_EQ(setting(AppSettingId::PositionMaximized), QStringLiteral("0"));
    EXPECT_EQ(setting(AppSettingId::ConnectLastServerName), QStringLiteral("Srv9"));
  }
  {
    // A minimized window keeps the placement saved before.
    frmMain w;
    w.Form_Load();
    w.move(0, 0);
    w.setWindowState(Qt::WindowMinimized);
    w.close();
    EXPECT_EQ(setting(AppSettingId::PositionLeft), QStringLiteral("600"));
  }
  {
    set(AppSettingId::PositionMaximized, QStringLiteral("2"));
    frmMain w;
    w.Form_Load();
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
  }
}

TEST_F(MainWindow, FirstRunShowsTheLicenceOnceAndFillsShowAll) {
  INIbas::WriteSetting(AppSettingId::ConnectWelcome, QString());
  QString caption, text;
  onNextModal([&](QWidget *w) {
    caption = w->windowTitle();
    if (auto *box = w->findChild<QPlainTextEdit *>())
      text = box->toPlainText();
  });
  {
    frmMain w;
    w.Form_Load();
    EXPECT_TRUE(w.isVisible());
  }
  EXPECT_EQ(caption, QStringLiteral("Welcome to - septima - ") + mainMod::VersionText());
  EXPECT_TRUE(text.contains(QStringLiteral("Permission is hereby granted"))) << text.toStdString();
  EXPECT_EQ(setting(AppSettingId::ConnectWelcome), QStringLiteral("3"));
  EXPECT_EQ(setting(AppSettingId::DefaultShowAll), QStringLiteral("1"));

  bool shownAgain = false;
  frmMain again;
  QTimer::singleShot(0, [&] { shownAgain = QApplication::activeModalWidget() != nullptr; });
  again.Form_Load();
  QCoreApplication::processEvents();
  EXPECT_FALSE(shownAgain);
}

TEST_F(MainWindow, NotesFollowTheLanguageInAnyCase) {
  frmMain w;
  w.Form_Load();
  const struct {
    const char *language;
    const char *marker;
  } cases[] = {{"iTaLiAnO", "note e cronologia"}, {"English", "notes and history"}};
  for (const auto &c : cases) {
    mainMod::gLanguage = QString::fromUtf8(c.language);
    QString text;
    onNextModal([&](QWidget *dlg) { text = dlg->findChild<QPlainTextEdit *>()->toPlainText(); });
    w.ShowInfoTextFile(0);
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.marker))) << c.language;
  }
  mainMod::gLanguage = QStringLiteral("English");
  QString deps, window;
  bool wrapShown = true;
  onNextModal([&](QWidget *dlg) {
    deps = dlg->windowTitle();
    window = dlg->objectName();
    wrapShown = dlg->findChild<QWidget *>(QStringLiteral("chkWWrap"))->isVisible();
  });
  w.ShowInfoTextFile(2);
  EXPECT_EQ(deps, QStringLiteral("septima dependencies"));
  EXPECT_EQ(window, QStringLiteral("fResult")) << "the shared text window, read-only";
  EXPECT_FALSE(wrapShown);
}

TEST_F(MainWindow, SplitterIsKeptAwayFromTheEdges) {
  frmMain w;
  w.Form_Load();
  w.resize(900, 600);
  QCoreApplication::processEvents();
  const int windowTwips = w.width() * Twips::PerPixel;
  QSplitter *panes = w.Panes();
  const auto tree = [panes] { return panes->sizes().value(0); };

  const struct {
    const char *name;
    float in, out;
  } cases[] = {
      {"near the left edge", 100, 1500},
      {"inside", 3000, 3000},
      {"past the right edge", 1e6f, float(windowTwips - 1500)},
  };
  for (const auto &c : cases) {
    float x = c.in;
    w.SizeControls(x);
    EXPECT_EQ(x, c.out) << c.name;
    EXPECT_EQ(tree(), Twips::ToPixels(c.out)) << c.name;
  }
  // The grid starts right after the splitter.
  EXPECT_EQ(w.Flex()->mapTo(panes, QPoint()).x(), tree() + panes->handleWidth());

  // A drag may take the bar within 500 twips of an edge, but on release the
  // panes keep 1500 twips away.
  auto *handle = w.findChild<QSplitterHandle *>(QStringLiteral("imgSplitter"));
  ASSERT_NE(handle, nullptr);
  const auto drag = [&](int toX) {
    const auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
      const QPointF local(x, handle->height() / 2);
      QMouseEvent e(type, local, handle->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &e);
    };
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    EXPECT_TRUE(w.gSplitterDragging);
    send(QEvent::MouseMove, toX - handle->x(), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, toX - handle->x(), Qt::NoButton);
    EXPECT_FALSE(w.gSplitterDragging);
  };
  drag(-400);
  EXPECT_EQ(tree(), Twips::ToPixels(1500));
  drag(w.width() + 400);
  EXPECT_EQ(tree(), Twips::ToPixels(windowTwips - 1500));
  drag(300);
  EXPECT_EQ(tree(), 300);

  // Narrowing the window moves a splitter that would come too near the right edge.
  float x = 1e6f;
  w.SizeControls(x);
  w.resize(w.minimumWidth(), 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(tree(), Twips::ToPixels(w.width() * Twips::PerPixel - 1500));

  // The panes end above the info boxes.
  auto *box0 = w.findChild<QLineEdit *>(QStringLiteral("txtUserInfo(0)"));
  auto *box2 = w.findChild<QLineEdit *>(QStringLiteral("txtUserInfo(2)"));
  const QWidget *lowest = box2->isHidden() ? static_cast<QWidget *>(box0) : box2;
  if (!lowest->isHidden())
    EXPECT_LE(w.tView()->mapTo(&w, QPoint(0, w.tView()->height())).y(), lowest->mapTo(&w, QPoint()).y());
}

TEST_F(MainWindow, InfoBoxesStackAboveTheStatusBar) {
  // Each pair: SHOW_USER_INFO, SHOW_USER_DB_MEMBERSHIP.
  const struct {
    const char *logins, *database;
  } cases[] = {{"1", "1"}, {"0", "1"}, {"1", "0"}, {"0", "0"}};
  for (const auto &c : cases) {
    set(AppSettingId::DefaultShowUserInfo, QString::fromLatin1(c.logins));
    set(AppSettingId::DefaultShowUserDbMembership, QString::fromLatin1(c.database));
    frmMain w;
    w.Form_Load();
    QCoreApplication::processEvents();
    QLineEdit *box[3];
    for (int i = 0; i < 3; ++i)
      box[i] = w.findChild<QLineEdit *>(QStringLiteral("txtUserInfo(%1)").arg(i));
    const auto top = [&w](const QWidget *x) { return x->mapTo(&w, QPoint()).y(); };
    const auto bottom = [&w](const QWidget *x) { return x->mapTo(&w, QPoint(0, x->height())).y(); };
    // What is lowest and shown sits just above the status bar; a hidden
    // box leaves its place to what was above it.
    int floor = w.statusBar()->mapTo(&w, QPoint()).y();
    if (box[0]->isVisible()) {
      EXPECT_EQ(top(box[1]), top(box[0])) << c.logins << c.database;
      EXPECT_LT(floor - bottom(box[0]), 8);
      floor = top(box[0]);
    }
    if (box[2]->isVisible()) {
      EXPECT_LE(floor - bottom(box[2]), 4) << c.logins << c.database;
      floor = top(box[2]);
    }
    EXPECT_EQ(box[0]->isVisible(), *c.logins == '1');
    EXPECT_EQ(box[2]->isVisible(), *c.database == '1');
    EXPECT_LT(floor - bottom(w.tView()), 8) << c.logins << c.database;
  }
}

TEST_F(MainWindow, ToolEntriesWithoutExactlyOneSeparatorRunNothing) {
  const QString file = INIbas::SettingsFilePath();
  INIbas::WriteIniValue(QStringLiteral("EXTERNAL"), QStringLiteral("NoSep"), QStringLiteral("/bin/true -x"), file);
  INIbas::WriteIniValue(QStringLiteral("EXTERNAL"), QStringLiteral("TwoSeps"),
                        QStringLiteral("/bin/true\u00A7-a\u00A7-b"), file);
  frmMain w;
  w.Form_Load();
  bool boxShown = false;
  QTimer::singleShot(0, [&] { boxShown = QApplication::activeModalWidget() != nullptr; });
  EXPECT_FALSE(w.RunExternalToolNamed(QStringLiteral("NoSep")));
  EXPECT_FALSE(w.RunExternalToolNamed(QStringLiteral("TwoSeps")));
  QCoreApplication::processEvents();
  EXPECT_FALSE(boxShown);
  // Not connected: the placeholders stay as typed, and each stays one argument.
  EXPECT_EQ(w.ExpandToolArguments(QStringLiteral("-S [SRV] -d [DBN]")),
            (QStringList{"-S", "[SRV]", "-d", "[DBN]"}));
}

TEST_F(MainWindow, MainStartsSplashThenTheExplorer) {
  QFile::remove(mainMod::ProgramFolder() + QStringLiteral("/Italiano.lng"));
  QFile::remove(mainMod::ProgramFolder() + QStringLiteral("/English.lng"));
  QFile::remove(INIbas::SettingsFilePath());
  set(AppSettingId::ConnectWelcome, QStringLiteral("3"));
  frmMain *main = nullptr;
  bool languageFilesFirst = false;
  ASSERT_TRUE(mainMod::Main([&]() -> QWidget * {
    languageFilesFirst = QFileInfo::exists(mainMod::ProgramFolder() + QStringLiteral("/Italiano.lng")) &&
                         QFileInfo::exists(mainMod::ProgramFolder() + QStringLiteral("/English.lng"));
    main = new frmMain;
    main->Form_Load();
    return main;
  }));
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(languageFilesFirst);
  EXPECT_TRUE(main->isVisible());
  ASSERT_NE(AbSplash::Existing(), nullptr);
  EXPECT_EQ(AbSplash::Existing()->parentWidget(), main);
  EXPECT_TRUE(AbSplash::Existing()->isVisible());
  EXPECT_EQ(setting(AppSettingId::DefaultShowAll), QStringLiteral("1"));
  // Unloading the main window closes every other window and saves the placement.
  main->close();
  EXPECT_TRUE(waitFor([] { return AbSplash::Existing() == nullptr; }));
  EXPECT_FALSE(setting(AppSettingId::PositionWidth).isEmpty());
  delete main;
}
