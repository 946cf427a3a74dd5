// Configuration-file export and import. The import's names come from a document anyone may
// have edited, so every name is reduced to one plain path component and the result is checked
// to lie inside the import folder before a byte is written.
#include "transfer/config_files.hpp"

#include <unistd.h>

#include <cmath>
#include <ctime>
#include <fmt/format.h>
#include <optional>
#include <vector>

#include "core/databases.hpp"
#include "platform/process.hpp"
#include "platform/program_dir.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace transfer {
namespace {
using util::consoleLine;

// One backup row from backupHistory: its id and timestamp, both configuration-file paths, and the
// name and address of the switch it was joined to. Every text is blank-trimmed when it is read.
struct HistoryRow {
  std::int64_t id = 0;
  std::string timestamp, runningFile, startupFile, deviceName, deviceIp;
};

// Backups with at least one configuration file, newest first; `days` >= 1 limits them to the
// last N days. Backup timestamps are local time, so the window is counted in local time.
std::vector<HistoryRow> backupHistory(std::int64_t days) {
  // A backup is kept when either path is neither NULL nor empty, so a row may still carry one
  // empty path. Both export loops therefore check each path on its own.
  std::string sql =
      "SELECT b.id, b.timestamp, b.running_config_file, b.startup_config_file, s.name, s.ip "
      "FROM backups b JOIN switches s ON b.switch_id = s.id "
      "WHERE ((b.running_config_file IS NOT NULL AND b.running_config_file != '') "
      "OR (b.startup_config_file IS NOT NULL AND b.startup_config_file != ''))";
  util::SqlParams params;
  // The window is passed to SQLite as a bound modifier. For example, days 7 binds "-7 days", which
  // gives seven days before the local now. Days of 0 or below add no condition, so every backup
  // with a file is listed.
  if (days >= 1) {
    sql += " AND b.timestamp >= datetime('now', 'localtime', ?)";
    params.emplace_back("-" + std::to_string(days) + " days");
  }
  sql += " ORDER BY b.timestamp DESC";
  std::vector<HistoryRow> rows;
  for (const auto& row : core::mainDb().query(sql, params)) {
    HistoryRow r;
    // requireInt64 throws on an id that is not an integer. The exception leaves backupHistory, so
    // both export routes answer with their failure reply instead of a partial list.
    r.id = util::requireInt64(util::trimBlank(row[0]));
    r.timestamp = util::trimBlank(row[1]);
    r.runningFile = util::trimBlank(row[2]);
    r.startupFile = util::trimBlank(row[3]);
    r.deviceName = util::trimBlank(row[4]);
    r.deviceIp = util::trimBlank(row[5]);
    rows.push_back(std::move(r));
  }
  return rows;
}

// A path counts only when it is non-empty, is not the literal text "NULL", and names an existing
// regular file. A backup whose file was removed is skipped without an error.
bool usablePath(const std::string& p) { return !p.empty() && p != "NULL" && util::isRegularFile(p); }

// A name that is one plain path component.
bool isPlainComponent(std::string_view name) {
  // Rejects "", ".", "..", any "/" and an embedded NUL, so joining the name to a folder adds
  // exactly one level. With std::filesystem on POSIX (unistd.h is used here), a backslash is an
  // ordinary character and is allowed.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The day limit of a body: "all" or absent is 0; other texts are read as an integer.
// `strict`: errors propagate (export-to-path) instead of leaving 0 (export).
std::int64_t dayLimit(const util::Json& body, bool strict) {
  // A body that is not an object, or has no "days", means no limit. For example, "30" gives 30.
  // "x" gives 0 when not strict and throws when strict. A negative count such as "-5" is returned
  // as is, and backupHistory then applies no window.
  if (!body.is_object() || !body.contains("days")) return 0;
  const std::string days = util::optString(body, "days");
  if (days == "all") return 0;
  if (strict) return util::requireInt64(days);
  return util::parseInt64(days).value_or(0);
}

// Console text for a day limit: 0 prints "all", and any other value prints its digits.
std::string daysText(std::int64_t n) { return n == 0 ? std::string("all") : std::to_string(n); }

// True when `p` (which may not exist yet) lies strictly inside `base` after resolving links.
bool staysInside(const fs::path& base, const fs::path& p) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and normalises the rest
  // lexically. A device folder that is a symlink pointing elsewhere therefore resolves to its real
  // target.
  const fs::path realBase = fs::weakly_canonical(base, ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(p, ec);
  // Any error from canonicalisation counts as outside, so the caller refuses the name.
  if (ec) return false;
  const fs::path rel = real.lexically_relative(realBase);
  // The relative path is like "sw1/file.cfg" for a path inside, and starts with ".." for one
  // outside. It is "." for the base itself and empty when no relative path exists; each of these
  // last cases returns false.
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// ISO local time of now, used as "exported_at" in the JSON export and in the zip export's
// manifest.
std::string exportedAt() { return util::formatIsoLocal(util::SystemClock::now()); }
}  // namespace

// Only space, "/" and "\" are replaced, so "core sw/1" becomes "core_sw_1". An empty name, "." and
// ".." pass through unchanged and are caught by isPlainComponent at the caller.
std::string safeDeviceName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == ' ' || c == '/' || c == '\\') c = '_';
  return out;
}

