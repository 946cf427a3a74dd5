// The window is counted back from local time now: backup rows carry local time, and
// comparing them with UTC would shift the boundary by the zone offset.
#include "reporting/backup_history.hpp"

#include "reporting/report_kit.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/backup_hour_counts.hpp"
#include "core/databases.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/json_writer.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

// A cell kept as stored (timestamps, statuses, file paths): trimmed, NULL as "NULL". Names and
// change texts are read with rowText, without single quotes.
std::string textCell(const util::Row& row, std::size_t i) { return util::trimBlank(row[i]); }

bool named(const std::string& cell) { return !cell.empty() && cell != "NULL"; }

// Size of a named, existing regular file (links followed), or nullopt: one stat() where
// exists, is_directory and file_size took three or more.
std::optional<std::uintmax_t> fileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uintmax_t>(info.st_size);
}

using util::failureReply;

// One entry written straight into the page's text, keys in the order clients have always seen.
void writeEntry(util::JsonTextWriter& out, const util::Row& row) {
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

  out.beginObject();
  out.field("id", util::requireInt64(row[0]));
  out.field("deviceName", rowText(row, 1));
  out.field("deviceIp", rowText(row, 2));
  out.field("deviceId", util::requireInt64(row[9]));
  out.field("device_type", rowText(row, 12));
  out.field("timestamp", row[3]);
  out.field("status", row[4]);
  out.field("backupType", type);
  out.field("hasChanges", !noComparison && summaryHasChanges(changes));
  out.field("changesMessage", noComparison ? std::string("No comparison performed") : changes);
  out.field("configHash", "-");
  out.field("fileSize", formatFileSize(total));
  out.field("filesExist", runningFine && startupFine);
  out.field("runningConfigFile", row[6]);
  out.field("startupConfigFile", row[7]);
  // Why a failed backup failed, so the history can say it; empty when not recorded.
  out.field("failureReason", row.nulls[13] ? std::string() : rowText(row, 13));
  out.endObject();
}

struct Counts {
  std::int64_t success = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;
};

// The outcome sums over backups (weight "1") or over the hourly counts (weight "b.n"), both
// read as alias b.
std::string outcomeSums(const std::string& weight) {
  return "SUM(CASE WHEN b.status = 'SUCCESS' OR b.status = 'PARTIAL' THEN " + weight +
         " ELSE 0 END) AS a, SUM(CASE WHEN b.status != 'SUCCESS' AND b.status != 'PARTIAL' THEN " + weight +
         " ELSE 0 END) AS f";
}

Counts countsOf(const util::Row& row) {
  Counts c;
  c.success = row.nulls[0] ? 0 : row.integer(0);
  c.failed = row.nulls[1] ? 0 : row.integer(1);
  c.total = row.nulls[2] ? 0 : row.integer(2);
  return c;
}

