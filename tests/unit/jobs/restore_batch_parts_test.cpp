// The pure parts of restores, live fetches and batch runs: the smart restore's sections,
// and reading the scripts' replies.
#include <gtest/gtest.h>

#include "jobs/batch_engine.hpp"
#include "jobs/bridge_runner.hpp"
#include "jobs/job_device.hpp"
#include "jobs/live_config.hpp"
#include "jobs/restore_engine.hpp"
#include "jobs/restore_sections.hpp"
#include "test_support.hpp"
#include "util/strings.hpp"

namespace {

// Lines before any opener go to "Global Configuration", and a "!" line closes the section without
// being kept. An "interface" line opens a section named by the whole line and is also its first
// line.
TEST(RestoreSections, CutsAtOpenersAndBangs) {
  const auto sections = jobs::parseRestoreSections("hostname sw1\n!\ninterface Gi1\n description uplink");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "Global Configuration");
  EXPECT_EQ(sections[0].lines, std::vector<std::string>{"hostname sw1"});
  EXPECT_EQ(sections[1].name, "interface Gi1");
  EXPECT_EQ(sections[1].lines, (std::vector<std::string>{"interface Gi1", " description uplink"}));
}

// Leading blank and whitespace-only lines are dropped. "ip domain-name x" opens a section of its
// own that takes the following lines up to "!". "end" after a closed section starts a second
// "Global Configuration" section.
TEST(RestoreSections, KeepsIndentationCarriageReturnsAndRunsOfGlobalLines) {
  const auto sections = jobs::parseRestoreSections(
      "\n  \nversion 15.2\r\nhostname R1\nip domain-name x\nlogging host 1.2.3.4\nInterface Gi9\n!\n\n"
      "router ospf 1\n network 10.0.0.0 0.0.0.255 area 0\n\nvlan 20\n name office\n!\nend\n");
  std::vector<std::string> names;
  for (const auto& s : sections) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Global Configuration", "ip domain-name x", "router ospf 1", "vlan 20",
                                             "Global Configuration"}));
  // The "\r" of a CRLF line stays in the stored line.
  EXPECT_EQ(sections[0].lines, (std::vector<std::string>{"version 15.2\r", "hostname R1"}));
  // "Interface" with a capital is no opener; an empty line inside a section stays.
  EXPECT_EQ(sections[1].lines, (std::vector<std::string>{"ip domain-name x", "logging host 1.2.3.4", "Interface Gi9"}));
  // The blank line before "vlan 20" stays inside the router section, because only a new opener
  // ends it.
  EXPECT_EQ(sections[2].lines, (std::vector<std::string>{"router ospf 1", " network 10.0.0.0 0.0.0.255 area 0", ""}));

  std::size_t included = 0;
  // Sections come out in input order, not in the order of the names asked for. "Global
  // Configuration" selects both global sections, so three sections are included. Each section's
  // lines end in "\n", followed by "!\n". The input's final newline leaves an empty last line,
  // hence "end\n\n!\n".
  EXPECT_EQ(jobs::filterRestoreSections(sections, {"vlan 20", "Global Configuration"}, included),
            "version 15.2\r\nhostname R1\n!\nvlan 20\n name office\n!\nend\n\n!\n");
  EXPECT_EQ(included, 3u);
  // No section matches, so the result is empty and included is reset to 0 rather than added to.
  EXPECT_EQ(jobs::filterRestoreSections(sections, {"interface Gi1"}, included), "");
  EXPECT_EQ(included, 0u);
}

// The save header lines ("Building configuration...", "Current configuration : N bytes" and the "!
// Last configuration change" and "! NVRAM" comments) are dropped. The same words inside a
// section's line are kept.
TEST(RestoreSections, SaveHeaderLinesBelongToNoSection) {
  const auto sections = jobs::parseRestoreSections(
      "Building configuration...\n\nCurrent configuration : 323 bytes\n!\n"
      "! Last configuration change at 10:01:02 UTC Mon Dec 14 2026 by admin\n"
      "! NVRAM config last updated at 10:01:05 UTC Mon Dec 14 2026\n!\nversion 15.2\nhostname R1\n!\n"
      "interface Gi1\n description Current configuration : kept inside a section");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "Global Configuration");
  EXPECT_EQ(sections[0].lines, (std::vector<std::string>{"version 15.2", "hostname R1"}));
  EXPECT_EQ(sections[1].lines.size(), 2u);
  // Nothing but the header and "end": the global section holds only "end".
  const auto bare = jobs::parseRestoreSections("Building configuration...\nCurrent configuration : 12 bytes\n!\nend");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].lines, std::vector<std::string>{"end"});
}

