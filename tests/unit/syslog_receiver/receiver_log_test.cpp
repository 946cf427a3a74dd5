// The receiver's console lines: datagram text quoted in them cannot forge lines or send
// terminal codes, and a flood of drops writes about one line a second.
#include <gtest/gtest.h>

#include <thread>

#include "syslog_receiver/receiver_log.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;

namespace {

TEST(ReceiverLog, ControlCharactersOfAMessageAreWrittenEscaped) {
  test_support::CapturedLog console;
  SLOG_ERROR("Handling message from {}: {}", "10.0.0.1",
             std::string("ok\n[12:00:00] - ERROR: forged\r\x1b[2J\0tail\t\x7f", 41));
  ASSERT_EQ(console.lines().size(), 1u);
  const std::string line = console.lines()[0];
  EXPECT_NE(line.find("ERROR: Handling message from 10.0.0.1: ok\\n[12:00:00] - ERROR: forged\\r\\x1b[2J\\x00tail\\t\\x7f"),
            std::string::npos)
      << line;
  EXPECT_EQ(escapeControlCharacters("plain ü text"), "plain ü text");
}

TEST(ReceiverLog, DropsAreSummarisedOnceASecond) {
  {
    test_support::CapturedLog earlier;  // whatever an earlier test left is written and gone
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    flushDropWarnings();
  }
  test_support::CapturedLog console;
  for (int i = 0; i < 500; ++i) warnDroppedMessage("10.0.0." + std::to_string(i % 7));
  auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN: Message queue full, dropping message from 10.0.0.0"), std::string::npos);
  flushDropWarnings();  // the second is not over: nothing yet
  EXPECT_EQ(console.lines().size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  warnDroppedMessage("10.0.0.9");
  lines = console.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("WARN: Message queue full: 499 more message(s) dropped in the last second"),
            std::string::npos);
  EXPECT_NE(lines[2].find("dropping message from 10.0.0.9"), std::string::npos);
  warnDroppedMessage("10.0.0.9");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  flushDropWarnings();
  lines = console.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[3].find("1 more message(s) dropped"), std::string::npos);
}

}  // namespace
