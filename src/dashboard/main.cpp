// The dashboard program: wires the subsystems into the start-up and runs it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include <httplib.h>

#include "api/device_sync_hooks.hpp"
#include "api/route_table.hpp"
#include "api/routes.hpp"
#include "core/database_bootstrap.hpp"
#include "core/secret_cipher.hpp"
#include "core/startup.hpp"
#include "core/syslog_device_cleanup.hpp"
#include "jobs/profile_scheduler.hpp"
#include "mail/secret_codec.hpp"
#include "netmap/netmap_database.hpp"
#include "netmap/netmap_facade.hpp"
#include "netmap/task_manager.hpp"
#include "netmap/vendor_enrichment.hpp"
#include "platform/signals.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "snmp/monitoring/snmp_startup.hpp"
#include "snmp/store/snmp_database.hpp"
#include "snmp/traps/trap_control.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "syslog_analytics/reload_signal.hpp"
#include "syslog_analytics/stats_threads.hpp"
#include "util/console.hpp"

int main() {
  // The data folder holds password hashes, session tokens and device configurations: what
  // the program creates (folders, databases, backups, logs) is for its owner and group only.
  ::umask(027);
  // Ctrl-C and a service stop end the dashboard at once with code 1: every write it makes
  // is a committed SQLite transaction, so there is nothing to flush.
  platform::installStopSignals([](int signal) {
    util::consoleErrorLine(signal == SIGINT ? "SIGINT: Interrupted by Ctrl-C." : "SIGTERM: Terminated.");
    util::consoleFlush();
    ::_exit(1);
  });
  try {
    // The SMTP password is kept in the same stored-secret form as device passwords. The mail
    // settings encode only what a user typed (a stored value keeps its form), so every
    // value is enciphered, also one that happens to begin with "ENC:".
    mail::setSecretCodec(core::encryptTypedPassword, core::decryptPassword);
    // Every subsystem that keeps something per device hears of devices through the events.
    core::subscribeSyslogDeviceCleanup();
    syslog_analytics::subscribeSyslogReloadOnDeviceChanges();
    api::subscribeDeviceSyncHooks();
    core::DashboardServices services;
    services.backgroundTasks = {
        {"Stats Refresh", syslog_analytics::statsRefreshThread},
        {"Stats Validator", syslog_analytics::statsValidatorThread},
        {"Retention", syslog_analytics::retentionThread},
        {"SyslogAggregator", syslog_analytics::statsAggregatorThread},
        {"Scheduler", jobs::backupSchedulerThread},
        {"Vendor Enrichment", netmap::vendorEnrichmentThread},
    };
    // The SNMP start-up opens the store, starts the poller and then the trap receiver over the
    // store (its failure is not fatal).
    snmp::traps::initTrapModule();
    snmp::monitoring::setTrapReceiverStart(
        [](const snmp::store::SnmpDatabasePtr& db) { snmp::traps::initTrapReceiverAtStartup(db); });
    services.beginSnmpSubsystem = snmp::monitoring::beginSnmpSubsystem;
    services.finishSnmpSubsystem = snmp::monitoring::finishSnmpSubsystem;
    services.startPoller = [] {
      if (const auto poller = snmp::monitoring::globalPoller()) snmp::monitoring::startPoller(*poller);
    };
    services.getSnmpDbPath = snmp::store::getSnmpDbPath;
    services.initNetMap = netmap::initNetMap;
    services.syncNetMapDevices = netmap::syncNetMapDevices;
    services.newTaskManager = netmap::newTaskManager;
    api::setDeviceSyncHooks({.syncToNetMap = netmap::syncNetMapDevice,
                             .removeFromNetMap = netmap::removeFromNetMap,
                             .removeFromNetMapByIp = netmap::removeFromNetMapByIp});
    services.switchesImage = core::builtSwitchesImage();
    services.makeDatabaseFilesAhead = {[] { snmp::store::makeSnmpDatabaseFileAhead(snmp::store::builtSnmpImage()); },
                                       [] { netmap::makeNetMapDatabaseFileAhead(netmap::builtNetMapImage()); }};
    services.prepareRoutes = [] {
      return [table = api::buildRouteTable()](httplib::Server& server) { api::installRouteTable(server, table); };
    };
    const int code = core::webDashboardMain(services);
    snmp::monitoring::shutdownSnmpSubsystem();
    return code;
  } catch (const std::exception& e) {
    util::consoleErrorLine(std::string("Error: unhandled exception: ") + e.what());
    return 1;
  }
}
