// Engine discovery: an empty, unauthenticated GetRequest (msgFlags 4) that the agent
// answers with a Report carrying its engine id, boots and time. The answer must carry the
// msgID we sent; beyond that any decodable version 3 message is taken, since the Report's
// contents are exactly what is learnt.
#include "snmp/engine/engine_discovery.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "snmp/engine/message.hpp"
#include "snmp/engine/udp_exchange.hpp"

namespace snmp {
namespace {

std::mutex cacheMutex;
// Every access to the map returned by cache() happens under this mutex. lookupEngineCache copies
// the entry while holding it and checks the entry's age only after releasing it.
std::map<std::pair<std::string, std::uint16_t>, EngineInfo>& cache() {
  // The map is allocated on first use and never freed, so it is never destroyed at exit and stays
  // a live object for any call made late in shutdown.
  static auto* map = new std::map<std::pair<std::string, std::uint16_t>, EngineInfo>();
  return *map;
}

}  // namespace

std::optional<EngineInfo> lookupEngineCache(const std::string& host, std::uint16_t port) {
  EngineInfo copy;
  {
    std::lock_guard lock(cacheMutex);
    auto it = cache().find({host, port});
    if (it == cache().end()) return std::nullopt;
    copy = it->second;
  }
  // An entry stored without a discovery time is never handed out, whatever else it holds.
  if (!copy.discoveredAt) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - *copy.discoveredAt);
  if (age.count() > kEngineCacheMaxAgeSeconds) return std::nullopt;
  return copy;
}

void storeEngineCache(const std::string& host, std::uint16_t port, const EngineInfo& engine) {
  std::lock_guard lock(cacheMutex);
  // insert_or_assign replaces any earlier entry for the same (host, port). This and
  // clearEngineCache are the only ways an entry leaves the map.
  cache().insert_or_assign({host, port}, engine);
}

void clearEngineCache() {
  std::lock_guard lock(cacheMutex);
  cache().clear();
}

EngineDiscoveryResult discoverEngine(const std::string& host, std::uint16_t port, std::int32_t timeoutMs) {
  // Opens a session of its own for this host and port, then runs the same exchange as the session
  // overload.
  UdpSession session(host, port, nullptr);
  return discoverEngine(session, timeoutMs);
}

EngineDiscoveryResult discoverEngine(UdpSession& session, std::int32_t timeoutMs) {
  const std::string& host = session.host();
  const std::uint16_t port = session.port();
  EngineDiscoveryResult result;
  const SnmpV3Message request = buildDiscoveryMessage();
  // Discovery has msgFlags 4, with neither the auth bit (0x01) nor the priv bit (0x02) set, so
  // empty keys and apNone/ppNone pass every check in encodeV3Message.
  const V3EncodeResult encoded = encodeV3Message(request, UsmUserKeys{}, apNone, ppNone);
  if (!encoded.ok) {
    result.error = encoded.error;
    return result;
  }
  const UdpResult exchange = session.exchange(encoded.message, request.msgId, timeoutMs);
  if (!exchange.success) {
    result.error = exchange.error;
    return result;
  }
  const V3MessageDecodeResult decoded = decodeV3Message(exchange.data);
  if (!decoded.ok) {
    result.error = "Failed to decode discovery response: " + decoded.error;
    return result;
  }
  // This is the only check on the answer beyond decoding: a Report to some other msgID is refused,
  // not learnt from.
  if (decoded.value.msgId != request.msgId) {
    result.error = "Failed to decode discovery response: msgID does not match the request";
    return result;
  }
  // Only the USM security parameters are taken. The Report's scoped PDU is never looked at.
  result.engine.engineId = decoded.value.usm.authoritativeEngineId;
  result.engine.engineBoots = decoded.value.usm.engineBoots;
  result.engine.engineTime = decoded.value.usm.engineTime;
  // The timestamp is set before the store, so the cache's age check counts from the moment the
  // answer was decoded.
  result.engine.discoveredAt = std::chrono::system_clock::now();
  storeEngineCache(host, port, result.engine);
  result.success = true;
  return result;
}

}  // namespace snmp
