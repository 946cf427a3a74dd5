// The dashboard's entry and main body: banner, server log, data folder, pending restore,
// database bootstrap, background threads, web server settings, SNMP and network map, and
// then HTTP until the process is stopped.
//
// The subsystems that the start-up launches are handed in as DashboardServices so that the
// core library links none of them; an empty member (or a task without a body) means the
// subsystem is not part of this build, and the start-up says so on the console.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/background_tasks.hpp"

namespace httplib {
class Server;
}

namespace core {

struct SwitchesImage;

struct DashboardServices {
  // The long-lived background threads, started in this order after the databases are ready
  // and stopped (the last first) when the server stops. Each task's name is its console
  // tag ("Stats Refresh", "Stats Validator", "Retention", "SyslogAggregator", "Scheduler",
  // "Vendor Enrichment"); the start-up prints the lines that belong to it.
  std::vector<NamedTask> backgroundTasks;

  // SNMP: its start-up in two halves, beginSnmpSubsystem(database path) -> begun (run on a
  // worker, its lines held) and finishSnmpSubsystem(begun) -> ok (run where the lines
  // belong); the SNMP database path; start the poller.
  std::function<bool(const std::string&)> beginSnmpSubsystem;
  std::function<bool(bool)> finishSnmpSubsystem;
  std::function<std::string()> getSnmpDbPath;
  std::function<void()> startPoller;

  // Network map: initNetMap() -> ok; sync from switches.db; create the task manager. They run
  // on a worker, their lines held.
  std::function<bool()> initNetMap;
  std::function<void(const std::string&)> syncNetMapDevices;
  std::function<void()> newTaskManager;

  // Start building the database files the modules above open, when the data folder has none
  // yet, side by side with switches.db (util::makeDatabaseFileAhead). Run after a pending
  // system restore is applied and before switches.db is made.
  std::vector<std::function<void()>> makeDatabaseFilesAhead;

  // The image of a new switches.db made in the build (builtSwitchesImage()), written on a
  // fresh data folder instead of building the file; none: built at start-up.
  const SwitchesImage* switchesImage = nullptr;

  // Builds the route table and returns what installs it on the server (one catch-all
  // handler per method). It runs on a worker while the databases are made: building reads
  // no database and prints nothing.
  std::function<std::function<void(httplib::Server&)>()> prepareRoutes;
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
