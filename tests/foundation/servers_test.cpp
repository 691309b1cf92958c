/*
 * Exercises the list of servers kept in an INI-style file, from single keys up to whole entries
 * that cServer saves and renames. bSvrIni reads and writes the keys by section and number,
 * PrivateProfile does the file access beneath it and keeps a cache, and cCrypt encodes a stored
 * password with a pass phrase kept in a file of its own. The tests share the program folder and
 * the current server, so both are reset before each one. Most results are checked in the file
 * itself, where order, letter case and untouched keys matter.
 */
#include "PrivateProfile.h"
#include "bSvrIni.h"
#include "cCrypt.h"
#include "cServer.h"
#include "mainMod.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Stands outside the unnamed namespace because googletest finds it through the namespace of
// QString, the global one. Without it a failure would not print the text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

int modeOf(const QString &path) {
  struct stat st {};
  // The mask drops the file type and leaves the permission bits. A file that cannot be examined
  // gives -1, which matches no expected mode.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class ServersTest : public ::testing::Test {
protected:
  void SetUp() override {
    QDir(mainMod::ProgramFolder()).removeRecursively();
    // The folder was removed behind the back of PrivateProfile, which could otherwise still answer
    // from its cache.
    PrivateProfile::clearCache();
    mainMod::gCurServer.clear();
  }
  static QString file() { return bSvrIni::ServersFilePath(); }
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
  static QString read(const QString &section, ServerSettingId id) { return bSvrIni::ReadServerSetting(section, id); }
  // Every key of a section as "key=value" lines, in file order.
  static QStringList section(const QString &name) {
    QStringList out;
    for (const QString &k : PrivateProfile::keyNames(file(), name))
      out << k + "=" + PrivateProfile::readString(file(), name, k);
    return out;
  }
  // Fills the keys 9 to 14, the ones an entry does not get from saving a cServer, so that a rename
  // can be checked for losing them.
  static void setFolders(const QString &name) {
    for (int id = 9; id <= 14; ++id)
      bSvrIni::WriteServerSetting(name, id, QStringLiteral("v%1").arg(id));
  }
};

TEST_F(ServersTest, FifteenKeysRoundTrip) {
  EXPECT_EQ(file(), mainMod::ProgramFolder() + "/septima.Svr");
  // The position in this list is the key's number, and the file must use exactly these spellings.
  const char *names[] = {"PublicName", "SQLName",  "UserName", "Password",       "SavePassword",
                         "AutoStart",  "TimeOut",  "Trusted",  "DefServer",      "DEFDIR",
                         "USER_DATA",  "USER_LOG", "USER_BCK", "MRU_SET_LASTDB", "MRU_LASTDB"};
  QStringList expected;
  for (int id = 0; id < 15; ++id) {
    const QString value = QStringLiteral("value %1").arg(id);
    EXPECT_NE(bSvrIni::WriteServerSetting("Srv", id, value), 0) << id;
    expected << QString::fromLatin1(names[id]) + "=" + value;
  }
  // Written as "Srv" and read as "srv": section names ignore case.
  for (int id = 0; id < 15; ++id)
    EXPECT_EQ(bSvrIni::ReadServerSetting("srv", id), QStringLiteral("value %1").arg(id)) << id;
  EXPECT_EQ(section("Srv"), expected);
  // An empty section and numbers outside 0 to 14 are refused with 0, and the section must be
  // unchanged afterwards.
  EXPECT_EQ(bSvrIni::WriteServerSetting("", 1, "x"), 0);
  EXPECT_EQ(bSvrIni::WriteServerSetting("Srv", 15, "x"), 0);
  EXPECT_EQ(bSvrIni::WriteServerSetting("Srv", -1, "x"), 0);
  EXPECT_EQ(section("Srv"), expected);
}

TEST_F(ServersTest, ListAndDeleteSections) {
  EXPECT_EQ(bSvrIni::ListServerSections(), QString());
  setContents("[(Local)]\nPublicName=(Local)\n[Prod]\nPublicName=Prod\n[Test]\nPublicName=Test\n");
  // Each name is followed by the separator, the last one included, so a missing file gives an
  // empty text and not a lone separator.
  EXPECT_EQ(bSvrIni::ListServerSections(), QStringLiteral(u"(Local)\u00A7Prod\u00A7Test\u00A7"));
  bSvrIni::DeleteServerSection("PROD");
  EXPECT_EQ(bSvrIni::ListServerSections(), QStringLiteral(u"(Local)\u00A7Test\u00A7"));
  EXPECT_EQ(contents(), QByteArray("[(Local)]\nPublicName=(Local)\n[Test]\nPublicName=Test\n"));
}

