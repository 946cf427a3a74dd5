// Where the dashboard finds its files: switches.db and users.db, the configuration-backup
// folder, the Python interpreter and the bridge scripts, and the desktop tool's settings
// file that older installations used.
//
// Every function looks afresh at each call (nothing is cached) and never fails: each has a
// last-resort answer. Most print what they found so the console shows where the system
// looked. Thread-safe (no state).
//
// Linux stand-ins for the Windows locations: the data folder is shared::dataFolder();
// "C:\Users" is /home; LOCALAPPDATA falls back to $HOME/.local/share and USERPROFILE to
// $HOME; "Documents\Tidemarks" is $HOME/Documents/Tidemarks; "C:\Backups" has no
// counterpart. The interpreter finder accepts python.exe, bin/python3 and python3 in each
// of its folders and finally /usr/bin/python3.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace core {

std::string getDbPath();  // prints "Using fixed database path: ..."
std::string findEmbeddedPython();
std::string findPythonBridgeDir();
std::string findGuiConfigPath();
std::optional<util::Json> loadGuiConfig();
// Where users.db is: the data folder's, a legacy one in a user's profile, or the data
// folder's to be created; with the lines findUsersDb prints about it (nothing printed here).
struct UsersDbLocation {
  std::string path;
  std::vector<std::string> lines;
};
UsersDbLocation locateUsersDb();
std::string findUsersDb();
std::string getBackupDir();

// The candidates findEmbeddedPython tries, in order (exposed for tests and messages).
std::vector<std::filesystem::path> embeddedPythonCandidates();
// Folder holding user home folders ("C:\Users" on the original platform); overridable
// for tests through VELMORA_USERS_ROOT.
std::filesystem::path usersRoot();

}  // namespace core
