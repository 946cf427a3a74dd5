// The search orders are kept exactly as earlier installations laid files out, so an
// upgraded machine finds its old users database and backups where they are.
#include "core/paths.hpp"

#include <cstdlib>

#include "platform/program_dir.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace core {
namespace {

// An unset variable and one set to empty text both give "", so callers test only empty().
std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// USERPROFILE, else HOME; empty when neither is set.
std::string userProfile() {
  std::string profile = envText("USERPROFILE");
  if (profile.empty()) profile = envText("HOME");
  return profile;
}

// Rejects empty paths and any path containing "systemprofile" (case-sensitive); "/home/ann"
// passes.
bool usableProfile(const std::string& profile) {
  return !profile.empty() && profile.find("systemprofile") == std::string::npos;
}

// A folder's entries in the order the file system lists them, links skipped.
std::vector<fs::directory_entry> realSubfolders(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error while stepping ends the
  // listing with what was found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    // Tested before is_directory so a link to a folder is skipped too; an entry whose type cannot
    // be read is left out.
    if (it->is_symlink(e2)) continue;
    if (it->is_directory(e2)) out.push_back(*it);
  }
  return out;
}

// The interpreter names looked for inside each candidate folder.
std::optional<fs::path> interpreterIn(const fs::path& folder) {
  // Tried in this order, so a folder holding both python.exe and bin/python3 yields python.exe.
  for (const char* name : {"python.exe", "bin/python3", "python3"}) {
    if (util::isRegularFile(folder / name)) return folder / name;
  }
  return std::nullopt;
}

}  // namespace

fs::path usersRoot() {
  const std::string overridden = envText("VELMORA_USERS_ROOT");
  // Unset or empty gives /home.
  return overridden.empty() ? fs::path("/home") : fs::path(overridden);
}

std::string getDbPath() {
  const std::string path = shared::switchesDbPath().string();
  util::consoleLine("Using fixed database path: " + path);
  return path;
}

std::vector<fs::path> embeddedPythonCandidates() {
  const fs::path program = platform::programDir();
  const fs::path parent = program.parent_path();
  const fs::path data = shared::dataFolder();
  // The order matters twice: earlier folders win, and findEmbeddedPython pairs entry i with its
  // kLines[i], so a new candidate needs a new message there too.
  return {program / "python_embedded", program / "python", parent / "python_embedded",
          parent / "python", data / "python_embedded"};
}

std::string findEmbeddedPython() {
  static const char* const kLines[] = {
      "[PYTHON] Found embedded Python at: ", "[PYTHON] Found Python at: ",
      "[PYTHON] Found embedded Python in parent: ", "[PYTHON] Found Python in parent (legacy): ",
      "[PYTHON] Found Python in ProgramData: "};
  const auto folders = embeddedPythonCandidates();
  // The first candidate holding any accepted interpreter name wins, and the line printed names
  // which kind of folder it was.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (auto found = interpreterIn(folders[i])) {
      util::consoleLine(kLines[i] + found->string());
      return found->string();
    }
  }
  // The system interpreter is one more candidate, checked like the others, so a machine
  // without it still gets the warning and a path that fails in the caller.
  const fs::path system = "/usr/bin/python3";
  if (util::isRegularFile(system)) {
    util::consoleLine("[PYTHON] Found system Python at: " + system.string());
    return system.string();
  }
  util::consoleLine("[PYTHON] WARNING: Embedded Python not found in any location!");
  for (const auto& folder : folders) util::consoleLine("[PYTHON]   Checked: " + (folder / "python.exe").string());
  util::consoleLine("[PYTHON]   Checked: " + system.string());
  // When nothing exists, the path returned is the first candidate's python.exe, which is missing,
  // so the caller's launch is what fails.
  return (folders.front() / "python.exe").string();
}

std::string findPythonBridgeDir() {
  const fs::path program = platform::programDir();
  const std::vector<fs::path> candidates = {program / "python_bridge",
                                            program.parent_path() / "python_bridge",
                                            program / "orv_www" / "python_bridge",
                                            shared::dataFolder() / "python_bridge"};
  // The first existing directory wins; nothing is printed here, and when none exists the program
  // folder's python_bridge is returned anyway.
  for (const auto& c : candidates) {
    if (util::isDirectory(c)) return c.string();
  }
  return candidates.front().string();
}

std::string findGuiConfigPath() {
  const std::string profile = userProfile();
  // The current user's profile is tried first; only when it has no config.json are all user
  // folders searched.
  if (usableProfile(profile)) {
    const fs::path candidate = fs::path(profile) / ".tidemark" / "config.json";
    if (util::isRegularFile(candidate)) return candidate.string();
  }
  // Unlike locateUsersDb, no folder names are skipped here, hidden ones included; the first match
  // in listing order wins, which can be another user's file.
  for (const auto& entry : realSubfolders(usersRoot())) {
    const fs::path candidate = entry.path() / ".tidemark" / "config.json";
    if (util::isRegularFile(candidate)) {
      util::consoleLine("Found GUI config in user directory: " + candidate.string());
      return candidate.string();
    }
  }
  return "";
}

