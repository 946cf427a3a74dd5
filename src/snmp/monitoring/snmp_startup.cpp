/*
 * Starts and stops SNMP monitoring, and runs the connection tests. beginSnmpSubsystem opens and
 * publishes the store, optionally copies devices from a switches database, then creates, publishes
 * and starts the poller. Any exception there is printed and makes it return false.
 * finishSnmpSubsystem then calls the trap receiver start that setTrapReceiverStart stored, so that
 * start must be set before it runs. The connection tests go through runTest, which turns both
 * query results and thrown exceptions into an SnmpTestResult.
 */
#include "snmp/monitoring/snmp_startup.hpp"

#include <exception>

#include "snmp/monitoring/poller_control.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/store/device_sync.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

constexpr std::int64_t kStartUpIntervalMs = 60000;  // "take the interval from the settings file"

// A function-local static is built on first use, so setting it before main's start-up does not
// depend on the order in which globals are initialised.
TrapReceiverStart& trapReceiverStart() {
  static TrapReceiverStart start;
  return start;
}

template <typename Test>
SnmpTestResult runTest(Test&& test) {
  SnmpTestResult result;
  try {
    const queries::ConnectionTestResult r = test();
    result.success = r.success;
    result.message = r.message;
    result.responseTimeMs = static_cast<std::int64_t>(r.responseTimeMs);
  } catch (const std::exception& e) {
    // Any exception becomes a failed result with a prefixed message and a time of 0, so callers
    // never see a throw.
    result = SnmpTestResult{false, std::string("Connection test failed: ") + e.what(), 0};
  }
  return result;
}

}  // namespace

void setTrapReceiverStart(TrapReceiverStart start) { trapReceiverStart() = std::move(start); }

bool initSnmpSubsystem(const std::string& switchesDbPath) {
  return finishSnmpSubsystem(beginSnmpSubsystem(switchesDbPath));
}

bool beginSnmpSubsystem(const std::string& switchesDbPath) {
  util::consoleLine("[SNMP] Initializing SNMP subsystem...");
  try {
    const store::SnmpDatabasePtr db = store::newSnmpDatabase("");
    store::setGlobalSnmpDb(db);
    if (!switchesDbPath.empty()) {
      util::consoleLine("[SNMP] Syncing devices from: " + switchesDbPath);
      // A sync that throws lands in the catch below, so the poller is never created and the
      // start-up returns false.
      store::syncAllFromSwitchesDb(*db, switchesDbPath);
    }
    setGlobalPoller(newSnmpPoller(db, kStartUpIntervalMs));
    util::consoleLine("[SNMP] Starting background poller automatically...");
    startPoller(*globalPoller());
    return true;
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SNMP] ❌ Failed to initialize SNMP: ") + e.what());
    return false;
  }
}

bool finishSnmpSubsystem(bool begun) {
  // When the first half failed, no receiver is started and failure passes through.
  if (!begun) return false;
  // The trap receiver, after the poller; it prints its own lines (its port may be overridden).
  if (const TrapReceiverStart& start = trapReceiverStart()) {
    try {
      // The receiver gets the store published by the first half.
      start(store::globalSnmpDb());
    } catch (const std::exception& e) {
      util::consoleLine(std::string("[SNMP] ⚠️ Trap receiver failed to start (non-fatal): ") + e.what());
    }
  }
  // A receiver failure above still reaches this line, so the start-up reports success.
  util::consoleLine("[SNMP] ✅ SNMP subsystem initialized successfully (poller running)");
  return true;
}

void shutdownSnmpSubsystem() {
  if (const SnmpPollerPtr poller = globalPoller()) {
    // The stop request comes first because the poller's waits end on it; joining first would block
    // until the thread finished its own waits.
    stopPoller(*poller);
    joinPoller(*poller);
  }
}

void syncAllDevicesToSnmp(const std::string& switchesDbPath) {
  // When no store has been published, this does nothing.
  if (const store::SnmpDatabasePtr db = store::globalSnmpDb()) store::syncAllFromSwitchesDb(*db, switchesDbPath);
}

SnmpTestResult testSnmpConnection(const std::string& host, const std::string& community, std::int64_t port) {
  return runTest([&] { return queries::testConnection(host, community, port); });
}

SnmpTestResult testSnmpConnectionV3(const std::string& host, const std::string& userName,
                                    const std::string& authProtocolName, const std::string& authPassword,
                                    const std::string& privProtocolName, const std::string& privPassword,
                                    const std::string& securityLevelName, std::int64_t port) {
  return runTest([&] {
    // The credentials are built inside the lambda, so anything thrown while building them is also
    // turned into a failed result by runTest.
    const SnmpV3Credentials credentials{userName,     authProtocolOrNone(authProtocolName),
                                        authPassword, privProtocolOrNone(privProtocolName),
                                        privPassword, parseSecurityLevel(securityLevelName)};
    return queries::testConnectionV3(host, credentials, port);
  });
}

}  // namespace snmp::monitoring
