// Start-up: single instance, splash before the main window, language files,
// the about box and the credits.

#include "AbSplash.h"
#include "GuiWait.h"
#include "INIbas.h"
#include "bMask.h"
#include "fCredits.h"
#include "mainMod.h"
#include "mainModStart.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

namespace {

const char *kTable = "0\tTrusted\tFidata\n"
                     "710\tEmail contact:\tContatto email:\n"
                     "711\tCheck for new release at :\tNuove versioni su :\n"
                     "1992\tSpecial thanks to ...\tGrazie a ...\n"
                     "1999\tSystem Information unavailable\tInformazioni di sistema non disponibili\n";

using gui::waitFor;

bool lngExists(const char *name) { return QFileInfo::exists(mainMod::ProgramFolder() + u'/' + QLatin1String(name)); }

} // namespace

// Run in a child process: holds the lock named by SEPTIMA_LOCK_PATH until its
// standard input closes.
TEST(StartupHolder, DISABLED_HoldLock) {
  const QString path = qEnvironmentVariable("SEPTIMA_LOCK_PATH");
  ASSERT_FALSE(path.isEmpty());
  QLockFile lock(path);
  lock.setStaleLockTime(0);
  ASSERT_TRUE(lock.tryLock(0));
  std::cout << "locked" << std::endl;
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
}

// Must run before any test that takes the lock in this process.
TEST(Startup, SecondInstanceEndsBeforeAnyWindowOrFile) {
  QProcess holder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SEPTIMA_LOCK_PATH"), mainMod::InstanceLockPath());
  holder.setProcessEnvironment(env);
  holder.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=StartupHolder.*")});
  ASSERT_TRUE(holder.waitForStarted());
  QByteArray output;
  ASSERT_TRUE(waitFor([&] {
    holder.waitForReadyRead(50);
    output += holder.readAllStandardOutput();
    return output.contains("locked") || holder.state() == QProcess::NotRunning;
  }));
  ASSERT_EQ(holder.state(), QProcess::Running);

  const QString folder = mainMod::ProgramFolder();
  QDir(folder).removeRecursively();
  int made = 0;
  const bool started = mainMod::Main([&]() -> QWidget * {
    ++made;
    return new QMainWindow;
  });
  EXPECT_FALSE(started);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(AbSplash::Existing(), nullptr);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(INIbas::SettingsFilePath()));
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

  holder.closeWriteChannel();
  holder.waitForFinished();
}

TEST(Startup, SplashLoadsFirstThenMainWindowThenSplashShowsOverIt) {
  mainMod::SetBuiltInTextTable(QString::fromUtf8(kTable));
  QFile::remove(mainMod::ProgramFolder() + QStringLiteral("/Italiano.lng"));
  QFile::remove(mainMod::ProgramFolder() + QStringLiteral("/English.lng"));

  bool splashExisted = false, italian = false, english = false;
  QMainWindow *made = nullptr;
  const bool started = mainMod::Main([&]() -> QWidget * {
    splashExisted = AbSplash::Existing() != nullptr;
    italian = lngExists("Italiano.lng");
    english = lngExists("English.lng");
    made = new QMainWindow;
    made->show(); // the main window shows itself while it loads
    return made;
  });
  ASSERT_TRUE(started);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(splashExisted);
  EXPECT_TRUE(italian);
  EXPECT_TRUE(english);
  EXPECT_EQ(mainMod::StartedMainWindow(), made);
  EXPECT_TRUE(made->isVisible());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_NE(bMask::gDecimalSep, 0);

  AbSplash *splash = AbSplash::Existing();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(splash->TitleRemoved());
  EXPECT_EQ(splash->parentWidget(), made);
  EXPECT_LT(splash->height(), splash->FullHeight()); // buttons and contacts cut off
  EXPECT_FALSE(splash->findChild<QPushButton *>(QStringLiteral("cmdOK"))->isEnabled());
  ASSERT_TRUE(splash->Timer1()->isActive());
  EXPECT_EQ(splash->Timer1()->interval(), 3000);

  // The splash unloads itself when its timer fires.
  splash->Timer1()->setInterval(1);
  EXPECT_TRUE(waitFor([] { return AbSplash::Existing() == nullptr; }));
  EXPECT_TRUE(made->isVisible());

  // A second start in the same process keeps its lock.
  EXPECT_TRUE(mainMod::AcquireInstanceLock());
  delete made;
}

