// The CPU and memory readings on varbind lists built from the input: each varbind picks one
// of the objects the parsers look for, appends arcs and a value of any kind (large integers,
// texts with the CPU string marks), so every vendor row, the storage table and the method
// readers see short, long, odd and overflowing input. The only errors allowed out are the
// range and overflow errors the readings declare.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "snmp/queries/readings.hpp"

using namespace snmp;
using namespace snmp::queries;

namespace {

const char* const kPrefixes[] = {
    "1.3.6.1.2.1.25.3.3.1.2",           "1.3.6.1.2.1.25.2.3.1",           "1.3.6.1.4.1.2021.4",
    "1.3.6.1.4.1.2021.11",              "1.3.6.1.4.1.9.2.1.57",           "1.3.6.1.4.1.9.9.48.1.1.1",
    "1.3.6.1.4.1.2636.3.1.13.1",        "1.3.6.1.4.1.2636.3.40.1.4.1.1.1", "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4",
    "1.3.6.1.4.1.674.10895.3000",       "1.3.6.1.4.1.33049",              "1.3.6.1.4.1.11.2.14.11",
    "1.3.6.1.4.1.1916.1",               "1.3.6.1.4.1.30065.3",            "1.3.6.1.4.1.12356",
    "1.3.6.1.4.1.41112.1",              "1.3.6.1.4.1.1991.1.1.2",         "1.3.6.1.4.1.2620.1.6.7",
};
const char* const kTexts[] = {"1 Min (", "5 Sec (", "(", "%)", "%", ".", "8.31", "1.2.3", " ", "150", "9e99"};
const char* const kMethods[] = {"direct", "table_first", "table_avg", "idle_to_usage", "string_parse_1min",
                                "bytes", "bytes_table", "kilobytes", "kilobytes_table", "percentage", "x"};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool more() const { return pos < size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

SnmpValue value(Reader& r) {
  const std::uint8_t kind = r.byte() % 14;
  const std::uint8_t n = r.byte();
  switch (kind) {
    case 0: return newIntegerValue(static_cast<std::int8_t>(n));
    case 1: {
      std::string text;
      for (int i = 0, parts = n % 8; i < parts && r.more(); ++i) text += kTexts[r.byte() % std::size(kTexts)];
      return newStringValue(text);
    }
    case 2: return newIntegerValue(n % 2 ? INT64_MAX - n : INT64_MIN + n);
    case 3: return newIntegerValue(std::int64_t{1} << (n % 63));
    case 4: return newCounter32Value(n);
    case 5: return newGauge32Value(n % 2 ? 4294967295u : n);
    case 6: return newTimeTicksValue(n);
    case 7: return newCounter64Value(n % 2 ? ~0ull - n : static_cast<std::uint64_t>(n) << 40);
    case 8: return newOpaqueValue("x");
    case 9: return newNullValue();
    case 10: return newOidValue({1, 3, 6});
    case 11: return newIpAddressValue({10, 0, 0, n});
    default: return newExceptionValue(static_cast<SnmpValueKind>(svkNoSuchObject + n % 3));
  }
}

template <typename F>
void guarded(F f) {
  try {
    f();
  } catch (const std::out_of_range&) {
  } catch (const std::overflow_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  const std::string method = kMethods[r.byte() % std::size(kMethods)];
  std::vector<VarBind> list;
  while (r.more() && list.size() < 64) {
    Oid oid = parseOid(kPrefixes[r.byte() % std::size(kPrefixes)]);
    const std::size_t arcs = r.byte() % 8;
    for (std::size_t i = 0; i < arcs; ++i) oid.push_back(r.byte() % 16);
    list.push_back({std::move(oid), value(r)});
  }
  const std::string stored = list.empty() ? "" : oidToString(list.front().oid);
  guarded([&] { parseCpuByMethod(list, method); });
  guarded([&] { parseDiscoveredMemory(list, method, stored, "." + stored, ""); });
  guarded([&] { parseHostResourcesCpu(list); });
  guarded([&] { parseUcdCpu(list); });
  guarded([&] { parseUcdMemory(list); });
  guarded([&] { parseHostResourcesMemory(list); });
  for (int v = vndUnknown; v <= vndSonicwall; ++v) {
    guarded([&] { parseCpuForVendor(static_cast<SnmpVendor>(v), list); });
    guarded([&] { parseMemoryForVendor(static_cast<SnmpVendor>(v), list); });
  }
  return 0;
}
