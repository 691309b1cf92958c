// The server-host file browser against a host kept in memory: what it asks
// the server, what the tree shows, and what it hands back.

#include "b4F_DMO.h"
#include "fBr4Fold.h"
#include "mainMod.h"
#include "ui_keys.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using mainMod::ResultArray;

tds::Column column(const char *name, tds::SqlType type) {
  tds::Column c;
  c.name = QLatin1String(name);
  c.type = type;
  return c;
}

SQLDMO::QueryResultsPtr results(const QList<tds::Column> &columns, const QList<tds::Row> &rows) {
  tds::ResultSet set;
  set.columns = columns;
  set.rows = rows;
  return std::make_shared<SQLDMO::QueryResults>(QList<tds::ResultSet>{set});
}

// A Windows-like host: folders keyed by their upper-cased path ending in "\".
class FakeHost : public fBr4Fold::HostReader {
public:
  struct Entry {
    QString name;
    bool file;
  };
  bool available = true;
  bool mediaFails = false;
  QList<QPair<QString, int>> media{{"D:\\", 2}, {"C:\\", 2}, {"A:\\", 1}};
  QMap<QString, QList<Entry>> folders;
  QStringList calls;

  static QString norm(QString path) {
    path = path.toUpper();
    if (!path.endsWith('\\'))
      path += '\\';
    return path;
  }
  void add(const QString &folder, const QString &name, bool file) {
    folders[norm(folder)].append({name, file});
    if (!file)
      folders[norm(folder + (folder.endsWith('\\') ? "" : "\\") + name)];
  }

  bool Available() const override { return available; }
  QString NetName() override { return "HOSTBOX"; }
  SQLDMO::QueryResultsPtr EnumAvailableMedia(int) override {
    if (mediaFails)
      throw SQLDMO::Error(-2147199980, "The media cannot be listed");
    QList<tds::Row> rows;
    for (const auto &m : media)
      rows.append({m.first, 0, 0, m.second});
    return results({column("name", tds::SqlType::NVarChar), column("low free", tds::SqlType::Int),
                    column("high free", tds::SqlType::Int), column("media type", tds::SqlType::Int)},
                   rows);
  }
  SQLDMO::QueryResultsPtr EnumDirectories(const QString &path) override {
    calls << "DIRS " + path;
    const QString key = norm(path);
    if (!folders.contains(key))
      throw SQLDMO::Error(-2147217900, "The folder was not found");
    QList<tds::Row> rows;
    for (const Entry &e : folders[key])
      if (!e.file)
        rows.append({e.name});
    return results({column("subdirectory", tds::SqlType::NVarChar)}, rows);
  }
  // The text between N' and the closing quote, with doubled quotes undone.
  static QString literal(const QString &sql) {
    const int start = sql.indexOf("N'") + 2;
    const int end = sql.lastIndexOf('\'');
    return sql.mid(start, end - start).replace("''", "'");
  }
  SQLDMO::QueryResultsPtr ExecuteWithResults(const tds::Sql &statement) override {
    const QString sql = statement.text();
    calls << sql;
    const QString path = literal(sql);
    if (sql.startsWith("EXECUTE dbo.xp_dirtree")) {
      const QString key = norm(path);
      if (!folders.contains(key))
        throw SQLDMO::Error(-2147217900, "The folder was not found");
      QList<tds::Row> rows;
      for (const Entry &e : folders[key])
        rows.append({e.name, 1, e.file ? 1 : 0});
      return results({column("subdirectory", tds::SqlType::NVarChar), column("depth", tds::SqlType::Int),
                      column("file", tds::SqlType::Int)},
                     rows);
    }
    if (sql.startsWith("EXECUTE xp_fileexist")) {
      const bool isDir = folders.contains(norm(path));
      bool isFile = false;
      const int slash = path.lastIndexOf('\\');
      const QString parent = norm(path.left(slash + 1));
      for (const Entry &e : folders.value(parent))
        if (e.file && e.name.compare(path.mid(slash + 1), Qt::CaseInsensitive) == 0)
          isFile = true;
      return results({column("File Exists", tds::SqlType::Int), column("File is a Directory", tds::SqlType::Int),
                      column("Parent Directory Exists", tds::SqlType::Int)},
                     {{isFile ? 1 : 0, isDir ? 1 : 0, folders.contains(parent) ? 1 : 0}});
    }
    throw SQLDMO::Error(2812, "Could not find stored procedure");
  }
};

