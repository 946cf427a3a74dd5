// Capability discovery of one device and of every pending device. The record's status is the
// only sign of a discovery in progress: "running" while the probes work, then "complete"
// (also when nothing answered) or "failed" with the error. What a discovery saves stays
// saved; a later discovery replaces only what it finds again.
#include "snmp/capabilities/capability_discovery.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "snmp/capabilities/capability_probing.hpp"
#include "snmp/store/capabilities.hpp"
#include "snmp/store/device_rows.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace snmp::capabilities {
namespace {

constexpr std::string_view kRule = "==============================================";

// Only an absent key throws; a key holding null or the wrong type passes, and the caller's
// fallback applies, so "id": null gives device 0.
const util::Json& required(const util::Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) throw DeviceRowKeyError(std::string("Device row has no \"") + key + "\" key");
  return *it;
}

// Only a JSON string counts, so "ip": 10 gives the fallback.
std::string textOr(const util::Json& value, const std::string& fallback) {
  return value.is_string() ? value.get<std::string>() : fallback;
}
// Only a JSON integer counts; "161" or 161.5 gives the fallback.
std::int64_t integerOr(const util::Json& value, std::int64_t fallback) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fallback;
}
// Unlike required(), an absent key gives the fallback instead of throwing.
std::string optionalText(const util::Json& row, const char* key, const std::string& fallback) {
  const auto it = row.find(key);
  return it == row.end() ? fallback : textOr(*it, fallback);
}

// The words are not escaped, and only the fixed words of this file are pushed; {"cpu","memory"}
// gives ["cpu","memory"] and an empty list gives [].
std::string featuresJson(const std::vector<std::string>& features) {
  std::string out = "[";
  for (std::size_t i = 0; i < features.size(); ++i) out += (i ? ",\"" : "\"") + features[i] + "\"";
  return out + "]";
}

// A probe that found nothing leaves both the result and the store untouched; otherwise the OID is
// stored at once, so it stays saved even when the memory probe then throws and the run ends
// "failed".
void keepCpu(store::SnmpDatabase& store, DiscoveryResult& result, const CpuProbeResult& cpu) {
  if (!cpu.found) return;
  result.cpuOid = cpu.oid;
  result.cpuParseMethod = cpu.parseMethod;
  result.features.emplace_back("cpu");
  store::saveCpuOid(store, result.deviceId, cpu.oid, cpu.parseMethod);
}

void keepMemory(store::SnmpDatabase& store, DiscoveryResult& result, const MemoryProbeResult& memory) {
  if (!memory.found) return;
  result.memTotalOid = memory.totalOid;
  result.memFreeOid = memory.freeOid;
  result.memUsedOid = memory.usedOid;
  result.memParseMethod = memory.parseMethod;
  result.features.emplace_back("memory");
  store::saveMemoryOids(store, result.deviceId, memory.totalOid, memory.freeOid, memory.usedOid, memory.parseMethod);
}

}  // namespace

// Case is ignored: "sha-256" gives apSha256, while "SHA-384" falls to apSha.
SnmpAuthProtocol authProtocolFromWord(const std::string& word) {
  const std::string w = util::toUpper(word);
  if (w == "MD5") return apMd5;
  if (w == "SHA224" || w == "SHA-224") return apSha224;
  if (w == "SHA256" || w == "SHA-256") return apSha256;
  return apSha;  // "SHA", "SHA1", "SHA-1" and every word not known here
}

// Case is ignored: "aes-192" gives ppAes192, while "3DES" falls to ppAes.
SnmpPrivProtocol privProtocolFromWord(const std::string& word) {
  const std::string w = util::toUpper(word);
  if (w == "DES") return ppDes;
  if (w == "AES192" || w == "AES-192") return ppAes192;
  if (w == "AES256" || w == "AES-256") return ppAes256;
  return ppAes;  // "AES", "AES128", "AES-128" and every word not known here
}