// Spaces are kept here, unlike safeDeviceName, so "core sw/1" becomes "core sw_1". The caller
// still checks the result, because "", "." and ".." pass through unchanged.
std::string importSafeDeviceName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  return out;
}

// A timestamp shaped "yyyy-MM-ddTHH:mm:ss.fff", with type "running_config" and file "r.cfg", gives
// date "yyyyMMdd" and time "HHmmss". The result is "running_config_yyyyMMdd_HHmmss_r.cfg".
// fileType is not sanitised here; the caller checks the whole result with isPlainComponent.
std::string importFileName(std::string_view fileType, std::string_view timestamp, std::string_view filename) {
  // With no timestamp the file type is dropped too, and the document's file name is used alone.
  if (timestamp.empty()) return std::string(filename);
  char separator = 'T';
  // "T" is preferred; a space separates date and time only when there is no "T". With neither, cut
  // is npos: the whole timestamp minus its dashes becomes the date, the time stays empty, and the
  // name reads "type_date__file".
  if (timestamp.find('T') == std::string_view::npos && timestamp.find(' ') != std::string_view::npos) separator = ' ';
  const auto cut = timestamp.find(separator);
  const std::string date = util::replaceAll(timestamp.substr(0, cut), "-", "");
  std::string time;
  if (cut != std::string_view::npos) {
    std::string_view rest = timestamp.substr(cut + 1);
    // Cuts the time part at a second separator (for example a zone after a space), then at the
    // fraction's ".". Only the remaining colons are removed.
    rest = rest.substr(0, rest.find(separator));
    rest = rest.substr(0, rest.find('.'));
    time = util::replaceAll(rest, ":", "");
  }
  return std::string(fileType) + "_" + date + "_" + time + "_" + std::string(filename);
}

// Both folders are recomputed on each call; callers create them with create_directories before
// writing.
fs::path configImportFolder() { return platform::programDir() / "backups"; }
fs::path configExportFolder() { return shared::dataFolder() / "Backups" / "exports"; }

// The body is optional, and any parse or day error falls back to all backups. Every file's bytes
// go into the reply as Base64, so the whole set is held in memory at once. "size" and "total_size"
// count raw bytes, not the encoded text.
util::Json exportConfigFilesReply(const std::string& body) {
  try {
    consoleLine("[Config Files Backup] Export requested");
    std::int64_t days = 0;
    if (!body.empty()) {
      try {
        days = dayLimit(util::parseJson(body), false);
      } catch (const std::exception&) {
        // A malformed body widens the export to all backups instead of failing the request.
        days = 0;
      }
    }
    consoleLine("[Config Files Backup] Days limit: " + daysText(days));
    // The database check comes after the day limit is read, so the limit is logged even when the
    // answer is "Database not connected".
    if (!core::mainDbConfigured()) return util::failureReply("Database not connected");
    util::Json files = util::Json::array();
    std::int64_t count = 0, total = 0;
    for (const auto& row : backupHistory(days)) {
      // Each backup contributes up to two items, tagged "running_config" and "startup_config".
      // Each one is skipped on its own when its path is empty, missing or unreadable.
      for (const auto& [path, type] : {std::pair{row.runningFile, "running_config"}, std::pair{row.startupFile, "startup_config"}}) {
        try {
          if (!usablePath(path)) continue;
          const auto content = util::readFile(path);
          // An empty optional from readFile means the file could not be read; that file is left
          // out and the loop goes on.
          if (!content) continue;
          util::Json item = util::Json::object();
          item["backup_id"] = row.id;
          item["device_name"] = row.deviceName;
          item["device_ip"] = row.deviceIp;
          item["timestamp"] = row.timestamp;
          item["file_type"] = type;
          item["original_path"] = path;
          // "filename" is only the last path component, while "original_path" keeps the full path.
          item["filename"] = fs::path(path).filename().string();
          item["size"] = content->size();
          item["content"] = util::encodeBase64(*content);
          files.push_back(std::move(item));
          ++count;
          total += static_cast<std::int64_t>(content->size());
        } catch (const std::exception&) {
          // an unreadable file is left out
        }
      }
    }
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["files"] = std::move(files);
    reply["count"] = count;
    reply["total_size"] = total;
    reply["exported_at"] = exportedAt();
    consoleLine("[Config Files Backup] Export successful: " + std::to_string(count) + " file(s), " +
                std::to_string(total) + " bytes total");
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to export config files: " + message);
    return util::failureReply(message);
  }
}

