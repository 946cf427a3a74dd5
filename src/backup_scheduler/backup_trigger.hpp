// Asks the dashboard to back up the devices of one due profile: POST
// <dashboard>/api/backup/start-orv with the service token, on a client made for this one
// request and released after it.
//
// The request never follows a redirect (a redirect would carry the token elsewhere); every
// wait has a time limit. The result is true only when the dashboard answers a JSON object
// whose "success" is the JSON boolean true; every other outcome is logged through
// schedulerLog and gives false. Never throws. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace backup_scheduler {

struct TriggerSettings {
  std::string baseUrl;                   // e.g. "http://127.0.0.1:51455", no trailing slash
  std::function<std::string()> token;    // the service token, read when a request is made
  int timeoutMs = 30000;
};

// Settings for this process: shared::dashboardUrl() and the token file of the data folder.
TriggerSettings defaultTriggerSettings();

// The compact request body: {"device_ids":[...],"config_type":"running","triggered_by":"scheduler:profile:<name>"}.
std::string buildBackupRequestBody(std::string_view profileName, const std::vector<std::int64_t>& devices);

bool triggerProfileBackup(std::string_view profileName, const std::vector<std::int64_t>& devices,
                          const TriggerSettings& settings);

// "http://host:port/..." -> port (80 or 443 by scheme when absent), for messages.
int portOfUrl(std::string_view url);

// "500 Internal Server Error": the status code and the reason phrase.
std::string statusLine(int status, std::string_view reason);

}  // namespace backup_scheduler
