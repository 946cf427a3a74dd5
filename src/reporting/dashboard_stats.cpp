// The backup dashboard's figures. Every windowed query binds the window's start and end
// (local text from one clock reading) as its first two parameters; each figure's query is
// guarded on its own so one failure blanks one figure.
#include <string>

#include "core/databases.hpp"
#include "reporting/backup_reports.hpp"
#include "reporting/report_kit.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

// Rows with a null or empty timestamp are left out. The window test is inclusive at both ends,
// with start and end bound in that order.
const std::string kTimestamped = "b.timestamp IS NOT NULL AND b.timestamp != ''";
const std::string kInWindow = "b.timestamp >= ? AND b.timestamp <= ?";

// A database error gives no rows, so only its own figure goes empty. Any other exception still
// reaches the outer catch.
std::vector<util::Row> guarded(util::Database& db, const std::string& sql, const util::SqlParams& params = {}) {
  try {
    return db.query(sql, params);
  } catch (const util::DbError&) {
    return {};
  }
}

// When label is true, names pass through deviceLabel. A count cell that countCell rejects fails
// the whole reply.
util::Json deviceCounts(const std::vector<util::Row>& rows, bool label) {
  util::Json list = util::Json::array();
  for (const auto& row : rows) {
    util::Json item = util::Json::object();
    const std::string name = cellText(row, 0);
    item["device"] = label ? deviceLabel(name) : name;
    item["count"] = countCell(row, 1);
    list.push_back(std::move(item));
  }
  return list;
}

// Returns the first column of the first row. It gives "None" when there are no rows or on any
// exception, a wider catch than the one in guarded. lastBackupTime uses it with a timestamp as
// that first column.
std::string firstNameOrNone(util::Database& db, const std::string& sql) {
  try {
    const auto rows = db.query(sql);
    return rows.empty() ? "None" : cellText(rows.front(), 0);
  } catch (const std::exception&) {
    return "None";
  }
}

}  // namespace

