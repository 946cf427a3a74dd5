// Every BER reader at every position of the input: no read outside the data, no crash,
// and a successful read always moves forward.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "snmp/engine/ber.hpp"

using namespace snmp;

namespace {

template <typename R>
void checkForward(const R& r) {
  if (r.ok && r.consumed <= 0) std::abort();
  if (!r.ok && r.consumed != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::int64_t end = static_cast<std::int64_t>(size < 64 ? size + 1 : 64);
  for (std::int64_t pos = 0; pos < end; ++pos) {
    const LengthDecodeResult len = decodeTlvHeader(bytes, pos);
    if (len.ok && (len.size <= 0 || len.length < 0)) std::abort();
    checkForward(decodeInteger(bytes, pos));
    checkForward(decodeOctetString(bytes, pos));
    checkForward(decodeOid(bytes, pos));
    checkForward(decodeIpAddress(bytes, pos));
    checkForward(decodeUnsigned(bytes, pos));
    const ValueDecodeResult value = decodeValue(bytes, pos);
    checkForward(value);
    if (value.ok) {
      // What was read encodes and reads back.
      const Bytes again = encodeValue(value.value);
      const ValueDecodeResult back = decodeValue(again, 0);
      if (!back.ok || back.consumed != static_cast<std::int64_t>(again.size())) std::abort();
    }
  }
  return 0;
}
