// Drives, folders and files as the extended procedures show them: only the
// Windows-like host of the data folder, never a path off it.
#include "Support.h"

using namespace systest;

// A non-null result from findExtendedProcedure means the name was found. The accepted names have
// one to three parts, plain or bracketed, and a database or owner that is given has to be master
// or dbo. The owner may be left empty, as in master..xp_regread. Names under msdb or guest,
// four-part names and the empty string give null.
TEST(ProcedureNames, ResolveFromMasterOnlyWithoutRegardToCase) {
  const std::pair<const char *, bool> cases[] = {
      {"xp_dirtree", true},          {"XP_DirTree", true},         {"dbo.xp_fileexist", true},
      {"master..xp_regread", true},  {"master.dbo.xp_msver", true}, {"[master].[dbo].[xp_cmdshell]", true},
      {"MASTER..XP_SUBDIRS", true},  {"msdb..xp_regread", false},  {"master.guest.xp_regread", false},
      {"xp_nosuch", false},          {"sp_configure", false},      {"", false},
      {"a.b.c.xp_dirtree", false},
  };
  for (const auto &[name, found] : cases)
    EXPECT_EQ(findExtendedProcedure(name) != nullptr, found) << name;
  // sp_configure gives null in the table above but is found here, so the two lookups answer for
  // separate sets of names.
  EXPECT_NE(findServerProcedure("master.dbo.sp_configure"), nullptr);
  EXPECT_EQ(findServerProcedure("sp_nosuch"), nullptr);
  const auto names = extendedProcedureNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "xp_readerrorlog"), names.end());
}

class HostProcs : public ServerFolder {};

// The first flag is for files alone, so the DATA folder gives 0, 1, 1. A missing file in an
// existing folder gives 0, 0, 1, and one under NOFOLDER gives 0, 0, 0. The return code stays 0
// even for a path that leads nowhere, so callers have to read the flags.
TEST_F(HostProcs, FileExistSeesOnlyTheHost) {
  struct Case {
    const char *path;
    int exists, folder, parent;
  } cases[] = {
      {"C:\\MSSQL7\\DATA\\master.mdf", 1, 0, 1},
      {"c:\\mssql7\\data\\MASTER.MDF", 1, 0, 1},
      {"C:\\MSSQL7\\DATA", 0, 1, 1},
      {"C:\\MSSQL7\\DATA\\", 0, 1, 1},
      {"C:\\MSSQL7\\DATA\\nothing.mdf", 0, 0, 1},
      {"C:\\MSSQL7\\NOFOLDER\\x.mdf", 0, 0, 0},
      {"C:\\", 0, 1, 1},
      {"C:\\..\\..\\etc\\passwd", 0, 0, 0},
      {"C:\\MSSQL7\\..\\..\\..\\outside\\secret.txt", 0, 0, 0},
      {"C:\\MSSQL7\\escape\\secret.txt", 0, 0, 0},  // symlink pointing out
      {"C:\\MSSQL7\\DATA\\stolen.mdf", 0, 0, 1},    // symlink to a file outside
      {"D:\\x.txt", 0, 0, 0},                        // no such drive
      {"\\\\server\\share\\x.txt", 0, 0, 0},         // UNC
      {"/etc/passwd", 0, 0, 0},
      {"MSSQL7\\DATA\\master.mdf", 0, 0, 0},         // relative
  };
  for (const auto &c : cases) {
    RecordingSink sink;
    EXPECT_EQ(run("xp_fileexist", {arg(std::string(c.path))}, sink), 0);
    const auto &rs = sink.only();
    EXPECT_EQ(shape(rs), "File Exists:int, File is a Directory:int, Parent Directory Exists:int");
    // Stops the test before rows[0] is read, which would be undefined on an empty vector.
    ASSERT_EQ(rs.rows.size(), 1u) << c.path;
    EXPECT_EQ(num(rs.rows[0][0]), c.exists) << c.path;
    EXPECT_EQ(num(rs.rows[0][1]), c.folder) << c.path;
    EXPECT_EQ(num(rs.rows[0][2]), c.parent) << c.path;
  }
}

