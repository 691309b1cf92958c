#pragma once
// The host's accounts as Windows NT would show them: this machine's users and
// groups, named "HOST\name" where HOST is the machine's name in upper case.

#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::hostaccounts {

struct Group {
  std::string name;     // the bare group name
  std::string comment;
};

// This machine's name as the domain of its accounts (upper case, no dots).
std::string domain();
// Every group of the host, sorted by name.
std::vector<Group> groups();
// "HOST\x" (or a bare "x"): is x a user or a group of this host? Names of
// another domain are not this host's.
bool isUser(std::string_view ntName);
bool isGroup(std::string_view ntName);
// The bare name of "DOMAIN\name" when DOMAIN is this host's (or absent); empty otherwise.
std::string localPart(std::string_view ntName);
// "HOST\group" for every group a user of the host belongs to (primary included).
std::vector<std::string> groupsOf(std::string_view ntName);

} // namespace septima::srv::hostaccounts
