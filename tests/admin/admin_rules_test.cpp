// The rules of the administration windows that need no server: the database
// files window's name proposals and cell editor, the statements the library
// builds for files, the test connection's text and the reattach script's name.

#include "DmoAdmin.h"
#include "fAdvance.h"
#include "fDet_MSG.h"
#include "fGenOpt.h"
#include "CellEditor.h"
#include "INIbas.h"
#include "fNewDB.h"

#include "AdoConnectionString.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DatabaseFileRules, LocationProposals) {
  const struct {
    const char *name;
    bool log, first;
    const char *expected;
  } cases[] = {
      {"Sales_D", false, true, "C:\\D\\Sales.MDF"},
      {"Sales_D2", false, false, "C:\\D\\Sales2.NDF"},
      {"Sales_L", true, false, "C:\\D\\Sales.LDF"},
      {"sales_d_l", false, false, "C:\\D\\sales.NDF"}, // every "_D" and "_L", any case
      {"  Extra  ", true, false, "C:\\D\\Extra.LDF"},
      {"Data", false, false, "C:\\D\\Data.NDF"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fNewDB::ProposeLocation("C:\\D\\", c.name, c.log, c.first), c.expected) << c.name;
}

TEST(DatabaseFileRules, WhichCellsTheEditorOpens) {
  DatabaseFileRow loaded, added;
  added.IsNew = true;
  using F = fNewDB;
  const struct {
    int grid, column;
    const DatabaseFileRow *row;
    bool existing, first, editable;
  } cases[] = {
      // new database: everything but the removal mark and the primary file's filegroup
      {F::DataGrid, F::DName, &loaded, false, true, true},
      {F::DataGrid, F::DLocation, &loaded, false, true, true},
      {F::DataGrid, F::DGroup, &loaded, false, true, false},
      {F::DataGrid, F::DGroup, &loaded, false, false, true},
      {F::DataGrid, F::DMark, &loaded, false, false, false},
      {F::LogGrid, F::LName, &loaded, false, true, true},
      // existing database: only the size of a loaded file
      {F::DataGrid, F::DName, &loaded, true, false, false},
      {F::DataGrid, F::DLocation, &loaded, true, false, false},
      {F::DataGrid, F::DSize, &loaded, true, false, true},
      {F::LogGrid, F::LSize, &loaded, true, false, true},
      {F::LogGrid, F::LLocation, &loaded, true, false, false},
      // an added row: every column
      {F::DataGrid, F::DName, &added, true, false, true},
      {F::DataGrid, F::DGroup, &added, true, false, true},
      {F::LogGrid, F::LLocation, &added, true, false, true},
      // never the marker column
      {F::DataGrid, 0, &added, false, false, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fNewDB::CellEditable(c.grid, c.column, *c.row, c.existing, c.first), c.editable)
        << c.grid << "/" << c.column << " existing " << c.existing << " new " << c.row->IsNew;
}

TEST(DatabaseFileRules, CharactersAndLengthsOfTheCellEditor) {
  using F = fNewDB;
  const struct {
    int grid, column;
    QChar ch;
    bool accepted;
  } cases[] = {
      {F::DataGrid, F::DName, u'a', true},      {F::DataGrid, F::DName, u' ', false},
      {F::DataGrid, F::DName, u'<', false},     {F::DataGrid, F::DName, u'@', false},
      {F::DataGrid, F::DName, u'[', false},     {F::DataGrid, F::DName, u']', false},
      {F::DataGrid, F::DName, u'|', false},     {F::DataGrid, F::DName, u'\\', false},
      {F::DataGrid, F::DLocation, u'\\', true}, {F::LogGrid, F::LLocation, u'\\', true},
      {F::LogGrid, F::LName, u'\\', false},     {F::DataGrid, F::DSize, u'7', true},
      {F::DataGrid, F::DSize, u'x', false},     {F::LogGrid, F::LSize, u'-', false},
      {F::DataGrid, F::DGroup, u'_', true},     {F::DataGrid, F::DLocation, u' ', false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fNewDB::EditorAcceptsChar(c.grid, c.column, c.ch), c.accepted)
        << c.grid << "/" << c.column << " '" << QString(c.ch).toStdString() << "'";
  EXPECT_EQ(fNewDB::EditorMaxLength(F::DataGrid, F::DName), 128);
  EXPECT_EQ(fNewDB::EditorMaxLength(F::DataGrid, F::DLocation), 260);
  EXPECT_EQ(fNewDB::EditorMaxLength(F::DataGrid, F::DSize), 5);
  EXPECT_EQ(fNewDB::EditorMaxLength(F::DataGrid, F::DGroup), 25);
  EXPECT_EQ(fNewDB::EditorMaxLength(F::LogGrid, F::LLocation), 260);
}

TEST(DatabaseFileRules, TheWindowWithoutAServer) {
  fNewDB w;
  w.show();
  // typing the name fills the first data and log rows; clearing it empties them
  w.NameBox()->setText("Sales");
  EXPECT_EQ(w.Rows(0)[0].LogicalName, "Sales_D");
  EXPECT_EQ(w.Rows(1)[0].LogicalName, "Sales_L");
  EXPECT_TRUE(w.Rows(1)[0].PhysicalName.endsWith("Sales.LDF"));
  w.NameBox()->setText("  ");
  EXPECT_TRUE(w.Rows(0)[0].LogicalName.isEmpty());
  EXPECT_TRUE(w.Rows(1)[0].PhysicalName.isEmpty());
  // "New" waits for the last added row's name and location
  w.NameBox()->setText("Sales");
  w.AddNewFile();
  ASSERT_EQ(w.Rows(0).size(), 2);
  w.AddNewFile();
  EXPECT_EQ(w.Rows(0).size(), 2);
  EXPECT_EQ(w.Rows(0)[1].FileGroup, "PRIMARY");
  EXPECT_EQ(w.Rows(0)[1].SizeMB, 1);
  // typing a name on the added row proposes its location; committing keeps it
  w.Grid(0)->setCurrentCell(1, fNewDB::DName);
  w.StartCellEdit(0, 'S');
  ASSERT_TRUE(w.CellBox()->isVisible());
  w.CellBox()->setText("Sales_D2");
  emit w.CellBox()->textEdited("Sales_D2");
  w.CommitCellEdit();
  EXPECT_EQ(w.Rows(0)[1].LogicalName, "Sales_D2");
  EXPECT_EQ(w.Rows(0)[1].PhysicalName, w.DataFolder() + "Sales2.NDF");
  // a size of 0 is refused and the old value stays
  w.Grid(0)->setCurrentCell(1, fNewDB::DSize);
  w.StartCellEdit(0, 0);
  w.CellBox()->setText("0");
  w.CommitCellEdit();
  EXPECT_EQ(w.Rows(0)[1].SizeMB, 1);
  // the primary file's filegroup cell does not open
  w.Grid(0)->setCurrentCell(0, fNewDB::DGroup);
  w.StartCellEdit(0, 0);
  EXPECT_FALSE(w.CellBox()->isVisible());
  // the added row goes again
  w.Grid(0)->setCurrentCell(1, fNewDB::DName);
  w.RemoveAddedFile();
  EXPECT_EQ(w.Rows(0).size(), 1);
}

TEST(AdminLibrary, FileStatements) {
  SQLDMO::FileSpec primary{"Sales_D", "C:\\D\\Sales.MDF", "PRIMARY", 2, 10, 1, -1};
  SQLDMO::FileSpec history{"H]1", "C:\\D\\O'Brien.NDF", "His]tory", 3, 5, 0, 40};
  SQLDMO::FileSpec fixed{"F1", "C:\\D\\F1.NDF", "PRIMARY", 1, 0, 0, -1};
  SQLDMO::FileSpec log{"Sales_L", "C:\\D\\Sales.LDF", QString(), 1, 10, 1, -1};
  EXPECT_EQ(SQLDMO::CreateDatabaseSql("Sa]les", {primary, history, fixed}, {log}).text(),
            "CREATE DATABASE [Sa]]les] ON PRIMARY (NAME = N'Sales_D', FILENAME = N'C:\\D\\Sales.MDF', SIZE = 2MB, "
            "MAXSIZE = UNLIMITED, FILEGROWTH = 10%), (NAME = N'F1', FILENAME = N'C:\\D\\F1.NDF', SIZE = 1MB, "
            "FILEGROWTH = 0), FILEGROUP [His]]tory] (NAME = N'H]1', FILENAME = N'C:\\D\\O''Brien.NDF', SIZE = 3MB, "
            "MAXSIZE = 40MB, FILEGROWTH = 5MB) LOG ON (NAME = N'Sales_L', FILENAME = N'C:\\D\\Sales.LDF', SIZE = 1MB, "
            "MAXSIZE = UNLIMITED, FILEGROWTH = 10%)");
}

TEST(AdminLibrary, ModifyFileNamesOnlyWhatChanged) {
  // a file of 2 MB (256 pages), growing 10 percent, unlimited
  QVariantMap row{{"Name", "Sales_D"}, {"PhysicalName", "x"}, {"Pages", 256}, {"Growth", 10}, {"Status", 0x100002}, {"MaxPages", -1}};
  const SQLDMO::DBFile file(nullptr, row);
  SQLDMO::FileSpec same{"Sales_D", "x", "PRIMARY", 2, 10, 1, -1};
  EXPECT_TRUE(SQLDMO::ModifyFileSql("Db", file, same).isEmpty());
  const struct {
    const char *what;
    SQLDMO::FileSpec wanted;
    const char *sql;
  } cases[] = {
      {"size", {"Sales_D", "x", "", 5, 10, 1, -1}, "ALTER DATABASE [Db] MODIFY FILE (NAME = N'Sales_D', SIZE = 5MB)"},
      {"growth in MB", {"Sales_D", "x", "", 2, 4, 0, -1},
       "ALTER DATABASE [Db] MODIFY FILE (NAME = N'Sales_D', FILEGROWTH = 4MB)"},
      {"no growth", {"Sales_D", "x", "", 2, 0, 0, -1}, "ALTER DATABASE [Db] MODIFY FILE (NAME = N'Sales_D', FILEGROWTH = 0)"},
      {"maximum", {"Sales_D", "x", "", 2, 10, 1, 50}, "ALTER DATABASE [Db] MODIFY FILE (NAME = N'Sales_D', MAXSIZE = 50MB)"},
      {"same place, other capitals", {"Sales_D", "X", "", 2, 10, 1, -1}, ""},
      {"new place", {"Sales_D", "C:\\D\\O'Brien.mdf", "", 2, 10, 1, -1},
       "ALTER DATABASE [Db] MODIFY FILE (NAME = N'Sales_D', FILENAME = N'C:\\D\\O''Brien.mdf')"},
      {"size and maximum", {"Sales_D", "x", "", 3, 10, 1, 60},
       "ALTER DATABASE [Db] MODIFY FILE (NAME = N'Sales_D', SIZE = 3MB)\n"
       "ALTER DATABASE [Db] MODIFY FILE (NAME = N'Sales_D', MAXSIZE = 60MB)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SQLDMO::ModifyFileSql("Db", file, c.wanted).text(), c.sql) << c.what;
}

TEST(AdminLibrary, FileListsOfAnAttach) {
  EXPECT_EQ(SQLDMO::SplitFileList("[C:\\a.mdf];[C:\\b;c.ldf]"), QStringList({"C:\\a.mdf", "C:\\b;c.ldf"}));
  EXPECT_EQ(SQLDMO::SplitFileList(" [C:\\a.mdf] ; C:\\b.ldf ;"), QStringList({"C:\\a.mdf", "C:\\b.ldf"}));
  EXPECT_TRUE(SQLDMO::SplitFileList(";;").isEmpty());
}

TEST(ServerProperties, TestConnectionTextKeepsEachValueWhole) {
  const struct {
    const char *db, *login, *password;
    bool trusted;
  } cases[] = {
      {"pubs", "sa", "", false},
      {"a;b", "x=y", "p;Server=evil", false},
      {"O'Brien", "l'og", "'quoted'", false},
      {" lead", "trail ", "=", false},
      {"we;ird", "", "", true},
  };
  for (const auto &c : cases) {
    const QString text = fAdvance::TestConnectionText(c.db, c.login, c.password, c.trusted);
    const auto parsed = ADODB::ConnectionString::parse(text);
    EXPECT_EQ(parsed.value("Initial Catalog"), c.db) << text.toStdString();
    EXPECT_FALSE(parsed.contains("Server")) << text.toStdString();
    if (c.trusted) {
      EXPECT_EQ(parsed.value("Integrated Security"), "SSPI");
      continue;
    }
    EXPECT_EQ(parsed.value("User Id"), c.login) << text.toStdString();
    EXPECT_EQ(parsed.contains("Password"), QString(c.password).size() > 0) << text.toStdString();
    if (QString(c.password).size() > 0)
      EXPECT_EQ(parsed.value("Password"), c.password) << text.toStdString();
  }
}

TEST(ReattachScript, SavedNameAndText) {
  const struct {
    const char *chosen, *saved;
  } cases[] = {
      {"/t/Reattach_x.txt", "/t/Reattach_x.Sql"},
      {"/t/name", "/t/name.Sql"},
      {"/t/dir.with.points/file", "/t/dir.with.points/file.Sql"},
      {"/t/a.b.sql", "/t/a.b.Sql"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fDet_MSG::ScriptPath(c.chosen), c.saved) << c.chosen;
  QTemporaryDir dir;
  fDet_MSG w;
  w.tRes()->setPlainText("EXEC sp_attach_db @dbname = N'x'");
  const QString path = w.SaveScript(dir.filePath("out.txt"));
  EXPECT_EQ(path, dir.filePath("out.Sql"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "EXEC sp_attach_db @dbname = N'x'");
  // saving twice writes twice and leaves Confirm alone
  w.tRes()->setPlainText("second");
  EXPECT_EQ(w.SaveScript(dir.filePath("out.txt")), path);
  EXPECT_FALSE(w.Confirm());
}

} // namespace

namespace {

TEST(QueryOptions, LoadEditAndSaveTheQuerySettings) {
  INIbas::WriteSetting(AppSettingId::QueryTerm, QString());
  INIbas::WriteSetting(AppSettingId::QueryGrd, QStringLiteral("2"));
  fGenOpt w;
  w.show();
  w.SetAction(fGenOpt::QueryOptions);
  ASSERT_EQ(w.OptionRows().size(), 5);
  EXPECT_FALSE(w.Grid(0)->isVisible());
  EXPECT_EQ(w.OptionRows()[3].Value.toString(), "GO"); // nothing stored: the default
  EXPECT_TRUE(w.OptionRows()[4].Value.toBool());        // any number but 0 is on
  EXPECT_TRUE(w.OptionRows()[0].Value.toString().contains('\\'));
  // Save without a change writes nothing and keeps the window
  w.Button(1)->click();
  EXPECT_TRUE(w.isVisible());
  // the terminator: trimmed; a blank one is refused and the old value stays
  w.Grid(1)->setCurrentCell(3, 2);
  w.Editor()->StartCellEdit(0, 0);
  w.Editor()->TextBox()->setText("  ");
  w.Editor()->CommitCellEdit();
  EXPECT_EQ(w.OptionRows()[3].Value.toString(), "GO");
  w.Editor()->StartCellEdit(0, 0);
  w.Editor()->TextBox()->setText(" go ");
  w.Editor()->CommitCellEdit();
  EXPECT_EQ(w.OptionRows()[3].Value.toString(), "go");
  // the grid switch toggles off and on again: written back as "1"
  w.Grid(1)->setCurrentCell(4, 2);
  w.Editor()->StartCellEdit(32, 0);
  w.Editor()->StartCellEdit(32, 0);
  EXPECT_TRUE(w.Button(1)->isEnabled());
  w.Button(1)->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::QueryTerm), "go");
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::QueryGrd), "1");
}

} // namespace
