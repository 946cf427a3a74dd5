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

#include <algorithm>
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

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineAfter(std::int32_t timeoutMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

// Waits until the socket is readable or the deadline passes; false on time-out or error.
bool waitReadable(int fd, Deadline deadline) {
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

UdpSession::UdpSession(std::string host, std::uint16_t port, AnswerId answerId)
    : host_(std::move(host)), port_(port), answerId_(answerId) {}

UdpSession::~UdpSession() { closeSocket(); }

void UdpSession::closeSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

UdpResult UdpSession::exchange(std::string_view data, std::int64_t id, std::int32_t timeoutMs) {
  const bool debug = snmpDebugEnabled.load(std::memory_order_relaxed);  // spares the formatting when off
  if (debug) snmpDebug(fmt::format(">>> SEND to {}:{} ({} bytes, timeout={}ms)", host_, port_, data.size(), timeoutMs));
  hexDump("TX", data, 64);
  // Whatever this exchange ends with, an answer to it is stale for the next one.
  struct Remember {
    UdpSession& s;
    std::int64_t id;
    ~Remember() {
      std::vector<std::int64_t>& ids = s.earlierIds_;
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
      if (ids.size() < kRememberedIds) {
        ids.push_back(id);
      } else {
        ids[s.nextSlot_] = id;
        s.nextSlot_ = (s.nextSlot_ + 1) % kRememberedIds;
      }
    }
  } remember{*this, id};
  try {
    if (fd_ >= 0 && ::send(fd_, data.data(), data.size(), 0) < 0) closeSocket();  // opened afresh below
    if (fd_ < 0) {
      if (!resolved_) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        AddrInfo resolved;
        const int gai = ::getaddrinfo(host_.c_str(), nullptr, &hints, &resolved.list);
        if (gai != 0) return networkError(host_, gai == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(gai));
        for (addrinfo* ai = resolved.list; ai; ai = ai->ai_next) {
          sockaddr_in addr{};
          std::memcpy(&addr, ai->ai_addr, sizeof addr);
          addresses_.push_back(addr.sin_addr.s_addr);
        }
        resolved_ = true;
      }
      int lastError = 0;
      for (const std::uint32_t address : addresses_) {
        Fd candidate;
        candidate.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (candidate.fd < 0) return networkError(host_, std::strerror(errno));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = address;
        addr.sin_port = htons(port_);
        // Connected: the kernel delivers only datagrams from this address and port.
        if (::connect(candidate.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::send(candidate.fd, data.data(), data.size(), 0) < 0) {
          lastError = errno;
          continue;
        }
        std::swap(fd_, candidate.fd);
        break;
      }
      if (fd_ < 0) return networkError(host_, std::strerror(lastError ? lastError : EHOSTUNREACH));
    }

    const Deadline deadline = deadlineAfter(timeoutMs);
    // One receive buffer per thread, reused: zero-filling 64 KiB for every exchange costs
    // more than the exchange's own work in a walk.
    thread_local const std::unique_ptr<char[]> buffer(new char[kReceiveBuffer]);
    for (;;) {
      if (!waitReadable(fd_, deadline)) {
        closeSocket();
        return timeoutResult(host_);
      }
      const ssize_t n = ::recv(fd_, buffer.get(), kReceiveBuffer, 0);
      if (n < 0) {  // e.g. the port was refused
        closeSocket();
        return timeoutResult(host_);
      }
      if (n == 0) {
        closeSocket();
        snmpDebug("<<< NO DATA received from " + host_);
        UdpResult r;
        r.error = "No response received";
        return r;
      }
      const std::string_view datagram(buffer.get(), static_cast<std::size_t>(n));
      if (answerId_ && !earlierIds_.empty()) {
        const std::optional<std::int64_t> answers = answerId_(datagram);
        if (answers && *answers != id &&
            std::find(earlierIds_.begin(), earlierIds_.end(), *answers) != earlierIds_.end()) {
          if (debug) snmpDebug(fmt::format("<<< DROPPED a late answer from {} (id {})", host_, *answers));
          continue;
        }
      }
      UdpResult r;
      r.success = true;
      r.data.assign(datagram);
      if (debug) snmpDebug(fmt::format("<<< RECV from {} ({} bytes)", host_, n));
      hexDump("RX", r.data, 64);
      return r;
    }
  } catch (const std::exception& e) {
    closeSocket();
    snmpDebug("<<< EXCEPTION from " + host_ + ": " + e.what());
    UdpResult r;
    r.error = std::string("Error: ") + e.what();
    return r;
  }
}

UdpResult sendUdpRequest(const std::string& host, std::uint16_t port, std::string_view data, std::int32_t timeoutMs) {
  UdpSession session(host, port, nullptr);
  return session.exchange(data, 0, timeoutMs);
}

}  // namespace snmp
