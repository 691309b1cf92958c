#pragma once
// The database tools' entries of the explorer's command table: detach and
// attach, statistics, format file, object search, owner change,
// dependencies, recompile and the refresh of views.

namespace admin {

void RegisterToolCommands();

} // namespace admin
