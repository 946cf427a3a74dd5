// Restore insights over the restores table. Restore times are stored in local time, so the
// window is local time now minus whole hours. Cells are read by their literal
// text (quotes inside a value come back doubled), the way this report has always shown them.
#include <array>
#include <string>
#include <unordered_map>

#include "core/databases.hpp"
#include "reporting/backup_reports.hpp"
#include "reporting/report_kit.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

// Each query that uses it binds its single placeholder to the window start; a NULL start matches
// no row.
const std::string kWindow = "restore_timestamp >= ?";
// COALESCE turns the NULL that SUM gives over no rows into 0.
const std::string kSuccessSum = "COALESCE(SUM(CASE WHEN status = 'SUCCESS' THEN 1 ELSE 0 END), 0)";
const std::string kFailedSum = "COALESCE(SUM(CASE WHEN status = 'FAILED' THEN 1 ELSE 0 END), 0)";

// A DbError yields no rows, so a failing section shows zeros or an empty list rather than failing
// the document; any other exception reaches the outer handler.
std::vector<util::Row> guarded(util::Database& db, const std::string& sql, const util::SqlParams& params = {}) {
  try {
    return db.query(sql, params);
  } catch (const util::DbError&) {
    return {};
  }
}

// Reads cell i of the first row, and 0 when there are no rows; a NULL cell comes back as "NULL",
// which counts as 0.
std::int64_t countAt(const std::vector<util::Row>& rows, std::size_t i) {
  return rows.empty() ? 0 : countOfText(literalText(rows[0], i));
}

// The target cell as the distribution reads it: every quote removed, lower case, trimmed.
std::string targetOf(const util::Row& row) {
  // For example, " 'Running' " becomes running.
  return util::trimBlank(util::toLower(util::replaceAll(util::replaceAll(row[0], "'", ""), "\"", "")));
}

}  // namespace

