// USM cryptography on OpenSSL 3.
//
// The algorithm handles (digests, HMAC, ciphers) are fetched once and kept for the life of
// the process: fetching by name on every message costs more than the digest of a small
// message. DES-CBC lives in the legacy provider; loading a provider explicitly stops the
// default one from loading implicitly, so both are loaded together, once, when DES is first
// needed. Each thread also keeps its last HMAC key, and its cipher contexts with their keys,
// set up (below).
// Every EVP call's result is checked; a failure returns empty bytes, never zeros.
#include "snmp/engine/usm_crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "snmp/engine/random_pool.hpp"
#include "util/console.hpp"

namespace snmp {
namespace {

struct Algorithms {
  EVP_MD* md[7] = {};  // indexed by SnmpAuthProtocol; [0] unused
  EVP_MAC* hmac = nullptr;
  EVP_CIPHER* aes[3] = {};  // 128, 192, 256 CFB128
};

const char* const kDigestNames[7] = {nullptr, "MD5", "SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512"};

const Algorithms& algorithms() {
  static const Algorithms* algos = [] {
    auto* a = new Algorithms();  // lives for the process; handles are shared read-only
    for (int i = 1; i < 7; ++i) a->md[i] = EVP_MD_fetch(nullptr, kDigestNames[i], nullptr);
    a->hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    a->aes[0] = EVP_CIPHER_fetch(nullptr, "AES-128-CFB", nullptr);
    a->aes[1] = EVP_CIPHER_fetch(nullptr, "AES-192-CFB", nullptr);
    a->aes[2] = EVP_CIPHER_fetch(nullptr, "AES-256-CFB", nullptr);
    return a;
  }();
  return *algos;
}

EVP_CIPHER* desCipher() {
  static EVP_CIPHER* des = [] {
    // Both providers, explicitly: the legacy one carries DES, and an explicit load would
    // otherwise keep the default one from loading for everything else in the process.
    if (!OSSL_PROVIDER_load(nullptr, "default") || !OSSL_PROVIDER_load(nullptr, "legacy")) {
      util::consoleLine("[SNMP USM] DES: OpenSSL legacy provider could not be loaded");
      return static_cast<EVP_CIPHER*>(nullptr);
    }
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    if (!c) util::consoleLine("[SNMP USM] DES: DES-CBC cipher not available");
    return c;
  }();
  return des;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Bytes digestWith(SnmpAuthProtocol protocol, std::string_view data) {
  if (protocol < apMd5 || protocol > apSha512 || !isCryptoAvailable()) return {};
  const EVP_MD* md = algorithms().md[protocol];
  if (!md) return {};
  // One context per thread, set up again for each digest: a new context per digest costs
  // more than the digest of a short input (the key cache digests its key on every request).
  thread_local const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return {};
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  if (EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &outLen) != 1)
    return {};
  return Bytes(reinterpret_cast<const char*>(out), outLen);
}

// The last HMAC key a thread used, already set up. Setting up a key (the digest fetched by
// name, both pads absorbed) costs more than the HMAC of a message, and a thread's messages
// mostly go to one agent with one key: a request is signed and its answer checked with the
// same key. Restarting a keyed context reuses the absorbed pads.
class KeyedHmac {
 public:
  KeyedHmac() = default;
  KeyedHmac(const KeyedHmac&) = delete;
  KeyedHmac& operator=(const KeyedHmac&) = delete;
  ~KeyedHmac() { forget(); }

  // A context ready for a new message under `key`, or null.
  EVP_MAC_CTX* start(SnmpAuthProtocol protocol, std::string_view key) {
    if (ctx_ && protocol == protocol_ && key.size() == key_.size() &&
        CRYPTO_memcmp(key.data(), key_.data(), key.size()) == 0) {
      if (EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr) == 1) return ctx_.get();
      forget();
      return nullptr;
    }
    forget();
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(algorithms().hmac));
    if (!ctx) return nullptr;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(kDigestNames[protocol]), 0),
        OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(ctx.get(), bytesOf(key), key.size(), params) != 1) return nullptr;
    ctx_ = std::move(ctx);
    protocol_ = protocol;
    key_.assign(key);
    return ctx_.get();
  }

  // After a failure the context's state is unknown: the next message sets the key up again.
  void forget() {
    ctx_.reset();
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.clear();
  }

 private:
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx_;
  SnmpAuthProtocol protocol_ = apNone;
  Bytes key_;
};

