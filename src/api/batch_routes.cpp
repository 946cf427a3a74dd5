// Batch runs of CLI commands on one device: start a run (operator or admin) and poll its
// progress and output. The device's passwords are deciphered here and handed to the
// batch thread in memory only.
#include "api/request_body.hpp"
#include "api/routes.hpp"
#include "core/databases.hpp"
#include "core/secret_cipher.hpp"
#include "jobs/batch_engine.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {
namespace {
using util::consoleLine;
using util::Json;

// Starts a background run of CLI commands on one stored device and lets a client poll it.
// batchExecute parses the body and turns "commands" into a list with commandsOf. It reads the
// device's row from switches, deciphers both passwords into a jobs::BatchRequest and hands that
// request to jobs::startBatchOrv. The reply carries a new session id, which batchStatus takes back
// from the path, together with the device id, to ask jobs::getBatchStatus for the progress.
std::vector<std::string> commandsOf(const Json& body) {
  std::vector<std::string> raw;
  // "commands" may be one text with a command per line or an array of texts. A non-string array
  // element becomes an empty entry, and a value of any other type leaves the list empty.
  if (body.contains("commands")) {
    const Json& value = body["commands"];
    if (value.is_string()) raw = util::split(value.get<std::string>(), '\n');
    else if (value.is_array())
      for (const auto& element : value) raw.push_back(element.is_string() ? element.get<std::string>() : "");
  }
  std::vector<std::string> commands;
  for (const auto& c : raw) {
    // Blank entries are dropped, so "show ver\n \nshow run" yields two commands. Input that is
    // only blanks yields an empty list, which batchExecute refuses.
    std::string trimmed = util::trimBlank(c);
    if (!trimmed.empty()) commands.push_back(std::move(trimmed));
  }
  return commands;
}

void batchExecute(const Request& req, Answer& res) {
  const Json body = parseBody(req.body);
  const std::int64_t deviceId = util::requireInt(body, "device_id");
  const auto commands = commandsOf(body);
  if (commands.empty()) {
    res.json(failureReply("No commands provided"));
    return;
  }
  if (!core::mainDbConfigured()) {
    res.json(failureReply("Database not connected"));
    return;
  }
  auto row = core::mainDb().queryOne(
      "SELECT name, ip, port, username, password, device_type, enable_password FROM switches WHERE id = ?", {deviceId});
  if (!row) {
    res.json(failureReply("Device not found"));
    return;
  }
  jobs::BatchRequest request;
  request.deviceId = deviceId;
  request.name = util::trimBlank((*row)[0]);
  request.address = util::trimBlank((*row)[1]);
  const std::string port = (*row)[2];
  // An empty or "0" port column falls back to 22, the SSH port. Any other text must parse as a
  // number or requireInt64 fails the request.
  request.port = port.empty() || port == "0" ? 22 : util::requireInt64(port);
  request.username = util::trimBlank((*row)[3]);
  request.password = core::decryptPassword(util::trimBlank((*row)[4]));
  request.deviceType = util::trimBlank((*row)[5]);
  request.enablePassword = core::decryptPassword(util::trimBlank((*row)[6]));
  request.commands = commands;
  // The id is made before the start so that it can be logged and returned; without a successful
  // start the client never receives it.
  request.sessionId = jobs::newBatchSessionId(deviceId);
  consoleLine("[BATCH] Starting async batch execution for device " + std::to_string(deviceId));
  consoleLine("[BATCH] Session: " + request.sessionId);
  consoleLine("[BATCH] Commands: " + std::to_string(commands.size()));
  if (!jobs::startBatchOrv(request)) {
    res.json(failureReply("Failed to start batch execution"));
    return;
  }
  Json reply = Json::object();
  reply["success"] = true;
  reply["async"] = true;
  reply["session_id"] = request.sessionId;
  reply["device_id"] = deviceId;
  reply["message"] = "Batch execution started in background";
  res.json(reply);
}

void batchStatus(const Request& req, Answer& res) {
  res.json(jobs::getBatchStatus(req.param("sessionId"), req.intParam("deviceId")));
}

}  // namespace

void registerBatchRoutes(RouteTable& t) {
  t.add("POST", "/api/batch-execute", Guard::OperatorOrAdmin, replyingFailures(batchExecute));
  t.add("GET", "/api/batch-status/@sessionId/@deviceId", Guard::Session, replyingFailures(batchStatus));
}

}  // namespace api
