// Files are read at the paths the backup engine stored, joining no folder: the engine writes
// full paths, and the rows are written by nothing else.
#include "reporting/backup_compare.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "core/databases.hpp"
#include "reporting/config_sections.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

// A stored path as the change detail uses it: single quotes removed, blank-trimmed.
std::string cleanPath(const std::string& cell) { return util::trimBlank(util::replaceAll(cell, "'", "")); }

bool usable(const std::string& path) { return !path.empty() && util::isRegularFile(path); }

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open: " + path);
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read: " + path);
  return std::move(out).str();
}

std::string lastComponent(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits at LF into views; an empty text is one empty line.
template <typename Fn>
std::size_t forEachLine(std::string_view text, Fn&& fn) {
  std::size_t count = 0, pos = 0;
  while (true) {
    const auto lf = text.find('\n', pos);
    fn(text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos));
    ++count;
    if (lf == std::string_view::npos) return count;
    pos = lf + 1;
  }
}

std::string_view trimmedView(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace

util::Json compareConfigLines(std::string_view oldText, std::string_view newText) {
  std::unordered_set<std::string_view> oldSet, newSet;
  auto collect = [](std::unordered_set<std::string_view>& set) {
    return [&set](std::string_view line) {
      const auto t = trimmedView(line);
      if (!t.empty()) set.insert(t);
    };
  };
  const std::size_t oldLines = forEachLine(oldText, collect(oldSet));
  const std::size_t newLines = forEachLine(newText, collect(newSet));
  std::int64_t a = 0, r = 0;
  for (auto line : newSet) a += oldSet.count(line) ? 0 : 1;
  for (auto line : oldSet) r += newSet.count(line) ? 0 : 1;
  const std::int64_t changed = std::min(a, r);
  util::Json stats = util::Json::object();
  stats["added"] = a - changed;
  stats["removed"] = r - changed;
  stats["changed"] = changed;
  stats["total_old_lines"] = static_cast<std::int64_t>(oldLines);
  stats["total_new_lines"] = static_cast<std::int64_t>(newLines);
  return stats;
}

util::Json getBackupChangesDetail(std::int64_t backupId) {
  try {
    util::Database& db = core::mainDb();
    const auto current = db.queryOne(
        "SELECT b.switch_id, b.running_config_file, b.startup_config_file FROM backups b "
        "JOIN switches s ON b.switch_id = s.id WHERE b.id = ?",
        {backupId});
    if (!current) return util::failureReply("Backup not found");
    const std::int64_t deviceId = util::requireInt64((*current)[0]);
    // Equal timestamps are ordered by id, so the nearest earlier backup wins the tie.
    const auto previous = db.queryOne(
        "SELECT running_config_file, startup_config_file FROM backups WHERE switch_id = ? AND id < ? "
        "ORDER BY timestamp DESC, id DESC LIMIT 1",
        {deviceId, backupId});
    if (!previous) return util::failureReply("No previous backup found for comparison");

    const std::string curRunning = cleanPath((*current)[1]), curStartup = cleanPath((*current)[2]);
    const std::string prevRunning = cleanPath((*previous)[0]), prevStartup = cleanPath((*previous)[1]);
    std::string oldPath, newPath;
    if (usable(prevRunning) && usable(curRunning)) {
      oldPath = prevRunning;
      newPath = curRunning;
    } else if (usable(prevStartup) && usable(curStartup)) {
      oldPath = prevStartup;
      newPath = curStartup;
    } else {
      return util::failureReply("Configuration files not found");
    }
    const std::string oldText = readWhole(oldPath);
    const std::string newText = readWhole(newPath);
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["diff"] = compareConfigSections(oldText, newText);
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getBackupCompare(const std::string& backup1Id, const std::string& backup2Id, const std::string& configType) {
  try {
    if (backup1Id.empty() || backup2Id.empty()) return util::failureReply("Missing backup IDs");
    util::Database& db = core::mainDb();
    auto load = [&](const std::string& id) {
      return db.queryOne(
          "SELECT b.id, s.name, s.ip, b.timestamp, b.status, b.running_config_file, b.startup_config_file "
          "FROM backups b JOIN switches s ON b.switch_id = s.id WHERE b.id = ?",
          {id});
    };
    const auto first = load(backup1Id);
    const auto second = load(backup2Id);
    if (!first || !second) return util::failureReply("One or both backups not found");
    const std::size_t column = configType == "startup" ? 6 : 5;
    const std::string path1 = util::trimBlank((*first)[column]);
    const std::string path2 = util::trimBlank((*second)[column]);
    if (path1.empty() || path1 == "NULL" || path2.empty() || path2 == "NULL")
      return util::failureReply("Configuration files not found");

    std::string texts[2];
    const std::string* paths[2] = {&path1, &path2};
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i + 1);
      if (!util::isRegularFile(*paths[i])) return util::failureReply("Backup " + n + " file not found: " + *paths[i]);
      try {
        texts[i] = readWhole(*paths[i]);
      } catch (const std::exception& e) {
        return util::failureReply("Failed to read backup " + n + ": " + e.what());
      }
    }

    auto side = [&](const util::Row& row, const std::string& path, std::string& text) {
      util::Json b = util::Json::object();
      b["id"] = util::requireInt64(row[0]);
      b["timestamp"] = util::trimBlank(row[3]);
      b["status"] = util::trimBlank(row[4]);
      b["content"] = std::move(text);
      b["filename"] = lastComponent(path);
      return b;
    };
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["device_name"] = util::trimBlank((*first)[1]);
    doc["device_ip"] = util::trimBlank((*first)[2]);
    doc["config_type"] = configType;
    util::Json stats = compareConfigLines(texts[0], texts[1]);
    doc["backup1"] = side(*first, path1, texts[0]);
    doc["backup2"] = side(*second, path2, texts[1]);
    doc["diff_stats"] = std::move(stats);
    return doc;
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[ERROR] Backup compare failed: ") + e.what());
    return util::failureReply(std::string("Server error: ") + e.what());
  }
}

}  // namespace reporting