std::optional<util::Json> loadGuiConfig() {
  const std::string path = findGuiConfigPath();
  // No config file found gives nullopt without any warning.
  if (path.empty() || !util::isRegularFile(path)) return std::nullopt;
  try {
    // An unreadable file is parsed as empty text; any exception while reading or parsing becomes a
    // warning and nullopt.
    return util::Json::parse(util::readFile(path).value_or(""));
  } catch (const std::exception& e) {
    util::consoleLine(std::string("Warning: Could not read GUI config: ") + e.what());
    return std::nullopt;
  }
}

// Four places in order: the data folder, the current profile's local data folder, each other
// user's profile, and finally the data-folder path even though nothing is there yet.
UsersDbLocation locateUsersDb() {
  const fs::path standard = shared::dataFolder() / "users.db";
  if (util::isRegularFile(standard))
    return {standard.string(), {"✅ Found users database at ProgramData (multi-user location): " + standard.string()}};
  const std::string profile = userProfile();
  if (usableProfile(profile)) {
    std::string local = envText("LOCALAPPDATA");
    // Example: HOME=/home/ann with LOCALAPPDATA unset searches under /home/ann/.local/share.
    if (local.empty()) local = (fs::path(profile) / ".local" / "share").string();
    const fs::path legacy = fs::path(local) / "Velmora" / "users.db";
    if (util::isRegularFile(legacy)) {
      return {legacy.string(),
              {"⚠️ Found legacy users database at LOCALAPPDATA: " + legacy.string(),
               "   Consider migrating to ProgramData for multi-user access"}};
    }
  }
  // Compared exactly and case-sensitively, along with any name starting with a dot.
  static const std::vector<std::string> kSkipped = {"Public", "Default", "All Users", "Default User"};
  for (const auto& entry : realSubfolders(usersRoot())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end()) continue;
    const fs::path candidate = entry.path() / ".local" / "share" / "Velmora" / "users.db";
    if (util::isRegularFile(candidate)) {
      return {candidate.string(),
              {"⚠️ Found legacy users database in user directory: " + candidate.string(),
               "   Consider migrating to ProgramData for multi-user access"}};
    }
  }
  return {standard.string(), {"No existing users database found, using ProgramData default: " + standard.string()}};
}

std::string findUsersDb() {
  util::consoleLine("Searching for users database in common locations...");
  UsersDbLocation location = locateUsersDb();
  // Every line of the location is printed after the heading, so the console shows which branch was
  // taken.
  for (const auto& line : location.lines) util::consoleLine(line);
  return std::move(location.path);
}

std::string getBackupDir() {
  util::consoleLine("Searching for backup directory...");
  const fs::path standard = shared::dataFolder() / "backups";
  // The standard folder is created first, so every later fallback is reached only when that
  // creation fails.
  if (!util::isDirectory(standard)) {
    std::error_code ec;
    fs::create_directories(standard, ec);
    if (ec) util::consoleLine("⚠️ Could not create backup directory: " + ec.message());
    else util::consoleLine("✅ Created backup directory: " + standard.string());
  }
  // Checked again because creation can fail even without an error code, and the directory must
  // exist before it is returned.
  if (util::isDirectory(standard)) {
    util::consoleLine("✅ Using standard backup directory: " + standard.string());
    return standard.string();
  }
  // The config must be a JSON object; an empty backup_directory or one that is not an existing
  // directory falls through to the next candidate.
  if (auto config = loadGuiConfig(); config && config->is_object()) {
    const std::string configured = util::optString(*config, "backup_directory");
    if (!configured.empty() && util::isDirectory(configured)) {
      util::consoleLine("✅ Using configured backup directory: " + configured);
      return configured;
    }
  }
  // Differs from the standard folder only by the capital B.
  const fs::path legacy = shared::dataFolder() / "Backups";
  if (util::isDirectory(legacy)) {
    util::consoleLine("⚠️ Using legacy backup directory: " + legacy.string() + " (consider migrating to 'backups')");
    return legacy.string();
  }
  const std::string profile = userProfile();
  if (usableProfile(profile)) {
    const fs::path documents = fs::path(profile) / "Documents" / "Tidemarks";
    if (util::isDirectory(documents)) {
      util::consoleLine("⚠️ Using legacy backup directory: " + documents.string());
      return documents.string();
    }
  }
  util::consoleLine("Using default backup directory: " + standard.string());
  // Returned even though it could not be created, so the caller's writes report the failure.
  return standard.string();
}

}  // namespace core
