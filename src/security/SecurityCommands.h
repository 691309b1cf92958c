#pragma once
// The security windows in the explorer's command table: logins, database
// users, orphaned users, roles and the permissions of objects.

namespace security {

void RegisterCommands();

} // namespace security
