// USM keys: password to master key (RFC 3414 for every hash, RFC 7860 for SHA-2), key
// localisation to an agent's engine id, privacy key lengthening, and the per-user keys
// with a process-wide cache.
//
// Contract: the derivations are pure and return empty bytes for empty input, apNone or a
// crypto failure. `createUsmUserKeys` derives and prints its "[SNMP USM]" lines (never a
// key). `usmUserKeysFor` returns the same keys from a cache keyed by everything the keys
// depend on (user, engine id, both passwords, both protocols, level), so the two 1 MiB
// password expansions run once per user and engine rather than once per request. The
// cache holds no passwords (its key is a digest) and is thread-safe; derivation runs
// outside its lock.
#pragma once

#include <memory>
#include <string_view>

#include "snmp/engine/records.hpp"

namespace snmp {

struct UsmUserKeys {
  std::string userName;
  Bytes engineId;
  Bytes authKey;  // localised; empty unless the level asks for authentication
  Bytes privKey;  // localised and sized for the privacy protocol; empty unless slAuthPriv
};

Bytes passwordToKey(std::string_view password, SnmpAuthProtocol protocol);
Bytes localizeKey(std::string_view key, std::string_view engineId, SnmpAuthProtocol protocol);
// Bytes of localised key the privacy protocol uses: DES 16 (key and pre-IV), AES 16,
// AES-192 24, AES-256 32, none 0.
std::size_t privKeyMaterialLength(SnmpPrivProtocol protocol);
// The localised privacy key cut or lengthened to privKeyMaterialLength. When the hash is
// too short for the cipher the key is lengthened the way net-snmp's agent and tools do it
// (each step appends the digest of everything so far), so such users interoperate.
Bytes extendPrivKey(std::string_view localizedKey, SnmpAuthProtocol authProtocol, SnmpPrivProtocol privProtocol);

UsmUserKeys createUsmUserKeys(const SnmpV3Credentials& credentials, std::string_view engineId);
UsmUserKeys usmUserKeysFor(const SnmpV3Credentials& credentials, std::string_view engineId);
// The same keys, shared with the cache rather than copied (a request's hot path).
std::shared_ptr<const UsmUserKeys> sharedUsmUserKeysFor(const SnmpV3Credentials& credentials, std::string_view engineId);
// Drops every cached key (tests; a credentials change needs nothing: it changes the key).
void clearUsmKeyCache();

}  // namespace snmp
