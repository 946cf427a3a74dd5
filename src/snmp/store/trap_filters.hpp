// Trap history and trap filters, and the one matching rule that the trap receiver and the
// alert views share.
//
// Contract: a filter is a text with a match type ("exact", "contains", "startswith",
// "endswith"; anything else behaves as "contains") and a case flag (ASCII folding only).
// A blank filter is refused when added, and a filter whose text reads back blank never
// matches, so no single filter can drop every trap. Enabling, disabling or removing a
// filter that does not exist is reported as "Filter not found". The matchers read no table
// and take no lock. Store operations hold the store's lock and never throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

struct TrapFilter {
  std::int64_t id = 0;
  std::string filterString{};
  std::string description{};
  std::string matchType = "contains";
  bool caseSensitive = false;
  bool enabled = true;
  std::int64_t hitCount = 0;
  std::string createdAt{};
};

struct TrapFilterRule {
  std::string filterString{};
  std::string matchType = "contains";
  bool caseSensitive = false;
};

struct TrapFilterOpResult {
  bool success = false;
  std::string message{};
  std::int64_t id = 0;
};

struct TrapFilterMatch {
  bool matched = false;
  std::int64_t filterId = 0;
};

// Newest first (created_at DESC); the filters read before an error.
std::vector<TrapFilter> getTrapFilters(SnmpDatabase& store, bool enabledOnly);
TrapFilterOpResult addTrapFilter(SnmpDatabase& store, const std::string& filterString, const std::string& description,
                                 const std::string& matchType, bool caseSensitive);
TrapFilterOpResult setTrapFilterEnabled(SnmpDatabase& store, std::int64_t id, bool enabled);
TrapFilterOpResult removeTrapFilter(SnmpDatabase& store, std::int64_t id);
void incrementFilterHitCount(SnmpDatabase& store, std::int64_t id);

struct TrapRecord {
  std::string sourceIp{};
  std::string trapType{};
  std::string trapOid{};
  std::int64_t sysUptime = 0;
  std::int64_t ifIndex = 0;
  std::string ifDescr{};
  std::string varbindsJson{};
  std::int64_t deviceId = -1;
};
void storeTrap(SnmpDatabase& store, const TrapRecord& trap);
bool clearTrapHistory(SnmpDatabase& store);

// The first enabled filter (in list order) with a non-blank text that matches.
TrapFilterMatch trapMatchesFilter(const std::string& trapText, const std::vector<TrapFilter>& filters);
// "name message" against the rules; rules with an empty text are skipped.
bool isSuppressedByTrapFilter(const std::string& alertName, const std::string& alertMessage,
                              const std::vector<TrapFilterRule>& rules);
// One filter text against one text by the matching rule.
bool filterMatches(const std::string& text, const std::string& filterString, const std::string& matchType,
                   bool caseSensitive);

// Listings for the trap pages.
std::vector<util::Json> getTrapHistory(SnmpDatabase& store, std::int64_t limit);
std::vector<util::Json> getTrapFiltersJson(SnmpDatabase& store);
util::Json getTrapFilterStats(SnmpDatabase& store);

}  // namespace snmp::store
