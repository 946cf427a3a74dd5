// Receive thread and workers of the UDP server.
//
// The receive thread never waits for the workers: a full queue drops the datagram, and a
// large socket receive buffer lets short bursts wait in the kernel while the workers catch
// up with a batch insert. recvmsg reports a datagram longer than the buffer with MSG_TRUNC;
// its first 8192 bytes are kept.
#include "syslog_receiver/syslog_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "syslog_receiver/receiver_log.hpp"
#include "util/stop_wait.hpp"

namespace syslog_receiver {
namespace {

std::int64_t wholeSecondsSince(util::TimePoint start) {
  return std::chrono::duration_cast<std::chrono::seconds>(util::SystemClock::now() - start).count();
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(const char* data, std::size_t size) {
  std::size_t start = 0;
  while (start < size && isBlank(data[start])) ++start;
  std::size_t end = size;
  while (end > start && isBlank(data[end - 1])) --end;
  return std::string(data + start, end - start);
}

// At 2,000 messages a second a batch of 100 gathers in 50 ms; each commit it spares is most
// of the store's cost beyond the rows themselves (the log frames of every touched index page).
constexpr auto kBatchGatherWindow = std::chrono::milliseconds(50);

// After a receive that emptied the socket the receive thread waits this long before the
// next. The socket buffer holds what arrives meanwhile: as long as fewer than kReceiveBatch
// datagrams arrive per wait (under about 6,000 a second; above that it does not wait) that
// is at most about a megabyte of a buffer of 8 MB, and for syslog's usual datagrams of a few
// hundred bytes well within even the kernel's default cap of about 200 KB.
constexpr auto kReceiveGather = std::chrono::milliseconds(10);

}  // namespace

double epochSeconds() {
  return std::chrono::duration<double>(util::SystemClock::now().time_since_epoch()).count();
}

// Takes what the socket holds (at least one datagram, at most kReceiveBatch) and hands each
// on (allow-list, filters, queue); false once the server is stopping. Socket errors are
// thrown.
bool SyslogServer::receiveSome(const std::stop_token& stop, ReceiveSlots& slots, std::int64_t& consecutiveErrors,
                               double& lastHeartbeat) {
  const double now = epochSeconds();
  if (now - lastHeartbeat >= 300.0) {
    const auto current = stats();
    SLOG_INFO("💓 Server loop heartbeat - Received: {}, Queue: {}, Dropped: {}", current.received,
              current.queueSize, current.dropped);
    lastHeartbeat = now;
  }

  const std::size_t limit = static_cast<std::size_t>(maxMessageSize_);
  for (std::size_t i = 0; i < kReceiveBatch; ++i) {
    slots.io[i] = iovec{slots.buffer.data() + i * limit, limit};
    msghdr& header = slots.headers[i].msg_hdr;
    header = msghdr{};
    header.msg_name = &slots.senders[i];
    header.msg_namelen = sizeof slots.senders[i];
    header.msg_iov = &slots.io[i];
    header.msg_iovlen = 1;
    slots.headers[i].msg_len = 0;
  }
  const int received = ::recvmmsg(socket_, slots.headers.data(), kReceiveBatch, MSG_WAITFORONE, nullptr);
  if (received < 0) {
    if (errno == EINTR) return true;
    throw std::system_error(errno, std::generic_category());
  }
  consecutiveErrors = 0;
  if (stop.stop_requested()) return false;
  slots.taken = static_cast<std::size_t>(received);
  // Every datagram of this call arrived before the reload signal is looked for, so one look
  // serves them all: a signal left before any of them was sent is seen.
  bool signalLooked = false;
  for (std::size_t i = 0; i < slots.taken; ++i) {
    const std::size_t length = slots.headers[i].msg_len;
    if (length == 0) continue;
    handleDatagram(slots.buffer.data() + i * limit, length, limit, slots.senders[i],
                   (slots.headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0, signalLooked);
  }
  return true;
}

void SyslogServer::handleDatagram(const char* bytes, std::size_t length, std::size_t limit, const sockaddr_in& sender,
                                  bool truncated, bool& signalLooked) {
  char address[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
  std::string source = address;
  if (truncated) {
    SLOG_WARN("Datagram from {} is longer than {} bytes; keeping its first {} bytes", source, limit, limit);
  }
  std::string data = trimmed(bytes, length);

  receivedCount_.fetch_add(1);
  bytesReceived_.fetch_add(static_cast<std::int64_t>(length));
  noteArrival();
  SLOG_DEBUG("Received message from {}, size: {} bytes", source, length);

  if (protectionChecker_ && protectionChecker_()) {
    if (!isAllowed(source)) {
      droppedCount_.fetch_add(1);
      SLOG_DEBUG("Dropped message from unauthorized device: {}", source);
      return;
    }
    SLOG_DEBUG("Accepting message from {} (in whitelist, protection enabled)", source);
  } else {
    SLOG_DEBUG("Accepting message from {} (protection disabled)", source);
  }

  refreshMessageFiltersIfDue(!signalLooked);
  signalLooked = true;
  if (auto filterId = matchMessageFilters(data)) {
    filteredCount_.fetch_add(1);
    SLOG_DEBUG("Filtered message from {} (matched filter {})", source, *filterId);
    if (database_) incrementSyslogFilterHits(*database_, *filterId);
    return;
  }

  if (enqueueMessage(std::move(data), source)) {
    SLOG_DEBUG("Message queued successfully from {}", source);
    logStatistics(false);
  } else {
    droppedCount_.fetch_add(1);
    warnDroppedMessage(source);
  }
}

// One failure of the receive loop, logged with its attempt number; after 100 in a row a
// longer pause. False when the server is stopping.
bool SyslogServer::pauseAfterError(const std::stop_token& stop, std::int64_t& consecutiveErrors, bool socketError,
                                   const char* what) {
  ++consecutiveErrors;
  if (stop.stop_requested()) return false;
  if (socketError) SLOG_ERROR("Socket error in syslog server (attempt {}): {}", consecutiveErrors, what);
  else SLOG_ERROR("Unexpected error in syslog server (attempt {}): {}", consecutiveErrors, what);
  if (consecutiveErrors > 99) {
    if (socketError)
      SLOG_ERROR("Too many consecutive socket errors ({}), attempting socket recovery...", consecutiveErrors);
    else
      SLOG_ERROR("Too many consecutive errors ({}), pausing briefly...", consecutiveErrors);
    consecutiveErrors = 0;
    util::waitUnlessStopped(stop, std::chrono::milliseconds(1000));
  } else {
    util::waitUnlessStopped(stop, std::chrono::milliseconds(100));
  }
  return true;
}

void SyslogServer::receiveLoop(std::stop_token stop) {
  SLOG_INFO("Syslog server loop started");
  std::int64_t consecutiveErrors = 0;
  double lastHeartbeat = epochSeconds();
  ReceiveSlots slots;
  slots.buffer.resize(kReceiveBatch * static_cast<std::size_t>(maxMessageSize_));
  while (!stop.stop_requested()) {
    try {
      slots.taken = 0;
      if (!receiveSome(stop, slots, consecutiveErrors, lastHeartbeat)) break;
      // The socket is empty: let the next datagrams gather in it for a moment instead of
      // being woken by each (at a steady stream that is one wake-up per datagram). A call
      // that filled every slot goes straight on, so a fast stream is never held back.
      if (slots.taken > 0 && slots.taken < kReceiveBatch) {
        if (!util::waitUnlessStopped(stop, kReceiveGather)) break;
      }
    } catch (const std::system_error& e) {
      if (!pauseAfterError(stop, consecutiveErrors, true, e.what())) break;
    } catch (const std::exception& e) {
      if (!pauseAfterError(stop, consecutiveErrors, false, e.what())) break;
    }
  }
  SLOG_INFO("Syslog server loop ended (running={})", running_ ? "true" : "false");
}

void SyslogServer::workerLoop(std::stop_token stop) {
  SLOG_INFO("Worker loop started");
  std::int64_t consecutiveErrors = 0;
  const std::size_t batchLimit = static_cast<std::size_t>(batchSize_ > 0 ? batchSize_ : 1);
  // The first worker to get the turn keeps it until the queue is done with, so every batch
  // is written by one thread: the pages and allocations of the last batch are still in its
  // core's caches for the next, and no turn is handed over between batches. The others
  // stand by and find the queue drained when the turn reaches them at the stop.
  util::UniqueLock turn(writerTurn_);
  while (true) {
    std::vector<QueuedMessage> batch;
    try {
      {
        util::UniqueLock guard(queueLock_);
        while (messageQueue_.count == 0 && workersRunning_) queueReady_.wait(guard.native());
        if (messageQueue_.count == 0) break;  // stopping, and nothing left to store
        if (!workersRunning_ && std::chrono::steady_clock::now() >= drainDeadline_) break;
        // A short wait lets a batch gather: at a few thousand messages a second the queue
        // otherwise holds one or two at a time, and each of them paid a commit of its own.
        if (batchLimit > 1 && static_cast<std::size_t>(messageQueue_.count) < batchLimit && workersRunning_) {
          const auto until = std::chrono::steady_clock::now() + kBatchGatherWindow;
          while (static_cast<std::size_t>(messageQueue_.count) < batchLimit && workersRunning_) {
            if (queueReady_.wait_until(guard.native(), until) == std::cv_status::timeout) break;
          }
        }
        if (!workersRunning_ && std::chrono::steady_clock::now() >= drainDeadline_) break;
        while (batch.size() < batchLimit && messageQueue_.count > 0) {
          QueuedMessage entry = dequeue(messageQueue_);
          if (!entry.data.empty()) batch.push_back(std::move(entry));  // white space only: no message
        }
        hasQueuedMessages_ = messageQueue_.count > 0;
      }
      if (batch.empty()) continue;
      consecutiveErrors = 0;
      if (logEnabled(LogLevel::debug)) {
        for (const auto& entry : batch) {
          SLOG_DEBUG("Got message from queue - source: {}, size: {} bytes", entry.source, entry.data.size());
        }
      }
      if (!messageHandler_) {
        SLOG_ERROR("No message handler set!");
        continue;
      }
      try {
        if (logEnabled(LogLevel::debug)) {
          for (const auto& entry : batch) SLOG_DEBUG("Calling message handler for {}", entry.source);
        }
        messageHandler_(batch);
        {
          util::LockGuard guard(statsLock_);
          stats_.processed += static_cast<std::int64_t>(batch.size());
        }
        if (logEnabled(LogLevel::debug)) {
          for (const auto& entry : batch) SLOG_DEBUG("Message processed successfully from {}", entry.source);
        }
      } catch (const std::exception& e) {
        SLOG_ERROR("Error processing syslog message from {}: {}", batch.front().source, e.what());
      }
    } catch (const std::exception& e) {
      ++consecutiveErrors;
      SLOG_ERROR("Worker loop error (attempt {}): {}", consecutiveErrors, e.what());
      if (consecutiveErrors > 49) {
        SLOG_ERROR("Too many consecutive worker errors, pausing...");
        consecutiveErrors = 0;
        util::waitUnlessStopped(stop, std::chrono::milliseconds(1000));
      }
    }
  }
  SLOG_INFO("Worker loop ended");
}

SyslogServer::SyslogServer(std::int64_t port, std::string bindAddress, std::int64_t queueSize)
    : port_(port), bindAddress_(std::move(bindAddress)), queueCapacity_(queueSize) {
  {
    util::LockGuard guard(queueLock_);
    messageQueue_ = newRingBuffer(0);
  }
  util::LockGuard guard(statsLock_);
  stats_.startTime = stats_.lastMessageTime = util::SystemClock::now();
}

SyslogServer::~SyslogServer() { stop(); }

std::shared_ptr<SyslogServer> newSyslogServer(std::int64_t port, const std::string& bindAddress,
                                              std::int64_t workers, std::int64_t queueSize) {
  auto server = std::make_shared<SyslogServer>(port, bindAddress, queueSize);
  SLOG_INFO("Syslog server created - port: {}, bindAddress: {}, workers: {}, queue: {}", port, bindAddress,
            workers, queueSize);
  return server;
}

void SyslogServer::setMessageHandler(MessageHandler handler) {
  messageHandler_ = std::move(handler);
  SLOG_DEBUG("Message handler set successfully");
}

void SyslogServer::setProtectionChecker(ProtectionChecker checker) {
  protectionChecker_ = std::move(checker);
  SLOG_DEBUG("Protection checker set successfully");
}

void SyslogServer::setDatabase(std::shared_ptr<SyslogDatabase> database) {
  database_ = std::move(database);
  filterReloadSignal_ =
      database_ ? std::filesystem::path(database_->path).parent_path() / ".syslog_filters_reload" : std::filesystem::path();
  SLOG_DEBUG("Syslog database reference set");
}

void SyslogServer::setBatchSize(std::int64_t batchSize) { batchSize_ = batchSize > 0 ? batchSize : 1; }

void SyslogServer::setWorkerCount(std::int64_t workers) { workerCount_ = workers; }

void SyslogServer::setAllowedDevices(const std::unordered_set<std::string>& devices) {
  std::size_t count;
  {
    util::LockGuard guard(allowedDevicesLock_);
    allowedDevices_ = devices;
    count = allowedDevices_.size();
  }
  {
    util::LockGuard guard(statsLock_);
    stats_.allowedDeviceCount = static_cast<std::int64_t>(count);
  }
  SLOG_INFO("Syslog server configured for {} allowed devices", count);
}

std::unordered_set<std::string> SyslogServer::allowedDevices() const {
  util::LockGuard guard(allowedDevicesLock_);
  return allowedDevices_;
}

bool SyslogServer::isAllowed(const std::string& source) const {
  util::LockGuard guard(allowedDevicesLock_);
  return allowedDevices_.count(source) > 0;
}

void SyslogServer::noteArrival() {
  util::LockGuard guard(statsLock_);
  stats_.lastMessageTime = util::SystemClock::now();
}

void SyslogServer::refreshMessageFilters() {
  if (!database_) return;
  try {
    auto filters = getSyslogFilters(*database_, true);
    const std::size_t count = filters.size();
    {
      util::LockGuard guard(filtersLock_);
      messageFilters_ = std::move(filters);
    }
    lastFilterRefresh_ = epochSeconds();
    SLOG_DEBUG("Loaded {} message filters", count);
  } catch (const std::exception& e) {
    SLOG_ERROR("Failed to refresh message filters: {}", e.what());
  }
}

bool SyslogServer::checkFilterReloadSignal() {
  if (!database_) return false;
  std::error_code error;
  if (!std::filesystem::exists(filterReloadSignal_, error)) return false;
  if (!std::filesystem::remove(filterReloadSignal_, error) && error) {
    SLOG_WARN("Could not remove filter reload signal file: {}", error.message());
    return true;
  }
  SLOG_INFO("Filter reload signal detected - refreshing filters immediately");
  return true;
}

void SyslogServer::refreshMessageFiltersIfDue(bool lookForSignal) {
  const double now = epochSeconds();
  if ((lookForSignal && checkFilterReloadSignal()) || now - lastFilterRefresh_ >= filterRefreshInterval_) {
    refreshMessageFilters();
  }
}

std::optional<std::int64_t> SyslogServer::matchMessageFilters(const std::string& data) {
  std::vector<SyslogFilter> filters;
  {
    util::LockGuard guard(filtersLock_);
    if (messageFilters_.empty()) return std::nullopt;
    filters = messageFilters_;
  }
  return findMatchingSyslogFilter(data, filters);
}

std::int64_t SyslogServer::filterCount() const {
  util::LockGuard guard(filtersLock_);
  return static_cast<std::int64_t>(messageFilters_.size());
}

bool SyslogServer::enqueueMessage(std::string data, std::string source) {
  std::int64_t queued = 0;
  {
    util::LockGuard guard(queueLock_);
    if (!enqueue(messageQueue_, QueuedMessage{std::move(data), std::move(source), util::SystemClock::now()}))
      return false;
    hasQueuedMessages_ = true;
    queued = messageQueue_.count;
  }
  // A wake-up for every datagram cost a context switch each: workers only sleep on an empty
  // queue, so the first message wakes one, and a full batch ends a gathering worker's wait.
  if (queued == 1) queueReady_.notify_one();
  else if (queued == std::max<std::int64_t>(batchSize_, 1)) queueReady_.notify_all();
  return true;
}

bool SyslogServer::start() {
  if (running_) {
    SLOG_WARN("Syslog server is already running");
    return true;
  }
  try {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket_ < 0) throw std::system_error(errno, std::generic_category());
    // Bursts wait in the kernel while a worker writes a batch. FORCE passes the system
    // limit when the process may (root or CAP_NET_ADMIN); otherwise the plain request is
    // capped by net.core.rmem_max.
    const int size = receiveBufferBytes_;
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
      ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_ & 0xFFFF));
    if (::inet_pton(AF_INET, bindAddress_.c_str(), &address.sin_addr) != 1) {
      throw std::system_error(EINVAL, std::generic_category(), "invalid bind address " + bindAddress_);
    }
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
    int actual = 0;
    socklen_t actualSize = sizeof actual;
    ::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &actual, &actualSize);
    // Linux reports twice the size asked for (its bookkeeping share included).
    if (actual < size) {
      SLOG_WARN("UDP receive buffer limited to {} bytes (net.core.rmem_max); bursts beyond it are dropped by the kernel",
                actual / 2);
    } else {
      SLOG_DEBUG("UDP receive buffer: {} bytes", actual / 2);
    }

