/*
 * Runs the UDP trap listener on its own thread and passes each datagram through decoding,
 * filtering, recording and alert processing. start launches run on a std::jthread and waits up to
 * 5 s for setState to report running or error. stop requests the stop, whose callback writes to an
 * eventfd so the poll wakes at once, and then joins the thread. Counters and state sit under
 * lock_, and controlMutex_ keeps start and stop from overlapping. One shared receiver can be
 * published through globalReceiver.
 */
#include "snmp/traps/trap_receiver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "snmp/store/trap_filters.hpp"
#include "snmp/traps/trap_credentials.hpp"
#include "snmp/traps/trap_decoder.hpp"
#include "snmp/traps/trap_filter_list.hpp"
#include "snmp/traps/trap_log.hpp"
#include "snmp/traps/trap_processing.hpp"
#include "util/json.hpp"

namespace snmp::traps {
namespace {

// This is the poll wait per loop pass. The stop token is checked again after each timeout.
constexpr int kReceiveWaitMs = 1000;
// Bursts from many devices (a power event, a flapping uplink) must wait in the kernel, not
// be dropped, while the pipeline stores and mails.
constexpr int kReceiveBufferBytes = 4 << 20;
// Caps one drain, so that even under a flood the loop checks the stop token and polls again.
constexpr int kDatagramsPerWake = 256;

std::mutex globalMutex;
TrapReceiverPtr globalReceiver;  // guarded by globalMutex

std::string errnoText(int error) { return std::system_category().message(error); }

// Owns a descriptor and closes it on every exit from run, the bind failure path included.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string trapReceiverStateName(TrapReceiverState state) {
  switch (state) {
    case trsStopped: return "trsStopped";
    case trsRunning: return "trsRunning";
    case trsError: return "trsError";
  }
  return "";
}

// The port comes from VELMORA_TRAP_PORT when that parses as an integer from 1 to 65535. "+1162"
// gives 1162, while "70000", "abc" or an unset variable give 162.
std::int64_t trapPort() {
  const char* text = std::getenv("VELMORA_TRAP_PORT");
  if (text) {
    const auto port = readInt64Text(text);
    if (port && *port >= 1 && *port <= 65535) return *port;
  }
  return 162;
}

TrapReceiver::TrapReceiver(store::SnmpDatabasePtr db, std::int64_t port) : db_(std::move(db)), port_(port) {}

// Requesting the stop fires run's stop callback, which wakes the poll. The join then waits mainly
// for the datagram being handled.
TrapReceiver::~TrapReceiver() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

TrapReceiverState TrapReceiver::state() const {
  std::lock_guard lock(lock_);
  return state_;
}

std::string TrapReceiver::lastError() const {
  std::lock_guard lock(lock_);
  return lastError_;
}

std::int64_t TrapReceiver::trapCount() const {
  std::lock_guard lock(lock_);
  return trapCount_;
}

std::optional<util::TimePoint> TrapReceiver::lastTrapTime() const {
  std::lock_guard lock(lock_);
  return lastTrapTime_;
}

void TrapReceiver::setState(TrapReceiverState state, std::string error) {
  {
    std::lock_guard lock(lock_);
    state_ = state;
    // settled_ is what start waits for. Every state report sets it, and start clears it before
    // each launch.
    settled_ = true;
    if (!error.empty()) lastError_ = std::move(error);
  }
  stateChanged_.notify_all();
}

void TrapReceiver::countTrap() {
  std::lock_guard lock(lock_);
  ++trapCount_;
  lastTrapTime_ = util::SystemClock::now();
}

TrapReceiverState TrapReceiver::start() {
  std::lock_guard control(controlMutex_);
  if (state() == trsRunning) {
    trapLog("Trap receiver already running");
    return trsRunning;
  }
  // A thread that failed to bind has already returned. It is joined here before a new one is
  // launched.
  if (thread_.joinable()) {  // a thread that ended on a failure
    thread_.request_stop();
    thread_.join();
  }
  {
    std::lock_guard lock(lock_);
    settled_ = false;
    lastError_.clear();
  }
  try {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  } catch (const std::exception& e) {
    trapLog(std::string("Failed to create trap receiver thread: ") + e.what());
    setState(trsError, e.what());
    return trsError;
  }
  trapLog("Trap receiver thread created");
  std::unique_lock lock(lock_);
  // If the thread does not report within 5 s, the state from before the launch is returned, while
  // the thread may still reach running later.
  stateChanged_.wait_for(lock, std::chrono::seconds(5), [this] { return settled_; });
  return state_;
}

TrapReceiverState TrapReceiver::stop() {
  std::lock_guard control(controlMutex_);
  trapLog("Stopping trap receiver...");
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  trapLog("Trap receiver stopped");
  return state();
}

void TrapReceiver::run(std::stop_token stop) {
  try {
    trapLog("Trap receiver thread starting on port " + std::to_string(port_));
    Fd sock, wake;
    try {
      sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (sock.fd < 0) throw std::runtime_error("socket: " + errnoText(errno));
      const int one = 1;
      if (::setsockopt(sock.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        throw std::runtime_error("SO_REUSEADDR: " + errnoText(errno));
      ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
      // The port is checked inside this block, so an invalid port also takes the error path and
      // leaves trsError with its message.
      if (port_ < 1 || port_ > 65535) throw std::runtime_error("invalid port " + std::to_string(port_));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_ANY);
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(errnoText(errno));
      // The eventfd only wakes the poll on stop. It is nonblocking and never read, so once written
      // it keeps poll returning until the loop sees the stop.
      wake.fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake.fd < 0) throw std::runtime_error("eventfd: " + errnoText(errno));
    } catch (const std::exception& e) {
      trapLog(std::string("Failed to bind trap receiver: ") + e.what());
      setState(trsError, e.what());
      trapLog("Trap receiver socket closed");
      return;
    }
    trapLog("Trap receiver listening on UDP port " + std::to_string(port_));
    setState(trsRunning);
    {
      const int wakeFd = wake.fd;
      // The callback lives only inside this block, so it cannot write to the eventfd after the Fd
      // objects have closed it. If the stop was already requested, it runs at once.
      std::stop_callback onStop(stop, [wakeFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
      });
      // 65535 bytes holds any IPv4 UDP payload, so no datagram is cut short.
      std::vector<char> buffer(65535);
      while (!stop.stop_requested()) {
        pollfd fds[2] = {{sock.fd, POLLIN, 0}, {wake.fd, POLLIN, 0}};
        // A timeout, a poll error, or a wake by the eventfd alone goes back to the stop check.
        if (::poll(fds, 2, kReceiveWaitMs) <= 0 || !(fds[0].revents & (POLLIN | POLLERR))) continue;
        // Everything already queued is taken before waiting again.
        for (int i = 0; i < kDatagramsPerWake && !stop.stop_requested(); ++i) {
          sockaddr_in from{};
          socklen_t fromLength = sizeof from;
          // MSG_DONTWAIT lets the drain end with EAGAIN once the queue is empty, instead of
          // blocking.
          const ssize_t got = ::recvfrom(sock.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
          if (got < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) break;
            trapLog("Socket error: " + errnoText(error));
            pollfd pause{wake.fd, POLLIN, 0};  // a lasting error must not spin; a stop still wakes
            ::poll(&pause, 1, 100);
            break;
          }
          // A zero-length datagram carries nothing to decode.
          if (got == 0) continue;
          char text[INET_ADDRSTRLEN] = {};
          ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
          // An error in one datagram is logged, and the drain moves on to the next datagram.
          try {
            handlePacket(std::string_view(buffer.data(), static_cast<std::size_t>(got)), text);
          } catch (const std::exception& e) {
            trapLog(std::string("Error in trap receiver: ") + e.what());
          } catch (...) {
            trapLog("Error in trap receiver: unknown error");
          }
        }
      }
    }
    ::close(sock.fd);
    // Cleared after closing so that the Fd destructor does not close the same descriptor number
    // again.
    sock.fd = -1;
    trapLog("Trap receiver socket closed");
    setState(trsStopped);
    trapLog("Trap receiver thread stopped");
  } catch (...) {
    // Nothing may leave the thread: a failure ends the service, never the dashboard.
    setState(trsError, "trap receiver thread failed");
  }
}

void TrapReceiver::handlePacket(std::string_view data, const std::string& sourceIp) {
  if (data.empty()) return;
  trapLog("Received " + std::to_string(data.size()) + " bytes from " + sourceIp);
  // The sender's row is read once per datagram, when first needed.
  std::optional<std::optional<util::Json>> device;
  const auto sender = [&]() -> const std::optional<util::Json>& {
    if (!device) device = findSnmpDeviceByIp(*db_, sourceIp);
    return *device;
  };
  // The address argument is ignored; the check always uses this datagram's source through
  // sender().
  const CommunityCheck communityAccepted = [&](const std::string&, std::string_view community) {
    return communityConfiguredFor(sender(), community);
  };
  const std::optional<TrapInfo> trap = parseTrap(data, sourceIp, communityAccepted);
  if (!trap) return;
  // Filters are reloaded only when a trap is accepted, at most once per 30 s.
  reloadTrapFiltersIfStale(*db_);
  if (!currentTrapFilters().empty()) {
    const store::TrapFilterMatch match = matchTrapFilters(*trap, sender());
    // A filtered trap only increments the filter's hit count; it is not counted, recorded or
    // alerted.
    if (match.matched) {
      trapLog("Filtered trap from " + sourceIp + " (matched filter " + std::to_string(match.filterId) + ")");
      store::incrementFilterHitCount(*db_, match.filterId);
      return;
    }
  }
  // trapCount and lastTrapTime count only traps that passed decoding and filtering, and they are
  // updated before the trap is stored.
  countTrap();
  recordTrap(*db_, *trap, sender());
  processTrap(*db_, *trap, sender());
}

void initTrapModule() {
  trapReceiverRefAssign(nullptr);
  clearV3TrapCredentials();
  clearTrapFilters();
}

// A null database throws. The tables are created and the credentials and filters loaded before the
// receiver is returned; the receiver is not started.
TrapReceiverPtr newTrapReceiver(store::SnmpDatabasePtr db, std::int64_t port) {
  if (!db) throw std::invalid_argument("SNMP database not initialized");
  auto receiver = std::make_shared<TrapReceiver>(db, port);
  store::createTrapHistoryTable(*db);
  store::createTrapFiltersTable(*db);
  loadV3CredentialsFromConfig();
  loadV3CredentialsFromDevices(*db);
  loadTrapFilters(*db);
  return receiver;
}

TrapReceiverState startTrapReceiver(TrapReceiver& receiver) { return receiver.start(); }
TrapReceiverState stopTrapReceiver(TrapReceiver& receiver) { return receiver.stop(); }

util::Json getTrapReceiverStatus(const TrapReceiver& receiver) {
  const TrapReceiverState state = receiver.state();
  const std::int64_t count = receiver.trapCount();
  const auto last = receiver.lastTrapTime();
  util::Json status = util::Json::object();
  status["running"] = state == trsRunning;
  status["state"] = trapReceiverStateName(state);
  status["port"] = receiver.port();
  status["trapCount"] = count;
  // The last time is shown only once a trap has been counted; otherwise the text is empty.
  status["lastTrapTime"] = count > 0 && last ? util::formatIsoLocal(*last) : "";
  return status;
}

void handleTrapPacket(TrapReceiver& receiver, std::string_view data, const std::string& sourceIp) {
  receiver.handlePacket(data, sourceIp);
}

TrapReceiverPtr globalTrapReceiver() {
  std::lock_guard lock(globalMutex);
  return globalReceiver;
}

void trapReceiverRefAssign(TrapReceiverPtr receiver) {
  TrapReceiverPtr old;
  {
    std::lock_guard lock(globalMutex);
    old = std::exchange(globalReceiver, std::move(receiver));
  }
  // `old` is released here, outside the lock: the last reference stops its thread.
}

}  // namespace snmp::traps
