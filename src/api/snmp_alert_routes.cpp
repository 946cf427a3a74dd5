// SNMP alert and trap routes. Listings let an unexpected error reach the route table's
// error page; the edits answer every error as JSON.
#include "api/snmp_routes.hpp"
#include "snmp/routes/alert_replies.hpp"
#include "snmp/routes/service_replies.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {
namespace {
namespace r = snmp::routes;

// A query number that is not a decimal integer takes its default.
std::int64_t queryInt(const Request& req, const char* name, std::int64_t fallback) {
  // parseInt64 yields nothing for a missing or non-decimal value, and the default is taken. For
  // example, "?limit=abc" and no limit at all both give 100. A negative or huge number passes
  // unchanged.
  return util::parseInt64(req.param(name)).value_or(fallback);
}
}  // namespace

// Each path here is either exact or differs from its neighbours by method or segment count. For
// example, POST /api/snmp/traps/filters/test and PUT or DELETE /api/snmp/traps/filters/@id are
// kept apart by their method lists.
void registerSnmpAlertRoutes(RouteTable& t) {
  t.add("GET", "/api/snmp/traps/status", Guard::Session,
        [](const Request&, Answer& res) { res.json(r::trapReceiverStatusReply()); });
  t.add("POST", "/api/snmp/traps/start", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(r::trapReceiverStartReply()); });
  t.add("POST", "/api/snmp/traps/stop", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(r::trapReceiverStopReply()); });
  t.add("GET", "/api/snmp/traps/history", Guard::Session,
        [](const Request& req, Answer& res) { res.json(r::trapHistoryAnswer(queryInt(req, "limit", 100))); });
  t.add("POST", "/api/snmp/traps/clear", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(r::clearTrapHistoryAnswer()); });
  t.add("GET", "/api/snmp/traps/filters", Guard::Session,
        [](const Request&, Answer& res) { res.json(r::trapFiltersAnswer()); });
  t.add("POST", "/api/snmp/traps/filters", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(r::addTrapFilterReply(req.body)); });
  t.add("POST", "/api/snmp/traps/filters/test", Guard::Session,
        [](const Request& req, Answer& res) { res.json(r::testTrapFilterReply(req.body)); });
  // intParam throws std::invalid_argument for an id such as "x1". The adapter turns that into a
  // 200 answer with failureReply("invalid integer: x1") instead of the 502 page.
  t.add("PUT", "/api/snmp/traps/filters/@id", Guard::OperatorOrAdmin,
        replyingFailures([](const Request& req, Answer& res) {
          res.json(r::setTrapFilterEnabledReply(req.intParam("id"), req.body));
        }));
  t.add("DELETE", "/api/snmp/traps/filters/@id", Guard::OperatorOrAdmin, replyingFailures([](const Request& req, Answer& res) {
          res.json(r::removeTrapFilterReply(req.intParam("id")));
        }));

  t.add("GET", "/api/snmp/alerts", Guard::Session, [](const Request&, Answer& res) { res.json(r::activeAlertsAnswer()); });
  // Not wrapped: a non-integer deviceId, such as /api/snmp/alerts/device/abc, lets intParam's
  // exception escape, and the request gets the 502 error page.
  t.add("GET", "/api/snmp/alerts/device/@deviceId", Guard::Session,
        [](const Request& req, Answer& res) { res.json(r::deviceAlertsAnswer(req.intParam("deviceId"))); });
  t.add("GET", "/api/snmp/alerts/config", Guard::Session,
        [](const Request&, Answer& res) { res.json(r::alertConfigAnswer()); });
  t.add("POST", "/api/snmp/alerts/config", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(r::saveAlertConfigReply(req.body)); });
  // The defaults are page 1 and limit 10; the values are passed on unchecked, so zero or negative
  // numbers reach alertHistoryAnswer as they are.
  t.add("GET", "/api/snmp/alerts/history", Guard::Session, [](const Request& req, Answer& res) {
    res.json(r::alertHistoryAnswer(queryInt(req, "page", 1), queryInt(req, "limit", 10)));
  });
  t.add("DELETE", "/api/snmp/alerts/history", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(r::clearAlertHistoryAnswer()); });
  t.add("POST", "/api/snmp/alerts/acknowledge-all", Guard::OperatorOrAdmin, [](const Request& req, Answer& res) {
    // The OperatorOrAdmin guard has already required a session, so username is the signed-in
    // user's name, taken from the cached session.
    res.json(r::acknowledgeAllAlertsAnswer(req.session().username));
  });
  // The id sits in the middle segment. A non-integer id is answered as JSON by the adapter, and
  // the acknowledgement is recorded under the session's username.
  t.add("POST", "/api/snmp/alerts/@id/acknowledge", Guard::OperatorOrAdmin,
        replyingFailures([](const Request& req, Answer& res) {
          res.json(r::acknowledgeAlertReply(req.intParam("id"), req.session().username));
        }));
}

}  // namespace api
