// Internal helpers shared by the request operations: timing, option checks and the
// attempt loop. Not part of the engine's interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The same over one session: every attempt goes to the session's agent; `id` is the
// request's id (request-id for version 2c, msgID for version 3).
std::optional<Bytes> exchangeWithRetries(UdpSession& session, std::string_view bytes, std::int64_t id,
                                         const SnmpOptions& options,
                                         const std::function<void(std::int64_t, const UdpResult&)>& onAttempt = {});

// What a datagram answers, for UdpSession: the request-id of a version 1/2c message, the
// msgID of a version 3 message; nullopt when it does not decode.
std::optional<std::int64_t> communityAnswerId(std::string_view datagram);
std::optional<std::int64_t> v3AnswerId(std::string_view datagram);

std::string failedAfterAttempts(const SnmpOptions& options);

// The requests a walk makes, in the walk's session (its agent: session.host(), its port).
SnmpResult snmpGetBulkOn(UdpSession& session, const std::string& community, const std::vector<Oid>& oids,
                         std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options);
SnmpResult snmpV3GetNextOn(UdpSession& session, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                           const SnmpOptions& options);
SnmpResult snmpV3GetBulkOn(UdpSession& session, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                           std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options);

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
