/*
 * Validates a networks string by splitting it on separators into items and testing each with small
 * hand-written parsers as an address, a CIDR block or a range. The first rule broken becomes the
 * message returned.
 */
#include "netmap/discovery/scan_networks.hpp"

#include <cstdint>
#include <vector>

namespace netmap::discovery {
namespace {

bool isSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only one to three plain digits pass, so "0255" and "+1" fail, and at most 999 is built, so
// nothing overflows before the max check. Example: "256" with max 255 is rejected.
std::optional<std::uint32_t> parseNumber(std::string_view text, std::uint32_t max) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parseAddress(std::string_view text) {
  std::uint32_t address = 0;
  int octets = 0;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    const auto value = parseNumber(part, 255);
    if (!value || ++octets > 4) return std::nullopt;
    address = (address << 8) | *value;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (octets != 4) return std::nullopt;
  return address;
}

bool validItem(std::string_view item) {
  if (const auto slash = item.find('/'); slash != std::string_view::npos)
    return parseAddress(item.substr(0, slash)) && parseNumber(item.substr(slash + 1), 32);
  if (const auto dash = item.find('-'); dash != std::string_view::npos) {
    const auto start = parseAddress(item.substr(0, dash));
    if (!start) return false;
    const auto endText = item.substr(dash + 1);
    std::optional<std::uint32_t> end;
    if (endText.find('.') == std::string_view::npos) {
      const auto last = parseNumber(endText, 255);
      if (last) end = (*start & 0xFFFFFF00u) | *last;
    } else {
      end = parseAddress(endText);
    }
    return end && *end >= *start;
  }
  return parseAddress(item).has_value();
}

}  // namespace

std::optional<std::string> networksTextProblem(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    if (i > begin) items.push_back(text.substr(begin, i - begin));
  }
  if (items.empty()) return "No networks specified";
  if (items.size() > kMaxNetworkItems)
    return "Too many networks: at most " + std::to_string(kMaxNetworkItems) + " items";
  for (const auto item : items) {
    // The item is cut to 64 characters so the message stays short whatever the input.
    if (!validItem(item))
      return "Invalid network: '" + std::string(item.substr(0, 64)) +
             "' (give IPv4 addresses, CIDR blocks such as 10.0.0.0/24, or ranges such as 10.0.0.1-50)";
  }
  return std::nullopt;
}

}  // namespace netmap::discovery
