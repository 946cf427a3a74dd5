// The syslog analysis: its text and number rules as tables, and whole passes over a real
// switches.db with a fixed clock (patterns, anomalies, top errors, the failure document).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixture_db.hpp"
#include "syslog_analytics/analysis.hpp"
#include "syslog_analytics/analysis_sections.hpp"
#include "test_support.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

// Monday 2026-03-02 15:30:00 local time: the clock every pass below runs at.
util::TimePoint fixedNow() {
  return *util::localTimePoint({2026, 3, 2, 15, 30, 0});
}

struct AnalysisDb : syslog_analytics_test::FixtureDb {
  AnalysisDb() { db.exec(core::schema::kSwitches); }
  void message(const std::string& stamp, int level, const std::string& text, const std::optional<std::string>& device,
               const std::string& ip = "10.0.0.1", const std::optional<std::string>& interfaceInfo = std::nullopt) {
    static const char* names[] = {"EMERGENCY", "ALERT", "CRITICAL", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    db.execute("INSERT INTO syslog_messages (timestamp, device_ip, device_name, severity_level, severity_name, "
               "raw_message, parsed_message, interface_info) VALUES (?, ?, ?, ?, ?, 'raw', ?, ?)",
               {stamp, ip, device ? util::SqlValue(*device) : util::SqlValue(nullptr), std::int64_t{level},
                std::string(names[level]), text,
                interfaceInfo ? util::SqlValue(*interfaceInfo) : util::SqlValue(nullptr)});
  }
  util::Json run(std::int64_t hours) {
    test_support::ConsoleCapture quiet;
    return computeSyslogAnalysis(db, hours, fixedNow());
  }
};

TEST(AnalysisRules, InterfaceNames) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"Gi1/0/1"})", "Gi1/0/1"},
      {"Gi1/0/2", "Gi1/0/2"},
      {R"({"port":"Gi1/0/3"})", R"({"port":"Gi1/0/3"})"},
      {R"({"name":7})", ""},
      {R"(["Gi1/0/4"])", R"(["Gi1/0/4"])"},
      {"{broken", "{broken"},
  };
  for (const auto& [info, name] : cases) EXPECT_EQ(interfaceName(info), name) << info;
}

TEST(AnalysisRules, CutsKeepWholeCharacters) {
  EXPECT_EQ(cutText(std::string(60, 'm'), 60), std::string(60, 'm'));
  EXPECT_EQ(cutText(std::string(61, 'm'), 60), std::string(57, 'm') + "...");
  EXPECT_EQ(cutText(std::string(25, 'd'), 25), std::string(25, 'd'));
  EXPECT_EQ(cutText(std::string(26, 'd'), 25), std::string(22, 'd') + "...");
  EXPECT_EQ(cutText(std::string(21, 'd') + "é" + "xyz", 25), std::string(21, 'd') + "...");
}

TEST(AnalysisRules, DeviceLists) {
  // De-duplicated in first-seen order, trimmed, empty pieces dropped.
  EXPECT_EQ(deviceListText("a (1), a (1),  b (2) , , a (1)", 2), "a (1), b (2)");
  EXPECT_EQ(deviceListText("NULL", 0), "NULL");
  const std::string five = "switch-number-one (10.0.0.1), switch-number-two (10.0.0.2), switch-number-three (10.0.0.3), "
                           "switch-number-four (10.0.0.4), switch-number-five (10.0.0.5)";
  EXPECT_EQ(deviceListText(five, 5),
            "switch-number-one (10.0.0.1), switch-number-two (10.0.0.2), switch-number-three (10.0.0.3) +2 more");
  // Three names seen from more addresses: cut, but no suffix.
  const std::string three = "switch-number-one (10.0.0.1), switch-number-two (10.0.0.2), switch-number-three "
                            "(10.0.0.3), switch-number-one (10.0.0.9)";
  EXPECT_EQ(deviceListText(three, 3), "switch-number-one (10.0.0.1), switch-number-two (10.0.0.2), switch-number-three (10.0.0.3)");
  // A comma inside a name counts; fewer than three commas leaves a long text whole.
  EXPECT_EQ(deviceListText(std::string(60, 'x') + ",y (1), " + std::string(60, 'z') + " (2), q (3)", 4),
            std::string(60, 'x') + ",y (1), " + std::string(60, 'z') + " (2) +1 more");
  const std::string two = std::string(70, 'p') + " (1), " + std::string(70, 'r') + " (2)";
  EXPECT_EQ(deviceListText(two, 2), two);
}

