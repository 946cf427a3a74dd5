// One runner per decision over the lists of neighbor_classification_table.cpp.
#include "netmap/neighbor_classification.hpp"

#include <array>

#include "netmap/neighbor_rules.hpp"
#include "netmap/oui.hpp"
#include "netmap/text_match.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
bool isHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The 12 characters at `from` when all are hexadecimal digits, as an upper-case MAC text.
std::string macAt(std::string_view text, std::size_t from) {
  if (text.size() < from + 12) return "";
  std::string mac;
  for (std::size_t i = 0; i < 12; ++i) {
    const char ch = text[from + i];
    if (!isHexDigit(ch)) return "";
    // A colon goes before every even position after the first, so "0011aabbccdd" becomes
    // "00:11:aa:bb:cc:dd" and then "00:11:AA:BB:CC:DD".
    if (i > 0 && i % 2 == 0) mac += ':';
    mac += ch;
  }
  return asciiUpper(mac);
}
}  // namespace

bool isNetworkDevice(std::string_view platform, std::string_view deviceId) {
  const std::string p = asciiLower(platform);
  const std::string id = asciiLower(deviceId);
  return hasAny(p, detail::gearPlatformKeywords()) || hasAny(id, detail::gearModelKeywords()) ||
         hasAny(id, detail::gearRoleKeywords());
}

std::string extractMacFromDeviceId(std::string_view deviceId) {
  const std::string upper = asciiUpper(deviceId);
  // The prefix must be followed by at least 12 characters (15 and 17 in all). If those 12 are not
  // all hexadecimal, the whole text falls through to the generic check below. Example:
  // "SEP001122334455" gives "00:11:22:33:44:55".
  if (util::startsWith(upper, "SEP") && upper.size() > 14) {
    if (auto mac = macAt(upper, 3); !mac.empty()) return mac;
  } else if (util::startsWith(upper, "AXIS-") && upper.size() > 16) {
    if (auto mac = macAt(upper, 5); !mac.empty()) return mac;
  }
  std::string bare;
  // Separators are removed from the original text, and only the first 12 remaining characters are
  // read. So "00-11-22-33-44-55" and "0011.2233.4455" both give "00:11:22:33:44:55".
  for (char ch : deviceId)
    if (ch != '-' && ch != ':' && ch != '.') bare += ch;
  return macAt(bare, 0);
}

std::string categoryFromPlatform(std::string_view platform, std::string_view deviceId) {
  const std::string p = asciiLower(platform);
  const std::string id = asciiLower(deviceId);
  // For each word, the platform and then the identifier are tested, so the first list with a hit
  // in either text decides.
  for (const auto& list : detail::categoryKeywords())
    for (std::string_view word : list.keywords)
      if (has(p, word) || has(id, word)) return std::string(list.category);
  return "unknown";
}

bool isApCameraPhoneCategory(std::string_view category) {
  const std::string c = asciiLower(category);
  return c == "ap" || c == "camera" || c == "phone";
}

NetworkVendorVerdict isNetworkVendorMac(std::string_view mac) {
  if (mac.size() < 8) return {};
  std::string text = asciiUpper(mac);
  for (char& ch : text)
    if (ch == '-' || ch == '.') ch = ':';
  const auto parts = util::split(text, ':');
  if (parts.size() < 3) return {};
  // Only the first three fields are compared, after all separators have become ':'. For example,
  // "00-00-0c-12-34-56" gives the prefix "00:00:0C".
  const std::string prefix = parts[0] + ":" + parts[1] + ":" + parts[2];
  // The vendor is looked up before either test, so it is returned with a false verdict too.
  const std::string vendor = lookupBuiltinOui(mac);
  for (std::string_view oui : detail::networkVendorOuis())
    if (oui == prefix) return {true, vendor};
  const std::string lower = asciiLower(vendor);
  // A name must equal the whole lower-cased vendor text, not just occur inside it.
  for (std::string_view name : detail::networkVendorNames())
    if (lower == name) return {true, vendor};
  return {false, vendor};
}

std::string vendorFromKeywords(std::string_view platform) {
  const std::string p = asciiLower(platform);
  for (const auto& entry : detail::vendorKeywords())
    if (has(p, entry.keyword)) return std::string(entry.vendor);
  return "";
}

}  // namespace netmap
