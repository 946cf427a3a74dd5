// The import decides with what the store gives it and leaves the merging of columns to the
// upsert: an empty text it passes keeps the stored value.
#include "netmap/scan_import.hpp"

#include <algorithm>
#include <array>

#include "netmap/discovered_devices.hpp"
#include "netmap/text_match.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
// One category's keyword list. kHostnameKeywords is scanned in its own order, so a name matching
// two lists gets the earlier list's category. For example, "cam-printer" is a printer, because the
// printer list comes before the camera list.
struct HostnameKeywords {
  DeviceCategory category;
  std::array<std::string_view, 6> words;  // unused places are empty
};
// clang-format off
constexpr std::array<HostnameKeywords, 7> kHostnameKeywords = {{
    {dcPhone, {"phone", "voip", "sep-", "cp-", "yealink", "polycom"}},
    {dcPrinter, {"print", "mfp", "hp-", "xerox", "ricoh", "canon"}},
    {dcCamera, {"cam", "ipcam", "nvr", "dvr", "axis", "hikvision"}},
    {dcVideoConference, {"vc-", "conf", "zoom", "teams"}},
    {dcAccessPoint, {"ap-", "-ap", "wap", "wifi"}},
    {dcServer, {"srv", "server", "dc-", "sql"}},
    {dcComputer, {"pc-", "-pc", "ws-", "desktop", "laptop"}},
}};
// clang-format on

// A JSON text member, or "" for anything else (absent, another kind, an element that is no object).
std::string field(const util::Json& element, const char* key) {
  // Only objects are searched; a non-string member also gives "".
  if (!element.is_object()) return "";
  const auto it = element.find(key);
  return it != element.end() && it->is_string() ? it->get<std::string>() : "";
}

// "Unknown" marks a look-up that found nothing, so it counts as no vendor.
bool usable(const std::string& vendor) { return !vendor.empty() && vendor != "Unknown"; }
}  // namespace

std::string deviceCategoryText(DeviceCategory category) {
  switch (category) {
    case dcComputer: return "computer";
    case dcPhone: return "phone";
    case dcPrinter: return "printer";
    case dcCamera: return "camera";
    case dcVideoConference: return "video_conference";
    case dcAccessPoint: return "access_point";
    case dcIot: return "iot";
    case dcServer: return "server";
    case dcNetworkDevice: return "network_device";
    // dcUnknown falls through to the shared "unknown" answer below.
    case dcUnknown: break;
  }
  return "unknown";
}

std::pair<std::string, DeviceCategory> classifyByMacOui(std::string_view mac) {
  // Uses the same acceptance as lookupBuiltinOui, but lowercased, to match this table's lowercase
  // keys ("00:00:0c").
  if (mac.size() < 8) return {"Unknown", dcUnknown};
  std::string text = asciiLower(mac);
  std::replace(text.begin(), text.end(), '-', ':');
  std::replace(text.begin(), text.end(), '.', ':');
  const auto parts = util::split(text, ':');
  if (parts.size() < 3) return {"Unknown", dcUnknown};
  const std::string key = parts[0] + ":" + parts[1] + ":" + parts[2];
  const auto table = ouiCategoryTable();
  const auto found = std::lower_bound(table.begin(), table.end(), key,
                                      [](const OuiCategoryEntry& e, const std::string& k) { return e.oui < k; });
  // A miss answers the vendor "Unknown", never an empty text.
  if (found == table.end() || found->oui != key) return {"Unknown", dcUnknown};
  return {std::string(found->vendor), found->category};
}

DeviceCategory categoryFromHostname(std::string_view hostname) {
  const std::string lowered = asciiLower(hostname);
  for (const auto& list : kHostnameKeywords)
    for (std::string_view word : list.words)
      if (!word.empty() && has(lowered, word)) return list.category;
  return dcUnknown;
}

ScanImportCounts processScanResults(NetMapDatabase& store, const util::Json& devices, const std::string& method) {
  ScanImportCounts counts;
  // Anything but an array gives all-zero counts.
  if (!devices.is_array()) return counts;
  for (const auto& element : devices) {
    const std::string ip = field(element, "ip");
    // Elements without a text "ip" are skipped and counted nowhere.
    if (ip.empty()) continue;
    const std::string mac = field(element, "mac");
    const std::string hostname = field(element, "hostname");
    const std::string scriptVendor = field(element, "vendor");
    const std::string deviceType = field(element, "device_type");

    const auto stored = getDiscoveredDeviceByIp(store, ip);
    std::int64_t written = -1;
    std::int64_t* tally = nullptr;
    if (!stored) {
      // For a new address, the vendor is taken from the script first and then from the OUI table.
      // The category comes from the script type, then the OUI table, then host-name keywords.
      std::string vendor = usable(scriptVendor) ? scriptVendor : "Unknown";
      std::string category = !deviceType.empty() && deviceType != "unknown" ? deviceType : "unknown";
      if (!mac.empty() && vendor == "Unknown") {
        const auto [ouiVendor, ouiCategory] = classifyByMacOui(mac);
        // The vendor is always overwritten here, with "Unknown" on a miss, which is the value it
        // already had.
        vendor = ouiVendor;
        if (ouiCategory != dcUnknown) category = deviceCategoryText(ouiCategory);
      }
      // Host-name keywords fill the category only when the script type and the OUI table both left
      // it "unknown".
      if (!hostname.empty() && category == "unknown") {
        if (const auto byName = categoryFromHostname(hostname); byName != dcUnknown)
          category = deviceCategoryText(byName);
      }
      written = upsertDiscoveredDevice(store, ip, mac, hostname, category, vendor, method, 0, "");
      tally = &counts.newDevices;
    } else {
      const std::string storedVendor = (*stored)["vendor"].get<std::string>();
      const bool vendorKnown = usable(storedVendor);
      // The record counts as complete when its vendor is known and its host name and MAC are both
      // stored.
      if (vendorKnown && !(*stored)["hostname"].get<std::string>().empty() &&
          !(*stored)["mac_address"].get<std::string>().empty()) {
        // Only ip and method are passed; the empty texts leave every stored column as it is.
        written = upsertDiscoveredDevice(store, ip, "", "", "", "", method, 0, "");
        tally = &counts.skippedDevices;
      } else {
        std::string vendor = storedVendor;
        // An empty stored category is as good as "unknown": the script's type may fill it.
        std::string category = (*stored)["device_category"].get<std::string>();
        if (category.empty()) category = "unknown";
        // The script's vendor replaces only a stored vendor that is empty or "Unknown".
        if (usable(scriptVendor) && !vendorKnown) vendor = scriptVendor;
        // The script's type fills only an unknown category; a stored category is kept.
        if (!deviceType.empty() && deviceType != "unknown" && category == "unknown") category = deviceType;
        if (!mac.empty() && (vendor == "Unknown" || vendor.empty())) {
          const auto [ouiVendor, ouiCategory] = classifyByMacOui(mac);
          if (!ouiVendor.empty()) vendor = ouiVendor;
          // Unlike the script's type, a category from the OUI table replaces even a stored
          // category.
          if (ouiCategory != dcUnknown) category = deviceCategoryText(ouiCategory);
        }
        // The new MAC and host name are passed; either one empty keeps the stored value.
        written = upsertDiscoveredDevice(store, ip, mac, hostname, category, vendor, method, 0, "");
        tally = &counts.updatedDevices;
      }
    }
    // A negative id from the upsert is a refused write: it is tallied under failedDevices instead
    // of the branch's count.
    ++*(written >= 0 ? tally : &counts.failedDevices);
  }
  return counts;
}

}  // namespace netmap