// With an output argument the answer goes to the context's outputs and no result set is sent.
TEST_F(HostProcs, FileExistOutputFormSetsTheVariableOnly) {
  for (const auto &[path, expected] : {std::pair<const char *, int64_t>{"C:\\MSSQL7\\LOG\\ERRORLOG", 1},
                                       {"C:\\MSSQL7\\LOG", 0},
                                       {"C:\\..\\etc\\passwd", 0}}) {
    auto ctx = context();
    RecordingSink sink;
    // The variable starts at -5, which is neither 0 nor 1, so a procedure that left it alone would
    // be noticed. Outputs are keyed by argument position from 0, hence key 1 for the second
    // argument.
    EXPECT_EQ(run("master..xp_fileexist", {arg(std::string(path)), out(int64_t(-5))}, sink, ctx.get()), 0);
    EXPECT_TRUE(sink.sets.empty());
    ASSERT_EQ(ctx->outputs.count(1), 1u);
    EXPECT_EQ(num(ctx->outputs[1]), expected) << path;
  }
  // Without a path there is nothing to look up: the call returns 1 and raises 22027.
  RecordingSink sink;
  EXPECT_EQ(run("xp_fileexist", {}, sink), 1);
  EXPECT_EQ(sink.firstError(), 22027);
}

TEST_F(HostProcs, DirTreeListsFoldersAndFilesWithDepth) {
  RecordingSink sink;
  // The second argument limits the depth to 1 and the third asks for files, which adds the file
  // column. A row is flattened to name/depth/file, so the DATA folder reads "DATA/1/0".
  EXPECT_EQ(run("dbo.xp_dirtree", {arg(std::string("C:\\MSSQL7")), arg(int64_t(1)), arg(int64_t(1))}, sink), 0);
  const auto &rs = sink.only();
  EXPECT_EQ(shape(rs), "subdirectory:nvarchar, depth:int, file:int");
  std::vector<std::string> got;
  for (const auto &r : rs.rows)
    got.push_back(text(r[0]) + "/" + text(r[1]) + "/" + text(r[2]));
  // "escape" points off the drive and is not shown.
  EXPECT_EQ(got, (std::vector<std::string>{"BACKUP/1/0", "DATA/1/0", "JOBS/1/0", "LOG/1/0"}));
  EXPECT_EQ(rs.count, 4);

  RecordingSink files;
  // Lower case and a trailing backslash must still reach DATA. The link stolen.mdf lies in that
  // folder too, but it is missing from the expected list because its target is outside.
  run("xp_dirtree", {arg(std::string("c:\\mssql7\\data\\")), arg(int64_t(1)), arg(int64_t(1))}, files);
  got.clear();
  for (const auto &r : files.only().rows)
    got.push_back(text(r[0]) + "/" + text(r[2]));
  EXPECT_EQ(got, (std::vector<std::string>{"Demo.mdf/1", "master.mdf/1", "mastlog.ldf/1"}));
}

TEST_F(HostProcs, DirTreeRecursesWithoutLeavingTheDriveOrLooping) {
  // Every level, folders only: two columns.
  RecordingSink sink;
  // With no depth given the walk goes all the way down, and with no file argument the file column
  // is left out.
  run("xp_dirtree", {arg(std::string("C:\\"))}, sink);
  const auto &rs = sink.only();
  EXPECT_EQ(shape(rs), "subdirectory:nvarchar, depth:int");
  // The order matters: a folder comes directly before its own contents, so data-link/3 stands
  // between JOBS/2 and LOG/2.
  std::vector<std::string> got;
  for (const auto &r : rs.rows)
    got.push_back(text(r[0]) + "/" + text(r[1]));
  // JOBS\data-link is DATA again: listed, not walked twice.
  EXPECT_EQ(got, (std::vector<std::string>{"MSSQL7/1", "BACKUP/2", "DATA/2", "JOBS/2", "data-link/3", "LOG/2"}));

  // Depth 2 with files reaches DATA's files and stops there.
  RecordingSink deep;
  run("xp_dirtree", {arg(std::string("C:\\")), arg(int64_t(3)), arg(int64_t(1))}, deep);
  bool sawMaster = false;
  for (const auto &r : deep.only().rows) {
    // secret.txt could only be reached through the escape link, and stolen.mdf is itself a link to
    // the outside.
    EXPECT_NE(text(r[0]), "secret.txt");
    EXPECT_NE(text(r[0]), "stolen.mdf");
    // Depth counts from the starting folder: MSSQL7 is 1, DATA is 2 and master.mdf is 3.
    sawMaster = sawMaster || (text(r[0]) == "master.mdf" && num(r[1]) == 3 && num(r[2]) == 1);
  }
  // Keeps the loop from passing on an empty listing, where its two negative checks would never
  // run.
  EXPECT_TRUE(sawMaster);
}

