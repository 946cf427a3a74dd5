// Syslog browsing and security view routes: read the query, call the syslog analytics
// builder, send its document as it is.
#include "api/routes.hpp"
#include "syslog_analytics/analysis.hpp"
#include "syslog_analytics/cells.hpp"
#include "syslog_analytics/device_search.hpp"
#include "syslog_analytics/message_browser.hpp"
#include "syslog_analytics/security_dashboard.hpp"
#include "syslog_analytics/security_events.hpp"
#include "syslog_analytics/syslog_dashboard.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {
namespace {

// A query number that is not one whole decimal integer takes its default.
std::int64_t intParam(const Request& req, const char* name, std::int64_t fallback) {
  // Unlike Request::intParam, a bad value never fails the request; "abc" simply takes the
  // fallback.
  return util::parseInt64(req.param(name)).value_or(fallback);
}

// "days" as a real number; a text that is not one takes the route's default.
double daysParam(const Request& req, double fallback) {
  // A fractional value is accepted, so days=0.5 asks for half a day.
  return syslog_analytics::tryReadReal(req.param("days")).value_or(fallback);
}

// Page numbers of the security lists: underscores between digits are read as nothing.
std::int64_t lenientIntParam(const Request& req, const char* name, std::int64_t fallback) {
  // For example, "1_000" reads as 1000.
  return syslog_analytics::tryReadInteger(req.param(name)).value_or(fallback);
}

syslog_analytics::SecurityListQuery securityListQuery(const Request& req) {
  syslog_analytics::SecurityListQuery q;
  // The security lists default to 7 days, page 1 and 50 rows per page.
  q.days = daysParam(req, 7);
  q.severity = req.param("severity");
  q.device = req.param("device");
  q.page = lenientIntParam(req, "page", 1);
  q.pageSize = lenientIntParam(req, "pageSize", 50);
  return q;
}

void deviceSearch(const std::string& deviceIp, const Request& req, Answer& res) {
  // deviceIp can be empty, in which case the search goes by the "name" parameter. "limit" defaults
  // to 50.
  const util::Json doc = syslog_analytics::searchDeviceSyslog(deviceIp, req.param("name"), intParam(req, "limit", 50));
  // The answer is 500 whenever "success" is missing or false in the returned document.
  res.json(doc, doc.value("success", false) ? 200 : 500);
}

}  // namespace

void registerSyslogRoutes(RouteTable& t) {
  t.add("GET", "/api/messages", Guard::Session, [](const Request& req, Answer& res) {
    syslog_analytics::MessageQuery q;
    q.page = intParam(req, "page", 1);
    q.pageSize = intParam(req, "pageSize", 50);
    q.severity = req.param("severity");
    q.device_ip = req.param("device_ip");
    // "hours" defaults to 0. Its meaning is left to getSyslogMessages.
    q.hours = intParam(req, "hours", 0);
    q.search = req.param("search");
    q.subsystem = req.param("subsystem");
    res.json(syslog_analytics::getSyslogMessages(q));
  });
  t.add("GET", "/api/devices", Guard::Session,
        [](const Request&, Answer& res) { res.json(syslog_analytics::syslogDevicesReply()); });
  t.add("GET", "/api/subsystems", Guard::Session,
        [](const Request&, Answer& res) { res.json(syslog_analytics::syslogSubsystemsReply()); });
  t.add("GET", "/api/statistics", Guard::Session,
        [](const Request&, Answer& res) { res.json(syslog_analytics::getSyslogStatistics()); });
  // Session401 answers a request without a session with 401.
  t.add("GET", "/api/syslog/device/@deviceIp", Guard::Session401,
        [](const Request& req, Answer& res) { deviceSearch(req.param("deviceIp"), req, res); });
  t.add("GET", "/api/syslog-dashboard", Guard::Session, [](const Request& req, Answer& res) {
    // The cached document is dereferenced and sent; "days" defaults to 7.
    res.json(*syslog_analytics::getSyslogDashboardCached(daysParam(req, 7)));
  });
  RouteOptions analysisOptions;
  // onArrival prints the banner with the current time. It is given only the request, not the
  // answer.
  analysisOptions.onArrival = [](const Request&) {
    syslog_analytics::printSyslogAnalysisRequestBanner(util::SystemClock::now());
  };
  t.add(
      "GET", "/api/syslog-analysis", Guard::Session,
      [](const Request& req, Answer& res) {
        // The analysis window defaults to 24 hours, and a bad "hours" value falls back to it.
        res.json(*syslog_analytics::syslogAnalysisReply(intParam(req, "hours", 24)));
      },
      analysisOptions);
  t.add("GET", "/api/security-dashboard", Guard::Session, [](const Request& req, Answer& res) {
    res.json(syslog_analytics::getSecurityDashboard(daysParam(req, 7)));
  });
  t.add("GET", "/api/security-events", Guard::Session, [](const Request& req, Answer& res) {
    res.json(syslog_analytics::getSecurityEvents(securityListQuery(req)));
  });
  t.add("GET", "/api/security-events/devices", Guard::Session, [](const Request& req, Answer& res) {
    // The device lists default to 90 days, a wider window than the 7-day event and login lists.
    res.json(syslog_analytics::getSecurityEventDevices(daysParam(req, 90)));
  });
  t.add("GET", "/api/failed-logins", Guard::Session, [](const Request& req, Answer& res) {
    res.json(syslog_analytics::getFailedLogins(securityListQuery(req)));
  });
  t.add("GET", "/api/failed-logins/devices", Guard::Session, [](const Request& req, Answer& res) {
    res.json(syslog_analytics::getFailedLoginDevices(daysParam(req, 90)));
  });
  // Without an address segment the search goes by name alone.
  t.add("GET", "/api/syslog/device/", Guard::Session401,
        [](const Request& req, Answer& res) { deviceSearch("", req, res); });
}

}  // namespace api
