#pragma once
// The messages this server raises: number, severity, whether the error log
// gets them, and the text master..sysmessages lists for each.

#include <span>
#include <vector>

namespace septima::srv {

struct ServerMessage {
  int error;
  int severity;
  int dlevel; // 128: written to the error log whenever it is raised
  const char *text;
};

// Ordered by number.
std::span<const ServerMessage> serverMessages();
const ServerMessage *findServerMessage(int number);
// The server's own message of that number is written to the error log
// whenever it is raised (sysmessages.dlevel & 128).
bool messageLogged(int number);

// Every message a session sends passes here. A server number (below 50000)
// that the list lacks is remembered, so that the tests that made it fail.
void noteMessageSent(int number);
// The unlisted numbers sent since the last call; forgets them.
std::vector<int> takeUnlistedMessages();

} // namespace septima::srv
