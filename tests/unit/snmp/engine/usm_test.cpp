// USM: key derivation (RFC 3414 A.3 vectors), privacy key lengthening, digests, ciphers,
// and the key cache.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/wait.h>
#include <unistd.h>

#include "snmp/engine/usm_crypto.hpp"
#include "snmp/engine/usm_keys.hpp"
#include "test_support.hpp"

namespace snmp {
namespace {

using testing::ConsoleCapture;
using testing::hexBytes;
using testing::hexOf;

// Twelve-byte engine id shared by the vector, size and lengthening tests below.
const Bytes kRfcEngineId = hexBytes("00 00 00 00 00 00 00 00 00 00 00 02");

// Master keys are checked before localization, so a wrong password expansion and a wrong
// localization fail on different lines.
TEST(UsmKeys, Rfc3414AppendixA3Vectors) {
  const Bytes md5Master = passwordToKey("maplesyrup", apMd5);
  EXPECT_EQ(hexOf(md5Master), "9F AF 32 83 88 4E 92 83 4E BC 98 47 D8 ED D9 63");
  EXPECT_EQ(hexOf(localizeKey(md5Master, kRfcEngineId, apMd5)), "52 6F 5E ED 9F CC E2 6F 89 64 C2 93 07 87 D8 2B");
  const Bytes shaMaster = passwordToKey("maplesyrup", apSha);
  EXPECT_EQ(hexOf(shaMaster), "9F B5 CC 03 81 49 7B 37 93 52 89 39 FF 78 8D 5D 79 14 52 11");
  EXPECT_EQ(hexOf(localizeKey(shaMaster, kRfcEngineId, apSha)),
            "66 95 FE BC 92 88 E3 62 82 23 5F C7 15 1F 12 84 97 B3 8F 3F");
}

// Each key is as long as its hash's digest, from 16 bytes for MD5 to 64 for SHA-512, both before
// and after localization.
TEST(UsmKeys, SizesAndEmptyInputs) {
  const struct {
    SnmpAuthProtocol p;
    std::size_t size;
  } cases[] = {{apMd5, 16}, {apSha, 20}, {apSha224, 28}, {apSha256, 32}, {apSha384, 48}, {apSha512, 64}};
  for (const auto& c : cases) {
    EXPECT_EQ(passwordToKey("pw", c.p).size(), c.size);
    EXPECT_EQ(localizeKey(passwordToKey("pw", c.p), "", c.p).size(), c.size);  // empty engine id is allowed
  }
  // An empty password, no authentication protocol or an empty master key each give an empty key
  // rather than an error.
  EXPECT_TRUE(passwordToKey("", apSha).empty());
  EXPECT_TRUE(passwordToKey("pw", apNone).empty());
  EXPECT_TRUE(localizeKey("", kRfcEngineId, apSha).empty());
  EXPECT_TRUE(localizeKey("key", kRfcEngineId, apNone).empty());
}

// All four keys come from the same privacy password and engine, so only the hash and target cipher
// change between rows.
TEST(UsmKeys, PrivacyKeyLengthening) {
  const Bytes md5 = localizeKey(passwordToKey("privpass", apMd5), kRfcEngineId, apMd5);
  const Bytes sha = localizeKey(passwordToKey("privpass", apSha), kRfcEngineId, apSha);
  const Bytes sha224 = localizeKey(passwordToKey("privpass", apSha224), kRfcEngineId, apSha224);
  const Bytes sha512 = localizeKey(passwordToKey("privpass", apSha512), kRfcEngineId, apSha512);
  // Each step appends the digest of the key so far (what net-snmp's AES-192/AES-256 do).
  EXPECT_EQ(extendPrivKey(md5, apMd5, ppAes192), md5 + md5Digest(md5).substr(0, 8));
  // Worked lengths: AES-192 needs 24 bytes, so a 16-byte MD5 key takes 8 digest bytes; AES-256
  // needs 32, so it takes all 16.
  EXPECT_EQ(extendPrivKey(md5, apMd5, ppAes256), md5 + md5Digest(md5));
  // A SHA-1 key is 20 bytes: 4 more reach 24 for AES-192 and 12 more reach 32 for AES-256.
  EXPECT_EQ(extendPrivKey(sha, apSha, ppAes192), sha + sha1Digest(sha).substr(0, 4));
  EXPECT_EQ(extendPrivKey(sha, apSha, ppAes256), sha + sha1Digest(sha).substr(0, 12));
  // A key already long enough is only cut: SHA-224's 28 bytes give 24 for AES-192 and need just 4
  // more for AES-256.
  EXPECT_EQ(extendPrivKey(sha224, apSha224, ppAes192), sha224.substr(0, 24));
  EXPECT_EQ(extendPrivKey(sha224, apSha224, ppAes256), sha224 + sha224Digest(sha224).substr(0, 4));
  // SHA-512's 64 bytes are cut to 32 for AES-256 and to 16 for AES-128, while MD5's 16 already fit
  // AES-128 unchanged.
  EXPECT_EQ(extendPrivKey(sha512, apSha512, ppAes256), sha512.substr(0, 32));
  EXPECT_EQ(extendPrivKey(md5, apMd5, ppAes), md5);
  EXPECT_EQ(extendPrivKey(sha512, apSha512, ppAes), sha512.substr(0, 16));
  // DES takes the DES key and the pre-IV: 16 bytes.
  EXPECT_EQ(extendPrivKey(sha, apSha, ppDes), sha.substr(0, 16));
  // No privacy protocol, or an empty localized key, gives an empty privacy key.
  EXPECT_TRUE(extendPrivKey(sha, apSha, ppNone).empty());
  EXPECT_TRUE(extendPrivKey("", apSha, ppAes).empty());
}

TEST(UsmKeys, CreateUserKeysByLevelAndItsConsoleLines) {
  // Each block below has its own capture, so its line checks and counts cover a single call.
  const Bytes engineId = hexBytes("80 00 1F 88 80 9F 5F 52 74 74 B7 1F");
  {
    ConsoleCapture console;
    // At slAuthPriv with AES-256 and an empty privacy password, the privacy key is the 20-byte SHA
    // key plus 12 digest bytes, 32 in all.
    const UsmUserKeys keys = createUsmUserKeys({"alice", apSha, "authpass", ppAes256, "", slAuthPriv}, engineId);
    // The engine id is logged in upper-case hex followed by its byte count.
    EXPECT_TRUE(console.contains("[SNMP USM] createUsmUserKeys: user='alice' engineId=80001F88809F5F527474B71F (12 bytes)"));
    EXPECT_TRUE(console.contains("[SNMP USM]   authProto=SHA privProto=AES-256 secLevel=slAuthPriv"));
    EXPECT_TRUE(console.contains("[SNMP USM]   masterAuthKey len=20"));
    EXPECT_TRUE(console.contains("[SNMP USM]   localizedAuthKey len=20"));
    // Without a privacy password the privacy key grows from the authentication key.
    EXPECT_EQ(keys.privKey, keys.authKey + sha1Digest(keys.authKey).substr(0, 12));
    // No captured line may hold the localized authentication key in hex: the log shows lengths,
    // never key bytes.
    for (const std::string& line : console.lines()) EXPECT_EQ(line.find(util::toHex(keys.authKey, true)), std::string::npos);
  }
  {
    ConsoleCapture console;
    // At slAuthNoPriv the privacy protocol and password are ignored and privKey stays empty; an
    // empty engine id is still logged as 0 bytes.
    const UsmUserKeys keys = createUsmUserKeys({"alice", apMd5, "authpass", ppAes, "privpass", slAuthNoPriv}, "");
    EXPECT_TRUE(console.contains("engineId= (0 bytes)"));
    EXPECT_EQ(keys.authKey.size(), 16u);
    EXPECT_TRUE(keys.privKey.empty());
  }
  {
    ConsoleCapture console;
    // At slNoAuthNoPriv only two lines are logged and no authentication key is derived.
    const UsmUserKeys keys = createUsmUserKeys({"alice", apMd5, "authpass", ppNone, "", slNoAuthNoPriv}, engineId);
    EXPECT_EQ(console.lines().size(), 2u);
    EXPECT_TRUE(keys.authKey.empty());
  }
  {
    ConsoleCapture console;
    // An empty authentication password still logs both key lengths, as 0, and leaves authKey
    // empty.
    const UsmUserKeys keys = createUsmUserKeys({"alice", apSha, "", ppNone, "", slAuthNoPriv}, engineId);
    EXPECT_TRUE(console.contains("[SNMP USM]   masterAuthKey len=0"));
    EXPECT_TRUE(console.contains("[SNMP USM]   localizedAuthKey len=0"));
    EXPECT_TRUE(keys.authKey.empty());
  }
  // For AES-128 the privacy key is the privacy password localized with the authentication hash,
  // its 16 MD5 bytes taken as they are.
  const UsmUserKeys md5Aes = createUsmUserKeys({"a", apMd5, "authpass", ppAes, "privpass", slAuthPriv}, engineId);
  EXPECT_EQ(md5Aes.privKey, localizeKey(passwordToKey("privpass", apMd5), engineId, apMd5));
  // DES keeps 16 bytes of the 20-byte SHA key: 8 for the cipher key and 8 for the pre-IV.
  const UsmUserKeys des = createUsmUserKeys({"a", apSha, "authpass", ppDes, "privpass", slAuthPriv}, engineId);
  EXPECT_EQ(des.privKey.size(), 16u);
}

TEST(UsmKeys, CacheDerivesOncePerUserAndEngine) {
  // Clearing first makes the log counts independent of entries earlier tests left in the cache.
  clearUsmKeyCache();
  const SnmpV3Credentials cred{"frank", apSha256, "authpass", ppAes, "privpass", slAuthPriv};
  ConsoleCapture console;
  const UsmUserKeys first = usmUserKeysFor(cred, "engine-1");
  // The second lookup for the same credentials and engine is served from the cache, so
  // createUsmUserKeys logs only once.
  const UsmUserKeys again = usmUserKeysFor(cred, "engine-1");
  EXPECT_EQ(console.count("createUsmUserKeys"), 1);
  EXPECT_EQ(first.authKey, again.authKey);
  EXPECT_EQ(first.privKey, again.privKey);
  // Calling createUsmUserKeys directly bypasses the cache and logs again, which is the second of
  // the four counted lines.
  EXPECT_EQ(first.authKey, createUsmUserKeys(cred, "engine-1").authKey);
  // A new engine id misses the cache and derives again.
  usmUserKeysFor(cred, "engine-2");
  SnmpV3Credentials changed = cred;
  changed.privPassword = "other-privpass";
  // Changing only the privacy password also misses the cache, so cached keys are not reused across
  // changed passwords.
  const UsmUserKeys other = usmUserKeysFor(changed, "engine-1");
  EXPECT_NE(other.privKey, first.privKey);
  EXPECT_EQ(console.count("createUsmUserKeys"), 4);  // first, the direct one, engine-2, changed
}

TEST(UsmCrypto, DigestsAndHmacs) {
  // RFC 2202 and RFC 4231, test case 1.
  const Bytes key = Bytes(16, '\x0b');
  EXPECT_EQ(util::toHex(hmacMd5(key, "Hi There")), "9294727a3638bb1c13f48ef8158bfc9d");
  EXPECT_EQ(util::toHex(hmacSha256(Bytes(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(util::toHex(md5Digest("abc")), "900150983cd24fb0d6963f7d28e17f72");
  // Each digest is cut to its protocol's authentication parameter length, for example 24 of
  // SHA-256's 32 bytes.
  const struct {
    SnmpAuthProtocol p;
    std::size_t n;
  } cases[] = {{apMd5, 12}, {apSha, 12}, {apSha224, 16}, {apSha256, 24}, {apSha384, 32}, {apSha512, 48}};
  for (const auto& c : cases) {
    const Bytes d = computeAuthDigest("k", "message", c.p);
    EXPECT_EQ(d.size(), c.n);
    EXPECT_EQ(authParamLength(c.p), c.n);
  }
  EXPECT_EQ(computeAuthDigest("k", "message", apSha256), hmacSha256("k", "message").substr(0, 24));
  // With no protocol the digest is empty, yet the parameter length stays 12.
  EXPECT_TRUE(computeAuthDigest("k", "message", apNone).empty());
  EXPECT_EQ(authParamLength(apNone), 12u);
}

TEST(UsmCrypto, IvSaltAndFlags) {
  // The IV is boots then time, each as four big-endian bytes, then the salt; a five-byte salt is
  // padded with three zero bytes to 16.
  EXPECT_EQ(hexOf(buildAesIv(1, 2, hexBytes("A1 A2 A3 A4 A5 A6 A7 A8"))),
            "00 00 00 01 00 00 00 02 A1 A2 A3 A4 A5 A6 A7 A8");
  EXPECT_EQ(hexOf(buildAesIv(1, 2, hexBytes("A1 A2 A3 A4 A5"))), "00 00 00 01 00 00 00 02 A1 A2 A3 A4 A5 00 00 00");
  // Each salt is 8 fresh bytes, so two calls in a row differ.
  EXPECT_EQ(generatePrivacySalt().size(), 8u);
  EXPECT_NE(generatePrivacySalt(), generatePrivacySalt());
  // The flags add 1 for authentication and 2 for privacy to the reportable bit 4; the unnamed
  // level 2 gets the bare 4.
  EXPECT_EQ(msgFlagsForLevel(slNoAuthNoPriv), 4);
  EXPECT_EQ(msgFlagsForLevel(slAuthNoPriv), 5);
  EXPECT_EQ(msgFlagsForLevel(static_cast<SnmpSecurityLevel>(2)), 4);
  EXPECT_EQ(msgFlagsForLevel(slAuthPriv), 7);
}

TEST(UsmCrypto, CiphersRoundTrip) {
  const Bytes plain = "a scoped PDU of some odd length.";
  const Bytes iv = buildAesIv(3, 4, "saltsalt");
  for (SnmpPrivProtocol p : {ppAes, ppAes192, ppAes256}) {
    // Each key is exactly the material length its AES size needs; one byte less makes encryption
    // return empty.
    const Bytes key(privKeyMaterialLength(p), 'K');
    const Bytes cipher = aesEncrypt(plain, key, iv, p);
    // CFB mode keeps the ciphertext exactly as long as the plaintext, so no padding is added.
    EXPECT_EQ(cipher.size(), plain.size());
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(aesDecrypt(cipher, key, iv, p), plain);
    EXPECT_TRUE(aesEncrypt(plain, key.substr(0, key.size() - 1), iv, p).empty());  // key too short
  }
  // An empty plaintext also gives an empty result, and passing ppDes to the AES function is
  // refused the same way.
  EXPECT_TRUE(aesEncrypt("", Bytes(16, 'K'), iv, ppAes).empty());
  EXPECT_TRUE(aesEncrypt(plain, Bytes(8, 'K'), iv, ppDes).empty());  // an 8-byte key is no AES key

  ASSERT_TRUE(isDesAvailable());
  // The 16-byte DES key is 8 cipher-key bytes followed by 8 pre-IV bytes; with only the first 8,
  // encryption returns empty.
  const Bytes desKey = Bytes(8, 'D') + Bytes(8, 'P');
  const Bytes desCipher = desEncrypt(plain, desKey, "saltsalt");
  // DES output is padded to whole 8-byte blocks, so decrypted text is compared only over the
  // plaintext's length.
  EXPECT_EQ(desCipher.size() % 8, 0u);
  EXPECT_GE(desCipher.size(), plain.size());
  EXPECT_EQ(desDecrypt(desCipher, desKey, "saltsalt").substr(0, plain.size()), plain);
  EXPECT_NE(desDecrypt(desCipher, desKey, "SALTSALT").substr(0, plain.size()), plain);  // the salt is in the IV
  // A ciphertext one byte short is no whole number of blocks and decrypts to empty.
  EXPECT_TRUE(desDecrypt(desCipher.substr(1), desKey, "saltsalt").empty());
  EXPECT_TRUE(desEncrypt(plain, Bytes(8, 'D'), "saltsalt").empty());
}

// A thread keeps its last HMAC key and its cipher context set up; switching keys, digests
// and ciphers back and forth must give exactly what a fresh computation gives.
TEST(UsmCrypto, KeptContextsGiveWhatFreshOnesGive) {
  // One-shot library HMAC with no kept state, used as the reference for every row.
  const auto freshHmac = [](const char* digest, const Bytes& key, const Bytes& message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_get_digestbyname(digest), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &n);
    return Bytes(reinterpret_cast<const char*>(out), n);
  };
  const Bytes k1(32, '\x11');
  const Bytes k2 = k1.substr(0, 31) + '\x12';  // differs in the last byte only
  // The rows reuse k1 twice, then switch to k2, which differs in one byte only, then to other
  // digests and back to SHA-256 with k1; each switch must rekey.
  const struct {
    Bytes (*ours)(std::string_view, std::string_view);
    const char* digest;
    const Bytes& key;
  } macs[] = {{hmacSha256, "SHA256", k1}, {hmacSha256, "SHA256", k1}, {hmacSha256, "SHA256", k2},
              {hmacMd5, "MD5", k2},       {hmacSha512, "SHA512", k2}, {hmacSha256, "SHA256", k1}};
  // An empty and a 300-byte message run through the same sequence as the short one.
  for (const Bytes& message : {Bytes("first message"), Bytes(), Bytes(300, 'm')})
    for (const auto& m : macs) EXPECT_EQ(m.ours(m.key, message), freshHmac(m.digest, m.key, message)) << m.digest;
  // An empty key gives an empty HMAC, and the next call with k1 must not be affected by it.
  EXPECT_TRUE(hmacSha256("", "message").empty());
  EXPECT_EQ(hmacSha256(k1, "after an empty key"), freshHmac("SHA256", k1, "after an empty key"));

  // A single update with no final call is enough, since CFB returns every input byte at once.
  const auto freshCipher = [](const char* name, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_get_cipherbyname(name), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
    Bytes out(in.size(), '\0');
    int n = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out.substr(0, static_cast<std::size_t>(n));
  };
  const Bytes plain = "a scoped PDU of some odd length.";
  const Bytes iv1 = buildAesIv(1, 2, "saltsalt");
  const Bytes iv2 = buildAesIv(1, 3, "saltsalt");
  // The rows change only the IV, then only the key, then the AES size, and end where they began.
  const struct {
    SnmpPrivProtocol p;
    const char* name;
    Bytes key;
    const Bytes& iv;
  } ciphers[] = {{ppAes, "AES-128-CFB", Bytes(16, 'a'), iv1},    {ppAes, "AES-128-CFB", Bytes(16, 'a'), iv2},
                 {ppAes, "AES-128-CFB", Bytes(16, 'b'), iv2},    {ppAes256, "AES-256-CFB", Bytes(32, 'b'), iv1},
                 {ppAes192, "AES-192-CFB", Bytes(24, 'c'), iv1}, {ppAes, "AES-128-CFB", Bytes(16, 'a'), iv1}};
  // Two rounds, so the second starts from whatever contexts the first left behind, and each round
  // ends with a DES call.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : ciphers) {
      const Bytes sealed = aesEncrypt(plain, c.key, c.iv, c.p);
      EXPECT_EQ(sealed, freshCipher(c.name, true, c.key, c.iv, plain)) << c.name;
      EXPECT_EQ(aesDecrypt(sealed, c.key, c.iv, c.p), plain) << c.name;
      // Decrypting the plaintext as if it were ciphertext checks the decrypt direction against a
      // fresh context as well.
      EXPECT_EQ(aesDecrypt(plain, c.key, c.iv, c.p), freshCipher(c.name, false, c.key, c.iv, plain)) << c.name;
    }
    // DES (another provider) in between.
    const Bytes desKey = Bytes(8, 'D') + Bytes(8, 'P');
    EXPECT_EQ(desDecrypt(desEncrypt(plain, desKey, "saltsalt"), desKey, "saltsalt").substr(0, plain.size()), plain);
  }
}

// Salts and ids come from a per-thread pool of random bytes: a forked child must not serve
// the bytes its parent pooled, or parent and child would send the same salt.
TEST(UsmCrypto, AForkedChildNeverRepeatsItsParentsSalt) {
  // Filled before forking, so the child starts with a copy of the parent's pooled bytes.
  generatePrivacySalt();  // fills this thread's pool
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Bytes salt = generatePrivacySalt();
    // The child sends its salt over the pipe and leaves with _exit, so the test framework's exit
    // code does not run in it.
    _exit(write(fds[1], salt.data(), salt.size()) == 8 ? 0 : 1);
  }
  const Bytes parentSalt = generatePrivacySalt();
  char childSalt[8] = {};
  EXPECT_EQ(read(fds[0], childSalt, sizeof childSalt), 8);
  int status = 0;
  // Reaps the child before closing both pipe ends and comparing the two salts.
  waitpid(child, &status, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_NE(parentSalt, Bytes(childSalt, sizeof childSalt));
}

}  // namespace
}  // namespace snmp
