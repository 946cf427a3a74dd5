// The pure parts of a backup: reading the script's reply, naming the files, reading the
// device ids out of a session id, and logging command lines without their secrets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "jobs/backup_engine.hpp"
#include "jobs/bridge_runner.hpp"
#include "jobs/device_backup.hpp"
#include "test_support.hpp"

namespace {

TEST(ParseBackupReply, ReadsFromTheFirstBrace) {
  struct Case {
    const char* output;
    bool success;
    const char* config;
    const char* errorStart;
  };
  // The reply is parsed from the first brace onward, so warnings printed before it are skipped. A
  // stray brace earlier in the output makes the parse fail, even though valid JSON follows.
  const Case cases[] = {
      {"{\"success\": true, \"config\": \"hostname R1\\n\", \"lines\": 1}\n", true, "hostname R1\n", ""},
      {"CryptographyDeprecationWarning: old\n{\"success\": true, \"config\": \"c\", \"lines\": 1}\n", true, "c", ""},
      {"{\"success\": false, \"error\": \"Authentication failed.\"}\n", false, "", "Authentication failed."},
      {"warning {x\n{\"success\": true, \"config\": \"c\", \"lines\": 1}\n", false, "", "Failed to parse Python response: "},
      {"Traceback (most recent call last):\n", false, "", "Failed to parse Python response: "},
      // Success without a configuration: successful and empty, the caller finds it too small.
      {"{\"success\": true}\n", true, "", "Failed to execute Python script: key not found: config"},
      {"{\"error\": \"x\"}\n", false, "", "Failed to execute Python script: key not found: success"},
  };
  test_support::ConsoleCapture quiet;
  for (const auto& c : cases) {
    const auto r = jobs::parseBackupReply(c.output);
    EXPECT_EQ(r.success, c.success) << c.output;
    EXPECT_EQ(r.config, c.config) << c.output;
    // rfind at position 0 checks that the error starts with errorStart. An empty errorStart
    // matches any error, so the success cases check only the flag and the config.
    EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << c.output << " gave " << r.error;
  }
  const auto broken = jobs::parseBackupReply("oops\n");
  // On a parse failure the raw output is appended after the message, so the error shows what the
  // script printed.
  EXPECT_NE(broken.error.find("\nOutput: oops\n"), std::string::npos);
}

TEST(BackupFileBase, ReplacesBlanksAndSlashesAndDropsQuotes) {
  test_support::EnvGuard env;
  // The time stamp is made reproducible by setting TZ to UTC and calling tzset before the time is
  // formatted.
  env.set("TZ", "UTC");
  tzset();
  const auto t = *util::parseUtc("2025-01-01 09:30:00");
  // A blank and a slash each become an underscore. An underscore and the stamp in YYYYMMDD_HHMMSS
  // form follow the name.
  EXPECT_EQ(jobs::backupFileBase("core/sw 1", t), "core_sw_1_20250101_093000");
  // Quotes are dropped, while the backslash, the blank and the tab each become an underscore.
  EXPECT_EQ(jobs::backupFileBase("O'Brien \"x\"\\y\tz", t), "OBrien_x_y_z_20250101_093000");
  // A NUL or another control character never reaches the file system.
  EXPECT_EQ(jobs::backupFileBase(std::string("sw\0x\x1b[2J\x7f", 9), t), "sw_x_[2J__20250101_093000");
  // Characters that Windows forbids in file names become underscores, while # ( ) . and non-ASCII
  // letters are kept.
  EXPECT_EQ(jobs::backupFileBase("a:b*c?d<e>f|g#h(1).ü", t), "a_b_c_d_e_f_g#h(1).ü_20250101_093000");
  const std::string longName = std::string(179, 'x') + "ü";  // cut before the 2-byte letter
  // 179 x followed by a two-byte letter is 181 bytes. The letter does not fit within the length
  // limit, so it is dropped whole rather than split, leaving 179 bytes.
  EXPECT_EQ(jobs::backupFileBase(longName, t), std::string(179, 'x') + "_20250101_093000");
}

TEST(ReserveConfigFileName, GivesUpWithAnErrorWhenEveryNameIsTaken) {
  test_support::TempDir dir;
  const std::string folder = dir.path.string();
  const std::string base = "sw1_20250101_093000";
  std::ofstream(dir.path / (base + "_running-config.txt"));
  // Names run from the plain one through -2 up to -kMaxFileNameTries. With every one present, the
  // reservation throws.
  for (int n = 2; n <= jobs::kMaxFileNameTries; ++n) std::ofstream(dir.path / (base + "-" + std::to_string(n) + "_running-config.txt"));
  EXPECT_THROW(jobs::reserveConfigFileName(folder, base, "_running-config.txt"), std::runtime_error);
  // Freeing -777 makes it the only available name, so that is what is returned. This relies on
  // kMaxFileNameTries being at least 777.
  std::filesystem::remove(dir.path / (base + "-777_running-config.txt"));
  EXPECT_EQ(jobs::reserveConfigFileName(folder, base, "_running-config.txt"), base + "-777_running-config.txt");
}

TEST(ReserveConfigFileName, BackupsInTheSameSecondNeverShareAFile) {
  test_support::TempDir dir;
  const std::string folder = (dir.path / "sw1").string();  // made on first use
  std::vector<std::string> names;
  // Each call creates its file, so the next call in the same second finds the name taken and moves
  // on to -2, then -3. The missing folder is created by the first call.
  for (int i = 0; i < 3; ++i) names.push_back(jobs::reserveConfigFileName(folder, "sw1_20250101_093000", "_running-config.txt"));
  EXPECT_EQ(names, (std::vector<std::string>{"sw1_20250101_093000_running-config.txt",
                                             "sw1_20250101_093000-2_running-config.txt",
                                             "sw1_20250101_093000-3_running-config.txt"}));
}

TEST(BridgeRunner, PasswordsLeaveTheArgumentsForStandardInput) {
  // The value after --password or --enable-password moves to a JSON line for standard input, even
  // when the value looks like a flag. Both the flag and its value leave the argument list.
  const auto split = jobs::separateSecrets({"--host", "10.0.0.1", "--password", "p\"w", "--device-type", "cisco_ios",
                                            "--enable-password", "--password", "--timeout", "60"});
  EXPECT_EQ(split.arguments, (std::vector<std::string>{"--host", "10.0.0.1", "--device-type", "cisco_ios",
                                                       "--timeout", "60"}));
  EXPECT_EQ(split.standardInput, "{\"password\":\"p\\\"w\",\"enable_password\":\"--password\"}\n");
  // With no secrets, the input is still one empty JSON object followed by its newline.
  EXPECT_EQ(jobs::separateSecrets({"--host", "h"}).standardInput, "{}\n");
}

TEST(DeviceIdsFromSession, SkipsEmptyAndBadParts) {
  test_support::ConsoleCapture console;
  bool marker = false;
  // The ids after _ids_ are split on underscores. The empty part between two underscores is
  // skipped silently, and x is logged and skipped, which gives 12, 7, 30.
  EXPECT_EQ(jobs::deviceIdsFromSession("orv_ssh_1718000000_ids_12__7_x_30", marker),
            (std::vector<std::int64_t>{12, 7, 30}));
  EXPECT_TRUE(marker);
  EXPECT_TRUE(console.has("[ORV_BACKUP] WARNING: Failed to parse device ID: 'x'"));
  // Zero and negative numbers are kept as parsed.
  EXPECT_EQ(jobs::deviceIdsFromSession("orv_ssh_1_ids_0_-4", marker), (std::vector<std::int64_t>{0, -4}));
  // Without _ids_ the list is empty and the marker is set back to false.
  EXPECT_TRUE(jobs::deviceIdsFromSession("orv_ssh_1718000000", marker).empty());
  EXPECT_FALSE(marker);
  EXPECT_EQ(jobs::idListText({3, 7, 12}), "@[3, 7, 12]");
}

TEST(BridgeRunner, LogsCommandLinesWithoutSecretsAndFindsTheReply) {
  // Arguments starting with -- stay bare and all the others are double-quoted. Values after the
  // two password flags become asterisks.
  EXPECT_EQ(jobs::describeArguments({"/usr/bin/python3", "s.py", "--host", "10.0.0.1", "--password", "p\"w",
                                     "--enable-password", "e", "--timeout", "60"}),
            "\"/usr/bin/python3\" \"s.py\" --host \"10.0.0.1\" --password \"********\" --enable-password "
            "\"********\" --timeout \"60\"");
  std::size_t at = 0;
  EXPECT_EQ(jobs::textFromFirstBrace("warn\n{\"a\":1}", at), "{\"a\":1}");
  // at holds the brace's index, 5 after "warn\n". Without a brace, the whole text comes back and
  // at is npos.
  EXPECT_EQ(at, 5u);
  EXPECT_EQ(jobs::textFromFirstBrace("{\"a\":1}", at), "{\"a\":1}");
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(jobs::textFromFirstBrace("no reply", at), "no reply");
  EXPECT_EQ(at, std::string::npos);
}

TEST(BridgeRunner, StopsAScriptPastItsTimeLimit) {
  const auto ok = jobs::runWithTimeLimit({"/bin/sh", "-c", "echo done"}, std::chrono::seconds(30));
  EXPECT_TRUE(ok.started && !ok.timedOut && ok.failure.empty());
  EXPECT_EQ(ok.output, "done\n");
  // The child and what it started are stopped together when the limit passes.
  const auto start = std::chrono::steady_clock::now();
  // The shell backgrounds a 30-second sleep and waits for it. Returning within ten seconds shows
  // the sleep was stopped too, and output printed before the stop is kept.
  const auto slow = jobs::runWithTimeLimit({"/bin/sh", "-c", "echo begun; sleep 30 & wait"}, std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.output, "begun\n");
  // The limit appears in seconds with its fraction, so 300 ms reads as 0.3.
  EXPECT_EQ(slow.failure, "the script did not finish within 0.3 seconds and was stopped");
  // A missing interpreter gives started false and a failure text rather than an exception.
  const auto missing = jobs::runBridgeScript("/nonexistent/python3", "x.py", {}, 0);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.failure.empty());
}

}  // namespace
