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
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "snmp/engine/records.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"
#include "util/thread_annotations.hpp"

namespace snmp::monitoring {

enum PollerState : std::uint8_t { psStopped = 0, psRunning = 1, psPaused = 2 };
std::string pollerStateName(PollerState state);

// What every request of one poll needs of the poller-wide settings.
struct PollSettings {
  std::string globalCommunity;
  std::string globalVersion;
  SnmpV3Credentials globalV3;
};

// The poller thread's clock, waits and trace. The defaults are the system clock, waits that
// wake at once on a stop request, and no trace; tests and the drivers replace them before the
// thread starts (they are read without a lock afterwards).
struct PollerHooks {
  std::function<std::chrono::system_clock::time_point()> now;
  // Waits the given time; false when `stop` was requested (before or during the wait).
  std::function<bool(std::stop_token, std::chrono::milliseconds)> sleep;
  // One line of what the thread did ("cycle" n, "device" id, "wait" steps, ...); may be empty.
  std::function<void(std::string_view what, std::int64_t value)> trace;
  // Capability discovery's wait per request in the cycle's device polls.
  std::int64_t discoveryTimeoutMs = 3000;
};
PollerHooks defaultPollerHooks();

struct SnmpPoller {
  mutable util::Mutex lock;
  PollerState state GUARDED_BY(lock) = psStopped;
  store::SnmpDatabasePtr db;
  std::int64_t pollIntervalMs GUARDED_BY(lock) = 60000;
  std::chrono::system_clock::time_point lastPollTime GUARDED_BY(lock);
  std::string globalCommunity GUARDED_BY(lock);
  std::string globalVersion GUARDED_BY(lock);
  SnmpV3Credentials globalV3 GUARDED_BY(lock);
  bool stopRequested GUARDED_BY(lock) = false;
  // Used by the poller thread alone (one thread at a time: a start joins the one before).
  std::int64_t cycleCount = 0;
  double lastAutoInventoryTime = 0;  // epoch seconds of the last automatic inventory pass
  PollerHooks hooks = defaultPollerHooks();
  // Serialises the start and stop calls' hand-over of `thread`.
  util::Mutex threadLock;
  // Last member: destroyed first, so the thread is stopped and joined before the fields it
  // uses go away.
  std::jthread thread GUARDED_BY(threadLock);

  // A copy of the three settings fields, taken under `lock`.
  PollSettings settings() const EXCLUDES(lock);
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
// The strict readings (the connection test's and the MAC table poll's): the same names, but an
// unknown text means none instead of SHA or AES.
SnmpAuthProtocol authProtocolOrNone(const std::string& text);
SnmpPrivProtocol privProtocolOrNone(const std::string& text);
SnmpSecurityLevel parseSecurityLevel(const std::string& text);
SnmpV3Credentials buildGlobalV3Config(const util::Json& config);
// `v2c_community_read` (decrypted) when it is a text, else "public".
std::string configReadCommunity(const util::Json& config);
// `version` when it is a text, else "none".
std::string configVersion(const util::Json& config);

// `poll_interval` (integer seconds, 60 when missing or not an integer) in milliseconds, not yet
// raised to the minimum. Throws std::overflow_error when the product does not fit.
std::int64_t configPollIntervalMs(const util::Json& config);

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
