#include "ExplorerSeams.h"

namespace host {

Seams &Seams::get() {
  static Seams seams;
  return seams;
}

CommandWindows &CommandWindows::get() {
  static CommandWindows windows;
  return windows;
}

} // namespace host
