// The text tests of the map's classification rules: ASCII-only case folding and plain
// substring tests, byte for byte (no word boundaries: "laptop" has "ap"). Pure.
#pragma once

#include <string>
#include <string_view>

namespace netmap {

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

inline bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <typename Words>
bool hasAny(std::string_view text, const Words& words) {
  for (std::string_view word : words)
    if (has(text, word)) return true;
  return false;
}

}  // namespace netmap
