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

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp {

struct UdpResult {
  bool success = false;
  Bytes data;
  std::string error;
};

UdpResult sendUdpRequest(const std::string& host, std::uint16_t port, std::string_view data, std::int32_t timeoutMs);

// The exchanges of one request or walk with one agent: the address is resolved once, and a
// socket that got its answer is kept for the next exchange (any failure closes it, so a
// retry starts on a new one, as sendUdpRequest does). A kept socket may still receive a late
// or duplicated answer to an earlier exchange; every datagram whose id (read by `answerId`)
// is one an earlier exchange of this session sent is dropped, and the wait goes on until the
// deadline. A datagram whose id cannot be read, or is new, is taken as the answer, as by
// sendUdpRequest. The ids of the last kRememberedIds exchanges are remembered, so a session
// may live for any number of exchanges (a caller's series of requests to one agent); a late
// answer is read at the latest by the next exchange, long before its id is forgotten.
// Results and error texts as sendUdpRequest's. One thread at a time.
class UdpSession {
 public:
  // The request-id (version 2c) or msgID (version 3) a datagram carries, or nullopt.
  using AnswerId = std::optional<std::int64_t> (*)(std::string_view datagram);

  UdpSession(std::string host, std::uint16_t port, AnswerId answerId);
  ~UdpSession();
  UdpSession(const UdpSession&) = delete;
  UdpSession& operator=(const UdpSession&) = delete;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  // One exchange; `id` is the id the request in `data` carries.
  UdpResult exchange(std::string_view data, std::int64_t id, std::int32_t timeoutMs);

 private:
  void closeSocket();
  ssize_t receiveBefore(char* buffer, std::size_t size, std::int32_t timeoutMs,
                        std::chrono::steady_clock::time_point deadline, bool resumed);

  std::string host_;
  std::uint16_t port_;
  AnswerId answerId_;
  bool resolved_ = false;
  std::vector<std::uint32_t> addresses_;  // IPv4, network order
  int fd_ = -1;
  static constexpr std::size_t kRememberedIds = 1024;
  std::vector<std::int64_t> earlierIds_;  // a ring once full; nextSlot_ is the oldest
  std::size_t nextSlot_ = 0;
  std::size_t lastSlot_ = 0;  // the id stored last
  std::int32_t armedTimeoutMs_ = -1;  // the socket's receive time-out, when it is an attempt's whole wait
};

}  // namespace snmp
