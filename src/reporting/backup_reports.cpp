// The backup reports document. Rolling windows start at local time now minus the span, formed
// once from the one clock reading and bound. The daily history and coverage come from one
// range scan of the span, each row counted in the day of its own timestamp; the summary, the
// device list and compliance from one query per device. The
// change categories are a table walked in order: the first keyword found decides.
#include "reporting/backup_reports.hpp"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
const std::string kRolling = "b.timestamp >= ?";

std::vector<util::Row> guarded(util::Database& db, const std::string& sql, const util::SqlParams& params = {}) {
  try {
    return db.query(sql, params);
  } catch (const util::DbError&) {
    return {};
  }
}

// What one day of the span holds: backups that succeeded and failed, and the devices with
// a successful backup.
struct DayFigures {
  std::int64_t success = 0;
  std::int64_t failed = 0;
  std::unordered_set<std::int64_t> backedUp;
};
using DayMap = std::unordered_map<std::string, DayFigures>;

// One range scan of backups over the given days, each row counted in the day of its own
// timestamp when its device is included. The device test is a set of ids read once, not a
// join that would test each row's device options again. Throws util::DbError.
DayMap scanDays(util::Database& db, const std::vector<HistoryBucket>& days,
                const std::unordered_set<std::int64_t>& included) {
  DayMap map;
  for (const auto& day : days) map[bucketDate(day)];
  if (days.empty()) return map;
  auto st = db.prepare("SELECT timestamp, switch_id, status FROM backups WHERE timestamp >= ? AND timestamp <= ?");
  st.bindAll({days.front().dayStart, days.back().dayEnd});
  while (st.step()) {
    if (st.isNull(1) || st.columnType(1) != SQLITE_INTEGER || !included.count(st.int64(1))) continue;
    const auto ts = st.text(0);
    if (!ts) continue;
    const auto found = map.find(std::string(dayOfTimestamp(*ts)));
    if (found == map.end()) continue;
    const auto status = st.text(2);
    const bool ok = status && (*status == "SUCCESS" || *status == "PARTIAL");
    if (ok) {
      found->second.success = checkedAdd(found->second.success, 1);
      found->second.backedUp.insert(st.int64(1));
    } else {
      found->second.failed = checkedAdd(found->second.failed, 1);
    }
  }
  return map;
}

}  // namespace

util::Json getBackupReportsAt(double days, util::TimePoint now) {
  try {
    util::Database& db = core::mainDb();
    checkSpan(days);
    const std::string included = kIncludedDevice;
    const util::SqlParams rolling = {rollingStartParam(now, days)};
    util::Json doc = util::Json::object();

    // One pass per device over the window gives the summary, the device list and the
    // compliance figures: all three count the window's backups of included devices.
    std::vector<util::Row> perDevice;
    std::optional<std::string> perDeviceError;
    try {
      perDevice = db.query("SELECT s.name, COUNT(b.id) AS total, " + kSuccessSum + " AS success, " + kFailedSum +
                               " AS failed FROM switches s LEFT JOIN backups b ON s.id = b.switch_id AND " + kRolling +
                               " WHERE " + included + " GROUP BY s.id ORDER BY s.name",
                           rolling);
    } catch (const util::DbError& e) {
      perDeviceError = e.what();
    }

    {
      std::int64_t total = 0, ok = 0, failed = 0;
      for (const auto& row : perDevice) {
        total = checkedAdd(total, countCell(row, 1));
        ok = checkedAdd(ok, countCell(row, 2));
        failed = checkedAdd(failed, countCell(row, 3));
      }
      util::Json summary = util::Json::object();
      summary["total"] = total;
      summary["success"] = ok;
      summary["failed"] = failed;
      doc["summary"] = std::move(summary);
    }

    // The included devices, read once: their number is the coverage and compliance total
    // (a failure here fails the report, as the compliance figure needs it), and their ids
    // are the device test of the day scan.
    std::unordered_set<std::int64_t> includedIds;
    for (const auto& row : db.query("SELECT s.id FROM switches s WHERE " + included))
      includedIds.insert(util::requireInt64(row[0]));
    const auto deviceTotal = static_cast<std::int64_t>(includedIds.size());

    const auto buckets = historyBuckets(days, now);
    const auto coverageDays = dayBuckets(days < 1.0 ? 0 : truncToInt64(days), now);
    // Above one day the history and the coverage have the same days: one scan serves both.
    std::optional<DayMap> dayScan;
    auto scanned = [&](const std::vector<HistoryBucket>& list) -> const DayMap& {
      if (!dayScan) {
        try {
          dayScan = scanDays(db, list, includedIds);
        } catch (const util::DbError&) {
          dayScan = scanDays(db, {}, includedIds);
          for (const auto& day : list) (*dayScan)[bucketDate(day)];
        }
      }
      return *dayScan;
    };

    {
      util::Json labels = util::Json::array(), ok = util::Json::array(), failed = util::Json::array();
      if (buckets.front().kind == BucketKind::bkDay) {
        const DayMap& map = scanned(buckets);
        for (const auto& bucket : buckets) {
          const DayFigures& f = map.at(bucketDate(bucket));
          labels.push_back(bucket.label);
          ok.push_back(f.success);
          failed.push_back(f.failed);
        }
      } else {
        const util::SqlParams window = {rollingStartParam(now, buckets.front().kind == BucketKind::bkLastDay ? 1.0 : days)};
        const auto rows = guarded(db, "SELECT " + kSuccessSum + " AS success, " + kFailedSum +
                                          " AS failed FROM backups b JOIN switches s ON b.switch_id = s.id WHERE " +
                                          kRolling + " AND " + included,
                                  window);
        labels.push_back(buckets.front().label);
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
      for (const auto& row : perDevice) {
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
                                     "SELECT changes_detected FROM backups WHERE timestamp >= ? AND " +
                                         changeBackupCondition("changes_detected"),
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

    {
      util::Json coverage = util::Json::array();
      if (!coverageDays.empty()) {
        if (buckets.front().kind != BucketKind::bkDay) dayScan.reset();  // "Last 24h": today alone
        const DayMap& map = scanned(coverageDays);
        for (const auto& day : coverageDays) {
          const auto backedUp = static_cast<std::int64_t>(map.at(bucketDate(day)).backedUp.size());
          util::Json item = util::Json::object();
          item["date"] = day.label;
          item["coverage"] =
              deviceTotal == 0 ? 0.0 : static_cast<double>(backedUp) / static_cast<double>(deviceTotal) * 100.0;
          item["devicesBackedUp"] = backedUp;
          item["totalDevices"] = deviceTotal;
          coverage.push_back(std::move(item));
        }
      }
      doc["backupCoverage"] = std::move(coverage);
    }

    {
      std::int64_t compliant = 0;
      try {
        if (perDeviceError) throw std::runtime_error(*perDeviceError);
        for (const auto& row : perDevice) {
          const std::int64_t ok = util::parseInt64(row[2]).value_or(0);
          const std::int64_t total = util::parseInt64(row[1]).value_or(0);
          if (total > 0 && ok > 0 && static_cast<double>(ok) / static_cast<double>(total) * 100.0 >= 70.0)
            compliant = checkedAdd(compliant, 1);
        }
      } catch (const std::exception& e) {
        util::consoleLine(std::string("[REPORTS] Compliance calculation error: ") + e.what());
        compliant = 0;
      }
      util::Json compliance = util::Json::object();
      compliance["compliant"] = compliant;
      compliance["nonCompliant"] = checkedSub(deviceTotal, compliant);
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
