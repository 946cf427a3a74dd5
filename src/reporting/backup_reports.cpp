// The backup reports document. Rolling windows are formed by the database from its local
// clock with a bound modifier ("-7.0 days"); day buckets bind their local day's bounds. The
// change categories are a table walked in order: the first keyword found decides.
#include "reporting/backup_reports.hpp"

#include <array>
#include <string>

#include "core/databases.hpp"
#include "reporting/report_kit.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

struct ChangeCategory {
  const char* name;
  std::vector<const char*> keywords;
};

const std::array<ChangeCategory, 4> kCategories = {{
    {.name = "Interface", .keywords = {"interface", "switchport", "port"}},
    {.name = "VLAN", .keywords = {"vlan"}},
    {.name = "Routing", .keywords = {"route", "ospf", "bgp", "eigrp"}},
    {.name = "Security", .keywords = {"access-list", "acl", "security", "crypto"}},
}};
constexpr const char* kCategoryOrder[] = {"Other", "Routing", "VLAN", "Security", "Interface"};

const char* categoryOf(const std::string& changeText) {
  const std::string lower = util::toLower(changeText);
  for (const auto& category : kCategories)
    for (const char* keyword : category.keywords)
      if (lower.find(keyword) != std::string::npos) return category.name;
  return "Other";
}

const std::string kSuccess = "(b.status = 'SUCCESS' OR b.status = 'PARTIAL')";
const std::string kSuccessSum = "COALESCE(SUM(CASE WHEN b.status = 'SUCCESS' OR b.status = 'PARTIAL' THEN 1 ELSE 0 END), 0)";
const std::string kFailedSum =
    "COALESCE(SUM(CASE WHEN b.status != 'SUCCESS' AND b.status != 'PARTIAL' THEN 1 ELSE 0 END), 0)";
const std::string kRolling = "b.timestamp >= datetime('now', 'localtime', ?)";

std::vector<util::Row> guarded(util::Database& db, const std::string& sql, const util::SqlParams& params = {}) {
  try {
    return db.query(sql, params);
  } catch (const util::DbError&) {
    return {};
  }
}

}  // namespace

