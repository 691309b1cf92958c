#include "INIbas.h"
#include "PrivateProfile.h"
#include "cLang.h"
#include "fPercent.h"
#include "mainMod.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <unistd.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A small table in the compiled-in table's format: id, English, Italian.
const char *const kTable = "# id\tEnglish\tItalian\n"
                           "0\tZero\tZero it\n"
                           "7\tEnglish only\t\n"
                           "8\t\tSolo italiano\n"
                           "578\tDeleting object [#1#]\tEliminazione oggetto [#1#]\n"
                           "995\tDefault language files recreated\tFile di lingua ricreati\n"
                           "1986\tError\tErrore\n"
                           "2999\tLast\tUltimo\r\n";

class LanguageTest : public ::testing::Test {
protected:
  void SetUp() override {
    QDir(mainMod::ProgramFolder()).removeRecursively();
    PrivateProfile::clearCache();
    mainMod::gLanguage.clear();
    mainMod::SetBuiltInTextTable(QString::fromUtf8(kTable));
  }
  void TearDown() override { mainMod::SetBuiltInTextTable(QString()); }

  static QString lng(const QString &name) { return mainMod::ProgramFolder() + "/" + name + ".lng"; }
  static QString value(const QString &file, int id) {
    return INIbas::ReadIniValue("LANGUAGE", QString::number(id), file);
  }
  static QStringList keys(const QString &file) { return PrivateProfile::keyNames(file, "LANGUAGE"); }
  static void write(const QString &file, const QByteArray &bytes) {
    QSaveFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    ASSERT_TRUE(f.commit());
  }
};

TEST_F(LanguageTest, BuiltInTableIsKeyedByTextId) {
  const struct {
    int entry;
    const char *text;
  } cases[] = {{1986, "Errore"},
               {4986, "Error"},
               {3007, "English only"},
               {7, ""},
               {8, "Solo italiano"},
               {3008, ""},
               {5999, "Last"},
               {-1, ""},
               {6001, ""}};
  for (const auto &c : cases)
    EXPECT_EQ(mainMod::BuiltInText(c.entry), QString::fromUtf8(c.text)) << c.entry;
}

TEST_F(LanguageTest, FreshInstallationUsesEnglishAndFillsItsFile) {
  EXPECT_EQ(mainMod::GetText(1986), "Error");
  EXPECT_EQ(mainMod::gLanguage, "English");
  EXPECT_EQ(value(lng("English"), 1986), "Error");
  // A language without a file falls back to the current language.
  EXPECT_EQ(mainMod::GetText(578, "Klingon"), "Deleting object [#1#]");
  EXPECT_FALSE(QFile::exists(lng("Klingon")));
  EXPECT_EQ(value(lng("English"), 578), "Deleting object [#1#]");
}

TEST_F(LanguageTest, FileTextsWinAndMissingOnesComeFromEnglish) {
  write(lng("Italiano"), "[LANGUAGE]\n1986=Errore mio\n");
  mainMod::gLanguage = "Italiano";
  EXPECT_EQ(mainMod::GetText(1986), "Errore mio");
  EXPECT_EQ(mainMod::GetText(995), "Default language files recreated");
  EXPECT_EQ(value(lng("Italiano"), 995), "Default language files recreated");
  // An id with no English entry comes back empty and is stored empty.
  EXPECT_EQ(mainMod::GetText(8), QString());
  EXPECT_TRUE(keys(lng("Italiano")).contains("8"));
  // Another language with a file is asked for by name.
  write(lng("Deutsch"), "[LANGUAGE]\n1986=Fehler\n");
  EXPECT_EQ(mainMod::GetText(1986, "Deutsch"), "Fehler");
  EXPECT_EQ(mainMod::gLanguage, "Italiano");
}

