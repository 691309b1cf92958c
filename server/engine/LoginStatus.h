#pragma once
// A login's row of master..sysxlogins as the server's doors read it: the
// login gate and the Agent, whose T-SQL steps run as a login. One reading,
// so that both let in and shut out the same logins.

#include "Roles.h"

#include <cstdint>
#include <optional>
#include <string>

namespace septima::srv {

class SessionImpl;

struct LoginStatus {
  std::string name;     // as stored
  int64_t xstatus = 0;  // sysxlogins.xstatus (roles::kLogin... and the server role bits)
  std::string password; // the stored hash; empty when there is none
  int dbid = 0;         // the default database
  std::string language = "us_english";

  // Granted server access and not denied it.
  bool mayConnect() const { return !(xstatus & roles::kLoginDenied) && (xstatus & roles::kLoginHasAccess); }
  // A Windows account or group rather than a standard login.
  bool ntName() const { return (xstatus & roles::kLoginNtName) != 0; }
  bool sysadmin() const { return (xstatus & roles::kSysadmin) != 0; }
};

// The login of that name (compared as the server compares names), read on
// the session's own connection; nullopt when there is none.
std::optional<LoginStatus> loginStatus(SessionImpl &s, const std::string &name);

} // namespace septima::srv
