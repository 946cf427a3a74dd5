// The one data folder that the three programs share, and what lives at its top.
//
// dataFolder(): "$PROGRAMDATA/Velmora", or "/var/lib/Velmora" when PROGRAMDATA is unset.
// Every place that needs the data folder asks here, so there is only ever one. Pure path
// computation; nothing is created. Thread-safe.
#pragma once

#include <filesystem>
#include <string>

namespace shared {

std::filesystem::path dataFolder();
std::filesystem::path switchesDbPath();  // dataFolder() / "switches.db"

// Where the receiver, the scheduler program and the dashboard's own scheduler thread reach
// the dashboard: VELMORA_DASHBOARD_URL, else "http://127.0.0.1:" + VELMORA_HTTP_PORT
// (default 51455). No trailing slash.
std::string dashboardUrl();
int dashboardPort();  // VELMORA_HTTP_PORT, else 51455

// Reads an integer environment variable; nullopt-like fallback when unset or not a number.
int envInt(const char* name, int fallback);

}  // namespace shared
