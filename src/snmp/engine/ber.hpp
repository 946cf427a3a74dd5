// BER (X.690 basic encoding, definite lengths only) of SNMP values, OIDs and varbinds, and
// the element readers every decoder of the engine and the trap receiver is built from.
//
// Contract: encoders return one complete TLV and never fail. Readers take the whole byte
// string and the position of an element's tag (decodeTlvHeader: of its first length octet),
// never read outside the data, never throw on bad data, and report failure through `ok`
// false with one fixed text and `consumed` 0; a caller moves on by `consumed`. Lengths that
// do not fit a non-negative signed 64-bit count (more than 8 length octets) and OID arcs
// above 4294967295 are refused, never truncated. Pure and re-entrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp {

inline constexpr std::uint8_t kTagInteger = 0x02;
inline constexpr std::uint8_t kTagOctetString = 0x04;
inline constexpr std::uint8_t kTagNull = 0x05;
inline constexpr std::uint8_t kTagOid = 0x06;
inline constexpr std::uint8_t kTagSequence = 0x30;
inline constexpr std::uint8_t kTagIpAddress = 0x40;
inline constexpr std::uint8_t kTagCounter32 = 0x41;
inline constexpr std::uint8_t kTagGauge32 = 0x42;
inline constexpr std::uint8_t kTagTimeTicks = 0x43;
inline constexpr std::uint8_t kTagOpaque = 0x44;
inline constexpr std::uint8_t kTagCounter64 = 0x46;
inline constexpr std::uint8_t kTagNoSuchObject = 0x80;
inline constexpr std::uint8_t kTagNoSuchInstance = 0x81;
inline constexpr std::uint8_t kTagEndOfMibView = 0x82;

struct LengthDecodeResult {
  std::int64_t length = 0;  // content length
  std::int64_t size = 0;    // length octets read (1, or 1 + n in the long form)
  bool ok = false;
  std::string error;
};

template <typename T>
struct DecodeResult {
  T value{};
  std::int64_t consumed = 0;  // tag + length octets + declared content
  bool ok = false;
  std::string error;
};

using IntDecodeResult = DecodeResult<std::int64_t>;
using StringDecodeResult = DecodeResult<Bytes>;
using OidDecodeResult = DecodeResult<Oid>;
using IpDecodeResult = DecodeResult<IpBytes>;
using UnsignedDecodeResult = DecodeResult<std::uint64_t>;
using ValueDecodeResult = DecodeResult<SnmpValue>;

// Encoders.
Bytes encodeLength(std::int64_t length);
Bytes encodeInteger(std::int64_t value);
Bytes encodeOctetString(std::string_view bytes);
Bytes encodeOid(const Oid& oid);
Bytes encodeIpAddress(const IpBytes& ip);
Bytes encodeUnsigned32(std::uint8_t tag, std::uint32_t value);
Bytes encodeCounter64(std::uint64_t value);
Bytes encodeNull();
Bytes encodeValue(const SnmpValue& value);
Bytes encodeSequence(std::string_view content);
Bytes encodeVarBind(const VarBind& varBind);
Bytes encodeVarBindList(const std::vector<VarBind>& varBinds);
// Appends tag, length and content to `out` (the building block of the encoders above).
void appendTlv(Bytes& out, std::uint8_t tag, std::string_view content);

// Readers.
LengthDecodeResult decodeTlvHeader(std::string_view data, std::int64_t pos);
IntDecodeResult decodeInteger(std::string_view data, std::int64_t pos);
StringDecodeResult decodeOctetString(std::string_view data, std::int64_t pos);
OidDecodeResult decodeOid(std::string_view data, std::int64_t pos);
IpDecodeResult decodeIpAddress(std::string_view data, std::int64_t pos);
UnsignedDecodeResult decodeUnsigned(std::string_view data, std::int64_t pos);
ValueDecodeResult decodeValue(std::string_view data, std::int64_t pos);

}  // namespace snmp
