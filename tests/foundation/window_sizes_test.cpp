// Windows open large enough for what they show: every tab of the preferences
// without scroll arrows, and whole captions, in both built-in languages.

#include "INIbas.h"
#include "cLang.h"
#include "fBr4Fold.h"
#include "fDBL_clk.h"
#include "fLang.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QComboBox>
#include <QFile>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

tds::Column column(const char *name, tds::SqlType type) {
  tds::Column c;
  c.name = QLatin1String(name);
  c.type = type;
  return c;
}

// A host with one empty drive.
class OneDrive : public fBr4Fold::HostReader {
public:
  bool Available() const override { return true; }
  QString NetName() override { return QStringLiteral("HOSTBOX"); }
  SQLDMO::QueryResultsPtr EnumAvailableMedia(int) override {
    tds::ResultSet set;
    set.columns = {column("name", tds::SqlType::NVarChar), column("low free", tds::SqlType::Int),
                   column("high free", tds::SqlType::Int), column("media type", tds::SqlType::Int)};
    set.rows = {{QStringLiteral("C:\\"), 0, 0, 2}};
    return std::make_shared<SQLDMO::QueryResults>(QList<tds::ResultSet>{set});
  }
  SQLDMO::QueryResultsPtr EnumDirectories(const QString &) override {
    tds::ResultSet set;
    set.columns = {column("subdirectory", tds::SqlType::NVarChar)};
    return std::make_shared<SQLDMO::QueryResults>(QList<tds::ResultSet>{set});
  }
};

class WindowSizes : public ::testing::Test {
protected:
  void SetUp() override {
    mainMod::SetBuiltInTextTable(QString()); // the program's own texts
    QFile::remove(INIbas::SettingsFilePath());
    cLang lang;
    lang.WriteRes2Ini(true, true);
    lang.WriteRes2Ini(false, true);
  }
  void TearDown() override { mainMod::gLanguage = QStringLiteral("English"); }
};

TEST_F(WindowSizes, TabsAndCaptionsShowWhole) {
  for (const QString language : {QStringLiteral("English"), QStringLiteral("Italiano")}) {
    SCOPED_TRACE(language.toStdString());
    mainMod::gLanguage = language;
    {
      fDBL_clk prefs;
      prefs.show();
      QTabBar *bar = prefs.findChild<QTabWidget *>(QStringLiteral("tabStrip"))->tabBar();
      ASSERT_EQ(bar->count(), 3);
      for (int i = 0; i < bar->count(); ++i)
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << "tab " << i;
      EXPECT_GE(prefs.width(), mainMod::CaptionWidth(prefs.windowTitle()));
    }
    {
      // The language dialog previews each language's caption in turn.
      fLang choice;
      choice.SetFrmMode(qint32(LanguageFormMode::Language));
      choice.show();
      auto *list = choice.findChild<QComboBox *>(QStringLiteral("cboLang"));
      ASSERT_EQ(list->count(), 2);
      for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        EXPECT_GE(choice.width(), mainMod::CaptionWidth(choice.windowTitle())) << choice.windowTitle().toStdString();
      }
    }
    {
      fBr4Fold browser(nullptr, std::make_shared<OneDrive>());
      const QString caption =
          mainMod::ReplaceTokens(mainMod::GetText(2808), {QStringLiteral("1%")}, {mainMod::GetText(2809)});
      browser.Init(0, caption);
      ASSERT_FALSE(browser.ErrLoadingInit());
      EXPECT_EQ(browser.windowTitle(), caption);
      EXPECT_GE(browser.width(), mainMod::CaptionWidth(caption));
      EXPECT_GE(browser.width(), browser.minimumWidth());
    }
  }
}

TEST_F(WindowSizes, CaptionWidthGrowsWithTheText) {
  EXPECT_GT(mainMod::CaptionWidth(QStringLiteral("A much longer caption for a window")),
            mainMod::CaptionWidth(QStringLiteral("Short")));
  // Room is left for the icon and the buttons.
  EXPECT_GT(mainMod::CaptionWidth(QString()), 60);
}

} // namespace