// The window's counts over all included devices from the hourly counts: whole hours from
// `hourStart` on, and the backups of the window's first, partial hour one by one. A text is
// at or after hourStart (the start's hour with its last digit raised) exactly when its first
// 13 characters are, so the two parts split the window without gap or overlap. nullopt when
// the counts or their triggers are not there (a file no dashboard has verified, or a table
// another program rebuilt since).
std::optional<Counts> countFromHours(util::Database& db, const std::string& start, const std::string& statusFilter,
                                     const util::SqlParams& statusParams) {
  if (start.size() < core::kBackupHourKeyLength) return std::nullopt;
  std::string hourStart = start.substr(0, core::kBackupHourKeyLength);
  ++hourStart.back();
  try {
    if (!core::backupHourCountsKept(db)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  util::SqlParams params = {start, hourStart};
  params.insert(params.end(), statusParams.begin(), statusParams.end());
  params.push_back(hourStart);
  params.insert(params.end(), statusParams.begin(), statusParams.end());
  try {
    auto row = db.queryOne(
        "SELECT SUM(a), SUM(f), SUM(t) FROM (SELECT " + outcomeSums("1") +
            ", COUNT(*) AS t FROM backups b WHERE b.timestamp >= ? AND b.timestamp < ?" + statusFilter +
            " AND EXISTS (SELECT 1 FROM switches s WHERE s.id = b.switch_id AND " + kIncludedDevice +
            ") UNION ALL SELECT " + outcomeSums("b.n") + ", SUM(b.n) FROM backup_hour_counts b WHERE b.hour >= ?" +
            statusFilter + ")",
        params);
    if (!row) return Counts{};
    return countsOf(*row);
  } catch (const std::exception&) {
    return std::nullopt;
  }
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

std::string backupHistoryText(double days, const std::string& deviceName, const std::string& status,
                              std::int64_t page, std::int64_t pageSize) {
  try {
    util::Database& db = core::mainDb();
    // A negative span gives a NULL bound, so nothing matches.
    const auto start = rollingStart(util::SystemClock::now(), days);
    std::string statusFilter;
    util::SqlParams statusParams;
    if (!status.empty()) {
      if (status == "SUCCESS") statusFilter = " AND (b.status = 'SUCCESS' OR b.status = 'PARTIAL')";
      else if (status == "FAILED") statusFilter = " AND (b.status != 'SUCCESS' AND b.status != 'PARTIAL')";
      else {
        statusFilter = " AND b.status = ?";
        statusParams.push_back(status);
      }
    }
    util::SqlParams params = {start ? util::SqlValue(*start) : util::SqlValue(nullptr)};
    params.insert(params.end(), statusParams.begin(), statusParams.end());
    // The device conditions apart: the summary asks them once per device, not once per backup.
    std::string deviceFilter = kIncludedDevice;
    if (!deviceName.empty()) {
      deviceFilter = "s.name = ? AND " + deviceFilter;
      params.push_back(deviceName);
    }
    const std::string backupFilter = "WHERE b.timestamp >= ?" + statusFilter;
    const std::string filter = backupFilter + " AND " + deviceFilter;

    // The counts come first; only the requested page is read, so a wide window does not hold
    // every row of it in memory at once. Across all devices they come from the hourly counts;
    // one device's few backups are counted directly.
    std::optional<Counts> counted;
    if (deviceName.empty() && start) counted = countFromHours(db, *start, statusFilter, statusParams);
    if (!counted) {
      try {
        if (auto row = db.queryOne("SELECT " + outcomeSums("1") + ", COUNT(*) FROM backups b " + backupFilter +
                                       " AND b.switch_id IN (SELECT s.id FROM switches s WHERE " + deviceFilter + ")",
                                   params)) {
          counted = countsOf(*row);
        }
      } catch (const std::exception&) {
      }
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

    const auto total = counted ? counted->total : static_cast<std::int64_t>(rows.size());
    const PageSlice slice = pageSlice(total, page, pageSize);
    util::JsonTextWriter out;
    out.beginObject();
    out.field("success", true);
    out.key("backups").beginArray();
    if (!counted) {
      for (std::int64_t i = slice.first; i < slice.end; ++i) writeEntry(out, rows[i]);
    } else if (slice.end > slice.first) {
      util::SqlParams pageParams = params;
      pageParams.push_back(slice.end - slice.first);
      pageParams.push_back(slice.first);
      try {
        rows = db.query(select + " LIMIT ? OFFSET ?", pageParams);
      } catch (const std::exception&) {
      }
      for (const auto& row : rows) writeEntry(out, row);
    }
    out.endArray();
    out.field("total", total);
    out.field("successCount", counted ? counted->success : 0);
    out.field("failedCount", counted ? counted->failed : 0);
    out.field("page", page);
    out.field("pageSize", pageSize);
    out.field("totalPages", slice.totalPages);
    out.endObject();
    return out.take();
  } catch (const std::exception& e) {
    return util::dumpJson(failureReply(e.what()));
  }
}

util::Json getBackupHistory(double days, const std::string& deviceName, const std::string& status,
                            std::int64_t page, std::int64_t pageSize) {
  return util::Json::parse(backupHistoryText(days, deviceName, status, page, pageSize));
}

}  // namespace reporting