// The HMAC of the parts' concatenation; an empty part adds nothing.
Bytes hmacOfParts(SnmpAuthProtocol protocol, std::string_view key, std::initializer_list<std::string_view> parts) {
  if (protocol < apMd5 || protocol > apSha512 || key.empty() || !isCryptoAvailable()) return {};
  const Algorithms& a = algorithms();
  if (!a.hmac || !a.md[protocol]) return {};
  thread_local KeyedHmac keyed;
  EVP_MAC_CTX* ctx = keyed.start(protocol, key);
  if (!ctx) return {};
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t outLen = 0;
  for (const std::string_view part : parts) {
    if (!part.empty() && EVP_MAC_update(ctx, bytesOf(part), part.size()) != 1) {
      keyed.forget();
      return {};
    }
  }
  if (EVP_MAC_final(ctx, out, &outLen, sizeof out) != 1) {
    keyed.forget();
    return {};
  }
  return Bytes(reinterpret_cast<const char*>(out), outLen);
}

Bytes hmacWith(SnmpAuthProtocol protocol, std::string_view key, std::string_view message) {
  return hmacOfParts(protocol, key, {message});
}

// A thread's cipher context for one direction, kept set up with its cipher and key: setting a
// context up for a cipher costs more than a message's encryption, and a key schedule costs
// about as much again, while a thread's messages mostly go to one agent with one key (its
// requests are encrypted and its answers decrypted under the same key, hence one per
// direction). Only the IV then changes from message to message.
class KeptCipher {
 public:
  KeptCipher() = default;
  KeptCipher(const KeptCipher&) = delete;
  KeptCipher& operator=(const KeptCipher&) = delete;
  ~KeptCipher() { forget(); }

  // The context ready for a message under `key` and `iv`, or null (`failure` says why).
  EVP_CIPHER_CTX* start(const EVP_CIPHER* cipher, bool encrypt, std::string_view key, std::string_view iv,
                        const char** failure) {
    if (!ctx_) ctx_.reset(EVP_CIPHER_CTX_new());
    if (!ctx_) {
      *failure = "EVP_CIPHER_CTX_new returned nil";
      return nullptr;
    }
    const bool sameCipher = cipher == cipher_;
    const bool sameKey = sameCipher && key.size() == key_.size() && CRYPTO_memcmp(key.data(), key_.data(), key.size()) == 0;
    // Null cipher: the one set up; null key: the one scheduled.
    const EVP_CIPHER* setUp = sameCipher ? nullptr : cipher;
    const unsigned char* newKey = sameKey ? nullptr : bytesOf(key);
    const int ok = encrypt ? EVP_EncryptInit_ex2(ctx_.get(), setUp, newKey, bytesOf(iv), nullptr)
                           : EVP_DecryptInit_ex2(ctx_.get(), setUp, newKey, bytesOf(iv), nullptr);
    if (ok != 1) {
      *failure = encrypt ? "EVP_EncryptInit_ex failed" : "EVP_DecryptInit_ex failed";
      forget();
      return nullptr;
    }
    cipher_ = cipher;
    if (!sameKey) {
      OPENSSL_cleanse(key_.data(), key_.size());
      key_.assign(key);
    }
    // Padding only concerns block modes (DES-CBC); AES-CFB is a stream of any length.
    if (EVP_CIPHER_get_block_size(cipher) > 1 && EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1) {
      *failure = "EVP_CIPHER_CTX_set_padding failed";
      forget();
      return nullptr;
    }
    return ctx_.get();
  }

