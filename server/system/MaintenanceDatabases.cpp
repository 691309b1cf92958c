// Detaching and attaching databases, backup devices and msdb's backup history.

#include "MaintenanceProcs.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace septima::srv::procs {

namespace {

bool isSystemDatabase(std::string_view name) {
  for (const char *n : {"master", "model", "msdb", "tempdb"})
    if (iequals(name, n))
      return true;
  return false;
}

// The procedures run CREATE DATABASE ... FOR ATTACH, which checks the files
// and reports what is wrong with them.
int attach(Call &c, const std::string &name, const std::vector<std::string> &files) {
  if (name.empty())
    return c.fail(15004, "A database name must be given.");
  if (files.empty())
    return c.fail(201, "Procedure '" + c.proc + "' needs the parameter '@filename1'.");
  std::string sql = "CREATE DATABASE " + quoteName(name) + " ON ";
  for (size_t i = 0; i < files.size(); ++i)
    sql += (i ? ", (FILENAME = " : "(FILENAME = ") + quoteString(files[i]) + ")";
  return c.ctx.execute(sql + " FOR ATTACH", {}, c.sink) == 0 ? 0 : 1;
}

} // namespace

int spDetachDb(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_detach_db"};
  Params p(a, {"@dbname", "@skipchecks"});
  if (!p.check(c))
    return 1;
  const std::string name = p.text(0).value_or("");
  if (name.empty())
    return c.fail(15004, "A database name must be given.");
  if (isSystemDatabase(name))
    return c.fail(7940, "The system databases master, model, msdb and tempdb cannot be detached.");
  switch (ctx.detachDatabase(name)) {
  case 0:
    return 0;
  case 7940:
    return c.fail(7940, "The system databases master, model, msdb and tempdb cannot be detached.");
  case 226:
    return c.fail(226, "Detaching a database is not allowed within a multi-statement transaction.");
  case 3703:
    return c.fail(3703, "Database '" + name + "' is in use and cannot be detached.");
  default:
    return c.fail(15010, "The database '" + name + "' does not exist.");
  }
}

int spAttachDb(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_attach_db"};
  Params p(a, {"@dbname", "@filename1", "@filename2", "@filename3", "@filename4", "@filename5", "@filename6",
               "@filename7", "@filename8", "@filename9", "@filename10", "@filename11", "@filename12", "@filename13",
               "@filename14", "@filename15", "@filename16"});
  if (!p.check(c))
    return 1;
  std::vector<std::string> files;
  for (size_t i = 1; i <= 16; ++i)
    if (auto f = p.text(i); f && !f->empty())
      files.push_back(*f);
  if (!p.text(1) && !files.empty())
    return c.fail(201, "Procedure 'sp_attach_db' needs the parameter '@filename1'.");
  return attach(c, p.text(0).value_or(""), files);
}

int spAttachSingleFileDb(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_attach_single_file_db"};
  Params p(a, {"@dbname", "@physname"});
  if (!p.check(c))
    return 1;
  auto file = p.text(1);
  if (!file || file->empty())
    return c.fail(201, "Procedure 'sp_attach_single_file_db' needs the parameter '@physname'.");
  return attach(c, p.text(0).value_or(""), {*file});
}

// ---- backup devices

int spAddUmpDevice(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_addumpdevice"};
  Params p(a, {"@devtype", "@logicalname", "@physicalname", "@cntrltype", "@devstatus"});
  if (!p.check(c))
    return 1;
  const std::string type = p.text(0).value_or("");
  const std::string name = p.text(1).value_or("");
  const std::string phys = p.text(2).value_or("");
  if (!iequals(type, "disk"))
    return c.fail(15044, "'" + type + "' is not a device type this server supports. Use 'disk'.");
  if (name.empty() || name.size() > 128)
    return c.fail(15004, "The logical device name must be between 1 and 128 characters long.");
  if (phys.empty() || !ctx.host().toReal(phys))
    return c.fail(15061, "The physical name '" + phys + "' is not a path of the server's folders.");
  auto exists = c.run("SELECT 1 FROM master..sysdevices WHERE name = @n", {{"@n", name}});
  if (!exists)
    return 1;
  if (!exists->rows.empty())
    return c.fail(15026, "A device named '" + name + "' already exists.");
  if (!c.run("INSERT INTO master..sysdevices (name, size, low, high, status, cntrltype, phyname) "
             "VALUES (@n, 0, 0, 0, 16, 2, @p)",
             {{"@n", name}, {"@p", phys}}))
    return 1;
  c.note("'Disk' device added.");
  return 0;
}

