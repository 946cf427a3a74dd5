/*
 * Decodes received trap datagrams into TrapInfo. parseTrap reads the message's version field and
 * sends version 1 (v2c) to parseV2cTrap and version 3 to parseV3Trap; every other version, v1
 * included, is dropped. The v2c path walks the BER bytes itself and asks the caller's
 * CommunityCheck before reading any varbind. The v3 path accepts only authenticated messages from
 * a known user, verifies the digest with keys derived through a shared cache, and decrypts when
 * the privacy flag is set. Both paths end in appendVarbind, which stores each varbind as text and
 * fills the trap's named fields from it.
 */
#include "snmp/traps/trap_decoder.hpp"

#include <fmt/core.h>

#include <map>
#include <mutex>

#include "snmp/engine/ber.hpp"
#include "snmp/engine/message.hpp"
#include "snmp/engine/usm_crypto.hpp"
#include "snmp/engine/usm_keys.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/traps/trap_credentials.hpp"
#include "snmp/traps/trap_log.hpp"
#include "util/json.hpp"

namespace snmp::traps {
namespace {

// The trap OID varbind sets both the OID and the type derived from it. Uptime uses the TimeTicks
// value directly and otherwise the text, only when it parses as a whole number. Interface fields
// whose text does not parse keep their previous value, and a later varbind of the same kind
// overwrites an earlier one.
void applyFieldRules(TrapInfo& trap, const TrapVarbind& vb, const SnmpValue& value) {
  if (vb.oid == kSnmpTrapOid) {
    trap.trapOid = vb.value;
    trap.trapType = trapTypeFromOid(vb.value);
  } else if (vb.oid == kSysUpTimeOid) {
    if (value.kind() == svkTimeTicks) trap.sysUptime = value.uint32Val();
    else if (const auto n = readInt64Text(vb.value)) trap.sysUptime = *n;
  } else if (oidHasPrefix(vb.oid, "1.3.6.1.2.1.2.2.1.1")) {
    if (const auto n = readInt64Text(vb.value)) trap.ifIndex = *n;
  } else if (oidHasPrefix(vb.oid, "1.3.6.1.2.1.2.2.1.2")) {
    trap.ifDescr = vb.value;
  } else if (oidHasPrefix(vb.oid, "1.3.6.1.2.1.2.2.1.8")) {
    if (const auto n = readInt64Text(vb.value)) trap.ifOperStatus = *n;
  }
}

void appendVarbind(TrapInfo& trap, const VarBind& varBind) {
  // The varbind is stored as text first and the rules then read that stored copy, so the named
  // fields match the listed varbinds.
  trap.varbinds.push_back({oidToString(varBind.oid), valueToString(varBind.value)});
  applyFieldRules(trap, trap.varbinds.back(), varBind.value);
}

std::string parsedSummary(const TrapInfo& trap) {
  return ": type=" + trapTypeName(trap.trapType) + " oid=" + trap.trapOid +
         " varbinds=" + std::to_string(trap.varbinds.size());
}

// Master keys per user and pass phrases: the 1 MiB expansion runs once per credential, the
// cheap localisation once per trap, so a sender cannot make the receiver hash a megabyte
// per datagram by varying the engine id, nor grow a cache by it.
struct MasterKeys {
  Bytes auth;
  Bytes priv;
};

// The cache key is the sha256Digest of the user name and both pass phrases, each prefixed with its
// length, plus the auth protocol byte. The lengths keep ("ab","c") and ("a","bc") apart, as
// "2:ab1:c" and "1:a2:bc". The lock is not held while keys are derived, so two threads may derive
// the same keys, and emplace keeps the first.
MasterKeys masterKeysFor(const SnmpV3Credentials& c) {
  static std::mutex mutex;
  static std::map<Bytes, MasterKeys> cache;
  std::string material;
  for (const std::string* field : {&c.userName, &c.authPassword, &c.privPassword}) {
    material += std::to_string(field->size()) + ":" + *field;
  }
  material.push_back(static_cast<char>(c.authProtocol));
  const Bytes key = sha256Digest(material);
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  // The privacy master key is derived with the authentication protocol; an empty privacy pass
  // phrase leaves it empty, which parseV3Trap reads as "use the authentication key".
  MasterKeys keys{passwordToKey(c.authPassword, c.authProtocol),
                  c.privPassword.empty() ? Bytes() : passwordToKey(c.privPassword, c.authProtocol)};
  // A derivation that gave an empty auth key is not cached, so the next trap derives again.
  if (!key.empty() && !keys.auth.empty()) {
    std::lock_guard lock(mutex);
    // At 256 entries the cache is emptied entirely before the new entry is added, which bounds its
    // size without tracking age.
    if (cache.size() >= 256) cache.clear();  // credentials are few; a reload may leave stale entries
    cache.emplace(key, keys);
  }
  return keys;
}

}  // namespace

std::int64_t detectSnmpVersion(std::string_view data) {
  // Fewer than ten bytes or no leading SEQUENCE tag gives -1, as does a bad length or version
  // integer; the version is the integer right after the outer sequence header.
  if (data.size() < 10 || static_cast<std::uint8_t>(data[0]) != kTagSequence) return -1;
  const LengthDecodeResult length = decodeTlvHeader(data, 1);
  if (!length.ok) return -1;
  const IntDecodeResult version = decodeInteger(data, 1 + length.size);
  return version.ok ? version.value : -1;
}

std::optional<TrapInfo> parseTrap(std::string_view data, const std::string& sourceIp,
                                  const CommunityCheck& communityAccepted) {
  const std::int64_t version = detectSnmpVersion(data);
  trapLog("Detected SNMP version: " + std::to_string(version) + " from " + sourceIp);
  if (version == 1) return parseV2cTrap(data, sourceIp, communityAccepted);
  if (version == 3) return parseV3Trap(data, sourceIp);
  trapLog("Unknown SNMP version: " + std::to_string(version));
  return std::nullopt;
}

std::optional<TrapInfo> parseV2cTrap(std::string_view data, const std::string& sourceIp,
                                     const CommunityCheck& communityAccepted) {
  try {
    const auto end = static_cast<std::int64_t>(data.size());
    if (data.empty() || static_cast<std::uint8_t>(data[0]) != kTagSequence) {
      trapLog("Invalid trap: not a SEQUENCE");
      return std::nullopt;
    }
    std::int64_t pos = 1;
    const LengthDecodeResult messageLength = decodeTlvHeader(data, pos);
    if (!messageLength.ok) {
      trapLog("Invalid trap: bad sequence length");
      return std::nullopt;
    }
    // Adding the header size moves pos past the length bytes to the first byte of the message
    // content, where the version integer starts.
    pos += messageLength.size;
    const IntDecodeResult version = decodeInteger(data, pos);
    if (!version.ok) {
      trapLog("Invalid trap: bad version integer");
      return std::nullopt;
    }
    if (version.value != 1) {
      trapLog("Not SNMPv2c trap: version=" + std::to_string(version.value));
      return std::nullopt;
    }
    pos += version.consumed;
    const StringDecodeResult community = decodeOctetString(data, pos);
    if (!community.ok) {
      trapLog("Invalid trap: bad community string");
      return std::nullopt;
    }
    pos += community.consumed;
    // The PDU tag is checked before the community, so datagrams of other PDU types are dropped
    // without consulting the check.
    if (pos >= end) return std::nullopt;
    const auto tag = static_cast<std::uint8_t>(data[static_cast<std::size_t>(pos)]);
    if (tag != kPduTrapV2) {
      trapLog(fmt::format("Not a trap PDU: tag=0x{:02X} (expected 0xA7)", tag));
      return std::nullopt;
    }
    // An empty check accepts nothing. The community is tested only once the datagram is known to
    // be a v2c trap PDU, and before any varbind is read.
    if (!communityAccepted || !communityAccepted(sourceIp, community.value)) {
      trapLog("Dropped v2c trap from " + sourceIp + ": community not configured for this sender");
      return std::nullopt;
    }
    const LengthDecodeResult pduLength = decodeTlvHeader(data, pos + 1);
    if (!pduLength.ok) return std::nullopt;
    pos += 1 + pduLength.size;
    // The three header integers are skipped unread; a malformed one ends the parse without a log
    // line.
    for (int i = 0; i < 3; ++i) {  // request-id, error-status, error-index
      const IntDecodeResult field = decodeInteger(data, pos);
      if (!field.ok) return std::nullopt;
      pos += field.consumed;
    }
    if (pos >= end || static_cast<std::uint8_t>(data[static_cast<std::size_t>(pos)]) != kTagSequence)
      return std::nullopt;
    const LengthDecodeResult listLength = decodeTlvHeader(data, pos + 1);
    if (!listLength.ok) return std::nullopt;
    pos += 1 + listLength.size;
    // A list length running past the datagram is clamped to its end: a list that claims 500 bytes
    // with only 40 left stops at the last byte.
    const std::int64_t areaEnd = listLength.length > end - pos ? end : pos + listLength.length;

    TrapInfo trap;
    trap.sourceIp = sourceIp;
    while (pos < areaEnd) {
      // A non-sequence byte or a bad header ends the list; the varbinds read so far are kept.
      if (static_cast<std::uint8_t>(data[static_cast<std::size_t>(pos)]) != kTagSequence) break;
      const LengthDecodeResult vbLength = decodeTlvHeader(data, pos + 1);
      if (!vbLength.ok) break;
      const std::int64_t contentStart = pos + 1 + vbLength.size;
      const std::int64_t vbEnd = vbLength.length > end - contentStart ? end : contentStart + vbLength.length;
      const OidDecodeResult oid = decodeOid(data, contentStart);
      // An undecodable OID or value skips only that varbind, jumping to its declared end, which is
      // itself clamped to the datagram.
      if (!oid.ok) {
        pos = vbEnd;
        continue;
      }
      const ValueDecodeResult value = decodeValue(data, contentStart + oid.consumed);
      if (!value.ok) {
        pos = vbEnd;
        continue;
      }
      // After a good varbind the position moves past the OID and value actually decoded, not past
      // the declared varbind length.
      pos = contentStart + oid.consumed + value.consumed;
      appendVarbind(trap, VarBind{oid.value, value.value});
    }
    trapLog("Parsed v2c trap from " + sourceIp + parsedSummary(trap));
    // A trap is returned even when no varbind decoded, with its fields left empty.
    return trap;
  } catch (const std::exception& e) {
    trapLog(std::string("Error parsing v2c trap: ") + e.what());
    return std::nullopt;
  }
}

std::optional<TrapInfo> parseV3Trap(std::string_view data, const std::string& sourceIp) {
  try {
    trapLog("Parsing SNMPv3 trap from " + sourceIp + ", " + std::to_string(data.size()) + " bytes");
    V3MessageDecodeResult decoded = decodeV3Message(data);
    if (!decoded.ok) {
      trapLog("Failed to decode v3 message: " + decoded.error);
      return std::nullopt;
    }
    SnmpV3Message& message = decoded.value;
    const std::string user = message.usm.userName;
    trapLog("SNMPv3 trap from user: " + user);

    // Only an authenticated message is believed: without a verified digest anyone could
    // forge reboots, link changes and authentication failures of any device.
    if (!(message.msgFlags & 0x01)) {
      trapLog("Dropped SNMPv3 trap from " + sourceIp + ": not authenticated (user " + user + ")");
      return std::nullopt;
    }
    // The lookup runs only after the authentication flag passed, so unauthenticated messages cost
    // no lookup or key derivation; an unknown user drops the trap.
    const std::optional<SnmpV3Credentials> credential = findV3TrapCredential(user);
    if (!credential) {
      trapLog("No credentials found for user: " + user);
      return std::nullopt;
    }
    // A known user with noAuthNoPriv or no authentication protocol cannot verify a digest, so its
    // traps are dropped too.
    if (credential->securityLevel == slNoAuthNoPriv || credential->authProtocol == apNone) {
      trapLog("Dropped SNMPv3 trap from " + sourceIp + ": no authentication key configured for user " + user);
      return std::nullopt;
    }
    const MasterKeys master = masterKeysFor(*credential);
    const std::string_view engineId = message.usm.authoritativeEngineId;
    // Only this localisation depends on the sender's engine id; the costly master key comes from
    // the cache.
    const Bytes authKey = localizeKey(master.auth, engineId, credential->authProtocol);
    if (!checkAuthDigest(data, decoded.authParamsOffset, message.usm.authParams, authKey, credential->authProtocol)) {
      trapLog("Dropped SNMPv3 trap from " + sourceIp + ": authentication failed for user " + user);
      return std::nullopt;
    }

    TrapInfo trap;
    trap.sourceIp = sourceIp;
    // Decryption runs only when the privacy flag is set and encrypted bytes are present; otherwise
    // the scoped PDU left by decodeV3Message is used as it stands.
    if ((message.msgFlags & 0x02) && !message.encryptedPdu.empty()) {
      trapLog("Encrypted trap, attempting decryption...");
      // Only the first eight bytes of the privacy parameters are passed on; fewer than eight drops
      // the trap.
      if (message.usm.privParams.size() < 8) {
        trapLog("Invalid privacy parameters length");
        return std::nullopt;
      }
      Bytes privKey;
      // A user that is not authPriv gets no privacy key, so the empty plaintext below drops any
      // encrypted trap from that user.
      if (credential->securityLevel == slAuthPriv) {
        // Without a privacy master key the localised authentication key stands in; extendPrivKey
        // then turns it into the key for the privacy protocol.
        const Bytes localized =
            master.priv.empty() ? authKey : localizeKey(master.priv, engineId, credential->authProtocol);
        privKey = extendPrivKey(localized, credential->authProtocol, credential->privProtocol);
      }
      const Bytes plaintext =
          privKey.empty() ? Bytes()
                          : decryptScopedPdu(message.encryptedPdu, privKey, credential->privProtocol,
                                             message.usm.engineBoots, message.usm.engineTime,
                                             std::string_view(message.usm.privParams).substr(0, 8));
      trapLog("Decrypted " + std::to_string(message.encryptedPdu.size()) + " bytes -> " +
              std::to_string(plaintext.size()) + " bytes");
      if (plaintext.empty()) {
        trapLog("Decryption produced empty result");
        return std::nullopt;
      }
      ScopedPduDecodeResult scoped = decodeScopedPdu(plaintext, 0);
      if (!scoped.ok) {
        trapLog("Failed to decode decrypted scoped PDU: " + scoped.error);
        return std::nullopt;
      }
      message.scopedPdu = std::move(scoped.value);
      trapLog("Decrypted scoped PDU, " + std::to_string(message.scopedPdu.pdu.varBinds.size()) + " varbinds");
    }
    const std::uint8_t type = message.scopedPdu.pdu.pduType;
    // An inform request is logged as not a trap but is still parsed and returned; every other PDU
    // type is dropped.
    if (type != kPduTrapV2) {
      trapLog("Not a trap PDU type: " + std::to_string(type));
      if (type != kPduInformRequest) return std::nullopt;
    }
    scanTrapVarbinds(message.scopedPdu.pdu, trap);
    trapLog("Parsed v3 trap" + parsedSummary(trap));
    return trap;
  } catch (const std::exception& e) {
    trapLog(std::string("Error parsing v3 trap: ") + e.what());
    return std::nullopt;
  }
}

void scanTrapVarbinds(const Pdu& pdu, TrapInfo& trap) {
  for (const VarBind& varBind : pdu.varBinds) appendVarbind(trap, varBind);
}

std::optional<util::Json> findSnmpDeviceByIp(store::SnmpDatabase& db, const std::string& ip) {
  for (util::Json& row : store::getAllSnmpDevices(db)) {
    const auto it = row.find("ip");
    if (it != row.end() && it->is_string() && it->get_ref<const std::string&>() == ip) return std::move(row);
  }
  return std::nullopt;
}

// The device's own non-empty community is tried first and the poller-wide one second; either match
// accepts. A device with an empty community, or no device at all, relies on the poller community
// alone, and with no community configured nothing is accepted.
bool communityConfiguredFor(const std::optional<util::Json>& device, std::string_view community) {
  if (device) {
    const auto it = device->find("snmp_community");
    if (it != device->end() && it->is_string()) {
      const auto& own = it->get_ref<const std::string&>();
      if (!own.empty() && secretEquals(own, community)) return true;
    }
  }
  const std::optional<std::string> poller = configuredTrapCommunity();
  return poller && secretEquals(*poller, community);
}

}  // namespace snmp::traps
