// The sections of the syslog analysis after its summary (analysis.hpp): flapping, top
// errors, most active devices, recurring patterns and anomalies, and the small text rules
// they share.
//
// Each section runs its statements on the given connection and returns a new JSON array;
// a failing statement throws (the analysis turns it into its failure document). Values are
// read by cellText / cellInt (cells.hpp). Window starts arrive as local-time texts, bound as
// statement parameters. Pure apart from the reads; thread-safe with one connection per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/database.hpp"
#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

// The moments an analysis compares stored local-time stamps with, taken once per pass.
struct AnalysisWindow {
  std::int64_t hours = 24;
  util::TimePoint now;
  std::string start;      // now - hours
  std::string lastHour;   // now - 1 hour
  std::string twoHours;   // now - 2 hours
  std::string lastDay;    // now - 24 hours

  static AnalysisWindow at(util::TimePoint now, std::int64_t hours);
};

util::Json flappingSection(util::Database& db, const AnalysisWindow& w);
util::Json topErrorsSection(util::Database& db, const AnalysisWindow& w);
util::Json activeDevicesSection(util::Database& db, const AnalysisWindow& w);
util::Json patternsSection(util::Database& db, const AnalysisWindow& w);
util::Json anomaliesSection(util::Database& db, const AnalysisWindow& w);

// The interface an `interface_info` text names: the string member "name" of a JSON object
// ("" when that member is no string); any other text (no JSON, no object, no "name") is
// itself the name.
std::string interfaceName(const std::string& info);

// A text of more than `limit` bytes becomes its first limit-3 bytes (never splitting a UTF-8
// character) followed by "...".
std::string cutText(const std::string& text, std::size_t limit);

// A top error's senders: the GROUP_CONCAT text split at ", ", trimmed, without empty pieces
// and repeats; past 100 bytes cut before the third comma with " +N more" when `devices`
// exceeds 3.
std::string deviceListText(const std::string& concatenated, std::int64_t devices);

// trunc(ratio × 100.0), at most 100 (the callers form the ratio: days ÷ 7.0, days × 0.25).
std::int64_t cappedPercent(double ratio);

// The anomaly title rule: the display name when it is set and differs from the address
// (deviceIp then the address), else the address (deviceIp "").
struct AnomalyTitle {
  std::string title;
  std::string deviceIp;
};
AnomalyTitle anomalyTitle(const std::string& displayName, const std::string& address);

// The spike percentage of `last` messages in the past hour against `previous` in the hour
// before: trunc((last / previous - 1.0) × 100.0), or nullopt (no spike) unless previous > 0
// and last > 2 × previous.
std::optional<std::int64_t> spikePercent(std::int64_t last, std::int64_t previous);

}  // namespace syslog_analytics