class BrowserTest : public ::testing::Test {
protected:
  void SetUp() override {
    host = std::make_shared<FakeHost>();
    host->folders["C:\\"];
    host->folders["D:\\"];
    host->add("C:\\", "Program Files", false);
    host->add("C:\\", "MSSQL7", false);
    host->add("C:\\", "boot.ini", true);
    host->add("C:\\MSSQL7", "DATA", false);
    host->add("C:\\MSSQL7", "BACKUP", false);
    host->add("C:\\MSSQL7\\DATA", "master.mdf", true);
    host->add("C:\\MSSQL7\\DATA", "mastlog.ldf", true);
    host->add("C:\\MSSQL7\\BACKUP", "full.bak", true);
    host->add("C:\\MSSQL7\\BACKUP", "diff.BCK", true);
    host->add("C:\\MSSQL7\\BACKUP", "notes.txt", true);
    host->add("C:\\", "O'Brien", false);
    host->add("C:\\O'Brien", "it's.mdf", true);
  }
  static QStringList childTexts(QTreeWidgetItem *node) {
    QStringList out;
    for (int i = 0; node && i < node->childCount(); ++i)
      out << node->child(i)->text(0);
    return out;
  }
  static QStringList topTexts(fBr4Fold &b) {
    QStringList out;
    auto *tree = b.findChild<QTreeWidget *>("tView");
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      out << tree->topLevelItem(i)->text(0);
    return out;
  }
  // Selects the node as the user's click does.
  static void click(fBr4Fold &b, const QString &key) {
    QTreeWidgetItem *node = b.FindNode(key);
    ASSERT_NE(node, nullptr) << key.toStdString();
    b.findChild<QTreeWidget *>("tView")->setCurrentItem(node);
  }
  // Runs Ok and returns the message it shows (empty: none), answering it.
  static QString ok(fBr4Fold &b, QMessageBox::StandardButton answer = QMessageBox::Ok) {
    b.show();
    gui::ModalAnswer box(gui::pressing(answer), &b);
    b.cmdOk_Click();
    return box.answered() ? box.title() + ": " + box.text() : QString();
  }
  std::shared_ptr<FakeHost> host;
};

TEST_F(BrowserTest, InitReportsAMissingHostOrAFailedMediaList) {
  host->available = false;
  fBr4Fold b(nullptr, host);
  b.Init(0, "Folder");
  qint32 code = 0;
  QString text;
  ASSERT_TRUE(b.ErrLoadingInit());
  b.GetError(code, text);
  EXPECT_EQ(code, qint32(0x80040201));
  EXPECT_EQ(text, "SQL Server Host not available");

  host->available = true;
  host->mediaFails = true;
  fBr4Fold c(nullptr, host);
  c.Init(1, "File");
  ASSERT_TRUE(c.ErrLoadingInit());
  c.GetError(code, text);
  EXPECT_EQ(code, -2147199980);
  EXPECT_EQ(text, "The media cannot be listed");
}

TEST_F(BrowserTest, FolderModeListsDrivesAndTheirFirstFolders) {
  fBr4Fold b(nullptr, host);
  b.Init(0, "Pick a folder");
  ASSERT_FALSE(b.ErrLoadingInit());
  EXPECT_EQ(topTexts(b), (QStringList{"C:\\", "D:\\"})); // sorted; the floppy has no node
  QTreeWidgetItem *c = b.FindNode("c:\\");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(fBr4Fold::NodeTag(c), "+");
  EXPECT_EQ(fBr4Fold::NodeImage(c), "fOpen");
  EXPECT_EQ(childTexts(c), (QStringList{"MSSQL7", "O'Brien", "Program Files"})); // folders only
  QTreeWidgetItem *sql = b.FindNode("C:\\MSSQL7\\");
  ASSERT_NE(sql, nullptr);
  EXPECT_EQ(fBr4Fold::NodeTag(sql), "-");
  EXPECT_EQ(fBr4Fold::NodeImage(sql), "fClose");
  EXPECT_TRUE(host->calls.contains("DIRS C:")); // a drive is read without its final "\"
  EXPECT_TRUE(b.findChild<QLineEdit *>("txtFileName")->isHidden());
  EXPECT_EQ(b.findChild<QLabel *>("lblSelected")->text(), "Selected path:");
  EXPECT_EQ(b.findChild<QTreeWidget *>("tView")->toolTip(), "File system of SQL Server's 'Host # HOSTBOX #");

  click(b, "C:\\MSSQL7\\");
  EXPECT_EQ(fBr4Fold::NodeTag(sql), "+");
  EXPECT_EQ(fBr4Fold::NodeImage(sql), "fOpen");
  EXPECT_EQ(childTexts(sql), (QStringList{"BACKUP", "DATA"}));
  EXPECT_EQ(b.FullPath(), "C:\\MSSQL7\\");
  EXPECT_EQ(b.FolderPath(), "C:\\MSSQL7");
  EXPECT_EQ(ok(b), "");
  EXPECT_FALSE(b.Cancelled());
}

