// Configuration-file export and import. Reading is open to every signed-in user; writing a
// zip archive or imported files changes the machine and needs operator or admin.
#include "api/routes.hpp"
#include "transfer/config_files.hpp"
#include "util/json.hpp"

namespace api {

void registerConfigFilesBackupRoutes(RouteTable& t) {
  t.add("POST", "/api/config-files-backup/export", Guard::Session,
        [](const Request& req, Answer& res) { res.json(transfer::exportConfigFilesReply(req.body)); });
  t.add("POST", "/api/config-files-backup/export-to-path", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(transfer::exportConfigFilesToPathReply(req.body)); });
  t.add("POST", "/api/config-files-backup/import", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(transfer::importConfigFilesReply(req.body)); });
}

}  // namespace api
