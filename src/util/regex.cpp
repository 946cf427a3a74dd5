// Compiles a pattern once with PCRE2 and searches subjects by byte offset. Regex keeps the
// compiled code in Impl, so pcre2.h stays out of the header. Each match call builds its own
// MatchData from that code and copies the captured groups and their offsets into a RegexMatch.
// matchAll repeats match from the end of each earlier hit.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "util/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

namespace util {

// Owns the compiled code and frees it when the Regex is destroyed.
struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

namespace {
// Match data sized from the pattern's group count and freed at scope end. A null result from PCRE2
// is reported as std::bad_alloc.
struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  pcre2_match_data* data;
};
}  // namespace

std::string RegexMatch::group(std::size_t index) const {
  if (index >= groups.size() || !groups[index]) return {};
  return *groups[index];
}

bool RegexMatch::isSet(std::size_t index) const {
  return index < groups.size() && groups[index].has_value();
}

Regex::Regex(std::string_view pattern, RegexOptions options)
    : impl_(std::make_unique<Impl>()), pattern_(pattern) {
  uint32_t flags = 0;
  // PCRE2_MATCH_INVALID_UTF makes invalid UTF-8 in a subject fail to match instead of returning an
  // error.
  if (options.utf) flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotAll) flags |= PCRE2_DOTALL;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &errorCode, &errorOffset, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    throw std::invalid_argument("regex compile error at offset " + std::to_string(errorOffset) +
                                ": " + reinterpret_cast<const char*>(buffer));
  }
  // When JIT compilation fails, jit_ stays false and pcre2_match interprets the same code.
  if (options.jit) jit_ = pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0;
}

// Defaulted here, where Impl is complete, so unique_ptr can destroy it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

int Regex::captureCount() const {
  uint32_t count = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  return static_cast<int>(count);
}

bool Regex::matches(std::string_view subject) const { return match(subject).has_value(); }

std::optional<RegexMatch> Regex::match(std::string_view subject, std::size_t startOffset) const {
  MatchData md(impl_->code);
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), startOffset, 0, md.data, nullptr);
  if (rc < 0) return std::nullopt;  // no match, or a matching error treated as no match
  const uint32_t pairs = pcre2_get_ovector_count(md.data);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
  RegexMatch result;
  const std::size_t groups = static_cast<std::size_t>(captureCount()) + 1;
  result.groups.resize(groups);
  result.offsets.resize(groups, {0, 0});
  // An unset group keeps nullopt and offsets {0, 0}, and so does any group past the ovector.
  for (std::size_t i = 0; i < groups && i < pairs; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    result.groups[i] = std::string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
    result.offsets[i] = {ovector[2 * i], ovector[2 * i + 1]};
  }
  return result;
}

std::vector<RegexMatch> Regex::matchAll(std::string_view subject) const {
  std::vector<RegexMatch> all;
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    auto m = match(subject, offset);
    if (!m) break;
    const auto [start, end] = m->offsets[0];
    all.push_back(std::move(*m));
    // An empty match would be found again at the same place, so the search moves one byte on. For
    // "x*" on "ab" this gives empty matches at 0, 1 and 2; the last is found because the loop runs
    // while offset equals the size.
    offset = end > start ? end : end + 1;
  }
  return all;
}

}  // namespace util