TEST_F(BrowserTest, AQuoteInAFolderNameIsDoubledInTheStatement) {
  fBr4Fold b(nullptr, host);
  b.Init(1, "Pick a file");
  click(b, "C:\\O'BRIEN\\");
  EXPECT_TRUE(host->calls.contains("EXECUTE dbo.xp_dirtree N'C:\\O''BRIEN\\',1,1"));
  EXPECT_EQ(childTexts(b.FindNode("C:\\O'BRIEN\\")), QStringList{"it's.mdf"});
  click(b, "C:\\O'BRIEN\\IT'S.MDF");
  EXPECT_EQ(b.FileName(), "it's.mdf");
  EXPECT_EQ(b.FullPath(), "C:\\O'BRIEN\\it's.mdf");
  EXPECT_EQ(ok(b), "");
  EXPECT_TRUE(host->calls.contains("EXECUTE xp_fileexist N'C:\\O''BRIEN\\it''s.mdf'"));
  EXPECT_FALSE(b.Cancelled());
}

TEST_F(BrowserTest, FileTypesFilterTheListing) {
  fBr4Fold b(nullptr, host);
  b.Init(2, "Backup", "C:\\MSSQL7\\BACKUP", "",
         {{"*.Bak", "Back File (*.Bak)"}, {"*.Bck", "Back File (*.Bck)"}, {"*.*", "All Files (*.*)"}});
  auto *types = b.findChild<QComboBox *>("cboFileType");
  ASSERT_FALSE(types->isHidden());
  EXPECT_EQ(types->count(), 3);
  EXPECT_EQ(types->currentText(), "Back File (*.Bak)");
  QTreeWidgetItem *backup = b.FindNode("C:\\MSSQL7\\BACKUP\\");
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(b.findChild<QTreeWidget *>("tView")->currentItem(), backup);
  EXPECT_EQ(childTexts(backup), QStringList{"full.bak"});
  b.cboFileType_Click(2);
  EXPECT_EQ(childTexts(b.FindNode("C:\\MSSQL7\\BACKUP\\")), (QStringList{"diff.BCK", "full.bak", "notes.txt"}));
  b.cboFileType_Click(1);
  EXPECT_EQ(childTexts(b.FindNode("C:\\MSSQL7\\BACKUP\\")), QStringList{"diff.BCK"});
  // A click on a file reloads its folder and keeps the file selected.
  click(b, "C:\\MSSQL7\\BACKUP\\DIFF.BCK");
  EXPECT_EQ(b.FileName(), "diff.BCK");
  EXPECT_EQ(b.FullPath(), "C:\\MSSQL7\\BACKUP\\diff.BCK");
  EXPECT_EQ(fBr4Fold::NodeKey(b.findChild<QTreeWidget *>("tView")->currentItem()), "C:\\MSSQL7\\BACKUP\\DIFF.BCK");
}

TEST_F(BrowserTest, ChooseFileRowsTellsFilesFromFolders) {
  ResultArray dirtree(3, 5);
  const QList<QList<QVariant>> rows{
      {"DATA", 1, 0}, {"a.mdf", 1, 1}, {"README", 1, 1}, {"old.dir", 1, 0}, {"noext", 1, 0}};
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 3; ++c)
      dirtree.set(c, r, rows[r][c]);
  ResultArray folders(1, 2);
  folders.set(0, 0, "data");
  folders.set(0, 1, "OLD.DIR");
  auto names = [](const ResultArray &a) {
    QStringList out;
    for (int r = 0; a.isArray() && r < a.rows(); ++r)
      out << a.at(0, r).toString();
    return out;
  };
  EXPECT_EQ(names(fBr4Fold::ChooseFileRows(dirtree, folders, "")), (QStringList{"a.mdf", "README"}));
  EXPECT_EQ(names(fBr4Fold::ChooseFileRows(dirtree, folders, "*.MdF")), QStringList{"a.mdf"});
  // Without a folder list every row is a file.
  EXPECT_EQ(names(fBr4Fold::ChooseFileRows(dirtree, ResultArray(), "")).size(), 5);
  EXPECT_FALSE(fBr4Fold::ChooseFileRows(dirtree, folders, "*.xyz").isArray());
}