util::Json getBackupReportsAt(double days, util::TimePoint now) {
  try {
    util::Database& db = core::mainDb();
    checkSpan(days);
    const std::string included = kIncludedDevice;
    const util::SqlParams rolling = {daysModifier(days)};
    util::Json doc = util::Json::object();

    {
      const auto rows = guarded(db,
                                "SELECT COUNT(*) AS total, SUM(CASE WHEN b.status = 'SUCCESS' OR b.status = 'PARTIAL' "
                                "THEN 1 ELSE 0 END) AS success, SUM(CASE WHEN b.status != 'SUCCESS' AND b.status != "
                                "'PARTIAL' THEN 1 ELSE 0 END) AS failed FROM backups b JOIN switches s ON b.switch_id = "
                                "s.id WHERE " + kRolling + " AND " + included,
                                rolling);
      util::Json summary = util::Json::object();
      summary["total"] = rows.empty() ? 0 : countCell(rows[0], 0);
      summary["success"] = rows.empty() ? 0 : countCell(rows[0], 1);
      summary["failed"] = rows.empty() ? 0 : countCell(rows[0], 2);
      doc["summary"] = std::move(summary);
    }

    {
      util::Json labels = util::Json::array(), ok = util::Json::array(), failed = util::Json::array();
      const std::string head = "SELECT " + kSuccessSum + " AS success, " + kFailedSum +
                               " AS failed FROM backups b JOIN switches s ON b.switch_id = s.id WHERE ";
      for (const auto& bucket : historyBuckets(days, now)) {
        labels.push_back(bucket.label);
        std::vector<util::Row> rows;
        switch (bucket.kind) {
          case BucketKind::bkRolling: rows = guarded(db, head + kRolling + " AND " + included, rolling); break;
          case BucketKind::bkLastDay:
            rows = guarded(db, head + "b.timestamp >= datetime('now', 'localtime', '-1 days') AND " + included);
            break;
          case BucketKind::bkDay:
            rows = guarded(db, head + "b.timestamp >= ? AND b.timestamp <= ? AND " + included,
                           {bucket.dayStart, bucket.dayEnd});
            break;
        }
        ok.push_back(rows.empty() ? 0 : countCell(rows[0], 0));
        failed.push_back(rows.empty() ? 0 : countCell(rows[0], 1));
      }
      util::Json history = util::Json::object();
      history["labels"] = std::move(labels);
      history["success"] = std::move(ok);
      history["failed"] = std::move(failed);
      doc["history"] = std::move(history);
    }

    {
      util::Json devices = util::Json::array();
      for (const auto& row : guarded(db,
                                     "SELECT s.name, COUNT(b.id) AS total, " + kSuccessSum + " AS success, " + kFailedSum +
                                         " AS failed FROM switches s LEFT JOIN backups b ON s.id = b.switch_id AND " +
                                         kRolling + " WHERE " + included + " GROUP BY s.id ORDER BY s.name",
                                     rolling)) {
        util::Json item = util::Json::object();
        item["name"] = cellText(row, 0);
        item["total"] = countCell(row, 1);
        item["success"] = countCell(row, 2);
        item["failed"] = countCell(row, 3);
        devices.push_back(std::move(item));
      }
      doc["deviceStatus"] = std::move(devices);
    }

    {
      std::array<std::int64_t, 5> counts{};  // indexed as kCategoryOrder
      auto slot = [](const char* name) {
        for (std::size_t i = 0; i < 5; ++i)
          if (std::string_view(kCategoryOrder[i]) == name) return i;
        return std::size_t{0};
      };
      for (const auto& row : guarded(db,
                                     "SELECT changes_detected FROM backups WHERE timestamp >= datetime('now', "
                                     "'localtime', ?) AND " + changeBackupCondition("changes_detected"),
                                     rolling)) {
        auto& c = counts[slot(categoryOf(row[0]))];
        c = checkedAdd(c, 1);
      }
      util::Json changes = util::Json::array();
      for (std::size_t i = 0; i < 5; ++i) {
        if (counts[i] <= 0) continue;
        util::Json item = util::Json::object();
        item["type"] = kCategoryOrder[i];
        item["count"] = counts[i];
        changes.push_back(std::move(item));
      }
      doc["configChanges"] = std::move(changes);
    }

    const std::string deviceTotalSql = "SELECT COUNT(*) FROM switches s WHERE " + included;
    {
      std::int64_t deviceTotal = 0;
      if (const auto rows = guarded(db, deviceTotalSql); !rows.empty()) deviceTotal = countCell(rows[0], 0);
      util::Json coverage = util::Json::array();
      const std::int64_t coverageDays = days < 1.0 ? 0 : truncToInt64(days);
      for (const auto& bucket : dayBuckets(coverageDays, now)) {
        std::int64_t backedUp = 0;
        try {
          if (const auto rows = db.query(
                  "SELECT COUNT(DISTINCT b.switch_id) FROM backups b JOIN switches s ON b.switch_id = s.id WHERE "
                  "b.timestamp >= ? AND b.timestamp <= ? AND " + kSuccess + " AND " + included,
                  {bucket.dayStart, bucket.dayEnd});
              !rows.empty())
            backedUp = countCell(rows[0], 0);
        } catch (const std::exception&) {
          backedUp = 0;
        }
        util::Json item = util::Json::object();
        item["date"] = bucket.label;
        item["coverage"] = deviceTotal == 0 ? 0.0 : static_cast<double>(backedUp) / static_cast<double>(deviceTotal) * 100.0;
        item["devicesBackedUp"] = backedUp;
        item["totalDevices"] = deviceTotal;
        coverage.push_back(std::move(item));
      }
      doc["backupCoverage"] = std::move(coverage);
    }

    {
      const auto countRow = db.queryOne(deviceTotalSql);  // unguarded: its failure fails the report
      const std::int64_t deviceCount = countRow ? util::requireInt64((*countRow)[0]) : 0;
      std::int64_t compliant = 0;
      try {
        for (const auto& row : db.query("SELECT s.id, COUNT(CASE WHEN " + kSuccess +
                                            " THEN 1 END) AS success_count, COUNT(b.id) AS total_count FROM switches s "
                                            "LEFT JOIN backups b ON s.id = b.switch_id AND " + kRolling + " WHERE " +
                                            included + " GROUP BY s.id",
                                        rolling)) {
          const std::int64_t ok = util::parseInt64(row[1]).value_or(0);
          const std::int64_t total = util::parseInt64(row[2]).value_or(0);
          if (total > 0 && ok > 0 && static_cast<double>(ok) / static_cast<double>(total) * 100.0 >= 70.0)
            compliant = checkedAdd(compliant, 1);
        }
      } catch (const std::exception& e) {
        util::consoleLine(std::string("[REPORTS] Compliance calculation error: ") + e.what());
        compliant = 0;
      }
      util::Json compliance = util::Json::object();
      compliance["compliant"] = compliant;
      compliance["nonCompliant"] = checkedSub(deviceCount, compliant);
      doc["compliance"] = std::move(compliance);
    }

    doc["success"] = true;
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getBackupReports(double days) { return getBackupReportsAt(days, util::SystemClock::now()); }

}  // namespace reporting