// JSON after a non-JSON line is accepted. A reply missing success, message or, on failure, error
// is a parse failure whose error carries the raw output after "\nOutput: ".
TEST(RestoreReply, NeedsSuccessAndMessage) {
  // Captures what the parser prints, so it stays out of the test output.
  test_support::ConsoleCapture quiet;
  auto ok = jobs::parseRestoreReply("note\n{\"success\": true, \"message\": \"Applied 12 lines\"}\n");
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.message, "Applied 12 lines");
  auto refused = jobs::parseRestoreReply("{\"success\": false, \"message\": \"m\", \"error\": \"Line 3 refused\"}");
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, "Line 3 refused");
  for (const char* output : {"{\"success\": true}\n", "{\"success\": false, \"message\": \"m\"}", "nothing"}) {
    const auto r = jobs::parseRestoreReply(output);
    EXPECT_FALSE(r.success) << output;
    EXPECT_EQ(r.error.rfind("Failed to parse Python response: ", 0), 0u) << output;
    EXPECT_NE(r.error.find(std::string("\nOutput: ") + output), std::string::npos) << output;
  }
}

// Unlike the restore reply, the whole output must be JSON: a leading "Warning" line fails to
// parse. success true without a config is not a success, and a failure's error text passes
// through.
TEST(LiveConfigReply, WholeOutputAndAConfigurationAreNeeded) {
  test_support::ConsoleCapture quiet;
  const auto ok = jobs::parseLiveConfigReply("{\"success\": true, \"config\": \"hostname R1\\n\", \"lines\": 1}\n");
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.config, "hostname R1\n");
  const auto warned = jobs::parseLiveConfigReply("Warning\n{\"success\": true, \"config\": \"x\", \"lines\": 1}\n");
  EXPECT_FALSE(warned.success);
  EXPECT_EQ(warned.error.rfind("Failed to parse response: ", 0), 0u);
  const auto empty = jobs::parseLiveConfigReply("{\"success\": true}");
  EXPECT_FALSE(empty.success);
  EXPECT_TRUE(empty.config.empty());
  const auto failed = jobs::parseLiveConfigReply("{\"success\": false, \"error\": \"Authentication failed.\"}");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Authentication failed.");
}

// The JSON is found after a log line and between stray whitespace. The output is prefixed by a
// heading: a newline, a rule of 71 '=', "Device: name (address)", the rule again, then a blank
// line.
TEST(BatchReply, KeepsTheOutputUnderADeviceHeading) {
  test_support::ConsoleCapture quiet;
  const auto ok = jobs::parseBatchReply("  log line\n{\"success\": true, \"output\": \"R1#show clock\\n10:00\\n\"}\n ",
                                        "R1", "10.0.0.1");
  EXPECT_TRUE(ok.success);
  const std::string rule(71, '=');
  EXPECT_EQ(ok.output, "\n" + rule + "\nDevice: R1 (10.0.0.1)\n" + rule + "\n\nR1#show clock\n10:00\n");
  // An output that is not a text is kept as empty.
  EXPECT_EQ(jobs::parseBatchReply("{\"success\": true, \"output\": 5}", "R1", "a").output,
            "\n" + rule + "\nDevice: R1 (a)\n" + rule + "\n\n");

  struct Case {
    const char* output;
    const char* error;
  };
  // A failure without a text error falls back to "Command execution failed". Output with no JSON
  // gets the "No JSON found" error.
  const Case cases[] = {
      {"{\"success\": false}", "Command execution failed"},
      {"{\"success\": false, \"error\": 7}", "Command execution failed"},
      {"{\"success\": false, \"error\": \"Authentication failed.\"}", "Authentication failed."},
      {"no reply at all", "Failed to parse result: No JSON found in output"},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::parseBatchReply(c.output, "R1", "a").error, c.error) << c.output;
  // A reply with no success key is a parse failure too.
  EXPECT_EQ(jobs::parseBatchReply("{\"output\": \"x\"}", "R1", "a").error.rfind("Failed to parse result: ", 0), 0u);
}

// The message counts the refused commands in the singular or plural and quotes each one, adding
// its error in brackets when present. At most five are named: seven refusals list '1' to '5' and
// "and 2 more".
TEST(BatchReply, MessageNamesTheCommandsTheDeviceRefused) {
  test_support::ConsoleCapture quiet;
  struct Case {
    const char* refused;
    const char* message;
  };
  const Case cases[] = {
      {"[]", "Commands executed successfully"},
      {"[{\"command\": \"show bogus\", \"error\": \"% Invalid input detected at '^' marker.\"}]",
       "Commands executed, but the device refused 1 command: 'show bogus' (% Invalid input detected at '^' marker.)"},
      {"[{\"command\": \"a\", \"error\": \"syntax error\"}, {\"command\": \"b\", \"error\": \"% Unknown command\"}]",
       "Commands executed, but the device refused 2 commands: 'a' (syntax error), 'b' (% Unknown command)"},
      {"[{\"command\": \"1\"}, {\"command\": \"2\"}, {\"command\": \"3\"}, {\"command\": \"4\"}, {\"command\": "
       "\"5\"}, {\"command\": \"6\"}, {\"command\": \"7\"}]",
       "Commands executed, but the device refused 7 commands: '1', '2', '3', '4', '5' and 2 more"},
  };
  for (const auto& c : cases) {
    const auto outcome = jobs::parseBatchReply(
        std::string("{\"success\": true, \"output\": \"R1#x\\n\", \"refused\": ") + c.refused + "}", "R1", "a");
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.message, c.message) << c.refused;
  }
  // An older script without the list
  EXPECT_EQ(jobs::parseBatchReply("{\"success\": true, \"output\": \"x\"}", "R1", "a").message,
            "Commands executed successfully");
}

