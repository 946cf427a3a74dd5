// Per-device SNMP decisions: whether a device is polled at all, which version it speaks and
// which credentials a request carries. The device's own settings win field by field; the
// poller-wide settings of the poll's snapshot fill the gaps.
//
// Contract: pure functions of a device row (an SnmpDeviceRow of the store, secrets already
// decrypted) and the poll's settings. A text key that is missing or not a text counts as "";
// the keys the polls must find (`id`, `ip`, `snmp_port`, `snmp_enabled`, `snmp_community`)
// throw RowKeyError when missing, which ends the device's poll. Thread-safe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "snmp/monitoring/poller_config.hpp"
#include "snmp/queries/target.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

struct RowKeyError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

// Row readers with the polls' fallbacks: a missing key throws RowKeyError, a value of another
// JSON type gives the fallback.
std::string rowText(const util::Json& row, const char* key, const std::string& fallback = "");
std::int64_t rowInt(const util::Json& row, const char* key, std::int64_t fallback);
// As above but a missing key gives the fallback too.
std::string rowTextOr(const util::Json& row, const char* key, const std::string& fallback = "");
std::int64_t rowIntOr(const util::Json& row, const char* key, std::int64_t fallback);

bool isSnmpDisabled(const util::Json& row);
bool isV3Device(const util::Json& row, const std::string& globalVersion);
SnmpV3Credentials buildDeviceV3Config(const util::Json& row, const SnmpV3Credentials& globalV3);

// The version 2c community of a poll: the device's, except that "" and exactly "public" take
// the poller-wide community, and "public" when that is empty too.
std::string pollCommunity(const std::string& deviceCommunity, const std::string& globalCommunity);

// The target of every request of one poll stage: host `ip`, port `snmp_port` (161 when not an
// integer), the given wait and a single attempt; version 3 with the device's credentials or
// version 2c with pollCommunity. A version 3 stage's GETs share one socket (keepOneSocket):
// the target and its copies belong to the stage's thread.
queries::SnmpTarget pollTarget(const util::Json& row, const PollSettings& settings, std::int64_t timeoutMs);

}  // namespace snmp::monitoring
