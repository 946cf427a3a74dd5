// Every request uses a fresh HTTPS client (no connection is reused), verifies the server's
// certificate and host name, and follows at most five redirects, to https addresses only.
#include "netmap/vendor_lookup.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "netmap/enrichment_lists.hpp"
#include "netmap/oui.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
using util::consoleLine;

// Minimum gap in milliseconds between the starts of two online look-ups anywhere in the process.
constexpr int kSpacingMs = 1100;
constexpr int kFallbackPauseMs = 500;
// A redirect on the request after the fifth followed hop throws instead of being followed.
constexpr int kMaxRedirects = 5;

// Guards every read and write of the options; the function-local static is built from the defaults
// on first use.
std::mutex optionsLock;
VendorLookupOptions& currentOptions() {
  static VendorLookupOptions options = defaultVendorLookupOptions();
  return options;
}
// Returns a copy, so a look-up keeps one consistent set even if setVendorLookupOptions replaces
// them meanwhile, and no lock is held across network calls.
VendorLookupOptions optionsInForce() {
  std::lock_guard hold(optionsLock);
  return currentOptions();
}

// Held from the spacing check to the new time stamp.
std::mutex spacingLock;
// Wall-clock seconds at which the last online look-up began; the initial 0 makes the first elapsed
// time huge, so the first look-up never waits.
double lastVendorLookupTime = 0;

struct HttpsUrl {
  std::string host;
  int port = 443;
  std::string path;  // begins with "/" (or is empty for a bare base address)
};

std::optional<HttpsUrl> parseHttpsUrl(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
  url.remove_prefix(scheme.size());
  const auto slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  HttpsUrl parts;
  parts.path = slash == std::string_view::npos ? "" : std::string(url.substr(slash));
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    try {
      parts.port = std::stoi(std::string(authority.substr(colon + 1)));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || parts.port <= 0 || parts.port > 65535) return std::nullopt;
  parts.host = std::string(authority);
  return parts;
}

// Strips every trailing slash so the joined address never carries "//" before the OUI.
std::string withoutTrailingSlash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// "00:1A:2B" becomes "00-1A-2B" for the services' paths.
std::string dashed(std::string oui) {
  for (char& ch : oui)
    if (ch == ':') ch = '-';
  return oui;
}

// GET with the client settings of the look-ups; the body of any answer below 400, an error
// (thrown) for a failed request or a status from 400 to 599.
std::string httpsGet(std::string url, std::chrono::milliseconds timeout) {
  // Each hop gets a new client; hop 0 is the first request, so at most five redirects are followed
  // before the check below throws.
  for (int hop = 0;; ++hop) {
    const auto parts = parseHttpsUrl(url);
    // A redirect target is parsed again here, so a Location with any scheme other than https ends
    // the request with an error.
    if (!parts) throw std::runtime_error("not an https address: " + url);
    httplib::SSLClient client(parts->host, parts->port);
    if (!client.is_valid()) throw std::runtime_error("TLS client could not be set up");
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    client.set_tcp_nodelay(true);
    const auto answer = client.Get(parts->path.empty() ? "/" : parts->path);
    if (!answer) throw std::runtime_error(httplib::to_string(answer.error()));
    const int status = answer->status;
    // A 3xx without a Location header falls through and its body is returned, since only 400 to
    // 599 throw.
    if (status >= 300 && status < 400 && answer->has_header("Location")) {
      if (hop == kMaxRedirects) throw std::runtime_error("too many redirects");
      const std::string location = answer->get_header_value("Location");
      // A Location starting with "/" is resolved against the current host and port; any other text
      // is taken as a full address.
      url = location.starts_with("/") ? "https://" + parts->host + ":" + std::to_string(parts->port) + location
                                      : location;
      continue;
    }
    if (status >= 400 && status <= 599) throw std::runtime_error(std::to_string(status) + " " + answer->reason);
    return answer->body;
  }
}

std::string serviceHost(const std::string& base) {
  const auto parts = parseHttpsUrl(base);
  return parts ? parts->host : base;
}
}  // namespace

