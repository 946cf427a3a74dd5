// The network map: the map document, devices and their details, positions and layouts,
// roles and role links, manual links and devices, pending links, the inventory sync and the
// link rebuild. Reads need a session; every change needs operator or admin. The map library
// builds every answer.
#include "api/routes.hpp"
#include "netmap/map_replies.hpp"
#include "util/json.hpp"

namespace api {
namespace {

// As in the discovery routes, the reply's own status and serialized body are sent as they are.
void sendStatus(Answer& res, const netmap::StatusReply& reply) { res.jsonText(reply.body, reply.status); }

}  // namespace

void registerNetMapRoutes(RouteTable& t) {
  using namespace netmap;
  // Registers a session-guarded GET for a reply that needs nothing from the request; the handler
  // captures only the function pointer, so the reference to t is used during registration alone.
  const auto read = [&t](const char* path, util::Json (*reply)()) {
    t.add("GET", path, Guard::Session, [reply](const Request&, Answer& res) { res.json(reply()); });
  };
  read("/api/netmap/snmp-status", snmpStatusReply);
  read("/api/netmap/topology", topologyReply);
  read("/api/netmap/stats", mapStatsReply);
  read("/api/netmap/devices", mapDevicesReply);
  read("/api/netmap/topology-config", topologyConfigReply);
  read("/api/netmap/layout-status", layoutStatusReply);
  read("/api/netmap/pending-connections", pendingConnectionsReply);
  read("/api/netmap/debug/neighbors", debugNeighborsReply);
  read("/api/netmap/debug/connections", debugConnectionsReply);
  // The @id segment is passed as text; the zoom view and the detail view are separate replies for
  // the same id.
  t.add("GET", "/api/netmap/device/@id/zoom", Guard::Session,
        [](const Request& req, Answer& res) { res.json(deviceZoomReply(req.param("id"))); });
  t.add("GET", "/api/netmap/device/@id", Guard::Session,
        [](const Request& req, Answer& res) { res.json(deviceDetailsReply(req.param("id"))); });

  // A POST with the operator-or-admin guard that passes the raw request body to the reply as a
  // string_view.
  const auto change = [&t](const char* path, util::Json (*reply)(std::string_view)) {
    t.add("POST", path, Guard::OperatorOrAdmin, [reply](const Request& req, Answer& res) { res.json(reply(req.body)); });
  };
  // Like change, but the reply takes nothing, so the request body is ignored.
  const auto action = [&t](const char* path, util::Json (*reply)()) {
    t.add("POST", path, Guard::OperatorOrAdmin, [reply](const Request&, Answer& res) { res.json(reply()); });
  };
  change("/api/netmap/device/position", devicePositionReply);
  action("/api/netmap/sync", syncMapReply);
  action("/api/netmap/auto-layout", autoLayoutReply);
  change("/api/netmap/topology-config", saveTopologyConfigReply);
  action("/api/netmap/save-layout", saveLayoutReply);
  // Adding a manual device is a change route, so the device description comes from the request
  // body.
  change("/api/netmap/add-manual-device", addManualDeviceReply);
  change("/api/netmap/confirm-connection", confirmConnectionReply);
  change("/api/netmap/reject-connection", rejectConnectionReply);
  action("/api/netmap/debug/build-connections", debugBuildConnectionsReply);
  // Only these three use the 401 guard variant and answer with the reply's own status through
  // sendStatus.
  t.add("POST", "/api/netmap/manual-connection", Guard::OperatorOrAdmin401,
        [](const Request& req, Answer& res) { sendStatus(res, manualConnectionReply(req.body)); });
  t.add("POST", "/api/netmap/build-connections", Guard::OperatorOrAdmin401,
        [](const Request&, Answer& res) { sendStatus(res, buildConnectionsReply()); });
  t.add("POST", "/api/netmap/build-topology", Guard::OperatorOrAdmin401,
        [](const Request& req, Answer& res) { sendStatus(res, buildTopologyReply(req.body)); });
}

}  // namespace api
