#include "INIbas.h"
#include "PrivateProfile.h"
#include "mainMod.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    QDir(mainMod::ProgramFolder()).removeRecursively();
    PrivateProfile::clearCache();
  }
  static QString file() { return INIbas::SettingsFilePath(); }
  static QByteArray contents() {
    QFile f(file());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void setContents(const QByteArray &bytes) {
    QSaveFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    ASSERT_TRUE(f.commit());
  }
};

TEST_F(SettingsTest, FileLivesInTheProgramFolder) {
  EXPECT_EQ(file(), mainMod::ProgramFolder() + "/septima.INI");
  EXPECT_TRUE(mainMod::ProgramFolder().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

TEST_F(SettingsTest, EmptyInstallationReadsDefaultsWithoutWriting) {
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::ConnectAutoReconnect), QString());
  EXPECT_EQ(INIbas::GetBatchTerminator(), "GO");
  EXPECT_EQ(INIbas::GetMdfExtension(), "Mdf");
  EXPECT_EQ(INIbas::GetUserSqlFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  EXPECT_EQ(INIbas::ListSectionKeys("EXTERNAL"), QString());
  EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SettingsTest, EachIdHasItsSectionAndKey) {
  const struct {
    int id;
    const char *section, *key;
  } cases[] = {
      {0, "CONNECT", "SYSOBJ"},
      {4, "CONNECT", "LastServerName"},
      {9, "POSITION", "HEIGHT"},
      {20, "DEFAULT", "QRY_MAX_ROWS_TBL"},
      {29, "DEFAULT", "FONT_T-SQL"},
      {35, "DEFAULT", "CHM_COMP"},
      {36, "DEFAULT_ON_DBLCLICK", "DB_DATABASES"},
      {50, "DEFAULT_ON_DBLCLICK", "AGENT_JOBS"},
      {51, "EXTERNAL", "\xC2\xA7"},
      {56, "QUERY", "FONT-RES"},
      {61, "OBJ_DEFAULT", "MDF_EXT"},
      {62, "DATA", "USER_SQL"},
      {67, "BCP", "FMTFILE"},
  };
  for (const auto &c : cases) {
    const QString value = QStringLiteral("value %1").arg(c.id);
    EXPECT_NE(INIbas::WriteSetting(c.id, value), 0) << c.id;
    EXPECT_EQ(INIbas::ReadSetting(c.id), value) << c.id;
    EXPECT_EQ(INIbas::ReadIniValue(QString::fromUtf8(c.section).toLower(), QString::fromUtf8(c.key).toLower(), file()),
              value)
        << c.id;
  }
  EXPECT_TRUE(contents().contains("[DEFAULT_ON_DBLCLICK]\nDB_DATABASES=value 36\n"));
  // Keys written in brackets would read back as section headers: never written.
  const QByteArray before = contents();
  for (int id : {52, 53, 54}) {
    EXPECT_EQ(INIbas::WriteSetting(id, "x"), 0) << id;
    EXPECT_EQ(INIbas::ReadSetting(id), QString()) << id;
  }
  EXPECT_EQ(contents(), before);
}

TEST_F(SettingsTest, IdsOutsideTheTableTouchNothing) {
  ASSERT_NE(INIbas::WriteSetting(AppSettingId::QueryTerm, "go"), 0);
  const QByteArray before = contents();
  for (int id : {-1, 68, 1000}) {
    EXPECT_EQ(INIbas::ReadSetting(id), QString()) << id;
    EXPECT_EQ(INIbas::WriteSetting(id, "x"), 0) << id;
  }
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(INIbas::GetBatchTerminator(), "go");
}

TEST_F(SettingsTest, WriteKeepsCommentsForeignLinesAndOtherSections) {
  setContents("; written by hand\r\n"
              "[CONNECT]\r\n"
              "LCID=Italiano\r\n"
              "; my note\r\n"
              "Other=kept\r\n"
              "\r\n"
              "[MyOwn]\r\n"
              "whatever=1\r\n");
  ASSERT_NE(INIbas::WriteSetting(AppSettingId::ConnectLcid, "English"), 0);
  ASSERT_NE(INIbas::WriteSetting(AppSettingId::ConnectWelcome, "3"), 0);
  ASSERT_NE(INIbas::WriteSetting(AppSettingId::BcpDb, "pubs"), 0);
  EXPECT_EQ(contents(), QByteArray("; written by hand\n"
                                   "[CONNECT]\n"
                                   "LCID=English\n"
                                   "; my note\n"
                                   "Other=kept\n"
                                   "WELCOME=3\n"
                                   "\n"
                                   "[MyOwn]\n"
                                   "whatever=1\n"
                                   "[BCP]\n"
                                   "DB=pubs\n"));
}

TEST_F(SettingsTest, LongValuesComeBackCut) {
  const QString value(1500, QLatin1Char('q'));
  ASSERT_NE(INIbas::WriteSetting(AppSettingId::BcpFile, value), 0);
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::BcpFile), value.left(1023));
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::BcpFile).size(), 1023);
}

