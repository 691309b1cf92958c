// libFuzzer target: everything the server reads from a client before and
// after login (LOGIN7, RPC with typed parameters, NTLM, bulk-load rows, batch text).
#include "TdsCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace septima::srv::tds;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte picks the reader, as the packet type would.
  const uint8_t kind = data[0] % 5;
  const uint8_t *p = data + 1;
  const size_t n = size - 1;
  std::string why;
  switch (kind) {
  case 0: {
    auto l = parseLogin7(p, n, why);
    if (l)
      (void)isNtlmNegotiate(l->sspi);
    break;
  }
  case 1: {
    std::vector<septima::srv::RpcRequest> out;
    parseRpc(p, n, out, why);
    break;
  }
  case 2: {
    std::string domain, user;
    parseNtlmAuthenticate(p, n, domain, user);
    break;
  }
  case 3: {
    septima::srv::BulkLoad load;
    parseBulkLoad(p, n, load, why);
    break;
  }
  default: (void)parseBatch(p, n); break;
  }
  return 0;
}
