// Key derivation and the key cache.
//
// passwordToKey streams the 1 MiB password expansion through the digest instead of
// materialising it. The cache key is a SHA-256 over length-prefixed fields, so no password
// is held a second time; the cache is bounded and simply emptied when full (entries are
// cheap to rebuild and users are few).
#include "snmp/engine/usm_keys.hpp"

#include <openssl/crypto.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "snmp/engine/usm_crypto.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace snmp {
namespace {

constexpr std::size_t kExpansionBytes = 1048576;
constexpr std::size_t kCacheLimit = 1024;

void appendField(Bytes& out, std::string_view field) {
  const auto n = static_cast<std::uint32_t>(field.size());
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(field);
}

std::mutex cacheMutex;
// Shared, so a request takes the keys without copying them (four strings) under the lock.
std::unordered_map<Bytes, std::shared_ptr<const UsmUserKeys>>& cache() {
  static auto* map = new std::unordered_map<Bytes, std::shared_ptr<const UsmUserKeys>>();
  return *map;
}

}  // namespace

Bytes passwordToKey(std::string_view password, SnmpAuthProtocol protocol) {
  return digestOfRepetition(protocol, password, kExpansionBytes);
}

Bytes localizeKey(std::string_view key, std::string_view engineId, SnmpAuthProtocol protocol) {
  if (key.empty()) return {};
  Bytes input;
  input.reserve(key.size() * 2 + engineId.size());
  input.append(key).append(engineId).append(key);
  return authProtocolDigest(protocol, input);
}

std::size_t privKeyMaterialLength(SnmpPrivProtocol protocol) {
  switch (protocol) {
    case ppDes: return 16;
    case ppAes: return 16;
    case ppAes192: return 24;
    case ppAes256: return 32;
    default: return 0;
  }
}

Bytes extendPrivKey(std::string_view localizedKey, SnmpAuthProtocol authProtocol, SnmpPrivProtocol privProtocol) {
  const std::size_t needed = privKeyMaterialLength(privProtocol);
  if (needed == 0 || localizedKey.empty()) return {};
  Bytes key(localizedKey);
  while (key.size() < needed) {
    const Bytes more = authProtocolDigest(authProtocol, key);
    if (more.empty()) return {};
    key += more;
  }
  key.resize(needed);
  return key;
}

UsmUserKeys createUsmUserKeys(const SnmpV3Credentials& credentials, std::string_view engineId) {
  UsmUserKeys keys;
  keys.userName = credentials.userName;
  keys.engineId = Bytes(engineId);
  util::consolef("[SNMP USM] createUsmUserKeys: user='{}' engineId={} ({} bytes)", credentials.userName,
                 util::toHex(engineId, true), engineId.size());
  util::consolef("[SNMP USM]   authProto={} privProto={} secLevel={}", authProtocolName(credentials.authProtocol),
                 privProtocolName(credentials.privProtocol), securityLevelName(credentials.securityLevel));
  if (credentials.securityLevel != slAuthNoPriv && credentials.securityLevel != slAuthPriv) return keys;
  const Bytes master = passwordToKey(credentials.authPassword, credentials.authProtocol);
  util::consolef("[SNMP USM]   masterAuthKey len={}", master.size());
  keys.authKey = localizeKey(master, engineId, credentials.authProtocol);
  util::consolef("[SNMP USM]   localizedAuthKey len={}", keys.authKey.size());
  if (credentials.securityLevel == slAuthPriv) {
    // The privacy key is always derived with the authentication protocol's hash.
    const Bytes localizedPriv =
        credentials.privPassword.empty()
            ? keys.authKey
            : localizeKey(passwordToKey(credentials.privPassword, credentials.authProtocol), engineId,
                          credentials.authProtocol);
    keys.privKey = extendPrivKey(localizedPriv, credentials.authProtocol, credentials.privProtocol);
  }
  return keys;
}

std::shared_ptr<const UsmUserKeys> sharedUsmUserKeysFor(const SnmpV3Credentials& credentials, std::string_view engineId) {
  // The cache key's input holds both passwords: built in this thread's buffer, which is wiped
  // as soon as it is digested.
  thread_local Bytes material;
  material.clear();
  appendField(material, credentials.userName);
  appendField(material, engineId);
  appendField(material, credentials.authPassword);
  appendField(material, credentials.privPassword);
  material.push_back(static_cast<char>(credentials.authProtocol));
  material.push_back(static_cast<char>(credentials.privProtocol));
  material.push_back(static_cast<char>(credentials.securityLevel));
  const Bytes cacheKey = sha256Digest(material);
  OPENSSL_cleanse(material.data(), material.size());
  if (!cacheKey.empty()) {
    std::lock_guard lock(cacheMutex);
    auto it = cache().find(cacheKey);
    if (it != cache().end()) return it->second;
  }
  auto keys = std::make_shared<const UsmUserKeys>(createUsmUserKeys(credentials, engineId));
  const bool complete = (credentials.securityLevel != slAuthNoPriv && credentials.securityLevel != slAuthPriv) ||
                        (!keys->authKey.empty() && (credentials.securityLevel != slAuthPriv || !keys->privKey.empty()));
  if (!cacheKey.empty() && complete) {  // a failed derivation is retried next time
    std::lock_guard lock(cacheMutex);
    if (cache().size() >= kCacheLimit) cache().clear();
    cache().insert_or_assign(cacheKey, keys);
  }
  return keys;
}

UsmUserKeys usmUserKeysFor(const SnmpV3Credentials& credentials, std::string_view engineId) {
  return *sharedUsmUserKeysFor(credentials, engineId);
}

void clearUsmKeyCache() {
  std::lock_guard lock(cacheMutex);
  cache().clear();
}

}  // namespace snmp
