#pragma once
// The explorer commands that open the administration windows.

namespace admin {

// Adds them to explorer::CommandTable, and gives the owned-objects list its
// owner-change window.
void RegisterCommands();

} // namespace admin
