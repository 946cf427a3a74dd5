// SNMP values and object identifiers: the vocabulary every other part of the engine, the
// device queries, the poller and the trap receiver speak.
//
// Contract: `SnmpValue` holds one kind and only that kind's payload. Reading a payload the
// kind does not carry throws `FieldAccessError` naming the field, the record and the kind,
// never a default. Values own their bytes and OIDs; copies are deep. `parseOid` is the only
// operation here that fails on input (std::invalid_argument with the texts the API reports).
// Everything is pure and re-entrant.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace snmp {

// A byte string: any bytes, not necessarily text.
using Bytes = std::string;
using Oid = std::vector<std::uint32_t>;
using IpBytes = std::array<std::uint8_t, 4>;

enum SnmpValueKind : std::uint8_t {
  svkInteger = 0,
  svkString = 1,
  svkOid = 2,
  svkIpAddress = 3,
  svkCounter32 = 4,
  svkGauge32 = 5,
  svkTimeTicks = 6,
  svkCounter64 = 7,
  svkOpaque = 8,
  svkNull = 9,
  svkNoSuchObject = 10,
  svkNoSuchInstance = 11,
  svkEndOfMibView = 12,
};

struct FieldAccessError : std::logic_error {
  using std::logic_error::logic_error;
};

class SnmpValue {
 public:
  SnmpValue() = default;  // svkInteger 0

  SnmpValueKind kind() const { return kind_; }

  std::int64_t intVal() const;
  const Bytes& strVal() const;
  const Oid& oidVal() const;
  const IpBytes& ipVal() const;
  std::uint32_t uint32Val() const;
  std::uint64_t uint64Val() const;

  friend bool operator==(const SnmpValue&, const SnmpValue&) = default;

  // The named constructors below are the way to make values.
  friend SnmpValue newIntegerValue(std::int64_t);
  friend SnmpValue newStringValue(Bytes);
  friend SnmpValue newOidValue(Oid);
  friend SnmpValue newIpAddressValue(const IpBytes&);
  friend SnmpValue newCounter32Value(std::uint32_t);
  friend SnmpValue newGauge32Value(std::uint32_t);
  friend SnmpValue newTimeTicksValue(std::uint32_t);
  friend SnmpValue newCounter64Value(std::uint64_t);
  friend SnmpValue newNullValue();
  friend SnmpValue newOpaqueValue(Bytes);
  friend SnmpValue newExceptionValue(SnmpValueKind);

 private:
  using Payload = std::variant<std::int64_t, Bytes, Oid, IpBytes, std::uint32_t, std::uint64_t, std::monostate>;
  SnmpValue(SnmpValueKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  SnmpValueKind kind_ = svkInteger;
  Payload payload_ = std::int64_t{0};
};

SnmpValue newIntegerValue(std::int64_t value);
SnmpValue newStringValue(Bytes value);
SnmpValue newOidValue(Oid value);
SnmpValue newIpAddressValue(const IpBytes& value);
SnmpValue newCounter32Value(std::uint32_t value);
SnmpValue newGauge32Value(std::uint32_t value);
SnmpValue newTimeTicksValue(std::uint32_t value);
SnmpValue newCounter64Value(std::uint64_t value);
SnmpValue newNullValue();
SnmpValue newOpaqueValue(Bytes value);
// kind must be svkNoSuchObject, svkNoSuchInstance or svkEndOfMibView (else std::invalid_argument).
SnmpValue newExceptionValue(SnmpValueKind kind);

// Display text shown to users and stored (strings pass through byte for byte).
std::string valueToString(const SnmpValue& value);
std::string valueKindName(SnmpValueKind kind);

// OIDs.
Oid toOid(std::initializer_list<std::uint32_t> arcs);
Oid toOid(std::span<const std::uint32_t> arcs);
// Dotted text to arcs; empty parts are skipped. Throws std::invalid_argument with
// "invalid unsigned integer: <part>" or "Parsed integer outside of valid range".
Oid parseOid(std::string_view text);
std::string oidToString(const Oid& oid);
// True when `oid` begins with every arc of `prefix` (whole arcs, never text prefixes).
bool oidHasPrefix(const Oid& prefix, const Oid& oid);

}  // namespace snmp