TEST_F(BrowserTest, OkChecksTheChoiceOnTheHost) {
  struct Case {
    bool mustExist;
    bool prompt;
    const char *folder;
    const char *name;
    QMessageBox::StandardButton answer;
    const char *message; // "" = closes
    bool cancelled;
  } cases[] = {
      {true, false, "C:\\MSSQL7\\DATA\\", "", QMessageBox::Ok, "Error: No file selected", true},
      {true, false, "C:\\MSSQL7\\DATA\\", "master.mdf", QMessageBox::Ok, "", false},
      {false, true, "C:\\MSSQL7\\DATA\\", "new.mdf", QMessageBox::Ok, "", false},
      {false, true, "C:\\MSSQL7\\DATA\\", "master.mdf", QMessageBox::Cancel,
       "septima: The specified file already exists. Continue?", true},
      {false, true, "C:\\MSSQL7\\DATA\\", "master.mdf", QMessageBox::Ok,
       "septima: The specified file already exists. Continue?", false},
      {false, false, "C:\\MSSQL7\\BACKUP\\", "x.bak", QMessageBox::Ok, "Error: Directory must exists", true},
  };
  for (const Case &c : cases) {
    SetUp();
    fBr4Fold b(nullptr, host);
    b.setFileMustExist(c.mustExist);
    b.setPrompt4Overwrite(c.prompt);
    b.Init(1, "File");
    auto *name = b.findChild<QLineEdit *>("txtFileName");
    EXPECT_EQ(name->isReadOnly(), c.mustExist);
    click(b, "C:\\MSSQL7\\");
    click(b, c.folder);
    if (QString(c.name).size()) {
      if (c.mustExist)
        click(b, QString(c.folder) + QString(c.name).toUpper());
      else
        name->setText(c.name);
    }
    EXPECT_EQ(b.FullPath(), QString(c.folder) + c.name);
    // The folder went away on the host meanwhile.
    if (QString(c.folder).contains("BACKUP"))
      host->folders.remove("C:\\MSSQL7\\BACKUP\\");
    EXPECT_EQ(ok(b, c.answer), c.message) << c.name;
    EXPECT_EQ(b.Cancelled(), c.cancelled) << c.name;
    if (!c.cancelled)
      EXPECT_EQ(b.FolderPath(), "C:\\MSSQL7\\DATA");
  }
}

TEST_F(BrowserTest, InitialPathOpensAndSelectsIt) {
  fBr4Fold b(nullptr, host);
  b.Init(1, "File", "c:\\mssql7\\data\\MASTER.mdf");
  QTreeWidgetItem *current = b.findChild<QTreeWidget *>("tView")->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(fBr4Fold::NodeKey(current), "C:\\MSSQL7\\DATA\\MASTER.MDF");
  EXPECT_EQ(fBr4Fold::NodeTag(b.FindNode("C:\\MSSQL7\\DATA\\")), "+");
  EXPECT_EQ(b.FullPath(), "C:\\MSSQL7\\DATA\\");

  fBr4Fold missing(nullptr, host);
  missing.Init(0, "Folder", "C:\\NOWHERE\\DEEP");
  EXPECT_FALSE(missing.ErrLoadingInit());
  // The walk stops at the first folder that is not there.
  EXPECT_EQ(fBr4Fold::NodeKey(missing.findChild<QTreeWidget *>("tView")->currentItem()), "C:\\");
  EXPECT_EQ(missing.FullPath(), "C:\\");
}

TEST_F(BrowserTest, KeyFilterOfTheFileNameBox) {
  fBr4Fold b(nullptr, host);
  b.Init(1, "File");
  click(b, "C:\\MSSQL7\\");
  auto *name = b.findChild<QLineEdit *>("txtFileName");
  uikeys::type(name, "a\\b");
  uikeys::key(name, Qt::Key_Return);
  uikeys::key(name, Qt::Key_Escape);
  EXPECT_EQ(name->text(), "ab");
  EXPECT_EQ(b.FullPath(), "C:\\MSSQL7\\ab");
  EXPECT_FALSE(b.isVisible());
}

TEST_F(BrowserTest, SortRowsKeepsRowsTogetherAndAppendRowGrows) {
  ResultArray a(2, 4);
  const char *names[] = {"D:\\", "c:\\", "A:\\", "C:\\"};
  for (int r = 0; r < 4; ++r) {
    a.set(0, r, names[r]);
    a.set(1, r, r);
  }
  b4F_DMO::SortRowsByColumn(a, 0);
  QStringList got;
  for (int r = 0; r < 4; ++r)
    got << a.at(0, r).toString() + "/" + a.at(1, r).toString();
  EXPECT_EQ(got, (QStringList{"A:\\/2", "c:\\/1", "C:\\/3", "D:\\/0"}));

  ResultArray t = b4F_DMO::AppendRow({"x", 1}, ResultArray());
  ASSERT_TRUE(t.isArray());
  EXPECT_EQ(t.rows(), 1);
  t = b4F_DMO::AppendRow({"y", 2}, t);
  EXPECT_EQ(t.rows(), 2);
  EXPECT_EQ(t.at(0, 1).toString(), "y");
  EXPECT_EQ(t.at(1, 0).toInt(), 1);
}

} // namespace
