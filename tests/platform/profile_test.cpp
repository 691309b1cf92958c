#include "PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Readable values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class ProfileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    PrivateProfile::clearCache();
  }
  QString path(const QString &name = QStringLiteral("test.ini")) const { return m_dir.filePath(name); }
  static void put(const QString &file, const QByteArray &bytes) {
    QSaveFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    ASSERT_TRUE(f.commit());
  }
  static QByteArray get(const QString &file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir m_dir;
};

TEST_F(ProfileTest, ReadsAsTheProfileServiceDoes) {
  put(path(), "stray=before any section\r\n"
              "; a comment=not a key\r\n"
              "[Alpha]\r\n"
              "  Key1 =  padded value \t\r\n"
              "key1=second occurrence loses\r\n"
              "Empty=\r\n"
              "not a key line\r\n"
              "[ alpha ]\n"
              "Other=in a repeated section\n"
              "[Beta]\n"
              "x=a=b\n"
              "[Gamma]");
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"ALPHA", "KEY1", "padded value"},
      {"alpha", "key1", "padded value"},
      {"Alpha", "Empty", ""},
      {"Alpha", "Other", "<default>"},
      {"Alpha", "stray", "<default>"},
      {"Alpha", "; a comment", "<default>"},
      {"Beta", "x", "a=b"},
      {"Gamma", "x", "<default>"},
      {"Missing", "x", "<default>"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PrivateProfile::readString(path(), c.section, c.key, QStringLiteral("<default>")),
              QString::fromUtf8(c.expected))
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(PrivateProfile::readString(path(QStringLiteral("none.ini")), "A", "B"), QString());
}

TEST_F(ProfileTest, QuotesKeepBlanksAroundValues) {
  put(path(), "[S]\nA = \"  x  \" \nB='y'\nC=\"unmatched'\nD=\"\n");
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "A"), "  x  ");
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "B"), "y");
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "C"), "\"unmatched'");
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "D"), "\"");
  // Every value reads back as written; only values that need it get quotes.
  const struct {
    const char *value, *line;
  } cases[] = {
      {"Limit of ", "K=\"Limit of \""},
      {" (EXTERNAL)", "K=\" (EXTERNAL)\""},
      {"\"quoted\"", "K=\"\"quoted\"\""},
      {"'single'", "K=\"'single'\""},
      {"plain text", "K=plain text"},
      {"", "K="},
      {"\"", "K=\""},
      {"a \"b\" c", "K=a \"b\" c"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(PrivateProfile::writeString(path(QStringLiteral("q.ini")), "S", "K", c.value));
    EXPECT_EQ(PrivateProfile::readString(path(QStringLiteral("q.ini")), "S", "K"), QString::fromUtf8(c.value));
    EXPECT_EQ(get(path(QStringLiteral("q.ini"))), "[S]\n" + QByteArray(c.line) + "\n") << c.value;
  }
}

TEST_F(ProfileTest, ValuesAreCutToTheBuffer) {
  const QString longValue(1500, QLatin1Char('v'));
  ASSERT_TRUE(PrivateProfile::writeString(path(), "S", "K", longValue));
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), longValue.left(1023));
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K", {}, 10), longValue.left(9));
  // The file itself keeps the whole value.
  EXPECT_TRUE(get(path()).contains(longValue.toUtf8()));
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLine) {
  const QByteArray before = "; settings\n"
                            "foreign line\n"
                            "[One]\n"
                            "; keep me\n"
                            "A=1\n"
                            "junk without equals\n"
                            "B = 2\n"
                            "\n"
                            "[Two]\r\n"
                            "C=3\r\n";
  put(path(), before);
  ASSERT_TRUE(PrivateProfile::writeString(path(), "one", "b", "20"));
  ASSERT_TRUE(PrivateProfile::writeString(path(), "ONE", "New", "x"));
  ASSERT_TRUE(PrivateProfile::writeString(path(), "Three", "D", "4"));
  EXPECT_EQ(get(path()), QByteArray("; settings\n"
                                    "foreign line\n"
                                    "[One]\n"
                                    "; keep me\n"
                                    "A=1\n"
                                    "junk without equals\n"
                                    "B=20\n"
                                    "New=x\n"
                                    "\n"
                                    "[Two]\n"
                                    "C=3\n"
                                    "[Three]\n"
                                    "D=4\n"));
}

TEST_F(ProfileTest, BlanksAroundNamesDoNotMakeNewSections) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PrivateProfile::writeString(path(), "  Name ", " K ", "v"));
    ASSERT_TRUE(PrivateProfile::writeString(path(), "  ", "K", "blank"));
  }
  EXPECT_EQ(get(path()), QByteArray("[Name]\nK=v\n[]\nK=blank\n"));
  EXPECT_EQ(PrivateProfile::readString(path(), "name", "k"), "v");
  EXPECT_EQ(PrivateProfile::readString(path(), "", "K"), "blank");
}