// The two procedures answer the same path differently. xp_dirtree succeeds with its usual columns
// and no rows, while xp_subdirs returns 1 with error 22006 and sends no result set. The last path
// is a real file on the host, which fails simply because it is not a folder.
TEST_F(HostProcs, HostilePathsListNothing) {
  for (const char *p : {"C:\\..\\..\\etc", "C:\\MSSQL7\\escape", "D:\\", "\\\\server\\share", "/etc", "..\\..",
                        "C:\\MSSQL7\\DATA\\master.mdf"}) {
    RecordingSink sink;
    EXPECT_EQ(run("xp_dirtree", {arg(std::string(p)), arg(int64_t(0)), arg(int64_t(1))}, sink), 0) << p;
    EXPECT_EQ(shape(sink.only()), "subdirectory:nvarchar, depth:int, file:int");
    EXPECT_TRUE(sink.only().rows.empty()) << p;

    RecordingSink subs;
    EXPECT_EQ(run("xp_subdirs", {arg(std::string(p))}, subs), 1) << p;
    EXPECT_EQ(subs.firstError(), 22006) << p;
    EXPECT_TRUE(subs.sets.empty());
  }
}

TEST_F(HostProcs, SubdirsListsFoldersOnly) {
  RecordingSink sink;
  EXPECT_EQ(run("xp_subdirs", {arg(std::string("C:\\MSSQL7\\JOBS"))}, sink), 0);
  EXPECT_EQ(shape(sink.only()), "subdirectory:nvarchar");
  ASSERT_EQ(sink.only().rows.size(), 1u);
  // The link leads to another folder of the same drive, so it counts as a folder here just as it
  // does in the tree listing.
  EXPECT_EQ(text(sink.only().rows[0][0]), "data-link");
}

TEST_F(HostProcs, DrivesAreTheHostsDrives) {
  // A folder named D beside C is all it takes to give the host a second drive, and both procedures
  // below must then list it.
  fs::create_directories(data / "D");
  RecordingSink media;
  EXPECT_EQ(run("xp_availablemedia", {}, media), 0);
  EXPECT_EQ(shape(media.only()), "name:nvarchar, low free:int, high free:int, media type:smallint");
  ASSERT_EQ(media.only().rows.size(), 2u);
  EXPECT_EQ(text(media.only().rows[0][0]), "C:\\");
  EXPECT_EQ(text(media.only().rows[1][0]), "D:\\");
  EXPECT_EQ(num(media.only().rows[0][3]), 2); // fixed disk
  RecordingSink floppies;
  // The argument narrows the list by kind of media, and neither of the two drives matches 1.
  run("xp_availablemedia", {arg(int64_t(1))}, floppies);
  EXPECT_TRUE(floppies.only().rows.empty());

  RecordingSink fixed;
  EXPECT_EQ(run("xp_fixeddrives", {}, fixed), 0);
  EXPECT_EQ(shape(fixed.only()), "drive:char, MB free:int");
  ASSERT_EQ(fixed.only().rows.size(), 2u);
  EXPECT_EQ(text(fixed.only().rows[0][0]), "C");
  // Free space depends on the machine running the test, so only the sign can be checked.
  EXPECT_GE(num(fixed.only().rows[0][1]), 0);
}
