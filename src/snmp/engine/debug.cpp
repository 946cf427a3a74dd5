// Debug lines. The hex dump recognises a community message (SEQUENCE, INTEGER version 0..2,
// OCTET STRING) and prints its community bytes as "**", so a dump of a request or of an
// agent's answer never shows the secret.
#include "snmp/engine/debug.hpp"

#include "snmp/engine/ber.hpp"
#include "util/console.hpp"

namespace snmp {

std::atomic<bool> snmpDebugEnabled{true};

namespace {

// The [first, last) byte range of the community inside a version 1/2c message, if any.
std::pair<std::int64_t, std::int64_t> communityRange(std::string_view data) {
  if (data.size() < 2 || static_cast<std::uint8_t>(data[0]) != kTagSequence) return {0, 0};
  const LengthDecodeResult outer = decodeTlvHeader(data, 1);
  if (!outer.ok) return {0, 0};
  const std::int64_t versionPos = 1 + outer.size;
  const IntDecodeResult version = decodeInteger(data, versionPos);
  if (!version.ok || version.value < 0 || version.value > 2) return {0, 0};
  const std::int64_t communityPos = versionPos + version.consumed;
  if (communityPos >= static_cast<std::int64_t>(data.size()) ||
      static_cast<std::uint8_t>(data[static_cast<std::size_t>(communityPos)]) != kTagOctetString)
    return {0, 0};
  const LengthDecodeResult len = decodeTlvHeader(data, communityPos + 1);
  if (!len.ok) return {0, 0};
  const std::int64_t start = communityPos + 1 + len.size;
  const std::int64_t size = static_cast<std::int64_t>(data.size());
  if (start >= size) return {0, 0};
  return {start, start + std::min(len.length, size - start)};
}

}  // namespace

void snmpDebug(std::string_view text) {
  if (!snmpDebugEnabled.load(std::memory_order_relaxed)) return;
  std::string line = "[SNMP DEBUG] ";
  line.append(text);
  util::consoleLine(line);
}

void hexDump(std::string_view label, std::string_view data, std::int64_t maxBytes) {
  if (!snmpDebugEnabled.load(std::memory_order_relaxed)) return;
  static constexpr char digits[] = "0123456789ABCDEF";
  const auto [maskStart, maskEnd] = communityRange(data);
  const std::int64_t shown = std::min<std::int64_t>(static_cast<std::int64_t>(data.size()), std::max<std::int64_t>(maxBytes, 0));
  std::string line = "[SNMP HEX] ";
  line.append(label).append(": ");
  line.reserve(line.size() + static_cast<std::size_t>(shown) * 3 + 32);
  for (std::int64_t i = 0; i < shown; ++i) {
    if (i >= maskStart && i < maskEnd) {
      line.append("** ");
      continue;
    }
    const auto b = static_cast<std::uint8_t>(data[static_cast<std::size_t>(i)]);
    line.push_back(digits[b >> 4]);
    line.push_back(digits[b & 15]);
    line.push_back(' ');
  }
  if (static_cast<std::int64_t>(data.size()) > maxBytes) line.append("... (" + std::to_string(data.size()) + " bytes total)");
  util::consoleLine(line);
}

}  // namespace snmp
