// Syslog browsing routes: read the query, call the syslog analytics builder, send its
// document as it is.
#include "api/routes.hpp"
#include "syslog_analytics/device_search.hpp"
#include "syslog_analytics/message_browser.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {
namespace {

// A query number that is not one whole decimal integer takes its default.
std::int64_t intParam(const Request& req, const char* name, std::int64_t fallback) {
  return util::parseInt64(req.param(name)).value_or(fallback);
}

void deviceSearch(const std::string& deviceIp, const Request& req, Answer& res) {
  const util::Json doc = syslog_analytics::searchDeviceSyslog(deviceIp, req.param("name"), intParam(req, "limit", 50));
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
  t.add("GET", "/api/syslog/device/@deviceIp", Guard::Session401,
        [](const Request& req, Answer& res) { deviceSearch(req.param("deviceIp"), req, res); });
  // Without an address segment the search goes by name alone.
  t.add("GET", "/api/syslog/device/", Guard::Session401,
        [](const Request& req, Answer& res) { deviceSearch("", req, res); });
}

}  // namespace api
