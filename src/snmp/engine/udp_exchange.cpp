// UDP exchange over a connected IPv4 datagram socket.
//
// The wait is a blocking recv() bounded by the socket's receive time-out (SO_RCVTIMEO), one
// system call where poll() then recv() took two. The time-out is set once per socket for
// the attempt's full wait; only a wait resumed after a signal or a dropped late answer sets
// what is left of it. A time-out of 0 is a receive that does not wait (SO_RCVTIMEO 0 would
// mean "wait forever"), and a signal does not cut the wait short.
#include "snmp/engine/udp_exchange.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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

bool setReceiveTimeout(int fd, std::chrono::microseconds wait) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(wait.count() % 1000000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

UdpSession::UdpSession(std::string host, std::uint16_t port, AnswerId answerId)
    : host_(std::move(host)), port_(port), answerId_(answerId) {}

UdpSession::~UdpSession() { closeSocket(); }

void UdpSession::closeSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  armedTimeoutMs_ = -1;
}

// The size of the datagram received before the deadline, or -1 (time-out, or a receive
// error such as a refused port).
ssize_t UdpSession::receiveBefore(char* buffer, std::size_t size, std::int32_t timeoutMs,
                                  std::chrono::steady_clock::time_point deadline, bool resumed) {
  using namespace std::chrono;
  for (;;) {
    int flags = 0;
    if (timeoutMs <= 0) {
      flags = MSG_DONTWAIT;
    } else if (!resumed) {
      if (armedTimeoutMs_ != timeoutMs) {
        if (!setReceiveTimeout(fd_, milliseconds(timeoutMs))) return -1;
        armedTimeoutMs_ = timeoutMs;
      }
    } else {
      const auto left = ceil<microseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) return -1;
      armedTimeoutMs_ = -1;  // what is left, not the attempt's wait
      if (!setReceiveTimeout(fd_, left)) return -1;
    }
    const ssize_t n = ::recv(fd_, buffer, size, flags);
    if (n >= 0) return n;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (timeoutMs <= 0 && errno != EINTR) return -1;
    if (steady_clock::now() >= deadline) return -1;
    resumed = true;
  }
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
      // A retry sends the id its previous attempt sent; any other id is new (ids are random),
      // and should one come back, a second slot for it does no harm.
      std::vector<std::int64_t>& ids = s.earlierIds_;
      if (!ids.empty() && ids[s.lastSlot_] == id) return;
      if (ids.size() < kRememberedIds) {
        s.lastSlot_ = ids.size();
        ids.push_back(id);
      } else {
        s.lastSlot_ = s.nextSlot_;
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
    for (bool resumed = false;; resumed = true) {
      const ssize_t n = receiveBefore(buffer.get(), kReceiveBuffer, timeoutMs, deadline, resumed);
      if (n < 0) {  // no answer in time, or e.g. the port was refused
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
