// The attempt loop shared by every request: the same bytes each time, a 100 ms pause after
// a failed exchange unless it was the last.
#include "snmp/engine/request_support.hpp"

#include <fmt/format.h>

#include "snmp/engine/ber.hpp"
#include "snmp/engine/message.hpp"

#include <limits>
#include <thread>

namespace snmp::detail {

std::optional<std::uint16_t> agentPort(const SnmpOptions& options) {
  // Out-of-range values are refused rather than cast; otherwise 70000 would wrap to 4464 in 16
  // bits.
  if (options.port < 1 || options.port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(options.port);
}

std::int32_t attemptTimeout(const SnmpOptions& options) {
  // Clamping keeps the cast in range: a negative timeout becomes 0, and anything above INT32_MAX
  // becomes INT32_MAX instead of wrapping.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(options.timeoutMs, 0, std::numeric_limits<std::int32_t>::max()));
}

std::optional<Bytes> exchangeWithRetries(const std::string& host, std::uint16_t port, std::string_view bytes,
                                         const SnmpOptions& options,
                                         const std::function<void(std::int64_t, const UdpResult&)>& onAttempt) {
  // The session exists only for this call; id 0 is passed as the request's id.
  UdpSession session(host, port, nullptr);
  return exchangeWithRetries(session, bytes, 0, options, onAttempt);
}

std::optional<Bytes> exchangeWithRetries(UdpSession& session, std::string_view bytes, std::int64_t id,
                                         const SnmpOptions& options,
                                         const std::function<void(std::int64_t, const UdpResult&)>& onAttempt) {
  // With retries 0 or negative the loop never runs: nothing is sent and nullopt comes back.
  for (std::int64_t i = 0; i < options.retries; ++i) {
    UdpResult exchange = session.exchange(bytes, id, attemptTimeout(options));
    if (onAttempt) onAttempt(i, exchange);
    // The first successful exchange ends the loop, whatever the datagram says.
    if (exchange.success) return std::move(exchange.data);
    // No pause after the last attempt, so a failed call returns without an extra 100 ms wait.
    if (i < options.retries - 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::optional<std::int64_t> communityAnswerId(std::string_view datagram) {
  const CommunityMessageDecodeResult decoded = decodeCommunityMessage(datagram);
  if (!decoded.ok) return std::nullopt;
  // The request-id is widened to 64 bits; any datagram that fails to decode answers no request.
  return decoded.value.pdu.requestId;
}

// Reads the message only as far as its msgID: the request that takes the datagram decodes
// it whole, once (and decoding prints debug lines of its own).
std::optional<std::int64_t> v3AnswerId(std::string_view datagram) {
  // Checks the outer SEQUENCE tag before reading its length. Each later position skips a tag byte
  // plus the length field that decodeTlvHeader reports.
  if (datagram.size() < 2 || static_cast<std::uint8_t>(datagram[0]) != kTagSequence) return std::nullopt;
  const LengthDecodeResult message = decodeTlvHeader(datagram, 1);
  if (!message.ok) return std::nullopt;
  std::int64_t p = 1 + message.size;
  const IntDecodeResult version = decodeInteger(datagram, p);
  // Only version 3 messages have a msgID here; a version 2c datagram gives nullopt.
  if (!version.ok || version.value != 3) return std::nullopt;
  p += version.consumed;
  if (p >= static_cast<std::int64_t>(datagram.size()) ||
      static_cast<std::uint8_t>(datagram[static_cast<std::size_t>(p)]) != kTagSequence)
    return std::nullopt;
  const LengthDecodeResult header = decodeTlvHeader(datagram, p + 1);
  if (!header.ok) return std::nullopt;
  const IntDecodeResult msgId = decodeInteger(datagram, p + 1 + header.size);
  // A msgID outside the 32-bit range cannot match any sent msgID, so it is refused.
  if (!msgId.ok || msgId.value < std::numeric_limits<std::int32_t>::min() ||
      msgId.value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return msgId.value;
}

std::string failedAfterAttempts(const SnmpOptions& options) {
  // Names the configured attempt count, even when it is 0.
  return fmt::format("Failed after {} attempts", options.retries);
}

}  // namespace snmp::detail
