// One SNMP exchange over UDP: one datagram out, at most one datagram in.
//
// Contract: every call has a socket of its own, opened, connected to the agent's address and
// port, used for one send and at most one receive, and closed before the call returns. The
// socket is connected, so only a datagram from the target address and port is ever taken
// as the answer; anything else is dropped by the kernel. The wait is bounded by timeoutMs
// (0 or less: no wait). Failures come back as the result's error text, never thrown:
// "Timeout - no response from device" (no answer, or any receive error such as a refused
// port), "No response received" (an empty datagram), "Network error: " + the system's text
// (socket, resolution or send), "Error: " + text (anything else). Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/engine/records.hpp"

namespace snmp {

struct UdpResult {
  bool success = false;
  Bytes data;
  std::string error;
};

UdpResult sendUdpRequest(const std::string& host, std::uint16_t port, std::string_view data, std::int32_t timeoutMs);

}  // namespace snmp