TEST_F(SettingsTest, FontsAreValidatedAndWrittenBack) {
  const struct {
    const char *stored, *expected;
  } cases[] = {
      {"", "Courier New\\9"},
      {"Arial", "Courier New\\9"},
      {"Arial\\12", "Arial\\12"},
      {"Arial\\10.5", "Arial\\10.5"},
      {"Arial\\11pt", "Arial\\11"},
      {"Arial\\ 14", "Arial\\14"},
      {"Arial\\0", "Courier New\\9"},
      {"Arial\\-3", "Courier New\\9"},
      {"Arial\\abc", "Courier New\\9"},
      {"\\12", "Courier New\\9"},
      {"Arial\\", "Courier New\\9"},
      {"Arial\\99999", "Courier New\\9"},
      {"Lucida Console\\8\\x", "Lucida Console\\8"},
  };
  const struct {
    FontSettingId font;
    AppSettingId setting;
  } settings[] = {{FontSettingId::TSql, AppSettingId::DefaultFontTSql},
                  {FontSettingId::Grid, AppSettingId::QueryFontGrd},
                  {FontSettingId::Results, AppSettingId::QueryFontRes}};
  for (const auto &s : settings) {
    for (const auto &c : cases) {
      INIbas::WriteSetting(s.setting, QString::fromUtf8(c.stored));
      EXPECT_EQ(INIbas::GetFontSetting(s.font), QString::fromUtf8(c.expected)) << c.stored;
      EXPECT_EQ(INIbas::ReadSetting(s.setting), QString::fromUtf8(c.expected)) << c.stored;
    }
  }
}

TEST_F(SettingsTest, TSqlFontObject) {
  INIbas::WriteSetting(AppSettingId::DefaultFontTSql, "Arial\\12");
  QFont f = INIbas::GetTSqlFont();
  EXPECT_EQ(f.family(), "Arial");
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 12.0);
  INIbas::WriteSetting(AppSettingId::DefaultFontTSql, "Arial");
  f = INIbas::GetTSqlFont();
  EXPECT_EQ(f.family(), "Courier New");
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 9.0);
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::DefaultFontTSql), "Courier New\\9");
}

TEST_F(SettingsTest, NotifyKillSpidFollowsKillSpid) {
  const struct {
    const char *kill, *notify;
    int result;
    const char *storedNotify;
  } cases[] = {
      {"0", "2", 0, "0"},   {"", "2", 0, "0"},        {"abc", "1", 0, "0"},   {"1", "2", 2, "2"},
      {"2", "1", 1, "1"},   {" 2 ", " 1 ", 1, " 1 "}, {"1", "", 0, ""},       {"-1", "2", 2, "2"},
      {"0.4", "2", 0, "0"}, {"1", "1.6", 2, "1.6"},   {"1", "2.5", 2, "2.5"}, {"1", "99999999999", 0, "99999999999"},
  };
  for (const auto &c : cases) {
    INIbas::WriteSetting(AppSettingId::DefaultKillSpid, QString::fromUtf8(c.kill));
    INIbas::WriteSetting(AppSettingId::DefaultNotifyKillSpid, QString::fromUtf8(c.notify));
    EXPECT_EQ(INIbas::GetNotifyKillSpid(), c.result) << c.kill << "/" << c.notify;
    EXPECT_EQ(INIbas::ReadSetting(AppSettingId::DefaultNotifyKillSpid), QString::fromUtf8(c.storedNotify))
        << c.kill << "/" << c.notify;
  }
}

TEST_F(SettingsTest, ListSectionKeys) {
  INIbas::WriteIniValue("EXTERNAL", "Notepad", "notepad.exe", file());
  INIbas::WriteIniValue("EXTERNAL", "Calc", "calc.exe", file());
  EXPECT_EQ(INIbas::ListSectionKeys("external"), QStringLiteral(u"Notepad\u00A7Calc\u00A7"));
  EXPECT_EQ(INIbas::ListSectionKeys("MISSING"), QString());
  // Names beyond the 2048-character list buffer are cut.
  for (int i = 0; i < 300; ++i)
    INIbas::WriteIniValue("MANY", QStringLiteral("Key%1").arg(i, 4, 10, QLatin1Char('0')), "x", file());
  const QString list = INIbas::ListSectionKeys("MANY");
  EXPECT_TRUE(list.startsWith(QStringLiteral(u"Key0000\u00A7Key0001\u00A7")));
  // 255 names take 2040 characters with their NULs; the next one is cut short.
  EXPECT_EQ(list.count(QChar(0xA7)), 256);
  EXPECT_TRUE(list.endsWith(QStringLiteral(u"Key0254\u00A7Key025\u00A7")));
}

TEST_F(SettingsTest, ValuesFromOtherWritersAreSeenAtOnce) {
  ASSERT_NE(INIbas::WriteSetting(AppSettingId::QueryTerm, "GO"), 0);
  EXPECT_EQ(INIbas::GetBatchTerminator(), "GO");
  setContents("[QUERY]\nTERM=;;\n");
  EXPECT_EQ(INIbas::GetBatchTerminator(), ";;");
  QFile::remove(file());
  EXPECT_EQ(INIbas::GetBatchTerminator(), "GO");
}

} // namespace
