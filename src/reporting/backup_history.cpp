// The window is counted back from local time now: backup rows carry local time, and
// comparing them with UTC would shift the boundary by the zone offset.
#include "reporting/backup_history.hpp"

#include "reporting/report_kit.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/databases.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace reporting {
namespace {

// A cell kept as stored (timestamps, statuses, file paths): trimmed, NULL as "NULL". Names and
// change texts are read with rowText, without single quotes.
std::string textCell(const util::Row& row, std::size_t i) { return util::trimBlank(row[i]); }

bool named(const std::string& cell) { return !cell.empty() && cell != "NULL"; }

// Size of a named, existing regular file, or nullopt.
std::optional<std::uintmax_t> fileSize(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec) || fs::is_directory(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

using util::failureReply;

util::Json entryFor(const util::Row& row) {
  const bool runningOk = util::toUpper(textCell(row, 10)) == "SUCCESS";
  const bool startupOk = util::toUpper(textCell(row, 11)) == "SUCCESS";
  const char* type = runningOk && startupOk ? "Running + Startup" : runningOk ? "Running" : startupOk ? "Startup" : "Manual";

  const std::string changes = rowText(row, 5);
  const bool noComparison = changes.empty() || changes == "NULL";

  std::int64_t total = 0;
  auto fileFine = [&](const std::string& cell, bool savedOk) {
    if (!named(cell)) return !savedOk;  // a configuration never saved is not missed
    auto size = fileSize(cell);
    if (!size) return false;
    total += static_cast<std::int64_t>(*size);
    return true;
  };
  const std::string runningFile = textCell(row, 6);
  const std::string startupFile = textCell(row, 7);
  const bool runningFine = fileFine(runningFile, runningOk);
  const bool startupFine = fileFine(startupFile, startupOk);
  if (const std::string vlan = textCell(row, 8); named(vlan)) {
    if (auto size = fileSize(vlan)) total += static_cast<std::int64_t>(*size);
  }

  util::Json entry = util::Json::object();
  entry["id"] = util::requireInt64(row[0]);
  entry["deviceName"] = rowText(row, 1);
  entry["deviceIp"] = rowText(row, 2);
  entry["deviceId"] = util::requireInt64(row[9]);
  entry["device_type"] = rowText(row, 12);
  entry["timestamp"] = row[3];
  entry["status"] = row[4];
  entry["backupType"] = type;
  entry["hasChanges"] = !noComparison && summaryHasChanges(changes);
  entry["changesMessage"] = noComparison ? "No comparison performed" : changes;
  entry["configHash"] = "-";
  entry["fileSize"] = formatFileSize(total);
  entry["filesExist"] = runningFine && startupFine;
  entry["runningConfigFile"] = row[6];
  entry["startupConfigFile"] = row[7];
  // Why a failed backup failed, so the history can say it; empty when not recorded.
  entry["failureReason"] = row.nulls[13] ? std::string() : rowText(row, 13);
  return entry;
}

}  // namespace

std::string formatFileSize(std::int64_t bytes) {
  if (bytes <= 0) return "-";
  if (bytes <= 1024) return std::to_string(bytes) + " B";
  if (bytes <= 1048576) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes / 1048576) + " MB";
}

bool summaryHasChanges(const std::string& c) {
  return (c.starts_with("Changes:") && c.find("No changes detected") == std::string::npos) ||
         c.starts_with("Changes detected:") || c.starts_with("Configuration modified:");
}

util::Json getBackupHistory(double days, const std::string& deviceName, const std::string& status,
                            std::int64_t page, std::int64_t pageSize) {
  try {
    util::Database& db = core::mainDb();
    // A negative span gives a NULL bound, so nothing matches.
    std::string filter = "WHERE b.timestamp >= ?";
    util::SqlParams params = {rollingStartParam(util::SystemClock::now(), days)};
    if (!status.empty()) {
      if (status == "SUCCESS") filter += " AND (b.status = 'SUCCESS' OR b.status = 'PARTIAL')";
      else if (status == "FAILED") filter += " AND (b.status != 'SUCCESS' AND b.status != 'PARTIAL')";
      else {
        filter += " AND b.status = ?";
        params.push_back(status);
      }
    }
    // The device conditions apart: the summary asks them once per device, not once per backup.
    std::string deviceFilter = kIncludedDevice;
    if (!deviceName.empty()) {
      deviceFilter = "s.name = ? AND " + deviceFilter;
      params.push_back(deviceName);
    }
    const std::string backupFilter = filter;
    filter += " AND " + deviceFilter;

    // The count comes with the summary; only the requested page is read, so a wide window
    // does not hold every row of it in memory at once.
    std::int64_t successCount = 0, failedCount = 0;
    std::optional<std::int64_t> counted;
    try {
      if (auto row = db.queryOne(
              "SELECT SUM(CASE WHEN b.status = 'SUCCESS' OR b.status = 'PARTIAL' THEN 1 ELSE 0 END), "
              "SUM(CASE WHEN b.status != 'SUCCESS' AND b.status != 'PARTIAL' THEN 1 ELSE 0 END), COUNT(*) FROM backups b " +
                  backupFilter + " AND b.switch_id IN (SELECT s.id FROM switches s WHERE " + deviceFilter + ")",
              params)) {
        successCount = row->nulls[0] ? 0 : row->integer(0);
        failedCount = row->nulls[1] ? 0 : row->integer(1);
        counted = row->integer(2);
      }
    } catch (const std::exception&) {
    }

    const std::string select =
        "SELECT b.id, s.name, s.ip, b.timestamp, b.status, b.changes_detected, b.running_config_file, "
        "b.startup_config_file, b.vlan_config_file, s.id, b.running_config_status, b.startup_config_status, "
        "s.device_type, b.failure_reason FROM backups b JOIN switches s ON b.switch_id = s.id " + filter +
        " ORDER BY b.timestamp DESC, b.id DESC";
    std::vector<util::Row> rows;  // every row only when the count could not be taken
    if (!counted) {
      try {
        rows = db.query(select, params);
      } catch (const std::exception&) {
      }
    }

    const auto total = counted ? *counted : static_cast<std::int64_t>(rows.size());
    const PageSlice slice = pageSlice(total, page, pageSize);
    util::Json entries = util::Json::array();
    if (!counted) {
      for (std::int64_t i = slice.first; i < slice.end; ++i) entries.push_back(entryFor(rows[i]));
    } else if (slice.end > slice.first) {
      util::SqlParams pageParams = params;
      pageParams.push_back(slice.end - slice.first);
      pageParams.push_back(slice.first);
      try {
        rows = db.query(select + " LIMIT ? OFFSET ?", pageParams);
      } catch (const std::exception&) {
      }
      for (const auto& row : rows) entries.push_back(entryFor(row));
    }

    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["backups"] = std::move(entries);
    doc["total"] = total;
    doc["successCount"] = successCount;
    doc["failedCount"] = failedCount;
    doc["page"] = page;
    doc["pageSize"] = pageSize;
    doc["totalPages"] = slice.totalPages;
    return doc;
  } catch (const std::exception& e) {
    return failureReply(e.what());
  }
}

}  // namespace reporting
