// Subtree walks.
//
// A GETBULK answer is scanned in order: each varbind inside the root and not an exception
// is collected and becomes the next starting point; the first one outside or exceptional
// ends the walk. An answer whose last collected OID equals the previous answer's ends the
// walk too (a device that does not advance). The time limit is tested only before a
// request, so a request under way is never cut short.
#include "snmp/engine/walk.hpp"

#include <atomic>
#include <fmt/format.h>

#include "snmp/engine/message.hpp"
#include "snmp/engine/request_support.hpp"
#include "snmp/engine/requests.hpp"
#include "util/console.hpp"

namespace snmp {
namespace detail {
namespace {
std::atomic<std::int64_t> bulkLimitMs{120000};
std::atomic<std::int64_t> getNextLimitMs{60000};
}  // namespace

WalkTimeLimits walkTimeLimits() {
  return {std::chrono::milliseconds(bulkLimitMs.load()), std::chrono::milliseconds(getNextLimitMs.load())};
}

void setWalkTimeLimits(WalkTimeLimits limits) {
  bulkLimitMs = limits.bulk.count();
  getNextLimitMs = limits.getNext.count();
}
}  // namespace detail

namespace {

using detail::Clock;

constexpr std::int32_t kMaxRepetitions = 25;

SnmpResult finished(std::vector<VarBind> collected, bool success, std::string error, Clock::time_point start) {
  SnmpResult r;
  r.success = success;
  r.varBinds = std::move(collected);
  r.error = std::move(error);
  r.responseTimeMs = detail::millisecondsSince(start);
  return r;
}

// The GETBULK walks' time test, made before each request; prints the walk's line when over.
bool bulkTimeLimitReached(Clock::time_point start, const char* tag, std::size_t collected) {
  const auto elapsed = Clock::now() - start;
  if (elapsed <= detail::walkTimeLimits().bulk) return false;
  util::consolef("{} Time limit reached ({}s), returning {} results", tag,
                 std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), collected);
  return true;
}

// What a walk returns when an error escapes it.
SnmpResult interrupted(const char* tag, const std::exception& e, std::vector<VarBind> collected, Clock::time_point start) {
  util::consolef("{} Unexpected exception: {}", tag, e.what());
  const bool any = !collected.empty();
  return finished(std::move(collected), any, (any ? "Walk interrupted: " : "Walk failed: ") + std::string(e.what()), start);
}

// Scans one GETBULK answer into `collected`. Returns true when the walk must stop.
// The answer's varbinds are moved into `collected`.
bool scanBulkAnswer(const Oid& root, std::vector<VarBind>& answer, std::vector<VarBind>& collected, Oid& current,
                    Oid& last, const char* notAdvancingLine) {
  std::size_t appended = 0;
  bool outside = false;
  for (VarBind& vb : answer) {
    if (!oidHasPrefix(root, vb.oid) || isExceptionValue(vb)) {
      outside = true;
      break;
    }
    current = vb.oid;
    collected.push_back(std::move(vb));
    ++appended;
  }
  if (appended > 0 && current == last) {
    util::consoleLine(notAdvancingLine);
    return true;
  }
  last = current;
  return outside || appended == 0;
}

// One session for all of a walk's requests (one resolution, one socket while answers come);
// none when the port is not valid, and then each request reports that itself.
UdpSession* openWalkSession(std::optional<UdpSession>& session, const std::string& host, const SnmpOptions& options,
                            UdpSession::AnswerId answerId) {
  const auto port = detail::agentPort(options);
  return port ? &session.emplace(host, *port, answerId) : nullptr;
}

// GETNEXT from `current`, collecting below `root` after what is already collected.
SnmpResult walkGetNext(const std::string& host, const SnmpV3Credentials& credentials, const Oid& root, Oid current,
                       std::vector<VarBind> collected, const SnmpOptions& options, std::int64_t maxRequests,
                       Clock::time_point walkStart, UdpSession* session) {
  const auto limit = detail::walkTimeLimits().getNext;
  for (std::int64_t pass = 0; pass < maxRequests; ++pass) {
    if (Clock::now() - walkStart > limit) {
      util::consolef("[SNMPv3 Walk] Time limit reached ({:.1f}s), returning {} results",
                     std::chrono::duration<double>(limit).count(), collected.size());
      break;
    }
    SnmpResult r = session ? detail::snmpV3GetNextOn(*session, credentials, {current}, options)
                           : snmpV3GetNext(host, credentials, {current}, options);
    if (!r.success) {
      if (!collected.empty()) break;
      return finished({}, false, r.error, walkStart);
    }
    if (r.varBinds.empty()) break;
    VarBind& vb = r.varBinds.front();
    if (!oidHasPrefix(root, vb.oid) || isExceptionValue(vb)) break;
    if (vb.oid == current) {
      util::consoleLine("[SNMPv3 Walk] OID not advancing, stopping walk");
      break;
    }
    current = vb.oid;
    collected.push_back(std::move(vb));
  }
  const bool any = !collected.empty();
  return finished(std::move(collected), any, any ? "" : "No data returned", walkStart);
}

}  // namespace