TEST_F(ServersTest, DefaultEntry) {
  bSvrIni::WriteDefaultServer();
  // The default entry has values of its own, such as a timeout of 30 and the mark of the default
  // server; a new cServer starts with 0 for both.
  EXPECT_EQ(section("(Local)"),
            QStringList({"PublicName=(Local)", "SQLName=(Local)", "UserName=sa", "Password=", "SavePassword=0",
                         "AutoStart=0", "TimeOut=30", "Trusted=0", "DefServer=1"}));
}

TEST_F(ServersTest, GettersApplyTheirDefaults) {
  cServer s;
  EXPECT_EQ(s.KeyName(), QString());
  EXPECT_EQ(s.TimeOut(), 0);
  s.setPublicName("  ");
  // The key keeps the blanks exactly as given, while the public name treats them as no name and
  // answers with the default.
  EXPECT_EQ(s.KeyName(), "  ");
  EXPECT_EQ(s.PublicName(), "(Local)");
  EXPECT_EQ(s.SQLName(), "(Local)");
  EXPECT_EQ(s.User(), "sa");
  s.setPublicName("Other");
  EXPECT_EQ(s.KeyName(), "  "); // only the first name becomes the key
  s.setUser("bob");
  s.setPassword("pw");
  s.setTrusted(true);
  EXPECT_EQ(s.User(), QString());
  EXPECT_EQ(s.Password(), QString());
  s.setTrusted(false);
  EXPECT_EQ(s.User(), "sa"); // the trusted read cleared it
  EXPECT_EQ(s.Password(), QString());
}

TEST_F(ServersTest, SaveWritesAllKeysAndProtectsThePasswordOnlyWhenAsked) {
  cServer s;
  s.setPublicName("Prod");
  s.setSQLName("prodhost,1433");
  s.setUser("admin");
  s.setPassword("S3cret!");
  s.setAutoStart(true);
  s.setTimeOut(45);
  s.SaveData("Prod");
  // The password was set but not asked to be saved, so its key is written empty instead of being
  // left out.
  EXPECT_EQ(section("Prod"), QStringList({"PublicName=Prod", "SQLName=prodhost,1433", "UserName=admin", "Password=",
                                          "SavePassword=0", "AutoStart=1", "TimeOut=45", "Trusted=0", "DefServer=0"}));
  EXPECT_EQ(s.KeyName(), "Prod");

  // The password is not set again: the first save must have kept it in memory although it did not
  // store it.
  s.setSavePassword(true);
  s.SaveData("Prod");
  const QString stored = read("Prod", ServerSettingId::Password);
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(contents().contains("S3cret!"));
  EXPECT_EQ(stored.size(), 10); // 7 bytes: two groups of the 6-bit encoding, 4 + 4 + 2
  EXPECT_EQ(cCrypt().Decrypt(stored, cCrypt::InstallationPassPhrase(), true), "S3cret!");
  EXPECT_EQ(read("Prod", ServerSettingId::SavePassword), "1");
  EXPECT_EQ(modeOf(file()), 0600);
}

// Trusted wins over SavePassword: the login is dropped even though saving it was requested.
TEST_F(ServersTest, TrustedEntryStoresNoLogin) {
  cServer s;
  s.setPublicName("Box");
  s.setUser("bob");
  s.setPassword("pw");
  s.setSavePassword(true);
  s.setTrusted(true);
  s.SaveData("Box");
  EXPECT_EQ(read("Box", ServerSettingId::UserName), QString());
  EXPECT_EQ(read("Box", ServerSettingId::Password), QString());
  EXPECT_EQ(read("Box", ServerSettingId::Trusted), "1");
}

// Saving under a name other than the key moves the entry: the old section disappears and the key
// follows. The folders have to be carried over from the file, as cServer was never given them.
TEST_F(ServersTest, RenameMovesTheEntryWithItsFolders) {
  cServer s;
  s.setPublicName("Old");
  s.SaveData("Old");
  setFolders("Old");
  // A second section, written after the first, shows that a neighbour survives the move and that
  // the renamed entry goes to the end.
  bSvrIni::WriteServerSetting("Keep", ServerSettingId::PublicName, "Keep");
  s.setPublicName("New");
  s.SaveData("New");
  EXPECT_EQ(s.KeyName(), "New");
  EXPECT_EQ(bSvrIni::ListServerSections(), QStringLiteral(u"Keep\u00A7New\u00A7"));
  EXPECT_EQ(section("New"),
            QStringList({"PublicName=New", "SQLName=(Local)", "UserName=sa", "Password=", "SavePassword=0",
                         "AutoStart=0", "TimeOut=0", "Trusted=0", "DefServer=0", "DEFDIR=v9", "USER_DATA=v10",
                         "USER_LOG=v11", "USER_BCK=v12", "MRU_SET_LASTDB=v13", "MRU_LASTDB=v14"}));
}

