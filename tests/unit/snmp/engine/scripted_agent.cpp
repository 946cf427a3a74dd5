/*
 * Runs a UDP responder on loopback whose background thread records each datagram, gives it to the
 * script together with its index, and sends back the replies the script returns. The record list
 * and the set of sender ports are shared with the test thread and guarded by the mutex. The
 * destructor stops the thread before it closes the sockets.
 */
#include "scripted_agent.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace snmp::testing {
namespace {

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. Passing
// a null port skips that step. Failures throw.
int boundSocket(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (port) *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

ScriptedAgent::ScriptedAgent(Script script) : script_(std::move(script)) {
  fd_ = boundSocket(&port_);
  // The second socket has its own port and is used only for replies marked fromOtherPort.
  otherFd_ = boundSocket(nullptr);
  // The thread is started last, once both sockets exist.
  thread_ = std::thread([this] { run(); });
}

ScriptedAgent::~ScriptedAgent() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
  ::close(otherFd_);
}

void ScriptedAgent::run() {
  Bytes buffer(65535, '\0');
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // A 20 ms poll timeout makes the loop see stop_ soon after the destructor sets it. Timeouts
    // and errors simply loop again.
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) continue;
    const Bytes request = buffer.substr(0, static_cast<std::size_t>(n));
    int index;
    {
      std::lock_guard lock(mutex_);
      index = static_cast<int>(received_.size());
      received_.push_back(request);
      senderPorts_.insert(ntohs(from.sin_port));
    }
    for (const Reply& reply : script_(request, index))
      ::sendto(reply.fromOtherPort ? otherFd_ : fd_, reply.data.data(), reply.data.size(), 0,
               reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

std::vector<Bytes> ScriptedAgent::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t ScriptedAgent::senderPortCount() const {
  std::lock_guard lock(mutex_);
  return senderPorts_.size();
}

int ScriptedAgent::receivedCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(received_.size());
}

SnmpOptions agentOptions(const ScriptedAgent& agent, std::int64_t retries, std::int64_t timeoutMs) {
  // The fields are given in the order timeout, retries, port.
  return SnmpOptions{timeoutMs, retries, agent.port()};
}

}  // namespace snmp::testing
