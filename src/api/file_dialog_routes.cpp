// The file-dialog routes; the transfer library runs the dialog helpers and builds the answers.
#include "api/routes.hpp"
#include "transfer/file_dialogs.hpp"
#include "util/json.hpp"

namespace api {

void registerFileDialogRoutes(RouteTable& t) {
  t.add("POST", "/api/file-dialog/save-folder", Guard::Session,
        [](const Request& req, Answer& res) { res.json(transfer::folderDialogReply(req.body)); });
  t.add("POST", "/api/file-dialog/save-file", Guard::Session,
        [](const Request& req, Answer& res) { res.json(transfer::saveFileDialogReply(req.body)); });
}

}  // namespace api
