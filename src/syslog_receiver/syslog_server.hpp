// SyslogServer: the UDP receiving end of the receiver.
//
// One receive thread reads datagrams (at most 8192 bytes kept of each; up to 64 per call,
// and after a call that emptied the socket it lets the next ones gather there for a few
// milliseconds rather than waking for each), counts them, drops
// those of senders off the allow-list while protection is on and those that an enabled
// message filter matches, and queues the rest in a ring queue of fixed capacity. Eight
// worker threads wait on a condition variable, take whatever the queue holds (up to
// `batchSize` messages) and hand it to the message handler, which parses and stores it in
// one transaction.
//
// Only one worker holds a batch at a time (`writerTurn_`): the store is one connection, and
// a worker that grabbed a message while another was writing would later write it in a
// transaction of its own, which is what makes one-row-per-transaction writers slow. The
// first worker to get the turn keeps it while the server runs; the others take it in turn
// only at the stop, and find the queue drained.
//
// Stop asks the receive thread to stop and shuts the socket down (which wakes the blocked
// receive), lets the workers drain the queue for at most the drain timeout, joins every
// thread and writes the final statistics.
//
// Locks (each member below names its own): allowedDevicesLock_, statsLock_, queueLock_,
// filtersLock_, each held for a few field reads or writes; the only nesting is queueLock_
// inside statsLock_. The counters are atomics. start/stop are called from one controlling
// thread; the setters marked "before start" too, before start.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "syslog_receiver/ring_buffer.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "syslog_receiver/syslog_filters.hpp"
#include "util/thread_annotations.hpp"

namespace syslog_receiver {

struct SyslogServerStats {
  std::int64_t received = 0;
  std::int64_t processed = 0;
  std::int64_t dropped = 0;
  std::int64_t bytesReceived = 0;
  util::TimePoint startTime;
  util::TimePoint lastMessageTime;
  std::int64_t queueSize = 0;
  std::int64_t allowedDeviceCount = 0;
  double messagesPerSecond = 0.0;
  double bytesPerSecond = 0.0;
};

// Handles a batch of queued messages (never empty, no empty `data`). May throw.
using MessageHandler = std::function<void(const std::vector<QueuedMessage>& batch)>;
using ProtectionChecker = std::function<bool()>;

class SyslogServer {
 public:
  // The queue's slots are allocated by start.
  SyslogServer(std::int64_t port, std::string bindAddress, std::int64_t queueSize);
  ~SyslogServer();  // stops a running server
  SyslogServer(const SyslogServer&) = delete;
  SyslogServer& operator=(const SyslogServer&) = delete;

  // Before start.
  void setMessageHandler(MessageHandler handler);
  void setProtectionChecker(ProtectionChecker checker);
  void setDatabase(std::shared_ptr<SyslogDatabase> database);
  void setBatchSize(std::int64_t batchSize);  // below 1 counts as 1
  void setWorkerCount(std::int64_t workers);

  // Any time.
  void setAllowedDevices(const std::unordered_set<std::string>& devices)
      EXCLUDES(allowedDevicesLock_, statsLock_);
  std::unordered_set<std::string> allowedDevices() const EXCLUDES(allowedDevicesLock_);
  void refreshMessageFilters() EXCLUDES(filtersLock_);
  std::int64_t filterCount() const EXCLUDES(filtersLock_);

  bool start() EXCLUDES(allowedDevicesLock_, statsLock_, queueLock_, filtersLock_);
  void stop() EXCLUDES(statsLock_, queueLock_);
  bool isRunning() const { return running_; }
  // The port the socket is bound to (tests bind port 0), or 0 when not running.
  int boundPort() const;

  SyslogServerStats stats() const EXCLUDES(statsLock_, queueLock_);
  // The summary line every statsLogInterval seconds, or the final one.
  void logStatistics(bool final) EXCLUDES(statsLock_, queueLock_);

 private:
  friend struct SyslogServerProbe;  // tests: counters and queue states that take minutes of traffic

  // Datagrams taken per receive call, and the receive thread's slots for them.
  static constexpr std::size_t kReceiveBatch = 64;
  struct ReceiveSlots {
    std::vector<char> buffer;  // kReceiveBatch slots of maxMessageSize_ bytes
    std::array<mmsghdr, kReceiveBatch> headers{};
    std::array<iovec, kReceiveBatch> io{};
    std::array<sockaddr_in, kReceiveBatch> senders{};
    std::size_t taken = 0;
  };

