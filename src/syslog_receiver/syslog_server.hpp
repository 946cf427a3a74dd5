// SyslogServer: the UDP receiving end of the receiver.
//
// One receive thread reads datagrams (at most 8192 bytes kept of each), counts them, drops
// those of senders off the allow-list while protection is on and those that an enabled
// message filter matches, and queues the rest in a ring queue of fixed capacity. Eight
// worker threads wait on a condition variable, take whatever the queue holds (up to
// `batchSize` messages) and hand it to the message handler, which parses and stores it in
// one transaction.
//
// Only one worker holds a batch at a time (`writerTurn`): the store is one connection, and a
// worker that grabbed a message while another was writing would later write it in a
// transaction of its own, which is what makes one-row-per-transaction writers slow.
//
// Stop shuts the socket down (which wakes the blocked receive), lets the workers drain the
// queue for at most `drainTimeout`, joins every thread and writes the final statistics.
//
// Locks: allowedDevicesLock, statsLock, queueLock, filtersLock, each held for a few field
// reads or writes; the only nesting is queueLock inside statsLock. The counters are
// atomics. start/stop are called from one controlling thread; the setters before start.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "syslog_receiver/ring_buffer.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "syslog_receiver/syslog_filters.hpp"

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

struct SyslogServer {
  std::int64_t port = 514;
  std::string bindAddress;
  int socket = -1;
  std::atomic<bool> running{false};

  std::unordered_set<std::string> allowedDevices;
  std::mutex allowedDevicesLock;

  MessageHandler messageHandler;
  SyslogServerStats stats;
  std::int64_t maxMessageSize = 8192;
  std::mutex statsLock;

  RingBuffer messageQueue;
  std::mutex queueLock;
  std::condition_variable queueReady;
  std::int64_t queueCapacity = 10000;
  bool hasQueuedMessages = false;
  bool workersRunning = false;                    // under queueLock
  std::chrono::steady_clock::time_point drainDeadline;  // under queueLock

  std::atomic<std::int64_t> receivedCount{0};
  std::atomic<std::int64_t> droppedCount{0};
  std::atomic<std::int64_t> filteredCount{0};
  std::atomic<std::int64_t> bytesReceived{0};
  std::atomic<double> lastStatsLogTime{0.0};
  double statsLogInterval = 300.0;

  ProtectionChecker protectionChecker;

  std::vector<SyslogFilter> messageFilters;
  std::mutex filtersLock;
  std::atomic<double> lastFilterRefresh{0.0};
  double filterRefreshInterval = 30.0;

  std::shared_ptr<SyslogDatabase> database;

  // How the threads work; set before start.
  std::int64_t workerCount = 8;
  std::int64_t batchSize = 100;
  int receiveBufferBytes = 8 * 1024 * 1024;
  std::chrono::milliseconds drainTimeout{5000};

  // One worker at a time takes a batch and stores it; the others wait for their turn
  // without holding messages, so each batch holds everything that queued up meanwhile.
  std::mutex writerTurn;

  std::thread receiveThread;
  std::vector<std::thread> workerThreads;
};

std::shared_ptr<SyslogServer> newSyslogServer(std::int64_t port, const std::string& bindAddress,
                                              std::int64_t workers, std::int64_t queueSize);
void setMessageHandler(SyslogServer& server, MessageHandler handler);
void setProtectionChecker(SyslogServer& server, ProtectionChecker checker);
void setServerDatabase(SyslogServer& server, std::shared_ptr<SyslogDatabase> database);
void setBatchSize(SyslogServer& server, std::int64_t batchSize);
void setAllowedDevices(SyslogServer& server, const std::unordered_set<std::string>& devices);

void refreshMessageFilters(SyslogServer& server);
void refreshMessageFiltersIfDue(SyslogServer& server);
bool checkFilterReloadSignal(SyslogServer& server);
std::optional<std::int64_t> matchMessageFilters(SyslogServer& server, const std::string& data);

bool enqueueMessage(SyslogServer& server, std::string data, std::string source);
QueuedMessage dequeueMessage(SyslogServer& server);

bool startSyslogServer(SyslogServer& server);
void stopSyslogServer(SyslogServer& server);
void logServerStatistics(SyslogServer& server, bool final);
SyslogServerStats getSyslogServerStats(SyslogServer& server);
std::int64_t getSyslogFilterCount(SyslogServer& server);
bool isSyslogServerRunning(const SyslogServer& server);

// The port the socket is bound to (tests bind port 0), or 0 when not running.
int boundPort(const SyslogServer& server);

// Seconds since the Unix epoch, with fraction.
double epochSeconds();

}  // namespace syslog_receiver
