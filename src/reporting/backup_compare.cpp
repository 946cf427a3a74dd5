// Files are read at the paths the backup engine stored, joining no folder: the engine writes
// full paths, and the rows are written by nothing else.
#include "reporting/backup_compare.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/databases.hpp"
#include "reporting/config_sections.hpp"
#include "reporting/line_table.hpp"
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

// A path counts only when non-empty and naming a regular file, so a missing path or a directory
// sends getBackupChangesDetail on to the startup pair or to its failure.
bool usable(const std::string& path) { return !path.empty() && util::isRegularFile(path); }

std::string lastComponent(const std::string& path) {
  // Both slash kinds split, so "a\b.cfg" and "a/b.cfg" both give "b.cfg"; a path with neither is
  // returned whole.
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits at LF into views; an empty text is one empty line.
template <typename Fn>
std::size_t forEachLine(std::string_view text, Fn&& fn) {
  std::size_t count = 0, pos = 0;
  while (true) {
    const auto lf = text.find('\n', pos);
    // The last piece runs to the end of the text, so "a\nb\n" gives "a", "b" and an empty third
    // line, and the returned count is 3.
    fn(text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos));
    ++count;
    if (lf == std::string_view::npos) return count;
    pos = lf + 1;
  }
}

std::string_view trimmedView(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(ws);
  // A line of only whitespace becomes empty, which compareConfigLines then skips.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace

std::string readConfigFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open: " + path);
  std::string text;
  struct stat st {};
  // The size only reserves capacity; the loop reads until EOF, so a file with no size from fstat
  // is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried; errno is saved before close, which could
      // overwrite it.
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw std::runtime_error("cannot read: " + path + ": " + std::strerror(err));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

util::Json compareConfigLines(std::string_view oldText, std::string_view newText) {
  // One table of distinct trimmed lines, each marked with the texts it occurs in.
  constexpr std::uint8_t kOld = 1, kNew = 2;
  // The table is given one slot per 24 bytes of both texts plus 16, e.g. 2400 bytes give 116.
  LineTable<std::uint8_t> seen((oldText.size() + newText.size()) / 24 + 16);
  auto mark = [&seen](std::uint8_t side) {
    return [&seen, side](std::string_view line) {
      const auto t = trimmedView(line);
      // OR-ing the side bit leaves a line found in both texts at 3, only in the old at 1, only in
      // the new at 2, and a line repeated within one text is still one entry.
      if (!t.empty()) seen.at(t) |= side;
    };
  };
  const std::size_t oldLines = forEachLine(oldText, mark(kOld));
  const std::size_t newLines = forEachLine(newText, mark(kNew));
  std::int64_t a = 0, r = 0;
  seen.forEach([&](std::string_view, std::uint8_t sides) {
    if (sides == kNew) ++a;
    if (sides == kOld) ++r;
  });
  // Each old-only line is paired with a new-only line and counted as one change; e.g. 5 new-only
  // and 3 old-only lines give changed 3, added 2, removed 0.
  const std::int64_t changed = std::min(a, r);
  util::Json stats = util::Json::object();
  stats["added"] = a - changed;
  stats["removed"] = r - changed;
  stats["changed"] = changed;
  // These totals count every line, blank and repeated ones included, unlike the three counts
  // above.
  stats["total_old_lines"] = static_cast<std::int64_t>(oldLines);
  stats["total_new_lines"] = static_cast<std::int64_t>(newLines);
  return stats;
}

std::string getBackupChangesDetail(std::int64_t backupId) {
  const auto failure = [](const std::string& text) { return util::dumpJson(util::failureReply(text)); };
  try {
    util::Database& db = core::mainDb();
    const auto current = db.queryOne(
        "SELECT b.switch_id, b.running_config_file, b.startup_config_file FROM backups b "
        "JOIN switches s ON b.switch_id = s.id WHERE b.id = ?",
        {backupId});
    // The inner join with switches makes a backup whose device row is gone report as not found.
    if (!current) return failure("Backup not found");
    const std::int64_t deviceId = util::requireInt64((*current)[0]);
    // Equal timestamps are ordered by id, so the nearest earlier backup wins the tie.
    const auto previous = db.queryOne(
        "SELECT running_config_file, startup_config_file FROM backups WHERE switch_id = ? AND id < ? "
        "ORDER BY timestamp DESC, id DESC LIMIT 1",
        {deviceId, backupId});
    if (!previous) return failure("No previous backup found for comparison");

    // The files are taken as a pair of one kind: running when both backups have a usable running
    // file, otherwise both startup files, never one of each.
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
      return failure("Configuration files not found");
    }
    // A file that cannot be opened or read throws here and comes back from the catch below as a
    // failure document.
    const std::string oldText = readConfigFile(oldPath);
    const std::string newText = readConfigFile(newPath);
    // The document is assembled as text around the sections, so appendConfigSectionsJson has to
    // append exactly one JSON value.
    std::string doc = "{\"success\":true,\"diff\":";
    appendConfigSectionsJson(doc, oldText, newText);
    doc.push_back('}');
    return doc;
  } catch (const std::exception& e) {
    return failure(e.what());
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
    // Columns 5 and 6 of the load query hold the running and startup file paths.
    const std::size_t column = configType == "startup" ? 6 : 5;
    const std::string path1 = util::trimBlank((*first)[column]);
    const std::string path2 = util::trimBlank((*second)[column]);
    // A cell reading "NULL" is treated the same as an empty one: no file.
    if (path1.empty() || path1 == "NULL" || path2.empty() || path2 == "NULL")
      return util::failureReply("Configuration files not found");

    std::string texts[2];
    const std::string* paths[2] = {&path1, &path2};
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i + 1);
      // The two files are checked and read in order, so the failure names the first bad backup by
      // its number and path.
      if (!util::isRegularFile(*paths[i])) return util::failureReply("Backup " + n + " file not found: " + *paths[i]);
      try {
        texts[i] = readConfigFile(*paths[i]);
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
    // Device name and address come from the first backup only.
    doc["device_name"] = util::trimBlank((*first)[1]);
    doc["device_ip"] = util::trimBlank((*first)[2]);
    doc["config_type"] = configType;
    // The statistics are taken before side() moves each text into its document, as the move leaves
    // the texts unusable for comparison.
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
