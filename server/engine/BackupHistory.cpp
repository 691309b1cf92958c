// msdb's history of backups and restores: a media set and its families, the
// set and its files for every backup, and the restore with its files for
// every restore. Written through trusted batches on the caller's session, so
// that the roles that may back up need no rights in msdb.

#include "BackupStatements.h"

#include "ProcContextImpl.h"
#include "SqlConvert.h"

namespace septima::srv::backuphistory {

namespace {

// The first column of the last row and the first error of a batch.
struct Collect : DiscardingSink {
  Value last = Null{};
  std::optional<Message> error;
  void row(const std::vector<Value> &values) override {
    if (!values.empty()) last = values[0];
  }
  void message(const Message &m) override {
    if (m.severity > 10 && !error) error = m;
  }
};

Value run(SessionImpl &s, const std::string &sql, const QueryParams &params) {
  Collect c;
  runNestedBatch(s, sql, params, c);
  if (c.error) throw std::runtime_error(c.error->text);
  return c.last;
}

Value date(const std::optional<DateTimeValue> &d) {
  if (!d) return Null{};
  auto t = conv::formatDateTime(*d, 121);
  return t ? Value(t.value()) : Value(Null{});
}
Value lsn(uint64_t n) { return std::to_string(n); }
Value text(const std::string &t) { return t.empty() ? Value(Null{}) : Value(t); }

const char *typeCode(backup::SetType t) {
  switch (t) {
  case backup::SetType::Log: return "L";
  case backup::SetType::Differential: return "I";
  default: return "D";
  }
}

// The set's backup_set_id, its history written when msdb has none of it.
int64_t setId(SessionImpl &s, const backup::BackupSet &set, const std::vector<backup::MediaPath> &media,
              const backup::MediaLabel &label) {
  QueryParams p = {
      {"@media_uuid", label.mediaSetId},
      {"@families", int64_t(label.familyCount)},
      {"@media_name", text(label.mediaName)},
      {"@media_description", text(label.mediaDescription)},
      {"@software", label.softwareName},
      {"@vendor", int64_t(label.softwareVendorId)},
      {"@set_uuid", set.backupSetId},
      {"@position", int64_t(set.position)},
      {"@expiration", date(set.expirationDate)},
      {"@name", text(set.name)},
      {"@description", text(set.description)},
      {"@user", set.userName},
      {"@first_lsn", lsn(set.firstLsn)},
      {"@last_lsn", lsn(set.lastLsn)},
      {"@checkpoint_lsn", lsn(set.checkpointLsn)},
      {"@base_lsn", lsn(set.databaseBackupLsn)},
      {"@created", date(set.databaseCreationDate)},
      {"@started", date(set.backupStartDate)},
      {"@finished", date(set.backupFinishDate)},
      {"@type", std::string(typeCode(set.type))},
      {"@size", lsn(uint64_t(set.backupSize))},
      {"@database", set.databaseName},
      {"@server", set.serverName},
      {"@machine", set.machineName},
      {"@major", int64_t(set.softwareVersionMajor)},
      {"@minor", int64_t(set.softwareVersionMinor)},
      {"@build", int64_t(set.softwareVersionBuild)},
  };
  std::string families;
  for (size_t i = 0; i < media.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const bool device = set.deviceType == 102;
    p.push_back({"@logical" + n, device ? Value(media[i].shownAs) : Value(Null{})});
    p.push_back({"@physical" + n, device ? Value(Null{}) : Value(media[i].shownAs)});
    families += "  INSERT msdb.dbo.backupmediafamily (media_set_id, family_sequence_number, media_family_id, media_count, "
                "logical_device_name, physical_device_name, device_type, physical_block_size) VALUES (@m, " + n +
                ", NULL, 1, @logical" + n + ", @physical" + n + ", " + std::to_string(device ? 102 : 2) + ", 4096)\n";
  }
  std::string files;
  for (size_t i = 0; i < set.files.size(); ++i) {
    const auto &f = set.files[i];
    const std::string n = std::to_string(i + 1);
    p.push_back({"@file_logical" + n, f.logicalName});
    p.push_back({"@file_physical" + n, f.physicalName});
    p.push_back({"@file_group" + n, text(f.fileGroup)});
    p.push_back({"@file_size" + n, lsn(uint64_t(f.sizeBytes))});
    files += "  INSERT msdb.dbo.backupfile (backup_set_id, first_family_number, first_media_number, filegroup_name, "
             "page_size, file_number, backed_up_page_count, file_type, source_file_block_size, file_size, logical_name, "
             "physical_drive, physical_name) VALUES (@s, 1, 1, @file_group" + n + ", 8192, " + n + ", 0, '" +
             std::string(1, f.type) + "', 512, CONVERT(numeric(20,0), @file_size" + n + "), @file_logical" + n +
             ", LEFT(@file_physical" + n + ", 3), @file_physical" + n + ")\n";
  }
  const std::string batch =
      "DECLARE @m int, @s int\n"
      "SELECT @s = backup_set_id FROM msdb.dbo.backupset WHERE backup_set_uuid = CONVERT(uniqueidentifier, @set_uuid)\n"
      "IF @s IS NULL\n"
      "BEGIN\n"
      "  SELECT @m = media_set_id FROM msdb.dbo.backupmediaset WHERE media_uuid = CONVERT(uniqueidentifier, @media_uuid)\n"
      "  IF @m IS NULL\n"
      "  BEGIN\n"
      "  INSERT msdb.dbo.backupmediaset (media_uuid, media_family_count, name, description, software_name, "
      "software_vendor_id, MTF_major_version) VALUES (CONVERT(uniqueidentifier, @media_uuid), @families, @media_name, "
      "@media_description, @software, @vendor, 1)\n"
      "  SET @m = @@IDENTITY\n" +
      families +
      "  END\n"
      "  INSERT msdb.dbo.backupset (backup_set_uuid, media_set_id, first_family_number, first_media_number, "
      "last_family_number, last_media_number, catalog_family_number, catalog_media_number, position, expiration_date, "
      "software_vendor_id, name, description, user_name, software_major_version, software_minor_version, "
      "software_build_version, time_zone, mtf_minor_version, first_lsn, last_lsn, checkpoint_lsn, database_backup_lsn, "
      "database_creation_date, backup_start_date, backup_finish_date, type, sort_order, code_page, compatibility_level, "
      "database_version, backup_size, database_name, server_name, machine_name) VALUES (CONVERT(uniqueidentifier, "
      "@set_uuid), @m, 1, 1, @families, 1, 1, 1, @position, CONVERT(datetime, @expiration, 121), @vendor, @name, "
      "@description, @user, @major, @minor, @build, 0, 0, CONVERT(numeric(25,0), @first_lsn), CONVERT(numeric(25,0), "
      "@last_lsn), CONVERT(numeric(25,0), @checkpoint_lsn), CONVERT(numeric(25,0), @base_lsn), CONVERT(datetime, "
      "@created, 121), CONVERT(datetime, @started, 121), CONVERT(datetime, @finished, 121), @type, 52, 1252, 70, 515, "
      "CONVERT(numeric(20,0), @size), @database, @server, @machine)\n"
      "  SET @s = @@IDENTITY\n" +
      files +
      "END\n"
      "SELECT @s\n";
  Value id = run(s, batch, p);
  if (auto n = std::get_if<int64_t>(&id)) return *n;
  if (auto d = std::get_if<DecimalValue>(&id)) return int64_t(d->unscaled);
  throw std::runtime_error("no backup set id");
}

} // namespace

void recordBackup(SessionImpl &s, const backup::BackupSet &set, const std::vector<backup::MediaPath> &media,
                  const backup::MediaLabel &label) {
  setId(s, set, media, label);
}

void recordRestore(SessionImpl &s, const backup::BackupSet &set, const std::vector<backup::MediaPath> &media,
                   const std::string &database, bool replace, bool recovery, const std::vector<std::string> &files) {
  const int64_t id = setId(s, set, media, backup::readMediaLabel(media));
  QueryParams p = {{"@set", id},
                   {"@database", database},
                   {"@user", s.identity().login},
                   {"@type", std::string(typeCode(set.type))},
                   {"@replace", int64_t(replace ? 1 : 0)},
                   {"@recovery", int64_t(recovery ? 1 : 0)},
                   {"@devices", int64_t(media.size())}};
  std::string batch = "DECLARE @r int\n"
                      "INSERT msdb.dbo.restorehistory (restore_date, destination_database_name, user_name, backup_set_id, "
                      "restore_type, replace, recovery, restart, stop_at, device_count) VALUES (GETDATE(), @database, "
                      "@user, @set, @type, @replace, @recovery, 0, NULL, @devices)\n"
                      "SET @r = @@IDENTITY\n"
                      "INSERT msdb.dbo.restorefilegroup (restore_history_id, filegroup_name) VALUES (@r, 'PRIMARY')\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    p.push_back({"@file" + n, files[i]});
    batch += "INSERT msdb.dbo.restorefile (restore_history_id, file_number, destination_phys_drive, "
             "destination_phys_name) VALUES (@r, " + n + ", LEFT(@file" + n + ", 3), @file" + n + ")\n";
  }
  run(s, batch, p);
}

} // namespace septima::srv::backuphistory
