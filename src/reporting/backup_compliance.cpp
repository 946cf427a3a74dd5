// Compliance judges every device that takes part in backups, also those without a backup in
// the window: the window sits in the join, so such a device still yields its row of zeros.
#include "core/databases.hpp"
#include "reporting/change_reports.hpp"
#include "reporting/report_kit.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

// Success-rate floor in percent; the test below is strictly less-than, so exactly 70.0 is
// compliant.
constexpr double kCompliantRate = 70.0;

struct Verdict {
  bool compliant;
  const char* reason;
};

// The checks run in order, so a device with no backups reports "No backups found" rather than a
// low rate, and zero successes reports "No successful backups" before the rate is looked at.
Verdict verdictOf(std::int64_t successCount, std::int64_t totalCount, double rate) {
  if (totalCount == 0) return {false, "No backups found"};
  if (successCount == 0) return {false, "No successful backups"};
  if (rate < kCompliantRate) return {false, "Success rate below 70%"};
  return {true, "Compliant"};
}

}  // namespace

util::Json getBackupComplianceAt(double days, std::int64_t page, std::int64_t pageSize, util::TimePoint now) {
  try {
    const LocalWindow window = localWindow(now, days);
    std::vector<util::Row> rows;
    try {
      rows = core::mainDb().query(
          "SELECT s.id, s.name, s.ip, "
          "COUNT(CASE WHEN b.status = 'SUCCESS' OR b.status = 'PARTIAL' THEN 1 END) as success_count, "
          "COUNT(CASE WHEN b.status != 'SUCCESS' AND b.status != 'PARTIAL' THEN 1 END) as failed_count, "
          "COUNT(b.id) as total_count, MAX(b.timestamp) as last_backup "
          "FROM switches s LEFT JOIN backups b ON s.id = b.switch_id AND b.timestamp >= ? WHERE " +
              std::string(kIncludedDevice) + " GROUP BY s.id, s.name, s.ip ORDER BY s.name, s.id",
          {window.start});
    } catch (const util::DbError&) {
      // a busy or damaged database shows as no devices
    }

    std::vector<util::Json> all;
    all.reserve(rows.size());
    std::int64_t compliantCount = 0, nonCompliantCount = 0;
    for (const util::Row& row : rows) {
      // A backup whose status is NULL falls in neither the success nor the failed count, yet still
      // counts in totalCount.
      const std::int64_t successCount = countOfText(rowText(row, 3));
      const std::int64_t failedCount = countOfText(rowText(row, 4));
      const std::int64_t totalCount = countOfText(rowText(row, 5));
      // E.g. 7 successes out of 10 backups give 70.0, which verdictOf accepts.
      const double rate = totalCount <= 0 ? 0.0 : static_cast<double>(successCount) / static_cast<double>(totalCount) * 100.0;
      std::string last = rowText(row, 6);
      // A device with no backup in the window has a NULL maximum and shows "-".
      if (last.empty() || row.nulls[6]) last = "-";
      const Verdict verdict = verdictOf(successCount, totalCount, rate);
      (verdict.compliant ? compliantCount : nonCompliantCount) += 1;
      all.push_back(util::Json{{"id", util::requireInt64(row[0])},
                     {"name", rowText(row, 1)},
                     {"ip", rowText(row, 2)},
                     {"successCount", successCount},
                     {"failedCount", failedCount},
                     {"totalCount", totalCount},
                     {"successRate", rate},
                     {"lastBackup", last},
                     {"isCompliant", verdict.compliant},
                     {"complianceReason", verdict.reason}});
    }

    const auto total = static_cast<std::int64_t>(all.size());
    const PageSlice slice = pageSlice(total, page, pageSize);
    util::Json devices = util::Json::array();
    for (std::int64_t i = slice.first; i < slice.end; ++i) devices.push_back(std::move(all[static_cast<std::size_t>(i)]));
    // Every row gets exactly one verdict, so this always equals total.
    const std::int64_t totalDevices = compliantCount + nonCompliantCount;

    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["devices"] = std::move(devices);
    doc["total"] = total;
    doc["page"] = page;
    doc["pageSize"] = pageSize;
    doc["totalPages"] = slice.totalPages;
    doc["compliantCount"] = compliantCount;
    doc["nonCompliantCount"] = nonCompliantCount;
    doc["totalDevices"] = totalDevices;
    // No included devices gives a rate of 0 rather than a division by zero.
    doc["complianceRate"] =
        totalDevices == 0 ? 0.0 : static_cast<double>(compliantCount) / static_cast<double>(totalDevices) * 100.0;
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getBackupCompliance(double days, std::int64_t page, std::int64_t pageSize) {
  // The window is counted back from the current system clock reading.
  return getBackupComplianceAt(days, page, pageSize, util::SystemClock::now());
}

}  // namespace reporting
