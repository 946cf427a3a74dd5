/*
 * Derives the shared data paths and the dashboard address from environment variables, with fixed
 * fallbacks; envInt feeds dashboardPort, and dashboardPort's result forms dashboardUrl's default.
 */
#include "shared/data_folder.hpp"

#include <cstdlib>

#include "util/strings.hpp"

namespace shared {

std::filesystem::path dataFolder() {
  const char* programData = std::getenv("PROGRAMDATA");
  // An empty PROGRAMDATA is treated the same as an unset one.
  std::filesystem::path base = (programData && *programData) ? programData : "/var/lib";
  return base / "Velmora";
}

std::filesystem::path switchesDbPath() { return dataFolder() / "switches.db"; }

int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  auto value = util::parseInt64(util::trimBlank(text));
  // Surrounding blanks are trimmed first; text that does not parse, or a value outside 32-bit
  // range such as 3000000000, gives the fallback.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return fallback;
  return static_cast<int>(*value);
}

int dashboardPort() {
  const int port = envInt("VELMORA_HTTP_PORT", 51455);
  return port > 0 && port < 65536 ? port : 51455;
}

std::string dashboardUrl() {
  const char* url = std::getenv("VELMORA_DASHBOARD_URL");
  std::string text = url && *url ? url : "http://127.0.0.1:" + std::to_string(dashboardPort());
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace shared
