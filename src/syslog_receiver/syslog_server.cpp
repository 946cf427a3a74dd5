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

// Waits up to `duration`, returning early once the server stops.
void pauseUnlessStopped(SyslogServer& server, std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (server.running && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Receives one datagram and hands it on (allow-list, filters, queue); false once the server
// is stopping. Socket errors are thrown.
bool receiveOne(SyslogServer& server, std::vector<char>& buffer, std::int64_t& consecutiveErrors,
                double& lastHeartbeat) {
  const std::size_t limit = buffer.size();
  const double now = epochSeconds();
  if (now - lastHeartbeat >= 300.0) {
    const auto stats = getSyslogServerStats(server);
    SLOG_INFO("💓 Server loop heartbeat - Received: {}, Queue: {}, Dropped: {}", stats.received,
              stats.queueSize, stats.dropped);
    lastHeartbeat = now;
  }

  sockaddr_in sender{};
  iovec io{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_name = &sender;
  header.msg_namelen = sizeof sender;
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  const ssize_t received = ::recvmsg(server.socket, &header, 0);
  if (received < 0) {
    if (errno == EINTR) return true;
    throw std::system_error(errno, std::generic_category());
  }
  consecutiveErrors = 0;
  if (!server.running) return false;
  if (received == 0) return true;

  char address[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
  std::string source = address;
  const std::size_t length = static_cast<std::size_t>(received);
  if (header.msg_flags & MSG_TRUNC) {
    SLOG_WARN("Datagram from {} is longer than {} bytes; keeping its first {} bytes", source, limit, limit);
  }
  std::string data = trimmed(buffer.data(), length);

  server.receivedCount.fetch_add(1);
  server.bytesReceived.fetch_add(static_cast<std::int64_t>(length));
  {
    std::lock_guard guard(server.statsLock);
    server.stats.lastMessageTime = util::SystemClock::now();
  }
  SLOG_DEBUG("Received message from {}, size: {} bytes", source, length);

  if (server.protectionChecker && server.protectionChecker()) {
    bool allowed;
    {
      std::lock_guard guard(server.allowedDevicesLock);
      allowed = server.allowedDevices.count(source) > 0;
    }
    if (!allowed) {
      server.droppedCount.fetch_add(1);
      SLOG_DEBUG("Dropped message from unauthorized device: {}", source);
      return true;
    }
    SLOG_DEBUG("Accepting message from {} (in whitelist, protection enabled)", source);
  } else {
    SLOG_DEBUG("Accepting message from {} (protection disabled)", source);
  }

  refreshMessageFiltersIfDue(server);
  if (auto filterId = matchMessageFilters(server, data)) {
    server.filteredCount.fetch_add(1);
    SLOG_DEBUG("Filtered message from {} (matched filter {})", source, *filterId);
    if (server.database) incrementSyslogFilterHits(*server.database, *filterId);
    return true;
  }

  if (enqueueMessage(server, std::move(data), source)) {
    SLOG_DEBUG("Message queued successfully from {}", source);
    logServerStatistics(server, false);
  } else {
    server.droppedCount.fetch_add(1);
    warnDroppedMessage(source);
  }
  return true;
}

// One failure of the receive loop, logged with its attempt number; after 100 in a row a
// longer pause. False when the server is stopping.
bool pauseAfterError(SyslogServer& server, std::int64_t& consecutiveErrors, bool socketError, const char* what) {
  ++consecutiveErrors;
  if (!server.running) return false;
  if (socketError) SLOG_ERROR("Socket error in syslog server (attempt {}): {}", consecutiveErrors, what);
  else SLOG_ERROR("Unexpected error in syslog server (attempt {}): {}", consecutiveErrors, what);
  if (consecutiveErrors > 99) {
    if (socketError)
      SLOG_ERROR("Too many consecutive socket errors ({}), attempting socket recovery...", consecutiveErrors);
    else
      SLOG_ERROR("Too many consecutive errors ({}), pausing briefly...", consecutiveErrors);
    consecutiveErrors = 0;
    pauseUnlessStopped(server, std::chrono::milliseconds(1000));
  } else {
    pauseUnlessStopped(server, std::chrono::milliseconds(100));
  }
  return true;
}

void serverLoop(SyslogServer& server) {
  SLOG_INFO("Syslog server loop started");
  std::int64_t consecutiveErrors = 0;
  double lastHeartbeat = epochSeconds();
  std::vector<char> buffer(static_cast<std::size_t>(server.maxMessageSize));
  while (server.running) {
    try {
      if (!receiveOne(server, buffer, consecutiveErrors, lastHeartbeat)) break;
    } catch (const std::system_error& e) {
      if (!pauseAfterError(server, consecutiveErrors, true, e.what())) break;
    } catch (const std::exception& e) {
      if (!pauseAfterError(server, consecutiveErrors, false, e.what())) break;
    }
  }
  SLOG_INFO("Syslog server loop ended (running={})", server.running ? "true" : "false");
}

constexpr auto kBatchGatherWindow = std::chrono::milliseconds(20);

void workerLoop(SyslogServer& server) {
  SLOG_INFO("Worker loop started");
  std::int64_t consecutiveErrors = 0;
  const std::size_t batchLimit = static_cast<std::size_t>(server.batchSize > 0 ? server.batchSize : 1);
  while (true) {
    std::vector<QueuedMessage> batch;
    try {
      {
        std::unique_lock guard(server.queueLock);
        server.queueReady.wait(guard, [&] { return server.messageQueue.count > 0 || !server.workersRunning; });
        if (server.messageQueue.count == 0) break;  // stopping, and nothing left to store
        if (!server.workersRunning && std::chrono::steady_clock::now() >= server.drainDeadline) break;
      }
      std::unique_lock turn(server.writerTurn);
      {
        std::unique_lock guard(server.queueLock);
        // A short wait lets a batch gather: at a few thousand messages a second the queue
        // otherwise holds one or two at a time, and each of them paid a commit of its own.
        if (batchLimit > 1 && static_cast<std::size_t>(server.messageQueue.count) < batchLimit && server.workersRunning) {
          server.queueReady.wait_for(guard, kBatchGatherWindow, [&] {
            return static_cast<std::size_t>(server.messageQueue.count) >= batchLimit || !server.workersRunning;
          });
        }
        if (!server.workersRunning && std::chrono::steady_clock::now() >= server.drainDeadline) break;
        while (batch.size() < batchLimit && server.messageQueue.count > 0) {
          QueuedMessage entry = dequeue(server.messageQueue);
          if (!entry.data.empty()) batch.push_back(std::move(entry));  // white space only: no message
        }
        server.hasQueuedMessages = server.messageQueue.count > 0;
      }
      if (batch.empty()) continue;
      consecutiveErrors = 0;
      if (logEnabled(LogLevel::debug)) {
        for (const auto& entry : batch) {
          SLOG_DEBUG("Got message from queue - source: {}, size: {} bytes", entry.source, entry.data.size());
        }
      }
      if (!server.messageHandler) {
        SLOG_ERROR("No message handler set!");
        continue;
      }
      try {
        if (logEnabled(LogLevel::debug)) {
          for (const auto& entry : batch) SLOG_DEBUG("Calling message handler for {}", entry.source);
        }
        server.messageHandler(batch);
        {
          std::lock_guard guard(server.statsLock);
          server.stats.processed += static_cast<std::int64_t>(batch.size());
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
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      }
    }
  }
  SLOG_INFO("Worker loop ended");
}

}  // namespace

double epochSeconds() {
  return std::chrono::duration<double>(util::SystemClock::now().time_since_epoch()).count();
}

std::shared_ptr<SyslogServer> newSyslogServer(std::int64_t port, const std::string& bindAddress,
                                              std::int64_t workers, std::int64_t queueSize) {
  auto server = std::make_shared<SyslogServer>();
  server->port = port;
  server->bindAddress = bindAddress;
  server->queueCapacity = queueSize;
  server->messageQueue = newRingBuffer(0);
  server->stats.startTime = server->stats.lastMessageTime = util::SystemClock::now();
  SLOG_INFO("Syslog server created - port: {}, bindAddress: {}, workers: {}, queue: {}", port, bindAddress,
            workers, queueSize);
  return server;
}

void setMessageHandler(SyslogServer& server, MessageHandler handler) {
  server.messageHandler = std::move(handler);
  SLOG_DEBUG("Message handler set successfully");
}

void setProtectionChecker(SyslogServer& server, ProtectionChecker checker) {
  server.protectionChecker = std::move(checker);
  SLOG_DEBUG("Protection checker set successfully");
}

void setServerDatabase(SyslogServer& server, std::shared_ptr<SyslogDatabase> database) {
  server.database = std::move(database);
  SLOG_DEBUG("Syslog database reference set");
}

void setBatchSize(SyslogServer& server, std::int64_t batchSize) { server.batchSize = batchSize > 0 ? batchSize : 1; }

void setAllowedDevices(SyslogServer& server, const std::unordered_set<std::string>& devices) {
  std::size_t count;
  {
    std::lock_guard guard(server.allowedDevicesLock);
    server.allowedDevices = devices;
    count = server.allowedDevices.size();
  }
  {
    std::lock_guard guard(server.statsLock);
    server.stats.allowedDeviceCount = static_cast<std::int64_t>(count);
  }
  SLOG_INFO("Syslog server configured for {} allowed devices", count);
}

void refreshMessageFilters(SyslogServer& server) {
  if (!server.database) return;
  try {
    auto filters = getSyslogFilters(*server.database, true);
    const std::size_t count = filters.size();
    {
      std::lock_guard guard(server.filtersLock);
      server.messageFilters = std::move(filters);
    }
    server.lastFilterRefresh = epochSeconds();
    SLOG_DEBUG("Loaded {} message filters", count);
  } catch (const std::exception& e) {
    SLOG_ERROR("Failed to refresh message filters: {}", e.what());
  }
}

bool checkFilterReloadSignal(SyslogServer& server) {
  if (!server.database) return false;
  const auto signal = std::filesystem::path(server.database->path).parent_path() / ".syslog_filters_reload";
  std::error_code error;
  if (!std::filesystem::exists(signal, error)) return false;
  if (!std::filesystem::remove(signal, error) && error) {
    SLOG_WARN("Could not remove filter reload signal file: {}", error.message());
    return true;
  }
  SLOG_INFO("Filter reload signal detected - refreshing filters immediately");
  return true;
}

void refreshMessageFiltersIfDue(SyslogServer& server) {
  const double now = epochSeconds();
  if (checkFilterReloadSignal(server) || now - server.lastFilterRefresh >= server.filterRefreshInterval) {
    refreshMessageFilters(server);
  }
}

std::optional<std::int64_t> matchMessageFilters(SyslogServer& server, const std::string& data) {
  std::vector<SyslogFilter> filters;
  {
    std::lock_guard guard(server.filtersLock);
    if (server.messageFilters.empty()) return std::nullopt;
    filters = server.messageFilters;
  }
  return findMatchingSyslogFilter(data, filters);
}

bool enqueueMessage(SyslogServer& server, std::string data, std::string source) {
  std::int64_t queued = 0;
  {
    std::lock_guard guard(server.queueLock);
    if (!enqueue(server.messageQueue,
                 QueuedMessage{std::move(data), std::move(source), util::SystemClock::now()}))
      return false;
    server.hasQueuedMessages = true;
    queued = server.messageQueue.count;
  }
  // A wake-up for every datagram cost a context switch each: workers only sleep on an empty
  // queue, so the first message wakes one, and a full batch ends a gathering worker's wait.
  if (queued == 1) server.queueReady.notify_one();
  else if (queued == std::max<std::int64_t>(server.batchSize, 1)) server.queueReady.notify_all();
  return true;
}

QueuedMessage dequeueMessage(SyslogServer& server) {
  std::lock_guard guard(server.queueLock);
  QueuedMessage entry = dequeue(server.messageQueue);
  if (server.messageQueue.count == 0) server.hasQueuedMessages = false;
  return entry;
}

bool startSyslogServer(SyslogServer& server) {
  if (server.running) {
    SLOG_WARN("Syslog server is already running");
    return true;
  }
  try {
    server.socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (server.socket < 0) throw std::system_error(errno, std::generic_category());
    // Bursts wait in the kernel while a worker writes a batch. FORCE passes the system
    // limit when the process may (root or CAP_NET_ADMIN); otherwise the plain request is
    // capped by net.core.rmem_max.
    const int size = server.receiveBufferBytes;
    if (::setsockopt(server.socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
      ::setsockopt(server.socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port & 0xFFFF));
    if (::inet_pton(AF_INET, server.bindAddress.c_str(), &address.sin_addr) != 1) {
      throw std::system_error(EINVAL, std::generic_category(), "invalid bind address " + server.bindAddress);
    }
    if (::bind(server.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
    int actual = 0;
    socklen_t actualSize = sizeof actual;
    ::getsockopt(server.socket, SOL_SOCKET, SO_RCVBUF, &actual, &actualSize);
    // Linux reports twice the size asked for (its bookkeeping share included).
    if (actual < size) {
      SLOG_WARN("UDP receive buffer limited to {} bytes (net.core.rmem_max); bursts beyond it are dropped by the kernel",
                actual / 2);
    } else {
      SLOG_DEBUG("UDP receive buffer: {} bytes", actual / 2);
    }

    server.receivedCount = 0;
    server.droppedCount = 0;
    server.filteredCount = 0;
    server.bytesReceived = 0;

    refreshMessageFilters(server);
    SLOG_INFO("Loaded message filters on startup");

    {
      std::size_t allowed;
      {
        std::lock_guard guard(server.allowedDevicesLock);
        allowed = server.allowedDevices.size();
      }
      std::lock_guard guard(server.statsLock);
      server.stats = SyslogServerStats{};
      server.stats.startTime = server.stats.lastMessageTime = util::SystemClock::now();
      server.stats.allowedDeviceCount = static_cast<std::int64_t>(allowed);
    }
    {
      std::lock_guard guard(server.queueLock);
      server.messageQueue = newRingBuffer(server.queueCapacity);
      server.hasQueuedMessages = false;
      server.workersRunning = true;
    }
    server.lastStatsLogTime = epochSeconds();
    server.running = true;

    server.receiveThread = std::thread(serverLoop, std::ref(server));
    for (std::int64_t i = 0; i < server.workerCount; ++i) {
      server.workerThreads.emplace_back(workerLoop, std::ref(server));
    }
    SLOG_INFO("Syslog server started on {}:{} with {} workers", server.bindAddress, server.port,
              server.workerCount);
    return true;
  } catch (const std::system_error& e) {
    SLOG_ERROR("Failed to start syslog server: {}", e.code().message());
    server.running = false;
    if (server.socket >= 0) {
      ::close(server.socket);
      server.socket = -1;
    }
    return false;
  }
}

void stopSyslogServer(SyslogServer& server) {
  if (!server.running) return;
  SLOG_INFO("Stopping syslog server...");
  server.running = false;
  ::shutdown(server.socket, SHUT_RDWR);  // wakes the blocked receive
  if (server.receiveThread.joinable()) server.receiveThread.join();
  {
    std::lock_guard guard(server.queueLock);
    server.workersRunning = false;
    server.drainDeadline = std::chrono::steady_clock::now() + server.drainTimeout;
  }
  server.queueReady.notify_all();
  for (auto& worker : server.workerThreads) {
    if (worker.joinable()) worker.join();
  }
  server.workerThreads.clear();
  std::int64_t left;
  {
    std::lock_guard guard(server.queueLock);
    left = server.messageQueue.count;
  }
  if (left > 0) {
    server.droppedCount.fetch_add(left);
    SLOG_WARN("{} queued messages were not stored before the stop deadline", left);
  }
  ::close(server.socket);
  server.socket = -1;
  SLOG_INFO("Syslog server stopped");
  logServerStatistics(server, true);
}

void logServerStatistics(SyslogServer& server, bool final) {
  const double now = epochSeconds();
  if (!final && now - server.lastStatsLogTime < server.statsLogInterval) return;
  const std::int64_t received = server.receivedCount.load();
  const std::int64_t dropped = server.droppedCount.load();
  const std::int64_t filtered = server.filteredCount.load();
  std::int64_t uptime, processed, queued;
  {
    std::lock_guard guard(server.statsLock);
    uptime = wholeSecondsSince(server.stats.startTime);
    processed = server.stats.processed;
  }
  {
    std::lock_guard guard(server.queueLock);
    queued = server.messageQueue.count;
  }
  const double rate = uptime > 0 ? static_cast<double>(received) / static_cast<double>(uptime) : 0.0;
  SLOG_INFO("{} syslog statistics: Received: {}, Processed: {}, Dropped: {}, Filtered: {}, Rate: {:.1f} msg/sec, "
            "Queue: {}",
            final ? "Final" : "Summary", received, processed, dropped, filtered, rate, queued);
  server.lastStatsLogTime = now;
}

SyslogServerStats getSyslogServerStats(SyslogServer& server) {
  const std::int64_t received = server.receivedCount.load();
  const std::int64_t dropped = server.droppedCount.load();
  const std::int64_t bytes = server.bytesReceived.load();
  SyslogServerStats copy;
  {
    std::lock_guard guard(server.statsLock);
    copy = server.stats;
    copy.received = received;
    copy.dropped = dropped;
    copy.bytesReceived = bytes;
    const std::int64_t uptime = wholeSecondsSince(copy.startTime);
    if (uptime > 0) {
      copy.messagesPerSecond = static_cast<double>(received) / static_cast<double>(uptime);
      copy.bytesPerSecond = static_cast<double>(bytes) / static_cast<double>(uptime);
    }
    std::lock_guard queueGuard(server.queueLock);
    copy.queueSize = server.messageQueue.count;
  }
  SLOG_DEBUG("Server stats: received={}, processed={}, dropped={}", copy.received, copy.processed, copy.dropped);
  return copy;
}

std::int64_t getSyslogFilterCount(SyslogServer& server) {
  std::lock_guard guard(server.filtersLock);
  return static_cast<std::int64_t>(server.messageFilters.size());
}

bool isSyslogServerRunning(const SyslogServer& server) { return server.running; }

int boundPort(const SyslogServer& server) {
  if (server.socket < 0) return 0;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(server.socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace syslog_receiver
