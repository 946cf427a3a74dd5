// Syslog message export and import. The three exports that answer with the messages are
// open to every signed-in user (they only read); the file export writes an archive on the
// server's disk and the import writes switches.db, so both need operator or admin.
#include "api/routes.hpp"
#include "transfer/syslog_transfer.hpp"
#include "util/json.hpp"

namespace api {

void registerSyslogBackupRoutes(RouteTable& t) {
  const std::string prefix = "/api/syslog-messages-backup";
  t.add("POST", prefix + "/export", Guard::Session,
        [](const Request& req, Answer& res) { res.jsonText(transfer::exportSyslogMessagesReply(req.body)); });
  t.add("POST", prefix + "/export-info", Guard::Session,
        [](const Request& req, Answer& res) { res.json(transfer::syslogExportInfoReply(req.body)); });
  t.add("POST", prefix + "/export-part", Guard::Session,
        [](const Request& req, Answer& res) { res.jsonText(transfer::exportSyslogPartReply(req.body)); });
  t.add("POST", prefix + "/export-to-file", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(transfer::exportSyslogToFileReply(req.body)); });
  t.add("POST", prefix + "/import", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(transfer::importSyslogMessagesReply(req.body)); });
}

}  // namespace api
