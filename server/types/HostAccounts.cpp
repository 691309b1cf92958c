#include "HostAccounts.h"

#include "Names.h"
#include "ServerSettings.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace septima::srv::hostaccounts {

namespace {
// getgrent/getpwent walk one shared cursor.
std::mutex &enumMutex() {
  static std::mutex m;
  return m;
}
} // namespace

std::string domain() { return machineName(); }

std::vector<Group> groups() {
  std::vector<Group> out;
  {
    std::lock_guard lock(enumMutex());
    setgrent();
    while (struct group *g = getgrent())
      out.push_back({g->gr_name, std::string()});
    endgrent();
  }
  std::sort(out.begin(), out.end(), [](const Group &a, const Group &b) { return a.name < b.name; });
  out.erase(std::unique(out.begin(), out.end(), [](const Group &a, const Group &b) { return a.name == b.name; }), out.end());
  return out;
}

std::string localPart(std::string_view ntName) {
  const auto slash = ntName.find('\\');
  if (slash == std::string_view::npos)
    return std::string(ntName);
  if (!iequals(ntName.substr(0, slash), domain()))
    return {};
  return std::string(ntName.substr(slash + 1));
}

bool isUser(std::string_view ntName) {
  const std::string n = localPart(ntName);
  if (n.empty())
    return false;
  struct passwd pw {};
  struct passwd *res = nullptr;
  char buf[4096];
  return getpwnam_r(n.c_str(), &pw, buf, sizeof buf, &res) == 0 && res;
}

bool isGroup(std::string_view ntName) {
  const std::string n = localPart(ntName);
  if (n.empty())
    return false;
  struct group gr {};
  struct group *res = nullptr;
  char buf[16384];
  return getgrnam_r(n.c_str(), &gr, buf, sizeof buf, &res) == 0 && res;
}

std::vector<std::string> groupsOf(std::string_view ntName) {
  std::vector<std::string> out;
  const std::string n = localPart(ntName);
  if (n.empty())
    return out;
  struct passwd pw {};
  struct passwd *res = nullptr;
  char buf[4096];
  if (getpwnam_r(n.c_str(), &pw, buf, sizeof buf, &res) != 0 || !res)
    return out;
  int count = 64;
  std::vector<gid_t> gids(static_cast<size_t>(count));
  if (getgrouplist(n.c_str(), pw.pw_gid, gids.data(), &count) < 0) {
    gids.resize(size_t(count));
    getgrouplist(n.c_str(), pw.pw_gid, gids.data(), &count);
  }
  gids.resize(size_t(std::max(count, 0)));
  const std::string d = domain();
  for (gid_t g : gids) {
    struct group gr {};
    struct group *gres = nullptr;
    char gbuf[16384];
    if (getgrgid_r(g, &gr, gbuf, sizeof gbuf, &gres) == 0 && gres)
      out.push_back(d + "\\" + gres->gr_name);
  }
  return out;
}

} // namespace septima::srv::hostaccounts