VendorLookupOptions defaultVendorLookupOptions() {
  VendorLookupOptions options;
  options.textServiceUrl = "https://api.macvendors.com";
  options.jsonServiceUrl = "https://api.maclookup.app";
  // The first comma-separated entry replaces the text service and the second the JSON service,
  // both trimmed; further entries are ignored.
  if (const char* env = std::getenv("VELMORA_MAC_LOOKUP_URLS"); env && *env) {
    const auto urls = util::split(env, ',');
    if (!urls.empty()) options.textServiceUrl = util::trimBlank(urls[0]);
    if (urls.size() > 1) options.jsonServiceUrl = util::trimBlank(urls[1]);
  }
  options.wallSeconds = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  options.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  return options;
}

// Look-ups already running keep the copy they took; only later ones see the new options.
void setVendorLookupOptions(VendorLookupOptions options) {
  std::lock_guard hold(optionsLock);
  currentOptions() = std::move(options);
}

VendorLookupOptions vendorLookupOptionsInForce() { return optionsInForce(); }

std::string vendorServiceGet(const std::string& url, std::chrono::milliseconds timeout) {
  return httpsGet(url, timeout);
}

std::string vendorServiceHost(const std::string& baseUrl) { return serviceHost(baseUrl); }

// The body is the vendor name as plain text; a 4xx or 5xx arrives as a caught error, and a body
// containing "Not Found" or "errors" counts as no answer.
std::string queryTextVendorService(const std::string& oui) {
  const auto options = optionsInForce();
  const std::string host = serviceHost(options.textServiceUrl);
  // The base is checked before an address is built from it, so a bad setting is logged rather than
  // thrown.
  if (!parseHttpsUrl(options.textServiceUrl)) {
    consoleLine("[OUI Lookup] " + host + " ERROR: not an https address");
    return "";
  }
  try {
    const std::string url = withoutTrailingSlash(options.textServiceUrl) + "/" + dashed(oui);
    consoleLine("[OUI Lookup] Trying " + host + ": " + url);
    const std::string body = httpsGet(url, options.timeout);
    if (body.empty() || body.find("Not Found") != std::string::npos || body.find("errors") != std::string::npos)
      return "";
    const std::string vendor = util::trimBlank(body);
    consoleLine("[OUI Lookup] " + host + " SUCCESS: " + oui + " -> " + vendor);
    return vendor;
  } catch (const std::exception& e) {
    consoleLine("[OUI Lookup] " + host + " ERROR: " + e.what());
    return "";
  }
}

std::string queryJsonVendorService(const std::string& oui) {
  const auto options = optionsInForce();
  const std::string host = serviceHost(options.jsonServiceUrl);
  if (!parseHttpsUrl(options.jsonServiceUrl)) {
    consoleLine("[OUI Lookup] " + host + " ERROR: not an https address");
    return "";
  }
  std::string body;
  try {
    const std::string url = withoutTrailingSlash(options.jsonServiceUrl) + "/v2/macs/" + dashed(oui);
    consoleLine("[OUI Lookup] Trying " + host + ": " + url);
    body = httpsGet(url, options.timeout);
  } catch (const std::exception& e) {
    consoleLine("[OUI Lookup] " + host + " ERROR: " + e.what());
    return "";
  }
  if (body.empty()) return "";
  // Parsing without exceptions turns invalid JSON into a discarded value, which then fails the
  // object check.
  const auto answer = util::Json::parse(body, nullptr, false);
  if (!answer.is_object()) return "";
  // Only a JSON boolean true counts; the string "true" or the number 1 do not.
  const auto isTrue = [&](const char* key) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_boolean() && it->get<bool>();
  };
  const auto company = answer.find("company");
  if (!isTrue("success") || !isTrue("found") || company == answer.end() || !company->is_string()) return "";
  const std::string vendor = company->get<std::string>();
  if (vendor.empty()) return "";
  consoleLine("[OUI Lookup] " + host + " SUCCESS: " + oui + " -> " + vendor);
  return vendor;
}

