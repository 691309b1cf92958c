#pragma once
// The explorer commands that open the administration windows, and the query
// settings the query window opens through the host.

namespace admin {

// Adds them to host::CommandTable, and gives the owned-objects list its
// owner-change window.
void RegisterCommands();

} // namespace admin
