// One runner over the device-type rules, and the colour and picture look-ups. The pictures
// are encoded into data URIs once, on first use.
#include "netmap/device_type.hpp"

#include <vector>

#include "netmap/device_type_rules.hpp"
#include "netmap/text_match.hpp"

namespace netmap {
namespace {
using detail::Field;

// The three inputs lower-cased once per detection; of() returns descr for any field other than
// Type or Vendor.
struct Texts {
  std::string type, vendor, descr;
  const std::string& of(Field f) const { return f == Field::Type ? type : f == Field::Vendor ? vendor : descr; }
};

// A test holds when any of its words matches, by equality or by substring; an empty word list
// never holds.
bool holds(const detail::Test& test, const Texts& texts) {
  const std::string& text = texts.of(test.field);
  for (std::string_view word : test.words)
    if (test.exact ? text == word : has(text, word)) return true;
  return false;
}

// Only <, >, # and ? are percent-escaped; quotes and blanks pass through unchanged, so the
// single-quoted attributes survive.
std::string encodeSvg(std::string_view svg) {
  std::string out = "data:image/svg+xml,";
  for (char ch : svg) {
    switch (ch) {
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      case '#': out += "%23"; break;
      case '?': out += "%3F"; break;
      default: out += ch;
    }
  }
  return out;
}

struct EncodedIcons {
  std::vector<std::string> pictures;  // in the order of iconTable()
  std::string fallback;
};
const EncodedIcons& encodedIcons() {
  // Built once on first call (a function-local static); pictures[i] belongs to iconTable()[i].
  static const EncodedIcons icons = [] {
    EncodedIcons made;
    for (const auto& entry : detail::iconTable()) made.pictures.push_back(encodeSvg(entry.svg));
    made.fallback = encodeSvg(detail::defaultIconSvg());
    return made;
  }();
  return icons;
}
}  // namespace

// A rule applies when any of its when tests holds; its first branch that holds decides, else its
// otherwise. A rule with neither falls through to the next rule.
std::string detectDeviceType(std::string_view deviceType, std::string_view vendor, std::string_view sysDescr) {
  const Texts texts{asciiLower(deviceType), asciiLower(vendor), asciiLower(sysDescr)};
  for (const auto& rule : detail::typeRules()) {
    bool applies = false;
    for (const auto& test : rule.when) applies = applies || holds(test, texts);
    if (!applies) continue;
    for (const auto& branch : rule.branches)
      if (holds(branch.test, texts)) return branch.result;
    if (rule.otherwise) return rule.otherwise;
  }
  return "unknown";
}

// Case-sensitive, unlike getDeviceIcon; an unlisted type gets the "unknown" entry's colour, or ""
// if there is none.
std::string getDeviceColor(std::string_view deviceType) {
  std::string_view unknown;
  for (const auto& entry : detail::colorTable()) {
    if (entry.type == deviceType) return std::string(entry.color);
    if (entry.type == "unknown") unknown = entry.color;
  }
  return std::string(unknown);
}

// Returns the fallback picture when no entry lists the lower-cased name.
std::string getDeviceIcon(std::string_view deviceType) {
  const std::string name = asciiLower(deviceType);
  const auto& icons = encodedIcons();
  const auto table = detail::iconTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::string_view candidate : table[i].names)
      if (candidate == name) return icons.pictures[i];
  return icons.fallback;
}

}  // namespace netmap