TEST_F(ProfileTest, WriteCreatesTheFileAndRejectsLineBreaks) {
  EXPECT_FALSE(QFile::exists(path()));
  ASSERT_TRUE(PrivateProfile::writeString(path(), "S", "K", "v"));
  EXPECT_EQ(get(path()), QByteArray("[S]\nK=v\n"));
  const struct {
    const char *section, *key, *value;
  } refused[] = {
      {"S", "K", "line\nbreak"}, {"S", "K", "cr\rhere"}, {"S]x", "K", "v"},
      {"S", "K=1", "v"},         {"S", "", "v"},         {"S\n[T]", "K", "v"},
  };
  for (const auto &r : refused)
    EXPECT_FALSE(PrivateProfile::writeString(path(), r.section, r.key, r.value)) << r.section << r.key;
  EXPECT_EQ(get(path()), QByteArray("[S]\nK=v\n"));
}

TEST_F(ProfileTest, NonUtf8FileIsReadAsWindows1252) {
  put(path(), "[S]\nK=caf\xE9 \x80 \x93q\x94\n");
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), QStringLiteral(u"caf\u00E9 \u20AC \u201Cq\u201D"));
  put(path(QStringLiteral("u.ini")), "\xEF\xBB\xBF[S]\nK=caf\xC3\xA9\n");
  EXPECT_EQ(PrivateProfile::readString(path(QStringLiteral("u.ini")), "S", "K"), QStringLiteral(u"caf\u00E9"));
}

TEST_F(ProfileTest, ReadsSeeChangesMadeByOthers) {
  put(path(), "[S]\nK=one\n");
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), "one");
  put(path(), "[S]\nK=two\n"); // same size, replaced at once
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), "two");
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[S]\nK=three\n");
  }
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), "three");
  QFile::remove(path());
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), QString());
  ASSERT_TRUE(PrivateProfile::writeString(path(), "S", "K", "four"));
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), "four");
}

TEST_F(ProfileTest, SectionsAndKeysAreListedInFileOrder) {
  put(path(), "[Zeta]\nb=1\na=2\nB=3\n[alpha]\n[Mid]\nk=v\n[ZETA]\nc=4\n");
  EXPECT_EQ(PrivateProfile::sectionNames(path()), QStringList({"Zeta", "alpha", "Mid", "ZETA"}));
  EXPECT_EQ(PrivateProfile::keyNames(path(), "zeta"), QStringList({"b", "a"}));
  EXPECT_EQ(PrivateProfile::keyNames(path(), "alpha"), QStringList());
  EXPECT_EQ(PrivateProfile::keyNames(path(), "none"), QStringList());
  // Names ended by NULs plus a final NUL must fit the buffer; the last one is cut.
  EXPECT_EQ(PrivateProfile::sectionNames(path(), 12), QStringList({"Zeta", "alpha"}));
  EXPECT_EQ(PrivateProfile::sectionNames(path(), 10), QStringList({"Zeta", "alp"}));
  EXPECT_TRUE(PrivateProfile::sectionNames(path(QStringLiteral("none.ini"))).isEmpty());
}

TEST_F(ProfileTest, DeleteSectionAndKey) {
  put(path(), "; top\n[A]\nx=1\n[B]\ny=2\nz=3\n[C]\n");
  ASSERT_TRUE(PrivateProfile::deleteSection(path(), "b"));
  EXPECT_EQ(get(path()), QByteArray("; top\n[A]\nx=1\n[C]\n"));
  ASSERT_TRUE(PrivateProfile::deleteKey(path(), "A", "X"));
  EXPECT_EQ(get(path()), QByteArray("; top\n[A]\n[C]\n"));
  EXPECT_TRUE(PrivateProfile::deleteSection(path(), "missing"));
  EXPECT_TRUE(PrivateProfile::deleteSection(path(QStringLiteral("none.ini")), "A"));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("none.ini"))));
}

TEST_F(ProfileTest, BatchWritesTheFileOnce) {
  put(path(), "[Keep]\nk=v\n");
  {
    PrivateProfile::Batch batch(path());
    for (int i = 0; i < 500; ++i)
      ASSERT_TRUE(PrivateProfile::writeString(path(), "L", QString::number(i), QStringLiteral("t%1").arg(i)));
    EXPECT_EQ(PrivateProfile::readString(path(), "L", "499"), "t499");
    EXPECT_EQ(get(path()), QByteArray("[Keep]\nk=v\n")); // nothing on disk yet
    EXPECT_TRUE(batch.commit());
  }
  PrivateProfile::clearCache();
  EXPECT_EQ(PrivateProfile::readString(path(), "L", "0"), "t0");
  EXPECT_EQ(PrivateProfile::readString(path(), "L", "499"), "t499");
  EXPECT_EQ(PrivateProfile::keyNames(path(), "L").size(), 500);
  EXPECT_EQ(PrivateProfile::readString(path(), "Keep", "k"), "v");
}

// A write that fails part-way must leave the old file as it was.
TEST_F(ProfileTest, FailedWriteLeavesTheOldFileWhole) {
  const QByteArray before = "[S]\nK=old\n";
  put(path(), before);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = PrivateProfile::writeString(path(), "S", "K", QString(100000, QLatin1Char('x')));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(get(path()), before);
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), "old");
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"test.ini"}));
}

TEST_F(ProfileTest, ReadOnlyFolderKeepsTheOldValue) {
  if (geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  const QByteArray before = "[S]\nK=old\n";
  put(path(), before);
  QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  EXPECT_FALSE(PrivateProfile::writeString(path(), "S", "K", "new"));
  QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(get(path()), before);
  EXPECT_EQ(PrivateProfile::readString(path(), "S", "K"), "old");
}

} // namespace
