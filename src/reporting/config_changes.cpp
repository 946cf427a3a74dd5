// The change list and the timeline read the same rows: the backups of the window whose
// summary records a real change. Names are read without single quotes, so the timeline groups
// "Labs core" and "Lab's core" under one name, as the list shows them.
#include <array>
#include <unordered_map>

#include "core/databases.hpp"
#include "reporting/change_reports.hpp"
#include "reporting/report_kit.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

// Each category is named at most once, however many of its keywords match. Unused keyword slots
// hold nullptr and are skipped by the scan in changeCategories.
struct Category {
  const char* name;
  std::array<const char*, 3> keywords;  // nullptr ends a shorter list
};

// Every category a text mentions is named, in this order; a keyword counts anywhere, also
// inside a longer word ("route" in "router").
constexpr std::array<Category, 4> kCategories = {{
    {"Interface", {"interface", "switchport", nullptr}},
    {"VLAN", {"vlan", nullptr, nullptr}},
    {"Routing", {"route", "ospf", "bgp"}},
    {"Security", {"access-list", "acl", "security"}},
}};

// A first line of exactly 200 bytes is kept whole. A longer one is cut to at most 200 bytes by
// utf8Prefix, and "..." is added after the cut.
constexpr std::size_t kSummaryBytes = 200;

// Builds the one query behind both the list and the timeline: backups at or after the cutoff,
// joined to their switch, kept only when changeBackupCondition accepts the change column. An empty
// device means every device. With device "core1", " AND s.name = ?" is added and "core1" is bound
// second, after the cutoff.
std::vector<util::Row> changeRows(const std::string& columns, const std::string& cutoff, const std::string& device,
                                  const char* order) {
  std::string sql = "SELECT " + columns + " FROM backups b JOIN switches s ON b.switch_id = s.id WHERE b.timestamp >= ? AND " +
                    changeBackupCondition("b.changes_detected");
  util::SqlParams params = {cutoff};
  if (!device.empty()) {
    sql += " AND s.name = ?";
    params.push_back(device);
  }
  // The order text is appended as it stands, so it must begin with a blank.
  sql += order;
  try {
    return core::mainDb().query(sql, params);
  } catch (const util::DbError&) {
    return {};  // a busy or damaged database shows as no changes
  }
}

}  // namespace

std::string changeCategories(std::string_view changeText) {
  const std::string lower = util::toLower(changeText);
  std::string out;
  for (const auto& category : kCategories) {
    for (const char* keyword : category.keywords) {
      if (keyword && lower.find(keyword) != std::string::npos) {
        if (!out.empty()) out += ", ";
        out += category.name;
        break;
      }
    }
  }
  // Both an empty text and a text with no keyword give "Other".
  return out.empty() ? "Other" : out;
}

std::string changeSummaryLine(std::string_view changeText) {
  // When there is no LF, find returns npos and substr keeps the whole text. A CR before the LF
  // stays on the line.
  const std::string_view first = changeText.substr(0, changeText.find('\n'));
  if (first.size() <= kSummaryBytes) return std::string(first);
  return utf8Prefix(first, kSummaryBytes) + "...";
}

// Reads every matching row of the window and pages in memory. total counts all rows, and pageSlice
// gives the asked page's index range [first, end) and totalPages. Bad paging or window arithmetic
// throws, and the catch turns it into a failure reply.
util::Json getConfigurationChangesAt(double days, const std::string& device, std::int64_t page,
                                     std::int64_t pageSize, util::TimePoint now) {
  try {
    const LocalWindow window = localWindow(now, days);
    const auto rows = changeRows("b.id, s.name, s.ip, b.timestamp, b.status, b.changes_detected", window.start,
                                 device, " ORDER BY b.timestamp DESC, b.id DESC");
    const auto total = static_cast<std::int64_t>(rows.size());
    const PageSlice slice = pageSlice(total, page, pageSize);
    util::Json changes = util::Json::array();
    for (std::int64_t i = slice.first; i < slice.end; ++i) {
      const util::Row& row = rows[static_cast<std::size_t>(i)];
      const std::string text = rowText(row, 5);
      // A cell that requireInt64 rejects ends in the failure reply below.
      changes.push_back({{"id", util::requireInt64(row[0])},
                         {"deviceName", rowText(row, 1)},
                         {"deviceIp", rowText(row, 2)},
                         {"timestamp", rowText(row, 3)},
                         {"status", rowText(row, 4)},
                         {"changes", text},
                         {"categories", changeCategories(row[5])}});
    }
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["changes"] = std::move(changes);
    doc["total"] = total;
    // page and pageSize are echoed exactly as the caller gave them.
    doc["page"] = page;
    doc["pageSize"] = pageSize;
    doc["totalPages"] = slice.totalPages;
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

// Rows come oldest first, so each device's events are already in time order. Devices also appear
// in the order of their first change. Rows for names A, B, A give two entries, and A holds two
// events. deviceIp is the one from a name's first row.
util::Json getConfigurationTimelineAt(double days, util::TimePoint now) {
  try {
    const LocalWindow window = localWindow(now, days);
    const auto rows = changeRows("s.name, s.ip, b.timestamp, b.status, b.changes_detected, b.id, b.switch_id",
                                 window.start, "", " ORDER BY b.timestamp, b.id");
    util::Json timeline = util::Json::array();
    std::unordered_map<std::string, std::size_t> entryOf;  // device name -> index in timeline
    for (const util::Row& row : rows) {
      const std::string name = rowText(row, 0);
      const std::string text = rowText(row, 4);
      util::Json event = {{"timestamp", rowText(row, 2)},
                          {"status", rowText(row, 3)},
                          {"backupId", util::requireInt64(row[5])},
                          {"deviceId", util::requireInt64(row[6])},
                          {"summary", changeSummaryLine(text)},
                          {"fullChanges", text}};
      // try_emplace inserts only on the first sighting of a name. timeline.size() at that moment
      // is the index the new entry gets.
      auto [it, added] = entryOf.try_emplace(name, timeline.size());
      if (added)
        timeline.push_back({{"deviceName", name}, {"deviceIp", rowText(row, 1)}, {"events", util::Json::array()}});
      timeline[it->second]["events"].push_back(std::move(event));
    }
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["timeline"] = std::move(timeline);
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

// Reads the system clock once, and that reading forms the window.
util::Json getConfigurationChanges(double days, const std::string& device, std::int64_t page, std::int64_t pageSize) {
  return getConfigurationChangesAt(days, device, page, pageSize, util::SystemClock::now());
}

util::Json getConfigurationTimeline(double days) { return getConfigurationTimelineAt(days, util::SystemClock::now()); }

}  // namespace reporting