TEST_F(LanguageTest, EnglishFileLackingAnIdCompletesItself) {
  write(lng("English"), "; translated by hand\n[LANGUAGE]\n0=Zero\n");
  EXPECT_EQ(mainMod::GetText(1986), "Error");
  QFile f(lng("English"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("; translated by hand\n[LANGUAGE]\n0=Zero\n1986=Error\n"));
}

TEST_F(LanguageTest, IdsOutsideTheRangeAndUnsafeNames) {
  for (int id : {-1, 3000, 4986})
    EXPECT_EQ(mainMod::GetText(id), QString()) << id;
  EXPECT_FALSE(QFile::exists(lng("English")));
  write(mainMod::ProgramFolder() + "/../Outside.lng", "[LANGUAGE]\n1986=outside\n");
  for (const char *name : {"../Outside", "a/b", "..", ""})
    EXPECT_EQ(mainMod::FindLanguageFile(QString::fromUtf8(name)), QString()) << name;
  EXPECT_EQ(mainMod::GetText(1986, "../Outside"), "Error");
  mainMod::gLanguage = "../Outside";
  EXPECT_EQ(mainMod::GetLanguageFile(), lng("English"));
  EXPECT_EQ(mainMod::gLanguage, "English");
}

TEST_F(LanguageTest, LanguageFilePaths) {
  EXPECT_EQ(mainMod::GetLanguageFile(), lng("English"));
  mainMod::gLanguage = "Italiano";
  EXPECT_EQ(mainMod::GetLanguageFile(), lng("Italiano"));
  EXPECT_EQ(mainMod::FindLanguageFile("Italiano"), QString());
  write(lng("Italiano"), "[LANGUAGE]\n");
  EXPECT_EQ(mainMod::FindLanguageFile("Italiano"), lng("Italiano"));
}

TEST_F(LanguageTest, ReplaceTokens) {
  const struct {
    const char *text;
    QStringList tokens, values;
    const char *expected;
  } cases[] = {
      {"Deleting object [#1#]", {"#1#"}, {"pubs"}, "Deleting object [pubs]"},
      {"a 1Y@% b 1y@% c", {"1Y@%"}, {"X"}, "a X b X c"},
      {"1%", {"1%", "2%"}, {"2%", "second"}, "second"},
      {"1% and 2%", {"1%", "2%"}, {"one"}, "one and 2%"},
      {"keep", {"", "k"}, {"x", "K"}, "Keep"},
      {"line|next", {"|"}, {"\r\n"}, "line\r\nnext"},
      {"[#msdb#] 1@%", {"[#MSDB#]", "1@%"}, {"msdb", "v"}, "msdb v"},
      {"no tokens", {}, {}, "no tokens"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mainMod::ReplaceTokens(QString::fromUtf8(c.text), c.tokens, c.values), QString::fromUtf8(c.expected))
        << c.text;
}

TEST_F(LanguageTest, FirstStartWritesBothFilesWithEveryText) {
  cLang lang;
  lang.WriteRes2Ini(true);
  lang.WriteRes2Ini(false);
  const QStringList italian = keys(lng("Italiano"));
  const QStringList english = keys(lng("English"));
  EXPECT_EQ(italian, QStringList({"0", "8", "578", "995", "1986", "2999"}));
  EXPECT_EQ(english, QStringList({"0", "7", "578", "995", "1986", "2999"}));
  EXPECT_EQ(value(lng("Italiano"), 1986), "Errore");
  EXPECT_EQ(value(lng("English"), 1986), "Error");
  for (int id = 0; id < 3000; ++id) {
    EXPECT_EQ(value(lng("Italiano"), id), mainMod::BuiltInText(id)) << id;
    EXPECT_EQ(value(lng("English"), id), mainMod::BuiltInText(id + 3000)) << id;
  }
}

TEST_F(LanguageTest, ExistingFileIsLeftAloneUnlessForced) {
  const QByteArray mine = "[LANGUAGE]\n1986=Mine\n[Extra]\nx=1\n";
  write(lng("Italiano"), mine);
  cLang lang;
  int inits = 0, statuses = 0;
  QObject::connect(&lang, &cLang::Init, [&] { ++inits; });
  QObject::connect(&lang, &cLang::Status, [&] { ++statuses; });
  lang.WriteRes2Ini(true);
  EXPECT_EQ(inits, 0);
  EXPECT_EQ(statuses, 0);
  for (QWidget *w : QApplication::topLevelWidgets())
    EXPECT_NE(w->objectName(), "fPercent");
  QFile f(lng("Italiano"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), mine);
  f.close();

  lang.WriteRes2Ini(true, true);
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(value(lng("Italiano"), 1986), "Errore");
  EXPECT_EQ(INIbas::ReadIniValue("Extra", "x", lng("Italiano")), QString());
}

TEST_F(LanguageTest, ProgressWindowFollowsTheWriter) {
  cLang lang;
  QStringList titles;
  QList<int> values;
  int lastStatus = -1;
  bool monotonic = true;
  QObject::connect(&lang, &cLang::Status, [&](int perc) {
    if (perc < lastStatus)
      monotonic = false;
    lastStatus = perc;
    if (perc % 25 != 0)
      return;
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "fPercent" && w->isVisible()) {
        titles << w->windowTitle();
        values << w->findChild<QProgressBar *>("pBar")->value();
      }
    }
  });
  QList<int> status;
  QObject::connect(&lang, &cLang::Status, [&](int perc) { status << perc; });
  lang.WriteRes2Ini(false);
  EXPECT_EQ(status.size(), 3001); // 0 first, then one per entry
  EXPECT_EQ(status.first(), 0);
  EXPECT_EQ(status.last(), 99);
  EXPECT_TRUE(monotonic);
  ASSERT_FALSE(values.isEmpty());
  EXPECT_TRUE(values.contains(50));
  for (const QString &t : titles)
    EXPECT_EQ(t, lng("English"));
  // The window is gone afterwards.
  QApplication::processEvents();
  for (QWidget *w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "fPercent" && w->isVisible());
}

