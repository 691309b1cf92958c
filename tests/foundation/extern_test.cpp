// External tools: the editor, and how a stored tool becomes a program with
// its arguments. Server names, logins and database names are outside input:
// each must stay exactly one argument and never reach a shell.

#include "INIbas.h"
#include "fExtern.h"
#include "mainMod.h"
#include "ui_keys.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kSection = QStringLiteral("EXTERNAL");
const QString kSep = QStringLiteral("\u00A7");
const QString kHostileDb = QStringLiteral("x\"; rm -rf ~; \"");

fExtern::Placeholders connectedTo(const QString &server, const QString &login, const QString &db) {
  fExtern::Placeholders p;
  p.connected = true;
  p.server = server;
  p.login = login;
  p.databaseSelected = !db.isNull();
  p.database = db;
  return p;
}

} // namespace

TEST(ExternalTools, PlaceholdersAreReplacedInsideSingleArguments) {
  struct Case {
    const char *name;
    QString templ;
    fExtern::Placeholders values;
    QStringList expected;
  } cases[] = {
      {"hostile database", QStringLiteral("-d [DBN] -S [SRV]"), connectedTo("srv", "sa", kHostileDb),
       {"-d", kHostileDb, "-S", "srv"}},
      {"blanks and quotes in every value", QStringLiteral("--server=[srv] --user=[userid] [dbn]"),
       connectedTo("my server", "o'brien \"x\"", "Sales 2000"),
       {"--server=my server", "--user=o'brien \"x\"", "Sales 2000"}},
      {"shell characters", QStringLiteral("[DBN]"), connectedTo("s", "u", "$(touch pwned);`id`|>x&"),
       {"$(touch pwned);`id`|>x&"}},
      {"no database selected keeps the placeholder", QStringLiteral("-d [DBN]"), connectedTo("s", "u", QString()),
       {"-d", "[DBN]"}},
      {"empty database name keeps the placeholder", QStringLiteral("[DBN]"), connectedTo("s", "u", QStringLiteral("")),
       {"[DBN]"}},
      {"a value is not expanded again", QStringLiteral("[SRV]"), connectedTo("[DBN][UserID]", "u", "db"),
       {"[DBN][UserID]"}},
      {"quoted template argument stays one", QStringLiteral("\"-S [SRV] -d [DBN]\" tail"),
       connectedTo("a b", "u", "c d"), {"-S a b -d c d", "tail"}},
      {"not connected: unchanged", QStringLiteral("-S [SRV]"), fExtern::Placeholders{}, {"-S", "[SRV]"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fExtern::ExpandArguments(c.templ, c.values), c.expected) << c.name;
}

TEST(ExternalTools, StoredValueMustHoldExactlyOneSeparator) {
  struct Case {
    QString value;
    bool ok;
    QString program, arguments;
  } cases[] = {
      {"/usr/bin/tool" + kSep + "-a", true, "/usr/bin/tool", "-a"},
      {"/opt/my tools/run " + kSep, true, "/opt/my tools/run", ""},
      {"/usr/bin/tool -a", false, {}, {}},
      {"/usr/bin/tool" + kSep + "-a" + kSep + "-b", false, {}, {}},
      {kSep + "-a", false, {}, {}},
  };
  for (const Case &c : cases) {
    QString program, arguments;
    EXPECT_EQ(fExtern::SplitToolValue(c.value, &program, &arguments), c.ok) << c.value.toStdString();
    if (c.ok) {
      EXPECT_EQ(program, c.program);
      EXPECT_EQ(arguments, c.arguments);
    }
  }
}

TEST(ExternalTools, ProgramGetsEachArgumentIntactAndNoShellRuns) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.filePath(QStringLiteral("args.txt"));
  const QString script = dir.filePath(QStringLiteral("tool with blank.sh"));
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes one argument per line; written to a temporary name first so the
    // test reads a complete file.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }
  const QString canary = dir.filePath(QStringLiteral("pwned"));
  const QString db = QStringLiteral("x\"; touch '%1'; \"$(touch '%1')").arg(canary);
  const QStringList args =
      fExtern::ExpandArguments(QStringLiteral("-d [DBN] -S [SRV]"), connectedTo("srv;ls", "sa", db));
  QString error;
  ASSERT_TRUE(fExtern::StartTool(script, args, &error)) << error.toStdString();
  gui::waitFor([&] { return QFileInfo::exists(out); });
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines, (QStringList{"-d", db, "-S", "srv;ls"}));
  EXPECT_FALSE(QFileInfo::exists(canary));
}

