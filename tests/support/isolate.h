#pragma once
#include <string>

namespace septima::test {
// Points HOME and the XDG folders at a fresh temporary folder of this process.
// Returns that folder. Called by the test mains before anything else runs.
std::string isolateUserFolders();
// The folder made by isolateUserFolders().
const std::string &sandboxFolder();
}
