/*
 * Starts, stops, reports and reloads the process's single trap receiver, held through
 * globalTrapReceiver and trapReceiverRefAssign. Start-up and the start route both create the
 * receiver on the configured trap port when none exists, and register it before starting it. A
 * failed start therefore still leaves a receiver whose status and last error can be read and whose
 * start can be retried.
 */
#include "snmp/traps/trap_control.hpp"

#include "snmp/traps/trap_credentials.hpp"
#include "snmp/traps/trap_filter_list.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "util/console.hpp"
#include "util/json.hpp"

namespace snmp::traps {
namespace {

std::string startedText(std::int64_t port) { return "Trap receiver started on port " + std::to_string(port); }

// With port 162 and the error "bind failed" the text reads "Trap receiver failed to start on port
// 162: bind failed"; an empty error drops the colon part.
std::string failedText(const TrapReceiver& receiver) {
  const std::string error = receiver.lastError();
  return "Trap receiver failed to start on port " + std::to_string(receiver.port()) +
         (error.empty() ? std::string() : ": " + error);
}

}  // namespace

bool initTrapReceiverAtStartup(const store::SnmpDatabasePtr& db) {
  const std::int64_t port = trapPort();
  util::consoleLine("[SNMP] Starting trap receiver on UDP port " + std::to_string(port) + "...");
  try {
    TrapReceiverPtr receiver = newTrapReceiver(db, port);
    // Registered before the start, so the start route and the status see this receiver even when
    // binding fails.
    trapReceiverRefAssign(receiver);
    if (startTrapReceiver(*receiver) == trsRunning) return true;
    util::consoleLine("[SNMP] ⚠️ Trap receiver failed to start (non-fatal): " + receiver->lastError());
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SNMP] ⚠️ Trap receiver failed to start (non-fatal): ") + e.what());
  }
  return false;
}

TrapControlReply startTrapReceiverService() {
  try {
    TrapReceiverPtr receiver = globalTrapReceiver();
    if (!receiver) {
      const store::SnmpDatabasePtr db = store::globalSnmpDb();
      if (!db) return {false, "SNMP database not initialized"};
      receiver = newTrapReceiver(db, trapPort());
      trapReceiverRefAssign(receiver);
    }
    if (startTrapReceiver(*receiver) == trsRunning) return {true, startedText(receiver->port())};
    return {false, failedText(*receiver)};
  } catch (const std::exception& e) {
    return {false, std::string("Trap receiver failed to start: ") + e.what()};
  }
}

TrapControlReply stopTrapReceiverService() {
  // Stop reports success even when no receiver exists.
  if (const TrapReceiverPtr receiver = globalTrapReceiver()) stopTrapReceiver(*receiver);
  return {true, "Trap receiver stopped"};
}

util::Json trapReceiverServiceStatus() {
  if (const TrapReceiverPtr receiver = globalTrapReceiver()) return getTrapReceiverStatus(*receiver);
  util::Json status = util::Json::object();
  status["running"] = false;
  status["state"] = "not_initialized";
  return status;
}

void reloadTrapCredentialsIfReceiver() {
  // Credentials and filters are reloaded against the existing receiver's own store, not against
  // globalSnmpDb().
  if (const TrapReceiverPtr receiver = globalTrapReceiver()) reloadV3TrapCredentials(receiver->db());
}

void reloadTrapFiltersIfReceiver() {
  if (const TrapReceiverPtr receiver = globalTrapReceiver()) reloadTrapFilters(receiver->db());
}

}  // namespace snmp::traps
