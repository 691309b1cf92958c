#pragma once
// Names as the dialect treats them: compared and folded without regard to
// ASCII case, written [bracketed], and read back from dotted text.

#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

std::string lowerAscii(std::string_view s);
std::string upperAscii(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// The parts of "server.db.owner.name": [brackets] (with ]] for ]) and
// "quotes" (with "" for ") taken off, blanks around each part dropped;
// "db..t" gives "db", "", "t". Always at least one part.
std::vector<std::string> splitObjectName(std::string_view text);
// [name] with ] doubled: the one way a name enters T-SQL text.
std::string quoteName(std::string_view name);
// N'text' with ' doubled: the one way a string enters T-SQL text.
std::string quoteString(std::string_view text);

} // namespace septima::srv
