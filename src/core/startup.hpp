// The dashboard's entry and main body: banner, server log, data folder, pending restore,
// database bootstrap, background threads, web server settings, SNMP and network map, and
// then HTTP until the process is stopped.
//
// The subsystems that the start-up launches are handed in as DashboardServices so that the
// core library links none of them; an empty member means the subsystem is not part of this
// build, and the start-up says so on the console.
#pragma once

#include <functional>
#include <string>

namespace httplib {
class Server;
}

namespace core {

struct DashboardServices {
  // Background thread bodies; each runs on its own thread for the life of the process.
  std::function<void()> statsRefreshThread;
  std::function<void()> statsValidatorThread;
  std::function<void()> retentionThread;
  std::function<void()> statsAggregatorThread;
  std::function<void()> backupSchedulerThread;
  std::function<void()> vendorEnrichmentThread;

  // SNMP: initSnmpSubsystem(database path) -> ok; the SNMP database path; start the poller.
  std::function<bool(const std::string&)> initSnmpSubsystem;
  std::function<std::string()> getSnmpDbPath;
  std::function<void()> startPoller;

  // Network map: initNetMap() -> ok; sync from switches.db; create the task manager.
  std::function<bool()> initNetMap;
  std::function<void(const std::string&)> syncNetMapDevices;
  std::function<void()> newTaskManager;

  // Installs the route table on the server (one catch-all handler per method).
  std::function<void(httplib::Server&)> registerRoutes;
};

struct WebServerSettings {
  int port = 51455;
  std::string bindAddress = "0.0.0.0";
  std::size_t maxBodyBytes = 268435456;  // the largest import body; most routes allow far less
  int threadPoolSize = 64;
};

// Runs the dashboard; returns the process exit code when the server stops (it normally
// runs until a signal ends the process).
int webDashboardMain(const DashboardServices& services);

// The web settings in force (port from VELMORA_HTTP_PORT).
WebServerSettings webServerSettings();

}  // namespace core