  // After a failure the context's state is unknown: the next message sets it up afresh.
  void forget() {
    if (ctx_) EVP_CIPHER_CTX_reset(ctx_.get());
    cipher_ = nullptr;
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.clear();
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx_;
  const EVP_CIPHER* cipher_ = nullptr;
  Bytes key_;
};

// One pass of a cipher without padding; `label` names it in the failure lines.
Bytes runCipher(const EVP_CIPHER* cipher, bool encrypt, std::string_view input, std::string_view key,
                std::string_view iv, const char* label) {
  const char* verb = encrypt ? "encrypt" : "decrypt";
  const auto failed = [&](const char* what) {
    util::consolef("[SNMP USM] {} {}: {}", label, verb, what);
    return Bytes();
  };
  if (!cipher) return failed("cipher selection returned nil");
  thread_local KeptCipher encryptor;
  thread_local KeptCipher decryptor;
  KeptCipher& kept = encrypt ? encryptor : decryptor;
  const char* failure = "";
  EVP_CIPHER_CTX* ctx = kept.start(cipher, encrypt, key, iv, &failure);
  if (!ctx) return failed(failure);
  const auto fail = [&](const char* what) {
    kept.forget();
    return failed(what);
  };
  Bytes out(input.size() + 32, '\0');
  int written = 0;
  int finalWritten = 0;
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  if ((encrypt ? EVP_EncryptUpdate(ctx, outBytes, &written, bytesOf(input), static_cast<int>(input.size()))
               : EVP_DecryptUpdate(ctx, outBytes, &written, bytesOf(input), static_cast<int>(input.size()))) != 1)
    return fail(encrypt ? "EVP_EncryptUpdate failed" : "EVP_DecryptUpdate failed");
  if ((encrypt ? EVP_EncryptFinal_ex(ctx, outBytes + written, &finalWritten)
               : EVP_DecryptFinal_ex(ctx, outBytes + written, &finalWritten)) != 1)
    return fail(encrypt ? "EVP_EncryptFinal_ex failed" : "EVP_DecryptFinal_ex failed");
  out.resize(static_cast<std::size_t>(written + finalWritten));
  return out;
}

const EVP_CIPHER* aesCipherFor(SnmpPrivProtocol protocol) {
  const Algorithms& a = algorithms();
  return protocol == ppAes192 ? a.aes[1] : protocol == ppAes256 ? a.aes[2] : a.aes[0];
}

std::size_t aesKeyLength(SnmpPrivProtocol protocol) { return protocol == ppAes192 ? 24 : protocol == ppAes256 ? 32 : 16; }

Bytes aesRun(bool encrypt, std::string_view input, std::string_view key, std::string_view iv, SnmpPrivProtocol protocol) {
  if (!isCryptoAvailable()) {
    util::consolef("[SNMP USM] AES {}: OpenSSL not available", encrypt ? "encrypt" : "decrypt");
    return {};
  }
  if (key.size() < aesKeyLength(protocol) || input.empty() || iv.size() != 16) return {};
  return runCipher(aesCipherFor(protocol), encrypt, input, key.substr(0, aesKeyLength(protocol)), iv, "AES");
}

Bytes desIv(std::string_view key, std::string_view salt) {
  Bytes iv(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) iv[i] = static_cast<char>(key[8 + i] ^ (i < salt.size() ? salt[i] : 0));
  return iv;
}

}  // namespace

bool isCryptoAvailable() {
  static const bool available = [] {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) {
      util::consoleLine("[SNMP USM] OpenSSL EVP_MD_CTX_new failed - crypto unavailable");
      return false;
    }
    EVP_MD_CTX_free(ctx);
    util::consoleLine("[SNMP USM] OpenSSL crypto functions available");
    return true;
  }();
  return available;
}

Bytes md5Digest(std::string_view data) { return digestWith(apMd5, data); }
Bytes sha1Digest(std::string_view data) { return digestWith(apSha, data); }
Bytes sha224Digest(std::string_view data) { return digestWith(apSha224, data); }
Bytes sha256Digest(std::string_view data) { return digestWith(apSha256, data); }
Bytes sha384Digest(std::string_view data) { return digestWith(apSha384, data); }
Bytes sha512Digest(std::string_view data) { return digestWith(apSha512, data); }

Bytes hmacMd5(std::string_view key, std::string_view message) { return hmacWith(apMd5, key, message); }
Bytes hmacSha1(std::string_view key, std::string_view message) { return hmacWith(apSha, key, message); }
Bytes hmacSha224(std::string_view key, std::string_view message) { return hmacWith(apSha224, key, message); }
Bytes hmacSha256(std::string_view key, std::string_view message) { return hmacWith(apSha256, key, message); }
Bytes hmacSha384(std::string_view key, std::string_view message) { return hmacWith(apSha384, key, message); }
Bytes hmacSha512(std::string_view key, std::string_view message) { return hmacWith(apSha512, key, message); }

Bytes authProtocolDigest(SnmpAuthProtocol protocol, std::string_view data) { return digestWith(protocol, data); }

Bytes digestOfRepetition(SnmpAuthProtocol protocol, std::string_view pattern, std::size_t totalBytes) {
  if (pattern.empty() || protocol < apMd5 || protocol > apSha512 || !isCryptoAvailable()) return {};
  const EVP_MD* md = algorithms().md[protocol];
  if (!md) return {};
  constexpr std::size_t kSlice = 4096;
  // buffer[i] == pattern[i % size] for every i, so a slice starting at any phase below the
  // pattern's size continues the repetition.
  Bytes buffer;
  buffer.reserve(kSlice + pattern.size());
  while (buffer.size() < kSlice + pattern.size()) buffer.append(pattern);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
  for (std::size_t done = 0; done < totalBytes;) {
    const std::size_t n = std::min(kSlice, totalBytes - done);
    if (EVP_DigestUpdate(ctx.get(), buffer.data() + done % pattern.size(), n) != 1) return {};
    done += n;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &outLen) != 1) return {};
  return Bytes(reinterpret_cast<const char*>(out), outLen);
}

