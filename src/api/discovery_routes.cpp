// Discovery: SNMP capability discovery, the browser's discovery sessions, the background
// neighbour poll, ping sweep and ARP discovery with their task status, one device's
// re-discovery, the discovered end devices and the vendor look-ups. Reads need a session;
// every change and every scan needs operator or admin. The discovery library builds every
// answer.
#include "api/routes.hpp"
#include "netmap/discovery/discovery_replies.hpp"
#include "netmap/discovery/scanner_worker.hpp"
#include "util/json.hpp"

namespace api {
namespace {

// These replies carry their own HTTP status and an already serialized body, so they are sent as
// text with that status.
void sendStatus(Answer& res, const netmap::StatusReply& reply) { res.jsonText(reply.body, reply.status); }

}  // namespace

// Every route answered through sendStatus is registered with one of the 401 guard variants; the
// others use the plain guards and res.json.
void registerDiscoveryRoutes(RouteTable& t) {
  using namespace netmap::discovery;
  t.add("POST", "/api/snmp/discover", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(snmpDiscoverReply(req.body)); });
  // The @id segment reaches the library as the raw string from req.param; any parsing and checking
  // happens there.
  t.add("GET", "/api/snmp/discover/@id", Guard::Session,
        [](const Request& req, Answer& res) { res.json(snmpDeviceCapabilitiesReply(req.param("id"))); });
  t.add("POST", "/api/snmp/discover/@id/reset", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(snmpResetCapabilitiesReply(req.param("id"))); });
  // Lists the capabilities of all devices with no path parameter, unlike the @id routes above.
  t.add("GET", "/api/snmp/capabilities", Guard::Session,
        [](const Request&, Answer& res) { res.json(snmpAllCapabilitiesReply()); });

  // The browser's discovery session posts its progress here; the body is passed on unread.
  t.add("POST", "/api/netmap/discovery/progress", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(discoveryProgressReply(req.body)); });
  t.add("GET", "/api/netmap/discovery/status", Guard::Session,
        [](const Request&, Answer& res) { res.json(discoveryStatusReply()); });

  // Takes no body; the reply's status goes out unchanged.
  t.add("POST", "/api/netmap/poll-neighbors", Guard::OperatorOrAdmin401,
        [](const Request&, Answer& res) { sendStatus(res, pollNeighborsReply()); });
  t.add("POST", "/api/netmap/rediscover-device", Guard::OperatorOrAdmin401,
        [](const Request& req, Answer& res) { sendStatus(res, rediscoverDeviceReply(req.body)); });
  // Ping sweep and ARP discovery share startScanReply and differ only in the method object passed;
  // the body goes along unchanged.
  t.add("POST", "/api/netmap/discover-ping", Guard::OperatorOrAdmin401,
        [](const Request& req, Answer& res) { sendStatus(res, startScanReply(pingSweepMethod(), req.body)); });
  t.add("POST", "/api/netmap/discover-arp", Guard::OperatorOrAdmin401,
        [](const Request& req, Answer& res) { sendStatus(res, startScanReply(arpDiscoveryMethod(), req.body)); });
  t.add("POST", "/api/netmap/re-enrich-vendors", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(reEnrichVendorsReply()); });
  t.add("GET", "/api/netmap/task-status/@taskId", Guard::Session401,
        [](const Request& req, Answer& res) { sendStatus(res, taskStatusReply(req.param("taskId"))); });
  t.add("GET", "/api/netmap/discovered-devices", Guard::Session401,
        [](const Request& req, Answer& res) { sendStatus(res, discoveredDevicesReply(req.param("category"))); });
  // Deletion takes the id only from the path; the request body is not read.
  t.add("DELETE", "/api/netmap/discovered-devices/@id", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(deleteDiscoveredDeviceReply(req.param("id"))); });
  // The MAC goes to the library exactly as written in the path.
  t.add("GET", "/api/netmap/test-mac-lookup/@mac", Guard::Session,
        [](const Request& req, Answer& res) { res.json(testMacLookupReply(req.param("mac"))); });
}

}  // namespace api
