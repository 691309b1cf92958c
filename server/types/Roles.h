#pragma once
// Who is who in the catalogs: the fixed users and roles of every database
// (their uids in sysusers), the fixed server roles (their bits in
// sysxlogins.xstatus) and the permission codes of sysprotects. Every check
// of a right names them from here.

#include <span>
#include <string_view>

namespace septima::srv::roles {

// sysusers.uid
constexpr int kPublic = 0;
constexpr int kDbo = 1;
constexpr int kGuest = 2;
constexpr int kInformationSchema = 3;
constexpr int kDbOwner = 16384;
constexpr int kDbAccessAdmin = 16385;
constexpr int kDbSecurityAdmin = 16386;
constexpr int kDbDdlAdmin = 16387;
constexpr int kDbBackupOperator = 16389;
constexpr int kDbDataReader = 16390;
constexpr int kDbDataWriter = 16391;
constexpr int kDbDenyDataReader = 16392;
constexpr int kDbDenyDataWriter = 16393;
// The fixed roles (and public) cannot be dropped or take permissions.
inline bool isFixedRole(long long uid) { return uid == kPublic || (uid >= kDbOwner && uid < 16400); }

struct DatabaseRole {
  int uid;
  const char *name;
};
// db_owner ... db_denydatawriter, in uid order.
std::span<const DatabaseRole> fixedDatabaseRoles();
int databaseRoleUid(std::string_view name); // 0 when it is no fixed role

// sysxlogins.xstatus
constexpr int kLoginDenied = 1;
constexpr int kLoginHasAccess = 2;
constexpr int kLoginNtName = 4;
constexpr int kLoginNtGroup = 8;
constexpr int kSysadmin = 16;
constexpr int kSecurityAdmin = 32;
constexpr int kServerAdmin = 64;
constexpr int kSetupAdmin = 128;
constexpr int kProcessAdmin = 256;
constexpr int kDiskAdmin = 512;
constexpr int kDbCreator = 1024;

struct ServerRole {
  const char *name;
  int bit;
  const char *description;
};
// sysadmin ... dbcreator, in bit order.
std::span<const ServerRole> serverRoles();
int serverRoleBit(std::string_view name); // 0 when it is no server role

// sysprotects.action
constexpr int kReferences = 26;
constexpr int kSelect = 193;
constexpr int kInsert = 195;
constexpr int kDelete = 196;
constexpr int kUpdate = 197;
constexpr int kCreateTable = 198;
constexpr int kCreateDatabase = 203;
constexpr int kCreateView = 207;
constexpr int kCreateProcedure = 222;
constexpr int kExecute = 224;
constexpr int kBackupDatabase = 228;
constexpr int kCreateDefault = 233;
constexpr int kBackupLog = 235;
constexpr int kCreateRule = 236;
// A permission's name as sp_helprotect shows it ("Select", "Create Table"); "" when unknown.
const char *actionName(int action);
// The permission a name stands for, in any case ("SELECT", "create table"); 0 when none.
int actionCode(std::string_view name);

// sysprotects.protecttype
constexpr int kGrantWithGrant = 204;
constexpr int kGrant = 205;
constexpr int kDeny = 206;

} // namespace septima::srv::roles
