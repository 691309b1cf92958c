// Client files: file dialogs, folder browsing, file information and version,
// special folders, drives, program search, network paths and opening documents.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "CFileInfo.h"
#include "b4FoldFS.h"
#include "bFindF.h"
#include "bMask.h"
#include "cDrives.h"
#include "cFileVer.h"
#include "cNetMap.h"
#include "cOpen.h"
#include "shFolder.h"
#include "shellW.h"
#include "ui_keys.h"

namespace {

// Exercises the client's file-related classes against real temporary folders, a made-up mount
// table and real modal dialogs. Dialog tests first queue a callback through uikeys::onNextModal
// and then make the blocking call, so that the callback can inspect and close the dialog from
// within. Other tests write small files with this helper, pass their paths to the class under test
// and compare results with fixed texts or with Qt's own answer. Separators, PATH and URL handlers
// are process-wide state: the tests set what they need, and the last two are put back before their
// test ends.
QString writeFile(const QString &path, const QByteArray &data = QByteArray()) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
  return path;
}

// ---- File dialogs ----------------------------------------------------------------

TEST(UiFileDialogs, SaveNewFileAndCancelledOpen) {
  QTemporaryDir dir;
  cOpen save;
  save.Title = QStringLiteral("Save");
  save.Def_Dir = dir.path();
  // The filter is a run of label and pattern pairs, with a null character after each part. The
  // label here already holds its pattern in brackets, and the dialog is expected to show it once,
  // not as "Text Files (*.txt) (*.txt)".
  save.Filter = QStringLiteral("Text Files (*.txt)") + QChar(u'\0') + QStringLiteral("*.txt") + QChar(u'\0');
  save.f_Name = QStringLiteral("Export.txt");
  QString proposed;
  // Queued before Do_Save, because that call does not return until the dialog is closed. The
  // lambda captures by reference, so the proposed name can be checked after the dialog is gone.
  uikeys::onNextModal([&](QWidget *w) {
    auto *fd = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->windowTitle(), QStringLiteral("Save"));
    EXPECT_EQ(fd->nameFilters(), QStringList{QStringLiteral("Text Files (*.txt)")});
    // The edit is found by the object name that Qt gives it in its widget-based dialog; a native
    // system dialog has no such child.
    proposed = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
    // QFileDialog::accept is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(fd, "accept");
  });
  save.Do_Save();
  EXPECT_EQ(proposed, QStringLiteral("Export.txt"));
  EXPECT_EQ(save.ErrCode, 0);
  EXPECT_EQ(save.FullPath, QDir(dir.path()).filePath(QStringLiteral("Export.txt")));
  // PathRoot ends with the separator, so a file name can be appended to it directly.
  EXPECT_EQ(save.PathRoot, dir.path() + QLatin1Char('/'));
  EXPECT_TRUE(save.f_Name.isEmpty()); // the file does not exist yet

  cOpen open;
  open.Def_Dir = dir.path();
  uikeys::onNextModal([](QWidget *w) { QMetaObject::invokeMethod(w, "reject"); });
  open.Do_Open();
  // Cancelling is reported as ErrCode 1 with an empty FullPath, whereas the accepted dialog above
  // left ErrCode at 0.
  EXPECT_EQ(open.ErrCode, 1);
  EXPECT_TRUE(open.FullPath.isEmpty());

  // Semicolons between patterns become spaces, as Qt expects: "SQL" with "*.sql;*.txt" gives "SQL
  // (*.sql *.txt)". The last pattern has no closing null and must still form a pair.
  EXPECT_EQ(cOpen::NameFilters(QStringLiteral("SQL") + QChar(u'\0') + QStringLiteral("*.sql;*.txt") + QChar(u'\0') +
                               QStringLiteral("All") + QChar(u'\0') + QStringLiteral("*.*")),
            (QStringList{QStringLiteral("SQL (*.sql *.txt)"), QStringLiteral("All (*.*)")}));
}

