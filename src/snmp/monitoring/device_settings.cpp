/*
 * Reads device rows with two kinds of accessors and derives each device's SNMP settings from them.
 * rowText and rowInt go through required, so a missing key throws RowKeyError, while the Or
 * variants give their fallback instead. Both kinds give the fallback for a value of another JSON
 * type. isV3Device, buildDeviceV3Config and pollCommunity lay device settings over the poller-wide
 * ones, and pollTarget combines them into the target of one poll stage.
 */
#include "snmp/monitoring/device_settings.hpp"

#include <nlohmann/json.hpp>

#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

const util::Json& required(const util::Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) throw RowKeyError(std::string("Device row has no \"") + key + "\" key");
  return *it;
}

}  // namespace

std::string rowText(const util::Json& row, const char* key, const std::string& fallback) {
  const util::Json& v = required(row, key);
  return v.is_string() ? v.get<std::string>() : fallback;
}

std::int64_t rowInt(const util::Json& row, const char* key, std::int64_t fallback) {
  const util::Json& v = required(row, key);
  return v.is_number_integer() ? v.get<std::int64_t>() : fallback;
}

std::string rowTextOr(const util::Json& row, const char* key, const std::string& fallback) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::int64_t rowIntOr(const util::Json& row, const char* key, std::int64_t fallback) {
  const auto it = row.find(key);
  return it != row.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

bool isSnmpDisabled(const util::Json& row) {
  // A version of "none" in any case switches SNMP off before snmp_enabled is read, so such a row
  // need not carry that key. Otherwise only an explicit false disables; null or any other type
  // counts as enabled.
  if (util::toLower(rowTextOr(row, "snmp_version")) == "none") return true;
  const util::Json& enabled = required(row, "snmp_enabled");
  return enabled.is_boolean() && !enabled.get<bool>();
}

bool isV3Device(const util::Json& row, const std::string& globalVersion) {
  const std::string version = rowTextOr(row, "snmp_version");
  // A non-empty device version decides on its own: "V3" in any case means version 3, and any other
  // text such as "v2c" means version 2c, even when the global version is v3.
  if (!version.empty()) return util::toLower(version) == "v3";
  return util::toLower(globalVersion) == "v3";
}

SnmpV3Credentials buildDeviceV3Config(const util::Json& row, const SnmpV3Credentials& globalV3) {
  // Each non-empty device field replaces its global counterpart on its own, so a device can set
  // only its user and inherit every other field.
  SnmpV3Credentials c = globalV3;
  if (auto t = rowTextOr(row, "v3_user"); !t.empty()) c.userName = t;
  if (auto t = rowTextOr(row, "v3_auth_protocol"); !t.empty()) c.authProtocol = parseAuthProtocol(t);
  if (auto t = rowTextOr(row, "v3_auth_password"); !t.empty()) c.authPassword = t;
  if (auto t = rowTextOr(row, "v3_priv_protocol"); !t.empty()) c.privProtocol = parsePrivProtocol(t);
  if (auto t = rowTextOr(row, "v3_priv_password"); !t.empty()) c.privPassword = t;
  if (auto t = rowTextOr(row, "v3_security_level"); !t.empty()) c.securityLevel = parseSecurityLevel(t);
  return c;
}

std::string pollCommunity(const std::string& deviceCommunity, const std::string& globalCommunity) {
  // A device community of exactly "public" counts as unset: device "" or "public" with global
  // "corp" gives "corp", and with both empty the result is "public".
  if (!deviceCommunity.empty() && deviceCommunity != "public") return deviceCommunity;
  return globalCommunity.empty() ? "public" : globalCommunity;
}

queries::SnmpTarget pollTarget(const util::Json& row, const PollSettings& settings, std::int64_t timeoutMs) {
  const std::string ip = rowText(row, "ip");
  // The port falls back to 161 only when snmp_port is present but not an integer; a missing key
  // throws RowKeyError.
  const SnmpOptions options{timeoutMs, 1, rowInt(row, "snmp_port", 161)};
  if (isV3Device(row, settings.globalVersion)) {
    queries::SnmpTarget target = queries::v3Target(ip, buildDeviceV3Config(row, settings.globalV3), options);
    // Version 3 requests of this target reuse one socket, so the target and its copies stay on the
    // calling thread.
    queries::keepOneSocket(target);
    return target;
  }
  return queries::v2cTarget(ip, pollCommunity(rowText(row, "snmp_community"), settings.globalCommunity), options);
}

}  // namespace snmp::monitoring
