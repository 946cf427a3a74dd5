// Backup report routes: read the query, call the report builder, send its document as it is.
#include "api/routes.hpp"
#include "reporting/backup_compare.hpp"
#include "reporting/backup_history.hpp"
#include "reporting/backup_reports.hpp"
#include "reporting/change_reports.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace api {
namespace {

// A query number that does not parse takes its default.
double daysParam(const Request& req, double fallback) {
  // A missing or empty "days" gives the fallback.
  const std::string text = req.param("days");
  if (text.empty()) return fallback;
  try {
    std::size_t used = 0;
    // The whole text must parse. "7.5" gives 7.5, but "7d" stops after one character and gives the
    // fallback.
    const double value = std::stod(text, &used);
    return used == text.size() ? value : fallback;
  } catch (...) {
    // std::stod throws for text with no number, such as "abc", and for values out of range. Both
    // give the fallback.
    return fallback;
  }
}

// A missing or unparsable value gives the fallback.
std::int64_t intParam(const Request& req, const char* name, std::int64_t fallback) {
  return util::parseInt64(req.param(name)).value_or(fallback);
}

}  // namespace

void registerReportRoutes(RouteTable& t) {
  t.add("GET", "/api/backup-history", Guard::Session, [](const Request& req, Answer& res) {
    // The history builder returns finished JSON text, which jsonText sends unchanged. The other
    // routes hand a JSON value to json.
    res.jsonText(reporting::backupHistoryText(daysParam(req, 7), req.param("device"), req.param("status"),
                                              intParam(req, "page", 1), intParam(req, "pageSize", 50)));
  });
  t.add("GET", "/api/configuration-changes", Guard::Session, [](const Request& req, Answer& res) {
    // Same defaults as the history route: 7 days, page 1, 50 per page.
    res.json(reporting::getConfigurationChanges(daysParam(req, 7), req.param("device"), intParam(req, "page", 1),
                                                intParam(req, "pageSize", 50)));
  });
  t.add("GET", "/api/configuration-timeline", Guard::Session, [](const Request& req, Answer& res) {
    res.json(reporting::getConfigurationTimeline(daysParam(req, 7)));
  });
  t.add("GET", "/api/backup-compliance", Guard::Session, [](const Request& req, Answer& res) {
    res.json(reporting::getBackupCompliance(daysParam(req, 7), intParam(req, "page", 1), intParam(req, "pageSize", 50)));
  });
  t.add("GET", "/api/dashboard", Guard::Session, [](const Request& req, Answer& res) {
    res.json(reporting::getBackupDashboardStats(daysParam(req, 7)));
  });
  t.add("GET", "/api/reports", Guard::Session, [](const Request& req, Answer& res) {
    res.json(reporting::getBackupReports(daysParam(req, 7)));
  });
  t.add("GET", "/api/restore-insights", Guard::Session, [](const Request& req, Answer& res) {
    res.json(reporting::getRestoreInsights(daysParam(req, 7)));
  });
  t.add("GET", "/api/backup-changes-detail", Guard::Session, [](const Request& req, Answer& res) {
    const std::string text = req.param("backupId");
    // An empty backupId becomes 0, so it is answered "Backup ID required" in the same way as an
    // explicit "0". Text that does not parse as an integer gives an empty optional and "Invalid
    // backup ID".
    const auto id = text.empty() ? std::optional<std::int64_t>(0) : util::parseInt64(text);
    if (!id) return res.json(util::failureReply("Invalid backup ID"));
    if (*id == 0) return res.json(util::failureReply("Backup ID required"));
    res.jsonText(reporting::getBackupChangesDetail(*id));
  });
  t.add("GET", "/api/backup-compare", Guard::Session, [](const Request& req, Answer& res) {
    // The config type defaults to "running".
    const std::string type = req.param("config_type", "running");
    // Both ids are passed as raw text, without parsing or checks here.
    res.json(reporting::getBackupCompare(req.param("backup1_id"), req.param("backup2_id"), type));
  });
}

}  // namespace api
