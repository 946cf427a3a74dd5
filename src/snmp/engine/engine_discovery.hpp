// SNMPv3 engine discovery and the process-wide engine cache.
//
// Contract: the cache maps (host text, port) to the agent's EngineInfo: the host text as
// the caller gave it (no case folding, no resolution), so a name and its address are two
// entries, and two agents behind one address on different ports never share one. An entry
// is used while it is at most 149 whole seconds old (an entry from the future counts as
// fresh); a stale one stays until a store replaces it. Lookups hand out copies. Each
// lookup and store is one step under the cache's own mutex, which is never held during a
// network exchange; two threads that miss at once both discover and the later store wins.
// `discoverEngine` makes exactly one exchange and stores the engine on success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "snmp/engine/records.hpp"

namespace snmp {

struct EngineDiscoveryResult {
  bool success = false;
  EngineInfo engine;
  std::string error;
};

inline constexpr std::int64_t kEngineCacheMaxAgeSeconds = 149;

std::optional<EngineInfo> lookupEngineCache(const std::string& host, std::uint16_t port);
void storeEngineCache(const std::string& host, std::uint16_t port, const EngineInfo& engine);
void clearEngineCache();  // tests
EngineDiscoveryResult discoverEngine(const std::string& host, std::uint16_t port, std::int32_t timeoutMs);
class UdpSession;
// The same exchange in a request's own session (its agent, its socket).
EngineDiscoveryResult discoverEngine(UdpSession& session, std::int32_t timeoutMs);

}  // namespace snmp