TEST_F(LanguageTest, UnwritableFolderStillGivesTheEnglishText) {
  if (geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  const QString folder = mainMod::ProgramFolder();
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(mainMod::GetText(1986), "Error");
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_FALSE(QFile::exists(lng("English")));
}

// The compiled-in table holds the texts every table must have, and the
// language files written from it give every text back unchanged.
TEST_F(LanguageTest, CompiledTableWritesFilesThatReadBackExactly) {
  mainMod::SetBuiltInTextTable(QString());
  EXPECT_EQ(mainMod::BuiltInText(4986), "Error");
  EXPECT_EQ(mainMod::BuiltInText(3578), "Deleting object [#1#]");
  EXPECT_EQ(mainMod::BuiltInText(3995), "Default language files recreated");
  cLang lang;
  lang.WriteRes2Ini(true);
  lang.WriteRes2Ini(false);
  int texts = 0;
  for (int id = 0; id < 3000; ++id) {
    EXPECT_EQ(value(lng("Italiano"), id), mainMod::BuiltInText(id)) << id;
    EXPECT_EQ(value(lng("English"), id), mainMod::BuiltInText(id + 3000)) << id;
    texts += mainMod::BuiltInText(id + 3000).isEmpty() ? 0 : 1;
  }
  EXPECT_EQ(keys(lng("English")).size(), texts);
  EXPECT_EQ(mainMod::GetText(1986, "Italiano"), "Errore");
}

} // namespace

TEST(QtTranslations, FollowTheChosenLanguage) {
  // Qt's own buttons and its file and font dialogs.
  const auto texts = [] {
    return QStringList{QCoreApplication::translate("QPlatformTheme", "Cancel"),
                       QCoreApplication::translate("QFileDialog", "Look in:"),
                       QCoreApplication::translate("QFontDialog", "Select Font")};
  };
  const QStringList english{"Cancel", "Look in:", "Select Font"};
  const QStringList italian{"Annulla", "Cerca in:", "Seleziona carattere"};
  const struct {
    const char *language;
    bool loaded;
    const QStringList &texts;
  } cases[] = {
      {"Italiano", true, italian}, {"English", false, english}, {"italian", true, italian},
      {"Klingon", false, english}, {"", false, english},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(mainMod::LoadQtTranslations(QString::fromUtf8(c.language)), c.loaded) << c.language;
    EXPECT_EQ(texts(), c.texts) << c.language;
  }
  EXPECT_EQ(mainMod::LanguageLocale(QStringLiteral("Deutsch")).language(), QLocale::German);
  EXPECT_EQ(mainMod::LanguageLocale(QStringLiteral("Klingon")).language(), QLocale::C);
}