// Spaces look-ups across threads, then tries the text service and falls back to the JSON service.
std::string lookupVendorOnline(const std::string& oui) {
  const auto options = optionsInForce();
  {
    std::lock_guard hold(spacingLock);
    // Example: last stamp 100.0 s, now 100.4 s, elapsed 400 ms, so the wait is 700 ms.
    const double elapsedMs = (options.wallSeconds() - lastVendorLookupTime) * 1000.0;
    if (elapsedMs < kSpacingMs) {
      // A wall clock set back makes the last stamp lie in the future: wait the spacing, never longer.
      const double waitMs = std::min<double>(kSpacingMs - elapsedMs, kSpacingMs);
      const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(waitMs));
      consoleLine("[OUI Lookup] Rate limiting: sleeping " + std::to_string(wait.count()) + "ms");
      options.sleep(wait);
    }
    // The stamp is taken after the sleep, so it marks when this look-up really began; holding the
    // lock through the sleep makes concurrent callers queue.
    lastVendorLookupTime = options.wallSeconds();
  }
  if (std::string vendor = queryTextVendorService(oui); !vendor.empty()) return vendor;
  // Taken only when the first service gave nothing, outside the spacing lock and without a new
  // stamp.
  options.sleep(std::chrono::milliseconds(kFallbackPauseMs));
  if (std::string vendor = queryJsonVendorService(oui); !vendor.empty()) return vendor;
  consoleLine("[OUI Lookup] All APIs failed for: " + oui);
  return "";
}

// Tries the built-in table, then the cache, then the web services, and stops at the first that
// answers.
std::string lookupVendor(NetMapDatabase& store, const std::string& mac) {
  const std::string oui = extractOui(mac);
  if (oui.empty()) {
    consoleLine("[Vendor Lookup] Invalid MAC format: " + mac);
    return "";
  }
  consoleLine("[Vendor Lookup] Looking up vendor for MAC: " + mac + " (OUI: " + oui + ")");
  // The table is given the full MAC, while the cache row is keyed by the OUI.
  if (std::string vendor = lookupBuiltinOui(mac); !vendor.empty()) {
    consoleLine("[Vendor Lookup] Found in built-in database: " + oui + " -> " + vendor);
    cacheOuiVendor(store, oui, vendor);
    return vendor;
  }
  consoleLine("[Vendor Lookup] Not in built-in database, checking cache...");
  if (const auto cached = getCachedOuiVendor(store, oui)) {
    // A cached "Unknown" returns empty and suppresses any online query for that OUI.
    if (*cached == "Unknown") {
      consoleLine("[Vendor Lookup] Previously marked as Unknown in cache, skipping API lookup");
      return "";
    }
    consoleLine("[Vendor Lookup] Found in cache: " + oui + " -> " + *cached);
    return *cached;
  }
  consoleLine("[Vendor Lookup] Not in cache, querying online API...");
  if (std::string vendor = lookupVendorOnline(oui); !vendor.empty()) {
    consoleLine("[Vendor Lookup] API returned: " + oui + " -> " + vendor);
    cacheOuiVendor(store, oui, vendor);
    return vendor;
  }
  consoleLine("[Vendor Lookup] API returned nothing, caching as Unknown");
  // Also written when both services failed through network or TLS errors, so a passing outage
  // blocks later online look-ups for this OUI while the row exists.
  cacheOuiVendor(store, oui, "Unknown");
  return "";
}

EnrichmentTally enrichVendors(NetMapDatabase& store) {
  const auto candidates = getDevicesNeedingVendor(store);
  if (candidates.empty()) {
    consoleLine("[Enrichment] No devices need vendor enrichment");
    return {};
  }
  consoleLine("[Enrichment] Found " + std::to_string(candidates.size()) + " devices needing vendor lookup");
  // The second field starts as the number of candidates, so devices skipped below still count in
  // it.
  EnrichmentTally tally{0, static_cast<std::int64_t>(candidates.size())};
  for (const auto& device : candidates) {
    // Missing fields take defaults: an absent MAC skips the device, an absent id becomes 0.
    const std::int64_t id = device.value("id", std::int64_t{0});
    const std::string mac = device.value("mac_address", std::string());
    const std::string ip = device.value("ip", std::string());
    if (mac.empty()) continue;
    const std::string vendor = lookupVendor(store, mac);
    // Guards against a source that returns the literal text "Unknown" as a vendor.
    if (vendor.empty() || vendor == "Unknown") continue;
    // Only a vendor that reached the record is reported and counted.
    if (!setDiscoveredVendor(store, id, vendor)) continue;
    consoleLine("[Enrichment] Set vendor for " + ip + " (" + mac + ") -> " + vendor);
    ++tally.updated;
  }
  return tally;
}

}  // namespace netmap