util::Json getBackupDashboardStatsAt(double days, util::TimePoint now) {
  try {
    util::Database& db = core::mainDb();
    // An out-of-range span throws here, before any query runs, and becomes the failure reply.
    checkSpan(days);
    const LocalWindow w = localWindow(now, days);
    const util::SqlParams window = {w.start, w.end};
    const std::string included = kIncludedDevice;
    const std::string change = changeBackupCondition("b.changes_detected");

    util::Json doc = util::Json::object();
    doc["success"] = true;

    // Counts the distinct switches for each value of the column, among switches with at least one
    // timestamped backup in the window.
    auto typeQuery = [&](const char* column) {
      return std::string("SELECT s.") + column + ", COUNT(DISTINCT s.id) FROM switches s JOIN backups b ON s.id = b.switch_id "
             "WHERE " + kTimestamped + " AND " + kInWindow + " AND " + included + " GROUP BY s." + column;
    };
    std::vector<util::Row> typeRows;
    try {
      typeRows = db.query(typeQuery("device_type"), window);
    } catch (const util::DbError&) {
      // If the device_type query fails, the protocol column is tried instead. If that also fails,
      // the list is empty.
      typeRows = guarded(db, typeQuery("protocol"), window);
    }
    util::Json types = util::Json::array();
    for (const auto& row : typeRows) {
      util::Json item = util::Json::object();
      item["type"] = cellText(row, 0);
      item["count"] = countCell(row, 1);
      types.push_back(std::move(item));
    }
    doc["deviceTypes"] = std::move(types);

    std::int64_t ok = 0, failed = 0;
    for (const auto& row : guarded(db,
                                   "SELECT b.status, COUNT(*) FROM backups b JOIN switches s ON b.switch_id = s.id WHERE " +
                                       kTimestamped + " AND " + kInWindow + " AND " + included + " GROUP BY b.status",
                                   window)) {
      // Statuses are matched without regard to case. With rows ("Success",3), ("partial",1) and
      // ("error",2), success is 4 and failed is 2. Any other status, an empty one included, counts
      // as failed.
      const std::string status = util::toLower(cellText(row, 0));
      const std::int64_t count = countCell(row, 1);
      if (status == "success" || status == "completed" || status == "partial") ok = checkedAdd(ok, count);
      else failed = checkedAdd(failed, count);
    }
    util::Json statusCounts = util::Json::object();
    statusCounts["success"] = ok;
    statusCounts["failed"] = failed;
    doc["statusCounts"] = std::move(statusCounts);

    // The five names with the most change backups in the window. This query has no included-device
    // filter, and names are left raw.
    doc["configChanges"] = deviceCounts(
        guarded(db,
                "SELECT s.name, COUNT(b.id) AS c FROM switches s JOIN backups b ON s.id = b.switch_id WHERE " + change +
                    " AND " + kTimestamped + " AND " + kInWindow + " GROUP BY s.name ORDER BY c DESC LIMIT 5",
                window),
        false);

    // The status and window tests sit in the LEFT JOIN's ON clause, so every included switch gets
    // a row. COUNT(b.id) is 0 for a switch with no matching backup. "partial" counts in neither
    // list, and the failures list drops zero counts with HAVING.
    auto perDevice = [&](const std::string& statusTest, const char* having) {
      return "SELECT s.name, COUNT(b.id) AS c FROM switches s LEFT JOIN backups b ON s.id = b.switch_id AND " +
             statusTest + " AND " + kTimestamped + " AND " + kInWindow + " WHERE " + included + " GROUP BY s.name " +
             having + "ORDER BY c DESC LIMIT 10";
    };
    doc["backupsPerDevice"] =
        deviceCounts(guarded(db, perDevice("LOWER(b.status) IN ('success', 'completed')", ""), window), true);
    doc["backupFailures"] = deviceCounts(
        guarded(db, perDevice("LOWER(b.status) NOT IN ('success', 'completed', 'partial')", "HAVING c > 0 "), window),
        true);

    util::Json timeline = util::Json::array();
    for (const auto& row : guarded(db,
                                   "SELECT s.name, b.timestamp FROM switches s JOIN backups b ON s.id = b.switch_id WHERE " +
                                       change + " AND " + kTimestamped + " AND " + kInWindow +
                                       " ORDER BY b.timestamp ASC",
                                   window)) {
      util::Json item = util::Json::object();
      item["device"] = deviceLabel(cellText(row, 0));
      item["timestamp"] = cellText(row, 1);
      timeline.push_back(std::move(item));
    }
    doc["timeline"] = std::move(timeline);

    util::Json stats = util::Json::object();
    // Counts every switch, with no window and no inclusion filter.
    try {
      const auto rows = db.query("SELECT COUNT(*) FROM switches");
      stats["totalDevices"] = rows.empty() ? 0 : countCell(rows.front(), 0);
    } catch (const std::exception&) {
      stats["totalDevices"] = 0;
    }
    // The latest failure over all time, with no window, among included devices only.
    stats["lastFailureDevice"] = firstNameOrNone(
        db, "SELECT s.name, b.timestamp FROM switches s JOIN backups b ON s.id = b.switch_id WHERE "
            "LOWER(b.status) NOT IN ('success', 'partial', 'completed') AND " + included +
            " ORDER BY b.timestamp DESC LIMIT 1");
    // The latest change over all time, for any device.
    stats["lastChangeDevice"] = firstNameOrNone(
        db, "SELECT s.name, b.timestamp FROM switches s JOIN backups b ON s.id = b.switch_id WHERE " + change +
                " ORDER BY b.timestamp DESC LIMIT 1");
    stats["lastBackupTime"] = firstNameOrNone(db, "SELECT b.timestamp FROM backups b ORDER BY b.timestamp DESC LIMIT 1");
    doc["stats"] = std::move(stats);
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getBackupDashboardStats(double days) { return getBackupDashboardStatsAt(days, util::SystemClock::now()); }

}  // namespace reporting
