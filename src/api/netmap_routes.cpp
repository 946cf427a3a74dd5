// The network map: the map document, devices and their details, positions and layouts,
// roles and role links, manual links and devices, pending links, the inventory sync and the
// link rebuild. Reads need a session; every change needs operator or admin. The map library
// builds every answer.
#include <zlib.h>

#include <stdexcept>

#include "api/routes.hpp"
#include "netmap/map_replies.hpp"
#include "util/json.hpp"

namespace api {
namespace {

void sendStatus(Answer& res, const netmap::StatusReply& reply) { res.jsonText(reply.body, reply.status); }

std::string gzipped(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip could not start");
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (done != Z_STREAM_END) throw std::runtime_error("gzip failed");
  return out;
}

// The map document runs to megabytes at a few thousand devices. The HTTP library would answer
// a browser with Brotli at its slowest setting (about five seconds for 2,000 devices), so the
// document is gzipped here at the fastest level and sent under a content type the library
// leaves alone.
void sendMapDocument(const Request& req, Answer& res, const util::Json& document) {
  std::string body = util::dumpJson(document);
  const bool gzip = req.header("Accept-Encoding").find("gzip") != std::string::npos;
  if (gzip) body = gzipped(body);
  res.send(200, std::move(body), "application/json; charset=utf-8");
  if (gzip) res.setHeader("Content-Encoding", "gzip");
  res.setHeader("Vary", "Accept-Encoding");
}

}  // namespace

void registerNetMapRoutes(RouteTable& t) {
  using namespace netmap;
  const auto read = [&t](const char* path, util::Json (*reply)()) {
    t.add("GET", path, Guard::Session, [reply](const Request&, Answer& res) { res.json(reply()); });
  };
  read("/api/netmap/snmp-status", snmpStatusReply);
  t.add("GET", "/api/netmap/topology", Guard::Session,
        [](const Request& req, Answer& res) { sendMapDocument(req, res, topologyReply()); });
  read("/api/netmap/stats", mapStatsReply);
  read("/api/netmap/devices", mapDevicesReply);
  read("/api/netmap/topology-config", topologyConfigReply);
  read("/api/netmap/layout-status", layoutStatusReply);
  read("/api/netmap/pending-connections", pendingConnectionsReply);
  read("/api/netmap/debug/neighbors", debugNeighborsReply);
  read("/api/netmap/debug/connections", debugConnectionsReply);
  t.add("GET", "/api/netmap/device/@id/zoom", Guard::Session,
        [](const Request& req, Answer& res) { res.json(deviceZoomReply(req.param("id"))); });
  t.add("GET", "/api/netmap/device/@id", Guard::Session,
        [](const Request& req, Answer& res) { res.json(deviceDetailsReply(req.param("id"))); });

  const auto change = [&t](const char* path, util::Json (*reply)(std::string_view)) {
    t.add("POST", path, Guard::OperatorOrAdmin, [reply](const Request& req, Answer& res) { res.json(reply(req.body)); });
  };
  const auto action = [&t](const char* path, util::Json (*reply)()) {
    t.add("POST", path, Guard::OperatorOrAdmin, [reply](const Request&, Answer& res) { res.json(reply()); });
  };
  change("/api/netmap/device/position", devicePositionReply);
  action("/api/netmap/sync", syncMapReply);
  action("/api/netmap/auto-layout", autoLayoutReply);
  change("/api/netmap/topology-config", saveTopologyConfigReply);
  action("/api/netmap/save-layout", saveLayoutReply);
  change("/api/netmap/add-manual-device", addManualDeviceReply);
  change("/api/netmap/confirm-connection", confirmConnectionReply);
  change("/api/netmap/reject-connection", rejectConnectionReply);
  action("/api/netmap/debug/build-connections", debugBuildConnectionsReply);
  t.add("POST", "/api/netmap/manual-connection", Guard::OperatorOrAdmin401,
        [](const Request& req, Answer& res) { sendStatus(res, manualConnectionReply(req.body)); });
  t.add("POST", "/api/netmap/build-connections", Guard::OperatorOrAdmin401,
        [](const Request&, Answer& res) { sendStatus(res, buildConnectionsReply()); });
  t.add("POST", "/api/netmap/build-topology", Guard::OperatorOrAdmin401,
        [](const Request& req, Answer& res) { sendStatus(res, buildTopologyReply(req.body)); });
}

}  // namespace api