// Accepting without choosing anything returns the start folder, which shows that the dialog really
// opened there. Rejecting returns an empty string, so callers can tell a cancel from a choice.
TEST(UiFileDialogs, FolderBrowserStartsAtItsFolder) {
  QTemporaryDir dir;
  uikeys::onNextModal([](QWidget *w) { QMetaObject::invokeMethod(w, "accept"); });
  EXPECT_EQ(b4FoldFS::BrowseForFolderAt(nullptr, QStringLiteral("Folder"), dir.path()), dir.path());
  uikeys::onNextModal([](QWidget *w) { QMetaObject::invokeMethod(w, "reject"); });
  EXPECT_TRUE(b4FoldFS::BrowseForFolderAt(nullptr, QStringLiteral("Folder"), dir.path()).isEmpty());
}

// ---- File information ------------------------------------------------------------------

TEST(UiFileInfo, SizeTexts) {
  // The separators are static state that other tests also set. Fixing them here keeps the expected
  // texts independent of locale and test order.
  bMask::gThousandsSep = ',';
  bMask::gDecimalSep = '.';
  // The cases sit around the unit limits. 1023 stays in bytes and 1024 becomes KB; scaled values
  // show three digits, so 1536 / 1024 gives 1.50 while 10240 / 1024 gives 10.0. The LL suffix
  // matters: 3 * 1024 * 1024 * 1024 is 3,221,225,472, which overflows a 32-bit int.
  const struct {
    qint64 size;
    const char *text;
  } cases[] = {{0, "0 bytes"},
               {1023, "1,023 bytes"},
               {1024, "1.00KB (1,024 bytes)"},
               {1536, "1.50KB (1,536 bytes)"},
               {10 * 1024, "10.0KB (10,240 bytes)"},
               {10485760, "10.0MB (10,485,760 bytes)"},
               {3LL * 1024 * 1024 * 1024, "3.00GB (3,221,225,472 bytes)"},
               {20LL * 1024 * 1024 * 1024, "20.0GB (21,474,836,480 bytes)"}};
  for (const auto &c : cases)
    EXPECT_EQ(CFileInfo::FormatFileSize(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST(UiFileInfo, LargeSizesNamesAndTypes) {
  QTemporaryDir dir;
  const QString big = writeFile(QDir(dir.path()).filePath(QStringLiteral("big.mdf")));
  QFile f(big);
  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold, so a size squeezed through
  // such a type would come out negative. The high half is still 0.
  ASSERT_TRUE(f.resize(2147483648LL)); // sparse
  CFileInfo info;
  info.SetFullPathName(big);
  ASSERT_TRUE(info.FileExists());
  EXPECT_EQ(info.FileSize(), 2147483648LL);
  EXPECT_EQ(info.FileSizeHigh(), 0);
  // 2^32 + 5 splits into a high half of 1 and a low half of 5. Refresh comes before the checks
  // because info was filled while the file was still 2^31 bytes long.
  ASSERT_TRUE(f.resize(4294967296LL + 5));
  info.Refresh();
  EXPECT_EQ(info.FileSize(), 4294967301LL);
  EXPECT_EQ(info.FileSizeHigh(), 1);
  EXPECT_EQ(info.FileExtension(), QStringLiteral("mdf"));
  EXPECT_EQ(info.FileName(), QStringLiteral("big.mdf"));
  EXPECT_EQ(info.FilePath(), dir.path() + QLatin1Char('/'));
  EXPECT_EQ(info.ShortName(), QStringLiteral("BIG.MDF"));

  // A name without a dot has an empty extension, and its type text falls back to plain "File".
  const QString plain = writeFile(QDir(dir.path()).filePath(QStringLiteral("pubs_data")), "x");
  CFileInfo noExt;
  noExt.SetFullPathName(plain);
  EXPECT_TRUE(noExt.FileExtension().isEmpty());
  EXPECT_EQ(noExt.TypeName(), QStringLiteral("File"));

  CFileInfo missing;
  missing.SetFullPathName(QDir(dir.path()).filePath(QStringLiteral("none")));
  EXPECT_FALSE(missing.FileExists());
  // PathExists is false although the containing folder is there, so it speaks of the full path and
  // not of its parent.
  EXPECT_FALSE(missing.PathExists());
}

TEST(UiFileInfo, AttributesAndTimes) {
  QTemporaryDir dir;
  const QString path = writeFile(QDir(dir.path()).filePath(QStringLiteral("a.ldf")), "log");
  CFileInfo info;
  info.SetFullPathName(path);
  EXPECT_FALSE(info.attrReadOnly());
  info.SetAttrReadOnly(true);
  EXPECT_TRUE(info.attrReadOnly());
  // A fresh QFileInfo reads the permissions from disk, which proves that the setter changed the
  // file and not just the state held in info.
  EXPECT_FALSE(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
  // Setting the temporary attribute must be a harmless no-op here: the whole attribute value is
  // compared before and after, with the read-only bit still set.
  const qint32 before = info.Attributes();
  info.SetAttrTemporary(true);
  EXPECT_EQ(info.Attributes(), before);
  info.SetAttrReadOnly(false);
  EXPECT_FALSE(info.attrReadOnly());

  // The time has whole seconds, so it survives the round trip through the file system unchanged
  // and can be compared exactly.
  const QDateTime when(QDate(2001, 3, 7), QTime(10, 20, 30));
  info.SetModifyTime(when);
  EXPECT_EQ(info.ModifyTime(), when);
  EXPECT_EQ(info.ModifyTime().time().msec(), 0);
  EXPECT_FALSE(CFileInfo::FormatFileDate(when).isEmpty());
}

TEST(UiFileVersion, NumbersNamesAndThisProgram) {
  // The minor number is padded to two digits, and the last two numbers are joined without a dot,
  // the fourth padded to two digits. So 7, 0, 623, 0 gives "7", "00" and "623" + "00", and 1, 2,
  // 0, 345 ends in "0" + "345".
  EXPECT_EQ(cFileVer::FormatVersion(7, 0, 623, 0), QStringLiteral("7.00.62300"));
  EXPECT_EQ(cFileVer::FormatVersion(1, 2, 0, 345), QStringLiteral("1.02.0345"));
  // The flags are single bits, 1 + 4 + 32 = 37, and their names are joined with spaces in rising
  // bit order.
  EXPECT_EQ(cFileVer::FlagsText(1 | 4 | 32), QStringLiteral("Debug Patched Special"));
  EXPECT_EQ(cFileVer::OsText(262148), QStringLiteral("NT-Win32"));
  EXPECT_EQ(cFileVer::TypeText(6), QStringLiteral("Unknown"));
  EXPECT_EQ(cFileVer::SubTypeText(4, 3, QStringLiteral("x")), QStringLiteral("TrueType Font"));
  // The third argument is the fallback: it comes back for type 1, which has no subtype names here,
  // but is ignored for the font type above.
  EXPECT_EQ(cFileVer::SubTypeText(1, 3, QStringLiteral("x")), QStringLiteral("x"));

  cFileVer self;
  EXPECT_EQ(self.PredefinedName(2), QStringLiteral("Company Name"));
  EXPECT_TRUE(self.PredefinedValue(15).isEmpty());
  self.SetFullPathName(QCoreApplication::applicationFilePath());
  ASSERT_TRUE(self.Available());
  const QStringList parts = cFileVer::BuildVersion().split(QLatin1Char('.'));
  // An assertion rather than an expectation, because the next check indexes three parts and would
  // run out of range on a shorter version.
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(self.VerFile(), cFileVer::FormatVersion(parts[0].toUShort(), parts[1].toUShort(), parts[2].toUShort(), 0));
  EXPECT_EQ(self.FileVersion(), cFileVer::BuildVersion());
  EXPECT_EQ(self.FileType(), QStringLiteral("Application"));

  QTemporaryDir dir;
  cFileVer other;
  // Two bytes of content and a .dll name are not enough: without version data Available must be
  // false.
  other.SetFullPathName(writeFile(QDir(dir.path()).filePath(QStringLiteral("x.dll")), "MZ"));
  EXPECT_FALSE(other.Available());
}

// ---- Folders, drives, programs ----------------------------------------------------------

TEST(UiFolders, MyDocumentsByDefault) {
  // The number is passed by reference and rewritten, so it has to be a variable: 0 asks for the
  // default folder and comes back as 5. An unsupported number gives an empty path.
  int number = 0;
  EXPECT_EQ(shFolder::GetSpecialFolderPath(number),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  EXPECT_EQ(number, 5);
  int unknown = 0x24;
  EXPECT_TRUE(shFolder::GetSpecialFolderPath(unknown).isEmpty());
}

// Supplies a fixed mount table, so that the network and drive tests do not depend on what the
// machine has mounted.
class UiMounts : public ::testing::Test {
protected:
  void SetUp() override {
    // Fields are separated by spaces, so a space inside a name is written as the octal escape
    // \040; the doubled backslash in the source puts a single one into the file. The rows mix
    // disks, network shares, memory and optical media, and proc, which must not show up as a
    // drive.
    mounts = writeFile(QDir(dir.path()).filePath(QStringLiteral("mounts")),
                       "/dev/sda1 / ext4 rw 0 0\n"
                       "proc /proc proc rw 0 0\n"
                       "//fileserver/backups /mnt/backups cifs rw 0 0\n"
                       "//fileserver/My\\040Share /mnt/my\\040share cifs rw 0 0\n"
                       "nas:/export /mnt/nfs nfs4 rw 0 0\n"
                       "tmpfs /run tmpfs rw 0 0\n"
                       "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
                       "/dev/sdb1 /media/user/STICK vfat rw 0 0\n");
  }
  // Removes the folder and the table in it when the fixture object is destroyed, which happens
  // after each test.
  QTemporaryDir dir;
  QString mounts;
};

TEST_F(UiMounts, NetworkPathsMapOrComeBackUnchanged) {
  cNetMap map;
  map.MountsFile = mounts;
  // The mount point is replaced by its share and the slashes are turned round:
  // /mnt/backups/db/pubs.bak becomes \\fileserver\backups plus \db\pubs.bak. The second case needs
  // the \040 escapes decoded in both the source and the mount point.
  const struct {
    const char *in, *out;
  } cases[] = {
      {"/mnt/backups/db/pubs.bak", "\\\\fileserver\\backups\\db\\pubs.bak"},
      {"/mnt/my share/a.bak", "\\\\fileserver\\My Share\\a.bak"},
      // No UNC name can be told for these: the path is returned as it was.
      {"/mnt/nfs/x.bak", "/mnt/nfs/x.bak"},
      {"/home/user/x.bak", "/home/user/x.bak"},
      {"relative/x.bak", "relative/x.bak"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(map.GetNetworkMappedFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

  // A table that cannot be read is no error for the caller: the path is returned as given.
  cNetMap unreadable;
  unreadable.MountsFile = QDir(dir.path()).filePath(QStringLiteral("no-such-table"));
  EXPECT_EQ(unreadable.GetNetworkMappedFileName(QStringLiteral("/mnt/backups/x")), QStringLiteral("/mnt/backups/x"));
}

TEST_F(UiMounts, DrivesWithTheirKinds) {
  cDrives drives;
  drives.MountsFile = mounts;
  // With no list passed in, the result is still returned. Selector 1 leaves just the root disk and
  // the memory-backed /run, and names gain a closing slash.
  const QList<cDrvType> fixed = drives.CollectAvailableDrives(nullptr, 1);
  ASSERT_EQ(fixed.size(), 2);
  EXPECT_EQ(fixed[0].Name, QStringLiteral("/"));
  EXPECT_EQ(fixed[0].TypeOfDrv, 4);
  EXPECT_EQ(fixed[1].Name, QStringLiteral("/run/"));
  EXPECT_EQ(fixed[1].TypeOfDrv, 7);

  // The list starts with one entry to show that the call appends and does not clear. Selector 0
  // then adds seven drives, the eight table rows less proc, in table order.
  QList<cDrvType> all{cDrvType{QStringLiteral("first/"), 4}};
  drives.CollectAvailableDrives(&all, 0);
  QStringList seen;
  for (const cDrvType &d : all)
    seen << d.Name + QLatin1Char('=') + QString::number(d.TypeOfDrv);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("first/=4"), QStringLiteral("/=4"), QStringLiteral("/mnt/backups/=5"),
                               QStringLiteral("/mnt/my share/=5"), QStringLiteral("/mnt/nfs/=5"),
                               QStringLiteral("/run/=7"), QStringLiteral("/media/cdrom/=6"),
                               QStringLiteral("/media/user/STICK/=3")}));
  // A selector other than 0 and 1, here 2, yields an empty list.
  EXPECT_TRUE(drives.CollectAvailableDrives(nullptr, 2).isEmpty());
}

TEST(UiPrograms, FoundOnPathInAnyCaseOrBelowTheRoot) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  d.mkpath(QStringLiteral("bin"));
  d.mkpath(QStringLiteral("tree/a/b"));
  writeFile(d.filePath(QStringLiteral("bin/CliConfg.exe")));
  writeFile(d.filePath(QStringLiteral("tree/a/b/svrnetcn.exe")));
  const QByteArray oldPath = qgetenv("PATH");
  // PATH starts with a folder that does not exist, so the search has to step over it and go on to
  // bin.
  qputenv("PATH", (d.filePath(QStringLiteral("missing")) + QDir::listSeparator() + d.filePath(QStringLiteral("bin")))
                      .toLocal8Bit());
  FileSearch onPath;
  onPath.FileName = QStringLiteral("cliconfg.EXE");
  EXPECT_TRUE(bFindF::FindProgramFile(onPath, QString()));
  // The match ignores case, but the path found carries the spelling on disk, not the one asked
  // for.
  EXPECT_EQ(onPath.FoundPath, d.filePath(QStringLiteral("bin/CliConfg.exe")));

  // PATH does not hold this program, so the search must go down from the given root, here two
  // folders deep.
  FileSearch below;
  below.FileName = QStringLiteral("SvrNetCn.exe");
  EXPECT_TRUE(bFindF::FindProgramFile(below, d.filePath(QStringLiteral("tree"))));
  EXPECT_EQ(below.FoundPath, d.filePath(QStringLiteral("tree/a/b/svrnetcn.exe")));
  EXPECT_EQ(below.SearchRoot, d.filePath(QStringLiteral("tree")));

  FileSearch none;
  // A wildcard is not expanded: nothing is found although the tree holds an .exe file.
  none.FileName = QStringLiteral("*.exe");
  EXPECT_FALSE(bFindF::FindProgramFile(none, d.filePath(QStringLiteral("tree"))));
  EXPECT_TRUE(none.FoundPath.isEmpty());
  qputenv("PATH", oldPath);
  EXPECT_EQ(bFindF::TrimAtNull(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd")), QStringLiteral("ab"));
}

// Stands in for the desktop's mail and browser programs. QDesktopServices calls the handler by
// name, hence Q_INVOKABLE, and Q_OBJECT in a source file needs the .moc include at the end.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
  Q_INVOKABLE void open(const QUrl &url) { urls << url; }
};

TEST(UiDocuments, AddressesAndFilesGoToTheirHandlers) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  EXPECT_TRUE(shellW::RunShellExecute(QStringLiteral("Open"), QStringLiteral("mailto:dba@example.org"), QString(),
                                      QString(), 1, false));
  QTemporaryDir dir;
  writeFile(QDir(dir.path()).filePath(QStringLiteral("DB_info_pubs.htm")), "<html/>");
  // The bare file name is resolved against the folder argument. The parameter text must not reach
  // the handler: the URL compared below is the file alone.
  EXPECT_TRUE(shellW::RunShellExecute(QStringLiteral("Open"), QStringLiteral("DB_info_pubs.htm"),
                                      QStringLiteral("; rm -rf /"), dir.path(), 1, false));
  EXPECT_FALSE(shellW::RunShellExecute(QStringLiteral("Open"), QStringLiteral("missing.htm"), QString(), dir.path(), 1,
                                       false));
  // The handlers are removed before the assertion, which can leave the test early, and before
  // catcher goes out of scope, so no handler points to a dead object. The size of 2 also proves
  // that the missing file opened nothing.
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.urls.size(), 2);
  EXPECT_EQ(catcher.urls[0].toString(), QStringLiteral("mailto:dba@example.org"));
  EXPECT_EQ(catcher.urls[1], QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("DB_info_pubs.htm"))));
}

} // namespace

#include "ui_files_test.moc"