  void receiveLoop(std::stop_token stop);
  bool receiveSome(const std::stop_token& stop, ReceiveSlots& slots, std::int64_t& consecutiveErrors,
                   double& lastHeartbeat);
  void handleDatagram(const char* bytes, std::size_t length, std::size_t limit, const sockaddr_in& sender,
                      bool truncated, bool& signalLooked);
  bool pauseAfterError(const std::stop_token& stop, std::int64_t& consecutiveErrors, bool socketError,
                       const char* what);
  void workerLoop(std::stop_token stop) EXCLUDES(queueLock_, statsLock_);

  // lookForSignal: whether to look for the reload signal file (once per receive call).
  void refreshMessageFiltersIfDue(bool lookForSignal) EXCLUDES(filtersLock_);
  bool checkFilterReloadSignal();
  std::optional<std::int64_t> matchMessageFilters(const std::string& data) EXCLUDES(filtersLock_);
  bool enqueueMessage(std::string data, std::string source) EXCLUDES(queueLock_);
  bool isAllowed(const std::string& source) const EXCLUDES(allowedDevicesLock_);
  void noteArrival() EXCLUDES(statsLock_);

  // Settings: written before start by the controlling thread, read-only while running.
  std::int64_t port_ = 514;
  std::string bindAddress_;
  std::int64_t queueCapacity_ = 10000;
  std::int64_t maxMessageSize_ = 8192;
  std::int64_t workerCount_ = 8;
  std::int64_t batchSize_ = 100;
  int receiveBufferBytes_ = 8 * 1024 * 1024;
  std::chrono::milliseconds drainTimeout_{5000};
  double statsLogInterval_ = 300.0;
  double filterRefreshInterval_ = 30.0;
  MessageHandler messageHandler_;
  ProtectionChecker protectionChecker_;
  std::shared_ptr<SyslogDatabase> database_;
  std::filesystem::path filterReloadSignal_;  // beside the database; looked for on every receive call

  // Written by start/stop on the controlling thread; the receive thread reads the socket
  // only between them.
  int socket_ = -1;
  std::atomic<bool> running_{false};

  mutable util::Mutex allowedDevicesLock_;
  std::unordered_set<std::string> allowedDevices_ GUARDED_BY(allowedDevicesLock_);

  mutable util::Mutex statsLock_;
  SyslogServerStats stats_ GUARDED_BY(statsLock_);

  mutable util::Mutex queueLock_ ACQUIRED_AFTER(statsLock_);
  std::condition_variable queueReady_;  // waits with queueLock_
  RingBuffer messageQueue_ GUARDED_BY(queueLock_);
  bool hasQueuedMessages_ GUARDED_BY(queueLock_) = false;
  bool workersRunning_ GUARDED_BY(queueLock_) = false;
  std::chrono::steady_clock::time_point drainDeadline_ GUARDED_BY(queueLock_);

  mutable util::Mutex filtersLock_;
  std::vector<SyslogFilter> messageFilters_ GUARDED_BY(filtersLock_);
  std::atomic<double> lastFilterRefresh_{0.0};

  std::atomic<std::int64_t> receivedCount_{0};
  std::atomic<std::int64_t> droppedCount_{0};
  std::atomic<std::int64_t> filteredCount_{0};
  std::atomic<std::int64_t> bytesReceived_{0};
  std::atomic<double> lastStatsLogTime_{0.0};

  // One worker at a time takes a batch and stores it; the others wait for their turn
  // without holding messages, so each batch holds everything that queued up meanwhile.
  // The holder keeps it until the queue is drained at the stop.
  util::Mutex writerTurn_;

  std::jthread receiveThread_;
  std::vector<std::jthread> workerThreads_;
};

// Logs the creation line; `workers` is reported only (the server runs workerCount threads).
std::shared_ptr<SyslogServer> newSyslogServer(std::int64_t port, const std::string& bindAddress,
                                              std::int64_t workers, std::int64_t queueSize);

// Seconds since the Unix epoch, with fraction.
double epochSeconds();

}  // namespace syslog_receiver