    receivedCount_ = 0;
    droppedCount_ = 0;
    filteredCount_ = 0;
    bytesReceived_ = 0;

    refreshMessageFilters();
    SLOG_INFO("Loaded message filters on startup");

    {
      std::size_t allowed;
      {
        util::LockGuard guard(allowedDevicesLock_);
        allowed = allowedDevices_.size();
      }
      util::LockGuard guard(statsLock_);
      stats_ = SyslogServerStats{};
      stats_.startTime = stats_.lastMessageTime = util::SystemClock::now();
      stats_.allowedDeviceCount = static_cast<std::int64_t>(allowed);
    }
    {
      util::LockGuard guard(queueLock_);
      messageQueue_ = newRingBuffer(queueCapacity_);
      hasQueuedMessages_ = false;
      workersRunning_ = true;
    }
    lastStatsLogTime_ = epochSeconds();
    running_ = true;

    receiveThread_ = std::jthread([this](std::stop_token stop) { receiveLoop(stop); });
    for (std::int64_t i = 0; i < workerCount_; ++i) {
      workerThreads_.emplace_back([this](std::stop_token stop) { workerLoop(stop); });
    }
    SLOG_INFO("Syslog server started on {}:{} with {} workers", bindAddress_, port_, workerCount_);
    return true;
  } catch (const std::system_error& e) {
    SLOG_ERROR("Failed to start syslog server: {}", e.code().message());
    running_ = false;
    if (socket_ >= 0) {
      ::close(socket_);
      socket_ = -1;
    }
    return false;
  }
}

