// The trap decoder on arbitrary datagrams, with a v2c community and v3 users configured so
// that the paths past the trust checks (varbind loop, digest, decryption) are reached too:
// no read outside the data, no crash, and a decoded trap's fields agree with its varbinds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "snmp/traps/trap_credentials.hpp"
#include "snmp/traps/trap_decoder.hpp"
#include "util/console.hpp"

using namespace snmp;
using namespace snmp::traps;

namespace {

void discard(std::string_view, bool, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  util::setConsoleSink(discard, nullptr);
  addV3TrapCredential("fuzz", "fuzzauth1", "fuzzpriv1", apSha, ppAes, slAuthPriv);
  addV3TrapCredential("fuzzdes", "fuzzauth1", "fuzzpriv1", apMd5, ppDes, slAuthPriv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CommunityCheck any = [](const std::string&, std::string_view) { return true; };
  const auto trap = parseTrap(bytes, "192.0.2.1", any);
  if (trap) {
    if (trap->sourceIp != "192.0.2.1") std::abort();
    if (trap->trapType != trapTypeFromOid(trap->trapOid)) std::abort();
    if (!trap->trapOid.empty()) {
      bool seen = false;
      for (const auto& vb : trap->varbinds) seen = seen || (vb.oid == kSnmpTrapOid && vb.value == trap->trapOid);
      if (!seen) std::abort();
    }
  }
  (void)detectSnmpVersion(bytes);
  return 0;
}