TEST(AnalysisRules, PercentsAndSpikes) {
  EXPECT_EQ(cappedPercent(3 / 24.0), 12);
  EXPECT_EQ(cappedPercent(24 / 24.0), 100);
  EXPECT_EQ(cappedPercent(2 / 7.0), 28);
  EXPECT_EQ(cappedPercent(6 / 7.0), 85);
  EXPECT_EQ(cappedPercent(9 / 7.0), 100);
  EXPECT_EQ(cappedPercent(3 * 0.25), 75);
  const std::tuple<std::int64_t, std::int64_t, std::optional<std::int64_t>> spikes[] = {
      {21, 10, 110}, {23, 10, 129}, {25, 10, 150}, {201, 100, 100}, {20, 10, std::nullopt},
      {5000, 0, std::nullopt}, {0, 0, std::nullopt}, {INT64_MAX, INT64_MAX / 2 + 1, std::nullopt},
  };
  for (const auto& [last, previous, percent] : spikes) EXPECT_EQ(spikePercent(last, previous), percent) << last;
}

TEST(AnalysisRules, AnomalyTitles) {
  EXPECT_EQ(anomalyTitle("core-1", "10.0.0.1").title, "core-1");
  EXPECT_EQ(anomalyTitle("core-1", "10.0.0.1").deviceIp, "10.0.0.1");
  EXPECT_EQ(anomalyTitle("10.0.0.1", "10.0.0.1").title, "10.0.0.1");
  EXPECT_EQ(anomalyTitle("10.0.0.1", "10.0.0.1").deviceIp, "");
  EXPECT_EQ(anomalyTitle("", "10.0.0.1").deviceIp, "");
}

TEST(Analysis, RecurringPatternsFromTheStoredClock) {
  AnalysisDb f;
  // One error text at :05 in three hours of one day: hourly, confidence 12.
  for (const char* at : {"2026-03-02 09:05:09", "2026-03-02 10:05:00", "2026-03-02 11:05:59"})
    f.message(at, 3, "%SYS-3-CPUHOG: hog", "core-1");
  // The same time of day on two dates from one device: daily, 28.
  for (const char* at : {"2026-02-27 03:15:01", "2026-02-28 03:15:40"}) f.message(at, 2, "fan fail", "edge-7");
  // Two Mondays: weekly 50 (also a daily entry? no: the two times of day differ).
  for (const char* at : {"2026-02-23 08:00:00", "2026-03-02 12:30:00"}) f.message(at, 3, "psu error", "edge-8");
  // Five up/down messages of one interface in the 14 o'clock hour on two dates, severity 5.
  for (const char* at : {"2026-02-28 14:01:00", "2026-02-28 14:20:00", "2026-02-28 14:59:00", "2026-03-01 14:10:00",
                         "2026-03-01 14:11:00"})
    f.message(at, 5, "%LINK-5-UPDOWN: Interface Gi1/0/1, changed state to down", "edge-9", "10.0.0.9",
              R"({"name":"Gi1/0/1"})");
  // Only four for another interface: nothing.
  for (const char* at : {"2026-02-28 14:01:00", "2026-02-28 14:20:00", "2026-03-01 14:10:00", "2026-03-01 14:11:00"})
    f.message(at, 5, "Interface Gi1/0/2 changed state to up", "edge-9", "10.0.0.9", "Gi1/0/2");

  const util::Json doc = f.run(24 * 8);
  ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
  EXPECT_EQ(doc["patterns"].dump(),
            util::Json::parse(R"([
      {"frequency":"hourly","description":"Event occurs at :05 past each hour","details":"%SYS-3-CPUHOG: hog",
       "confidence":12,"nextOccurrence":"Next :00-:59"},
      {"frequency":"daily","description":"edge-7 event at 03:15 daily","details":"fan fail","confidence":28,
       "nextOccurrence":"Tomorrow at 03:15"},
      {"frequency":"daily","description":"edge-9 Gi1/0/1 flaps around 14:00",
       "details":"Interface instability pattern detected - averages 5 flaps","confidence":28,
       "nextOccurrence":"Today/Tomorrow at 14:00"},
      {"frequency":"weekly","description":"edge-8 event every Monday","details":"psu error","confidence":50,
       "nextOccurrence":"Next Monday"}])").dump());

  // Within two hours of the day the same three errors are no hourly pattern; the two at 10:05
  // on two dates are a daily one, named "NULL" for want of a device name.
  AnalysisDb g;
  for (const char* at : {"2026-03-02 09:05:09", "2026-03-01 10:05:00", "2026-03-02 10:05:59"})
    g.message(at, 3, "%SYS-3-CPUHOG: hog", std::nullopt);
  const util::Json daily = g.run(24 * 8)["patterns"];
  ASSERT_EQ(daily.size(), 1u) << daily.dump();
  EXPECT_EQ(daily[0]["description"], "NULL event at 10:05 daily");
}