// Unlike the JSON export, a bad "days" value throws and becomes a failure reply, and "save_path"
// is required. Files are staged in a private temporary folder, a manifest is added, and bsdtar
// packs everything into one zip in the export folder.
util::Json exportConfigFilesToPathReply(const std::string& body) {
  try {
    consoleLine("[Config Files Backup] Export to path requested");
    std::int64_t days = 0;
    std::string savePath;
    if (!body.empty()) {
      const util::Json parsed = util::parseJson(body);
      days = dayLimit(parsed, true);
      if (parsed.is_object() && parsed.contains("save_path")) savePath = util::optString(parsed, "save_path");
    }
    if (savePath.empty()) return util::failureReply("No save path specified");
    if (!core::mainDbConfigured()) return util::failureReply("Database not connected");
    // Only the file name of the requested path is kept; the archive goes to the export folder.
    std::string name = fs::path(savePath).filename().string();
    // A path ending in "/" has an empty file name, and "x/.." has "..". Both are refused, so the
    // archive always lands directly in the export folder.
    if (!isPlainComponent(name)) return util::failureReply("Invalid save path: a file name is required");
    // The suffix check ignores case: "b.ZIP" is kept as is, while "out" becomes "out.zip".
    // bsdtar's -a picks the archive format from this suffix.
    if (!util::endsWith(util::toLower(name), ".zip")) name += ".zip";
    const fs::path folder = configExportFolder();
    fs::create_directories(folder);
    const fs::path archive = folder / name;
    consoleLine("[Config Files Backup] Save path: " + archive.string());
    consoleLine("[Config Files Backup] Days limit: " + daysText(days));

    // The staging name combines the seconds since the epoch with the process id. It is emptied
    // first, so files left under the same name by an earlier run are not packed.
    const fs::path temp = fs::temp_directory_path() / ("config_export_" + std::to_string(std::time(nullptr)) + "_" +
                                                        std::to_string(::getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    // owner_all leaves mode 0700, so only the service's own user can read the staged copies.
    fs::permissions(temp, fs::perms::owner_all);
    std::int64_t count = 0, total = 0;
    for (const auto& row : backupHistory(days)) {
      std::string device = safeDeviceName(row.deviceName);
      // A device name that is still not one plain component after sanitising is filed under "_".
      // Devices whose sanitised names match share one folder.
      if (!isPlainComponent(device)) device = "_";
      const fs::path deviceFolder = temp / device;
      fs::create_directories(deviceFolder);
      for (const auto& [path, kind] : {std::pair{row.runningFile, "running"}, std::pair{row.startupFile, "startup"}}) {
        // A missing file is skipped silently. A copy error throws to the outer catch, which fails
        // the whole request.
        if (path.empty() || !util::isRegularFile(path)) continue;
        fs::create_directories(deviceFolder / kind);
        // overwrite_existing replaces a same-named file already copied into that device and kind
        // folder.
        fs::copy_file(path, deviceFolder / kind / fs::path(path).filename(), fs::copy_options::overwrite_existing);
        ++count;
        // The total is the sum of the source files' sizes, not the archive's size.
        total += static_cast<std::int64_t>(fs::file_size(path));
      }
    }
    util::Json manifest = util::Json::object();
    manifest["exported_at"] = exportedAt();
    manifest["file_count"] = count;
    manifest["total_size_bytes"] = total;
    // The manifest sits at the top of the archive as "_manifest.json" with mode 0600, and records
    // the count and byte total of the copied files.
    util::writeFileAtomicOrThrow(temp / "_manifest.json", util::dumpJson(manifest), 0600);

    consoleLine("[Config Files Backup] Creating ZIP at: " + archive.string());
    std::error_code ec;
    // Any earlier archive of the same name is removed first, so bsdtar always writes a new
    // archive. A missing file is ignored through ec.
    fs::remove(archive, ec);
    platform::ProcessOptions options;
    options.timeout = std::chrono::minutes(10);
    // The command runs from an argument vector, not a shell. -C temp with "." packs the staged
    // tree with paths relative to the staging folder, so the archive holds no absolute paths.
    const auto result = platform::runProcess({"bsdtar", "-a", "-c", "-f", archive.string(), "-C", temp.string(), "."}, options);
    // The staging folder is removed before the result is checked, so it is gone whether bsdtar
    // succeeded or not.
    fs::remove_all(temp, ec);
    if (!result.started) throw std::runtime_error("cannot start bsdtar: " + result.error);
    // A non-zero exit or a timeout answers with bsdtar's trimmed output as the failure text.
    if (!result.ok()) {
      const std::string output = util::trimBlank(result.output);
      consoleLine("[Config Files Backup] ZIP creation failed: " + output);
      return util::failureReply("Failed to create ZIP: " + output);
    }
    std::string megabytes = "0.00";
    // Megabytes are bytes / 1048576 with two decimals, so 3145728 bytes gives "3.00". The text
    // stays "0.00" when no archive file exists.
    if (util::isRegularFile(archive)) megabytes = fmt::format("{:.2f}", static_cast<double>(fs::file_size(archive)) / 1048576.0);
    consoleLine("[Config Files Backup] Export to path successful: " + std::to_string(count) + " files, " + megabytes + " MB");
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["count"] = count;
    reply["total_size"] = total;
    reply["filesize_mb"] = megabytes;
    reply["filepath"] = archive.string();
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to export config files to path: " + message);
    return util::failureReply(message);
  }
}

// Each entry of "files" is handled on its own: an entry without content is skipped, and a bad one
// is counted under errors with its message. Names pass through sanitising, a plain-component check
// and two containment checks before the atomic write.
util::Json importConfigFilesReply(const std::string& body) {
  try {
    consoleLine("[Config Files Import] Import requested");
    if (body.empty()) return util::failureReply("No data provided");
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object() || !parsed.contains("files") || !parsed.at("files").is_array())
      return util::failureReply("Invalid format: expected 'files' array");
    const fs::path root = configImportFolder();
    fs::create_directories(root);
    std::int64_t imported = 0, skipped = 0, errors = 0, totalBytes = 0;
    util::Json details = util::Json::array();
    for (const auto& element : parsed.at("files")) {
      // An element that is not an object is read as an empty object; its content is then empty, so
      // it is counted as skipped.
      const util::Json item = element.is_object() ? element : util::Json::object();
      const std::string deviceName = util::optString(item, "device_name", "unknown");
      const std::string fileType = util::optString(item, "file_type", "config");
      const std::string timestamp = util::optString(item, "timestamp", "");
      const std::string filename = util::optString(item, "filename", "config.txt");
      const std::string content = util::optString(item, "content", "");
      // An empty content counts as skipped, not as an error, and is not reported in error_details.
      if (content.empty()) {
        ++skipped;
        continue;
      }
      try {
        const auto bytes = util::decodeBase64(content);
        // Invalid Base64 is an error for this file only; the loop goes on with the next one.
        if (!bytes) throw std::invalid_argument("content is not valid Base64");
        const std::string device = importSafeDeviceName(deviceName);
        if (!isPlainComponent(device)) throw std::invalid_argument("invalid device name: " + deviceName);
        // The document's file name is checked before it is combined with the type and timestamp.
        // The combined name is checked again, because fileType is not sanitised.
        if (!isPlainComponent(filename)) throw std::invalid_argument("invalid file name: " + filename);
        const std::string name = importFileName(fileType, timestamp, filename);
        if (!isPlainComponent(name)) throw std::invalid_argument("invalid file name: " + name);
        const fs::path folder = root / device;
        // The folder check runs before create_directories. An existing symlink in the import
        // folder named after the device, and pointing elsewhere, is refused before anything is
        // created through it.
        if (!staysInside(root, folder)) throw std::invalid_argument("invalid device name: " + deviceName);
        fs::create_directories(folder);
        const fs::path target = folder / name;
        // The second check covers the file itself, for example an existing symlink at the target
        // name that leads out of the import folder.
        if (!staysInside(root, target))
          throw std::invalid_argument("invalid file name: " + name);
        // The file is replaced atomically with mode 0640, so an earlier import of the same name is
        // overwritten.
        util::writeFileAtomicOrThrow(target, *bytes, 0640);
        consoleLine("[Config Files Import] Restored: " + target.string() + " (" + std::to_string(bytes->size()) + " bytes)");
        ++imported;
        totalBytes += static_cast<std::int64_t>(bytes->size());
      } catch (const std::exception& e) {
        ++errors;
        // Each error message is kept in order; error_details appears only when at least one file
        // failed.
        details.push_back(e.what());
        consoleLine(std::string("[Config Files Import] Error processing file: ") + e.what());
      }
    }
    util::Json reply = util::Json::object();
    // success stays true even when every file failed; the outcome per file shows only in the
    // counts and error_details.
    reply["success"] = true;
    reply["imported"] = imported;
    reply["skipped"] = skipped;
    reply["errors"] = errors;
    reply["total_bytes"] = totalBytes;
    reply["backup_directory"] = root.string();
    if (!details.empty()) reply["error_details"] = std::move(details);
    consoleLine("[Config Files Import] Complete: " + std::to_string(imported) + " imported, " + std::to_string(skipped) +
                " skipped, " + std::to_string(errors) + " errors");
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to import config files: " + message);
    return util::failureReply(message);
  }
}

}  // namespace transfer
