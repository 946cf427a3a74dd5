// UDP exchange over a connected IPv4 datagram socket.
//
// The wait uses poll() with a deadline instead of SO_RCVTIMEO: a time-out of 0 then means
// "do not wait" rather than "wait forever", and a signal does not cut the wait short.
#include "snmp/engine/udp_exchange.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <fmt/format.h>

#include "snmp/engine/debug.hpp"

namespace snmp {
namespace {

constexpr std::size_t kReceiveBuffer = 65535;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list) freeaddrinfo(list);
  }
};

UdpResult networkError(const std::string& host, const std::string& message) {
  snmpDebug("<<< OS ERROR from " + host + ": " + message);
  UdpResult r;
  r.error = "Network error: " + message;
  return r;
}

UdpResult timeoutResult(const std::string& host) {
  snmpDebug("<<< TIMEOUT - no response from " + host);
  UdpResult r;
  r.error = "Timeout - no response from device";
  return r;
}

// Waits until the socket is readable or the deadline passes; false on time-out or error.
bool waitReadable(int fd, std::int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace

UdpResult sendUdpRequest(const std::string& host, std::uint16_t port, std::string_view data, std::int32_t timeoutMs) {
  const bool debug = snmpDebugEnabled.load(std::memory_order_relaxed);  // spares the formatting when off
  if (debug) snmpDebug(fmt::format(">>> SEND to {}:{} ({} bytes, timeout={}ms)", host, port, data.size(), timeoutMs));
  hexDump("TX", data, 64);
  try {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    AddrInfo resolved;
    const int gai = ::getaddrinfo(host.c_str(), nullptr, &hints, &resolved.list);
    if (gai != 0) return networkError(host, gai == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(gai));

    Fd sock;
    int lastError = 0;
    for (addrinfo* ai = resolved.list; ai; ai = ai->ai_next) {
      Fd candidate;
      candidate.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
      if (candidate.fd < 0) return networkError(host, std::strerror(errno));
      sockaddr_in addr{};
      std::memcpy(&addr, ai->ai_addr, sizeof addr);
      addr.sin_port = htons(port);
      // Connected: the kernel delivers only datagrams from this address and port.
      if (::connect(candidate.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
          ::send(candidate.fd, data.data(), data.size(), 0) < 0) {
        lastError = errno;
        continue;
      }
      std::swap(sock.fd, candidate.fd);
      break;
    }
    if (sock.fd < 0) return networkError(host, std::strerror(lastError ? lastError : EHOSTUNREACH));

    if (!waitReadable(sock.fd, timeoutMs)) return timeoutResult(host);
    // One receive buffer per thread, reused: zero-filling 64 KiB for every exchange costs
    // more than the exchange's own work in a walk.
    thread_local const std::unique_ptr<char[]> buffer(new char[kReceiveBuffer]);
    const ssize_t n = ::recv(sock.fd, buffer.get(), kReceiveBuffer, 0);
    if (n < 0) return timeoutResult(host);  // e.g. the port was refused
    if (n == 0) {
      snmpDebug("<<< NO DATA received from " + host);
      UdpResult r;
      r.error = "No response received";
      return r;
    }
    UdpResult r;
    r.success = true;
    r.data.assign(buffer.get(), static_cast<std::size_t>(n));
    if (debug) snmpDebug(fmt::format("<<< RECV from {} ({} bytes)", host, n));
    hexDump("RX", r.data, 64);
    return r;
  } catch (const std::exception& e) {
    snmpDebug("<<< EXCEPTION from " + host + ": " + e.what());
    UdpResult r;
    r.error = std::string("Error: ") + e.what();
    return r;
  }
}

}  // namespace snmp