std::size_t authDigestLength(SnmpAuthProtocol protocol) {
  static constexpr std::size_t lengths[7] = {0, 16, 20, 28, 32, 48, 64};
  return protocol <= apSha512 ? lengths[protocol] : 0;
}

std::size_t authParamLength(SnmpAuthProtocol protocol) {
  static constexpr std::size_t lengths[7] = {12, 12, 12, 16, 24, 32, 48};
  return protocol <= apSha512 ? lengths[protocol] : 12;
}

Bytes computeAuthDigest(std::string_view key, std::string_view message, SnmpAuthProtocol protocol) {
  Bytes mac = hmacWith(protocol, key, message);
  const std::size_t n = authParamLength(protocol);
  if (mac.size() < n) return {};
  mac.resize(n);
  return mac;
}

Bytes computeAuthDigestZeroed(std::string_view key, std::string_view message, std::size_t authOffset,
                              SnmpAuthProtocol protocol) {
  const std::size_t n = authParamLength(protocol);
  if (authOffset > message.size() || n > message.size() - authOffset) return {};
  static constexpr char kZeros[64] = {};
  Bytes mac = hmacOfParts(protocol, key,
                          {message.substr(0, authOffset), std::string_view(kZeros, n), message.substr(authOffset + n)});
  if (mac.size() < n) return {};
  mac.resize(n);
  return mac;
}

Bytes generatePrivacySalt() { return detail::pooledRandomBytes(8); }

Bytes buildAesIv(std::int32_t engineBoots, std::int32_t engineTime, std::string_view salt) {
  Bytes iv(16, '\0');
  const auto boots = static_cast<std::uint32_t>(engineBoots);
  const auto time = static_cast<std::uint32_t>(engineTime);
  for (int i = 0; i < 4; ++i) {
    iv[static_cast<std::size_t>(i)] = static_cast<char>((boots >> (24 - 8 * i)) & 0xFF);
    iv[static_cast<std::size_t>(4 + i)] = static_cast<char>((time >> (24 - 8 * i)) & 0xFF);
  }
  for (std::size_t i = 0; i < 8 && i < salt.size(); ++i) iv[8 + i] = salt[i];
  return iv;
}

Bytes aesEncrypt(std::string_view plaintext, std::string_view key, std::string_view iv, SnmpPrivProtocol protocol) {
  return aesRun(true, plaintext, key, iv, protocol);
}

Bytes aesDecrypt(std::string_view ciphertext, std::string_view key, std::string_view iv, SnmpPrivProtocol protocol) {
  return aesRun(false, ciphertext, key, iv, protocol);
}

bool isDesAvailable() { return desCipher() != nullptr; }

Bytes desEncrypt(std::string_view plaintext, std::string_view key, std::string_view salt) {
  if (key.size() < 16 || plaintext.empty() || salt.size() != 8) return {};
  Bytes padded(plaintext);
  padded.resize((padded.size() + 7) / 8 * 8, '\0');  // the BER lengths inside mark the end
  return runCipher(desCipher(), true, padded, key.substr(0, 8), desIv(key, salt), "DES");
}

Bytes desDecrypt(std::string_view ciphertext, std::string_view key, std::string_view salt) {
  if (key.size() < 16 || ciphertext.empty() || ciphertext.size() % 8 != 0 || salt.size() != 8) return {};
  return runCipher(desCipher(), false, ciphertext, key.substr(0, 8), desIv(key, salt), "DES");
}

Bytes encryptScopedPdu(std::string_view plaintext, std::string_view privKey, SnmpPrivProtocol protocol,
                       std::int32_t engineBoots, std::int32_t engineTime, std::string_view salt) {
  switch (protocol) {
    case ppDes: return desEncrypt(plaintext, privKey, salt);
    case ppAes:
    case ppAes192:
    case ppAes256: return aesEncrypt(plaintext, privKey, buildAesIv(engineBoots, engineTime, salt), protocol);
    default: return {};
  }
}

Bytes decryptScopedPdu(std::string_view ciphertext, std::string_view privKey, SnmpPrivProtocol protocol,
                       std::int32_t engineBoots, std::int32_t engineTime, std::string_view salt) {
  switch (protocol) {
    case ppDes: return desDecrypt(ciphertext, privKey, salt);
    case ppAes:
    case ppAes192:
    case ppAes256: return aesDecrypt(ciphertext, privKey, buildAesIv(engineBoots, engineTime, salt), protocol);
    default: return {};
  }
}

std::uint8_t msgFlagsForLevel(SnmpSecurityLevel level) {
  return level == slAuthNoPriv ? 5 : level == slAuthPriv ? 7 : 4;
}

}  // namespace snmp
