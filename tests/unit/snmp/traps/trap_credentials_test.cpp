// The trap credential list from snmp_config.json and from the store's v3 devices.
#include <gtest/gtest.h>

#include "snmp/traps/trap_credentials.hpp"
#include "store_fixture.hpp"

using namespace snmp;
using namespace snmp::traps;

namespace {

// Clears the process-wide credential list around each test, because the list outlives any one
// store. Also adds helpers that write the config file and plant v3 devices.
class TrapCredentialsTest : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    clearV3TrapCredentials();
  }
  void TearDown() override {
    clearV3TrapCredentials();
    StoreTest::TearDown();
  }
  void loadConfig(const std::string& json) {
    test_support::writeFile(dir.path / "snmp_config.json", json);
    loadV3CredentialsFromConfigFile(dir.path / "snmp_config.json");
  }
  void addV3Device(const std::string& name, const std::string& user, const std::string& auth = "SHA256") {
    // Each device gets a distinct IP from the current row count. Its auth password is encrypted
    // with the machine key, so the loader must decrypt it to reach from- plus the device name.
    const auto id = addDevice(name, "10.1.0." + std::to_string(count("snmp_devices") + 1));
    exec("UPDATE snmp_devices SET snmp_version='v3', v3_user=?, v3_auth_protocol=?, v3_auth_password=?, "
         "v3_priv_protocol='AES256', v3_priv_password='p' WHERE id=?",
         {user, auth, core::encryptPassword("from-" + name), id});
  }
};

TEST_F(TrapCredentialsTest, ConfigFileGivesTheUserAndTheCommunity) {
  loadConfig(R"({"version":"v3","v3_username":"ops","v3_auth_password":"a1","v3_auth_protocol":"SHA256",
                 "v3_priv_protocol":"AES-256","v3_security_level":"AuthNoPriv","v2c_community_read":"rd"})");
  // User names match case-sensitively. The privacy protocol is taken from the config even though
  // the level is AuthNoPriv.
  const auto c = findV3TrapCredential("ops");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->authProtocol, apSha256);
  EXPECT_EQ(c->privProtocol, ppAes256);  // as the page writes it, the protocol it names
  EXPECT_EQ(c->securityLevel, slAuthNoPriv);
  EXPECT_EQ(c->authPassword, "a1");
  EXPECT_EQ(configuredTrapCommunity(), "rd");
  EXPECT_FALSE(findV3TrapCredential("OPS"));
  EXPECT_TRUE(console.has("Loaded v3 trap credentials from config for user: ops"));
  // The log names the user but never the password.
  EXPECT_FALSE(console.has("a1"));

  clearV3TrapCredentials();
  // A version of V3 in capitals and an empty user name both add no credential. The community is
  // gone once a config lacks it.
  loadConfig(R"({"version":"V3","v3_username":"ops"})");
  loadConfig(R"({"version":"v3","v3_username":""})");
  EXPECT_EQ(v3TrapCredentialCount(), 0u);
  EXPECT_FALSE(configuredTrapCommunity());
  loadConfig("{not json");
  EXPECT_TRUE(console.has("Error loading v3 credentials from config: "));
}

TEST_F(TrapCredentialsTest, ProtocolNames) {
  // The spellings the SNMP pages save must reach the digest check as the protocols they name.
  EXPECT_EQ(trapAuthProtocol("SHA-256"), apSha256);
  EXPECT_EQ(trapAuthProtocol("sha384"), apSha384);
  EXPECT_EQ(trapAuthProtocol("SHA-512"), apSha512);
  EXPECT_EQ(trapPrivProtocol("AES-192"), ppAes192);
  EXPECT_EQ(trapPrivProtocol("3des"), ppAes);
  EXPECT_EQ(trapAuthProtocol("none"), apSha);
  EXPECT_EQ(trapAuthProtocol("MD5"), apMd5);
  EXPECT_EQ(trapAuthProtocol("sha224"), apSha224);
  EXPECT_EQ(trapPrivProtocol("AES256"), ppAes256);
  EXPECT_EQ(trapPrivProtocol("des"), ppDes);
  EXPECT_EQ(trapSecurityLevel("noAuth"), slAuthPriv);
  EXPECT_EQ(trapSecurityLevel("noAuthNoPriv"), slNoAuthNoPriv);
}

TEST_F(TrapCredentialsTest, DevicesLaterInNameOrderWinAndReloadStartsAfresh) {
  // Devices load in name order, and a later device replaces an earlier entry for the same user. So
  // b-switch overrides both a-switch and the config entry. A disabled device still counts, and a
  // device with no name is logged as unknown.
  loadConfig(R"({"version":"v3","v3_username":"shared","v3_auth_password":"cfg"})");
  addV3Device("b-switch", "shared");
  addV3Device("a-switch", "shared");
  const auto disabled = addDevice("c-router", "10.9.9.9");
  exec("UPDATE snmp_devices SET snmp_version='v3', v3_user='other', snmp_enabled=0 WHERE id=?", {disabled});
  exec("INSERT INTO snmp_devices (ip, snmp_version, v3_user) VALUES ('', 'v3', 'anonymous')");
  loadV3CredentialsFromDevices(*store);
  EXPECT_EQ(findV3TrapCredential("shared")->authPassword, "from-b-switch");
  EXPECT_TRUE(console.has("Loaded v3 trap credential for user 'anonymous' from device: unknown"));
  EXPECT_TRUE(findV3TrapCredential("other")) << "a disabled device still contributes";
  EXPECT_TRUE(console.has("Loaded v3 trap credential for user 'shared' from device: a-switch"));
  // Four device rows each yield a credential: both switches, the disabled router and the nameless
  // row.
  EXPECT_TRUE(console.has("Total v3 trap credentials loaded from database: 4"));

  exec("DELETE FROM snmp_devices");
  // Reload first clears every entry, including the one from the temp config. With no device rows,
  // nothing comes back.
  reloadV3TrapCredentials(*store);
  EXPECT_EQ(v3TrapCredentialCount(), 0u) << "the config beside the test program has no user";
  EXPECT_TRUE(console.has("V3 trap credentials reloaded"));
}

}  // namespace
