#include "Roles.h"

#include "Names.h"

namespace septima::srv::roles {

namespace {
const DatabaseRole kDatabaseRoles[] = {
    {kDbOwner, "db_owner"},           {kDbAccessAdmin, "db_accessadmin"},       {kDbSecurityAdmin, "db_securityadmin"},
    {kDbDdlAdmin, "db_ddladmin"},     {kDbBackupOperator, "db_backupoperator"}, {kDbDataReader, "db_datareader"},
    {kDbDataWriter, "db_datawriter"}, {kDbDenyDataReader, "db_denydatareader"}, {kDbDenyDataWriter, "db_denydatawriter"},
};

const ServerRole kServerRoles[] = {
    {"sysadmin", kSysadmin, "System Administrators"},       {"securityadmin", kSecurityAdmin, "Security Administrators"},
    {"serveradmin", kServerAdmin, "Server Administrators"}, {"setupadmin", kSetupAdmin, "Setup Administrators"},
    {"processadmin", kProcessAdmin, "Process Administrators"}, {"diskadmin", kDiskAdmin, "Disk Administrators"},
    {"dbcreator", kDbCreator, "Database Creators"},
};
struct Action {
  int code;
  const char *name;
};
const Action kActions[] = {
    {kReferences, "References"},          {kSelect, "Select"},
    {kInsert, "Insert"},                  {kDelete, "Delete"},
    {kUpdate, "Update"},                  {kCreateTable, "Create Table"},
    {kCreateDatabase, "Create Database"}, {kCreateView, "Create View"},
    {kCreateProcedure, "Create Procedure"}, {kExecute, "Execute"},
    {kBackupDatabase, "Backup Database"}, {kCreateDefault, "Create Default"},
    {kBackupLog, "Backup Log"},           {kCreateRule, "Create Rule"},
};
} // namespace

const char *actionName(int action) {
  for (const auto &a : kActions)
    if (a.code == action)
      return a.name;
  return "";
}

int actionCode(std::string_view name) {
  for (const auto &a : kActions)
    if (iequals(a.name, name))
      return a.code;
  return 0;
}

std::span<const DatabaseRole> fixedDatabaseRoles() { return kDatabaseRoles; }

int databaseRoleUid(std::string_view name) {
  for (const auto &r : kDatabaseRoles)
    if (iequals(r.name, name))
      return r.uid;
  return 0;
}

std::span<const ServerRole> serverRoles() { return kServerRoles; }

int serverRoleBit(std::string_view name) {
  for (const auto &r : kServerRoles)
    if (iequals(r.name, name))
      return r.bit;
  return 0;
}

} // namespace septima::srv::roles