TEST(ExternalTools, MissingProgramReportsAnError) {
  QString error;
  EXPECT_FALSE(fExtern::StartTool(QStringLiteral("/nonexistent/septima-tool"), {QStringLiteral("a")}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(fExtern::CommandLineText(QStringLiteral("/opt/a b/t"), {QStringLiteral("x y"), QStringLiteral("z")}),
            QStringLiteral("\"/opt/a b/t\" \"x y\" z"));
}

class ToolEditor : public ::testing::Test {
protected:
  void SetUp() override { QFile::remove(INIbas::SettingsFilePath()); }
  static QString value(const QString &name) {
    return INIbas::ReadIniValue(kSection, name, INIbas::SettingsFilePath());
  }
  template <typename T> static T *child(fExtern &d, const char *name) {
    return d.findChild<T *>(QString::fromLatin1(name));
  }
};

TEST_F(ToolEditor, EmptySectionGivesEmptyDisabledEditor) {
  fExtern d;
  EXPECT_EQ(child<QListWidget>(d, "lstTools")->count(), 0);
  EXPECT_FALSE(child<QPushButton>(d, "cmdSave")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(d, "cmdDelete")->isEnabled());
  EXPECT_FALSE(child<QGroupBox>(d, "fraTool")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(d, "cmdNew")->isEnabled());
}

TEST_F(ToolEditor, NewRenameReplaceAndDelete) {
  INIbas::WriteIniValue(kSection, QStringLiteral("First"), "/bin/a" + kSep + "-x", INIbas::SettingsFilePath());
  INIbas::WriteIniValue(kSection, QStringLiteral("Second"), "/bin/b" + kSep, INIbas::SettingsFilePath());
  fExtern d;
  auto *list = child<QListWidget>(d, "lstTools");
  auto *name = child<QLineEdit>(d, "txtName");
  auto *command = child<QLineEdit>(d, "txtCommand");
  auto *params = child<QLineEdit>(d, "txtParams");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(name->text(), QStringLiteral("First"));
  EXPECT_EQ(command->text(), QStringLiteral("/bin/a"));
  EXPECT_EQ(params->text(), QStringLiteral("-x"));

  // A tool without a command is not saved.
  child<QPushButton>(d, "cmdNew")->click();
  EXPECT_EQ(d.State(), fExtern::New);
  name->setText(QStringLiteral("Third"));
  child<QPushButton>(d, "cmdSave")->click();
  EXPECT_EQ(list->count(), 2);
  EXPECT_TRUE(value(QStringLiteral("Third")).isEmpty());
  command->setText(QStringLiteral("  /usr/bin/third  "));
  child<QPushButton>(d, "cmdSave")->click();
  EXPECT_EQ(value(QStringLiteral("Third")), "/usr/bin/third" + kSep); // empty parameters end with the separator
  EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Third"));
  EXPECT_EQ(d.State(), fExtern::None);

  // Saving the shown tool under a new name moves it to the end.
  list->setCurrentRow(0);
  name->setText(QStringLiteral("Renamed"));
  child<QPushButton>(d, "cmdSave")->click();
  EXPECT_TRUE(value(QStringLiteral("First")).isEmpty());
  EXPECT_EQ(INIbas::ListSectionKeys(kSection), "Second" + kSep + "Third" + kSep + "Renamed" + kSep);
  EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Renamed"));

  // Saving under another tool's name (any case) replaces that entry.
  name->setText(QStringLiteral("SECOND"));
  command->setText(QStringLiteral("/bin/z"));
  child<QPushButton>(d, "cmdSave")->click();
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(value(QStringLiteral("Second")), "/bin/z" + kSep + "-x");

  // Delete asks first.
  list->setCurrentRow(d.FindTool(QStringLiteral("third")));
  gui::ModalAnswer ask(gui::pressing(QMessageBox::Ok), &d);
  child<QPushButton>(d, "cmdDelete")->click();
  EXPECT_TRUE(ask.answered());
  EXPECT_TRUE(value(QStringLiteral("Third")).isEmpty());
  EXPECT_EQ(list->count(), 1);
}

TEST_F(ToolEditor, NewIsDisabledFromFifteenTools) {
  for (int i = 0; i < fExtern::MaxTools; ++i)
    INIbas::WriteIniValue(kSection, QStringLiteral("T%1").arg(i), "/bin/t" + kSep, INIbas::SettingsFilePath());
  fExtern d;
  EXPECT_FALSE(child<QPushButton>(d, "cmdNew")->isEnabled());
  EXPECT_EQ(child<QLineEdit>(d, "txtName")->maxLength(), 20);
}

TEST(ExternalTools, BrowseOffersTheProgramsFirst) {
  // Programs here are the files one may run, whatever their names.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto make = [&](const char *name, QFileDevice::Permissions permissions) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(permissions));
  };
  make("tool", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  make("setup.exe", QFile::ReadOwner | QFile::WriteOwner);
  make("notes.txt", QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bin")));

  fExtern editor;
  editor.show();
  QStringList filters, programs, everything;
  uikeys::onNextModal([&](QWidget *w) {
    auto *dialog = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    dialog->setDirectory(dir.path());
    QAbstractProxyModel *proxy = dialog->proxyModel();
    ASSERT_NE(proxy, nullptr);
    auto *files = qobject_cast<QFileSystemModel *>(proxy->sourceModel());
    ASSERT_NE(files, nullptr);
    const auto shown = [&] {
      const QModelIndex folder = proxy->mapFromSource(files->index(dir.path()));
      QStringList out;
      for (int r = 0; r < proxy->rowCount(folder); ++r)
        out << proxy->index(r, 0, folder).data().toString();
      out.sort();
      return out;
    };
    gui::waitFor([&] { return shown().size() >= 2; }, 5000);
    programs = shown();
    // The user picks every file in the type list.
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setFocus();
    uikeys::key(types, Qt::Key_Down);
    gui::waitFor([&] { return shown().size() >= 4; }, 5000);
    everything = shown();
    dialog->selectFile(dir.filePath(QStringLiteral("tool")));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  editor.BrowseProgram();
  ASSERT_EQ(filters.size(), 2);
  EXPECT_EQ(filters.first(), QStringLiteral("Program files (*)"));
  EXPECT_EQ(filters.last(), QStringLiteral("All Files (*)"));
  EXPECT_EQ(programs, (QStringList{"bin", "tool"}));
  EXPECT_EQ(everything, (QStringList{"bin", "notes.txt", "setup.exe", "tool"}));
  EXPECT_EQ(editor.findChild<QLineEdit *>(QStringLiteral("txtCommand"))->text(), dir.filePath(QStringLiteral("tool")));
}