void SyslogServer::stop() {
  if (!running_) return;
  SLOG_INFO("Stopping syslog server...");
  running_ = false;
  receiveThread_.request_stop();
  ::shutdown(socket_, SHUT_RDWR);  // wakes the blocked receive
  if (receiveThread_.joinable()) receiveThread_.join();
  {
    util::LockGuard guard(queueLock_);
    workersRunning_ = false;
    drainDeadline_ = std::chrono::steady_clock::now() + drainTimeout_;
  }
  queueReady_.notify_all();
  // A stop request only cuts a worker's pause after repeated errors short; the workers
  // end when the queue is drained or the drain deadline has passed.
  for (auto& worker : workerThreads_) worker.request_stop();
  for (auto& worker : workerThreads_) {
    if (worker.joinable()) worker.join();
  }
  workerThreads_.clear();
  std::int64_t left;
  {
    util::LockGuard guard(queueLock_);
    left = messageQueue_.count;
  }
  if (left > 0) {
    droppedCount_.fetch_add(left);
    SLOG_WARN("{} queued messages were not stored before the stop deadline", left);
  }
  ::close(socket_);
  socket_ = -1;
  SLOG_INFO("Syslog server stopped");
  logStatistics(true);
}

void SyslogServer::logStatistics(bool final) {
  const double now = epochSeconds();
  if (!final && now - lastStatsLogTime_ < statsLogInterval_) return;
  const std::int64_t received = receivedCount_.load();
  const std::int64_t dropped = droppedCount_.load();
  const std::int64_t filtered = filteredCount_.load();
  std::int64_t uptime, processed, queued;
  {
    util::LockGuard guard(statsLock_);
    uptime = wholeSecondsSince(stats_.startTime);
    processed = stats_.processed;
  }
  {
    util::LockGuard guard(queueLock_);
    queued = messageQueue_.count;
  }
  const double rate = uptime > 0 ? static_cast<double>(received) / static_cast<double>(uptime) : 0.0;
  SLOG_INFO("{} syslog statistics: Received: {}, Processed: {}, Dropped: {}, Filtered: {}, Rate: {:.1f} msg/sec, "
            "Queue: {}",
            final ? "Final" : "Summary", received, processed, dropped, filtered, rate, queued);
  lastStatsLogTime_ = now;
}

SyslogServerStats SyslogServer::stats() const {
  const std::int64_t received = receivedCount_.load();
  const std::int64_t dropped = droppedCount_.load();
  const std::int64_t bytes = bytesReceived_.load();
  SyslogServerStats copy;
  {
    util::LockGuard guard(statsLock_);
    copy = stats_;
    copy.received = received;
    copy.dropped = dropped;
    copy.bytesReceived = bytes;
    const std::int64_t uptime = wholeSecondsSince(copy.startTime);
    if (uptime > 0) {
      copy.messagesPerSecond = static_cast<double>(received) / static_cast<double>(uptime);
      copy.bytesPerSecond = static_cast<double>(bytes) / static_cast<double>(uptime);
    }
    util::LockGuard queueGuard(queueLock_);
    copy.queueSize = messageQueue_.count;
  }
  SLOG_DEBUG("Server stats: received={}, processed={}, dropped={}", copy.received, copy.processed, copy.dropped);
  return copy;
}

int SyslogServer::boundPort() const {
  if (socket_ < 0) return 0;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace syslog_receiver
