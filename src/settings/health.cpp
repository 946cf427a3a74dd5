/*
 * Builds the health and statistics replies, starting from the server log's stats object and adding
 * process and environment fields. Both replies catch any exception, log it and answer with success
 * false.
 */
#include "settings/health.hpp"

#include <unistd.h>

#include <filesystem>

#include "core/databases.hpp"
#include "core/server_log.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/time_format.hpp"

namespace settings {

util::Json healthReply(bool snmpStoreOpen) {
  try {
    util::Json data = core::getServerStats();
    data["status"] = "healthy";
    data["timestamp"] = util::formatIsoLocal(util::SystemClock::now());
    data["pid"] = static_cast<std::int64_t>(::getpid());
    // A failed probe only marks the database disconnected; the reply stays healthy.
    bool connected = true;
    try {
      core::mainDb().queryValue("SELECT 1");
    } catch (const std::exception&) {
      connected = false;
    }
    data["database"] = connected ? "connected" : "disconnected";
    data["snmp_module"] = snmpStoreOpen ? "initialized" : "not initialized";
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["data"] = std::move(data);
    return reply;
  } catch (const std::exception& e) {
    // Reached when the stats or the time formatting throw; this answer carries status "unhealthy"
    // beside the error.
    core::logServerError("health", e.what(), "");
    util::Json reply = util::Json::object();
    reply["success"] = false;
    reply["status"] = "unhealthy";
    reply["error"] = e.what();
    return reply;
  }
}

util::Json serverStatsReply() {
  try {
    util::Json data = core::getServerStats();
    data["pid"] = static_cast<std::int64_t>(::getpid());
    // current_path throws when the working folder cannot be read, and that lands in the catch
    // below.
    data["working_dir"] = std::filesystem::current_path().string();
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["data"] = std::move(data);
    return reply;
  } catch (const std::exception& e) {
    core::logServerError("server-stats", e.what(), "");
    return util::failureReply(e.what());
  }
}

}  // namespace settings
