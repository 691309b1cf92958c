#pragma once
// The security windows in the command table: logins, database users,
// orphaned users, roles, the permissions of objects and (for the database
// window, through the host) the statement permissions of a database.

namespace security {

void RegisterCommands();

} // namespace security
