// The message decoders on arbitrary datagrams, as an agent's answer or a trap would reach
// them; decoded PDUs must encode and decode again. Also the receive-side digest check and
// the hex dump's community masking, which read positions taken from the datagram.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "snmp/engine/debug.hpp"
#include "snmp/engine/message.hpp"
#include "util/console.hpp"

using namespace snmp;

namespace {

void discard(std::string_view, bool, void*) {}

void roundTrip(const Pdu& pdu) {
  const Bytes again = encodePdu(pdu);
  const PduDecodeResult back = decodePdu(again, 0);
  if (!back.ok || back.value.varBinds.size() != pdu.varBinds.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  util::setConsoleSink(discard, nullptr);
  snmpDebugEnabled = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const CommunityMessageDecodeResult community = decodeCommunityMessage(bytes);
  if (community.ok) {
    roundTrip(community.value.pdu);
    const CommunityMessageDecodeResult back = decodeCommunityMessage(encodeCommunityMessage(community.value));
    if (!back.ok) std::abort();
  }

  const V3MessageDecodeResult v3 = decodeV3Message(bytes);
  if (v3.ok) {
    if (!(v3.value.msgFlags & 0x02)) roundTrip(v3.value.scopedPdu.pdu);
    if (v3.authParamsOffset < 0 || v3.authParamsOffset > static_cast<std::int64_t>(size)) std::abort();
    for (SnmpAuthProtocol p : {apMd5, apSha, apSha512})
      (void)checkAuthDigest(bytes, v3.authParamsOffset, v3.value.usm.authParams, "0123456789abcdef", p);
  }

  for (std::int64_t pos = 0; pos < 4 && pos <= static_cast<std::int64_t>(size); ++pos) {
    (void)decodeScopedPdu(bytes, pos);
    (void)decodeUsmParams(bytes, pos);
    (void)decodePdu(bytes, pos);
    (void)decodeVarBindList(bytes, pos);
    (void)decodeVarBind(bytes, pos);
  }
  hexDump("RX", bytes, 64);
  return 0;
}