TEST(Analysis, AnomaliesAndTopErrorsOnAFixedClock) {
  AnalysisDb f;
  f.db.execute("INSERT INTO switches (name, ip, username, password) VALUES ('core-1', '10.0.0.5', 'u', 'p')");
  // Critical: the three newest of four, newest first; the name from the inventory when the
  // message has none.
  f.message("2026-03-02 15:00:00", 0, "  it's down  ", std::nullopt, "10.0.0.5");
  f.message("2026-03-02 15:10:00", 1, "power lost", "", "10.0.0.6");
  f.message("2026-03-02 14:50:00", 1, "older", "edge-2", "10.0.0.7");
  f.message("2026-03-02 14:40:00", 1, "oldest", "edge-2", "10.0.0.7");
  // Silent: candidates sent within the day; the two oldest last messages beyond two hours.
  f.message("2026-03-02 12:00:00", 6, "hello", "quiet-a", "10.0.1.1");
  f.message("2026-03-02 11:00:00", 6, "hello", "quiet-b", "10.0.1.2");
  f.message("2026-02-20 11:00:00", 6, "hello", "quiet-b", "10.0.1.2");
  f.message("2026-03-02 14:45:00", 6, "hello", "busy", "10.0.1.5");
  f.message("2026-03-01 11:00:00", 6, "hello", "busy", "10.0.1.5");
  f.message("2026-03-02 13:00:00", 6, "hello", "quiet-c", "10.0.1.3");
  f.message("2026-03-01 10:00:00", 6, "hello", "gone", "10.0.1.4");  // 29.5 hours: no candidate

  const util::Json doc = f.run(3);
  ASSERT_TRUE(doc["success"].get<bool>()) << doc.dump();
  const util::Json& a = doc["anomalies"];
  ASSERT_EQ(a.size(), 7u) << a.dump();
  EXPECT_EQ(a[0].dump(), R"({"type":"CRITICAL","title":"10.0.0.6","deviceIp":"","deviation":"power lost","status":"Active","detectedAgo":"Recently"})");
  EXPECT_EQ(a[1]["title"], "core-1");
  EXPECT_EQ(a[1]["deviceIp"], "10.0.0.5");
  EXPECT_EQ(a[1]["deviation"], "its down");
  EXPECT_EQ(a[2]["deviation"], "older");
  // With 3 hours the day before the window holds none of these texts: all are new.
  EXPECT_EQ(a[3]["type"], "INFO");
  EXPECT_EQ(a[3]["status"], "New");
  EXPECT_EQ(a[3]["detectedAgo"], "Last 3h");
  EXPECT_EQ(a[4]["type"], "INFO");
  EXPECT_EQ(a[5].dump(), R"({"type":"WARNING","title":"quiet-b","deviceIp":"10.0.1.2","deviation":"No messages received since 2026-03-02 11:00:00","status":"Silent","detectedAgo":"2+ hours"})");
  EXPECT_EQ(a[6]["title"], "quiet-a");
  // New error patterns leave out texts seen between a day back and the window's start.
  f.message("2026-03-02 10:00:00", 3, "oldest", "edge-2", "10.0.0.7");
  const util::Json again = f.run(4);
  for (const auto& entry : again["anomalies"]) EXPECT_NE(entry["deviation"], "New error pattern: oldest");

  // Top errors: the 61-byte text cut, the senders listed once, the arrow.
  AnalysisDb g;
  const std::string longText(61, 'e');
  for (int i = 0; i < 5; ++i) g.message("2026-03-02 15:00:00", 3, longText, "sw'1");
  const util::Json top = g.run(1)["topErrors"];
  EXPECT_EQ(top.dump(), util::Json::parse(fmt::format(R"j([{{"message":"{}...","severity":"ERROR","count":5,
      "devices":1,"deviceList":"sw1 (10.0.0.1)","trend":"→"}}])j", std::string(57, 'e'))).dump());
}

TEST(Analysis, AFailingSectionLeavesOnlyTheError) {
  AnalysisDb f;
  f.db.exec("DROP TABLE switches");  // only the anomalies read it: every earlier section ran
  f.message("2026-03-02 15:00:00", 6, "fine", "sw");
  EXPECT_EQ(f.run(24).dump(), R"({"success":false,"error":"no such table: switches"})");
  EXPECT_EQ(f.run(-1).dump(),
            R"j({"success":false,"error":"Invalid hours: -1 (the analysis window must be from 0 to 1000000 hours)"})j");
}

}  // namespace
}  // namespace syslog_analytics
