// The poller's settings file (snmp_config.json beside the program), the one poller object made
// from it, the immediate-poll queue's read side and the cut of a cycle's device list.
//
// Contract: loadSnmpConfig never fails: a missing, unreadable or non-JSON file gives the
// built-in defaults; a parsed file is returned as it stands and every reader applies its own
// fallback. The secrets of the file (read community, v3 pass phrases) are kept in the
// stored-secret form ("ENC:") by saveSnmpConfig and handed back decrypted by the readers here;
// a plain value written by an older version is still read. The poller's settings fields are
// guarded by its `lock`; a poll takes one PollSettings snapshot under that lock at its start
// and uses it for all of its requests, so a configuration reload never tears a poll's
// credentials. Nothing here writes console lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "snmp/engine/records.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

enum PollerState : std::uint8_t { psStopped = 0, psRunning = 1, psPaused = 2 };
std::string pollerStateName(PollerState state);

// What every request of one poll needs of the poller-wide settings.
struct PollSettings {
  std::string globalCommunity;
  std::string globalVersion;
  SnmpV3Credentials globalV3;
};

struct SnmpPoller {
  PollerState state = psStopped;
  store::SnmpDatabasePtr db;
  std::int64_t pollIntervalMs = 60000;
  std::chrono::system_clock::time_point lastPollTime;
  mutable std::mutex lock;
  std::string globalCommunity;
  std::string globalVersion;
  SnmpV3Credentials globalV3;
  // The poller thread and its stop flag belong to the poll scheduler.
  bool stopRequested = false;
  std::int64_t cycleCount = 0;

  // A copy of the three settings fields, taken under `lock`.
  PollSettings settings() const;
};
using SnmpPollerPtr = std::shared_ptr<SnmpPoller>;

inline constexpr std::int64_t kMinPollIntervalMs = 60000;

std::filesystem::path snmpConfigPath();  // program folder / "snmp_config.json"
util::Json defaultSnmpConfig();          // the 14 keys in their order
util::Json loadSnmpConfig();
util::Json loadSnmpConfigFrom(const std::filesystem::path& path);
// Writes the document with its three secrets in the stored-secret form, mode 0600, through a
// temporary file renamed over the old one. False when the file cannot be written.
bool saveSnmpConfig(const std::filesystem::path& path, const util::Json& config);

SnmpAuthProtocol parseAuthProtocol(const std::string& text);
SnmpPrivProtocol parsePrivProtocol(const std::string& text);
SnmpSecurityLevel parseSecurityLevel(const std::string& text);
SnmpV3Credentials buildGlobalV3Config(const util::Json& config);
// `v2c_community_read` (decrypted) when it is a text, else "public".
std::string configReadCommunity(const util::Json& config);
// `version` when it is a text, else "none".
std::string configVersion(const util::Json& config);

void initPollerLocks();
// Throws std::overflow_error when `poll_interval` seconds do not fit in milliseconds.
SnmpPollerPtr newSnmpPoller(store::SnmpDatabasePtr db, std::int64_t requestedIntervalMs);
SnmpPollerPtr newSnmpPollerFrom(store::SnmpDatabasePtr db, std::int64_t requestedIntervalMs,
                                const util::Json& config);

// The immediate-poll queue: ids > 0 ask for one device, 0 for a full cycle.
void requestImmediatePoll(std::int64_t deviceId);
bool hasImmediatePollRequests();
std::int64_t popImmediatePollRequest();  // -1 when empty

std::vector<util::Json> sliceDevices(const std::vector<util::Json>& devices, std::size_t start, std::size_t count);

}  // namespace snmp::monitoring
