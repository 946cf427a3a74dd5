/*
 * Checks how the SNMP poller's JSON config is read, defaulted, checked and saved, and how the
 * process-wide immediate-poll queue and the device slicer behave. Each fixture test points
 * PROGRAMDATA at a fresh temporary directory and writes the config text to snmp_config.json there.
 * It then loads the file with loadSnmpConfigFrom and builds a poller from the parsed JSON with
 * newSnmpPollerFrom, passing a null store. Poller fields are read while holding the poller's own
 * lock. The PollQueue tests use global state, so they empty the queue before relying on it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <fstream>

#include "core/secret_cipher.hpp"
#include "snmp/monitoring/poller_config.hpp"
#include "test_support.hpp"
#include "util/file_io.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;
using Json = nlohmann::ordered_json;

class PollerConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("PROGRAMDATA", dir.path.string());
    // The cipher's cached machine key is cleared before and after each test, so a key cached under
    // another PROGRAMDATA value is not reused.
    core::resetMachineKeyCache();
  }
  void TearDown() override { core::resetMachineKeyCache(); }
  std::filesystem::path write(const std::string& text) {
    const auto p = dir.path / "snmp_config.json";
    std::ofstream(p) << text;
    return p;
  }
  // requested is the start-up interval in milliseconds; 60000 is the value for which the file's
  // poll_interval is taken.
  SnmpPollerPtr pollerFrom(const std::string& text, std::int64_t requested = 60000) {
    return newSnmpPollerFrom(nullptr, requested, loadSnmpConfigFrom(write(text)));
  }
  test_support::TempDir dir;
  test_support::EnvGuard env;
};

void expectDefaults(const SnmpPoller& p) {
  const util::LockGuard hold(p.lock);
  EXPECT_EQ(p.globalVersion, "none");
  EXPECT_EQ(p.globalCommunity, "public");
  EXPECT_EQ(p.pollIntervalMs, 60000);
  EXPECT_EQ(p.globalV3, (SnmpV3Credentials{"", apSha, "", ppAes, "", slAuthPriv}));
  EXPECT_EQ(p.state, psStopped);
  EXPECT_EQ(p.cycleCount, 0);
}

TEST_F(PollerConfig, MissingUnreadableOrNonObjectFilesGiveTheDefaults) {
  const Json missing = loadSnmpConfigFrom(dir.path / "absent.json");
  EXPECT_EQ(missing, defaultSnmpConfig());
  // The default object has 14 keys and, being ordered JSON, starts with version.
  EXPECT_EQ(missing.size(), 14u);
  EXPECT_EQ(missing.begin().key(), "version");
  expectDefaults(*newSnmpPollerFrom(nullptr, 60000, missing));
  expectDefaults(*pollerFrom("not json {"));
  // A file that parses to something other than an object still yields every default, although
  // loadSnmpConfigFrom returns it as parsed.
  expectDefaults(*pollerFrom("[1, 2, 3]"));
  EXPECT_TRUE(loadSnmpConfigFrom(write("[1, 2, 3]")).is_array());  // returned as parsed
}

// poll_interval is in seconds, so 600 gives 600000, while 45, 0, -5, a string or a fraction all
// end at 60000. A requested value other than 60000 wins over the file: 90000 stays 90000, and 1000
// is raised to 60000.
TEST_F(PollerConfig, IntervalNeverFallsBelowAMinuteAndTheFileDecidesForTheStartUpValue) {
  struct Case {
    std::string file;
    std::int64_t requested, expected;
  } cases[] = {
      {R"({"poll_interval": 45})", 60000, 60000},   {R"({"poll_interval": 600})", 60000, 600000},
      {R"({"poll_interval": 0})", 60000, 60000},    {R"({"poll_interval": -5})", 60000, 60000},
      {R"({"poll_interval": "120"})", 60000, 60000}, {R"({"poll_interval": 120.5})", 60000, 60000},
      {R"({"poll_interval": 600})", 90000, 90000},  {R"({"poll_interval": 600})", 1000, 60000},
  };
  for (const Case& c : cases) {
    const SnmpPollerPtr poller = pollerFrom(c.file, c.requested);
    const util::LockGuard hold(poller->lock);
    EXPECT_EQ(poller->pollIntervalMs, c.expected) << c.file;
  }
  // The int64 maximum as seconds overflows when turned into milliseconds, and the uint64 maximum
  // does not fit an int64 at all; both throw std::overflow_error.
  EXPECT_THROW(pollerFrom(R"({"poll_interval": 9223372036854775807})"), std::overflow_error);
  EXPECT_THROW(pollerFrom(R"({"poll_interval": 18446744073709551615})"), std::overflow_error);
}

// Any name the lenient parsers do not know, including an empty one or one with a trailing space,
// falls back to SHA, AES or authPriv.
TEST_F(PollerConfig, ProtocolAndLevelNames) {
  EXPECT_EQ(parseAuthProtocol("SHA-256"), apSha256);
  EXPECT_EQ(parseAuthProtocol("MD5"), apMd5);
  EXPECT_EQ(parseAuthProtocol("md5 "), apSha);  // not trimmed
  EXPECT_EQ(parseAuthProtocol("sha-1"), apSha);
  EXPECT_EQ(parseAuthProtocol("sha512"), apSha512);
  EXPECT_EQ(parseAuthProtocol(""), apSha);
  EXPECT_EQ(parsePrivProtocol("DES"), ppDes);
  EXPECT_EQ(parsePrivProtocol("aes-128"), ppAes);
  EXPECT_EQ(parsePrivProtocol("AES-256"), ppAes256);
  EXPECT_EQ(parsePrivProtocol("3des"), ppAes);
  EXPECT_EQ(parseSecurityLevel("noAuthNoPriv"), slNoAuthNoPriv);
  EXPECT_EQ(parseSecurityLevel("authNoPriv"), slAuthNoPriv);
  EXPECT_EQ(parseSecurityLevel("authpirv"), slAuthPriv);
  // The strict readings know the same names and take an unknown one for none.
  EXPECT_EQ(authProtocolOrNone("SHA-256"), apSha256);
  EXPECT_EQ(authProtocolOrNone("sha1"), apSha);
  EXPECT_EQ(authProtocolOrNone("md5 "), apNone);
  EXPECT_EQ(authProtocolOrNone(""), apNone);
  EXPECT_EQ(privProtocolOrNone("AES128"), ppAes);
  EXPECT_EQ(privProtocolOrNone("des"), ppDes);
  EXPECT_EQ(privProtocolOrNone("3des"), ppNone);
}

// Each key falls back on its own: a number for the community gives public, an empty priv protocol
// gives AES, and the version given as the number 3 leaves none.
TEST_F(PollerConfig, SettingsComeFromTheFileWithPerKeyFallbacks) {
  const auto p = pollerFrom(R"({"version": "v3", "v2c_community_read": 7, "v3_username": "ops",
      "v3_auth_protocol": "SHA-384", "v3_auth_password": "a-pass", "v3_priv_protocol": "",
      "v3_priv_password": "p-pass", "v3_security_level": "authNoPriv"})");
  const PollSettings s = p->settings();
  EXPECT_EQ(s.globalVersion, "v3");
  EXPECT_EQ(s.globalCommunity, "public");
  EXPECT_EQ(s.globalV3, (SnmpV3Credentials{"ops", apSha384, "a-pass", ppAes, "p-pass", slAuthNoPriv}));
  EXPECT_EQ(pollerFrom(R"({"version": 3})")->settings().globalVersion, "none");
}

// The community and both v3 passwords are stored as ENC:-prefixed strings, so no plain secret
// appears in the file, which gets mode 0600; loading decrypts them.
TEST_F(PollerConfig, SecretsAreWrittenEncryptedOwnerOnlyAndReadBackDecrypted) {
  Json config = defaultSnmpConfig();
  config["version"] = "v2c";
  config["v2c_community_read"] = "s3cret-ro";
  config["v3_auth_password"] = "auth-phrase";
  config["v3_priv_password"] = "priv-phrase";
  const auto path = dir.path / "snmp_config.json";
  ASSERT_TRUE(saveSnmpConfig(path, config));
  const std::string text = util::readFile(path).value();
  for (const char* secret : {"s3cret-ro", "auth-phrase", "priv-phrase"}) EXPECT_EQ(text.find(secret), std::string::npos);
  EXPECT_NE(text.find("\"ENC:"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const PollSettings s = newSnmpPollerFrom(nullptr, 60000, loadSnmpConfigFrom(path))->settings();
  EXPECT_EQ(s.globalCommunity, "s3cret-ro");
  EXPECT_EQ(s.globalV3.authPassword, "auth-phrase");
  EXPECT_EQ(s.globalV3.privPassword, "priv-phrase");
  // A file written before encryption still reads.
  EXPECT_EQ(pollerFrom(R"({"v2c_community_read": "plain-ro"})")->settings().globalCommunity, "plain-ro");
}

TEST(PollQueue, ImmediateRequestsComeOutInOrder) {
  while (popImmediatePollRequest() != -1) {
  }
  EXPECT_FALSE(hasImmediatePollRequests());
  // Duplicates are kept and 0 is a valid id; requests come out first in, first out, and an empty
  // queue gives -1.
  for (std::int64_t id : {7, 0, 7}) requestImmediatePoll(id);
  EXPECT_TRUE(hasImmediatePollRequests());
  EXPECT_EQ(popImmediatePollRequest(), 7);
  EXPECT_EQ(popImmediatePollRequest(), 0);
  EXPECT_EQ(popImmediatePollRequest(), 7);
  EXPECT_EQ(popImmediatePollRequest(), -1);
}

// sliceDevices(rows, start, count) gives at most count rows from start: from 10 of 12 rows only 2
// remain, and a start past the end gives none.
TEST(PollQueue, SlicesCutTheDeviceListIntoBatches) {
  std::vector<util::Json> rows;
  for (int i = 0; i < 12; ++i) rows.push_back(Json{{"id", i}});
  const auto tail = sliceDevices(rows, 10, 5);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0]["id"], 10);
  EXPECT_EQ(tail[1]["id"], 11);
  EXPECT_TRUE(sliceDevices(rows, 15, 5).empty());
  EXPECT_EQ(sliceDevices(rows, 0, 5).size(), 5u);
}

}  // namespace