// Each section runs its own guarded query. The outer handler turns any thrown error, such as
// checkSpan's texts or a failed requireInt64, into a failure reply carrying what().
util::Json getRestoreInsightsAt(double days, util::TimePoint now) {
  try {
    util::Database& db = core::mainDb();
    // The span is checked before any hours are derived or any query runs, so NaN and spans that
    // are too long fail with the fixed texts.
    checkSpan(days);
    const std::int64_t hours = spanHours(days);
    // Whole hours back from now; a negative count matches nothing.
    const util::SqlParams window = {hours < 0 ? util::SqlValue(nullptr)
                                              : rollingStartParam(now, static_cast<double>(hours) / 24.0)};
    // The fixed 24-hour bound, used only by the bkLastDay bucket.
    const util::SqlParams lastDay = {rollingStartParam(now, 1.0)};
    util::Json doc = util::Json::object();

    {
      // Plain SUM gives NULL over no rows; countAt reads that as 0.
      const auto rows = guarded(db,
                                "SELECT COUNT(*) as total, SUM(CASE WHEN status = 'SUCCESS' THEN 1 ELSE 0 END) as "
                                "success, SUM(CASE WHEN status = 'FAILED' THEN 1 ELSE 0 END) as failed FROM restores "
                                "WHERE " + kWindow,
                                window);
      util::Json summary = util::Json::object();
      summary["total"] = countAt(rows, 0);
      summary["success"] = countAt(rows, 1);
      summary["failed"] = countAt(rows, 2);
      doc["summary"] = std::move(summary);
    }

    {
      util::Json labels = util::Json::array(), ok = util::Json::array(), failed = util::Json::array();
      const auto buckets = historyBuckets(days, now);
      // buckets is never empty here: NaN has been refused, and every branch of historyBuckets
      // returns at least one bucket for a finite span.
      if (buckets.front().kind == BucketKind::bkDay) {
        std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> perDay;
        // Every day is seeded with zeros so the at() below always finds its key; emplace keeps the
        // first entry if two buckets share a date.
        for (const auto& bucket : buckets) perDay.emplace(bucketDate(bucket), std::pair<std::int64_t, std::int64_t>{0, 0});
        try {
          auto st = db.prepare("SELECT restore_timestamp, status FROM restores WHERE restore_timestamp >= ? AND "
                               "restore_timestamp <= ?");
          // One query over the whole span, from the first day's start to the last day's end,
          // replaces one query per day.
          st.bindAll({buckets.front().dayStart, buckets.back().dayEnd});
          while (st.step()) {
            const auto ts = st.text(0);
            const auto status = st.text(1);
            if (!ts || !status) continue;
            // dayOfTimestamp gives "" for a text outside every day's window, and no bucket has
            // that key, so the row is skipped.
            const auto found = perDay.find(std::string(dayOfTimestamp(*ts)));
            if (found == perDay.end()) continue;
            // Statuses other than SUCCESS and FAILED are counted in neither series.
            if (*status == "SUCCESS") found->second.first = checkedAdd(found->second.first, 1);
            else if (*status == "FAILED") found->second.second = checkedAdd(found->second.second, 1);
          }
        } catch (const util::DbError&) {
          // A failure partway through resets every day, so the chart shows zeros rather than
          // partial counts.
          for (auto& [day, counts] : perDay) counts = {0, 0};
        }
        for (const auto& bucket : buckets) {
          labels.push_back(bucket.label);
          const auto& counts = perDay.at(bucketDate(bucket));
          ok.push_back(counts.first);
          failed.push_back(counts.second);
        }
      } else {
        // A rolling bucket uses the hour window; the last-day bucket uses the fixed 24-hour bound.
        const auto rows = guarded(db, "SELECT " + kSuccessSum + " as success, " + kFailedSum + " as failed FROM restores WHERE " + kWindow,
                                  buckets.front().kind == BucketKind::bkLastDay ? lastDay : window);
        labels.push_back(buckets.front().label);
        ok.push_back(countAt(rows, 0));
        failed.push_back(countAt(rows, 1));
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
                                     "SELECT device_name, COUNT(*) as total, " + kSuccessSum + " as success, " +
                                         kFailedSum + " as failed FROM restores WHERE " + kWindow +
                                         " GROUP BY device_name ORDER BY total DESC LIMIT 10",
                                     window)) {
        util::Json item = util::Json::object();
        // Read as a literal, so inner quotes come back doubled and a NULL name reads "NULL".
        item["name"] = literalText(row, 0);
        item["total"] = countOfText(literalText(row, 1));
        item["success"] = countOfText(literalText(row, 2));
        item["failed"] = countOfText(literalText(row, 3));
        devices.push_back(std::move(item));
      }
      doc["deviceActivity"] = std::move(devices);
    }

    {
      std::int64_t running = 0, startup = 0;
      for (const auto& row : guarded(db,
                                     "SELECT restore_target, COUNT(*) as count FROM restores WHERE " + kWindow +
                                         " GROUP BY restore_target",
                                     window)) {
        const std::string target = targetOf(row);
        // The count cell is stripped of quotes the same way as the target, not read through
        // literalText.
        const std::int64_t count = countOfText(util::trimBlank(util::replaceAll(util::replaceAll(row[1], "'", ""), "\"", "")));
        // Spellings that differ only in case, quotes or blanks are one target: their counts add up.
        if (target == "running") running = checkedAdd(running, count);
        else if (target == "startup") startup = checkedAdd(startup, count);
      }
      util::Json targets = util::Json::object();
      targets["running"] = running;
      targets["startup"] = startup;
      doc["targetDistribution"] = std::move(targets);
    }

    {
      util::Json recent = util::Json::array();
      for (const auto& row : guarded(db,
                                     "SELECT id, device_name, device_ip, restore_target, restore_timestamp, status, "
                                     "error_message, performed_by FROM restores WHERE " + kWindow +
                                         " ORDER BY restore_timestamp DESC LIMIT 10",
                                     window)) {
        static constexpr const char* kKeys[] = {"device_name", "device_ip",    "restore_target", "restore_timestamp",
                                                "status",      "error_message", "performed_by"};
        util::Json item = util::Json::object();
        // A NULL or non-integer id throws, and the outer handler then fails the whole document.
        item["id"] = util::requireInt64(literalText(row, 0));
        // kKeys[i] names column i + 1 of the SELECT, so the two lists must stay in the same order.
        for (std::size_t i = 0; i < 7; ++i) item[kKeys[i]] = literalText(row, i + 1);
        recent.push_back(std::move(item));
      }
      doc["recentRestores"] = std::move(recent);
    }

    {
      std::array<std::int64_t, 24> perHour{};
      for (const auto& row : guarded(db,
                                     "SELECT CAST(strftime('%H', restore_timestamp) AS INTEGER) as hour, COUNT(*) as "
                                     "count FROM restores WHERE " + kWindow + " GROUP BY hour ORDER BY hour",
                                     window)) {
        const std::string hourText = literalText(row, 0);
        // strftime gives NULL for a timestamp it cannot parse; those rows are skipped.
        if (hourText.empty() || hourText == "NULL") continue;
        const std::int64_t hour = util::requireInt64(hourText);
        const std::int64_t count = countOfText(literalText(row, 1));
        // GROUP BY gives one row per hour, so the count is assigned rather than added; hours
        // outside 0..23 are dropped.
        if (hour >= 0 && hour <= 23) perHour[static_cast<std::size_t>(hour)] = count;
      }
      util::Json hourly = util::Json::array();
      for (auto c : perHour) hourly.push_back(c);
      doc["hourlyDistribution"] = std::move(hourly);
    }

    doc["success"] = true;
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

// Reads the system clock once and passes it in; getRestoreInsightsAt takes a fixed now instead.
util::Json getRestoreInsights(double days) { return getRestoreInsightsAt(days, util::SystemClock::now()); }

}  // namespace reporting
