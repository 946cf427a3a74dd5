// PCRE2 (8-bit) wrapper: a pattern compiled once, matched many times.
//
// Regex is immutable after construction and safe to share between threads: each match
// call uses its own match data. JIT compilation is on by default; it can be switched off
// (benchmarks compare both). Construction throws std::invalid_argument with PCRE2's
// message and offset when the pattern does not compile.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

struct RegexOptions {
  bool caseless = false;
  bool multiline = false;
  bool dotAll = false;
  bool utf = false;  // byte semantics by default, as the 8.x interface had
  bool jit = true;
};

// Captured groups of one match; group 0 is the whole match. A group that did not take
// part in the match is unset (group() gives "", isSet() false).
struct RegexMatch {
  std::vector<std::optional<std::string>> groups;
  std::vector<std::pair<std::size_t, std::size_t>> offsets;  // start, end per group
  std::string group(std::size_t index) const;
  bool isSet(std::size_t index) const;
  std::size_t size() const { return groups.size(); }
};

class Regex {
 public:
  explicit Regex(std::string_view pattern, RegexOptions options = {});
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool matches(std::string_view subject) const;  // search anywhere, like pcre_exec
  std::optional<RegexMatch> match(std::string_view subject, std::size_t startOffset = 0) const;
  std::vector<RegexMatch> matchAll(std::string_view subject) const;
  int captureCount() const;
  const std::string& pattern() const { return pattern_; }
  bool jitEnabled() const { return jit_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string pattern_;
  bool jit_ = false;
};

}  // namespace util