// Arguments come in a fixed order with the timeout at 60. A password containing a quote is passed
// unchanged as one argument, and the enable password is appended last only when set.
TEST(BatchArguments, CommandsTravelAsBase64OfTheirLines) {
  jobs::BatchRequest r;
  r.address = "10.0.0.1";
  r.port = 22;
  r.username = "admin";
  r.password = "p\"w";
  r.deviceType = "Cisco IOS";
  // The whitespace-only command is dropped and " show clock " is trimmed before the lines are
  // joined with "\n" and encoded.
  r.commands = {"show version", "   ", " show clock "};
  const auto args = jobs::batchArguments(r);
  const std::vector<std::string> expected{"--host",        "10.0.0.1",  "--port",     "22",
                                          "--username",    "admin",     "--password", "p\"w",
                                          "--device-type", "Cisco IOS", "--commands", util::encodeBase64("show version\nshow clock"),
                                          "--timeout",     "60"};
  EXPECT_EQ(args, expected);
  // Pins encodeBase64 to a fixed literal, so a change in the encoder fails here and not only in
  // the comparison above.
  EXPECT_EQ(util::encodeBase64("show version\nshow clock"), "c2hvdyB2ZXJzaW9uCnNob3cgY2xvY2s=");
  r.enablePassword = "en";
  EXPECT_EQ(jobs::batchArguments(r).back(), "en");
}

// Two ids made back to back must differ. Batch ids end in "_" followed by the number passed.
TEST(SessionIds, NeverRepeatWithinTheSameSecond) {
  const auto a = jobs::newRestoreSessionId();
  const auto b = jobs::newRestoreSessionId();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("restore_", 0), 0u);
  const auto c = jobs::newBatchSessionId(7);
  const auto d = jobs::newBatchSessionId(7);
  EXPECT_NE(c, d);
  EXPECT_EQ(c.rfind("batch_", 0), 0u);
  EXPECT_EQ(c.substr(c.size() - 2), "_7");
}

}  // namespace

// Five fixed pairs come first, then the caller's extra arguments, then the timeout and protocol,
// and the enable password last when set. That gives 16 arguments without it and 18 with it.
TEST(BridgeArguments, DeviceSessionsShareOneArgumentOrder) {
  jobs::JobDevice d;
  d.address = "10.0.0.5";
  d.port = 2222;
  d.username = "ops";
  d.password = "pa ss\"word";
  d.netmikoType = "cisco_ios";
  d.protocol = "telnet";
  const std::vector<std::string> withoutEnable = {"--host",        "10.0.0.5",   "--port",        "2222",
                                                  "--username",    "ops",        "--password",    "pa ss\"word",
                                                  "--device-type", "cisco_ios",  "--backup-type", "startup",
                                                  "--timeout",     "60",         "--protocol",    "telnet"};
  EXPECT_EQ(jobs::deviceSessionArguments(d, {"--backup-type", "startup"}, 60), withoutEnable);
  d.enablePassword = "en";
  auto withEnable = jobs::deviceSessionArguments(d, {"--config-file", "/tmp/x.cfg"}, 300);
  ASSERT_EQ(withEnable.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(withEnable.begin() + 10, withEnable.end()),
            (std::vector<std::string>{"--config-file", "/tmp/x.cfg", "--timeout", "300", "--protocol", "telnet",
                                      "--enable-password", "en"}));
  // Every value is quoted, and both password values are masked as eight asterisks.
  EXPECT_EQ(jobs::describeArguments(withEnable),
            "--host \"10.0.0.5\" --port \"2222\" --username \"ops\" --password \"********\" --device-type "
            "\"cisco_ios\" --config-file \"/tmp/x.cfg\" --timeout \"300\" --protocol \"telnet\" "
            "--enable-password \"********\"");
}

// A missing script is reported through scriptFound while its path still names the file.
// pythonFound is checked against the real filesystem, so the test holds whether or not the
// interpreter is present.
TEST(BridgeArguments, MissingInterpreterOrScriptIsReportedNotRun) {
  const auto found = jobs::locateBridgeScript("no_such_script.py", jobs::BridgePlace::ProgramFolder);
  EXPECT_FALSE(found.scriptFound);
  EXPECT_EQ(std::filesystem::path(found.script).filename(), "no_such_script.py");
  EXPECT_EQ(found.pythonFound, std::filesystem::is_regular_file(found.python));
}