namespace {

// True when the file is one a database of this server lives in.
bool databaseFile(Call &c, const std::string &windows, const std::string &real) {
  {
    char head[16] = {};
    std::ifstream in(real, std::ios::binary);
    if (in.read(head, sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0)
      return true;
  }
  auto dbs = c.ctx.query("SELECT name FROM master..sysdatabases");
  if (dbs.error)
    return true;
  for (const auto &row : dbs.rows) {
    auto f = c.ctx.query("SELECT RTRIM(filename) FROM " + quoteName(valueText(row[0])) + "..sysfiles");
    if (f.error)
      return true; // cannot tell: keep the file
    for (const auto &r : f.rows) {
      auto other = c.ctx.host().toReal(valueText(r[0]));
      std::error_code ec;
      if (iequals(valueText(r[0]), windows) || (other && std::filesystem::equivalent(*other, real, ec)))
        return true;
    }
  }
  return false;
}

} // namespace

int spDropDevice(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_dropdevice"};
  Params p(a, {"@logicalname", "@delfile"});
  if (!p.check(c))
    return 1;
  const std::string name = p.text(0).value_or("");
  auto del = p.text(1);
  if (del && !del->empty() && !iequals(*del, "delfile"))
    return c.fail(15015, "The only value @delfile takes is 'delfile'.");
  auto row = c.run("SELECT RTRIM(phyname) FROM master..sysdevices WHERE name = @n", {{"@n", name}});
  if (!row)
    return 1;
  if (row->rows.empty())
    return c.fail(15012, "There is no device named '" + name + "'.");
  const std::string phys = valueText(row->rows[0][0]);
  if (!c.run("DELETE FROM master..sysdevices WHERE name = @n", {{"@n", name}}))
    return 1;
  if (del && !del->empty()) {
    auto real = ctx.host().toReal(phys);
    std::error_code ec;
    if (!real) {
      c.note("The physical file '" + phys + "' is outside the server's folders and was not deleted.");
    } else if (std::filesystem::is_regular_file(*real, ec)) {
      if (databaseFile(c, phys, *real))
        c.note("The physical file '" + phys + "' belongs to a database and was not deleted.");
      else if (std::filesystem::remove(*real, ec))
        c.note("Physical file deleted.");
      else
        c.note("The physical file '" + phys + "' could not be deleted: " + ec.message() + ".");
    }
  }
  c.note("Device dropped.");
  return 0;
}

// ---- backup history

int spDeleteBackupHistory(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_delete_backuphistory"};
  Params p(a, {"@oldest_date"});
  if (!p.check(c))
    return 1;
  auto oldest = p.text(0);
  if (!oldest)
    return c.fail(201, "Procedure 'sp_delete_backuphistory' needs the parameter '@oldest_date'.");
  auto missing = c.run("SELECT COUNT(*) FROM msdb..sysobjects WHERE xtype = 'U' AND name IN ('backupset', "
                       "'backupmediafamily', 'backupmediaset', 'backupfile', 'restorehistory', 'restorefile', "
                       "'restorefilegroup')");
  if (!missing)
    return 1;
  if (valueInt(missing->rows[0][0]) != 7)
    return c.fail(208, "The backup history tables of msdb are missing.");
  // Sets finished before the date go, then whatever only they referred to.
  const std::string sets = "(SELECT backup_set_id FROM msdb..backupset WHERE backup_finish_date < @d)";
  const std::string restores = "(SELECT restore_history_id FROM msdb..restorehistory WHERE backup_set_id IN " + sets + ")";
  const std::string lostMedia = "(SELECT media_set_id FROM msdb..backupset WHERE backup_finish_date < @d) "
                                "AND media_set_id NOT IN (SELECT media_set_id FROM msdb..backupset "
                                "WHERE backup_finish_date >= @d OR backup_finish_date IS NULL)";
  const std::string batch = "DECLARE @d datetime, @e int\n"
                            "SET @d = CONVERT(datetime, @oldest)\n"
                            "SET @e = 0\n"
                            "BEGIN TRANSACTION\n"
                            "DELETE FROM msdb..restorefile WHERE restore_history_id IN " + restores + "\n"
                            "SET @e = @e + @@ERROR\n"
                            "DELETE FROM msdb..restorefilegroup WHERE restore_history_id IN " + restores + "\n"
                            "SET @e = @e + @@ERROR\n"
                            "DELETE FROM msdb..restorehistory WHERE backup_set_id IN " + sets + "\n"
                            "SET @e = @e + @@ERROR\n"
                            "DELETE FROM msdb..backupfile WHERE backup_set_id IN " + sets + "\n"
                            "SET @e = @e + @@ERROR\n"
                            "DELETE FROM msdb..backupmediafamily WHERE media_set_id IN " + lostMedia + "\n"
                            "SET @e = @e + @@ERROR\n"
                            "DELETE FROM msdb..backupmediaset WHERE media_set_id IN " + lostMedia + "\n"
                            "SET @e = @e + @@ERROR\n"
                            "DELETE FROM msdb..backupset WHERE backup_finish_date < @d\n"
                            "SET @e = @e + @@ERROR\n"
                            "IF @e = 0 COMMIT TRANSACTION ELSE ROLLBACK TRANSACTION\n";
  if (!c.run(batch, {{"@oldest", *oldest}}))
    return 1;
  return 0;
}

} // namespace septima::srv::procs
