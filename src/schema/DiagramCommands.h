#pragma once
// The relationship diagram in the command table: table command 18.

namespace schema {

void RegisterDiagramCommands();

} // namespace schema
