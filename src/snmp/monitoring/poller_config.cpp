// The poller's settings and the poller object. The file is read whole on every call (it is
// small and read once per start or reload); the readers below apply each key's own fallback,
// so a partial or hand-edited file never leaves the poller without a setting.
#include "snmp/monitoring/poller_config.hpp"

#include <condition_variable>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/secret_cipher.hpp"
#include "platform/program_dir.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

// The keys whose values are secrets at rest.
constexpr const char* kSecretKeys[] = {"v2c_community_read", "v2c_community_write", "v3_auth_password",
                                       "v3_priv_password"};

// Gives the key's text only when the config is an object and the key holds a string; a missing
// key, a number such as "version": 2, or a non-object document all give the fallback.
std::string textOr(const util::Json& config, const char* key, const std::string& fallback) {
  if (!config.is_object()) return fallback;
  const auto it = config.find(key);
  return it != config.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Same look-up as textOr, but a found string goes through core::decryptPassword before it is
// returned; the fallback is returned as given, not decrypted.
std::string secretOr(const util::Json& config, const char* key, const std::string& fallback) {
  if (!config.is_object()) return fallback;
  const auto it = config.find(key);
  return it != config.end() && it->is_string() ? core::decryptPassword(it->get<std::string>()) : fallback;
}

// Process-wide FIFO of immediate-poll ids; as a function-local static it is built on first use and
// shared by every poller.
struct ImmediateQueue {
  util::Mutex lock;
  std::deque<std::int64_t> ids GUARDED_BY(lock);
};
ImmediateQueue& immediateQueue() {
  static ImmediateQueue q;
  return q;
}

}  // namespace

// Gives the enumerator's own name; a value outside the three enumerators gives an empty string.
std::string pollerStateName(PollerState state) {
  switch (state) {
    case psStopped: return "psStopped";
    case psRunning: return "psRunning";
    case psPaused: return "psPaused";
  }
  return "";
}

PollerHooks defaultPollerHooks() {
  PollerHooks hooks;
  hooks.now = [] { return std::chrono::system_clock::now(); };
  // The predicate never becomes true, so wait_for returns only when the duration has passed or
  // `stop` is requested; the result then tells which of the two ended the wait.
  hooks.sleep = [](std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock hold(m);
    cv.wait_for(hold, stop, duration, [] { return false; });
    return !stop.stop_requested();
  };
  return hooks;
}

// Copies the three fields under one hold of `lock`, so a reload running at the same time is seen
// either wholly or not at all.
PollSettings SnmpPoller::settings() const {
  const util::LockGuard hold(lock);
  return PollSettings{globalCommunity, globalVersion, globalV3};
}

std::filesystem::path snmpConfigPath() { return platform::programDir() / "snmp_config.json"; }

util::Json defaultSnmpConfig() {
  util::Json c = util::Json::object();
  c["version"] = "none";
  c["v2c_community_read"] = "public";
  c["v2c_community_write"] = "";
  c["port"] = 161;
  c["timeout"] = 5;
  c["retries"] = 2;
  c["poll_interval"] = 60;
  c["auto_start_poller"] = true;
  c["v3_username"] = "";
  c["v3_auth_protocol"] = "SHA";
  c["v3_auth_password"] = "";
  c["v3_priv_protocol"] = "AES";
  c["v3_priv_password"] = "";
  c["v3_security_level"] = "authPriv";
  return c;
}

util::Json loadSnmpConfig() { return loadSnmpConfigFrom(snmpConfigPath()); }

// A missing file (readFile gives no text) and any exception, such as a parse error, both give the
// defaults; a file that parses to a non-object is still returned, and the readers' is_object
// checks then fall back key by key.
util::Json loadSnmpConfigFrom(const std::filesystem::path& path) {
  try {
    const std::optional<std::string> text = util::readFile(path);
    if (!text) return defaultSnmpConfig();
    return util::parseJson(*text);
  } catch (...) {
    return defaultSnmpConfig();
  }
}

// Encrypts a copy, so the caller's document keeps its plain secrets; only secret keys holding
// strings are encrypted, and any exception, or a failed write whose message is dropped, gives
// false.
bool saveSnmpConfig(const std::filesystem::path& path, const util::Json& config) {
  try {
    util::Json stored = config;
    if (stored.is_object())
      for (const char* key : kSecretKeys) {
        const auto it = stored.find(key);
        if (it != stored.end() && it->is_string()) *it = core::encryptPassword(it->get<std::string>());
      }
    std::string error;
    return util::writeFileAtomic(path, util::dumpJson(stored, 2), 0600, &error);
  } catch (...) {
    return false;
  }
}

// The settings file's readings: an unknown text is SHA or AES.
SnmpAuthProtocol parseAuthProtocol(const std::string& text) { return authProtocolFromText(text).value_or(apSha); }
SnmpPrivProtocol parsePrivProtocol(const std::string& text) { return privProtocolFromText(text).value_or(ppAes); }
SnmpAuthProtocol authProtocolOrNone(const std::string& text) { return authProtocolFromText(text).value_or(apNone); }
SnmpPrivProtocol privProtocolOrNone(const std::string& text) { return privProtocolFromText(text).value_or(ppNone); }

