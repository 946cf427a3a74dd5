// BER encoders and readers.
//
// Every reader checks each byte it touches against the end of the data before reading it,
// and every position sum is checked against overflow: the readers face datagrams from the
// network and traps from anyone, and they are fuzzed. Object identifiers follow X.690 for
// the first subidentifier (0.x and 1.x below 40, 2.x with any x); the common OIDs under
// 1.3.6.1 and 1.0.8802 encode to the single first byte either way.
#include "snmp/engine/ber.hpp"

#include <fmt/format.h>

#include <limits>

namespace snmp {
namespace {

// Upper bound for position sums, used to keep a content end representable.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Callers must check `pos` first with atOrPastEnd or a length check; this accessor does no bounds
// check itself.
std::uint8_t byteAt(std::string_view data, std::int64_t pos) { return static_cast<std::uint8_t>(data[static_cast<std::size_t>(pos)]); }

// A negative position counts as past the end, so an overflowed sum cannot index the data.
bool atOrPastEnd(std::string_view data, std::int64_t pos) {
  return pos < 0 || pos >= static_cast<std::int64_t>(data.size());
}

// Minimal big-endian bytes of an unsigned number, with a leading 00 when the top bit of the
// first byte is set (so that the content reads back as non-negative).
void appendUnsignedContent(Bytes& out, std::uint64_t value) {
  // Nine bytes: eight for a full uint64 plus one for the leading 00.
  unsigned char buf[9];
  int n = 0;
  do {
    // The loop runs at least once, so 0 encodes as a single 00 byte.
    buf[n++] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  } while (value);
  // For 0x80 the bytes are 80, then 00 is added, and the output is 00 80.
  if (buf[n - 1] & 0x80) buf[n++] = 0;
  while (n) out.push_back(static_cast<char>(buf[--n]));
}

void appendLength(Bytes& out, std::uint64_t n) {
  // Short form for 0..127; longer lengths use 81..84 followed by the octets. For example, 300
  // becomes 82 01 2C.
  if (n <= 127) {
    out.push_back(static_cast<char>(n));
    return;
  }
  int octets = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
  out.push_back(static_cast<char>(0x80 + octets));
  for (int i = octets - 1; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// Base-128 digits, most significant first, with the top bit set on all but the last. For example,
// 200 becomes 81 48.
void appendBase128(Bytes& out, std::uint64_t value) {
  unsigned char buf[10];
  int n = 0;
  // The last digit goes in first with its top bit clear; the bytes are pushed out in reverse
  // below.
  buf[n++] = static_cast<unsigned char>(value & 0x7F);
  value >>= 7;
  while (value) {
    buf[n++] = static_cast<unsigned char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  while (n) out.push_back(static_cast<char>(buf[--n]));
}

template <typename T>
DecodeResult<T> fail(std::string error) {
  DecodeResult<T> r;
  r.error = std::move(error);
  return r;
}

// Tag check, length, content bounds: the common frame of the typed readers. On success
// `contentStart` and `length` locate the content inside the data.
struct Frame {
  // False until the tag, the length and the content bounds have all passed.
  bool ok = false;
  std::string error;
  std::int64_t contentStart = 0;
  std::int64_t length = 0;
  // Tag byte plus length field plus content, which is the caller's step to the next element.
  std::int64_t consumed = 0;
};

// `notText` is used only when `tagOk` is false; `extendsText` is used when the content would run
// past the data.
Frame readFrame(std::string_view data, std::int64_t pos, bool tagOk, const char* notText, const char* extendsText) {
  Frame f;
  if (!tagOk) {
    f.error = notText;
    return f;
  }
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  if (!len.ok) {
    f.error = len.error;
    return f;
  }
  // decodeTlvHeader has checked that the length octets are present, so `contentStart` is at most
  // data.size() and the subtraction below cannot go negative.
  f.contentStart = pos + 1 + len.size;
  // The comparison is written as a subtraction so that a huge length cannot overflow a sum.
  if (len.length > static_cast<std::int64_t>(data.size()) - f.contentStart) {
    f.error = extendsText;
    return f;
  }
  f.length = len.length;
  f.consumed = 1 + len.size + len.length;
  f.ok = true;
  return f;
}

std::uint64_t readBigEndian(std::string_view data, std::int64_t start, std::int64_t length, bool signExtend) {
  // A signed read starts from all ones when the first content byte has its top bit set. For
  // example, the content FF 7F reads back as -129.
  std::uint64_t value = (signExtend && length > 0 && (byteAt(data, start) & 0x80)) ? ~std::uint64_t{0} : 0;
  for (std::int64_t i = 0; i < length; ++i) value = (value << 8) | byteAt(data, start + i);
  return value;
}

// Two uppercase hex digits for error and placeholder texts, such as "0A".
std::string hexTag(std::uint8_t tag) { return fmt::format("{:02X}", tag); }

}  // namespace

// ---- encoders -------------------------------------------------------------------------

void appendTlv(Bytes& out, std::uint8_t tag, std::string_view content) {
  out.push_back(static_cast<char>(tag));
  appendLength(out, content.size());
  out.append(content);
}

Bytes encodeLength(std::int64_t length) {
  Bytes out;
  // A negative length encodes as 0, and the value is masked to 32 bits, which is within the four
  // octets appendLength can write.
  appendLength(out, length < 0 ? 0 : static_cast<std::uint64_t>(length) & 0xFFFFFFFFu);
  return out;
}

Bytes encodeInteger(std::int64_t value) {
  // Two's complement big-endian, without redundant leading 00 or FF bytes.
  unsigned char buf[8];
  // The value split into eight big-endian bytes, most significant first.
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(value) >> (56 - 8 * i)) & 0xFF);
  int start = 0;
  // A leading byte is dropped while the next byte keeps the same sign. 128 keeps 00 80, -1 shrinks
  // to FF, and 0 to 00.
  while (start < 7 && ((buf[start] == 0x00 && !(buf[start + 1] & 0x80)) || (buf[start] == 0xFF && (buf[start + 1] & 0x80))))
    ++start;
  Bytes out;
  out.push_back(static_cast<char>(kTagInteger));
  // At most 8 content bytes, so the short length form is always enough.
  out.push_back(static_cast<char>(8 - start));
  out.append(reinterpret_cast<const char*>(buf + start), static_cast<std::size_t>(8 - start));
  return out;
}

Bytes encodeOctetString(std::string_view bytes) {
  Bytes out;
  out.reserve(bytes.size() + 5);
  appendTlv(out, kTagOctetString, bytes);
  return out;
}

Bytes encodeOid(const Oid& oid) {
  Bytes content;
  // An OID with fewer than two arcs encodes as empty content.
  if (oid.size() >= 2) {
    // The first two arcs share one subidentifier: 1.3 gives 43, which is 2B.
    appendBase128(content, std::uint64_t{oid[0]} * 40 + oid[1]);
    for (std::size_t i = 2; i < oid.size(); ++i) appendBase128(content, oid[i]);
  }
  Bytes out;
  appendTlv(out, kTagOid, content);
  return out;
}

Bytes encodeIpAddress(const IpBytes& ip) {
  // Tag, the fixed length 4, then the four address bytes.
  Bytes out{static_cast<char>(kTagIpAddress), 4};
  out.append(reinterpret_cast<const char*>(ip.data()), 4);
  return out;
}

Bytes encodeUnsigned32(std::uint8_t tag, std::uint32_t value) {
  Bytes content;
  appendUnsignedContent(content, value);
  Bytes out;
  appendTlv(out, tag, content);
  return out;
}

Bytes encodeCounter64(std::uint64_t value) {
  Bytes content;
  appendUnsignedContent(content, value);
  Bytes out;
  appendTlv(out, kTagCounter64, content);
  return out;
}

Bytes encodeNull() { return Bytes{static_cast<char>(kTagNull), 0}; }

Bytes encodeValue(const SnmpValue& value) {
  switch (value.kind()) {
    case svkInteger: return encodeInteger(value.intVal());
    case svkString: return encodeOctetString(value.strVal());
    case svkOid: return encodeOid(value.oidVal());
    case svkIpAddress: return encodeIpAddress(value.ipVal());
    case svkCounter32: return encodeUnsigned32(kTagCounter32, value.uint32Val());
    case svkGauge32: return encodeUnsigned32(kTagGauge32, value.uint32Val());
    case svkTimeTicks: return encodeUnsigned32(kTagTimeTicks, value.uint32Val());
    case svkCounter64: return encodeCounter64(value.uint64Val());
    case svkOpaque: {
      Bytes out;
      appendTlv(out, kTagOpaque, value.strVal());
      return out;
    }
    case svkNull: return encodeNull();
    case svkNoSuchObject: return Bytes{static_cast<char>(kTagNoSuchObject), 0};
    case svkNoSuchInstance: return Bytes{static_cast<char>(kTagNoSuchInstance), 0};
    case svkEndOfMibView: return Bytes{static_cast<char>(kTagEndOfMibView), 0};
  }
  // Reached only for a kind outside the cases above.
  return encodeNull();
}

Bytes encodeSequence(std::string_view content) {
  Bytes out;
  out.reserve(content.size() + 5);
  appendTlv(out, kTagSequence, content);
  return out;
}

// Each varbind is a SEQUENCE of the OID followed by its value.
Bytes encodeVarBind(const VarBind& varBind) { return encodeSequence(encodeOid(varBind.oid) + encodeValue(varBind.value)); }

Bytes encodeVarBindList(const std::vector<VarBind>& varBinds) {
  Bytes content;
  for (const VarBind& vb : varBinds) content += encodeVarBind(vb);
  return encodeSequence(content);
}

// ---- readers --------------------------------------------------------------------------

LengthDecodeResult decodeTlvHeader(std::string_view data, std::int64_t pos) {
  LengthDecodeResult r;
  if (atOrPastEnd(data, pos)) {
    r.error = "Unexpected end of data";
    return r;
  }
  const std::uint8_t first = byteAt(data, pos);
  // Short form: the byte itself is the length, and the header takes one byte.
  if (first < 0x80) {
    r.length = first;
    r.size = 1;
    r.ok = true;
    return r;
  }
  // 80 marks the indefinite form, which is refused.
  if (first == 0x80) {
    r.error = "Indefinite length not supported";
    return r;
  }
  // The low seven bits count the length octets that follow. For 82 01 2C, n is 2, the length is
  // 300 and the header size is 3.
  const std::int64_t n = first - 0x80;
  // More than eight octets, or a count with the top bit set, cannot be a length here; and
  // the element's end must stay representable as a position.
  if (n > 8 || n > static_cast<std::int64_t>(data.size()) - (pos + 1)) {
    r.error = "Length field extends beyond data";
    return r;
  }
  // Leading zero octets are accepted, so 84 00 00 01 2C also reads 300.
  const std::uint64_t length = readBigEndian(data, pos + 1, n, false);
  // This keeps `pos`, the header and the content length summed within int64, so later end
  // computations cannot overflow.
  if (length > static_cast<std::uint64_t>(kInt64Max - (pos + 1 + n))) {
    r.error = "Length field extends beyond data";
    return r;
  }
  r.length = static_cast<std::int64_t>(length);
  r.size = 1 + n;
  r.ok = true;
  return r;
}

IntDecodeResult decodeInteger(std::string_view data, std::int64_t pos) {
  const bool tagOk = !atOrPastEnd(data, pos) && byteAt(data, pos) == kTagInteger;
  const Frame f = readFrame(data, pos, tagOk, "Not an integer", "Integer data extends beyond buffer");
  if (!f.ok) return fail<std::int64_t>(f.error);
  IntDecodeResult r;
  // Sign-extended: the content 80 reads -128 and 00 80 reads 128. A zero-length content reads 0.
  r.value = static_cast<std::int64_t>(readBigEndian(data, f.contentStart, f.length, true));
  r.consumed = f.consumed;
  r.ok = true;
  return r;
}

StringDecodeResult decodeOctetString(std::string_view data, std::int64_t pos) {
  const bool tagOk = !atOrPastEnd(data, pos) && byteAt(data, pos) == kTagOctetString;
  const Frame f = readFrame(data, pos, tagOk, "Not an octet string", "String data extends beyond buffer");
  if (!f.ok) return fail<Bytes>(f.error);
  StringDecodeResult r;
  // A copy of the content bytes; a zero length gives an empty string.
  r.value.assign(data.substr(static_cast<std::size_t>(f.contentStart), static_cast<std::size_t>(f.length)));
  r.consumed = f.consumed;
  r.ok = true;
  return r;
}

OidDecodeResult decodeOid(std::string_view data, std::int64_t pos) {
  const bool tagOk = !atOrPastEnd(data, pos) && byteAt(data, pos) == kTagOid;
  const Frame f = readFrame(data, pos, tagOk, "Not an OID", "OID data extends beyond buffer");
  if (!f.ok) return fail<Oid>(f.error);
  OidDecodeResult r;
  // Each byte yields at most one arc, and the first subidentifier yields two, hence length + 1.
  r.value.reserve(static_cast<std::size_t>(f.length) + 1);
  const std::int64_t end = f.contentStart + f.length;
  bool first = true;
  std::int64_t i = f.contentStart;
  while (i < end) {
    // One subidentifier: base 128, ended by a byte with the top bit clear or by the end of
    // the content (a truncated last subidentifier keeps the bits read so far).
    std::uint64_t arc = 0;
    while (i < end) {
      const std::uint8_t b = byteAt(data, i++);
      arc = (arc << 7) | (b & 0x7F);
      // The first subidentifier may go up to UINT32_MAX + 80 so that arc - 80 still fits in 32
      // bits; a later arc must fit in 32 bits itself. The check runs before the next shift, so the
      // shift cannot overflow.
      if (arc > (first ? std::uint64_t{UINT32_MAX} + 80 : std::uint64_t{UINT32_MAX}))
        return fail<Oid>("OID arc out of range");
      if (!(b & 0x80)) break;
    }
    if (first) {
      // 43 splits into 1.3 and 85 into 2.5; from 80 up the first arc is always 2, with the rest
      // going to the second arc.
      if (arc < 40) r.value.insert(r.value.end(), {0, static_cast<std::uint32_t>(arc)});
      else if (arc < 80) r.value.insert(r.value.end(), {1, static_cast<std::uint32_t>(arc - 40)});
      else r.value.insert(r.value.end(), {2, static_cast<std::uint32_t>(arc - 80)});
      first = false;
    } else {
      r.value.push_back(static_cast<std::uint32_t>(arc));
    }
  }
  r.consumed = f.consumed;
  r.ok = true;
  return r;
}

IpDecodeResult decodeIpAddress(std::string_view data, std::int64_t pos) {
  // The length must be exactly 4, and the four bytes must lie inside the data.
  if (atOrPastEnd(data, pos) || byteAt(data, pos) != kTagIpAddress) return fail<IpBytes>("Not an IP address");
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  if (!len.ok) return fail<IpBytes>(len.error);
  if (len.length != 4) return fail<IpBytes>("Invalid IP address length");
  const std::int64_t start = pos + 1 + len.size;
  if (4 > static_cast<std::int64_t>(data.size()) - start) return fail<IpBytes>("IP address data extends beyond buffer");
  IpDecodeResult r;
  for (int i = 0; i < 4; ++i) r.value[static_cast<std::size_t>(i)] = byteAt(data, start + i);
  // The tag byte, the length field and the 4 address bytes.
  r.consumed = len.size + 5;
  r.ok = true;
  return r;
}

UnsignedDecodeResult decodeUnsigned(std::string_view data, std::int64_t pos) {
  if (atOrPastEnd(data, pos)) return fail<std::uint64_t>("Unexpected end of data");
  const std::uint8_t tag = byteAt(data, pos);
  // One reader for all four unsigned tags; the content is read as unsigned, without sign
  // extension.
  const bool tagOk = tag == kTagCounter32 || tag == kTagGauge32 || tag == kTagTimeTicks || tag == kTagCounter64;
  const Frame f = readFrame(data, pos, tagOk, "Not an unsigned type", "Unsigned data extends beyond buffer");
  if (!f.ok) return fail<std::uint64_t>(f.error);
  UnsignedDecodeResult r;
  // A leading 00 pad byte adds nothing, so 00 80 reads 128.
  r.value = readBigEndian(data, f.contentStart, f.length, false);
  r.consumed = f.consumed;
  r.ok = true;
  return r;
}

ValueDecodeResult decodeValue(std::string_view data, std::int64_t pos) {
  if (atOrPastEnd(data, pos)) return fail<SnmpValue>("Unexpected end of data");
  const std::uint8_t tag = byteAt(data, pos);
  ValueDecodeResult r;
  // Moves a finished value and its byte count into `r` and marks it ok.
  const auto take = [&r](auto&& inner, SnmpValue value) {
    r.value = std::move(value);
    r.consumed = inner.consumed;
    r.ok = true;
  };
  switch (tag) {
    case kTagInteger: {
      IntDecodeResult v = decodeInteger(data, pos);
      if (!v.ok) return fail<SnmpValue>(v.error);
      take(v, newIntegerValue(v.value));
      return r;
    }
    case kTagOctetString: {
      StringDecodeResult v = decodeOctetString(data, pos);
      if (!v.ok) return fail<SnmpValue>(v.error);
      take(v, newStringValue(std::move(v.value)));
      return r;
    }
    case kTagOid: {
      OidDecodeResult v = decodeOid(data, pos);
      if (!v.ok) return fail<SnmpValue>(v.error);
      take(v, newOidValue(std::move(v.value)));
      return r;
    }
    case kTagIpAddress: {
      IpDecodeResult v = decodeIpAddress(data, pos);
      if (!v.ok) return fail<SnmpValue>(v.error);
      take(v, newIpAddressValue(v.value));
      return r;
    }
    case kTagCounter32:
    case kTagGauge32:
    case kTagTimeTicks:
    case kTagCounter64: {
      UnsignedDecodeResult v = decodeUnsigned(data, pos);
      if (!v.ok) return fail<SnmpValue>(v.error);
      // Counter32, Gauge32 and TimeTicks keep only the low 32 bits of the content; Counter64 keeps
      // all 64.
      const auto low = static_cast<std::uint32_t>(v.value);
      take(v, tag == kTagCounter32  ? newCounter32Value(low)
              : tag == kTagGauge32  ? newGauge32Value(low)
              : tag == kTagTimeTicks ? newTimeTicksValue(low)
                                     : newCounter64Value(v.value));
      return r;
    }
    case kTagOpaque: {
      // The tag is already known to be Opaque, so the "not" text is never used. The content is
      // kept as raw bytes.
      const Frame f = readFrame(data, pos, true, "", "Opaque data extends beyond buffer");
      if (!f.ok) return fail<SnmpValue>(f.error);
      r.value = newOpaqueValue(Bytes(data.substr(static_cast<std::size_t>(f.contentStart), static_cast<std::size_t>(f.length))));
      r.consumed = f.consumed;
      r.ok = true;
      return r;
    }
    default: break;
  }
  // NULL, the exception values and unknown tags: only the length is read; the content is
  // skipped unread.
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  const bool known = tag == kTagNull || tag == kTagNoSuchObject || tag == kTagNoSuchInstance || tag == kTagEndOfMibView;
  // An unknown tag whose length cannot be read reports the tag rather than the length error.
  if (!len.ok) return fail<SnmpValue>(known ? len.error : "Unknown tag: 0x" + hexTag(tag));
  switch (tag) {
    case kTagNull: r.value = newNullValue(); break;
    case kTagNoSuchObject: r.value = newExceptionValue(svkNoSuchObject); break;
    case kTagNoSuchInstance: r.value = newExceptionValue(svkNoSuchInstance); break;
    case kTagEndOfMibView: r.value = newExceptionValue(svkEndOfMibView); break;
    // An unknown tag still succeeds, as a placeholder string naming the tag, so the caller can go
    // on to the next element.
    default: r.value = newStringValue("(unknown type: 0x" + hexTag(tag) + ")"); break;
  }
  // The step skips the whole element, content included, even though the content is not read.
  r.consumed = 1 + len.size + len.length;
  r.ok = true;
  return r;
}

}  // namespace snmp
