// SNMP device data routes: one device's views by its SNMP store id, the overviews of all
// devices, and the per-device settings and test. A path id or query number that is not a
// decimal integer is answered "invalid integer: <text>".
#include "api/snmp_routes.hpp"
#include "snmp/routes/device_replies.hpp"
#include "util/json.hpp"

namespace api {
namespace {
namespace r = snmp::routes;

// An absent "hours" gives a 24-hour window; a present one is read with intParam, so it must be a
// whole decimal number.
std::int64_t hoursOf(const Request& req) { return req.hasParam("hours") ? req.intParam("hours") : 24; }

// When "if_index" is absent it is 0. Only the exact text "true" turns uplinksOnly on, so "1" or
// "True" leaves it false.
r::HistoryQuery historyQuery(const Request& req) {
  r::HistoryQuery q;
  q.hours = hoursOf(req);
  q.ifIndex = req.hasParam("if_index") ? req.intParam("if_index") : 0;
  q.uplinksOnly = req.param("uplinks_only") == "true";
  return q;
}

// A device view: reads the id (and whatever else) inside the failure adapter.
template <typename F>
Handler deviceView(F build) {
  // The build function also receives the request, so views that need "hours" or the history
  // options read them in the same wrapped call as the id. The build function is copied into the
  // handler once, when the route is registered.
  return replyingFailures([build](const Request& req, Answer& res) { res.json(build(req, req.intParam("id"))); });
}
}  // namespace

void registerSnmpDeviceRoutes(RouteTable& t) {
  // This list of all devices takes no id.
  t.add("GET", "/api/snmp/devices", Guard::Session, [](const Request&, Answer& res) { res.json(r::devicesReply()); });
  // Unlike the views below, this route passes the id to deviceReply as its raw path text. It is
  // neither parsed by intParam nor run inside the failure adapter.
  t.add("GET", "/api/snmp/devices/@id", Guard::Session,
        [](const Request& req, Answer& res) { res.json(r::deviceReply(req.param("id"))); });
  t.add("GET", "/api/snmp/devices/@id/interfaces", Guard::Session,
        deviceView([](const Request&, std::int64_t id) { return r::deviceInterfacesReply(id); }));
  t.add("GET", "/api/snmp/devices/@id/traffic-history", Guard::Session,
        deviceView([](const Request& req, std::int64_t id) { return r::trafficHistoryReply(id, historyQuery(req)); }));
  t.add("GET", "/api/snmp/devices/@id/uptime-history", Guard::Session,
        deviceView([](const Request& req, std::int64_t id) { return r::uptimeHistoryReply(id, hoursOf(req)); }));
  t.add("GET", "/api/snmp/devices/@id/cpu-history", Guard::Session,
        deviceView([](const Request& req, std::int64_t id) { return r::cpuHistoryReply(id, hoursOf(req)); }));
  t.add("GET", "/api/snmp/devices/@id/memory-history", Guard::Session,
        deviceView([](const Request& req, std::int64_t id) { return r::memoryHistoryReply(id, hoursOf(req)); }));
  t.add("GET", "/api/snmp/devices/@id/mac-table", Guard::Session,
        deviceView([](const Request&, std::int64_t id) { return r::macTableReply(id); }));
  t.add("GET", "/api/snmp/devices/@id/inventory", Guard::Session,
        deviceView([](const Request&, std::int64_t id) { return r::deviceInventoryReply(id); }));
  // This overview and the inventory overview below cover every device, so they take no id.
  t.add("GET", "/api/snmp/all-interfaces", Guard::Session,
        [](const Request&, Answer& res) { res.json(r::allInterfacesReply()); });
  t.add("GET", "/api/snmp/inventory", Guard::Session, [](const Request&, Answer& res) { res.json(r::inventoryReply()); });
  // Changing settings needs operator or admin. The raw request body goes to the library unread.
  t.add("POST", "/api/snmp/devices/@id/settings", Guard::OperatorOrAdmin,
        deviceView([](const Request& req, std::int64_t id) { return r::saveDeviceSettingsReply(id, req.body); }));
  // limitedSlowWork wraps the adapter, so its limit covers the whole handler, including the id
  // parse. Only a session is needed here, because the test changes nothing.
  t.add("POST", "/api/snmp/devices/@id/test", Guard::Session,
        limitedSlowWork(deviceView([](const Request&, std::int64_t id) { return r::testDeviceReply(id); })));
  // Polling the MAC table is both operator-only and slow-work limited. Polling the inventory,
  // below, is operator-only but has no limit.
  t.add("POST", "/api/snmp/devices/@id/poll-mac-table", Guard::OperatorOrAdmin,
        limitedSlowWork(deviceView([](const Request&, std::int64_t id) { return r::pollMacTableReply(id); })));
  t.add("POST", "/api/snmp/devices/@id/poll-inventory", Guard::OperatorOrAdmin,
        deviceView([](const Request&, std::int64_t id) { return r::pollInventoryReply(id); }));
}

}  // namespace api
