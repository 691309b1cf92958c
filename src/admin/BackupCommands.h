#pragma once

namespace admin {
// The explorer commands of the backup and restore windows and of the backup devices.
void RegisterBackupCommands();
} // namespace admin