SnmpResult snmpWalk(const std::string& host, const std::string& community, const Oid& root, const SnmpOptions& options,
                    std::int64_t maxRequests) {
  const auto start = Clock::now();
  std::vector<VarBind> collected;
  try {
    std::optional<UdpSession> own;
    UdpSession* session = openWalkSession(own, host, options, detail::communityAnswerId);
    Oid current = root;
    Oid last = root;
    for (std::int64_t pass = 0; pass < maxRequests; ++pass) {
      if (bulkTimeLimitReached(start, "[SNMP Walk]", collected.size())) break;
      SnmpResult r;
      try {
        r = session ? detail::snmpGetBulkOn(*session, community, {current}, 0, kMaxRepetitions, options)
                    : snmpGetBulk(host, community, {current}, 0, kMaxRepetitions, options);
      } catch (const std::exception& e) {
        util::consoleLine(std::string("[SNMP Walk] GETBULK exception: ") + e.what());
        if (!collected.empty()) break;
        return finished({}, false, std::string("GETBULK failed: ") + e.what(), start);
      }
      if (!r.success) {
        if (!collected.empty()) break;
        return finished({}, false, r.error, start);
      }
      if (scanBulkAnswer(root, r.varBinds, collected, current, last,
                         "[SNMP Walk] OID not advancing, possible device issue. Stopping walk."))
        break;
    }
    return finished(std::move(collected), true, "", start);
  } catch (const std::exception& e) {
    return interrupted("[SNMP Walk]", e, std::move(collected), start);
  }
}

SnmpResult snmpV3Walk(const std::string& host, const SnmpV3Credentials& credentials, const Oid& root,
                      const SnmpOptions& options, std::int64_t maxRequests) {
  const auto start = Clock::now();
  std::vector<VarBind> collected;
  try {
    std::optional<UdpSession> own;
    UdpSession* shared = openWalkSession(own, host, options, detail::v3AnswerId);
    Oid current = root;
    Oid last = root;
    int errors = 0;
    for (std::int64_t pass = 1; pass <= maxRequests; ++pass) {
      if (bulkTimeLimitReached(start, "[SNMPv3 Walk]", collected.size())) break;
      SnmpResult r;
      try {
        r = shared ? detail::snmpV3GetBulkOn(*shared, credentials, {current}, 0, kMaxRepetitions, options)
                   : snmpV3GetBulk(host, credentials, {current}, 0, kMaxRepetitions, options);
      } catch (const std::exception& e) {
        util::consoleLine(std::string("[SNMPv3 Walk] GETBULK exception: ") + e.what());
        if (++errors < 3) continue;
        util::consoleLine("[SNMPv3 Walk] Too many errors, falling back to GETNEXT");
        // Go on from where the walk stands, below the same root, keeping what it has.
        return walkGetNext(host, credentials, root, current, std::move(collected), options, maxRequests - pass, start,
                           shared);
      }
      if (r.success) {
        if (r.varBinds.empty()) break;
        if (scanBulkAnswer(root, r.varBinds, collected, current, last,
                           "[SNMPv3 Walk] OID not advancing, possible device issue. Stopping walk."))
          break;
        errors = 0;
        continue;
      }
      if (++errors < 3) continue;
      if (!collected.empty()) break;
      util::consoleLine("[SNMPv3 Walk] GETBULK failed, falling back to GETNEXT: " + r.error);
      return walkGetNext(host, credentials, root, root, {}, options, maxRequests, start, shared);
    }
    const bool any = !collected.empty();
    return finished(std::move(collected), any, any ? "" : "No data returned", start);
  } catch (const std::exception& e) {
    return interrupted("[SNMPv3 Walk]", e, std::move(collected), start);
  }
}

SnmpResult snmpV3WalkGetNext(const std::string& host, const SnmpV3Credentials& credentials, const Oid& start,
                             const SnmpOptions& options, std::int64_t maxRequests, Clock::time_point walkStart) {
  std::optional<UdpSession> own;
  return walkGetNext(host, credentials, start, start, {}, options, maxRequests, walkStart,
                     openWalkSession(own, host, options, detail::v3AnswerId));
}

}  // namespace snmp
