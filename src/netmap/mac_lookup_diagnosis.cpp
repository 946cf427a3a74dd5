/*
 * Runs a MAC-vendor look-up one step at a time for diagnosis. The input is upper-cased, its '-'
 * and '.' separators become ':', and its first three groups form the OUI. That OUI is then checked
 * against the built-in table, the store's OUI cache and two web services reached through
 * vendorServiceGet. Each step appends a text line to a JSON array, which is returned with every
 * individual answer. The caller can then see why a vendor was or wasn't found. One vendor is
 * chosen from the four answers by a fixed priority.
 */
#include "netmap/mac_lookup_diagnosis.hpp"

#include <algorithm>
#include <cctype>

#include "netmap/oui.hpp"
#include "netmap/vendor_lookup.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {

// Passed to each of the two service requests, which run one after the other.
constexpr std::chrono::milliseconds kTimeout{10000};

// Removes every trailing '/' so that appending "/" never doubles it; e.g. "svc/api//" becomes
// "svc/api". An all-slash text becomes empty.
std::string withoutTrailingSlash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

util::Json diagnoseMacLookup(NetMapDatabase* store, const std::string& mac) {
  util::Json log = util::Json::array();
  log.push_back("Input MAC: " + mac);
  std::string normalized = mac;
  // The cast to unsigned char keeps toupper defined for high bytes. "aa-bb-cc-dd-ee-ff" becomes
  // "AA:BB:CC:DD:EE:FF"; a dotted "aabb.ccdd.eeff" becomes "AABB:CCDD:EEFF", which passes the
  // group check and gives that whole text as the OUI.
  for (auto& c : normalized) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == '-' || c == '.') c = ':';
  }
  log.push_back("Normalized MAC: " + normalized);
  const auto parts = util::split(normalized, ':');
  // A text without separators, e.g. "AABBCCDDEEFF", yields one group and ends here, with the log
  // so far under "debug" rather than "debug_log".
  if (parts.size() < 3) {
    util::Json reply = util::Json::object();
    reply["success"] = false;
    reply["error"] = "Invalid MAC format";
    reply["debug"] = log;
    return reply;
  }
  const std::string oui = parts[0] + ":" + parts[1] + ":" + parts[2];
  log.push_back("Extracted OUI: " + oui);

  // The built-in table is given the full normalized address, while the cache is keyed by the
  // three-group OUI. Without a store, the cache result stays empty.
  const std::string builtIn = lookupBuiltinOui(normalized);
  log.push_back("Built-in DB result: " + (builtIn.empty() ? std::string("(not found)") : builtIn));
  std::string cached;
  if (store != nullptr) cached = getCachedOuiVendor(*store, oui).value_or("");
  log.push_back("Cache result: " + (cached.empty() ? std::string("(not found)") : cached));

  log.push_back("--- Testing Online APIs ---");
  const auto options = vendorLookupOptionsInForce();
  const std::string textHost = vendorServiceHost(options.textServiceUrl);
  const std::string jsonHost = vendorServiceHost(options.jsonServiceUrl);
  std::string textResult;
  log.push_back("Testing " + textHost + "...");
  {
    // The text service takes the colon form appended to its base, e.g. ".../AA:BB:CC". A thrown
    // error clears any partial result and is logged as an ERROR line instead of failing the run.
    const std::string url = withoutTrailingSlash(options.textServiceUrl) + "/" + oui;
    log.push_back("URL: " + url);
    try {
      textResult = util::trimBlank(vendorServiceGet(url, kTimeout));
      log.push_back(textHost + " response: " + textResult);
    } catch (const std::exception& e) {
      textResult.clear();
      log.push_back(textHost + " ERROR: " + e.what());
    }
  }
  std::string jsonResult;
  log.push_back("Testing " + jsonHost + "...");
  {
    // The JSON service takes dashes under "/v2/macs/", e.g. "AA-BB-CC". Parsing with exceptions
    // off marks bad JSON as discarded instead of throwing, and a vendor is taken only when
    // "success" and "found" are both true.
    std::string dashed = oui;
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    const std::string url = withoutTrailingSlash(options.jsonServiceUrl) + "/v2/macs/" + dashed;
    log.push_back("URL: " + url);
    try {
      const std::string body = vendorServiceGet(url, kTimeout);
      log.push_back(jsonHost + " raw response: " + body);
      const auto answer = util::Json::parse(body, nullptr, false);
      if (answer.is_discarded()) {
        log.push_back(jsonHost + ": failed to parse JSON");
      } else if (answer.is_object() && util::optBool(answer, "success") && util::optBool(answer, "found")) {
        jsonResult = util::optString(answer, "company");
        log.push_back(jsonHost + " parsed vendor: " + jsonResult);
      } else {
        log.push_back(jsonHost + ": not found or error in response");
      }
    } catch (const std::exception& e) {
      log.push_back(jsonHost + " ERROR: " + e.what());
    }
  }

  std::string vendor;
  std::string source = "not found";
  // Priority: built-in table, then cache (the literal "Unknown" counts as a miss), then the text
  // service, then the JSON service. The first non-empty answer wins and names the source;
  // otherwise vendor stays empty and source stays "not found".
  if (!builtIn.empty()) {
    vendor = builtIn;
    source = "built-in database";
  } else if (!cached.empty() && cached != "Unknown") {
    vendor = cached;
    source = "OUI cache";
  } else if (!textResult.empty()) {
    vendor = textResult;
    source = textHost;
  } else if (!jsonResult.empty()) {
    vendor = jsonResult;
    source = jsonHost;
  }
  log.push_back("--- Final Result ---");
  log.push_back("Vendor: " + (vendor.empty() ? std::string("(unknown)") : vendor));
  log.push_back("Source: " + source);

  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["mac"] = mac;
  reply["oui"] = oui;
  reply["vendor"] = vendor;
  reply["source"] = source;
  reply["built_in_result"] = builtIn;
  reply["cache_result"] = cached;
  reply["macvendors_result"] = textResult;
  reply["maclookup_result"] = jsonResult;
  reply["debug_log"] = std::move(log);
  return reply;
}

}  // namespace netmap
