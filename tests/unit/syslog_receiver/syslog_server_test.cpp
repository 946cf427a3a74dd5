/*
 * Tests a UDP syslog server and its fixed-size ring buffer by sending real datagrams to the
 * loopback address and watching what a recording handler receives. Each server test binds to port
 * 0, reads the chosen port back with boundPort(), sends datagrams, and then polls the server's
 * statistics or the recorder until the expected counts appear, because delivery happens on worker
 * threads. Recorder can keep workers parked inside the handler so that the queue fills in a known
 * way. It also notes batch sizes, the writing threads and how many handler calls run at once. The
 * tests expect a stop to drain the queue and to log the final statistics exactly once.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_server.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;
using namespace std::chrono_literals;

namespace {

// Polls every 5 ms until the deadline, then checks once more, so a condition that became true
// during the last sleep still counts.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// Opens a fresh UDP socket for each call, so each string arrives as exactly one datagram. An empty
// string still sends a zero-length datagram.
void sendDatagram(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// Records what the workers hand over; can hold the workers until released.
struct Recorder {
  // Guards hold, texts, batchSizes, writers and entered. active and maxActive are atomics because
  // they change after the lock is released.
  std::mutex mutex;
  std::condition_variable released;
  // While true, every handler call counts itself in entered and then blocks until release() clears
  // it.
  bool hold = false;
  std::vector<std::string> texts;
  std::vector<std::size_t> batchSizes;
  std::vector<std::thread::id> writers;
  std::chrono::milliseconds perMessage{0};
  // Incremented before the wait, so a test can see that a worker has taken a batch and is parked.
  int entered = 0;
  std::atomic<int> active{0};
  // The highest number of handler calls seen sleeping at the same time.
  std::atomic<int> maxActive{0};

  // The lambda captures this, so the Recorder must outlive every handler call the server makes.
  MessageHandler handler() {
    return [this](const std::vector<QueuedMessage>& batch) {
      std::unique_lock guard(mutex);
      ++entered;
      released.wait(guard, [&] { return !hold; });
      batchSizes.push_back(batch.size());
      writers.push_back(std::this_thread::get_id());
      for (const auto& m : batch) texts.push_back(m.data);
      // Unlocks before the simulated write so that count() and other workers are not held up by
      // it; overlap is measured through active instead.
      guard.unlock();
      const int now = ++active;
      int seen = maxActive.load();
      // Raises maxActive only when now is larger. On failure compare_exchange_weak reloads seen:
      // with seen 1 and now 2 it stores 2, but if another thread stored 3 first, seen becomes 3
      // and the loop ends.
      while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
      }
      // The write cost grows with the batch: with perMessage 2 ms and a batch of 10, the call
      // sleeps 20 ms.
      std::this_thread::sleep_for(perMessage * batch.size());
      --active;
    };
  }
  std::size_t count() {
    std::lock_guard guard(mutex);
    return texts.size();
  }
  // Clears hold under the lock before notifying, so a woken worker's predicate sees the change.
  void release() {
    {
      std::lock_guard guard(mutex);
      hold = false;
    }
    released.notify_all();
  }
};

// A failed start is only recorded as a test failure; the server is still returned.
std::shared_ptr<SyslogServer> startedServer(Recorder& recorder, std::int64_t queueSize = 10000) {
  auto server = newSyslogServer(0, "127.0.0.1", 8, queueSize);
  server->setMessageHandler(recorder.handler());
  EXPECT_TRUE(server->start());
  return server;
}

}  // namespace

// A capacity of 0 refuses every enqueue. A capacity of 3 takes three messages, refuses the fourth,
// returns them first in first out, and yields empty data when empty. Three rounds move the
// positions past the end of the slots.
TEST(RingBuffer, FixedCapacityInOrder) {
  RingBuffer zero = newRingBuffer(0);
  EXPECT_FALSE(enqueue(zero, {"x", "1.1.1.1", {}}));
  RingBuffer buffer = newRingBuffer(3);
  for (int round = 0; round < 3; ++round) {  // wraps around the slots
    for (const char* text : {"a", "b", "c"}) EXPECT_TRUE(enqueue(buffer, {text, "s", {}}));
    EXPECT_FALSE(enqueue(buffer, {"d", "s", {}}));
    EXPECT_EQ(dequeue(buffer).data, "a");
    EXPECT_EQ(dequeue(buffer).data, "b");
    EXPECT_EQ(dequeue(buffer).data, "c");
    EXPECT_EQ(dequeue(buffer).data, "");
  }
}

// Expected numbers: the empty datagram is not counted at all. The whitespace one counts 5 bytes
// but yields no message. The trimmed one counts 19 bytes, and the 9000-byte one counts only 8192.
// That gives received 3, processed 2 and bytesReceived 5 + 19 + 8192.
TEST(SyslogServerCore, CountsTrimsAndKeepsTheFirst8192Bytes) {
  Recorder recorder;
  test_support::CapturedLog log;
  auto server = startedServer(recorder);
  const int port = server->boundPort();
  sendDatagram(port, "");                      // not counted
  sendDatagram(port, " \t\r\n ");              // counted, queued, no message
  sendDatagram(port, "  <13>hello world \n");  // trimmed
  sendDatagram(port, std::string(9000, 'x'));  // cut to 8192 bytes
  // Waits on the recorder and the statistics separately, since they are updated on different
  // threads.
  ASSERT_TRUE(waitFor([&] { return recorder.count() == 2; }));
  ASSERT_TRUE(waitFor([&] { return server->stats().received == 3; }));
  const auto stats = server->stats();
  EXPECT_EQ(stats.bytesReceived, 5 + 19 + 8192);
  EXPECT_EQ(stats.dropped, 0);
  server->stop();
  EXPECT_EQ(recorder.texts[0], "<13>hello world");
  EXPECT_EQ(recorder.texts[1], std::string(8192, 'x'));
  EXPECT_TRUE(log.contains("longer than 8192 bytes; keeping its first 8192 bytes"));
  EXPECT_TRUE(log.contains("Final syslog statistics: Received: 3, Processed: 2, Dropped: 0, Filtered: 0, Rate:"));
  EXPECT_FALSE(server->isRunning());
  // Stopping is idempotent: the final statistics line still appears only once.
  server->stop();  // a second stop writes nothing
  EXPECT_EQ(log.count("Final syslog statistics"), 1);
}

// The allow list applies only while the protection checker returns true. Loopback is dropped until
// it is listed, and with protection off an empty list lets everything through. allowedDeviceCount
// reflects the latest list.
TEST(SyslogServerCore, AllowListOnlyWhileProtectionIsOn) {
  Recorder recorder;
  auto server = newSyslogServer(0, "127.0.0.1", 8, 100);
  server->setMessageHandler(recorder.handler());
  std::atomic<bool> protection{true};
  server->setProtectionChecker([&] { return protection.load(); });
  server->setAllowedDevices({"10.9.9.9"});
  ASSERT_TRUE(server->start());
  const int port = server->boundPort();
  sendDatagram(port, "dropped");
  ASSERT_TRUE(waitFor([&] { return server->stats().dropped == 1; }));
  server->setAllowedDevices({"10.9.9.9", "127.0.0.1"});
  sendDatagram(port, "allowed");
  ASSERT_TRUE(waitFor([&] { return recorder.count() == 1; }));
  protection = false;
  server->setAllowedDevices({});
  sendDatagram(port, "unprotected");
  ASSERT_TRUE(waitFor([&] { return recorder.count() == 2; }));
  EXPECT_EQ(server->stats().allowedDeviceCount, 0);
  server->stop();
  EXPECT_EQ(recorder.texts, (std::vector<std::string>{"allowed", "unprotected"}));
}

// Trace: the single worker takes m0 and parks, so m0 leaves the queue. m1 to m5 fill its five
// slots and m6 to m8 are dropped, giving received 9 and dropped 3. After release the worker takes
// all five at once, so the batch sizes are {1, 5}.
TEST(SyslogServerCore, FullQueueDropsAndWorkersTakeBatches) {
  Recorder recorder;
  recorder.hold = true;
  test_support::CapturedLog log;
  auto server = newSyslogServer(0, "127.0.0.1", 8, 5);
  server->setWorkerCount(1);  // one worker, held in the handler, makes the queue's filling exact
  server->setMessageHandler(recorder.handler());
  ASSERT_TRUE(server->start());
  const int port = server->boundPort();
  sendDatagram(port, "m0");
  ASSERT_TRUE(waitFor([&] { std::lock_guard g(recorder.mutex); return recorder.entered == 1; }));
  for (int i = 1; i <= 8; ++i) sendDatagram(port, "m" + std::to_string(i));
  ASSERT_TRUE(waitFor([&] { return server->stats().received == 9; }));
  const auto stats = server->stats();
  EXPECT_EQ(stats.queueSize, 5);
  EXPECT_EQ(stats.dropped, 3);
  // One line for the first drop of the second; the other two are summarised afterwards.
  EXPECT_EQ(log.count("WARN: Message queue full, dropping message from 127.0.0.1"), 1);
  // Sleeping past one second closes the warning window; flushDropWarnings then writes the summary
  // for the two drops after the first.
  std::this_thread::sleep_for(1100ms);
  flushDropWarnings();
  EXPECT_EQ(log.count("WARN: Message queue full: 2 more message(s) dropped in the last second"), 1);
  recorder.release();
  ASSERT_TRUE(waitFor([&] { return recorder.count() == 6; }));
  server->stop();
  EXPECT_EQ(recorder.texts, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5"}));
  EXPECT_EQ(recorder.batchSizes, (std::vector<std::size_t>{1, 5}));
  EXPECT_TRUE(log.contains("Final syslog statistics: Received: 9, Processed: 6, Dropped: 3"));
}

// 300 messages at 2 ms each with a batch cap of 10. Fewer than 150 batches means batches averaged
// more than two messages, the largest never exceeds 10, and handler calls never overlapped.
TEST(SyslogServerCore, StopDrainsTheQueue) {
  Recorder recorder;
  recorder.perMessage = 2ms;
  auto server = newSyslogServer(0, "127.0.0.1", 8, 10000);
  server->setMessageHandler(recorder.handler());
  server->setBatchSize(10);
  ASSERT_TRUE(server->start());
  const int port = server->boundPort();
  for (int i = 0; i < 300; ++i) sendDatagram(port, "m" + std::to_string(i));
  // Waiting for all 300 to be received means the stop itself must deliver what is still queued.
  ASSERT_TRUE(waitFor([&] { return server->stats().received == 300; }));
  server->stop();
  EXPECT_EQ(recorder.count(), 300u);
  // One writer at a time, and what queued up meanwhile goes into the next batch.
  EXPECT_EQ(recorder.maxActive.load(), 1);
  EXPECT_LT(recorder.batchSizes.size(), 150u);
  EXPECT_LE(*std::max_element(recorder.batchSizes.begin(), recorder.batchSizes.end()), 10u);
}

// Bursts are taken from the socket many datagrams per call, and every batch is written by
// the same worker: the stream arrives whole and in order, and the stop stores what is queued.
TEST(SyslogServerCore, BurstsKeepTheirOrderOnOneWriterAndStopStoresAll) {
  // Five bursts of 200 with 20 ms pauses outpace a 1 ms-per-message handler, so much is still
  // queued at the stop. The test checks exact order, the 50-message cap and a single writer
  // thread.
  Recorder recorder;
  recorder.perMessage = 1ms;
  auto server = newSyslogServer(0, "127.0.0.1", 8, 10000);
  server->setMessageHandler(recorder.handler());
  server->setBatchSize(50);
  ASSERT_TRUE(server->start());
  const int port = server->boundPort();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::vector<std::string> sent;
  for (int burst = 0; burst < 5; ++burst) {
    for (int i = 0; i < 200; ++i) {
      sent.push_back("b" + std::to_string(burst) + " m" + std::to_string(i));
      ::sendto(fd, sent.back().data(), sent.back().size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::this_thread::sleep_for(20ms);
  }
  ::close(fd);
  ASSERT_TRUE(waitFor([&] { return server->stats().received == 1000; }));
  server->stop();  // most of the stream is still queued: the stop writes it out
  EXPECT_EQ(recorder.texts, sent);
  EXPECT_LE(*std::max_element(recorder.batchSizes.begin(), recorder.batchSizes.end()), 50u);
  ASSERT_FALSE(recorder.writers.empty());
  // Every recorded writer equals the first one, so one thread wrote all batches.
  EXPECT_EQ(std::count(recorder.writers.begin(), recorder.writers.end(), recorder.writers.front()),
            static_cast<std::ptrdiff_t>(recorder.writers.size()));
  EXPECT_EQ(server->stats().dropped, 0);
}

// A second start on a running server returns true with a warning. A second server on the same port
// fails with the system's address-in-use text. After a stop, a restart accepts traffic again on
// the port read back afterwards.
TEST(SyslogServerCore, StartTwiceAndPortInUse) {
  Recorder recorder;
  test_support::CapturedLog log;
  auto server = startedServer(recorder);
  EXPECT_TRUE(server->start());
  EXPECT_TRUE(log.contains("WARN: Syslog server is already running"));
  auto second = newSyslogServer(server->boundPort(), "127.0.0.1", 8, 10);
  EXPECT_FALSE(second->start());
  EXPECT_FALSE(second->isRunning());
  EXPECT_TRUE(log.contains("ERROR: Failed to start syslog server: Address already in use"));
  server->stop();
  // A later start works like the first.
  EXPECT_TRUE(server->start());
  sendDatagram(server->boundPort(), "again");
  ASSERT_TRUE(waitFor([&] { return recorder.count() == 1; }));
  server->stop();
}
