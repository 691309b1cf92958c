#include "CommandTable.h"

namespace host {

CommandTable &CommandTable::get() {
  static CommandTable table;
  return table;
}

void CommandTable::add(int kind, int command, Handler handler) {
  handlers_.insert(key(kind, command), std::move(handler));
}

bool CommandTable::has(int kind, int command) const { return handlers_.contains(key(kind, command)); }

bool CommandTable::run(const CommandCall &call) const {
  const auto it = handlers_.constFind(key(call.kind, call.command));
  if (it == handlers_.constEnd() || !*it)
    return false;
  // A copy: the handler may open a modal window during which the table changes.
  const Handler handler = *it;
  handler(call);
  return true;
}

void CommandTable::clear() { handlers_.clear(); }

} // namespace host