// "Prod" and "PROD" are one section. Writing the new name and then deleting the old one would
// remove the entry just saved, so only the public name changes and the key stays "Prod".
TEST_F(ServersTest, CaseOnlyRenameWritesInPlace) {
  cServer s;
  s.setPublicName("Prod");
  s.SaveData("Prod");
  setFolders("Prod");
  s.setPublicName("PROD");
  s.SaveData("PROD");
  EXPECT_EQ(s.KeyName(), "Prod");
  EXPECT_EQ(bSvrIni::ListServerSections(), QStringLiteral(u"Prod\u00A7"));
  EXPECT_EQ(read("prod", ServerSettingId::PublicName), "PROD");
  for (int id = 9; id <= 14; ++id)
    EXPECT_EQ(bSvrIni::ReadServerSetting("Prod", id), QStringLiteral("v%1").arg(id)) << id;
}

// An empty name must not be taken for a rename, which would delete the old entry. The file is
// compared byte by byte.
TEST_F(ServersTest, SavingUnderNoNameLosesNothing) {
  cServer s;
  s.setPublicName("Prod");
  s.SaveData("Prod");
  const QByteArray before = contents();
  s.SaveData("");
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(s.KeyName(), "Prod");
}

TEST_F(ServersTest, LastDatabaseOnlyWhenRemembered) {
  // The three calls for the last database take no server name; they work on the current server.
  mainMod::gCurServer = "Prod";
  bSvrIni::WriteServerSetting("Prod", ServerSettingId::MruSetLastDb, "0");
  bSvrIni::WriteServerSetting("Prod", ServerSettingId::MruLastDb, "pubs");
  // With the switch at "0" the stored name is hidden but not erased, and neither remembering nor
  // clearing touches it.
  EXPECT_EQ(bSvrIni::GetLastDatabase(), QString());
  bSvrIni::RememberLastDatabase("Northwind");
  bSvrIni::ClearLastDatabase();
  EXPECT_EQ(read("Prod", ServerSettingId::MruLastDb), "pubs");

  // "-1" counts as on, and the name stored earlier becomes visible again.
  bSvrIni::WriteServerSetting("Prod", ServerSettingId::MruSetLastDb, "-1");
  EXPECT_EQ(bSvrIni::GetLastDatabase(), "pubs");
  bSvrIni::RememberLastDatabase("Northwind");
  EXPECT_EQ(bSvrIni::GetLastDatabase(), "Northwind");
  // An empty name is ignored here; emptying the entry is left to ClearLastDatabase.
  bSvrIni::RememberLastDatabase("");
  EXPECT_EQ(bSvrIni::GetLastDatabase(), "Northwind");
  bSvrIni::ClearLastDatabase();
  EXPECT_EQ(bSvrIni::GetLastDatabase(), QString());
  // Clearing empties the value but leaves the key in the section.
  EXPECT_TRUE(PrivateProfile::keyNames(file(), "Prod").contains("MRU_LASTDB"));
}

TEST_F(ServersTest, PassPhraseIsMadeOnceAndKeptPrivate) {
  const QString keyFile = mainMod::ProgramFolder() + "/septima.key";
  EXPECT_FALSE(QFile::exists(keyFile));
  const QString phrase = cCrypt::InstallationPassPhrase();
  EXPECT_EQ(phrase.size(), 64);
  // fromHex skips characters that are no hexadecimal digits, so 32 bytes out of 64 characters
  // prove that every one of them is a digit.
  EXPECT_EQ(QByteArray::fromHex(phrase.toLatin1()).size(), 32);
  EXPECT_EQ(modeOf(keyFile), 0600);
  EXPECT_EQ(cCrypt::InstallationPassPhrase(), phrase);

  // Opens the file to group and others. The next call must return the same phrase and set the mode
  // back to 0600.
  QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ReadOther);
  EXPECT_EQ(cCrypt::InstallationPassPhrase(), phrase);
  EXPECT_EQ(modeOf(keyFile), 0600);

  // Another installation has another secret.
  QFile::remove(keyFile);
  // The phrase lives only in its file: once that is gone a new one is made, and passwords encoded
  // with the old phrase can no longer be read with it.
  EXPECT_NE(cCrypt::InstallationPassPhrase(), phrase);
}

} // namespace
