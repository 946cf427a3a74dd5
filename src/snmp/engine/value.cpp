// Values, their display texts and OID text handling. Pure functions only.
#include "snmp/engine/value.hpp"

#include <fmt/format.h>

namespace snmp {
namespace {

// Never returns, so each accessor below reaches std::get only when the kind test passed.
[[noreturn]] void throwFieldAccess(const char* field, SnmpValueKind kind) {
  throw FieldAccessError(fmt::format("field '{}' is not accessible in SnmpValue of kind {}", field,
                                     valueKindName(kind)));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The private constructor is reached only through the named constructors, and each of them pairs a
// kind with one payload type. The kind test therefore guarantees that std::get finds that
// alternative.
std::int64_t SnmpValue::intVal() const {
  if (kind_ != svkInteger) throwFieldAccess("intVal", kind_);
  return std::get<std::int64_t>(payload_);
}

const Bytes& SnmpValue::strVal() const {
  // svkString and svkOpaque both store Bytes, so this one accessor serves both kinds.
  if (kind_ != svkString && kind_ != svkOpaque) throwFieldAccess("strVal", kind_);
  return std::get<Bytes>(payload_);
}

const Oid& SnmpValue::oidVal() const {
  if (kind_ != svkOid) throwFieldAccess("oidVal", kind_);
  return std::get<Oid>(payload_);
}

const IpBytes& SnmpValue::ipVal() const {
  if (kind_ != svkIpAddress) throwFieldAccess("ipVal", kind_);
  return std::get<IpBytes>(payload_);
}

std::uint32_t SnmpValue::uint32Val() const {
  // Counter32, Gauge32 and TimeTicks all store a uint32_t, so they share this accessor.
  if (kind_ != svkCounter32 && kind_ != svkGauge32 && kind_ != svkTimeTicks) throwFieldAccess("uint32Val", kind_);
  return std::get<std::uint32_t>(payload_);
}

std::uint64_t SnmpValue::uint64Val() const {
  if (kind_ != svkCounter64) throwFieldAccess("uint64Val", kind_);
  return std::get<std::uint64_t>(payload_);
}

SnmpValue newIntegerValue(std::int64_t value) { return SnmpValue(svkInteger, value); }
SnmpValue newStringValue(Bytes value) { return SnmpValue(svkString, std::move(value)); }
SnmpValue newOidValue(Oid value) { return SnmpValue(svkOid, std::move(value)); }
SnmpValue newIpAddressValue(const IpBytes& value) { return SnmpValue(svkIpAddress, value); }
SnmpValue newCounter32Value(std::uint32_t value) { return SnmpValue(svkCounter32, value); }
SnmpValue newGauge32Value(std::uint32_t value) { return SnmpValue(svkGauge32, value); }
SnmpValue newTimeTicksValue(std::uint32_t value) { return SnmpValue(svkTimeTicks, value); }
SnmpValue newCounter64Value(std::uint64_t value) { return SnmpValue(svkCounter64, value); }
// svkNull and the exception kinds carry no payload. The defaulted == compares the kind and the
// payload, so two such values are equal exactly when their kinds are.
SnmpValue newNullValue() { return SnmpValue(svkNull, std::monostate{}); }
SnmpValue newOpaqueValue(Bytes value) { return SnmpValue(svkOpaque, std::move(value)); }

SnmpValue newExceptionValue(SnmpValueKind kind) {
  // The message names the rejected kind, for example "not an exception kind: svkNull".
  if (kind != svkNoSuchObject && kind != svkNoSuchInstance && kind != svkEndOfMibView)
    throw std::invalid_argument("not an exception kind: " + valueKindName(kind));
  return SnmpValue(kind, std::monostate{});
}

std::string valueKindName(SnmpValueKind kind) {
  static constexpr const char* names[] = {
      "svkInteger", "svkString", "svkOid",    "svkIpAddress", "svkCounter32",    "svkGauge32",
      "svkTimeTicks", "svkCounter64", "svkOpaque", "svkNull", "svkNoSuchObject", "svkNoSuchInstance",
      "svkEndOfMibView"};
  // The array is indexed by the enum's numeric value, so its order must follow the enum. A value
  // past the end gives "".
  return kind < std::size(names) ? names[kind] : "";
}

std::string valueToString(const SnmpValue& value) {
  switch (value.kind()) {
    case svkInteger: return fmt::format("{}", value.intVal());
    case svkString: return value.strVal();
    case svkOid: return oidToString(value.oidVal());
    case svkIpAddress: {
      const IpBytes& ip = value.ipVal();
      return fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
    }
    case svkCounter32:
    case svkGauge32: return fmt::format("{}", value.uint32Val());
    case svkTimeTicks: {
      // Ticks are hundredths of a second, and the remainder below one second is dropped. For
      // example, 8640123 ticks is 86401 seconds, shown as "1d 0h 0m 1s".
      const std::uint32_t seconds = value.uint32Val() / 100;
      return fmt::format("{}d {}h {}m {}s", seconds / 86400, (seconds % 86400) / 3600, (seconds % 3600) / 60,
                         seconds % 60);
    }
    case svkCounter64: return fmt::format("{}", value.uint64Val());
    case svkOpaque: return fmt::format("(opaque: {} bytes)", value.strVal().size());
    case svkNull: return "NULL";
    case svkNoSuchObject: return "noSuchObject";
    case svkNoSuchInstance: return "noSuchInstance";
    case svkEndOfMibView: return "endOfMibView";
  }
  // Reached only for a kind value outside the enum.
  return "";
}

Oid toOid(std::initializer_list<std::uint32_t> arcs) { return Oid(arcs); }
Oid toOid(std::span<const std::uint32_t> arcs) { return Oid(arcs.begin(), arcs.end()); }

// One part of a dotted OID: an optional leading "+", digits with single "_" between digits.
// A part that reads as a number too large for one arc is refused rather than cut to 32 bits.
static std::uint32_t parseArc(std::string_view part) {
  const auto invalid = [&] { return std::invalid_argument("invalid unsigned integer: " + std::string(part)); };
  const auto range = [] { return std::invalid_argument("Parsed integer outside of valid range"); };
  std::string_view digits = part;
  // "-5" is reported as out of range rather than invalid. A lone "-" or "-x" falls through and is
  // refused as invalid below.
  if (digits.size() >= 2 && digits[0] == '-' && isDigit(digits[1])) throw range();
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  // Because the first and last characters are digits, the neighbours read for any "_" at the loop
  // below are always in bounds. A lone "+" becomes empty and is refused here.
  if (digits.empty() || !isDigit(digits.front()) || !isDigit(digits.back())) throw invalid();
  std::uint64_t value = 0;
  bool overflow = false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '_') {
      // For "1__2", the second "_" has a "_" before it, so the part is refused.
      if (!isDigit(digits[i - 1]) || !isDigit(digits[i + 1])) throw invalid();
      continue;
    }
    if (!isDigit(c)) throw invalid();
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The flag is set instead of throwing at once, so a later bad character still gives "invalid".
    // "99999999999999999999x" is reported as invalid, not as out of range.
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    else value = value * 10 + digit;
  }
  // "4294967295" is accepted; "4294967296" throws the range error.
  if (overflow || value > UINT32_MAX) throw range();
  return static_cast<std::uint32_t>(value);
}

Oid parseOid(std::string_view text) {
  Oid oid;
  std::size_t start = 0;
  // The loop runs while start <= size, so the part after the last dot is also read. ".1..3." gives
  // {1,3}, and "" gives an empty OID.
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    const std::string_view part = text.substr(start, dot - start);
    if (!part.empty()) oid.push_back(parseArc(part));
    start = dot + 1;
  }
  return oid;
}

std::string oidToString(const Oid& oid) {
  std::string text;
  text.reserve(oid.size() * 4);
  for (std::size_t i = 0; i < oid.size(); ++i) {
    // An empty OID gives "".
    if (i) text.push_back('.');
    fmt::format_to(std::back_inserter(text), "{}", oid[i]);
  }
  return text;
}

bool oidHasPrefix(const Oid& prefix, const Oid& oid) {
  if (prefix.size() > oid.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (prefix[i] != oid[i]) return false;
  return true;
}

}  // namespace snmp
