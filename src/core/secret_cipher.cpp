// The key is random per installation rather than derived from hardware serial numbers:
// those are guessable and not secret, so a key made from them protects nothing.
#include "core/secret_cipher.hpp"

#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/random.hpp"
#include "shared/data_folder.hpp"
#include "util/file_io.hpp"
#include "util/strings.hpp"
#include "util/thread_annotations.hpp"

namespace core {
namespace {
// Marks a stored value as encrypted. decryptPassword returns values without this prefix unchanged,
// so plain text stored earlier still reads back.
constexpr std::string_view kPrefix = "ENC:";
constexpr std::size_t kKeySize = 32;
// The IV length equals the AES block size of 16 bytes. decryptPassword also relies on that block
// size for its length check.
constexpr std::size_t kIvSize = 16;

util::Mutex keyMutex;
// Caches the key after first use. resetMachineKeyCache clears it so the next call reads the key
// file again.
std::optional<std::string> cachedMachineKey GUARDED_BY(keyMutex);

std::string loadOrCreateKey() {
  const auto path = shared::dataFolder() / "secret.key";
  // The key file is requested with mode 0600. Its content is size-checked below instead of being
  // trusted.
  auto key = util::createFileOnce(path, platform::randomBytes(kKeySize), 0600);
  if (!key) throw std::runtime_error("cannot create secret key file: " + path.string());
  // A key file of the wrong size is damage, not absence: replacing it would make every
  // stored secret unreadable for good.
  if (key->size() != kKeySize) throw std::runtime_error("secret key file is damaged: " + path.string());
  return *key;
}

// Frees the context on every return path of aesCbc, including early failures.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Raw AES-256-CBC without OpenSSL's own padding: the padding steps are ours so that a bad
// pad gives the data back unchanged instead of an error.
std::optional<std::string> aesCbc(bool encrypt, const std::string& key, std::string_view iv, std::string_view data) {
  CipherCtx c;
  if (!c.ctx) return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) return std::nullopt;
  EVP_CIPHER_CTX_set_padding(c.ctx, 0);
  // With padding off, the output never exceeds the input. The extra block of room covers what
  // EVP_CipherUpdate may write.
  std::string out(data.size() + kIvSize, '\0');
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                       reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  // With padding off, EVP_CipherFinal_ex fails on input that is not whole blocks. Encryption pads
  // the data first, and decryption checks the length first.
  if (EVP_CipherFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}
}  // namespace

std::string getMachineKey() {
  util::LockGuard lock(keyMutex);
  if (!cachedMachineKey) cachedMachineKey = loadOrCreateKey();
  return *cachedMachineKey;
}

void resetMachineKeyCache() {
  util::LockGuard lock(keyMutex);
  cachedMachineKey.reset();
}

std::string generateIv() { return platform::randomBytes(kIvSize); }

std::string pkcs7Pad(std::string_view data, std::size_t blockSize) {
  // pad is always between 1 and blockSize. A 5-byte input gives 11 bytes of value 11, and a
  // 16-byte input gains a full block of 16.
  const std::size_t pad = blockSize - (data.size() % blockSize);
  std::string out(data);
  out.append(pad, static_cast<char>(pad));
  return out;
}

std::string pkcs7Unpad(std::string_view data) {
  if (data.empty()) return std::string(data);
  const auto pad = static_cast<unsigned char>(data.back());
  // A pad byte of 0 or above 16, or longer than the data, leaves the data unchanged.
  if (pad < 1 || pad > 16 || pad > data.size()) return std::string(data);
  for (std::size_t i = data.size() - pad; i < data.size(); ++i) {
    if (static_cast<unsigned char>(data[i]) != pad) return std::string(data);
  }
  return std::string(data.substr(0, data.size() - pad));
}

std::string encryptPassword(std::string_view plain) {
  // An already prefixed value is returned as is, so encrypting twice does nothing.
  // encryptTypedPassword skips this check.
  if (plain.starts_with(kPrefix)) return std::string(plain);
  return encryptTypedPassword(plain);
}

std::string encryptTypedPassword(std::string_view plain) {
  if (plain.empty()) return std::string(plain);
  const std::string key = getMachineKey();
  const std::string iv = generateIv();
  auto cipher = aesCbc(true, key, iv, pkcs7Pad(plain));
  if (!cipher) throw std::runtime_error("encryption failed");
  // The stored form is the prefix plus base64 of the IV followed by the ciphertext.
  return std::string(kPrefix) + util::encodeBase64(iv + *cipher);
}

std::string decryptPassword(std::string_view stored) {
  if (stored.empty() || !stored.starts_with(kPrefix)) return std::string(stored);
  try {
    auto decoded = util::decodeBase64(stored.substr(kPrefix.size()));
    // Decoding errors return an empty string rather than throwing. At least one block must follow
    // the IV.
    if (!decoded || decoded->size() <= kIvSize) return "";
    const std::string_view all(*decoded);
    const auto body = all.substr(kIvSize);
    if (body.size() % 16 != 0) return "";
    auto plain = aesCbc(false, getMachineKey(), all.substr(0, kIvSize), body);
    if (!plain) return "";
    return pkcs7Unpad(*plain);
  } catch (...) {
    return "";
  }
}

// Every non-empty value gives the same mask, so its length is not shown.
std::string maskPassword(std::string_view value) { return value.empty() ? "" : "********"; }

}  // namespace core
