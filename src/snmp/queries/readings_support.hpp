// Helpers shared by the reading files: value tests and checked 64-bit arithmetic.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "snmp/engine/records.hpp"

namespace snmp::queries::detail {

inline bool isNoSuch(const VarBind& vb) {
  return vb.value.kind() == svkNoSuchObject || vb.value.kind() == svkNoSuchInstance;
}
inline bool inPercentRange(std::int64_t v) { return v >= 0 && v <= 100; }

inline std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("arithmetic overflow");
  return r;
}
inline std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("arithmetic overflow");
  return r;
}
inline std::int64_t checkedSub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) throw std::overflow_error("arithmetic overflow");
  return r;
}
inline std::int64_t kilobytes(std::int64_t v) { return checkedMul(v, 1024); }

// A decimal number that must use the whole text ("8.31", "7"); nullopt-like false when it
// does not ("1.2.3", ".", "", "abc"). `rounded` = x + 0.5 truncated toward zero.
bool readRoundedDecimal(std::string_view text, std::int64_t& rounded);

}  // namespace snmp::queries::detail
