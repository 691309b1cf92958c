#pragma once
// The schema design windows in the command table: the table designer (new
// table, design table) and the index and key manager.

namespace schema {

void RegisterCommands();

} // namespace schema
