// msdb's backup and restore history tables, made on a new data folder and
// added to one made before they existed.

#include "SessionImpl.h"

namespace septima::srv {

namespace {

struct HistoryTable {
  const char *name;
  const char *columns;
};

const HistoryTable kHistory[] = {
    {"backupmediaset",
     "media_set_id int IDENTITY(1,1) NOT NULL PRIMARY KEY, media_uuid uniqueidentifier NULL, media_family_count tinyint NULL, "
     "name nvarchar(128) NULL, description nvarchar(255) NULL, software_name nvarchar(128) NULL, "
     "software_vendor_id int NULL, MTF_major_version tinyint NULL"},
    {"backupmediafamily",
     "media_set_id int NOT NULL, family_sequence_number tinyint NOT NULL, media_family_id uniqueidentifier NULL, "
     "media_count int NULL, logical_device_name nvarchar(128) NULL, physical_device_name nvarchar(260) NULL, "
     "device_type tinyint NULL, physical_block_size int NULL, PRIMARY KEY (media_set_id, family_sequence_number)"},
    {"backupset",
     "backup_set_id int IDENTITY(1,1) NOT NULL PRIMARY KEY, backup_set_uuid uniqueidentifier NULL, media_set_id int NOT NULL, "
     "first_family_number tinyint NULL, first_media_number smallint NULL, last_family_number tinyint NULL, "
     "last_media_number smallint NULL, catalog_family_number tinyint NULL, catalog_media_number smallint NULL, "
     "position int NULL, expiration_date datetime NULL, software_vendor_id int NULL, name nvarchar(128) NULL, "
     "description nvarchar(255) NULL, user_name nvarchar(128) NULL, software_major_version tinyint NULL, "
     "software_minor_version tinyint NULL, software_build_version smallint NULL, time_zone smallint NULL, "
     "mtf_minor_version tinyint NULL, first_lsn numeric(25,0) NULL, last_lsn numeric(25,0) NULL, "
     "checkpoint_lsn numeric(25,0) NULL, database_backup_lsn numeric(25,0) NULL, database_creation_date datetime NULL, "
     "backup_start_date datetime NULL, backup_finish_date datetime NULL, type char(1) NULL, sort_order smallint NULL, "
     "code_page smallint NULL, compatibility_level tinyint NULL, database_version int NULL, backup_size numeric(20,0) NULL, "
     "database_name nvarchar(128) NULL, server_name nvarchar(128) NULL, machine_name nvarchar(128) NULL"},
    {"backupfile",
     "backup_set_id int NOT NULL, first_family_number tinyint NULL, first_media_number smallint NULL, "
     "filegroup_name nvarchar(128) NULL, page_size int NULL, file_number numeric(10,0) NOT NULL, "
     "backed_up_page_count numeric(10,0) NULL, file_type char(1) NULL, source_file_block_size numeric(10,0) NULL, "
     "file_size numeric(20,0) NULL, logical_name nvarchar(128) NULL, physical_drive varchar(260) NULL, "
     "physical_name varchar(260) NULL, PRIMARY KEY (backup_set_id, file_number)"},
    {"restorehistory",
     "restore_history_id int IDENTITY(1,1) NOT NULL PRIMARY KEY, restore_date datetime NULL, "
     "destination_database_name nvarchar(128) NULL, user_name nvarchar(128) NULL, backup_set_id int NOT NULL, "
     "restore_type char(1) NULL, replace bit NULL, recovery bit NULL, restart bit NULL, stop_at datetime NULL, "
     "device_count tinyint NULL"},
    {"restorefile",
     "restore_history_id int NOT NULL, file_number numeric(10,0) NULL, destination_phys_drive nvarchar(260) NULL, "
     "destination_phys_name nvarchar(260) NULL"},
    {"restorefilegroup", "restore_history_id int NOT NULL, filegroup_name nvarchar(128) NULL"},
};

} // namespace

void ensureMsdbContent(SessionImpl &sys) {
  std::string batch = "USE msdb\n";
  for (const auto &t : kHistory)
    batch += "IF OBJECT_ID('dbo." + std::string(t.name) + "') IS NULL CREATE TABLE dbo." + t.name + " (" + t.columns + ")\n";
  sys.runInternal(batch);
}

} // namespace septima::srv
