/*
 * Checks the password cipher. A stored value is ENC: followed by Base64 of a fresh 16-byte IV and
 * PKCS#7-padded cipher text in 16-byte blocks. The 32-byte key is kept in a secret.key file under
 * PROGRAMDATA and cached in the process. The fixture points PROGRAMDATA at a temporary folder and
 * clears the key cache before and after each test, so each test makes or reads its own key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/secret_cipher.hpp"
#include "test_support.hpp"
#include "util/strings.hpp"

using namespace core;
using test_support::EnvGuard;
using test_support::TempDir;

class SecretCipher : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("PROGRAMDATA", dir.path.string());
    resetMachineKeyCache();
  }
  void TearDown() override { resetMachineKeyCache(); }
  TempDir dir;
  EnvGuard env;
};

TEST_F(SecretCipher, RoundTripsWithFreshIvAndTheStoredLengths) {
  const std::string a = encryptPassword("Passw0rd");
  const std::string b = encryptPassword("Passw0rd");
  // Two encryptions of the same text differ because each one draws a new IV.
  EXPECT_NE(a, b);
  EXPECT_EQ(decryptPassword(a), "Passw0rd");
  EXPECT_EQ(decryptPassword(b), "Passw0rd");
  // 8 bytes -> 16 IV + 16 cipher = 32 bytes = 44 Base64 characters, 48 with the prefix.
  EXPECT_EQ(a.size(), 48u);
  // 16 bytes -> a whole block of padding: 16 + 32 = 48 bytes before Base64.
  const auto sixteen = encryptPassword("0123456789abcdef");
  EXPECT_EQ(util::decodeBase64(sixteen.substr(4))->size(), 48u);
  EXPECT_EQ(decryptPassword(sixteen), "0123456789abcdef");
}

TEST_F(SecretCipher, PassThroughAndMalformedInputs) {
  EXPECT_EQ(encryptPassword(""), "");
  // Text that already has the prefix is returned as is, so encrypting twice does not nest.
  EXPECT_EQ(encryptPassword("ENC:already"), "ENC:already");
  EXPECT_EQ(decryptPassword(""), "");
  EXPECT_EQ(decryptPassword("plain-password"), "plain-password");
  // Each malformed input decrypts to empty: a prefix with no payload, an IV with no cipher block,
  // text that is not Base64, and 21 bytes, which is not 16 plus whole blocks.
  for (const std::string& bad : {std::string("ENC:"), "ENC:" + util::encodeBase64(std::string(16, 'x')), std::string("ENC:!!notbase64!!"),
                                "ENC:" + util::encodeBase64(std::string(21, 'x'))}) {
    EXPECT_EQ(decryptPassword(bad), "") << bad;
  }
  EXPECT_EQ(maskPassword("x"), "********");
  EXPECT_EQ(maskPassword(""), "");
}

TEST_F(SecretCipher, ATypedValueIsEncipheredWhateverItBeginsWith) {
  EXPECT_EQ(encryptTypedPassword(""), "");
  // Unlike encryptPassword, the typed form encrypts text that already starts with ENC:, so
  // decrypting returns exactly what was typed.
  for (const std::string typed : {"ENC:typed", "ENC:", "plain"}) {
    const std::string stored = encryptTypedPassword(typed);
    EXPECT_TRUE(stored.starts_with("ENC:") && stored != typed) << typed;
    EXPECT_EQ(decryptPassword(stored), typed);
  }
}

TEST_F(SecretCipher, KeyFileIsCreatedOnceWithOwnerOnlyAccess) {
  const std::string stored = encryptPassword("secret");
  const auto keyFile = dir.path / "Velmora" / "secret.key";
  struct stat st{};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  // Only the owner may read or write the key file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  const auto key = test_support::readFile(keyFile);
  resetMachineKeyCache();  // a restart reads the same key
  EXPECT_EQ(decryptPassword(stored), "secret");
  EXPECT_EQ(test_support::readFile(keyFile), key);
}

TEST_F(SecretCipher, AnotherInstallationCannotReadTheSecret) {
  const std::string stored = encryptPassword("secret-value");
  TempDir other;
  env.set("PROGRAMDATA", other.path.string());
  resetMachineKeyCache();
  // The other folder gets its own new key, so decryption does not give back the original text.
  EXPECT_NE(decryptPassword(stored), "secret-value");
}

TEST_F(SecretCipher, DamagedKeyFileIsNotSilentlyReplaced) {
  test_support::writeFile(dir.path / "Velmora" / "secret.key", "short");
  // A key file of the wrong length makes encryption throw rather than write a new key over it.
  EXPECT_THROW(encryptPassword("x"), std::runtime_error);
}

TEST(Pkcs7, PadAndUnpad) {
  EXPECT_EQ(pkcs7Pad("").size(), 16u);
  EXPECT_EQ(pkcs7Pad(std::string(15, 'a')).back(), '\x01');
  EXPECT_EQ(pkcs7Unpad(pkcs7Pad("abc")), "abc");
  const std::string badPad = std::string(15, 'a') + '\x05';
  // A last byte of 5 without four more fives before it is not valid padding.
  EXPECT_EQ(pkcs7Unpad(badPad), badPad);  // returned unchanged
}
