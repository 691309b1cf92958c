#pragma once
// The server's Windows-like host: drive X: is the folder DIR/X. Paths the
// server stores, takes and returns are Windows paths ("C:\MSSQL7\DATA\x.mdf");
// names are matched without regard to case. A path that would leave its
// drive (.. above the root, a symlink pointing out, a drive that has no
// folder, UNC or relative paths) is refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

class HostPaths {
public:
  explicit HostPaths(std::string dataDir);

  const std::string &dataDir() const { return dataDir_; }
  // "C:\MSSQL7\DATA\master.mdf" -> "<DIR>/C/MSSQL7/DATA/master.mdf" (existing
  // entries keep their real spelling; missing ones take the given one).
  // nullopt when the path is refused.
  std::optional<std::string> toReal(std::string_view windowsPath) const;
  // Real path under DIR/<letter> -> Windows path; nullopt when it is not under a drive.
  std::optional<std::string> toWindows(std::string_view realPath) const;
  // Drive letters present ("C", "D", ...).
  std::vector<char> drives() const;
  // The folder of a Windows path: everything before the last '\' ("C:\" for a root file).
  static std::string windowsFolder(std::string_view windowsPath);
  // Creates DIR/C/MSSQL7/{DATA,LOG,BACKUP,JOBS}; false on failure.
  bool createLayout() const;

private:
  std::string dataDir_; // canonical
};

} // namespace septima::srv
