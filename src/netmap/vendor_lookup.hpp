// Naming the maker of a device from its MAC address: the built-in OUI table, then the OUI
// cache of netmap.db, then two MAC-vendor web services over HTTPS; and the enrichment step
// that writes the names into the discovered devices.
//
// Contract: every answer of the table or of a service is cached per OUI; an OUI that no
// source knows is cached as "Unknown" and not asked online again while that row exists.
// Online look-ups begin at least 1,100 ms apart across the whole process: the check, the
// wait and the new time stamp happen under one lock, so look-ups on different threads queue
// behind one another. The second service is asked only when the first gives nothing.
// Nothing here throws: network, TLS, HTTP, JSON and database failures become a console line
// and the empty text (or zero counts). Certificates are verified against the system's
// trusted authorities (SSL_CERT_FILE / SSL_CERT_DIR are honoured), host names included.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "netmap/enrichment_tally.hpp"
#include "netmap/netmap_database.hpp"

namespace netmap {

struct VendorLookupOptions {
  // Base addresses ("https://host[:port][/prefix]") of the plain-text service and of the
  // JSON service ("/v2/macs/<OUI>").
  std::string textServiceUrl;
  std::string jsonServiceUrl;
  std::function<double()> wallSeconds;                     // seconds since the epoch
  std::function<void(std::chrono::milliseconds)> sleep;
  std::chrono::milliseconds timeout{10000};
};

// The two base addresses of VELMORA_MAC_LOOKUP_URLS (comma-separated) or the public
// defaults, the system clock and real sleeps.
VendorLookupOptions defaultVendorLookupOptions();
// Replaces the options every later look-up uses (tests); thread-safe.
void setVendorLookupOptions(VendorLookupOptions options);

// The options every look-up uses now.
VendorLookupOptions vendorLookupOptionsInForce();
// One GET with the look-ups' client settings (fresh client, verified certificate, at most
// five https redirects): the body, or an error thrown for a failed request or a 4xx/5xx.
std::string vendorServiceGet(const std::string& url, std::chrono::milliseconds timeout);
// The host name of a base address (the text itself when it is not an https address).
std::string vendorServiceHost(const std::string& baseUrl);

// OUI "00:1A:2B" in, vendor text or "" out; each logs its "[OUI Lookup]" lines.
std::string queryTextVendorService(const std::string& oui);
std::string queryJsonVendorService(const std::string& oui);
// Spaced, with the fallback to the second service after 500 ms.
std::string lookupVendorOnline(const std::string& oui);
// The whole chain for one MAC address, caching as it goes.
std::string lookupVendor(NetMapDatabase& store, const std::string& mac);
// Looks up every active discovered device with a MAC and no vendor; counts only vendors
// that reached the table.
EnrichmentTally enrichVendors(NetMapDatabase& store);

}  // namespace netmap
