#include <gtest/gtest.h>

#include "api/login_throttle.hpp"
#include "api/request_checks.hpp"

using namespace api;

TEST(RequestChecks, CrossSiteRefusal) {
  struct Case {
    const char* method;
    const char* origin;
    const char* referer;
    const char* host;
    bool refused;
  } cases[] = {
      {"POST", "", "", "127.0.0.1:8080", false},  // local programs send neither header
      {"POST", "http://127.0.0.1:8080", "", "127.0.0.1:8080", false},
      {"POST", "HTTP://LocalHost:8080", "", "localhost:8080", false},
      {"DELETE", "", "https://127.0.0.1:8080/users.html?x=1", "127.0.0.1:8080", false},
      {"PUT", "http://evil.example", "", "127.0.0.1:8080", true},
      {"POST", "http://127.0.0.1:8081", "", "127.0.0.1:8080", true},
      {"POST", "null", "", "127.0.0.1:8080", true},
      {"POST", "", "http://127.0.0.1:8080.evil.example/", "127.0.0.1:8080", true},
      {"POST", "", "http://127.0.0.1:8080@evil.example/", "127.0.0.1:8080", true},
      {"POST", "", "/relative", "127.0.0.1:8080", true},
      {"GET", "http://evil.example", "", "127.0.0.1:8080", false},
      {"POST", "http://127.0.0.1:8080", "", "", true},
  };
  for (const auto& c : cases) {
    const auto refusal = crossSiteRefusal(c.method, c.origin, c.referer, c.host);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.method << " " << c.origin << " " << c.referer;
    if (refusal) {
      EXPECT_EQ(refusal->status, 403);
    }
  }
}

TEST(RequestChecks, BodyTypeRefusal) {
  EXPECT_FALSE(bodyTypeRefusal("POST", "application/json", 10));
  EXPECT_FALSE(bodyTypeRefusal("POST", "Application/JSON; charset=utf-8", 10));
  EXPECT_FALSE(bodyTypeRefusal("POST", "application/merge-patch+json", 10));
  EXPECT_FALSE(bodyTypeRefusal("POST", "", 10));           // no declared type: read as before
  EXPECT_FALSE(bodyTypeRefusal("POST", "text/plain", 0));  // no body
  EXPECT_FALSE(bodyTypeRefusal("GET", "text/plain", 10));
  for (const char* type : {"text/plain", "text/plain; charset=utf-8", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=x", "text/json"})
    EXPECT_EQ(bodyTypeRefusal("PUT", type, 10).value_or(Refusal{}).status, 415) << type;
}

TEST(RequestChecks, ImportPathsAndConsoleQuotes) {
  EXPECT_TRUE(isImportPath("/api/config-files-backup/import"));
  EXPECT_FALSE(isImportPath("/api/users"));
  EXPECT_FALSE(isImportPath("/import"));
  EXPECT_FALSE(bodySizeRefusal(kRequestBodyBytes, kRequestBodyBytes));
  EXPECT_EQ(bodySizeRefusal(kRequestBodyBytes + 1, kRequestBodyBytes)->status, 413);
  EXPECT_EQ(consoleQuote("short"), "short");
  EXPECT_EQ(consoleQuote(std::string(1000, 'x'), 10), "xxxxxxxxxx... (1000 bytes)");
}

TEST(LoginThrottle, GrowingWaitPerAddressNeverPermanent) {
  LoginThrottle throttle;
  const auto t0 = LoginThrottle::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) throttle.recordFailure("10.0.0.1", t0);
  EXPECT_EQ(throttle.secondsToWait("10.0.0.1", t0), 0);
  throttle.recordFailure("10.0.0.1", t0);
  EXPECT_EQ(throttle.secondsToWait("10.0.0.1", t0), 1);
  throttle.recordFailure("10.0.0.1", t0);
  EXPECT_EQ(throttle.secondsToWait("10.0.0.1", t0), 2);
  EXPECT_EQ(throttle.secondsToWait("10.0.0.2", t0), 0);  // other addresses are not affected
  for (int i = 0; i < 50; ++i) throttle.recordFailure("10.0.0.1", t0);
  EXPECT_EQ(throttle.secondsToWait("10.0.0.1", t0), 60);  // capped
  EXPECT_EQ(throttle.secondsToWait("10.0.0.1", t0 + std::chrono::seconds(61)), 0);
  // Failures long ago are forgotten: the next one starts the count again.
  throttle.recordFailure("10.0.0.1", t0 + std::chrono::minutes(20));
  EXPECT_EQ(throttle.secondsToWait("10.0.0.1", t0 + std::chrono::minutes(20)), 0);
  throttle.recordSuccess("10.0.0.1");
  EXPECT_EQ(throttle.secondsToWait("10.0.0.1", t0), 0);
}
