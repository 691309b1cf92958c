#pragma once
// Settings of septima-server: a small key=value file in the data folder
// (septima-server.ini; '#' and ';' start comments, [sections] are ignored)
// and the command line, which wins over the file.
//
//   septima-server --data DIR [--port N] [--listen ADDR] [--settings FILE]
//                  [--sa-password-file FILE] [--set key=value]...
//
// Keys: port, listen, server_name, edition, version (the version reported to
// clients), xp_cmdshell (0/1), sa_password_file (a file whose first line is
// sa's first password; the password itself is never kept in the settings).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace septima::srv {

struct ServerConfig {
  std::string dataDir;
  std::string settingsFile; // default DIR/septima-server.ini
  std::string listenAddress = "127.0.0.1";
  int port = 1433;
  std::string serverName; // default: the machine's name in upper case
  std::string edition = "Desktop Engine";
  std::string reportedVersion = "7.00.1063";
  bool allowCmdShell = false;
  std::string saPasswordFile;
  std::map<std::string, std::string> settings; // merged, lower-case keys
};

// key=value lines -> map with lower-case keys.
std::map<std::string, std::string> parseSettings(std::string_view text);
// Command line, then the settings file under it; nullopt with a message on a bad argument or value.
std::optional<ServerConfig> loadServerConfig(int argc, const char *const *argv, std::string &error);
// Reads sa's first password: SEPTIMA_SA_PASSWORD, else the first line of saPasswordFile, else empty.
std::string readSaPassword(const ServerConfig &c, std::string &error);
// The machine's short name in upper case.
std::string machineName();

// Replaces a file with content through a temporary file in its folder (a
// reader sees the old or the new file, never a part); false with a message.
bool replaceFileAtomically(const std::string &path, std::string_view content, std::string &error);
// Sets key=value in a settings file (nullopt removes the key), keeping every
// other line; a missing file is made. Values are one line.
bool updateSettingsFile(const std::string &path, std::string_view key, const std::optional<std::string> &value,
                        std::string &error);

} // namespace septima::srv
