// SNMP settings, ad-hoc query, poller and overview routes; the SNMP route library builds
// every answer. Requests that wait on a device count as slow work.
#include "api/snmp_routes.hpp"

#include "api/routes.hpp"
#include "snmp/routes/config_replies.hpp"
#include "snmp/routes/query_replies.hpp"
#include "snmp/routes/service_replies.hpp"
#include "util/json.hpp"

namespace api {
namespace r = snmp::routes;
namespace {
// After a guard that checked the session: the operator-or-admin rule's read-only refusal.
Handler modifying(Handler handler) {
  // The handler is moved into the closure once. At request time it runs only when checkGuard
  // accepts the operator-or-admin rule; otherwise the answer checkGuard wrote stands.
  return [handler = std::move(handler)](const Request& req, Answer& res) {
    if (checkGuard(Guard::OperatorOrAdmin, req, res)) handler(req, res);
  };
}
}  // namespace

// All three groups are added to the same table, in this order.
void registerSnmpRoutes(RouteTable& t) {
  registerSnmpSettingsRoutes(t);
  registerSnmpAlertRoutes(t);
  registerSnmpDeviceRoutes(t);
}

void registerSnmpSettingsRoutes(RouteTable& t) {
  t.add("GET", "/api/snmp/config", Guard::Session, [](const Request&, Answer& res) { res.json(r::snmpConfigReply()); });
  t.add("POST", "/api/snmp/config", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(r::saveSnmpConfigReply(req.body)); });
  // Only a session is needed, so viewers can test a configuration too. The call waits on a device,
  // so it counts as slow work.
  t.add("POST", "/api/snmp/test-config", Guard::Session,
        limitedSlowWork([](const Request& req, Answer& res) { res.json(r::testConfigReply(req.body)); }));
  t.add("GET", "/api/snmp/debug", Guard::Session, [](const Request&, Answer& res) { res.json(r::debugStatusReply()); });
  t.add("POST", "/api/snmp/debug", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(r::setDebugReply(req.body)); });
  // The connection test, OID query, get and walk below follow the same pattern: they are open to
  // any session because they only read, and each is slow-work limited.
  t.add("POST", "/api/snmp/test", Guard::Session,
        limitedSlowWork([](const Request& req, Answer& res) { res.json(r::connectionTestReply(req.body)); }));
  t.add("POST", "/api/snmp/query-oid", Guard::Session,
        limitedSlowWork([](const Request& req, Answer& res) { res.json(r::queryOidReply(req.body)); }));
  t.add("POST", "/api/snmp/get", Guard::Session,
        limitedSlowWork([](const Request& req, Answer& res) { res.json(r::getOidsReply(req.body)); }));
  t.add("POST", "/api/snmp/walk", Guard::Session,
        limitedSlowWork([](const Request& req, Answer& res) { res.json(r::walkReply(req.body)); }));
  // A single poll needs operator or admin and is not slow-work limited.
  t.add("POST", "/api/snmp/poll", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(r::pollReply(req.body)); });
  // Without a session 401; a viewer gets the read-only refusal.
  t.add("POST", "/api/snmp/poll-all-inventory", Guard::Session401, modifying([](const Request&, Answer& res) {
          // The library's reply carries its own status, which is sent instead of the default that
          // the other routes use.
          const auto reply = r::pollAllInventoryReply();
          res.json(reply.body, reply.status);
        }));
  // Starting and stopping the poller change its state, so they need operator or admin. Its status,
  // below, only needs a session.
  t.add("POST", "/api/snmp/poller/start", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(r::pollerStartReply()); });
  t.add("POST", "/api/snmp/poller/stop", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(r::pollerStopReply()); });
  t.add("GET", "/api/snmp/poller/status", Guard::Session,
        [](const Request&, Answer& res) { res.json(r::pollerStatusReply()); });
  t.add("POST", "/api/snmp/sync-all", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(r::syncAllReply()); });
  t.add("GET", "/api/snmp/stats", Guard::Session, [](const Request&, Answer& res) { res.json(r::statsReply()); });
  // These debug reads under /api/debug need only a session.
  t.add("GET", "/api/debug/last-add", Guard::Session,
        [](const Request&, Answer& res) { res.json(r::lastAddDebugReply()); });
  t.add("GET", "/api/debug/snmp-status", Guard::Session,
        [](const Request&, Answer& res) { res.json(r::snmpStatusDebugReply()); });
}

}  // namespace api
