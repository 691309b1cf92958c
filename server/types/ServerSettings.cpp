#include "ServerSettings.h"

#include "Names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace septima::srv {
namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(uint8_t(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(uint8_t(s.back())))
    s.remove_suffix(1);
  return std::string(s);
}

bool parsePort(const std::string &v, int &port) {
  if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::atoi(v.c_str());
  return port >= 0 && port <= 65535;
}

bool parseBool(const std::string &v, bool &out) {
  const std::string l = lowerAscii(v);
  if (l == "1" || l == "true" || l == "yes" || l == "on")
    return out = true, true;
  if (l == "0" || l == "false" || l == "no" || l == "off")
    return out = false, true;
  return false;
}

} // namespace

std::map<std::string, std::string> parseSettings(std::string_view text) {
  std::map<std::string, std::string> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[')
      continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos)
      continue;
    out[lowerAscii(trim(t.substr(0, eq)))] = trim(t.substr(eq + 1));
  }
  return out;
}

std::string machineName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string h = host;
  h = upperAscii(h.substr(0, h.find('.')));
  return h.empty() ? "LOCALHOST" : h;
}

std::optional<ServerConfig> loadServerConfig(int argc, const char *const *argv, std::string &error) {
  ServerConfig c;
  std::map<std::string, std::string> cli;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string &out) {
      if (i + 1 >= argc) {
        error = "missing value after " + a;
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--data") {
      if (!value(c.dataDir))
        return std::nullopt;
    } else if (a == "--settings") {
      if (!value(c.settingsFile))
        return std::nullopt;
    } else if (a == "--port" || a == "--listen" || a == "--sa-password-file") {
      if (!value(v))
        return std::nullopt;
      cli[a == "--port" ? "port" : a == "--listen" ? "listen" : "sa_password_file"] = v;
    } else if (a == "--set") {
      if (!value(v))
        return std::nullopt;
      const auto eq = v.find('=');
      if (eq == std::string::npos) {
        error = "--set needs key=value";
        return std::nullopt;
      }
      cli[lowerAscii(trim(v.substr(0, eq)))] = trim(v.substr(eq + 1));
    } else {
      error = "unknown argument: " + a;
      return std::nullopt;
    }
  }
  if (c.dataDir.empty()) {
    error = "--data DIR is required";
    return std::nullopt;
  }
  if (c.settingsFile.empty())
    c.settingsFile = (std::filesystem::path(c.dataDir) / "septima-server.ini").string();
  std::ifstream f(c.settingsFile);
  if (f) {
    std::stringstream s;
    s << f.rdbuf();
    c.settings = parseSettings(s.str());
  }
  for (auto &[k, v] : cli)
    c.settings[k] = v;

  const auto &s = c.settings;
  if (auto it = s.find("port"); it != s.end() && !parsePort(it->second, c.port)) {
    error = "bad port: " + it->second;
    return std::nullopt;
  }
  if (auto it = s.find("listen"); it != s.end())
    c.listenAddress = it->second;
  if (auto it = s.find("server_name"); it != s.end() && !it->second.empty())
    c.serverName = it->second;
  if (auto it = s.find("edition"); it != s.end() && !it->second.empty())
    c.edition = it->second;
  if (auto it = s.find("version"); it != s.end()) {
    int a = 0, b = 0, d = 0;
    if (std::sscanf(it->second.c_str(), "%d.%d.%d", &a, &b, &d) != 3 || a < 0 || a > 255 || b < 0 || b > 255 ||
        d < 0 || d > 65535) {
      error = "bad version (want major.minor.build): " + it->second;
      return std::nullopt;
    }
    c.reportedVersion = it->second;
  }
  if (auto it = s.find("xp_cmdshell"); it != s.end() && !parseBool(it->second, c.allowCmdShell)) {
    error = "bad xp_cmdshell value: " + it->second;
    return std::nullopt;
  }
  if (auto it = s.find("sa_password_file"); it != s.end())
    c.saPasswordFile = it->second;
  if (s.count("sa_password")) {
    error = "sa_password is not read from the settings: use sa_password_file or SEPTIMA_SA_PASSWORD";
    return std::nullopt;
  }
  if (c.serverName.empty())
    c.serverName = machineName();
  return c;
}

std::string readSaPassword(const ServerConfig &c, std::string &error) {
  if (const char *env = std::getenv("SEPTIMA_SA_PASSWORD"))
    return env;
  if (c.saPasswordFile.empty())
    return {};
  std::ifstream f(c.saPasswordFile);
  if (!f) {
    error = "cannot read " + c.saPasswordFile;
    return {};
  }
  std::string line;
  std::getline(f, line);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

bool replaceFileAtomically(const std::string &path, std::string_view content, std::string &error) {
  const std::filesystem::path target(path);
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    error = "cannot write in the folder of " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  bool ok = true;
  for (size_t done = 0; ok && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int savedErrno = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(ok ? errno : savedErrno);
    ::unlink(tmpl.c_str());
    return false;
  }
  return true;
}

bool updateSettingsFile(const std::string &path, std::string_view key, const std::optional<std::string> &value,
                        std::string &error) {
  const std::string k = lowerAscii(trim(key));
  if (k.empty() || k.find_first_of("=#;[\r\n") != std::string::npos ||
      (value && value->find_first_of("\r\n") != std::string::npos)) {
    error = "a setting is one key=value line";
    return false;
  }
  std::string old;
  {
    std::ifstream f(path, std::ios::binary);
    if (f) {
      std::stringstream s;
      s << f.rdbuf();
      old = s.str();
    } else if (std::filesystem::exists(path)) {
      error = "cannot read " + path;
      return false;
    }
  }
  std::string out;
  bool written = false;
  std::istringstream in(old);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    const auto eq = t.find('=');
    const bool setting = !t.empty() && t[0] != '#' && t[0] != ';' && t[0] != '[' && eq != std::string::npos;
    if (setting && lowerAscii(trim(t.substr(0, eq))) == k) {
      // the first line of the key takes the value; repeats would override it when read
      if (value && !written)
        out += k + "=" + *value + (!line.empty() && line.back() == '\r' ? "\r\n" : "\n");
      written = true;
      continue;
    }
    out += line + "\n";
  }
  if (value && !written)
    out += k + "=" + *value + "\n";
  return replaceFileAtomically(path, out, error);
}

} // namespace septima::srv