DiscoveryResult discoverDeviceCapabilities(store::SnmpDatabase& store, const util::Json& row,
                                           const std::string& community, const SnmpV3Credentials& credentials,
                                           std::int64_t timeoutMs) {
  DiscoveryResult result;
  result.deviceId = integerOr(required(row, "id"), 0);
  const std::string ip = textOr(required(row, "ip"), "");
  const std::string name = textOr(required(row, "name"), "");
  result.vendor = textOr(required(row, "vendor"), "unknown");
  const std::string version = optionalText(row, "snmp_version", "v2c");
  const auto start = std::chrono::steady_clock::now();

  util::consoleLine(kRule);
  util::consolef("[Discovery] Starting discovery for: {} ({})", name, ip);
  util::consolef("[Discovery] Vendor: {} | SNMP Version: {}", result.vendor, version);
  util::consoleLine(kRule);

  store::clearDiscoveryLog(store, result.deviceId);
  store::setDiscoveryStatus(store, result.deviceId, "running", "");
  // A snmp_port that is present but not an integer, such as "1161", gives 161.
  const SnmpOptions options{.timeoutMs = timeoutMs, .retries = 1, .port = integerOr(required(row, "snmp_port"), 161)};

  try {
    // Only "v3" and "3" select version 3; "V3", "v1" or any other text takes the community branch.
    if (version == "v3" || version == "3") {
      SnmpV3Credentials v3 = copySnmpV3Credentials(credentials);
      const std::string user = optionalText(row, "v3_user", "");
      // Without a row user, the caller's credentials are used as they are; with one, the five
      // fields below replace theirs, an absent password becomes empty, and absent protocols become
      // SHA and AES.
      if (!user.empty()) {
        v3.userName = user;
        v3.authPassword = optionalText(row, "v3_auth_password", "");
        v3.privPassword = optionalText(row, "v3_priv_password", "");
        v3.authProtocol = authProtocolFromWord(optionalText(row, "v3_auth_protocol", "SHA"));
        v3.privProtocol = privProtocolFromWord(optionalText(row, "v3_priv_protocol", "AES"));
      }
      keepCpu(store, result, probeCpuV3(store, result.deviceId, ip, v3, result.vendor, options));
      keepMemory(store, result, probeMemoryV3(store, result.deviceId, ip, v3, result.vendor, options));
      // Interface counters are not probed over version 3.
    } else {
      // A missing snmp_community throws inside the try, so, unlike the keys read above, it ends as
      // a "failed" result instead of reaching the caller.
      std::string useCommunity = textOr(required(row, "snmp_community"), "");
      if (useCommunity.empty() || useCommunity == "public") useCommunity = community;
      keepCpu(store, result, probeCpu(store, result.deviceId, ip, useCommunity, result.vendor, options));
      keepMemory(store, result, probeMemory(store, result.deviceId, ip, useCommunity, result.vendor, options));
      // Interface counters are saved here directly rather than through a keep helper, and only
      // this branch appends "interfaces" after "cpu" and "memory".
      const InterfaceProbeResult interfaces =
          probeInterfaceCounters(store, result.deviceId, ip, useCommunity, options);
      if (interfaces.found) {
        result.interfaceMethod = interfaces.interfaceMethod;
        result.hcSupported = interfaces.hcSupported;
        result.features.emplace_back("interfaces");
        store::saveInterfaceMethod(store, result.deviceId, interfaces.interfaceMethod, interfaces.hcSupported);
      }
    }
    // Reached only when no probe threw, so a failed run writes no features text, while OIDs saved
    // before the throw stay.
    store::saveSupportedFeatures(store, result.deviceId, featuresJson(result.features));
    store::setDiscoveryStatus(store, result.deviceId, "complete", "");
    result.success = true;
  } catch (const std::exception& e) {
    result.success = false;
    result.error = e.what();
    store::setDiscoveryStatus(store, result.deviceId, "failed", result.error);
    util::consolef("[Discovery] ❌ Error: {}", result.error);
  }

  // Measured on the steady clock from before the first banner, so the time includes the store
  // writes and is set on failure too.
  result.durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  util::consoleLine(kRule);
  util::consolef("[Discovery] Complete for {}", name);
  util::consolef("[Discovery] Duration: {}ms", result.durationMs);
  // With nothing found, the line ends right after "Features: ".
  util::consolef("[Discovery] Features: {}", util::join(result.features, ", "));
  util::consoleLine(kRule);
  return result;
}

void discoverAllPendingDevices(store::SnmpDatabase& store, const std::string& community,
                               const SnmpV3Credentials& credentials, std::int64_t timeoutMs) {
  // The pending ids are read once up front, a device whose row is gone by its turn is skipped, and
  // each result is dropped, so failures show only in the store and on the console.
  const std::vector<std::int64_t> ids = store::getDevicesNeedingDiscovery(store);
  util::consolef("[Discovery] Found {} devices needing discovery", ids.size());
  for (const std::int64_t id : ids)
    if (const std::optional<util::Json> row = store::getSnmpDeviceById(store, id))
      discoverDeviceCapabilities(store, *row, community, credentials, timeoutMs);
}

}  // namespace snmp::capabilities