TEST(Startup, ExistingLanguageFilesAreLeftAlone) {
  mainMod::SetBuiltInTextTable(QString::fromUtf8(kTable));
  const QString it = mainMod::ProgramFolder() + QStringLiteral("/Italiano.lng");
  QFile f(it);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("[LANGUAGE]\n710=mio\n");
  f.close();
  QWidget owner;
  AbSplash::SplashOn(&owner, 0);
  ASSERT_NE(AbSplash::Existing(), nullptr);
  EXPECT_FALSE(AbSplash::Existing()->Timer1()->isActive()); // 0: no timer
  EXPECT_EQ(INIbas::ReadIniValue(QStringLiteral("LANGUAGE"), QStringLiteral("710"), it), QStringLiteral("mio"));
  EXPECT_TRUE(lngExists("English.lng"));
  AbSplash::Existing()->close();
  waitFor([] { return AbSplash::Existing() == nullptr; });
}

TEST(Startup, AboutBoxPutsBackTitleButtonsAndContacts) {
  mainMod::SetBuiltInTextTable(QString::fromUtf8(kTable));
  mainMod::gLanguage = QStringLiteral("English");
  QWidget owner;
  AbSplash::SplashOn(&owner, 0);
  bool checked = false;
  QTimer::singleShot(0, [&] {
    AbSplash *box = AbSplash::Existing();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isModal());
    EXPECT_FALSE(box->TitleRemoved());
    EXPECT_EQ(box->height(), box->FullHeight());
    auto *ok = box->findChild<QPushButton *>(QStringLiteral("cmdOK"));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(box->findChild<QPushButton *>(QStringLiteral("cmdSysInfo"))->isEnabled());
    auto *mail = box->findChild<QLabel *>(QStringLiteral("lblContact(0)"));
    auto *web = box->findChild<QLabel *>(QStringLiteral("lblContact(1)"));
    EXPECT_EQ(mail->text(), QStringLiteral("septima@example.org"));
    EXPECT_EQ(mail->toolTip(), mainMod::GetText(710));
    EXPECT_EQ(web->text(), QStringLiteral("https://example.org/septima"));
    EXPECT_EQ(web->toolTip(), mainMod::GetText(711));
    EXPECT_TRUE(box->findChild<QLabel *>(QStringLiteral("lblCompanyName"))->text().startsWith(u"A product of "));
    EXPECT_TRUE(box->findChild<QLabel *>(QStringLiteral("lblVersion"))->text().startsWith(u"Version "));
    checked = true;
    ok->click();
  });
  AbSplash::About(&owner);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(waitFor([] { return AbSplash::Existing() == nullptr; }));
}

TEST(Startup, WindowsFontNamesResolveToTheirMetricTwins) {
  mainMod::InstallFontSubstitutes();
  const struct {
    const char *face, *twin;
  } cases[] = {{"Courier New", "Liberation Mono"}, {"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}};
  for (const auto &c : cases)
    EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(c.face), 9)).family(), QString::fromLatin1(c.twin)) << c.face;
  // The editors' default font, with nothing chosen yet.
  INIbas::WriteSetting(AppSettingId::DefaultFontTSql, QString());
  QPlainTextEdit editor;
  editor.setFont(INIbas::GetTSqlFont());
  EXPECT_EQ(editor.font().family(), QStringLiteral("Courier New"));
  EXPECT_EQ(editor.fontInfo().family(), QStringLiteral("Liberation Mono"));
  EXPECT_TRUE(editor.fontInfo().fixedPitch());
}

TEST(Credits, EmptySlotsBetweenRounds) {
  struct Case {
    int height, line, empty;
  } cases[] = {{200, 16, 5}, {240, 16, 6}, {32, 16, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(fCredits::EmptyLinesBetweenRounds(c.height, c.line), c.empty) << c.height << "/" << c.line;
}

TEST(Credits, NamesEveryTwentyFiveTicksThenEmptySlots) {
  mainMod::SetBuiltInTextTable(QString::fromUtf8(kTable));
  fCredits credits;
  EXPECT_EQ(credits.windowTitle(), mainMod::GetText(1992));
  const int names = int(credits.Names().size());
  ASSERT_GT(names, 2);
  for (const QString &n : credits.Names()) {
    EXPECT_FALSE(n.trimmed().isEmpty());
    EXPECT_FALSE(n.contains(u'@')); // no personal addresses
  }
  // The first tick draws name 0; every 25th tick the next one.
  credits.Timer1_Timer();
  EXPECT_EQ(credits.NextIndex(), 1);
  for (int i = 0; i < 24; ++i)
    credits.Timer1_Timer();
  EXPECT_EQ(credits.NextIndex(), 1);
  credits.Timer1_Timer();
  EXPECT_EQ(credits.NextIndex(), 2);
  // After the last name come the empty slots, then the list again.
  for (int i = 2; i < names; ++i)
    for (int t = 0; t < 25; ++t)
      credits.Timer1_Timer();
  const int empty = fCredits::EmptyLinesBetweenRounds(credits.height(), QFontMetrics(credits.font()).height());
  EXPECT_EQ(credits.NextIndex(), -empty);
}
