// Internal helpers shared by the request operations: timing, option checks and the
// attempt loop. Not part of the engine's interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/engine/records.hpp"
#include "snmp/engine/udp_exchange.hpp"

namespace snmp::detail {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The agent's port as 16 bits, or nullopt when the option holds no valid port.
std::optional<std::uint16_t> agentPort(const SnmpOptions& options);
std::int32_t attemptTimeout(const SnmpOptions& options);

// Sends `bytes` up to options.retries times (100 ms pause after each failed exchange but
// the last) and returns the first datagram received, or nullopt when every attempt failed.
// `onAttempt` sees each exchange's outcome with its index.
std::optional<Bytes> exchangeWithRetries(const std::string& host, std::uint16_t port, std::string_view bytes,
                                         const SnmpOptions& options,
                                         const std::function<void(std::int64_t, const UdpResult&)>& onAttempt = {});

std::string failedAfterAttempts(const SnmpOptions& options);

}  // namespace snmp::detail

namespace snmp::detail {

// Time limits of the walks: a GETBULK walk stops starting requests after 120 s, the GETNEXT
// fallback 60 s after the walk began. Tests shorten them; nothing else changes them.
struct WalkTimeLimits {
  std::chrono::milliseconds bulk{120000};
  std::chrono::milliseconds getNext{60000};
};
WalkTimeLimits walkTimeLimits();
void setWalkTimeLimits(WalkTimeLimits limits);

}  // namespace snmp::detail
