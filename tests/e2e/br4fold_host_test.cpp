// The server-host file browser reading the drives and folders of a running
// septima-server.

#include "ServerFixture.h"

#include "fBr4Fold.h"
#include "gServer.h"

#include <QTreeWidget>

namespace {

struct HostBrowserTag {};

class HostBrowser : public e2e::ServerSuite<HostBrowserTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    mainMod::gSQLServer = server().connect();
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }
  static QStringList children(fBr4Fold &b, const QString &key) {
    QStringList out;
    QTreeWidgetItem *node = b.FindNode(key);
    for (int i = 0; node && i < node->childCount(); ++i)
      out << node->child(i)->text(0);
    return out;
  }
};

TEST_F(HostBrowser, FolderModeOpensTheDataFolder) {
  fBr4Fold b;
  b.Init(0, "Folder", "C:\\MSSQL7\\DATA");
  qint32 code = 0;
  QString text;
  b.GetError(code, text);
  ASSERT_FALSE(b.ErrLoadingInit()) << code << " " << text.toStdString();
  ASSERT_NE(b.FindNode("C:\\"), nullptr);
  EXPECT_TRUE(children(b, "C:\\").contains("MSSQL7", Qt::CaseInsensitive));
  EXPECT_TRUE(children(b, "C:\\MSSQL7\\").contains("DATA", Qt::CaseInsensitive));
  EXPECT_EQ(b.FullPath(), "C:\\MSSQL7\\DATA\\");
  EXPECT_EQ(b.FolderPath(), "C:\\MSSQL7\\DATA");
  b.cmdOk_Click();
  EXPECT_FALSE(b.Cancelled());
}

TEST_F(HostBrowser, FileModeReturnsTheChosenDataFile) {
  fBr4Fold b;
  b.setFileMustExist(true);
  b.Init(1, "File", "C:\\MSSQL7\\DATA");
  qint32 code = 0;
  QString text;
  b.GetError(code, text);
  ASSERT_FALSE(b.ErrLoadingInit()) << code << " " << text.toStdString();
  const QStringList files = children(b, "C:\\MSSQL7\\DATA\\");
  ASSERT_TRUE(files.contains("master.mdf", Qt::CaseInsensitive)) << files.join(',').toStdString();
  QTreeWidgetItem *master = b.FindNode("C:\\MSSQL7\\DATA\\MASTER.MDF");
  ASSERT_NE(master, nullptr);
  b.findChild<QTreeWidget *>("tView")->setCurrentItem(master);
  EXPECT_EQ(b.FullPath().toUpper(), "C:\\MSSQL7\\DATA\\MASTER.MDF");
  EXPECT_EQ(b.FolderPath(), "C:\\MSSQL7\\DATA");
  EXPECT_EQ(b.FileName().toUpper(), "MASTER.MDF");
  b.cmdOk_Click();
  EXPECT_FALSE(b.Cancelled());
}

TEST_F(HostBrowser, WithoutAConnectionInitReportsIt) {
  mainMod::gSQLServer.reset();
  fBr4Fold b;
  b.Init(0, "Folder");
  qint32 code = 0;
  QString text;
  ASSERT_TRUE(b.ErrLoadingInit());
  b.GetError(code, text);
  EXPECT_EQ(code, qint32(0x80040201));
}

} // namespace
