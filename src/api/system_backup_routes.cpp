// System backup archives: create, schedule a restore, delete, list, the data files, download.
// The transfer library builds every answer; creating lets an unexpected error reach the route
// table's error page.
#include "api/routes.hpp"
#include "transfer/system_archives.hpp"
#include "util/console.hpp"
#include "util/json.hpp"

namespace api {

void registerSystemBackupRoutes(RouteTable& t) {
  // Creating, restoring and deleting archives are admin-only. Listing the archives and data files
  // needs only a session.
  t.add("POST", "/api/system-backup/create", Guard::Admin,
        [](const Request&, Answer& res) { res.json(transfer::createSystemBackupReply()); });
  t.add("POST", "/api/system-backup/restore", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(transfer::scheduleRestoreReply(req.body)); });
  t.add("POST", "/api/system-backup/delete", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(transfer::deleteSystemBackupReply(req.body)); });
  t.add("GET", "/api/system-backup/databases", Guard::Session,
        [](const Request&, Answer& res) { res.json(transfer::listDataFilesReply()); });
  t.add("GET", "/api/system-backup/list", Guard::Session,
        [](const Request&, Answer& res) { res.json(transfer::listSystemBackupsReply()); });
  RouteOptions toLoginHtml;
  // For this Page-guarded download, a browser without a session is sent to /login.html.
  toLoginHtml.loginTarget = "/login.html";
  t.add("GET", "/api/system-backup/download", Guard::Page,
        [](const Request& req, Answer& res) {
          try {
            // The archive is looked up by the "name" query text. No match gives a plain-text 404.
            const auto archive = transfer::findArchive(req.param("name"));
            if (!archive) {
              res.send(404, "Backup file not found");
              return;
            }
            res.sendFile(archive->string());
          } catch (const std::exception& e) {
            util::consoleLine(std::string("[ERROR] Failed to download system backup: ") + e.what());
            res.send(500, "Failed to download backup");
          }
        },
        toLoginHtml);
}

}  // namespace api