// Compared lower-cased, so "AuthNoPriv" matches; any other text, including an empty one, gives
// slAuthPriv.
SnmpSecurityLevel parseSecurityLevel(const std::string& text) {
  const std::string t = util::toLower(text);
  if (t == "noauthnopriv") return slNoAuthNoPriv;
  if (t == "authnopriv") return slAuthNoPriv;
  return slAuthPriv;
}

SnmpV3Credentials buildGlobalV3Config(const util::Json& config) {
  SnmpV3Credentials c;
  c.userName = textOr(config, "v3_username", "");
  c.authProtocol = parseAuthProtocol(textOr(config, "v3_auth_protocol", "SHA"));
  c.authPassword = secretOr(config, "v3_auth_password", "");
  c.privProtocol = parsePrivProtocol(textOr(config, "v3_priv_protocol", "AES"));
  c.privPassword = secretOr(config, "v3_priv_password", "");
  c.securityLevel = parseSecurityLevel(textOr(config, "v3_security_level", "authPriv"));
  return c;
}

std::string configReadCommunity(const util::Json& config) { return secretOr(config, "v2c_community_read", "public"); }

std::string configVersion(const util::Json& config) { return textOr(config, "version", "none"); }

void initPollerLocks() {
  // A mutex needs no initialisation; both queues' locks exist from the first use on.
  (void)immediateQueue();
}

SnmpPollerPtr newSnmpPoller(store::SnmpDatabasePtr db, std::int64_t requestedIntervalMs) {
  return newSnmpPollerFrom(std::move(db), requestedIntervalMs, loadSnmpConfig());
}

// The unsigned check comes first because a value above the int64 maximum cannot be read as int64;
// a negative or small value passes through, e.g. 30 gives 30000 and -5 gives -5000, both later
// raised to 60000 by the callers. A non-integer such as 60.5 keeps the default 60.
std::int64_t configPollIntervalMs(const util::Json& config) {
  std::int64_t seconds = 60;
  if (config.is_object()) {
    const auto it = config.find("poll_interval");
    if (it != config.end() && it->is_number_integer()) {
      if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw std::overflow_error("poll_interval is too large");
      seconds = it->get<std::int64_t>();
    }
  }
  std::int64_t configuredMs = 0;
  // Catches a product past the int64 range, e.g. poll_interval of 10^16 seconds, instead of
  // letting it wrap.
  if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &configuredMs))
    throw std::overflow_error("poll_interval is too large");
  return configuredMs;
}

SnmpPollerPtr newSnmpPollerFrom(store::SnmpDatabasePtr db, std::int64_t requestedIntervalMs,
                                const util::Json& config) {
  // Done first so an overflow throws before any poller exists.
  const std::int64_t configuredMs = configPollIntervalMs(config);
  initPollerLocks();
  auto poller = std::make_shared<SnmpPoller>();
  poller->db = std::move(db);
  const util::LockGuard hold(poller->lock);  // nobody else sees it yet; the analysis cannot know
  // A request equal to the minimum means "use the file": with poll_interval 300 the interval
  // becomes 300000 ms, while a request of 120000 is kept; either result below 60000 is raised to
  // 60000.
  std::int64_t interval = requestedIntervalMs == kMinPollIntervalMs ? configuredMs : requestedIntervalMs;
  poller->pollIntervalMs = interval < kMinPollIntervalMs ? kMinPollIntervalMs : interval;
  // Marks creation time as the last poll, so the status has a time to show before the first cycle
  // ends.
  poller->lastPollTime = poller->hooks.now();
  poller->globalCommunity = configReadCommunity(config);
  poller->globalVersion = configVersion(config);
  poller->globalV3 = buildGlobalV3Config(config);
  return poller;
}

void requestImmediatePoll(std::int64_t deviceId) {
  ImmediateQueue& q = immediateQueue();
  const util::LockGuard hold(q.lock);
  q.ids.push_back(deviceId);
}

bool hasImmediatePollRequests() {
  ImmediateQueue& q = immediateQueue();
  const util::LockGuard hold(q.lock);
  return !q.ids.empty();
}

// Takes the oldest id first; -1 when the queue is empty, which a caller can meet if another thread
// took the last id after its hasImmediatePollRequests check.
std::int64_t popImmediatePollRequest() {
  ImmediateQueue& q = immediateQueue();
  const util::LockGuard hold(q.lock);
  if (q.ids.empty()) return -1;
  const std::int64_t id = q.ids.front();
  q.ids.pop_front();
  return id;
}

// Indices past the end are skipped rather than failing: with 7 devices, start 5 and count 5 give
// the rows at 5 and 6, and start 10 gives an empty list.
std::vector<util::Json> sliceDevices(const std::vector<util::Json>& devices, std::size_t start, std::size_t count) {
  std::vector<util::Json> out;
  for (std::size_t i = 0; i < count; ++i)
    if (start + i < devices.size()) out.push_back(devices[start + i]);
  return out;
}

}  // namespace snmp::monitoring
